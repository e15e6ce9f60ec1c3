// The connection set-up in a real frame (the welcome, ADSL account and dial pages) and
// the three dialogs it opens, driven as a person would: the proxy settings with their
// checks, the proxy account with its length check, and the LAN addresses.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include <functional>
#include <memory>
#include <string>

#include "account_store.h"
#include "app_resource.h"
#include "app_testkit.h"
#include "connection_pages.h"
#include "data_exchange.h"
#include "pending_page.h"
#include "proxy_dialogs.h"
#include "registry_fixture.h"
#include "run_testkit.h"
#include "registry_path.h"
#include "update_app.h"
#include "update_data.h"
#include "update_dlg.h"
#include "vqlang.h"

using app_test::PumpUntil;

namespace {

const wchar_t kInternetSettings[] =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";
// Deleted with all it holds before and after each Connection test, so no stored choice carries
// over.
const wchar_t kUpdaterKey[] = L"SOFTWARE\\Solvanta\\VUpdate";

// Runs `drive` on the modal dialog of `caption` once it is up.
std::function<void(HWND)> g_drive;
// Only the pointer is kept, so the text must live until the dialog is found; the tests pass
// literals.
const wchar_t* g_caption = nullptr;

// DoModal blocks the test, but its message loop dispatches timer messages, and that is how this
// function gets control while the dialog is up.
void CALLBACK DriveTimer(HWND, UINT, UINT_PTR id, DWORD) {
  // "#32770" is the window class of Windows dialogs, so the caption has to tell them apart. Until
  // the dialog is visible the timer stays, and the search is repeated at the next tick.
  HWND dialog = FindWindowW(L"#32770", g_caption);
  if (!dialog || !IsWindowVisible(dialog)) return;
  // The timer and g_drive are both cleared before the driver runs, because messages handled during
  // its clicks could otherwise bring another tick and start it twice.
  KillTimer(nullptr, id);
  auto drive = std::move(g_drive);
  g_drive = nullptr;
  if (drive) drive(dialog);
}

// Call this just before the modal call, in the same scope: the drivers capture locals by
// reference. There is room for one driver at a time. With no window given, SetTimer makes up the
// id, which DriveTimer receives and kills.
void DriveModal(const wchar_t* caption, std::function<void(HWND)> drive) {
  g_caption = caption;
  g_drive = std::move(drive);
  SetTimer(nullptr, 0, 30, &DriveTimer);
}

// SendMessage returns only after the dialog has handled the click, so the effect can be checked on
// the next line.
void Click(HWND dialog, int id) {
  SendMessageW(GetDlgItem(dialog, id), BM_CLICK, 0, 0);
}
bool Checked(HWND dialog, int id) {
  return SendMessageW(GetDlgItem(dialog, id), BM_GETCHECK, 0, 0) == BST_CHECKED;
}

class Connection : public app_test::WizardTest {
 protected:
  void SetUp() override {
    WizardTest::SetUp();
    RegDeleteTreeW(HKEY_CURRENT_USER, kUpdaterKey);
    RegDeleteKeyW(HKEY_CLASSES_ROOT, kAccountStorePath);
  }
  void TearDown() override {
    // The window goes before its C++ object, and both before WizardTest::TearDown releases the
    // language object and the doubles. Tests that open only a dialog have no frame, hence the null
    // check.
    if (frame_ && frame_->IsWindow()) frame_->DestroyWindow();
    frame_.reset();
    RegDeleteTreeW(HKEY_CURRENT_USER, kUpdaterKey);
    RegDeleteKeyW(HKEY_CLASSES_ROOT, kAccountStorePath);
    WizardTest::TearDown();
  }
  // Each call replaces frame_, so the old reference is dead afterwards and a previous window must
  // be destroyed before calling again.
  CUpdateDlg& Frame() {
    // Set before the frame is created, since they make the run begin with the connection pages, at
    // 256.
    g_UpdateData.bConnect = 1;
    g_UpdateData.bConnectionSetup = 1;
    frame_ = std::make_unique<CUpdateDlg>();
    // Only the welcome, account and dial pages stay real. The others become placeholders before
    // Create, so arriving at 130 starts no work of the real page.
    for (int id : CUpdateDlg::kPageIds)
      if (id != 256 && id != 259 && id != 261)
        frame_->ReplacePage(id, std::make_unique<CPendingPage>(id));
    EXPECT_TRUE(frame_->Create(nullptr));
    return *frame_;
  }
  // Sends the button's command straight to the frame. The page change, or the refusal, is complete
  // when this returns.
  void Next() { frame_->SendMessage(WM_COMMAND, MAKEWPARAM(IDC_NEXT_BTN, BN_CLICKED), 0); }
  void Back() { frame_->SendMessage(WM_COMMAND, MAKEWPARAM(IDC_BACK_BTN, BN_CLICKED), 0); }
  HWND PageWindow(int id) { return frame_->GetPage(id)->GetSafeHwnd(); }

