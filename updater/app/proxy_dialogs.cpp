/*
 * Runs three modal dialogs whose controls and member fields are kept in step by each class's
 * UpdateData: false shows the fields, true reads the controls back and reports whether that
 * worked. An OK closes a dialog only after a successful read, so the accessors hold the user's
 * input once DoModal returns IDOK. In the proxy dialog, OnOkButton checks the entries before OnOK
 * reads them again and closes. The two functions at the end copy results to the caller only after
 * IDOK.
 */
#include "proxy_dialogs.h"

#include <commctrl.h>

#include "http_settings.h"
#include "page_header.h"
#include "vqlang.h"

namespace {

enum : UINT {
  kTitleIpConfig = 32926,     // "局域网配置"
  kTitleProxyConfig = 32927,  // "代理配置"
  kTextNoIeProxy = 46,
  kTextInvalidHost = 47,
  kTextInvalidPort = 48,
  kCaptionWarning = 45,
  kCaptionError = 36,
};

constexpr UINT_PTR kIpConfigTimer = 1;
constexpr int kLowestProxyPort = 1;
// 65534: the exchange in UpdateData is given 65535 as its upper limit, but OnOkButton turns that
// port down.
constexpr int kHighestProxyPort = 0xFFFE;

const int kAddressControls[] = {IDC_IPADDRESS_IP, IDC_IPADDRESS_MASK, IDC_IPADDRESS_GATEWAY,
                                IDC_IPADDRESS_DNS};
const int kProxyEdits[] = {IDC_HOSTADDR_EDIT, IDC_HOSTPORT_EDIT, IDC_USERNAME_EDIT,
                           IDC_PASSWORD_EDIT};

void FocusControl(HWND dialog, int id) {
  if (HWND control = GetDlgItem(dialog, id)) SetFocus(control);
}

}  // namespace

// ---- CIpConfigDlg ----------------------------------------------------------------------

CIpConfigDlg::CIpConfigDlg(HWND parent) : CDialog(IDD_IPCONFIG_DIALOG, parent) {}

BOOL CIpConfigDlg::OnInitDialog() {
  TranslateWindow(this);
  UpdateData(false);
  return TRUE;
}

bool CIpConfigDlg::UpdateData(bool save) {
  DataExchange dx(hwnd_, save);
  ExchangeRadio(dx, IDC_RADIO_AUTO, choice_);
  return dx.ok();
}

void CIpConfigDlg::EnableAddresses(bool enable) {
  for (int id : kAddressControls)
    if (HWND control = GetDlgItem(id)) ::EnableWindow(control, enable ? TRUE : FALSE);
}

LRESULT CIpConfigDlg::OnPaint(UINT, WPARAM, LPARAM, BOOL&) {
  PaintPage(this, kTitleIpConfig);
  return 0;
}

LRESULT CIpConfigDlg::OnAdapterChanged(WORD, WORD, HWND combo, BOOL&) {
  // The chosen adapter is read; nothing is configured from it.
  const int selected = static_cast<int>(::SendMessageW(combo, CB_GETCURSEL, 0, 0));
  // CB_GETCURSEL gives -1 when nothing is selected; the adapter read earlier then stays.
  if (selected >= 0) {
    const int length = static_cast<int>(::SendMessageW(combo, CB_GETLBTEXTLEN, selected, 0));
    // CB_GETLBTEXTLEN leaves out the terminator, which CB_GETLBTEXT still writes; it lands on the
    // NUL the string keeps after its last character.
    std::wstring text(length > 0 ? length : 0, L'\0');
    if (length > 0)
      ::SendMessageW(combo, CB_GETLBTEXT, selected, reinterpret_cast<LPARAM>(&text[0]));
    adapter_ = text;
  }
  return 0;
}

LRESULT CIpConfigDlg::OnAutomatic(WORD, WORD, HWND, BOOL&) {
  // Addresses typed earlier are dropped, not kept aside: going back to IDC_RADIO_HAND enables
  // empty fields.
  for (int id : kAddressControls)
    if (HWND control = GetDlgItem(id)) ::SendMessageW(control, IPM_CLEARADDRESS, 0, 0);
  EnableAddresses(false);
  return 0;
}

