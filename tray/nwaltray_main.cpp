// The tray program's entry: crash reporter, single instance, start statistic, COM and
// common controls, the skin, then the hidden main window's message loop.
#include <windows.h>
#include <commctrl.h>
#include <objbase.h>

#include "crash_report.h"
#include "scoped_handle.h"
#include "skin_res.h"
#include "tray_statistics.h"
#include "wnd_center.h"

namespace {

constexpr wchar_t kMutexName[] = L"nwaltray_singleten_81B51423-CCB6-45c9-9B7D-B30635486BCB";

int RunMessageLoop() {
  CMessageLoop loop;
  CWndCenter center;
  if (!center.CreateHidden()) return 0;
  SetProcessWorkingSetSize(GetCurrentProcess(), 1 << 20, 2 << 20);
  int result = loop.Run();
  center.DestroyWindow();
  return result;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  platform::HookCrashReporter();

  platform::ScopedKernelHandle mutex(CreateMutexW(nullptr, TRUE, kMutexName));
  if (!mutex || GetLastError() == ERROR_ALREADY_EXISTS) return 0;  // the running tray stays

  ReportStart(GetCommandLineW());

  CoInitialize(nullptr);
  INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_BAR_CLASSES};
  InitCommonControlsEx(&controls);

  if (!VQGUI::skinres::CreateInstance()) {
    CoUninitialize();
    return static_cast<int>(E_FAIL);
  }

  int result = RunMessageLoop();

  VQGUI::skinres::DestroyInstance();
  CoUninitialize();
  return result;
}
