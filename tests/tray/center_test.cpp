// The tray's main window in this process: routing of the service's messages (short,
// null and area-question requests included), the icon added again for a new taskbar,
// the autorun command and menu check, the messenger timer and answer, the icon's mouse
// messages, DoQuit from another process and the Exit flow against the service and main
// window program doubles.
#include <gtest/gtest.h>

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "autorun.h"
#include "module_folder.h"
#include "pop_payloads.h"
#include "pop_wnd_mgr.h"
#include "skin_res.h"
#include "tooltip_mgr.h"
#include "registry_fixture.h"
#include "temp_folder.h"
#include "tray_gui_kit.h"
#include "tray_icon.h"
#include "tray_messages.h"
#include "tray_paths.h"
#include "tray_wire.h"
#include "wnd_center.h"

using namespace traytest;

namespace {

// What the shell was told, in order.
struct ShellCall {
  DWORD message;
  NOTIFYICONDATAW data;
};
std::vector<ShellCall> g_shell;

BOOL WINAPI RecordShell(DWORD message, PNOTIFYICONDATAW data) {
  g_shell.push_back(ShellCall{message, *data});
  return TRUE;
}

// The main window with the quit dialog's answer given by the test.
class TestCenter : public CWndCenter {
 public:
  QuitAnswer answer = {1002, 0};
  int asked = 0;

 protected:
  QuitAnswer AskToQuit(HWND) override {
    ++asked;
    return answer;
  }
};

bool QuitPosted() {
  MSG msg;
  return PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE) != FALSE;
}

class Center : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(VQGUI::skinres::CreateInstance()); }
  static void TearDownTestSuite() { VQGUI::skinres::DestroyInstance(); }

  void SetUp() override {
    Lumo<LumoTestResetFn>("LumoTest_Reset")();
    g_shell.clear();
    previousShell_ = SetShellNotifyIcon(&RecordShell);
  }
  void TearDown() override {
    if (center_ && center_->IsWindow()) center_->DestroyWindow();
    center_.reset();
    QuitPosted();
    SetShellNotifyIcon(previousShell_);
  }
  void Start() {
    center_ = std::make_unique<TestCenter>();
    ASSERT_TRUE(center_->CreateHidden());
    ASSERT_TRUE(center_->manager());
    // Without a service the start-up probe shows the error balloon: let it time out.
    KToolTipWnd& info = center_->manager()->balloons()->infoBalloon();
    for (int i = 0; i < 5 && info.IsShown(); ++i)
      info.SendMessage(WM_TIMER, KToolTipWnd::kAutoHideTimer, 0);
  }
  LRESULT Pop(UINT message, int id, const Bytes& payload, bool nullPayload = false) {
    PopNotifyRecord record{id, nullPayload ? nullptr : payload.data(), uint32_t(payload.size())};
    return center_->SendMessage(message, reinterpret_cast<WPARAM>(&record), 0);
  }

  QuickBalloons quick_;
  TraySettingsKey settings_;
  testsupport::SavedRegValue runValue_{HKEY_CURRENT_USER, kRunKey, L"nwal2"};
  ShellNotifyIconFn previousShell_ = nullptr;
  std::unique_ptr<TestCenter> center_;
};

}  // namespace

TEST_F(Center, AddsItsIconWithTheTipAndRemovesItWhenDestroyed) {
  Start();
  ASSERT_FALSE(g_shell.empty());
  const NOTIFYICONDATAW& added = g_shell[0].data;
  EXPECT_EQ(g_shell[0].message, DWORD(NIM_ADD));
  EXPECT_EQ(added.cbSize, 936u);
  EXPECT_EQ(added.uID, 4096u);
  EXPECT_EQ(added.uCallbackMessage, 1043u);
  EXPECT_EQ(added.uFlags, UINT(NIF_MESSAGE | NIF_ICON | NIF_TIP));
  EXPECT_STREQ(added.szTip, L"岚石铁闸");
  EXPECT_EQ(added.hWnd, center_->hwnd_);
  EXPECT_TRUE(added.hIcon);
  center_->DestroyWindow();
  EXPECT_EQ(g_shell.back().message, DWORD(NIM_DELETE));
}

TEST_F(Center, ANewTaskbarGetsTheIconAgain) {
  Start();
  size_t before = g_shell.size();
  center_->SendMessage(RegisterWindowMessageW(L"TaskbarCreated"), 0, 0);
  ASSERT_EQ(g_shell.size(), before + 1);
  EXPECT_EQ(g_shell.back().message, DWORD(NIM_ADD));
  EXPECT_EQ(memcmp(&g_shell.back().data, &g_shell[0].data, sizeof(NOTIFYICONDATAW)), 0);
}

