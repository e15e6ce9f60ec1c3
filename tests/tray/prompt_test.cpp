// The network-access prompt in this process, with the sample skin and the Lumo.dll
// double's notification object: what it shows, the answers allow, deny and message 3007
// send (the remember flag and the module actions included), the details table, the
// stacking of two prompts, withdrawal, and the statistics rows of the answers.
#include <gtest/gtest.h>

#include <windows.h>

#include <memory>
#include <string>

#include "pop_wnd_app.h"
#include "pop_wnd_mgr.h"
#include "skin_res.h"
#include "stats_testkit.h"
#include "tag_runs.h"
#include "tray_gui_kit.h"
#include "tray_messages.h"
#include "tray_statistics.h"
#include "tray_wire.h"

using namespace traytest;

// Name and extension count together: 16 + 4 = 20 characters stay whole. With 17 + 4 = 21 the first
// 17 are kept and three dots added, which makes 20 again and drops the extension. An empty path
// gives an empty name.
TEST(PromptTexts, TheProgramNameIsCutFrom21CharactersOn) {
  std::wstring twenty = std::wstring(16, L'n') + L".exe";
  std::wstring twentyOne = std::wstring(17, L'n') + L".exe";
  EXPECT_EQ(PromptProgramName(L"C:\\dir\\" + twenty), twenty);
  EXPECT_EQ(PromptProgramName(L"C:\\dir\\" + twentyOne), twentyOne.substr(0, 17) + L"...");
  EXPECT_EQ(PromptProgramName(L""), L"");
}

TEST(PromptTexts, TheDetailsTableHasOneRowPerField) {
  AppRequest r;
  r.access.protocol = 0;
  r.access.processId = 4321;
  // The address is in network byte order: on this little-endian platform the value lies in memory
  // as C0 A8 01 0A, shown as 192, 168, 1 and 10. The ports are plain numbers and appear as they
  // are set.
  r.access.remoteAddress = 0x0A01A8C0;
  r.access.remotePort = 443;
  r.access.localPort = 50000;
  r.main.path = L"C:\\B\\b.exe";
  Bytes payload = Request(r);
  KPopAppInfo app;
  ASSERT_TRUE(ReadPopObject(payload.data(), uint32_t(payload.size()), app));
  // The whole string is compared, so order of rows, labels and widths are all fixed by this test.
  EXPECT_EQ(BuildDetailsHtml(app),
            L"<table><tr><td>进程ID:</td><td>4321</td>"
            L"<tr><td>程序路径：</td><td width=\"200\">C:\\B\\b.exe</td>"
            L"<tr><td>网络协议：</td><td width=\"200\">TCP</td>"
            L"<tr><td>本地端口：</td><td width=\"200\">50000</td>"
            L"<tr><td>远程地址：</td><td width=\"200\">192.168.1.10</td>"
            L"<tr><td>远程端口：</td><td width=\"200\">443</td></table>");

  // A protocol without a name keeps its row with an empty cell. The same KPopAppInfo is filled
  // again, so reading must replace what the previous payload left.
  r.access.protocol = 2;  // no name
  payload = Request(r);
  ASSERT_TRUE(ReadPopObject(payload.data(), uint32_t(payload.size()), app));
  EXPECT_NE(BuildDetailsHtml(app).find(L"<td>网络协议：</td><td width=\"200\"></td>"),
            std::wstring::npos);

  // For protocol 6 one row with the share path takes the place of the local port, remote address
  // and remote port rows. Those values are still set in the request and must not show.
  r.access.protocol = 6;
  r.access.sharePath = L"\\\\srv\\share\\doc.txt";
  payload = Request(r);
  ASSERT_TRUE(ReadPopObject(payload.data(), uint32_t(payload.size()), app));
  EXPECT_EQ(BuildDetailsHtml(app),
            L"<table><tr><td>进程ID:</td><td>4321</td>"
            L"<tr><td>程序路径：</td><td width=\"200\">C:\\B\\b.exe</td>"
            L"<tr><td>网络协议：</td><td width=\"200\">共享局域网访问</td>"
            L"<tr><td>访问路径：</td><td width=\"200\">\\\\srv\\share\\doc.txt</td></table>");
}

namespace {

class Prompt : public ::testing::Test {
 protected:
  // The skin is loaded once for the whole suite and has to exist before any prompt is created; it
  // is released after the last test.
  static void SetUpTestSuite() { ASSERT_TRUE(VQGUI::skinres::CreateInstance()); }
  static void TearDownTestSuite() { VQGUI::skinres::DestroyInstance(); }

