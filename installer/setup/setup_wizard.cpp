/*
 * Runs the install or uninstall job behind a Wizard97 sheet. Activating the progress page sets the
 * installer's mode and starts it; the page then takes step and result messages. The result is kept
 * in the sheet, and the first final step presses Next, so the finish page can choose its text from
 * the stored mode and code. The sheet's mode must be set before the progress page is initialised.
 * The pages share g_pInstaller until the finish page releases it.
 */
#include "setup_wizard.h"

#include <commctrl.h>

#include "setup_resource.h"
#include "setup_texts.h"

INwalInstaller* g_pInstaller = nullptr;

namespace {

// Control ids of the Back, Next and Finish buttons. They are children of the sheet window, so they
// are looked up there and not in a page.
constexpr int kBackButton = 12323;
constexpr int kNextButton = 12324;
constexpr int kFinishButton = 12325;
constexpr int kProgressStep = 15;
constexpr DWORD kFinalStepPauseMs = 300;
constexpr int kResultFailed = 9;
// lParam of the page's own stand-in result after a failed Start (the installer's are 0).
constexpr LPARAM kStandInResult = 1;

std::wstring ResourceString(UINT id) {
  const wchar_t* text = nullptr;
  // Length 0 asks for a pointer into the resource itself (not terminated).
  int n = ::LoadStringW(::GetModuleHandleW(nullptr), id, reinterpret_cast<LPWSTR>(&text), 0);
  // Copies by length because the resource text has no terminator. A missing string gives n = 0 and
  // an empty result.
  return n > 0 && text ? std::wstring(text, static_cast<size_t>(n)) : std::wstring();
}

}  // namespace

// ---- sheet -------------------------------------------------------------------------------

CSetupWizardSheet::CSetupWizardSheet(const wchar_t* caption)
    : CPropertySheet(caption),
      mode_(setup::kModeUnset),
      caption_(caption),
      resultCode_(kNwalResultSuccess),
      icon_(::LoadIconW(::GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDR_MAINFRAME))) {
  // The header structure keeps a bare pointer, so caption_ has to stay alive and unchanged while
  // the sheet uses it.
  m_psh.pszCaption = caption_.c_str();
  m_psh.dwFlags |= PSH_WIZARD97 | PSH_WATERMARK | PSH_HEADER | PSH_NOCONTEXTHELP;
  m_psh.dwFlags &= ~static_cast<DWORD>(PSH_HASHELP | PSH_WIZARDHASFINISH | PSH_PROPTITLE);
  m_psh.pszbmWatermark = MAKEINTRESOURCEW(IDB_WATERMARK);
  m_psh.pszbmHeader = MAKEINTRESOURCEW(IDB_HEADER);
  // The command line has chosen the job: the sheet opens on the progress page, so the
  // select page is never shown.
  m_psh.nStartPage = 1;
}

BOOL CSetupWizardSheet::OnInitDialog() {
  SetWindowText(caption_.c_str());
  SetWizardButtons(PSWIZB_NEXT);
  SendMessage(WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon_));
  SendMessage(WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon_));
  ModifyStyle(0, WS_MINIMIZEBOX);
  EnableClose(false);
  return TRUE;
}

// Works on the system menu's Close item: greyed when the sheet opens and enabled again by the
// finish page, so the window can't be closed from there during the job.
void CSetupWizardSheet::EnableClose(bool enable) {
  ::EnableMenuItem(::GetSystemMenu(hwnd_, FALSE), SC_CLOSE,
                   MF_BYCOMMAND | (enable ? MF_ENABLED : MF_GRAYED | MF_DISABLED));
}

// ---- pages -------------------------------------------------------------------------------

CSetupSelectType::CSetupSelectType() : CPropertyPage(IDD_SETUP_SELECT_TYPE) {
  m_psp.dwFlags |= PSP_HIDEHEADER;
  m_psp.dwFlags &= ~static_cast<DWORD>(PSP_HASHELP);
}

CSetupProcPage::CSetupProcPage(UINT subtitleId)
    : CPropertyPage(IDD_SETUP_PROGRESS),
      title_(ResourceString(IDS_HEADER_TITLE)),
      subtitle_(ResourceString(subtitleId)) {
  m_psp.dwFlags |= PSP_USEHEADERTITLE | PSP_USEHEADERSUBTITLE;
  m_psp.dwFlags &= ~static_cast<DWORD>(PSP_HASHELP);
  // These point into the page's own strings, which must not be changed or destroyed while the page
  // is in use.
  m_psp.pszHeaderTitle = title_.c_str();
  m_psp.pszHeaderSubTitle = subtitle_.c_str();
}

