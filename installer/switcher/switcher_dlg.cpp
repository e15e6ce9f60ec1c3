/*
 * Lets the user start one switch and judges it by what the installer reports back. OnResult and
 * OnProgress may run on another thread, so they just record flags with interlocked writes. A
 * button handler runs the switch, has ShowOutcome read those flags for a closing message, and ends
 * the dialog whatever the outcome.
 */
#include "switcher_dlg.h"

#include "installer_loader.h"
#include "switcher_texts.h"

namespace {

// Comparing with 0 and storing 0 leaves the value as it was, which makes this an atomic read.
LONG Read(const LONG& value) {
  return InterlockedCompareExchange(const_cast<LONG*>(&value), 0, 0);
}

}  // namespace

CswitcherDlg::CswitcherDlg(INwalInstaller* installer)
    : CDialog(IDD_SWITCHER_DIALOG),
      icon_(::LoadIconW(::GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDR_MAINFRAME))),
      installer_(installer) {}

HRESULT __stdcall CswitcherDlg::QueryInterface(REFIID iid, void** object) {
  return installer::QueryCallbackInterface(this, iid, object);
}

ULONG __stdcall CswitcherDlg::AddRef() {
  return static_cast<ULONG>(InterlockedIncrement(&refCount_));
}

ULONG __stdcall CswitcherDlg::Release() {
  return static_cast<ULONG>(InterlockedDecrement(&refCount_));
}

HRESULT __stdcall CswitcherDlg::OnResult(int resultCode) {
  // The code is stored before the flag, so a reader that sees resultCame_ set also finds a valid
  // lastResult_.
  InterlockedExchange(&lastResult_, resultCode);
  InterlockedExchange(&resultCame_, 1);
  return S_OK;
}

HRESULT __stdcall CswitcherDlg::OnProgress(int) {
  InterlockedExchange(&switched_, 1);
  return S_OK;
}

BOOL CswitcherDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  SendMessage(WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon_));
  SendMessage(WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon_));
  SetWindowText(switcher::kDialogCaption);
  return TRUE;
}

LRESULT CswitcherDlg::OnPaint(UINT, WPARAM, LPARAM, BOOL& handled) {
  if (!::IsIconic(hwnd_)) {
    // Not handled here: default processing then paints the dialog.
    handled = FALSE;
    return 0;
  }
  PaintMinimized();
  return 0;
}

LRESULT CswitcherDlg::OnToOldVersion(WORD, WORD, HWND, BOOL&) {
  if (installer_) {
    // Starts at 0, so a query that writes nothing counts as not installed and no switch is
    // attempted.
    int found = 0;
    installer_->IsServiceInstalled(switcher::kServiceName, &found);
    if (found)
      installer_->SwitchToOldVersion();
    else
      Message(switcher::kOldVersionMissing);
  }
  ShowOutcome();
  OnOK();
  return 0;
}

LRESULT CswitcherDlg::OnToNewVersion(WORD, WORD, HWND, BOOL&) {
  if (installer_) installer_->SwitchToNewVersion();
  ShowOutcome();
  OnOK();
  return 0;
}

void CswitcherDlg::ShowOutcome() {
  // Failure is tested first: steps followed by result 9 show the failure text, while result 8 with
  // no step reported shows nothing.
  if (Read(resultCame_) && Read(lastResult_) != kNwalResultSuccess)
    Message(switcher::kSwitchFailed);
  else if (Read(switched_))
    Message(switcher::kSwitched);
}

void CswitcherDlg::Message(const wchar_t* text) {
  ::MessageBoxW(hwnd_, text, switcher::kDialogCaption, MB_OK);
}

void CswitcherDlg::PaintMinimized() {
  PAINTSTRUCT paint;
  HDC dc = ::BeginPaint(hwnd_, &paint);
  ::SendMessageW(hwnd_, WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(dc), 0);
  RECT client;
  ::GetClientRect(hwnd_, &client);
  // Adding 1 rounds an odd gap up: a 37-pixel client and a 32-pixel icon give (5 + 1) / 2 = 3.
  int x = (client.right - client.left - ::GetSystemMetrics(SM_CXICON) + 1) / 2;
  int y = (client.bottom - client.top - ::GetSystemMetrics(SM_CYICON) + 1) / 2;
  ::DrawIcon(dc, x, y, icon_);
  ::EndPaint(hwnd_, &paint);
}
