/*
 * Keeps the connection method in step between the radio buttons, the ConnectMethod registry value
 * and the CUpdateDlg frame. A radio click tells the frame at once, while the registry is written
 * only when the welcome page is left. The ADSL page carries an account between its edits and the
 * account store, and its OnNext returns 1 only with both fields filled. The dial page starts a
 * thread on activation whose sole result is a WM_PAGE_NEXT message posted back to it. Frame
 * look-ups can give null, so they are tested before use.
 */
#include "connection_pages.h"

#include "account_store.h"
#include "app_resource.h"
#include "app_services.h"
#include "data_exchange.h"
#include "engine_config.h"
#include "lang_format.h"
#include "page_header.h"
#include "proxy_dialogs.h"
#include "update_app.h"
#include "update_dlg.h"
#include "vqlang.h"

namespace {

enum : UINT {
  kTitleAdsl = 32928,            // "ADSL拨号"
  kTitleDialState = 32929,       // "ADSL拨号状态"
  kTextEmptyAccount = 32930,     // "用户名或密码不能为空。"
  kCaptionEmptyAccount = 32931,  // "提示"
  kTextConnectState = 32968,     // "连接状态："
  kTextOpeningPort = 32937,      // "正打开端口..."
};

constexpr wchar_t kConnectMethodValue[] = L"ConnectMethod";
constexpr int kDialPage = 261;
constexpr int kAdslPage = 259;

// The language's default font, changed to the given height and weight.
HFONT BoldFont(int height) {
  LOGFONTW lf = {};
  HFONT base = g_pLangMain ? g_pLangMain->GetDefaultFont() : nullptr;
  // GetObjectW returns 0 on failure, so a missing language object, a missing font and an
  // unreadable one all end at the stock GUI font.
  if (!base || !GetObjectW(base, sizeof(lf), &lf))
    GetObjectW(GetStockObject(DEFAULT_GUI_FONT), sizeof(lf), &lf);
  // A positive lfHeight asks GDI for a cell height, and a width of 0 lets it pick the width that
  // fits that height.
  lf.lfHeight = height;
  lf.lfWidth = 0;
  lf.lfWeight = FW_BOLD;
  // The caller owns the new font; the welcome page hands it to a ScopedFont.
  return CreateFontIndirectW(&lf);
}

}  // namespace

// ---- CWelcomeDlg -----------------------------------------------------------------------------

CWelcomeDlg::CWelcomeDlg() : CBasePage(IDD_WELCOME) {}

// Reads the stored choice first, passes it to the frame and only then sets the radios through
// UpdateData(false). A missing value, a wrong type or a number other than 1 all mean ADSL.
BOOL CWelcomeDlg::OnInitDialog() {
  CBasePage::OnInitDialog();
  TranslateWindow(this);
  // WM_SETFONT does not hand over ownership, so the fonts are members that outlive this call and
  // stay valid while the controls draw with them.
  titleFont_.reset(BoldFont(14));
  radioFont_.reset(BoldFont(12));
  if (HWND title = GetDlgItem(kTitleText))
    ::SendMessageW(title, WM_SETFONT, reinterpret_cast<WPARAM>(titleFont_.get()), TRUE);
  for (int id : {kAdslRadio, kLanRadio})
    if (HWND radio = GetDlgItem(id))
      ::SendMessageW(radio, WM_SETFONT, reinterpret_cast<WPARAM>(radioFont_.get()), TRUE);

  platform::ScopedRegKey key;
  int method = CUpdateDlg::kConnectionAdsl;
  choice_ = 0;
  // The create call also opens an existing key, so a first run without the key is no special case.
  if (RegCreateKeyExW(HKEY_CURRENT_USER, kUpdaterSettingsKey, 0, nullptr, 0, KEY_READ | KEY_WRITE,
                      nullptr, key.receive(), nullptr) == ERROR_SUCCESS) {
    // size goes in as the room available: a stored value longer than four bytes makes the query
    // fail and leaves the ADSL default.
    DWORD value = 0, type = 0, size = sizeof(value);
    if (RegQueryValueExW(key.get(), kConnectMethodValue, nullptr, &type,
                         reinterpret_cast<BYTE*>(&value), &size) == ERROR_SUCCESS &&
        type == REG_DWORD && value == 1) {
      choice_ = 1;
      method = CUpdateDlg::kConnectionLan;
    }
  }
  // Runs even when the key could not be opened, so the frame's method agrees with choice_ in each
  // case.
  SetConnectionMethod(method);
  for (CKLabel* link : {&ipConfigLink_, &proxyConfigLink_}) {
    if (link->SubclassDlgItem(link == &ipConfigLink_ ? kIpConfigLink : kProxyConfigLink, hwnd_))
      link->SetLinkStyle();
  }
  UpdateData(false);
  return TRUE;
}