TEST_F(Center, RequestsGoToThePromptOrTheAreaQuestionAndShortOnesAreAnsweredEmpty) {
  Start();
  int first = LumoReplyCount();
  EXPECT_EQ(Pop(WM_POP_REQUEST, 1, Bytes(), true), 1);  // null payload: nothing at all
  EXPECT_EQ(Pop(WM_POP_REQUEST, 2, Bytes(4, 1), true), 1);
  EXPECT_EQ(center_->SendMessage(WM_POP_REQUEST, 0, 0), 1);  // no record
  EXPECT_EQ(LumoReplyCount(), first);
  for (uint32_t n = 1; n < 8; ++n) EXPECT_EQ(Pop(WM_POP_REQUEST, int(10 + n), Bytes(n, 3)), 1);
  EXPECT_EQ(Pop(WM_POP_REQUEST, 20, Envelope(1)), 1);
  EXPECT_EQ(Pop(WM_POP_REQUEST, 21, Envelope(42, Bytes(10, 0))), 1);
  ASSERT_EQ(LumoReplyCount(), first + 9);
  for (int i = 0; i < 9; ++i) {
    LumoReply r = LumoGetReply(first + i);
    EXPECT_EQ(r.length, 0);
    EXPECT_EQ(r.id, i < 7 ? 11 + i : 20 + (i - 7));
  }
  EXPECT_EQ(Pop(WM_POP_REQUEST, 30, Envelope(3)), 1);
  EXPECT_TRUE(center_->manager()->areaQuestion()->balloon().IsShown());
  EXPECT_EQ(LumoReplyCount(), first + 9);
}

TEST_F(Center, BalloonsAndWithdrawalsAreHandledAlsoWithoutARecord) {
  Start();
  EXPECT_EQ(center_->SendMessage(WM_POP_BALLOON, 0, 0), 1);
  EXPECT_EQ(center_->SendMessage(WM_POP_CANCEL, 0, 0), 1);
  EXPECT_EQ(Pop(WM_POP_CANCEL, 99, Bytes(), true), 1);
  EXPECT_EQ(Pop(WM_POP_BALLOON, 5, Envelope(11)), 1);
  EXPECT_EQ(center_->manager()->balloons()->infoBalloon().type(), 11);
}

TEST_F(Center, TheAutorunCommandTogglesTheValueAndTheMenuShowsTheStoredState) {
  testsupport::DeleteRegValue(HKEY_CURRENT_USER, kRunKey, L"nwal2");
  Start();
  EXPECT_FALSE(center_->UIGetCheck(ID_TRAY_AUTORUN));
  center_->SendMessage(WM_COMMAND, ID_TRAY_AUTORUN, 0);
  RegValue on = ReadRunValue();
  ASSERT_TRUE(on.present);
  EXPECT_EQ(on.Text(), QuotePathIfSpaced(GetModuleFolder() + L"nwaltray.exe"));
  EXPECT_TRUE(center_->UIGetCheck(ID_TRAY_AUTORUN));
  center_->SendMessage(WM_COMMAND, ID_TRAY_AUTORUN, 0);
  EXPECT_FALSE(ReadRunValue().present);
  EXPECT_FALSE(center_->UIGetCheck(ID_TRAY_AUTORUN));

  // Another program's value counts as on; the popup is checked when it opens.
  WriteRunValue(REG_SZ, L"C:\\elsewhere\\tray.exe");
  HMENU menu = LoadMenuW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDR_TRAY_MENU));
  HMENU popup = GetSubMenu(menu, 0);
  center_->SendMessage(WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(popup), 0);
  EXPECT_TRUE(GetMenuState(popup, ID_TRAY_AUTORUN, MF_BYCOMMAND) & MF_CHECKED);
  DestroyMenu(menu);
}

TEST_F(Center, TheMessengerTimerRunsOnlyWhenTheSuggestionCanCome) {
  std::wstring exists = GetModuleFolder() + L"nwalfrm.exe";
  struct Case {
    const char* what;
    int available;
    DWORD showMsnPop;  // 2: absent
    const wchar_t* shellPath;
    bool timer;
  } cases[] = {
      {"all set", 1, 2, nullptr, true},
      {"answered before", 1, 0, nullptr, false},
      {"shell installed", 1, 2, exists.c_str(), false},
      {"shell path missing on disk", 1, 1, L"C:\\no\\MsnShell.exe", true},
      {"add-on unavailable", 0, 2, nullptr, false},
  };
  for (const Case& c : cases) {
    Lumo<LumoTestSetMsnFn>("LumoTest_SetMsn")(c.available, 0);
    TraySettingsKey::Clear();
    RegDeleteKeyW(HKEY_CURRENT_USER, L"SOFTWARE\\MSNShell");
    if (c.showMsnPop != 2)
      testsupport::SetRegValue(HKEY_CURRENT_USER, L"SOFTWARE\\Solvanta\\nwal\\nwaltray",
                               L"showmsnpop", REG_DWORD, &c.showMsnPop, 4);
    if (c.shellPath)
      testsupport::SetRegValue(HKEY_CURRENT_USER, L"SOFTWARE\\MSNShell", L"ShellSetupPath", REG_SZ,
                               c.shellPath, DWORD((wcslen(c.shellPath) + 1) * 2));
    Start();
    EXPECT_EQ(center_->msnTimerId() >= 0, c.timer) << c.what;
    EXPECT_EQ(center_->messenger().component != nullptr, c.available != 0) << c.what;
    center_->DestroyWindow();
    center_.reset();
  }
  RegDeleteKeyW(HKEY_CURRENT_USER, L"SOFTWARE\\MSNShell");
}

