// The balloons with the sample skin: texts and styles per kind, the queue of waiting
// events (arrival order, unreadable entries skipped), the one-second ticks of the
// time-out with the mouse resting on a balloon, the link that opens the main window
// program's log, the messenger suggestion's answer and the network-area question with
// its answers and counters.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include <memory>
#include <string>
#include <vector>

#include "lumo_runtime.h"
#include "pop_payloads.h"
#include "skin_res.h"
#include "tooltip_mgr.h"
#include "registry_fixture.h"
#include "temp_folder.h"
#include "tray_gui_kit.h"
#include "tray_messages.h"
#include "tray_wire.h"

using namespace traytest;

namespace {

// Ticks of the time-out timer, as the window gets them every second.
void Tick(KToolTipWnd& balloon, int n = 1) {
  // The messages are sent directly, so a test of a five-second time-out does not spend five
  // seconds.
  for (int i = 0; i < n; ++i) balloon.SendMessage(WM_TIMER, KToolTipWnd::kAutoHideTimer, 0);
}

std::wstring ItemText(KToolTipWnd& balloon, const wchar_t* id) {
  VQGUI::shp_tree_item* item = balloon.Find(id);
  // The marker keeps a missing item apart from one whose text is empty.
  return item ? item->Text() : L"<missing>";
}

bool ItemShown(KToolTipWnd& balloon, const wchar_t* id) {
  VQGUI::shp_tree_item* item = balloon.Find(id);
  // A missing item counts as not shown, so a false result does not prove that the item exists.
  return item && item->Visible() != 0;
}

// A left click on the item's centre, as the mouse gives it, and the mouse moving away.
void ClickItem(KToolTipWnd& balloon, const wchar_t* id) {
  VQGUI::shp_tree_item* item = balloon.Find(id);
  // A failed assertion leaves only this helper, before the null pointer is used; the calling test
  // goes on.
  ASSERT_TRUE(item) << id;
  RECT r = item->GetRect();
  LPARAM at = MAKELPARAM((r.left + r.right) / 2, (r.top + r.bottom) / 2);
  balloon.SendMessage(WM_MOUSEMOVE, 0, at);
  balloon.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, at);
  balloon.SendMessage(WM_LBUTTONUP, 0, at);
  // Without this the mouse would still count as resting on the balloon, which holds back its
  // time-out.
  balloon.SendMessage(WM_MOUSELEAVE, 0, 0);
}

Bytes ArpPayload(uint32_t address, int attack) {
  rpctest::WireWriter w;
  Bytes block(32, 0);
  // The address sits at offset 18 of the 32-byte block, lowest byte first: 0x0100000A gives the
  // bytes 10, 0, 0, 1 and is shown as 10.0.0.1. The attack number follows the block.
  for (int i = 0; i < 4; ++i) block[18 + i] = uint8_t(address >> (8 * i));
  w.Bytes(block.data(), 32).U32(uint32_t(attack));
  return Envelope(2, w.bytes);
}

// Gives each test a tray window that is never shown and a new balloon manager, while the skin is
// loaded once for the whole suite. The tray window is a plain STATIC control whose procedure is
// replaced, so the fixture can record the answers sent to it.
class Balloons : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(VQGUI::skinres::CreateInstance()); }
  static void TearDownTestSuite() { VQGUI::skinres::DestroyInstance(); }

  void SetUp() override {
    tray_ = CreateWindowExW(0, L"STATIC", L"tray", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                            nullptr, nullptr);
    SetWindowLongPtrW(tray_, GWLP_USERDATA, 0);
    // The old procedure is kept because TrayProc passes on what it does not handle. It is static,
    // like answers_, since a window procedure has no object to reach members through.
    previous_ = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(tray_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&TrayProc)));
    // Being static, the list would otherwise carry answers over from the test before.
    answers_.clear();
    balloons_ = std::make_unique<KToolTipUIMgr>(tray_);
    ASSERT_TRUE(balloons_->Init());
    ASSERT_TRUE(balloons_->InitMsnBalloon());
  }
  void TearDown() override {
    // The manager goes first because it was given the tray window's handle.
    balloons_.reset();
    DestroyWindow(tray_);
  }

  void Enqueue(const Bytes& payload, int id = 1) {
    // An empty payload is passed as a null pointer, which is how the test of dropped envelopes
    // reaches the null case.
    balloons_->Enqueue(id, payload.empty() ? nullptr : payload.data(), uint32_t(payload.size()));
  }
  KToolTipWnd& info() { return balloons_->infoBalloon(); }

  static LRESULT CALLBACK TrayProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_MSN_POP_ANSWER) {
      answers_.push_back(int(wp));
      return 1;
    }
    return CallWindowProcW(previous_, h, msg, wp, lp);
  }

  QuickBalloons quick_;
  HWND tray_ = nullptr;
  std::unique_ptr<KToolTipUIMgr> balloons_;
  static inline WNDPROC previous_ = nullptr;
  static inline std::vector<int> answers_;
};

}  // namespace