  void SetUp() override {
    statstest::RemoveDatabase();
    statstest::SetStatcad(false);
    statstest::WriteSettings(statstest::Settings());
    Lumo<LumoTestResetFn>("LumoTest_Reset")();
    // A plain hidden window takes the place of the tray's main window, whose handle the manager
    // needs in Init.
    tray_ = CreateWindowExW(0, L"STATIC", L"tray", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                            nullptr, nullptr);
    manager_ = std::make_unique<KPopWndMgr>();
    manager_->Init(tray_);
    ASSERT_TRUE(manager_->notifyService());
    // Taken last in the set-up, so Replies() starts behind whatever the double already held and
    // the tests can expect exact counts.
    first_ = LumoReplyCount();
  }
  void TearDown() override {
    // Reverse order of the set-up: the balloons go while the manager still exists, and the manager
    // goes before the window whose handle it was given.
    manager_->DestroyBalloons();
    manager_.reset();
    DestroyWindow(tray_);
    statstest::RemoveSettings();
  }

  // Takes the same road as a request from the service: encoded bytes go to the manager, and the
  // prompt is then found by its id. The payload ends with this call while the answer is compared
  // later, so a prompt must not depend on this buffer. Returns nullptr if no prompt with the id is
  // listed.
  KPopWndApp* Show(const AppRequest& r, int id) {
    Bytes payload = Request(r);
    EXPECT_EQ(manager_->ShowPrompt(id, payload.data(), uint32_t(payload.size())), S_OK);
    for (KPopItem* item : manager_->prompts())
      if (item->id() == id) return static_cast<KPopWndApp*>(item);
    return nullptr;
  }
  // The answers that reached the notification object since the test began.
  std::vector<LumoReply> Replies() {
    // Copies the entries from first_ up to the present count, in the order in which the answers
    // were sent.
    std::vector<LumoReply> out;
    for (int i = first_; i < LumoReplyCount(); ++i) out.push_back(LumoGetReply(i));
    return out;
  }
  HWND Box(KPopWndApp* prompt) {
    // The box is found by its name in the skin. A skin without it gives nullptr, which callers
    // should check before sending it messages.
    VQGUI::SkinWindow* box = prompt->GetChild(L"IDN_CHECK_REMEBER_SETTING");
    return box ? box->hwnd_ : nullptr;
  }

  QuickBalloons quick_;
  HWND tray_ = nullptr;
  std::unique_ptr<KPopWndMgr> manager_;
  int first_ = 0;
};

AppRequest TypicalRequest() {
  AppRequest r;
  r.access.processId = 2222;
  // States 1, 0 and 8 cover three cases: a main module that is listed, an ordinary module, and one
  // that is shown as a virus and gives reason 2.
  r.main = Module{L"C:\\Program Files\\Mail\\mailer.exe", L"m", 1, 0x20000, 0x40000};
  r.modules = {Module{L"C:\\Program Files\\Mail\\net.dll", L"", 0, 0x10000, 0x10000},
               Module{L"C:\\Windows\\hook.dll", L"", 8, 0x30000, 0x20000}};
  return r;
}

}  // namespace

TEST_F(Prompt, ShowsTheProgramItsModulesAndARememberBoxThatIsSet) {
  AppRequest r = TypicalRequest();
  KPopWndApp* prompt = Show(r, 5);
  ASSERT_TRUE(prompt);
  EXPECT_TRUE(IsWindowVisible(prompt->hwnd_));
  EXPECT_TRUE(GetWindowLongW(prompt->hwnd_, GWL_EXSTYLE) & WS_EX_TOPMOST);

  std::vector<IKVisualObject*> runs = prompt->view()->Runs();
  // The program name is a run of its own between two fixed texts, so the tests can address it and
  // the link by index. The link is the fourth run, and its target is the prompt's id as text, here
  // 5.
  ASSERT_EQ(runs.size(), 5u);
  EXPECT_STREQ(dynamic_cast<CKStaticText*>(runs[0])->text(), L"铁闸发现进程 ");
  EXPECT_STREQ(dynamic_cast<CKStaticText*>(runs[1])->text(), L"mailer.exe");
  EXPECT_STREQ(dynamic_cast<CKStaticText*>(runs[2])->text(), L" 正在试图访问网络");
  CKLinkingText* link = dynamic_cast<CKLinkingText*>(runs[3]);
  ASSERT_TRUE(link);
  EXPECT_STREQ(link->text(), L"查看详情");
  EXPECT_STREQ(link->link(), L"5");

  // Three rows: the main module comes first, then the two modules in request order. Row 2 is
  // therefore hook.dll, whose state 8 is shown as the trust text checked here.
  ASSERT_EQ(prompt->moduleList().itemCount(), 3);
  EXPECT_TRUE(prompt->moduleList().item(0)->isMain());
  EXPECT_EQ(prompt->moduleList().item(2)->texts().trust, L"病毒");
  EXPECT_EQ(prompt->header().title(1), L"可信认证");
  ASSERT_TRUE(Box(prompt));
  EXPECT_EQ(SendMessageW(Box(prompt), BM_GETCHECK, 0, 0), BST_CHECKED);
}