  std::unique_ptr<CUpdateDlg> frame_;
};

}  // namespace

TEST_F(Connection, TheStoredChoiceOfTheWelcomePageLeadsTheWay) {
  // A stored 2 is no known choice and is expected to act like a missing value: choice 0, ADSL,
  // next page 259.
  const struct {
    bool stored;
    DWORD value;
    int choice, method, next;
  } cases[] = {
      {true, 1, 1, CUpdateDlg::kConnectionLan, 130},
      {true, 2, 0, CUpdateDlg::kConnectionAdsl, 259},
      {false, 0, 0, CUpdateDlg::kConnectionAdsl, 259},
  };
  for (const auto& c : cases) {
    // Next stores the choice in every pass, so without this the third case, meant to have no
    // value, would find the 0 written by the second.
    RegDeleteTreeW(HKEY_CURRENT_USER, kUpdaterKey);
    if (c.stored)
      testsupport::SetRegDword(HKEY_CURRENT_USER, kUpdaterKey, L"ConnectMethod", c.value);
    CUpdateDlg& f = Frame();
    ASSERT_EQ(f.GetActivePageId(), 256);
    auto* welcome = dynamic_cast<CWelcomeDlg*>(f.GetPage(256));
    EXPECT_EQ(f.ConnectionMethod(), c.method);
    EXPECT_EQ(Checked(PageWindow(256), CWelcomeDlg::kLanRadio), c.choice == 1);
    EXPECT_EQ(IsWindowEnabled(GetDlgItem(PageWindow(256), CWelcomeDlg::kIpConfigLink)) != FALSE,
              c.choice == 1);
    EXPECT_FALSE(IsWindowEnabled(f.GetDlgItem(IDC_BACK_BTN)));
    if (c.value == 1) run_test::Shoot(f.GetSafeHwnd(), L"welcome_page");
    Next();
    EXPECT_EQ(f.GetActivePageId(), c.next);
    EXPECT_EQ(welcome->choice(), c.choice);
    // No choice has the value 9, so a read that fails shows up in the comparison.
    DWORD stored = 9;
    RegReadDwordByPath(L"HKEY_CURRENT_USER\\SOFTWARE\\Solvanta\\VUpdate\\ConnectMethod", &stored);
    EXPECT_EQ(stored, static_cast<DWORD>(c.choice));
    // Frame() replaces the object in the next pass, so its window is destroyed here first.
    frame_->DestroyWindow();
  }
  // Choosing LAN on the page sets the run's method at once.
  CUpdateDlg& f = Frame();
  // The last case left 0 stored, so the page opens on ADSL and this click is a real change.
  Click(PageWindow(256), CWelcomeDlg::kLanRadio);
  EXPECT_EQ(f.ConnectionMethod(), CUpdateDlg::kConnectionLan);
  EXPECT_TRUE(IsWindowEnabled(GetDlgItem(PageWindow(256), CWelcomeDlg::kIpConfigLink)));
  Next();
  EXPECT_EQ(f.GetActivePageId(), 130);
}

