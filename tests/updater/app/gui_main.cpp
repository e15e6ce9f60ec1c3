// main() of the test programs that show real windows. Without a window manager (Xvfb)
// Wine waits at every hide of a window it leaves to one, so the program's windows are
// drawn by Wine itself; Wine reads that setting when the program starts, so a first run
// that has to write it starts the program again.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "app_testkit.h"
#include "child_process.h"
#include "scoped_handle.h"

namespace {

std::wstring ExeName() {
  wchar_t path[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring full = path;
  return full.substr(full.find_last_of(L"\\/") + 1);
}

bool DrawnByWine(const std::wstring& exe) {
  const std::wstring key = L"Software\\Wine\\AppDefaults\\" + exe + L"\\X11 Driver";
  wchar_t value[8] = {};
  DWORD size = sizeof(value);
  return RegGetValueW(HKEY_CURRENT_USER, key.c_str(), L"Managed", RRF_RT_REG_SZ, nullptr, value,
                      &size) == ERROR_SUCCESS &&
         value[0] == L'N';
}

int RunAgain() {
  testsupport::StartedProcess child =
      testsupport::StartProcess(L"", GetCommandLineW(), L"", /*inheritHandles=*/true);
  if (!child) return -1;
  WaitForSingleObject(child.process.get(), INFINITE);
  DWORD code = 1;
  GetExitCodeProcess(child.process.get(), &code);
  return static_cast<int>(code);
}

}  // namespace

int main(int argc, char** argv) {
  const std::wstring exe = ExeName();
  if (!DrawnByWine(exe)) {
    app_test::DrawWindowsInWine(exe);
    if (DrawnByWine(exe)) return RunAgain();
  }
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