TEST_F(Prompt, AMainModuleWithState0IsNotListed) {
  AppRequest r = TypicalRequest();
  // With state 0 the main module gets no row and the others move up by one. net.dll has state 0 as
  // well and is still listed, so the rule concerns the main module alone.
  r.main.state = 0;
  KPopWndApp* prompt = Show(r, 6);
  ASSERT_TRUE(prompt);
  ASSERT_EQ(prompt->moduleList().itemCount(), 2);
  EXPECT_EQ(prompt->moduleList().item(0)->module()->path, L"C:\\Program Files\\Mail\\net.dll");
}

TEST_F(Prompt, AllowSendsTheWholeRequestBackWithChoice1AndTheRememberFlag) {
  AppRequest r = TypicalRequest();
  KPopWndApp* prompt = Show(r, 7);
  ASSERT_TRUE(prompt);
  // The handle is kept because the prompt object may be gone once the answer is sent; after that
  // the pointer must not be used.
  HWND window = prompt->hwnd_;
  SendMessageW(window, WM_COMMAND, 1000, 0);
  // Closing may need further messages on this thread, so they are pumped until the window is gone
  // or the wait gives up. The next line tells which of the two happened.
  PumpUntil([&] { return !IsWindow(window); });
  EXPECT_FALSE(IsWindow(window));
  EXPECT_TRUE(manager_->prompts().empty());
  std::vector<LumoReply> replies = Replies();
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(replies[0].id, 7);
  r.choice = 1;
  r.forever = 1;
  EXPECT_EQ(replies[0].bytes, r.Object());
}

TEST_F(Prompt, DenyWithTheBoxClearedAndTheMessageThatActsAsAllow) {
  AppRequest r = TypicalRequest();
  KPopWndApp* deny = Show(r, 8);
  ASSERT_TRUE(deny);
  // BM_SETCHECK changes the box without a click notification to its parent. The 0 expected in the
  // answer therefore shows that the box itself is read when the button is pressed.
  SendMessageW(Box(deny), BM_SETCHECK, BST_UNCHECKED, 0);
  SendMessageW(deny->hwnd_, WM_COMMAND, 1001, 0);
  KPopWndApp* allow = Show(r, 9);
  ASSERT_TRUE(allow);
  // No button is involved, yet the answer equals that of allow: choice 1, with the remember flag
  // from the untouched box.
  SendMessageW(allow->hwnd_, WM_POP_ALLOW, 0, 0);
  PumpUntil([&] { return manager_->prompts().empty(); });
  std::vector<LumoReply> replies = Replies();
  ASSERT_EQ(replies.size(), 2u);
  AppRequest expected = r;
  expected.choice = 2;
  expected.forever = 0;
  EXPECT_EQ(replies[0].bytes, expected.Object());
  expected.choice = 1;
  expected.forever = 1;
  EXPECT_EQ(replies[1].id, 9);
  EXPECT_EQ(replies[1].bytes, expected.Object());
}

TEST_F(Prompt, AnActionChosenInTheListTravelsWithTheAnswer) {
  AppRequest r = TypicalRequest();
  KPopWndApp* prompt = Show(r, 10);
  ASSERT_TRUE(prompt);
  KStripCtrl& list = prompt->moduleList();
  // Row 0 is the main module, so row 1 is net.dll, which is modules[0] in the request. The click
  // lands in the middle of its action cell and opens the picker.
  const RECT& cell = list.item(1)->actionRect;
  list.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON,
                   MAKELPARAM((cell.left + cell.right) / 2, (cell.top + cell.bottom) / 2));
  ASSERT_TRUE(list.picker().IsOpen());
  // The y value lies 4 pixels inside the third entry, as two item heights are skipped. The test
  // expects that entry to store 0x30000.
  LPARAM deny = MAKELPARAM(30, 2 * KDropList::kItemHeight + 4);
  list.picker().SendMessage(WM_MOUSEMOVE, 0, deny);
  list.picker().SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, deny);
  SendMessageW(prompt->hwnd_, WM_COMMAND, 1000, 0);
  std::vector<LumoReply> replies = Replies();
  ASSERT_EQ(replies.size(), 1u);
  r.choice = 1;
  r.forever = 1;
  // The chosen action changes in this one module; the rest of the answer must equal the request.
  r.modules[0].action = 0x30000;
  EXPECT_EQ(replies[0].bytes, r.Object());
}