TEST_F(Connection, TheAccountPageWantsBothTextsAndTheDialPageMovesOn) {
  CUpdateDlg& f = Frame();
  Next();
  ASSERT_EQ(f.GetActivePageId(), 259);
  HWND page = PageWindow(259);
  EXPECT_EQ(SendMessageW(GetDlgItem(page, CADSLDlg::kUserEdit), EM_GETLIMITTEXT, 0, 0), 256);
  // The password is still missing, so Next must stay on 259 and show one box.
  SetDlgItemTextW(page, CADSLDlg::kUserEdit, L"adsl-user");
  Next();
  EXPECT_EQ(f.GetActivePageId(), 259);
  ASSERT_EQ(calls_.boxes.size(), 1u);
  EXPECT_EQ(calls_.boxes[0].text, LangString(32930));
  EXPECT_EQ(calls_.boxes[0].caption, LangString(32931));
  EXPECT_EQ(calls_.boxes[0].type, static_cast<UINT>(MB_OK | MB_ICONINFORMATION));

  SetDlgItemTextW(page, CADSLDlg::kPasswordEdit, L"secret");
  // Ticked so that Next stores the account, which is read back below.
  Click(page, CADSLDlg::kRememberCheck);
  run_test::Shoot(f.GetSafeHwnd(), L"adsl_page");
  Next();
  // The dial page shows its state and moves on by itself over the existing connection.
  ASSERT_EQ(f.GetActivePageId(), 261);
  wchar_t state[128] = {};
  // No messages have been pumped since Next, so the page still shows its first state.
  GetDlgItemTextW(PageWindow(261), CDialDlg::kStateLine, state, 128);
  EXPECT_EQ(std::wstring(state), LangString(32968) + LangString(32937));
  EXPECT_TRUE(dynamic_cast<CDialDlg*>(f.GetPage(261))->waitingBar().running());
  run_test::Shoot(f.GetSafeHwnd(), L"dial_page", false);
  // The page moves on while messages are handled, so the wait has to pump them. It fails after the
  // default ten seconds.
  EXPECT_TRUE(PumpUntil([&] { return f.GetActivePageId() == 130; }));
  EXPECT_FALSE(dynamic_cast<CDialDlg*>(f.GetPage(261))->waitingBar().running());

  // The account was kept, and going back does not read the store again.
  AdslAccount stored;
  ASSERT_EQ(LoadAdslAccount(&stored), 1);
  EXPECT_EQ(stored.user, L"adsl-user");
  EXPECT_EQ(stored.password, L"secret");
  f.SetActivePageById(259);
  // Differs from the stored "adsl-user" on purpose: if the page read the store again on return,
  // this text would be gone.
  SetDlgItemTextW(page, CADSLDlg::kUserEdit, L"typed again");
  f.SetActivePageById(256);
  f.SetActivePageById(259);
  wchar_t user[64] = {};
  GetDlgItemTextW(page, CADSLDlg::kUserEdit, user, 64);
  EXPECT_EQ(std::wstring(user), L"typed again");
}