TEST_F(Balloons, EachKindGetsItsTitleAndItsFilledText) {
  rpctest::WireWriter virus, noVirus, packet, area, defend, trust;
  // A count of 2, then two pairs of an empty string and a virus name, then the path. The expected
  // text joins the names and keeps only the file name of the path.
  virus.U32(2).Str(u"").Str(u"Trojan.A").Str(u"").Str(u"Worm.B").Str(u"C:\\v\\bad.exe");
  noVirus.U32(0).Str(u"D:\\x\\clean.exe");
  // The address is read lowest byte first: 0x0101A8C0 is C0 A8 01 01, so 192.168.1.1. The 12 is
  // the packet count, and the 2 appears as ICMP.
  packet.U32(0x0101A8C0).U32(12).U32(2);
  area.Str(u"家里").U32(0x10000);
  defend.U32(0x04030201).U32(3);
  trust.Str(u"C:\\ok.exe");
  struct Case {
    Bytes payload;
    const wchar_t* title;
    std::wstring text;
  } cases[] = {
      {ArpPayload(0x0100000A, 5), L"ARP 攻击拦截",
       L"铁闸拦截了来自 10.0.0.1 的 IP 地址冲突 攻击，您的网络通信未受影响。"},
      {ArpPayload(0x0100000A, 3), L"ARP 攻击拦截",
       L"铁闸拦截了来自 10.0.0.1 的 ARP 攻击，您的网络通信未受影响。"},
      {ArpPayload(0x0100000A, 9), L"ARP 攻击拦截",
       L"铁闸拦截了来自 10.0.0.1 的  攻击，您的网络通信未受影响。"},
      {Envelope(4, virus.bytes), L"发现病毒",
       L"程序 bad.exe 携带病毒：Trojan.A、Worm.B。铁闸已阻止它访问网络。"},
      {Envelope(4, noVirus.bytes), L"发现病毒",
       L"程序 clean.exe 携带病毒：未知病毒。铁闸已阻止它访问网络。"},
      {Envelope(5, packet.bytes), L"拦截数据包",
       L"铁闸拦截了来自 192.168.1.1 的 ICMP 数据包，共 12 个。"},
      {Envelope(6, area.bytes), L"网络区域已变化", L"您已进入网络区域“家里”，该区域为信任区域。"},
      {Envelope(7, defend.bytes), L"主动防御", L"铁闸阻止了来自 1.2.3.4 的攻击，共 3 次。"},
      {Envelope(8), L"即时通讯保护", L"铁闸正在保护您的即时通讯。"},
      {Envelope(10, trust.bytes), L"程序已被信任", L"铁闸已自动信任程序 C:\\ok.exe。"},
      {Envelope(11), L"升级完成", L"铁闸已升级到最新版本。"},
      {Envelope(77), L"", L""},
  };
  // The three ARP cases differ only in the attack number: 5 and 3 have a name, while 9 has none
  // and leaves its place in the sentence blank. Kind 77 still shows a balloon, with empty texts.
  for (const Case& c : cases) {
    Enqueue(c.payload);
    ASSERT_TRUE(info().IsShown()) << c.payload[4];
    EXPECT_EQ(ItemText(info(), L"tt_title_id"), c.title);
    EXPECT_EQ(ItemText(info(), L"text_info_id"), c.text);
    // Five ticks close the balloon. If it stayed open, the next case would wait in the queue and
    // the texts read would be those of this one.
    Tick(info(), 5);
    ASSERT_FALSE(info().IsShown());
  }
}