LRESULT CIpConfigDlg::OnByHand(WORD, WORD, HWND, BOOL&) {
  EnableAddresses(true);
  return 0;
}

LRESULT CIpConfigDlg::OnTimer(UINT, WPARAM wParam, LPARAM, BOOL& handled) {
  if (wParam == kIpConfigTimer) KillTimer(kIpConfigTimer);
  // FALSE lets the message go on to the rest of the map, CDialog included, as if it had not been
  // handled here.
  handled = FALSE;
  return 0;
}

void CIpConfigDlg::OnOK() {
  if (UpdateData(true)) EndDialog(IDOK);
}

LRESULT CIpConfigDlg::OnOkCommand(WORD, WORD, HWND, BOOL&) {
  OnOK();
  return 0;
}

LRESULT CIpConfigDlg::OnCancelCommand(WORD, WORD, HWND, BOOL&) {
  EndDialog(IDCANCEL);
  return 0;
}

// ---- CSetProxyDlg ----------------------------------------------------------------------

CSetProxyDlg::CSetProxyDlg(HWND parent, const ProxyDialogFields& fields)
    : CDialog(IDD_PROXYCONFIG_DLG, parent), fields_(fields) {}

BOOL CSetProxyDlg::OnInitDialog() {
  TranslateWindow(this);
  // The settings keep at most 99 characters of each; longer input cannot be typed.
  for (int id : {IDC_HOSTADDR_EDIT, IDC_USERNAME_EDIT, IDC_PASSWORD_EDIT})
    if (HWND edit = GetDlgItem(id)) ::SendMessageW(edit, EM_LIMITTEXT, kProxyTextChars, 0);
  // Internet Explorer's proxy can be picked only while GetIEProxyEnable reports 1; with another
  // result the button is greyed.
  if (HWND ie = GetDlgItem(IDC_USEIE_RADIO)) ::EnableWindow(ie, GetIEProxyEnable() == 1);
  // SetMethod sets the enabled and read-only states but checks no radio button; the UpdateData
  // that follows does that from the fields.
  SetMethod(fields_.method);
  UpdateData(false);
  return TRUE;
}

bool CSetProxyDlg::UpdateData(bool save) {
  DataExchange dx(hwnd_, save);
  ExchangeRadio(dx, IDC_METHOD_RADIO, fields_.method);
  ExchangeRadio(dx, IDC_MODE_RADIO, fields_.kind);
  ExchangeText(dx, IDC_USERNAME_EDIT, fields_.user);
  ExchangeText(dx, IDC_PASSWORD_EDIT, fields_.password);
  ExchangeInt(dx, IDC_HOSTPORT_EDIT, fields_.port, 0, 65535);
  ExchangeText(dx, IDC_HOSTADDR_EDIT, fields_.host);
  return dx.ok();
}

void CSetProxyDlg::SetMethod(int method) {
  fields_.method = method;
  const bool custom = method == 2;
  for (int id : {IDC_MODE_RADIO, IDC_SOCKS5_RADIO})
    if (HWND radio = GetDlgItem(id)) ::EnableWindow(radio, custom ? TRUE : FALSE);
  // Read-only rather than disabled, so the texts can still be selected and copied under the other
  // methods; the repaint picks up the changed background.
  for (int id : kProxyEdits) {
    HWND edit = GetDlgItem(id);
    if (!edit) continue;
    ::SendMessageW(edit, EM_SETREADONLY, custom ? FALSE : TRUE, 0);
    ::InvalidateRect(edit, nullptr, TRUE);
  }
}

LRESULT CSetProxyDlg::OnPaint(UINT, WPARAM, LPARAM, BOOL&) {
  PaintPage(this, kTitleProxyConfig);
  return 0;
}

LRESULT CSetProxyDlg::OnMethodRadio(WORD, WORD id, HWND, BOOL&) {
  SetMethod(id == IDC_METHOD_RADIO ? 0 : id == IDC_USEIE_RADIO ? 1 : 2);
  return 0;
}