TEST_F(Connection, TheProxySettingsAreCheckedBeforeTheyAreTaken) {
  // Both are taken before the writes below, while the values are still the person's own.
  testsupport::SavedRegValue enable(HKEY_CURRENT_USER, kInternetSettings, L"ProxyEnable");
  testsupport::SavedRegValue server(HKEY_CURRENT_USER, kInternetSettings, L"ProxyServer");
  // A proxy that is switched on but has no server keeps the Internet Explorer radio selectable and
  // still leaves nothing to use, which the two IE cases need.
  testsupport::SetRegDword(HKEY_CURRENT_USER, kInternetSettings, L"ProxyEnable", 1);
  testsupport::DeleteRegValue(HKEY_CURRENT_USER, kInternetSettings, L"ProxyServer");
  const std::wstring rangeText = L"请输入一个介于 0 和 65535 之间的整数。";
  // The port cases mark the edges: 65534 is taken, 65535 is inside the range the message names but
  // is refused with string 48, and 70000 or no number gets the range message. With the host
  // missing too, port 0 is not mentioned: the host message comes alone.
  const struct {
    const char* what;
    int radio;
    const wchar_t* host;
    const wchar_t* port;
    int ieAnswer;
    // -2 marks a dialog that refuses and stays open. The driver then cancels it, so the call
    // itself returns IDCANCEL.
    INT_PTR result;
    std::wstring box;  // the one message shown, empty: none
    int focus;         // the control that has the focus when the dialog stays
    int method;        // after IDOK
  } cases[] = {
      {"custom, no host, port 0", IDC_CUSTOM_RADIO, L"", L"0", 0, -2, LangString(47),
       IDC_HOSTADDR_EDIT, 0},
      {"custom, port 65535", IDC_CUSTOM_RADIO, L"px", L"65535", 0, -2, LangString(48),
       IDC_HOSTPORT_EDIT, 0},
      {"custom, port 65534", IDC_CUSTOM_RADIO, L"px", L"65534", 0, IDOK, L"", 0, 2},
      {"custom, port 70000", IDC_CUSTOM_RADIO, L"px", L"70000", 0, -2, rangeText, IDC_HOSTPORT_EDIT,
       0},
      {"custom, no port", IDC_CUSTOM_RADIO, L"px", L"", 0, -2, rangeText, IDC_HOSTPORT_EDIT, 0},
      {"IE without a proxy, Cancel", IDC_USEIE_RADIO, L"", L"0", IDCANCEL, -2, LangString(46),
       IDC_METHOD_RADIO, 0},
      {"IE without a proxy, OK", IDC_USEIE_RADIO, L"", L"0", IDOK, IDOK, LangString(46), 0, 1},
      {"direct, nothing checked", IDC_METHOD_RADIO, L"", L"0", 0, IDOK, L"", 0, 0},
  };
  for (const auto& c : cases) {
    calls_.boxes.clear();
    calls_.boxAnswer = [&](const app_test::Box&) { return c.ieAnswer; };
    ProxyDialogFields fields;
    int focus = 0;
    bool directChecked = false;
    DriveModal(L"设置代理", [&](HWND dialog) {
      Click(dialog, c.radio);
      SetDlgItemTextW(dialog, IDC_HOSTADDR_EDIT, c.host);
      SetDlgItemTextW(dialog, IDC_HOSTPORT_EDIT, c.port);
      if (c.result != IDOK && std::string(c.what) == "custom, port 65535")
        run_test::Shoot(dialog, L"proxy_settings");
      Click(dialog, IDC_OK_BTN);
      // An ended modal dialog is hidden until its loop returns.
      if (!IsWindowVisible(dialog)) return;
      // GetFocus sees only the calling thread's windows; it works here because the driver runs on
      // the dialog's own thread. It must be read before the Cancel click closes the dialog.
      focus = GetDlgCtrlID(GetFocus());
      directChecked = Checked(dialog, IDC_METHOD_RADIO);
      Click(dialog, IDC_PROXY_CANCEL_BTN);
    });
    const INT_PTR result = RunProxySettingsDialog(nullptr, &fields);
    EXPECT_EQ(result, c.result == IDOK ? IDOK : IDCANCEL) << c.what;
    if (c.result != IDOK) {
      EXPECT_EQ(focus, c.focus) << c.what;
    } else {
      EXPECT_EQ(fields.method, c.method) << c.what;
    }
    ASSERT_EQ(calls_.boxes.size(), c.box.empty() ? 0u : 1u) << c.what;
    if (!c.box.empty()) {
      EXPECT_EQ(calls_.boxes[0].text, c.box) << c.what;
    }
    // Declining the warning puts the selection back on the direct connection, where the focus is
    // expected as well.
    if (std::string(c.what) == "IE without a proxy, Cancel") {
      EXPECT_TRUE(directChecked);
    }
  }
  EXPECT_EQ(calls_.boxes.size(), 0u);

  // The edits take no more than the settings keep; Internet Explorer's radio needs its proxy
  // switched on.
  testsupport::SetRegDword(HKEY_CURRENT_USER, kInternetSettings, L"ProxyEnable", 0);
  // Starts at the opposite of the expected value, as the limits do with 0, so a driver that never
  // ran fails the test.
  bool ieEnabled = true;
  LRESULT limits[3] = {};
  DriveModal(L"设置代理", [&](HWND dialog) {
    ieEnabled = IsWindowEnabled(GetDlgItem(dialog, IDC_USEIE_RADIO)) != FALSE;
    const int edits[3] = {IDC_HOSTADDR_EDIT, IDC_USERNAME_EDIT, IDC_PASSWORD_EDIT};
    for (int i = 0; i < 3; ++i)
      limits[i] = SendMessageW(GetDlgItem(dialog, edits[i]), EM_GETLIMITTEXT, 0, 0);
    Click(dialog, IDC_PROXY_CANCEL_BTN);
  });
  ProxyDialogFields fields;
  fields.method = 2;
  fields.host = L"proxy.example";
  fields.port = 8080;
  // Filled in beforehand to show that Cancel leaves the caller's fields as they were.
  EXPECT_EQ(RunProxySettingsDialog(nullptr, &fields), IDCANCEL);
  EXPECT_FALSE(ieEnabled);
  for (LRESULT limit : limits) EXPECT_EQ(limit, 99);
  EXPECT_EQ(fields.host, L"proxy.example");
}

