// RivloSelf: started by the updater at its exit, with no arguments, from the folder
// that holds Update.inf. It has no window of its own; only the failure box.
#include <windows.h>

#include "self_update_program.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  static wchar_t list[MAX_PATH + 16];
  if (ListFileBesideProgram(list, MAX_PATH + 16)) RunSelfUpdate(list, RealSelfUpdateHooks());
  return 0;
}