TEST_F(Balloons, TheErrorBalloonIsRedAndUpdateCompleteHasNoLink) {
  Enqueue(Envelope(9));
  EXPECT_EQ(ItemText(info(), L"tt_info_hl_id"), L"立即修复");
  EXPECT_TRUE(ItemShown(info(), L"tt_info_hl_id"));
  Tick(info(), 5);
  Enqueue(Envelope(11));
  EXPECT_FALSE(ItemShown(info(), L"tt_info_hl_id"));
  EXPECT_FALSE(ItemShown(info(), L"tt_info_bmp_id"));
  Tick(info(), 5);
  // Shown after a balloon that hid the link and the picture, so this also checks that both come
  // back in the reused window.
  Enqueue(ArpPayload(1, 1));
  EXPECT_EQ(ItemText(info(), L"tt_info_hl_id"), L"查看日志");
  EXPECT_TRUE(ItemShown(info(), L"tt_info_hl_id"));
  EXPECT_TRUE(ItemShown(info(), L"tt_info_bmp_id"));
}

TEST_F(Balloons, EventsWaitAndShowInArrivalOrder) {
  Enqueue(ArpPayload(1, 1), 1);
  Enqueue(Envelope(11), 2);
  Enqueue(Envelope(8), 3);
  EXPECT_EQ(info().id(), 1);
  // The first event is on show and no longer counts as queued; the other two wait.
  EXPECT_EQ(balloons_->queued(), 2u);
  Tick(info(), 4);
  EXPECT_TRUE(info().IsShown());  // four ticks are not yet the time-out
  // The fifth tick closes the first balloon and shows the second within the same message, so the
  // queue drops to 1 without another tick.
  Tick(info(), 1);
  EXPECT_EQ(info().id(), 2);
  EXPECT_EQ(balloons_->queued(), 1u);
  ClickItem(info(), L"tt_close_id");  // a click closes it just as well
  EXPECT_EQ(info().id(), 3);
  EXPECT_EQ(balloons_->queued(), 0u);
  Tick(info(), 5);
  EXPECT_FALSE(info().IsShown());
}

// An entry that cannot be shown when its turn comes gives way to the next one at once.
TEST_F(Balloons, AnUnreadableWaitingEntryDoesNotHoldUpTheRest) {
  Enqueue(ArpPayload(1, 1), 1);
  Enqueue(Envelope(5, Bytes(3, 0)), 2);  // a packet record cut short
  Enqueue(Envelope(7, Bytes(2, 0)), 3);  // and another
  Enqueue(Envelope(11), 4);
  // A single time-out passes over both short records and shows the fourth event; the queue is
  // empty afterwards.
  Tick(info(), 5);
  EXPECT_TRUE(info().IsShown());
  EXPECT_EQ(info().id(), 4);
  EXPECT_EQ(balloons_->queued(), 0u);
}

TEST_F(Balloons, NullAndShortEnvelopesAreDropped) {
  Enqueue(Bytes());
  // Covers the lengths 1 to 7.
  for (size_t n = 1; n < 8; ++n) Enqueue(Bytes(n, 2));
  EXPECT_FALSE(info().IsShown());
  EXPECT_EQ(balloons_->queued(), 0u);
  Enqueue(ArpPayload(1, 1));
  // A balloon is on show, so an accepted entry would have to wait; the queue staying at 0 proves
  // that it was dropped.
  Enqueue(Bytes(5, 2));  // also while a balloon is on show
  EXPECT_EQ(balloons_->queued(), 0u);
}

TEST_F(Balloons, TheMouseRestingOnABalloonKeepsItOpenUntilTheFirstTickAfterItLeft) {
  Enqueue(ArpPayload(1, 1));
  RECT r = info().GetWindowRect();
  SetCursorPos((r.left + r.right) / 2, (r.top + r.bottom) / 2);
  info().SendMessage(WM_MOUSEMOVE, 0, MAKELPARAM(20, 40));
  ASSERT_TRUE(info().mouseInside());
  // Eight ticks are well past the five that close a balloon nobody points at.
  Tick(info(), 8);
  EXPECT_TRUE(info().IsShown());
  info().SendMessage(WM_MOUSELEAVE, 0, 0);
  EXPECT_TRUE(info().IsShown());
  // One tick is enough, so leaving does not start a new five-tick wait.
  Tick(info(), 1);
  EXPECT_FALSE(info().IsShown());
}

