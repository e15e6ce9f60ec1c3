// switcher.exe: moves the firewall between its two product generations through the
// outside installer library. Needs administrator rights (its manifest asks for them).
#include <windows.h>
#include <commctrl.h>

#include "installer_loader.h"
#include "switcher_dlg.h"
#include "switcher_texts.h"

namespace {

INwalInstaller* g_pInstaller = nullptr;

// CswitcherApp::InitInstance; always false, so no message loop follows.
bool InitInstance() {
  // Before anything else is loaded: the current folder is no place to find DLLs in.
  installer::RemoveCurrentFolderFromDllSearch();
  INITCOMMONCONTROLSEX controls = {sizeof(controls), ICC_WIN95_CLASSES};
  ::InitCommonControlsEx(&controls);

  g_pInstaller = installer::LoadNwalInstaller().installer;
  if (!g_pInstaller) {
    ::MessageBoxW(nullptr, switcher::kNoInstaller, switcher::kLoadCaption, MB_OK);
    return false;
  }

  // Never freed: the installer's thread may still report into it after the dialog ends.
  auto* dialog = new CswitcherDlg(g_pInstaller);
  g_pInstaller->SetMode(kNwalModeSwitch);
  g_pInstaller->SetCallback(dialog->callback());
  dialog->DoModal();
  return false;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  InitInstance();
  return 0;
}