TEST_F(Center, TheSuggestionComesWhenTheAddOnSaysAndTheAnswerIsStored) {
  Lumo<LumoTestSetMsnFn>("LumoTest_SetMsn")(1, 0);
  Start();
  ASSERT_GE(center_->msnTimerId(), 0);
  KToolTipWnd& msn = center_->manager()->balloons()->msnBalloon();
  center_->SendMessage(WM_TIMER, center_->msnTimerId(), 0);
  EXPECT_FALSE(msn.IsShown());  // not due yet: asked again later
  EXPECT_GE(center_->msnTimerId(), 0);
  Lumo<LumoTestSetMsnFn>("LumoTest_SetMsn")(1, 1);
  center_->SendMessage(WM_TIMER, center_->msnTimerId(), 0);
  EXPECT_TRUE(msn.IsShown());
  EXPECT_EQ(center_->msnTimerId(), -1);

  for (WPARAM use : {WPARAM(1), WPARAM(0)}) {
    EXPECT_EQ(center_->SendMessage(WM_MSN_POP_ANSWER, use, 0), 1);
    wchar_t name[32] = L"", value[32] = L"";
    ASSERT_EQ(Lumo<LumoTestGetMsnOptionFn>("LumoTest_GetMsnOption")(name, 32, value, 32), 1);
    EXPECT_STREQ(name, L"EnableMsn");
    EXPECT_STREQ(value, use ? L"True" : L"False");
    RegValue stored =
        ReadRegValue(HKEY_CURRENT_USER, L"SOFTWARE\\Solvanta\\nwal\\nwaltray", L"showmsnpop");
    ASSERT_TRUE(stored.present);
    EXPECT_EQ(stored.type, DWORD(REG_DWORD));
    EXPECT_EQ(stored.bytes, Bytes(4, 0));
  }
}

TEST_F(Center, OnlyTheTraysOwnIconIdOpensTheMainWindowProgram) {
  testsupport::TempFolder temp(L"tray_center");
  std::wstring journal = temp.path() + L"starts.txt";
  ScopedEnvironment log(L"NWALFRM_DOUBLE_LOG", journal.c_str());
  ScopedEnvironment quick(L"NWALFRM_DOUBLE_EXIT", L"1");
  Start();
  center_->SendMessage(WM_TRAY_NOTIFY, 4095, WM_LBUTTONDBLCLK);
  center_->SendMessage(WM_TRAY_NOTIFY, 4097, WM_RBUTTONUP);  // no menu either
  center_->SendMessage(WM_TRAY_NOTIFY, 4096, WM_LBUTTONDOWN);
  center_->SendMessage(WM_TRAY_NOTIFY, 4096, WM_LBUTTONDBLCLK);
  center_->SendMessage(WM_COMMAND, ID_TRAY_OPEN_MAIN, 0);
  std::vector<std::wstring> lines = WaitForLines(journal, 2);
  ASSERT_EQ(lines.size(), 2u);
  std::wstring plain = L"start|" + GetModuleFolder() + L"nwalfrm.exe|";
  EXPECT_EQ(lines[0], plain);
  EXPECT_EQ(lines[1], plain);
}

TEST_F(Center, TheMenuOpensAtTheIconWithTheAutorunCheck) {
  WriteRunValue(REG_SZ, L"C:\\T\\nwaltray.exe");
  Start();
  bool sawChecked = false;
  // The menu's own loop runs inside this message, while the other thread closes it.
  center_->PostMessage(WM_TRAY_NOTIFY, 4096, WM_RBUTTONUP);
  OnOtherThread([&] {
    HWND menu = nullptr;
    for (int i = 0; i < 300 && !menu; ++i, Sleep(10)) menu = FindWindowW(L"#32768", nullptr);
    if (!menu) return;
    HMENU shown = reinterpret_cast<HMENU>(SendMessageW(menu, MN_GETHMENU, 0, 0));
    sawChecked = (GetMenuState(shown, ID_TRAY_AUTORUN, MF_BYCOMMAND) & MF_CHECKED) != 0;
    PostMessageW(menu, WM_KEYDOWN, VK_ESCAPE, 0);
    PostMessageW(center_->hwnd_, WM_CANCELMODE, 0, 0);
  });
  EXPECT_TRUE(sawChecked);
}