// choice_ is an index in the radio group that starts at kAdslRadio. Saving can set it to -1 when
// no button is checked; the other methods test only for 1, so -1 counts as ADSL.
bool CWelcomeDlg::UpdateData(bool save) {
  DataExchange dx(hwnd_, save);
  ExchangeRadio(dx, kAdslRadio, choice_);
  return dx.ok();
}

void CWelcomeDlg::SetConnectionMethod(int method) {
  if (CUpdateDlg* frame = CUpdateDlg::Of(this)) frame->SetConnectionMethod(method);
}

int CWelcomeDlg::OnSetActive() {
  if (CUpdateDlg* frame = CUpdateDlg::Of(this)) {
    frame->EnableButton(IDC_BACK_BTN, false);
    frame->EnableButton(IDC_NEXT_BTN, true);
  }
  // Relies on choice_, which OnKillActive refreshed when the page was last left, so the link
  // matches the radios on return.
  if (ipConfigLink_.IsWindow()) ::EnableWindow(ipConfigLink_, choice_ == 1);
  return 1;
}

// The radio handlers leave choice_ alone, so the controls must be read before the value is stored.
int CWelcomeDlg::OnKillActive() {
  UpdateData(true);
  platform::ScopedRegKey key;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, kUpdaterSettingsKey, 0, nullptr, 0, KEY_READ | KEY_WRITE,
                      nullptr, key.receive(), nullptr) == ERROR_SUCCESS) {
    // Only 0 or 1 is written; a choice_ of -1 is stored as 0.
    const DWORD value = choice_ == 1 ? 1 : 0;
    RegSetValueExW(key.get(), kConnectMethodValue, 0, REG_DWORD,
                   reinterpret_cast<const BYTE*>(&value), sizeof(value));
  }
  return 1;
}

LRESULT CWelcomeDlg::OnRadioAdsl(WORD, WORD, HWND, BOOL&) {
  if (ipConfigLink_.IsWindow()) ::EnableWindow(ipConfigLink_, FALSE);
  SetConnectionMethod(CUpdateDlg::kConnectionAdsl);
  return 0;
}

LRESULT CWelcomeDlg::OnRadioLan(WORD, WORD, HWND, BOOL&) {
  if (ipConfigLink_.IsWindow()) ::EnableWindow(ipConfigLink_, TRUE);
  SetConnectionMethod(CUpdateDlg::kConnectionLan);
  return 0;
}

LRESULT CWelcomeDlg::OnLinkIpConfig(WORD, WORD, HWND, BOOL&) {
  CIpConfigDlg dialog(hwnd_);
  dialog.DoModal();
  return 0;
}

LRESULT CWelcomeDlg::OnLinkProxyConfig(WORD, WORD, HWND, BOOL&) {
  GetUpdateApp().EditProxySettings();
  return 0;
}

