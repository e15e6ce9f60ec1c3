/*
 * Runs a waiting box over a page, a tip about a failed index and a reboot prompt. The waiting box
 * is created once and then shown and hidden, while the other two run modally through the functions
 * at the end. The reboot prompt enters its window in the shared record when it opens and clears it
 * when answered, so other instances can find it.
 */
#include "small_dialogs.h"

#include "app_resource.h"
#include "app_services.h"
#include "engine_config.h"
#include "page_header.h"
#include "shared_wizard_state.h"
#include "scoped_handle.h"

// ---- CPatchNoteDlg -------------------------------------------------------------------------

CPatchNoteDlg::CPatchNoteDlg() : CDialog(IDD_PATCH_NOTE) {}

bool CPatchNoteDlg::CreateOver(HWND page) {
  return Create(page);
}

BOOL CPatchNoteDlg::OnInitDialog() {
  TranslateWindow(this);
  return TRUE;
}

void CPatchNoteDlg::ShowCentred() {
  if (!IsWindow()) return;
  RECT page = {}, box = GetWindowRect();
  ::GetClientRect(GetParent(), &page);
  const int width = box.right - box.left, height = box.bottom - box.top;
  // A page 600 wide and a box 200 wide give x = 200. The zero sizes are ignored because of
  // SWP_NOSIZE.
  SetWindowPos(HWND_TOP, (page.right - width) / 2, (page.bottom - height) / 2, 0, 0, SWP_NOSIZE);
  // Shown through ShowWindow, which tells the box (WM_SHOWWINDOW) to take its text.
  ShowWindow(SW_SHOW);
}

void CPatchNoteDlg::Hide() {
  if (IsWindow()) ShowWindow(SW_HIDE);
}

LRESULT CPatchNoteDlg::OnShowWindow(UINT, WPARAM wParam, LPARAM, BOOL& handled) {
  // Only a show takes the text, not a hide; an empty text leaves what the control already says.
  if (wParam && !text_.empty()) ::SetDlgItemTextW(hwnd_, IDC_PATCH_NOTE_TEXT, text_.c_str());
  // Left unhandled so that the default processing of the message still runs.
  handled = FALSE;
  return 0;
}

// ---- CDownloadIndexFailedTip -----------------------------------------------------------------

CDownloadIndexFailedTip::CDownloadIndexFailedTip(HWND parent, const std::wstring& message)
    : CDialog(IDD_INDEX_FAILED_TIP, parent), message_(message) {}

BOOL CDownloadIndexFailedTip::OnInitDialog() {
  TranslateWindow(this);
  // Notification is set up only when the link control could be subclassed; the tip opens either
  // way.
  if (link_.SubclassDlgItem(kOfflineLink, hwnd_)) link_.SetNotify(hwnd_, 0x65F);
  ::SetDlgItemTextW(hwnd_, kMessageText, message_.c_str());
  return TRUE;
}

LRESULT CDownloadIndexFailedTip::OnTipLinkClick(UINT, WPARAM, LPARAM, BOOL&) {
  // The page of offline packages is a setting; nothing opens while it is empty.
  if (kOfflinePackageUrl[0]) GetAppServices().shellOpen(nullptr, kOfflinePackageUrl);
  return 0;
}

// ---- CPromptForRebootDlg ---------------------------------------------------------------------

CPromptForRebootDlg::CPromptForRebootDlg(HWND parent) : CDialog(IDD_REBOOT_PROMPT, parent) {}

// Must be called before DoModal, because OnInitDialog copies these texts into the controls once.
void CPromptForRebootDlg::SetTexts(const std::wstring& message, const std::wstring& okText,
                                   const std::wstring& cancelText) {
  message_ = message;
  okText_ = okText;
  cancelText_ = cancelText;
}

BOOL CPromptForRebootDlg::OnInitDialog() {
  TranslateWindow(this);
  SetRebootPromptWindow(hwnd_);
  const struct {
    int id;
    const std::wstring* text;
  } texts[] = {{IDC_REBOOT_MESSAGE, &message_}, {IDOK, &okText_}, {IDCANCEL, &cancelText_}};
  for (const auto& t : texts)
    if (HWND control = GetDlgItem(t.id)) ::SetWindowTextW(control, t.text->c_str());
  return TRUE;
}

void CPromptForRebootDlg::OnOK() {
  // Cleared before the dialog ends, while the window still exists, so the record does not go on
  // naming a destroyed window.
  SetRebootPromptWindow(nullptr);
  EndDialog(IDOK);
}

void CPromptForRebootDlg::OnCancel() {
  SetRebootPromptWindow(nullptr);
  EndDialog(IDCANCEL);
}

void SetRebootPromptWindow(HWND window) {
  // The mapping is opened, never created, here. Without one nothing is recorded and the prompt
  // still works.
  platform::ScopedKernelHandle mapping(
      OpenFileMappingW(FILE_MAP_ALL_ACCESS, FALSE, kSharedStateMappingName));
  if (mapping)
    SetSharedWizardField(mapping.get(), &SharedWizardState::rebootPrompt, WindowField(window));
}

// Blocks until the user answers, then passes on the IDOK or IDCANCEL given to EndDialog.
INT_PTR ShowRebootPrompt(const std::wstring& message, const std::wstring& okText,
                         const std::wstring& cancelText) {
  CPromptForRebootDlg prompt;
  prompt.SetTexts(message, okText, cancelText);
  return prompt.DoModal();
}

// Returns only after the tip is closed; its result is not used.
void ShowIndexFailedTip(HWND owner, const std::wstring& message) {
  CDownloadIndexFailedTip tip(owner, message);
  tip.DoModal();
}