BOOL CSetupProcPage::OnInitDialog() {
  CPropertyPage::OnInitDialog();
  bool uninstall = Sheet()->mode() == setup::kModeUninstall;
  ::SetDlgItemTextW(hwnd_, IDC_PROGRESS_TEXT,
                    uninstall ? setup::kUninstallProgress : setup::kInstallProgress);
  HWND bar = GetDlgItem(IDC_PROGRESS);
  ::SendMessageW(bar, PBM_SETRANGE32, 0, 100);
  ::SendMessageW(bar, PBM_SETSTEP, kProgressStep, 0);
  return TRUE;
}

BOOL CSetupProcPage::OnSetActive() {
  CSetupWizardSheet* sheet = Sheet();
  ::SetDlgItemTextW(*sheet, kBackButton, setup::kBackText);
  ::SetDlgItemTextW(*sheet, kNextButton, setup::kNextText);
  ::SetDlgItemTextW(*sheet, IDCANCEL, setup::kCancelText);
  sheet->SetWizardButtons(0);
  ::EnableWindow(sheet->GetDlgItem(IDCANCEL), FALSE);
  if (!g_pInstaller) return TRUE;
  // The mode goes in before Start, which begins the job. Any sheet mode other than uninstall
  // installs.
  g_pInstaller->SetMode(sheet->mode() == setup::kModeUninstall ? kNwalModeUninstall
                                                               : kNwalModeInstall);
  if (FAILED(g_pInstaller->Start())) {
    // No job runs: finish as a failed one through the normal final step.
    if (!sheet->resultArrived()) PostMessage(WM_SETUP_RESULT, kResultFailed, kStandInResult);
    PostMessage(WM_SETUP_STEP, kNwalLastStep, 0);
  }
  return TRUE;
}

LRESULT CSetupProcPage::OnSetupStep(UINT, WPARAM wp, LPARAM, BOOL&) {
  int step = static_cast<int>(wp);
  const wchar_t* text = setup::StepText(step);
  if (finalStepHandled_ || !text) return 0;
  ::SetDlgItemTextW(hwnd_, IDC_PROGRESS_TEXT, text);
  HWND bar = GetDlgItem(IDC_PROGRESS);
  // Each non-final step adds 15: steps 1 to 6 bring the bar to 90, and the final step sets it to
  // 100.
  if (!IsFinalNwalStep(step)) {
    ::SendMessageW(bar, PBM_STEPIT, 0, 0);
    return 0;
  }
  // Set before Next is pressed, so that step 8 arriving after step 7 returns at the guard above
  // and can't press Next a second time.
  finalStepHandled_ = true;
  ::SendMessageW(bar, PBM_SETPOS, 100, 0);
  ::Sleep(kFinalStepPauseMs);
  Sheet()->SetWizardButtons(PSWIZB_NEXT);
  Sheet()->PressButton(PSBTN_NEXT);
  return 0;
}

LRESULT CSetupProcPage::OnSetupResult(UINT, WPARAM wp, LPARAM lp, BOOL&) {
  // A result the installer was still sending when Start failed is handled before the
  // posted stand-in, and stays.
  if (lp == kStandInResult && Sheet()->resultArrived()) return 0;
  Sheet()->SetResultCode(static_cast<int>(wp));
  return 0;
}

BOOL CSetupProcPage::OnQueryCancel() {
  if (!g_pInstaller) return TRUE;
  // The job is paused while the question is open. Yes cancels it and lets the sheet close; any
  // other answer resumes it and keeps the sheet open.
  g_pInstaller->Pause();
  if (::MessageBoxW(hwnd_, setup::kQuitQuestion, setup::kSheetCaption, MB_YESNO) == IDYES) {
    g_pInstaller->Cancel();
    return TRUE;
  }
  g_pInstaller->Resume();
  return FALSE;
}

CSetupFinishPage::CSetupFinishPage() : CPropertyPage(IDD_SETUP_FINISH) {
  m_psp.dwFlags |= PSP_HIDEHEADER;
  m_psp.dwFlags &= ~static_cast<DWORD>(PSP_HASHELP);
}

BOOL CSetupFinishPage::OnSetActive() {
  CSetupWizardSheet* sheet = Sheet();
  sheet->EnableClose(true);
  ::SetDlgItemTextW(hwnd_, IDC_FINISH_TEXT, setup::FinishText(sheet->mode(), sheet->resultCode()));
  sheet->SetWizardButtons(PSWIZB_FINISH);
  ::EnableWindow(sheet->GetDlgItem(IDCANCEL), FALSE);
  ::SetDlgItemTextW(*sheet, kFinishButton, setup::kFinishText);
  return TRUE;
}

BOOL CSetupFinishPage::OnWizardFinish() {
  if (g_pInstaller) {
    // Finish needs a live object, so it precedes Release. Clearing the pointer then makes the null
    // checks elsewhere skip the released installer.
    g_pInstaller->Finish();
    g_pInstaller->Release();
    g_pInstaller = nullptr;
  }
  return TRUE;
}