TEST_F(Prompt, TwoPromptsShowCentredAndTopmostTheNewerOverTheOlder) {
  KPopWndApp* older = Show(TypicalRequest(), 11);
  KPopWndApp* newer = Show(TypicalRequest(), 12);
  ASSERT_TRUE(older && newer);
  RECT work, a, b;
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  GetWindowRect(older->hwnd_, &a);
  GetWindowRect(newer->hwnd_, &b);
  EXPECT_TRUE(EqualRect(&a, &b));
  // The centre is that of the work area, which leaves out the taskbar. One pixel is allowed
  // because halving an odd width or height rounds.
  EXPECT_NEAR((a.left + a.right) / 2, (work.left + work.right) / 2, 1);
  EXPECT_NEAR((a.top + a.bottom) / 2, (work.top + work.bottom) / 2, 1);
  bool newerFirst = false;
  // Walks the top-level windows from the highest down. Whichever prompt is met first lies on top:
  // meeting the older one ends the loop with newerFirst still false, as does meeting neither.
  for (HWND h = GetTopWindow(nullptr); h; h = GetWindow(h, GW_HWNDNEXT)) {
    if (h == newer->hwnd_) {
      newerFirst = true;
      break;
    }
    if (h == older->hwnd_) break;
  }
  EXPECT_TRUE(newerFirst);
}

TEST_F(Prompt, AWithdrawnPromptClosesWithoutAnAnswer) {
  KPopWndApp* prompt = Show(TypicalRequest(), 13);
  ASSERT_TRUE(prompt);
  HWND window = prompt->hwnd_;
  EXPECT_EQ(manager_->RemovePrompt(13), S_OK);
  PumpUntil([&] { return !IsWindow(window); });
  EXPECT_FALSE(IsWindow(window));
  EXPECT_TRUE(Replies().empty());
  // SetUp removed the database, so a table found here would mean that the withdrawal had been
  // stored as a choice.
  EXPECT_FALSE(statstest::TableExists(L"PopupChoiceTable"));
}

TEST_F(Prompt, EachAnswerStoresItsOwnRowAlsoWithTwoPromptsOpen) {
  AppRequest plain = TypicalRequest();
  plain.modules.pop_back();  // no module with state 8: reason 1
  // Both prompts are open before either is answered. A reason kept in one shared place would be
  // that of the second prompt, 2, and would turn up in the row of the first, which must have 1.
  KPopWndApp* first = Show(plain, 14);
  KPopWndApp* second = Show(TypicalRequest(), 15);  // reason 2
  ASSERT_TRUE(first && second);
  SendMessageW(Box(first), BM_SETCHECK, BST_UNCHECKED, 0);
  SendMessageW(first->hwnd_, WM_COMMAND, 1001, 0);
  SendMessageW(second->hwnd_, WM_COMMAND, 1000, 0);
  // Ordered by No, the rows follow the order of the answers: the denial of 14 with the box
  // cleared, then the permission for 15 with the box set.
  statstest::Rows rows = statstest::Query(
      "SELECT popup, reason, choose, forever, type FROM PopupChoiceTable ORDER BY No");
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0][L"reason"], L"1");
  EXPECT_EQ(rows[0][L"choose"], L"2");
  EXPECT_EQ(rows[0][L"forever"], L"0");
  EXPECT_EQ(rows[1][L"reason"], L"2");
  EXPECT_EQ(rows[1][L"choose"], L"1");
  EXPECT_EQ(rows[1][L"forever"], L"1");
  EXPECT_EQ(rows[1][L"popup"], L"1");
  EXPECT_EQ(rows[1][L"type"], L"3");
}

TEST_F(Prompt, TheDetailsLinkShowsTheTableAndAClickElsewhereHidesIt) {
  KPopWndApp* prompt = Show(TypicalRequest(), 16);
  ASSERT_TRUE(prompt);
  CKLinkingText* link = dynamic_cast<CKLinkingText*>(prompt->view()->Runs()[3]);
  RECT r;
  ASSERT_EQ(link->GetRect(&r), S_OK);
  // The link reports its rectangle relative to the view, while the mouse message needs coordinates
  // of the prompt window, so the view's origin is added to the centre.
  POINT at = {(r.left + r.right) / 2 + KPopWndApp::kViewOrigin.x,
              (r.top + r.bottom) / 2 + KPopWndApp::kViewOrigin.y};
  SendMessageW(prompt->hwnd_, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(at.x, at.y));
  // The tip may appear after a delay, so waiting and shown both count as opened.
  EXPECT_TRUE(prompt->detailsTip().IsWaiting() || prompt->detailsTip().IsShown());
  EXPECT_EQ(prompt->detailsTip().Html(), prompt->detailsHtml());
  // The point 5, 100 is off the link. The click must end the waiting state too, or the table would
  // still appear afterwards.
  SendMessageW(prompt->hwnd_, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 100));
  EXPECT_FALSE(prompt->detailsTip().IsWaiting());
  EXPECT_FALSE(prompt->detailsTip().IsShown());
}