LRESULT CWelcomeDlg::OnCtlColor(UINT msg, WPARAM wParam, LPARAM lParam, BOOL&) {
  // The framework's colouring first: the links set their own text colour.
  BOOL reflected = TRUE;
  // For WM_CTLCOLORDLG lParam is the page itself and not a child control, so there is nothing to
  // reflect to.
  if (reinterpret_cast<HWND>(lParam) != hwnd_) ReflectNotifications(msg, wParam, lParam, reflected);
  // Windows does not free a brush returned from a colour message, so one brush is made on first
  // use and kept for later calls.
  if (!whiteBrush_) whiteBrush_.reset(CreateSolidBrush(RGB(255, 255, 255)));
  const HDC dc = reinterpret_cast<HDC>(wParam);
  SetBkMode(dc, TRANSPARENT);
  SetBkColor(dc, RGB(255, 255, 255));
  return reinterpret_cast<LRESULT>(whiteBrush_.get());
}

// handled is set to FALSE so that the chained base class sees WM_DESTROY too.
LRESULT CWelcomeDlg::OnDestroy(UINT, WPARAM, LPARAM, BOOL& handled) {
  handled = FALSE;
  titleFont_.reset();
  radioFont_.reset();
  return 0;
}

// ---- CADSLDlg --------------------------------------------------------------------------------

CADSLDlg::CADSLDlg() : CBasePage(IDD_ADSL) {}

BOOL CADSLDlg::OnInitDialog() {
  CBasePage::OnInitDialog();
  TranslateWindow(this);
  // EM_LIMITTEXT limits typing, not text set by the program, so a longer stored name would still
  // be shown whole.
  for (int id : {kUserEdit, kPasswordEdit})
    if (HWND edit = GetDlgItem(id)) ::SendMessageW(edit, EM_LIMITTEXT, kEditChars, 0);
  return TRUE;
}

bool CADSLDlg::UpdateData(bool save) {
  DataExchange dx(hwnd_, save);
  ExchangeText(dx, kUserEdit, user_);
  ExchangeText(dx, kPasswordEdit, password_);
  ExchangeCheck(dx, kRememberCheck, remember_);
  return dx.ok();
}

int CADSLDlg::OnSetActive() {
  if (CUpdateDlg* frame = CUpdateDlg::Of(this)) {
    frame->EnableButton(IDC_BACK_BTN, true);
    frame->EnableButton(IDC_NEXT_BTN, true);
  }
  // The store is read on the first activation only; later ones show what OnKillActive saved, so
  // typed text is not replaced by the stored account.
  if (!loaded_) {
    LoadAccount();
    loaded_ = 1;
  }
  UpdateData(false);
  return 1;
}

int CADSLDlg::OnKillActive() {
  UpdateData(true);
  return 1;
}

int CADSLDlg::OnNext() {
  UpdateData(true);
  if (!user_.empty() && !password_.empty()) {
    SaveAccount();
    return 1;
  }
  GetAppServices().messageBox(hwnd_, LangString(kTextEmptyAccount),
                              LangString(kCaptionEmptyAccount), MB_OK | MB_ICONINFORMATION);
  return 0;
}

// The members are changed only after a successful read, so a failed one leaves the page's values
// as they were.
int CADSLDlg::LoadAccount() {
  AdslAccount account;
  if (!LoadAdslAccount(&account)) return 0;
  remember_ = account.remember;
  user_ = account.user;
  password_ = account.password;
  return 1;
}

int CADSLDlg::SaveAccount() {
  AdslAccount account;
  account.remember = remember_;
  account.user = user_;
  account.password = password_;
  return SaveAdslAccount(account);
}

LRESULT CADSLDlg::OnPaint(UINT, WPARAM, LPARAM, BOOL&) {
  PaintPage(this, kTitleAdsl);
  return 0;
}

// ---- CDialDlg --------------------------------------------------------------------------------

CDialDlg::CDialDlg() : CBasePage(IDD_DIAL) {}