TEST_F(Connection, TheProxyAccountTakesAtMost99Characters) {
  // One character over the limit and exactly at it: 100 is refused, 99 is taken.
  const struct {
    std::wstring user;
    bool taken;
  } cases[] = {{std::wstring(100, L'u'), false}, {std::wstring(99, L'u'), true}};
  for (const auto& c : cases) {
    calls_.boxes.clear();
    bool stayed = false;
    DriveModal(L"代理服务器认证", [&](HWND dialog) {
      SetDlgItemTextW(dialog, IDC_EDIT_USER, c.user.c_str());
      // The colons check that the password comes back whole and is not split at a separator.
      SetDlgItemTextW(dialog, IDC_EDIT_PASSWORD, L"pw:with:colons");
      if (c.taken) run_test::Shoot(dialog, L"proxy_account");
      Click(dialog, ID_OK_IDD_PROXY_SERVER_AUTHORIZATION);
      stayed = IsWindowVisible(dialog) != FALSE;
      // A refused dialog stays in its modal loop, so without this click AskProxyAccount would not
      // return.
      if (stayed) Click(dialog, ID_CANCEL_IDD_PROXY_SERVER_AUTHORIZATION);
    });
    std::wstring user, password;
    EXPECT_EQ(AskProxyAccount(nullptr, &user, &password), c.taken);
    EXPECT_EQ(stayed, !c.taken);
    if (c.taken) {
      EXPECT_EQ(user, c.user);
      EXPECT_EQ(password, L"pw:with:colons");
      EXPECT_TRUE(calls_.boxes.empty());
    } else {
      ASSERT_EQ(calls_.boxes.size(), 1u);
      EXPECT_EQ(calls_.boxes[0].text, L"请输入不超过 99 个字符。");
      EXPECT_EQ(calls_.boxes[0].caption, LangString(32793));
      EXPECT_EQ(calls_.boxes[0].type, static_cast<UINT>(MB_OK | MB_ICONEXCLAMATION));
    }
  }
}

TEST_F(Connection, TheLanDialogCollectsAddressesAndChangesNothing) {
  // Registers the IP address control's window class; without it the dialog that contains one could
  // not be created.
  INITCOMMONCONTROLSEX icc = {sizeof(icc), ICC_INTERNET_CLASSES};
  InitCommonControlsEx(&icc);
  bool clearedAndDisabled = false, enabledByHand = false;
  int choice = -1;
  DriveModal(L"局域网配置", [&](HWND dialog) {
    HWND ip = GetDlgItem(dialog, IDC_IPADDRESS_IP);
    Click(dialog, IDC_RADIO_HAND);
    enabledByHand = IsWindowEnabled(ip) != FALSE;
    // An address is entered first, so that the blank field found after choosing automatic proves
    // it was cleared.
    SendMessageW(ip, IPM_SETADDRESS, 0, MAKEIPADDRESS(192, 168, 1, 20));
    run_test::Shoot(dialog, L"lan_config");
    Click(dialog, IDC_RADIO_AUTO);
    DWORD address = 1;
    SendMessageW(ip, IPM_GETADDRESS, 0, reinterpret_cast<LPARAM>(&address));
    clearedAndDisabled = SendMessageW(ip, IPM_ISBLANK, 0, 0) != 0 && !IsWindowEnabled(ip);
    // The order by hand, automatic, by hand leaves the last one selected, which choice() reports
    // as 1.
    Click(dialog, IDC_RADIO_HAND);
    SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(ID_LAN_CONFIG_OK, BN_CLICKED), 0);
  });
  CIpConfigDlg dialog(nullptr);
  EXPECT_EQ(dialog.DoModal(), IDOK);
  // The window is gone by now, but the dialog object still holds the choice.
  choice = dialog.choice();
  EXPECT_TRUE(enabledByHand);
  EXPECT_TRUE(clearedAndDisabled);
  EXPECT_EQ(choice, 1);
}

TEST(DataExchangeChecks, NumbersAndLengths) {
  // Checks the text builders without a dialog, against the same wording the proxy tests above
  // expect in their boxes.
  EXPECT_EQ(IntRangeMessage(0, 65535), L"请输入一个介于 0 和 65535 之间的整数。");
  EXPECT_EQ(MaxCharsMessage(99), L"请输入不超过 99 个字符。");
}