// --- quitting ---------------------------------------------------------------------------------

namespace {

class Quit : public Center {
 protected:
  void SetUp() override {
    Center::SetUp();
    ASSERT_TRUE(service_.Start());
    nwalfrmReady_ = rpctest::UniqueName(L"tray-nwalfrm-ready");
  }
  void TearDown() override {
    Center::TearDown();
    service_.Stop();
  }
  bool StartMainWindowProgram() {
    nwalfrm_ = std::make_unique<rpctest::ChildProcess>();
    return nwalfrm_->Start(L"rpc_nwalfrm_double.exe", L"--ready " + nwalfrmReady_, nwalfrmReady_);
  }
  // Whether the main window program was asked to quit (it then ends with 0).
  bool MainWindowProgramQuit() { return nwalfrm_->Wait(5000) == 0; }
  bool MainWindowProgramRuns() { return nwalfrm_->Wait(200) == DWORD(STILL_ACTIVE); }
  bool FirewallSwitchedOff() {
    return service_.Record().find("SetEnableFireWallBOOL|-1|00000000") != std::string::npos;
  }

  ServiceDouble service_;
  std::unique_ptr<rpctest::ChildProcess> nwalfrm_;
  std::wstring nwalfrmReady_;
};

}  // namespace

TEST_F(Quit, WithTheFirewallOffTheTrayEndsWithoutAsking) {
  ASSERT_TRUE(service_.Set("EnableFireWall=0"));
  ASSERT_TRUE(StartMainWindowProgram());
  Start();
  center_->SendMessage(WM_COMMAND, ID_TRAY_EXIT, 0);
  EXPECT_EQ(center_->asked, 0);
  EXPECT_TRUE(QuitPosted());
  EXPECT_TRUE(MainWindowProgramQuit());
}

TEST_F(Quit, LeavingWithTheBoxSwitchesTheFirewallOffWithoutItKeepsItOn) {
  ASSERT_TRUE(service_.Set("EnableFireWall=1"));
  for (int switchOff : {0, 1}) {
    service_.Set("EnableFireWall=1");
    ASSERT_TRUE(StartMainWindowProgram());
    Start();
    center_->answer = {1001, switchOff};
    center_->SendMessage(WM_COMMAND, ID_TRAY_EXIT, 0);
    EXPECT_EQ(center_->asked, 1);
    EXPECT_TRUE(QuitPosted());
    EXPECT_TRUE(MainWindowProgramQuit());
    EXPECT_EQ(FirewallSwitchedOff(), switchOff == 1);
    center_->DestroyWindow();
    center_.reset();
  }
}

TEST_F(Quit, StayingChangesNothing) {
  ASSERT_TRUE(service_.Set("EnableFireWall=1"));
  ASSERT_TRUE(StartMainWindowProgram());
  Start();
  for (INT_PTR result : {INT_PTR(1002), INT_PTR(0), INT_PTR(-1)}) {
    center_->answer = {result, 1};
    center_->SendMessage(WM_COMMAND, ID_TRAY_EXIT, 0);
  }
  EXPECT_EQ(center_->asked, 3);
  EXPECT_FALSE(QuitPosted());
  EXPECT_FALSE(FirewallSwitchedOff());
  EXPECT_TRUE(MainWindowProgramRuns());
}

TEST_F(Quit, AnUnreachableServiceEndsTheTrayWithoutTheDialog) {
  service_.Stop();
  Start();
  center_->SendMessage(WM_COMMAND, ID_TRAY_EXIT, 0);
  EXPECT_EQ(center_->asked, 0);
  EXPECT_TRUE(QuitPosted());
}

TEST_F(Quit, DoQuitFromAnotherProgramOnlyEndsTheLoop) {
  ASSERT_TRUE(service_.Set("EnableFireWall=1"));
  ASSERT_TRUE(StartMainWindowProgram());
  Start();
  rpctest::ChildProcess caller;
  ASSERT_TRUE(caller.Start(L"rpc_tray_caller.exe", L""));
  bool quit = false;
  DWORD start = GetTickCount();
  while (!quit && GetTickCount() - start < 15000) {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (msg.message == WM_QUIT) quit = true;
      DispatchMessageW(&msg);
    }
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
  }
  EXPECT_TRUE(quit);
  EXPECT_EQ(caller.Wait(10000), 0u);
  EXPECT_EQ(center_->asked, 0);
  EXPECT_FALSE(FirewallSwitchedOff());
  EXPECT_TRUE(MainWindowProgramRuns());  // the main window program stays
}