BOOL CDialDlg::OnInitDialog() {
  CBasePage::OnInitDialog();
  TranslateWindow(this);
  const RECT client = GetClientRect();
  // The bar is 18 pixels high (97 to 115) and follows the page width: a client width of 500 makes
  // it run from 34 to 455.
  const RECT bar = {34, 97, client.right - 45, 115};
  barMade_ = bar_.Create(bar, hwnd_);
  if (redialLink_.SubclassDlgItem(kRedialLink, hwnd_)) {
    // Both log fonts are changed before RecreateFonts, which builds the fonts from them. A
    // negative height is a character height.
    redialLink_.normalLogFont().lfHeight = -15;
    redialLink_.hoverLogFont().lfHeight = -15;
    redialLink_.RecreateFonts();
    redialLink_.SetLinkStyle();
  }
  countdown_ = 0;
  return TRUE;
}

int CDialDlg::OnSetActive() {
  StartDial();
  return 1;
}

int CDialDlg::OnKillActive() {
  if (barMade_) bar_.Stop();
  ::SetDlgItemTextW(hwnd_, kStateLine, L"");
  ::SetDlgItemTextW(hwnd_, kErrorLine, L"");
  // A timer left running would keep sending ticks to a page that is no longer active.
  KillTimer(kRedialTimer);
  return 1;
}

void CDialDlg::OnRemove() {
  if (CUpdateDlg* frame = CUpdateDlg::Of(this)) frame->LogKeptConnectionOnce();
}

// Activation, the redial link and the timer all come here, so it first puts back the buttons, both
// text lines, the link and the timer, whatever an earlier attempt left.
void CDialDlg::StartDial() {
  CUpdateDlg* frame = CUpdateDlg::Of(this);
  if (frame) {
    frame->EnableButton(IDC_BACK_BTN, false);
    frame->EnableButton(IDC_NEXT_BTN, false);
  }
  ::SetDlgItemTextW(hwnd_, kStateLine, L"");
  ::SetDlgItemTextW(hwnd_, kErrorLine, L"");
  const std::wstring state = LangString(kTextConnectState) + LangString(kTextOpeningPort);
  ::SetDlgItemTextW(hwnd_, kStateLine, state.c_str());
  if (redialLink_.IsWindow()) redialLink_.ShowWindow(SW_HIDE);
  KillTimer(kRedialTimer);
  // The running test keeps a repeated call from starting a bar that already moves.
  if (barMade_ && !bar_.running()) bar_.Start();
  adslPage_ = frame ? frame->GetPage(kAdslPage) : nullptr;
  // The worker is let go: only its message comes back.
  platform::ScopedKernelHandle worker(
      CreateThread(nullptr, 0, &CDialDlg::DialThread, hwnd_, 0, nullptr));
}

// Gets the window handle and not the page object, so it touches no member that could be gone;
// posting to a destroyed window merely fails.
DWORD WINAPI CDialDlg::DialThread(void* page) {
  // No dialling: the computer's own connection is used, and the page moves on.
  ::PostMessageW(static_cast<HWND>(page), WM_PAGE_NEXT, 0, 0);
  return 0;
}

LRESULT CDialDlg::OnTimer(UINT, WPARAM wParam, LPARAM, BOOL& handled) {
  if (wParam == kRedialTimer) {
    const std::wstring text = FormatLangText(L" 重拨 = %d ", countdown_);
    if (redialLink_.IsWindow()) redialLink_.SetTextAndFit(text.c_str());
    if (--countdown_ < 0) {
      StartDial();
      KillTimer(kRedialTimer);
    }
  }
  handled = FALSE;
  return 0;
}

LRESULT CDialDlg::OnRedial(WORD, WORD, HWND, BOOL&) {
  StartDial();
  return 0;
}

LRESULT CDialDlg::OnPaint(UINT, WPARAM, LPARAM, BOOL&) {
  PaintPage(this, kTitleDialState);
  return 0;
}