int CSetProxyDlg::Box(UINT textId, UINT captionId, UINT type) {
  const auto& box = GetAppServices().messageBox;
  // Without a message box service the answer is IDCANCEL, so the question in OnOkButton counts as
  // declined and the method falls back to 0.
  return box ? box(hwnd_, LangString(textId), LangString(captionId), type) : IDCANCEL;
}

LRESULT CSetProxyDlg::OnOkButton(WORD, WORD, HWND, BOOL&) {
  // The checks below work on fields_, so the controls are read first; a failed read keeps the
  // dialog open.
  if (!UpdateData(true)) return 0;
  if (fields_.method == 2) {
    if (fields_.host.empty()) {
      Box(kTextInvalidHost, kCaptionError, MB_OK | MB_ICONERROR);
      FocusControl(hwnd_, IDC_HOSTADDR_EDIT);
      return 0;
    }
    if (fields_.port < kLowestProxyPort || fields_.port > kHighestProxyPort) {
      Box(kTextInvalidPort, kCaptionError, MB_OK | MB_ICONERROR);
      FocusControl(hwnd_, IDC_HOSTPORT_EDIT);
      return 0;
    }
  } else if (fields_.method == 1) {
    std::wstring host;
    int port = 0;
    // The order of the && matters: SOCKS is looked up only when there is no HTTP proxy, and the
    // question is asked only when both lookups fail. IDOK keeps method 1 even though no proxy was
    // found.
    if (!GetIEHttpProxy(&host, &port) && !GetIESocksProxy(&host, &port) &&
        Box(kTextNoIeProxy, kCaptionWarning, MB_OKCANCEL | MB_ICONQUESTION) != IDOK) {
      // Declining switches the choice to method 0 but leaves the dialog open, so the user has to
      // press OK again.
      SetMethod(0);
      UpdateData(false);
      FocusControl(hwnd_, IDC_METHOD_RADIO);
      return 0;
    }
  }
  OnOK();
  return 0;
}

void CSetProxyDlg::OnOK() {
  if (UpdateData(true)) EndDialog(IDOK);
}

LRESULT CSetProxyDlg::OnCancelButton(WORD, WORD, HWND, BOOL&) {
  EndDialog(IDCANCEL);
  return 0;
}

// ---- CProxyUserPasswordDlg ---------------------------------------------------------------

CProxyUserPasswordDlg::CProxyUserPasswordDlg(HWND parent)
    : CDialog(IDD_PROXY_SERVER_AUTHORIZATION, parent) {}

BOOL CProxyUserPasswordDlg::OnInitDialog() {
  TranslateWindow(this);
  return TRUE;
}

bool CProxyUserPasswordDlg::UpdateData(bool save) {
  DataExchange dx(hwnd_, save);
  ExchangeText(dx, IDC_EDIT_PASSWORD, password_, kProxyTextChars);
  ExchangeText(dx, IDC_EDIT_USER, user_, kProxyTextChars);
  return dx.ok();
}

void CProxyUserPasswordDlg::OnOK() {
  if (UpdateData(true)) EndDialog(IDOK);
}

LRESULT CProxyUserPasswordDlg::OnOkCommand(WORD, WORD, HWND, BOOL&) {
  OnOK();
  return 0;
}

LRESULT CProxyUserPasswordDlg::OnCancelCommand(WORD, WORD, HWND, BOOL&) {
  EndDialog(IDCANCEL);
  return 0;
}

// ---- the services ------------------------------------------------------------------------

INT_PTR RunProxySettingsDialog(HWND parent, ProxyDialogFields* fields) {
  CSetProxyDlg dialog(parent, *fields);
  const INT_PTR result = dialog.DoModal();
  if (result == IDOK) *fields = dialog.fields();
  return result;
}

// True says only that OK was pressed and the controls were read: either text may be empty.
bool AskProxyAccount(HWND owner, std::wstring* user, std::wstring* password) {
  CProxyUserPasswordDlg dialog(owner);
  if (dialog.DoModal() != IDOK) return false;
  *user = dialog.user();
  *password = dialog.password();
  return true;
}