TEST_F(Balloons, TheLinkOpensTheMainWindowProgramsLog) {
  testsupport::TempFolder temp(L"tray_balloon");
  std::wstring journal = temp.path() + L"starts.txt";
  // Both variables are set before the click because a started program receives the environment as
  // it is at that moment.
  ScopedEnvironment log(L"NWALFRM_DOUBLE_LOG", journal.c_str());
  ScopedEnvironment quick(L"NWALFRM_DOUBLE_EXIT", L"1");
  Enqueue(ArpPayload(1, 1));
  ClickItem(info(), L"tt_info_hl_id");
  EXPECT_FALSE(info().IsShown());
  // The started program writes its line in its own time, so the test has to wait for it.
  std::vector<std::wstring> lines = WaitForLines(journal, 1);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], L"start|" + GetModuleFolder() + L"nwalfrm.exe|-OpenDlg Log");

  // The update-complete balloon has no link; its close button starts nothing.
  Enqueue(Envelope(11));
  ClickItem(info(), L"tt_close_id");
  // That nothing was started can only be seen by giving a wrongly started program time to write
  // its line.
  Sleep(200);
  EXPECT_EQ(ReadLines(journal).size(), 1u);
}

TEST_F(Balloons, TheMessengerSuggestionTellsTheTrayWindowTheAnswer) {
  struct Case {
    const wchar_t* item;
    int answer;
  } cases[] = {{L"use_msn_id", 1}, {L"no_use_msn_id", 0}, {L"tt_close_id", 0}};
  for (const Case& c : cases) {
    answers_.clear();
    Enqueue(Envelope(12), 0);
    ASSERT_TRUE(balloons_->msnBalloon().IsShown());
    ClickItem(balloons_->msnBalloon(), c.item);
    EXPECT_FALSE(balloons_->msnBalloon().IsShown());
    // Comparing the whole list checks the value and also that exactly one answer was sent.
    EXPECT_EQ(answers_, std::vector<int>{c.answer}) << c.item;
  }
  answers_.clear();
  Enqueue(Envelope(12), 0);
  Tick(balloons_->msnBalloon(), 14);
  EXPECT_TRUE(balloons_->msnBalloon().IsShown());  // 15 ticks for this one
  Tick(balloons_->msnBalloon(), 1);
  EXPECT_FALSE(balloons_->msnBalloon().IsShown());
  EXPECT_TRUE(answers_.empty());  // a time-out is no answer
}

// --- the network-area question ----------------------------------------------------------------

namespace {

// Adds the notify service and the question balloon to the Balloons fixture. A test asks with Ask,
// clicks or ticks, and then reads through Answers what was sent to the service, and through
// Counter what was stored in the registry.
class AreaQuestion : public Balloons {
 protected:
  void SetUp() override {
    // Must come first: the question manager below needs the tray window that it creates.
    Balloons::SetUp();
    Lumo<LumoTestResetFn>("LumoTest_Reset")();
    ComponentRuntime* runtime = ComponentRuntime::Instance();
    void* object = nullptr;
    ASSERT_EQ(runtime->CoCreateInstance()(&CLSID_NotifyService, &IID_INotifyService, &object), 0);
    service_ = static_cast<INotifyService*>(object);
    question_ = std::make_unique<KToolTipResponseMgr>(tray_);
    ASSERT_EQ(question_->Init(service_), S_OK);
    // Replies recorded up to here are not this test's; Answers starts reading at this index.
    first_ = LumoReplyCount();
  }
  void TearDown() override {
    question_.reset();
    // TearDown also runs after a failed assertion in SetUp, when the service may never have been
    // obtained. The question manager that uses it is gone by now.
    if (service_) service_->Release();
    Balloons::TearDown();
  }
  void Ask(int id) {
    Bytes q = Envelope(3, Bytes(16, 0));
    question_->ShowAreaQuestion(id, q.data(), uint32_t(q.size()));
    ASSERT_TRUE(question_->balloon().IsShown());
  }
  struct Answer {
    int id;
    int kind;
    std::wstring name;
  };
  std::vector<Answer> Answers() {
    std::vector<Answer> out;
    for (int i = first_; i < LumoReplyCount(); ++i) {
      LumoReply r = LumoGetReply(i);
      KPopAreaInfo area;
      // The recorded reply is a bare record, while ReadPopObject takes an enveloped one, so it is
      // wrapped again before reading.
      Bytes envelope = Envelope(0, r.bytes);
      EXPECT_TRUE(ReadPopObject(envelope.data(), uint32_t(envelope.size()), area));
      EXPECT_EQ(area.GetSize(), r.length);
      out.push_back(Answer{r.id, area.areaKind, area.areaName});
    }
    return out;
  }
  // Returns 0 for a missing value or one that is not 4 bytes long. The registry type is not looked
  // at.
  DWORD Counter(const wchar_t* name) {
    RegValue v = ReadRegValue(HKEY_CURRENT_USER, L"SOFTWARE\\Solvanta\\nwal\\nwaltray", name);
    DWORD n = 0;
    if (v.present && v.bytes.size() == 4) memcpy(&n, v.bytes.data(), 4);
    return n;
  }

