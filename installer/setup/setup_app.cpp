// setupnwal.exe: installs ("-i") or uninstalls ("-u") the firewall through the outside
// installer library, as a Wizard97 sheet that shows each step and the result.
#include <windows.h>
#include <commctrl.h>

#include "crash_report.h"
#include "installer_loader.h"
#include "setup_command_line.h"
#include "setup_resource.h"
#include "setup_texts.h"
#include "setup_wizard.h"

namespace {

// CSetupNwalApp::InitInstance; always false, so no message loop follows.
bool InitInstance() {
  // Before anything else is loaded: the current folder is no place to find DLLs in.
  installer::RemoveCurrentFolderFromDllSearch();
  INITCOMMONCONTROLSEX controls = {sizeof(controls), ICC_WIN95_CLASSES};
  ::InitCommonControlsEx(&controls);
  platform::HookCrashReporter();

  int mode = setup::ModeFromCommandLine(::GetCommandLineW());
  if (mode == setup::kModeUnset) {
    ::MessageBoxW(nullptr, setup::kInvalidArguments, setup::kProductCaption, MB_OK);
    return false;
  }

  // Sheet and pages are never freed: the installer's thread may still report after the
  // wizard has closed, and then finds the page's window gone.
  auto* sheet = new CSetupWizardSheet(setup::kSheetCaption);
  sheet->SetMode(mode);
  auto* select = new CSetupSelectType();
  auto* progress = new CSetupProcPage(mode == setup::kModeUninstall ? IDS_UNINSTALL_SUBTITLE
                                                                    : IDS_INSTALL_SUBTITLE);
  auto* finish = new CSetupFinishPage();
  sheet->AddPage(select);
  sheet->AddPage(progress);
  sheet->AddPage(finish);

  installer::LoadedInstaller loaded = installer::LoadNwalInstaller();
  sheet->SetInstallerModule(loaded.module);
  g_pInstaller = loaded.installer;
  if (!g_pInstaller) {
    ::MessageBoxW(nullptr, setup::kNoInstaller, setup::kProductCaption, MB_OK);
    return false;
  }
  g_pInstaller->SetCallback(&sheet->callback());

  sheet->callback().SetOwner(progress);
  sheet->DoModal();
  return false;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  InitInstance();
  return 0;
}
