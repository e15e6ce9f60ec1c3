// Rivlox: the updater of the suite.
#include <windows.h>

#include "update_app.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  return GetUpdateApp().Run();
}