  TraySettingsKey settings_;
  INotifyService* service_ = nullptr;
  std::unique_ptr<KToolTipResponseMgr> question_;
  int first_ = 0;
};

}  // namespace

TEST_F(AreaQuestion, HomeTwiceNamesTheNetworksFromTheCounter) {
  Ask(21);
  EXPECT_EQ(ItemText(question_->balloon(), L"tt_title_id"), L"发现新的网络");
  ClickItem(question_->balloon(), L"tt_trust_home_id");
  EXPECT_FALSE(question_->balloon().IsShown());
  Ask(22);
  ClickItem(question_->balloon(), L"tt_trust_home_id");
  Ask(23);
  ClickItem(question_->balloon(), L"tt_trust_office_id");
  std::vector<Answer> a = Answers();
  ASSERT_EQ(a.size(), 3u);
  EXPECT_EQ(a[0].id, 21);
  EXPECT_EQ(a[0].kind, 0x10001);
  EXPECT_EQ(a[0].name, L"家庭网络001");
  EXPECT_EQ(a[1].name, L"家庭网络002");
  EXPECT_EQ(a[2].kind, 0x10002);
  EXPECT_EQ(a[2].name, L"办公网络001");
  // The counters hold the next number to give out: home used 001 and 002 and stands at 3, office
  // used 001 and stands at 2.
  EXPECT_EQ(Counter(L"home_index"), 3u);
  EXPECT_EQ(Counter(L"office_index"), 2u);
}

TEST_F(AreaQuestion, UntrustedAndUnknownShareOneCounterAndTimeOutAnswersUnknown) {
  Ask(31);
  ClickItem(question_->balloon(), L"tt_untrust_id");
  Ask(32);
  Tick(question_->balloon(), 14);
  EXPECT_TRUE(question_->balloon().IsShown());
  Tick(question_->balloon(), 1);
  EXPECT_FALSE(question_->balloon().IsShown());
  std::vector<Answer> a = Answers();
  ASSERT_EQ(a.size(), 2u);
  EXPECT_EQ(a[0].kind, 0x20000);
  EXPECT_EQ(a[0].name, L"公共网络001");
  EXPECT_EQ(a[1].id, 32);
  EXPECT_EQ(a[1].kind, 0x30000);
  // Number 002 although it is the first unknown network: the untrusted answer before it took 001
  // from the same counter, which then stands at 3.
  EXPECT_EQ(a[1].name, L"未知网络002");
  EXPECT_EQ(Counter(L"unknow_index"), 3u);
}

TEST_F(AreaQuestion, TheCloseButtonAnswersUnknownExactlyOnce) {
  Ask(41);
  ClickItem(question_->balloon(), L"tt_close_id");
  // More than the 15 ticks of the time-out, which would send a second answer if closing had left
  // the question open.
  Tick(question_->balloon(), 20);
  std::vector<Answer> a = Answers();
  ASSERT_EQ(a.size(), 1u);
  EXPECT_EQ(a[0].kind, 0x30000);
  EXPECT_EQ(a[0].name, L"未知网络001");
}

// A question that replaces the one on show starts its time-out afresh.
TEST_F(AreaQuestion, AReplacingQuestionGetsItsFullTime) {
  Ask(51);
  Tick(question_->balloon(), 14);
  Ask(52);
  EXPECT_EQ(question_->balloon().tickCount(), 0);
  // Had the 14 ticks of the first question counted on, the first tick here would have closed the
  // second.
  Tick(question_->balloon(), 14);
  EXPECT_TRUE(question_->balloon().IsShown());
  EXPECT_TRUE(Answers().empty());
  Tick(question_->balloon(), 1);
  std::vector<Answer> a = Answers();
  ASSERT_EQ(a.size(), 1u);
  EXPECT_EQ(a[0].id, 52);  // the replaced question stays unanswered
}

TEST_F(AreaQuestion, ACounterOfAnotherTypeStartsAtOne) {
  const wchar_t text[] = L"7";
  // The text "7" with its terminator takes 4 bytes, as many as a DWORD, so only the type tells
  // them apart. The name gets 001 and the value is replaced by the next number, 2.
  testsupport::SetRegValue(HKEY_CURRENT_USER, L"SOFTWARE\\Solvanta\\nwal\\nwaltray", L"home_index",
                           REG_SZ, text, sizeof text);
  EXPECT_EQ(KToolTipResponseMgr::MakeAreaName(1, L"家"), L"家001");
  EXPECT_EQ(Counter(L"home_index"), 2u);
}

