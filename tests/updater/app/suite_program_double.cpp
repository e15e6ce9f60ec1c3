// A double of the suite's programs that the updater ends or starts: as vrecycle.exe it
// waits until it is ended; as trvpe.exe it leaves "<its path>.ran" and ends.
#include <windows.h>

#include <string>

#include "scoped_handle.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  wchar_t path[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring self = path;
  std::wstring name = self.substr(self.find_last_of(L'\\') + 1);
  if (lstrcmpiW(name.c_str(), L"trvpe.exe") == 0) {
    platform::ScopedKernelHandle marker(CreateFileW((self + L".ran").c_str(), GENERIC_WRITE, 0,
                                                    nullptr, CREATE_ALWAYS, 0, nullptr));
    return marker ? 0 : 1;
  }
  Sleep(INFINITE);
  return 0;
}