// --- the icon point from a taskbar toolbar --------------------------------------------------

namespace {

// A toolbar of buttons with these texts in a window of its own, as the taskbar keeps
// the notification icons; the buttons' command ids are 100, 101, ...
class IconToolbar {
 public:
  explicit IconToolbar(const std::vector<std::wstring>& texts) : texts_(texts) {
    // Registers the toolbar window class, without which creating the toolbar would fail.
    INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_BAR_CLASSES};
    InitCommonControlsEx(&controls);
    frame_ = CreateWindowExW(WS_EX_TOOLWINDOW, L"STATIC", L"", WS_POPUP | WS_VISIBLE, 200, 300, 400,
                             60, nullptr, nullptr, nullptr, nullptr);
    toolbar_ = CreateWindowExW(0, TOOLBARCLASSNAMEW, L"", WS_CHILD | WS_VISIBLE | TBSTYLE_LIST, 0,
                               0, 400, 40, frame_, nullptr, nullptr, nullptr);
    // Tells the toolbar which TBBUTTON layout the program uses; it has to be sent before buttons
    // are added.
    SendMessageW(toolbar_, TB_BUTTONSTRUCTSIZE, sizeof(TBBUTTON), 0);
    std::vector<TBBUTTON> buttons(texts_.size());
    for (size_t i = 0; i < texts_.size(); ++i) {
      buttons[i].iBitmap = I_IMAGENONE;
      buttons[i].idCommand = static_cast<int>(100 + i);
      buttons[i].fsState = TBSTATE_ENABLED;
      buttons[i].fsStyle = BTNS_BUTTON | BTNS_AUTOSIZE;
      // Points into the member copy of the texts, which outlives the toolbar because the
      // destructor body destroys the windows before the members go.
      buttons[i].iString = reinterpret_cast<INT_PTR>(texts_[i].c_str());
    }
    SendMessageW(toolbar_, TB_ADDBUTTONSW, buttons.size(),
                 reinterpret_cast<LPARAM>(buttons.data()));
    SendMessageW(toolbar_, TB_AUTOSIZE, 0, 0);
  }
  // Destroying the frame destroys the toolbar, its child, as well.
  ~IconToolbar() { DestroyWindow(frame_); }
  HWND toolbar() const { return toolbar_; }
  // The screen centre of the button with this command id.
  POINT Centre(int command) const {
    RECT r = {};
    SendMessageW(toolbar_, TB_GETRECT, command, reinterpret_cast<LPARAM>(&r));
    POINT p = {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    // TB_GETRECT gives client coordinates, while the point under test is a screen position.
    ClientToScreen(toolbar_, &p);
    return p;
  }

 private:
  std::vector<std::wstring> texts_;
  HWND frame_ = nullptr;
  HWND toolbar_ = nullptr;
};

}  // namespace

TEST(IconPoint, IsTheCentreOfTheButtonThatCarriesTheTraysTip) {
  // A text longer than the 256 units read back ends inside the local copy.
  IconToolbar bar({L"音量", std::wstring(400, L'x'), kTrayTip, L"网络"});
  ASSERT_TRUE(bar.toolbar());
  POINT p = {-1, -1};
  ASSERT_TRUE(IconPointFromToolbar(bar.toolbar(), &p));
  // The tip is the third text, index 2, so its button has command id 102.
  POINT want = bar.Centre(102);
  EXPECT_EQ(p.x, want.x);
  EXPECT_EQ(p.y, want.y);
}

TEST(IconPoint, NoButtonWithTheTipGivesNoPoint) {
  // The tip's first 256 units followed by more are another text.
  std::wstring longer = std::wstring(kTrayTip) + std::wstring(300, L'y');
  // Neither a text that begins with the tip nor the tip's first two characters may match; only the
  // whole text counts.
  IconToolbar bar({L"音量", longer, std::wstring(kTrayTip).substr(0, 2)});
  POINT p = {-1, -1};
  EXPECT_FALSE(IconPointFromToolbar(bar.toolbar(), &p));
  EXPECT_FALSE(IconPointFromToolbar(nullptr, &p));
  // Still the starting value, so failed searches leave the caller's point untouched.
  EXPECT_EQ(p.x, -1);
}
