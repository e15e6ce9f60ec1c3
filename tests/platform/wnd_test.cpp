// The window core under Wine with real windows: binding and dispatch, message maps,
// the thread's creation target, subclassing and superclassing, reflection, modal and
// modeless dialogs, the message loop, and no exception crossing a procedure.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "gdi.h"
#include "menu.h"
#include "scoped_handle.h"
#include "wnd.h"

namespace {

// The two dialog ids and the control ids must match the test program's resources. The messages
// start at WM_APP, a range that system controls leave alone, so a control or the default procedure
// does not give them a meaning of its own.
const UINT kPlainDialog = 100;
const UINT kControlsDialog = 101;
const int kNameEdit = 1001;
const int kDrawn = 1010;
const int kLabel = 1011;
const UINT kAskAnswer = WM_APP + 1;
const UINT kThrow = WM_APP + 2;
const UINT kDestroySelf = WM_APP + 3;

// A dialog template without controls, laid out in memory as DLGTEMPLATE wants it.
std::vector<WORD> EmptyTemplate(DWORD style) {
  // The header takes 18 bytes, so 9 words, all zero at first, which also sets the number of
  // controls to 0. With the three words pushed below the template has 12 words.
  std::vector<WORD> t(sizeof(DLGTEMPLATE) / sizeof(WORD), 0);
  // Valid until the first push_back, which may move the vector's memory, so the fields are filled
  // in before that.
  auto* d = reinterpret_cast<DLGTEMPLATE*>(t.data());
  // The style must not contain DS_SETFONT: with it the system would read a font size and name
  // after the title, and none are written here.
  d->style = style;
  d->cx = 100;
  d->cy = 40;
  t.push_back(0);  // no menu
  t.push_back(0);  // default class
  t.push_back(0);  // no title
  return t;
}

// The pointer goes into the vector's own memory, so the vector has to outlive the creation call
// that reads it.
const DLGTEMPLATE* AsTemplate(const std::vector<WORD>& t) {
  return reinterpret_cast<const DLGTEMPLATE*>(t.data());
}

bool Saw(const std::vector<UINT>& seen, UINT msg) {
  return std::find(seen.begin(), seen.end(), msg) != seen.end();
}

}  // namespace

// ---- run-time class name ------------------------------------------------------------

class CUpdateDlg : public CDialog {
 public:
  using CDialog::CDialog;
};

namespace wizard {
class CWelcomeDlg : public CDialog {};
}  // namespace wizard

class CRenamedDlg : public CDialog {
 public:
  // An override takes the place of the derived name, also for a call through the base class.
  std::string GetRuntimeClassName() const override { return "COtherName"; }
};

TEST(RuntimeClassName, NamesTheMostDerivedClass) {
  CWnd wnd;
  CDialog dlg;
  CUpdateDlg update;
  // The namespace is dropped from the result: wizard::CWelcomeDlg gives "CWelcomeDlg".
  wizard::CWelcomeDlg welcome;
  CRenamedDlg renamed;
  EXPECT_EQ(wnd.GetRuntimeClassName(), "CWnd");
  EXPECT_EQ(dlg.GetRuntimeClassName(), "CDialog");
  const CWnd& asBase = update;
  EXPECT_EQ(asBase.GetRuntimeClassName(), "CUpdateDlg");
  EXPECT_EQ(welcome.GetRuntimeClassName(), "CWelcomeDlg");
  EXPECT_EQ(static_cast<CWnd&>(renamed).GetRuntimeClassName(), "COtherName");
}

TEST(Wnd, AttachHoldsOneHandleAndDetachGivesItBack) {
  HWND desk = GetDesktopWindow();
  CWnd w;
  EXPECT_FALSE(w.Attach(nullptr));
  EXPECT_TRUE(w.Attach(desk));
  // Even the same handle is refused while one is held, so a handle is not dropped without a
  // Detach.
  EXPECT_FALSE(w.Attach(desk));
  EXPECT_EQ(w.GetSafeHwnd(), desk);
  EXPECT_EQ(CWnd::FromHandlePermanent(desk), nullptr);  // holding binds nothing
  EXPECT_EQ(w.Detach(), desk);
  EXPECT_EQ(w.GetSafeHwnd(), nullptr);
  EXPECT_TRUE(IsWindow(desk));  // detaching destroys nothing
}

// ---- windows of an own class --------------------------------------------------------

// Records every message its map sees and answers a few of its own.
class CProbeWnd : public CWindowImpl<CProbeWnd> {
 public:
  DECLARE_WND_CLASS(L"RivloProbeWnd")

  std::vector<UINT> seen;
  HWND hwndAtFirstMessage = nullptr;
  HWND hwndAtCreate = nullptr;
  int finals = 0;
  HWND finalHwnd = nullptr;
  // Starts as a value that is not null, so the test's check for null can pass only when
  // OnFinalMessage has really written it.
  HWND hwndAtFinal = reinterpret_cast<HWND>(1);
  std::vector<std::string>* journal = nullptr;
  std::unique_ptr<CProbeWnd> nested;  // made while this one handles WM_CREATE
  bool makeNested = false;
  bool failCreate = false;
  // Set it only for an object made with new, because OnFinalMessage then deletes it.
  bool deleteAtFinal = false;

  BEGIN_MSG_MAP(CProbeWnd)
  MESSAGE_RANGE_HANDLER(0, 0xFFFF, OnAny)
  MESSAGE_HANDLER(WM_CREATE, OnCreate)
  MESSAGE_HANDLER(kAskAnswer, OnAsk)
  MESSAGE_HANDLER(kThrow, OnThrow)
  MESSAGE_HANDLER(kDestroySelf, OnDestroySelf)
  END_MSG_MAP()

  LRESULT OnAny(UINT msg, WPARAM, LPARAM, BOOL& handled) {
    // This handler's entry stands first and covers the whole range, so it notes each message
    // before the others get it. Setting handled to FALSE lets the search go on to them.
    if (seen.empty()) hwndAtFirstMessage = hwnd_;
    seen.push_back(msg);
    handled = FALSE;
    return 0;
  }
  LRESULT OnCreate(UINT, WPARAM, LPARAM, BOOL&) {
    hwndAtCreate = hwnd_;
    // Made while the outer window is still inside its own creation, which is where a creation
    // target left over from one window could be taken by another.
    if (makeNested) {
      nested.reset(new CProbeWnd);
      nested->Create(hwnd_, nullptr, L"child", WS_CHILD);
    }
    // -1 from WM_CREATE makes the system destroy the new window and return null from the creation
    // call.
    return failCreate ? -1 : 0;
  }
  LRESULT OnAsk(UINT, WPARAM wp, LPARAM, BOOL& handled) {
    // The 99 is there to be lost: a handler that sets handled to FALSE gives up its result, and
    // the sender gets the 0 of the default procedure.
    if (wp == 0) {
      handled = FALSE;  // the search goes on; DefWindowProcW answers 0
      return 99;
    }
    return 4242;
  }
  LRESULT OnThrow(UINT, WPARAM, LPARAM, BOOL&) { throw std::runtime_error("handler failed"); }
  LRESULT OnDestroySelf(UINT, WPARAM, LPARAM, BOOL&) {
    DestroyWindow();
    // The members are used after the window was destroyed, which holds only because the final
    // message, and with it a possible delete, waits until this handler has returned.
    if (journal) journal->push_back(finals ? "final before return" : "handler returns");
    return 0;
  }

 protected:
  void OnFinalMessage(HWND h) override {
    ++finals;
    finalHwnd = h;
    hwndAtFinal = hwnd_;
    if (journal) journal->push_back("final");
    // This has to stay the last statement, since no member may be touched after it.
    if (deleteAtFinal) delete this;
  }
};

TEST(Window, OwnClassBindsFromTheFirstMessageAndDefaultsTheRest) {
  CProbeWnd w;
  ASSERT_NE(w.Create(nullptr, nullptr, L"probe", WS_OVERLAPPEDWINDOW), nullptr);
  // Copied now, because the object forgets its handle when the window ends and the test still
  // needs the value.
  HWND h = w;
  EXPECT_EQ(w.hwndAtFirstMessage, h);  // bound before the first message was handled
  EXPECT_EQ(w.hwndAtCreate, h);
  EXPECT_TRUE(Saw(w.seen, WM_NCCREATE));
  EXPECT_EQ(CWnd::FromHandlePermanent(h), &w);
  EXPECT_EQ(platform::PeekCreationTarget(), nullptr);

  EXPECT_EQ(w.SendMessage(kAskAnswer, 1), 4242);
  // The handler's 99 is dropped together with its claim to the message.
  EXPECT_EQ(w.SendMessage(kAskAnswer, 0), 0);  // unhandled: default processing
  // The default procedure keeps the window text.
  EXPECT_TRUE(w.SetWindowText(L"\u5347\u7EA7"));
  EXPECT_EQ(w.GetWindowText(), L"\u5347\u7EA7");

  EXPECT_TRUE(w.DestroyWindow());
  EXPECT_FALSE(IsWindow(h));
  EXPECT_EQ(w.finals, 1);
  EXPECT_EQ(w.finalHwnd, h);
  EXPECT_EQ(w.hwndAtFinal, nullptr);
  EXPECT_EQ(w.GetSafeHwnd(), nullptr);
  // WM_NCDESTROY is the last message a window gets, so the object must stay bound until then and
  // can let go after it.
  EXPECT_EQ(w.seen.back(), static_cast<UINT>(WM_NCDESTROY));

  // The object can make a new window afterwards, with the same thunk.
  ASSERT_NE(w.Create(nullptr, nullptr, L"again", WS_OVERLAPPEDWINDOW), nullptr);
  EXPECT_EQ(w.SendMessage(kAskAnswer, 1), 4242);
  w.DestroyWindow();
  EXPECT_EQ(w.finals, 2);
}

TEST(Window, NestedCreationInsideWmCreateBindsEachWindowToItsObject) {
  CProbeWnd outer;
  outer.makeNested = true;
  ASSERT_NE(outer.Create(nullptr, nullptr, L"outer", WS_OVERLAPPEDWINDOW), nullptr);
  ASSERT_TRUE(outer.nested);
  HWND inner = *outer.nested;
  ASSERT_TRUE(IsWindow(inner));
  // The nested window has the outer one as its parent, which shows that the outer object already
  // had its handle while it handled WM_CREATE.
  EXPECT_EQ(GetParent(inner), outer.GetSafeHwnd());
  EXPECT_EQ(CWnd::FromHandlePermanent(inner), outer.nested.get());
  EXPECT_EQ(CWnd::FromHandlePermanent(outer), &outer);
  EXPECT_EQ(outer.nested->hwndAtCreate, inner);
  EXPECT_EQ(outer.nested->SendMessage(kAskAnswer, 1), 4242);
  EXPECT_EQ(platform::PeekCreationTarget(), nullptr);
  // Destroying a parent destroys its children, so both objects get their final message from this
  // one call.
  outer.DestroyWindow();  // the child goes first
  EXPECT_EQ(outer.nested->finals, 1);
  EXPECT_EQ(outer.finals, 1);
}

TEST(Window, FailedCreationLeavesNoTargetAndTheNextWindowBindsToItsOwnObject) {
  CProbeWnd refused;
  refused.failCreate = true;
  EXPECT_EQ(refused.Create(nullptr, nullptr, L"refused", WS_OVERLAPPEDWINDOW), nullptr);
  EXPECT_EQ(platform::PeekCreationTarget(), nullptr);
  EXPECT_EQ(refused.GetSafeHwnd(), nullptr);
  // WM_NCCREATE had bound the object before WM_CREATE refused, so the system's clean-up reaches it
  // and brings one final message.
  EXPECT_EQ(refused.finals, 1);  // the half-made window still ended properly

  CWnd unknown;
  RECT r = {0, 0, 10, 10};
  // For an unknown class no window is made and no message arrives to take the target, so CreateEx
  // has to clear it itself.
  EXPECT_FALSE(unknown.CreateEx(0, L"NoSuchClassAnywhere", nullptr, WS_POPUP, &r, nullptr, 0));
  EXPECT_EQ(platform::PeekCreationTarget(), nullptr);

  // A window of the class made without any target works with default processing only.
  HWND stray = CreateWindowExW(0, L"RivloProbeWnd", L"stray", WS_POPUP, 0, 0, 10, 10, nullptr,
                               nullptr, platform::ThisModule(), nullptr);
  ASSERT_NE(stray, nullptr);
  EXPECT_EQ(CWnd::FromHandlePermanent(stray), nullptr);
  // 0 and not 4242: with no object behind the window the map is not asked and the default
  // procedure answers.
  EXPECT_EQ(SendMessageW(stray, kAskAnswer, 1, 0), 0);
  DestroyWindow(stray);

  CProbeWnd next;
  ASSERT_NE(next.Create(nullptr, nullptr, L"next", WS_OVERLAPPEDWINDOW), nullptr);
  EXPECT_EQ(next.SendMessage(kAskAnswer, 1), 4242);
  EXPECT_EQ(refused.seen.size() > 0, true);
  EXPECT_FALSE(Saw(refused.seen, kAskAnswer));
  next.DestroyWindow();
}

TEST(Window, AWindowOfAnOwnClassMadeWithoutObjectNeverTakesAnotherOnesTarget) {
  // The stray parent hears of the control while it is being made; the control's object
  // must bind the control, not the parent.
  HWND stray = CreateWindowExW(0, L"RivloProbeWnd", L"stray", WS_POPUP, 0, 0, 100, 100, nullptr,
                               nullptr, platform::ThisModule(), nullptr);
  ASSERT_NE(stray, nullptr);
  CWnd edit;
  RECT r = {0, 0, 80, 20};
  // The parent is of the probe's class and has no object, so a message it gets now goes through
  // the very procedure that looks for a target.
  ASSERT_TRUE(edit.CreateEx(0, L"EDIT", L"", WS_CHILD, &r, stray, 5));
  EXPECT_EQ(edit.GetSafeHwnd(), GetDlgItem(stray, 5));
  EXPECT_EQ(CWnd::FromHandlePermanent(edit), &edit);
  EXPECT_EQ(CWnd::FromHandlePermanent(stray), nullptr);
  // A probe made afterwards still binds from its first message.
  CProbeWnd next;
  ASSERT_NE(next.Create(stray, nullptr, nullptr, WS_CHILD), nullptr);
  EXPECT_EQ(next.hwndAtFirstMessage, next.GetSafeHwnd());
  // Takes the control and the probe with it, since both are its children, and so ends both
  // bindings.
  DestroyWindow(stray);
  EXPECT_EQ(edit.GetSafeHwnd(), nullptr);
  EXPECT_EQ(next.finals, 1);
}

TEST(Window, CreationTargetIsTakenOnlyByItsKind) {
  CWnd target;
  {
    platform::CreationTargetScope scope(&target, platform::CreationKind::kWindow);
    // Asking for the wrong kind gives null and takes nothing, so a dialog created in between
    // cannot take the target of a plain window.
    EXPECT_EQ(platform::TakeCreationTarget(platform::CreationKind::kDialog), nullptr);
    EXPECT_EQ(platform::PeekCreationTarget(), &target);  // left for its own window
    EXPECT_EQ(platform::TakeCreationTarget(platform::CreationKind::kWindow), &target);
    // A target is handed out once; a second window made in the same scope finds none.
    EXPECT_EQ(platform::TakeCreationTarget(platform::CreationKind::kWindow), nullptr);
  }
  { platform::CreationTargetScope scope(&target, platform::CreationKind::kDialog); }
  EXPECT_EQ(platform::PeekCreationTarget(), nullptr);  // cleared when the scope ends
}

TEST(Window, AnExceptionInAHandlerGetsDefaultProcessingAndGoesNoFurther) {
  CProbeWnd w;
  ASSERT_NE(w.Create(nullptr, nullptr, L"thrower", WS_OVERLAPPEDWINDOW), nullptr);
  // The throwing handler gives no result, so the message falls to the default procedure, which
  // answers 0.
  EXPECT_EQ(w.SendMessage(kThrow), 0);
  EXPECT_EQ(w.SendMessage(kAskAnswer, 1), 4242);  // still bound and working
  w.DestroyWindow();
}

TEST(Window, FinalMessageWaitsForTheHandlerThatDestroyedTheWindow) {
  std::vector<std::string> journal;
  // On the heap because the object deletes itself; the test must not touch `w` once the message
  // below has been sent.
  auto* w = new CProbeWnd;
  w->journal = &journal;
  w->deleteAtFinal = true;  // the object deletes itself at its final message
  ASSERT_NE(w->Create(nullptr, nullptr, L"self", WS_OVERLAPPEDWINDOW), nullptr);
  HWND h = *w;
  // Sent through the plain API and a copied handle, so that no member function of the object is
  // still running when the object is deleted.
  SendMessageW(h, kDestroySelf, 0, 0);
  EXPECT_FALSE(IsWindow(h));
  EXPECT_EQ(journal, (std::vector<std::string>{"handler returns", "final"}));
}

TEST(Window, DestroyingTheObjectTakesItsWindowWithoutCallingBack) {
  HWND h;
  {
    CProbeWnd w;
    ASSERT_NE(w.Create(nullptr, nullptr, L"short", WS_OVERLAPPEDWINDOW), nullptr);
    h = w;
  }
  EXPECT_FALSE(IsWindow(h));
}

TEST(Window, ManyWindowsEachReachTheirOwnObject) {
  // More windows than one page of thunks holds.
  CProbeWnd host;
  ASSERT_NE(host.Create(nullptr, nullptr, L"host", WS_POPUP), nullptr);
  std::vector<std::unique_ptr<CProbeWnd>> windows;
  for (int i = 0; i < 300; ++i) {
    windows.emplace_back(new CProbeWnd);
    ASSERT_NE(windows.back()->Create(host, nullptr, nullptr, WS_CHILD), nullptr) << i;
  }
  for (auto& w : windows) {
    // Exactly one message more per object shows that each window's thunk leads to its own object
    // and not to a neighbour's.
    size_t before = w->seen.size();
    w->SendMessage(kAskAnswer, 1);
    EXPECT_EQ(w->seen.size(), before + 1);
    EXPECT_EQ(CWnd::FromHandlePermanent(*w), w.get());
  }
  windows.clear();
}

TEST(Window, ThreadsMakingWindowsAtOnceShareThePoolSafely) {
  // The class is registered before the threads start, so they all find it there and the test is
  // about the thunk pool.
  CProbeWnd::GetWndClassInfo().Register();
  // The number before the threads start is the yardstick, as earlier tests may have left slots in
  // use. Afterwards it must be the same again.
  const size_t slots = platform::WindowThunk::SlotsInUse();
  std::atomic<int> wrong(0);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // A window belongs to the thread that made it, and DestroyWindow works on that thread alone.
    // The vector therefore lives inside the round and is emptied there: 4 threads of 10 rounds
    // with 10 windows make 400 windows, at most 40 at a time.
    threads.emplace_back([&wrong] {
      for (int round = 0; round < 10; ++round) {
        std::vector<std::unique_ptr<CProbeWnd>> windows;
        for (int i = 0; i < 10; ++i) {
          windows.emplace_back(new CProbeWnd);
          // Counted instead of asserted, and atomically, since the four threads share the counter;
          // the main thread checks it after the joins.
          if (!windows.back()->Create(nullptr, nullptr, nullptr, WS_POPUP)) ++wrong;
        }
        for (auto& w : windows) {
          if (w->SendMessage(kAskAnswer, 1) != 4242 || CWnd::FromHandlePermanent(*w) != w.get())
            ++wrong;
        }
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_EQ(platform::WindowThunk::SlotsInUse(), slots);
}

// ---- message maps -------------------------------------------------------------------

class CMapBase : public CWnd {
 public:
  std::string last;
  BEGIN_MSG_MAP(CMapBase)
  MESSAGE_HANDLER(WM_USER + 50, OnBase)
  END_MSG_MAP()
  LRESULT OnBase(UINT, WPARAM, LPARAM, BOOL&) {
    last = "base";
    return 50;
  }
};

class CMember : public CMessageMap {
 public:
  // Points to the `last` of the probe that holds this member, so that a handler in the member's
  // map leaves its mark in the same place as the others. It must be set before a message arrives.
  std::string* last = nullptr;
  BEGIN_MSG_MAP(CMember)
  MESSAGE_HANDLER(WM_USER + 60, OnMember)
  END_MSG_MAP()
  LRESULT OnMember(UINT, WPARAM, LPARAM, BOOL&) {
    *last = "member";
    return 60;
  }
};

class CMapProbe : public CMapBase {
 public:
  CMember member;
  // The pointer leads into the object itself, so a copy of a probe would still write to the
  // original's `last`. The tests make a fresh one instead of copying.
  CMapProbe() { member.last = &last; }

  BEGIN_MSG_MAP(CMapProbe)
  MESSAGE_HANDLER(WM_USER + 1, OnMessage)
  MESSAGE_RANGE_HANDLER(WM_USER + 10, WM_USER + 19, OnRange)
  COMMAND_HANDLER(100, BN_CLICKED, OnCommand)
  COMMAND_ID_HANDLER(101, OnCommandId)
  COMMAND_CODE_HANDLER(EN_CHANGE, OnCommandCode)
  COMMAND_RANGE_HANDLER(200, 299, OnCommandRange)
  NOTIFY_HANDLER(300, NM_CLICK, OnNotify)
  NOTIFY_ID_HANDLER(301, OnNotifyId)
  NOTIFY_CODE_HANDLER(NM_DBLCLK, OnNotifyCode)
  MESSAGE_HANDLER(WM_USER + 2, OnDeclined)
  CHAIN_MSG_MAP_MEMBER(member)
  CHAIN_MSG_MAP(CMapBase)
  ALT_MSG_MAP(1)
  MESSAGE_HANDLER(WM_USER + 1, OnAlternative)
  END_MSG_MAP()

#define PROBE_HANDLER(name, text, answer)     \
  LRESULT name(UINT, WPARAM, LPARAM, BOOL&) { \
    last = text;                              \
    return answer;                            \
  }
#define PROBE_COMMAND(name, text, answer) \
  LRESULT name(WORD, WORD, HWND, BOOL&) { \
    last = text;                          \
    return answer;                        \
  }
#define PROBE_NOTIFY(name, text, answer) \
  LRESULT name(int, LPNMHDR, BOOL&) {    \
    last = text;                         \
    return answer;                       \
  }
  PROBE_HANDLER(OnMessage, "message", 1)
  PROBE_HANDLER(OnRange, "range", 2)
  PROBE_HANDLER(OnAlternative, "alternative", 3)
  PROBE_COMMAND(OnCommand, "command", 4)
  PROBE_COMMAND(OnCommandId, "command id", 5)
  PROBE_COMMAND(OnCommandCode, "command code", 6)
  PROBE_COMMAND(OnCommandRange, "command range", 7)
  PROBE_NOTIFY(OnNotify, "notify", 8)
  PROBE_NOTIFY(OnNotifyId, "notify id", 9)
  PROBE_NOTIFY(OnNotifyCode, "notify code", 10)
  LRESULT OnDeclined(UINT, WPARAM, LPARAM, BOOL& handled) {
    // The 77 must not count as an answer: the map goes on to the chains, finds nothing and reports
    // the message as unhandled.
    handled = FALSE;
    return 77;
  }
};

TEST(MessageMap, EntriesAreTriedInOrderAndChainsReachBaseAndMember) {
  // NMHDR holds the sender's window, its id and the code. The notification codes are negative
  // numbers, hence the casts to UINT.
  NMHDR click = {nullptr, 300, static_cast<UINT>(NM_CLICK)};
  NMHDR idOnly = {nullptr, 301, static_cast<UINT>(NM_RCLICK)};
  NMHDR dbl = {nullptr, 999, static_cast<UINT>(NM_DBLCLK)};
  NMHDR other = {nullptr, 300, static_cast<UINT>(NM_RCLICK)};
  struct Case {
    UINT msg;
    WPARAM wp;
    LPARAM lp;
    // Selects the part of the map: 0 is the main one and 1 the one after ALT_MSG_MAP(1). WM_USER +
    // 1 is in both and gives 1 or 3 accordingly.
    DWORD mapId;
    BOOL handled;
    LRESULT result;
    const char* handler;
  } cases[] = {
      {WM_USER + 1, 0, 0, 0, TRUE, 1, "message"},
      {WM_USER + 1, 0, 0, 1, TRUE, 3, "alternative"},
      {WM_USER + 10, 0, 0, 0, TRUE, 2, "range"},
      {WM_USER + 19, 0, 0, 0, TRUE, 2, "range"},
      {WM_USER + 20, 0, 0, 0, FALSE, 0, ""},
      {WM_COMMAND, MAKEWPARAM(100, BN_CLICKED), 0, 0, TRUE, 4, "command"},
      {WM_COMMAND, MAKEWPARAM(100, BN_DBLCLK), 0, 0, FALSE, 0, ""},
      {WM_COMMAND, MAKEWPARAM(101, BN_DBLCLK), 0, 0, TRUE, 5, "command id"},
      {WM_COMMAND, MAKEWPARAM(55, EN_CHANGE), 0, 0, TRUE, 6, "command code"},
      {WM_COMMAND, MAKEWPARAM(250, 0), 0, 0, TRUE, 7, "command range"},
      {WM_NOTIFY, 300, reinterpret_cast<LPARAM>(&click), 0, TRUE, 8, "notify"},
      {WM_NOTIFY, 301, reinterpret_cast<LPARAM>(&idOnly), 0, TRUE, 9, "notify id"},
      {WM_NOTIFY, 999, reinterpret_cast<LPARAM>(&dbl), 0, TRUE, 10, "notify code"},
      {WM_NOTIFY, 300, reinterpret_cast<LPARAM>(&other), 0, FALSE, 0, ""},
      {WM_USER + 2, 0, 0, 0, FALSE, 0, ""},  // declined: the search goes on, nothing else
      {WM_USER + 60, 0, 0, 0, TRUE, 60, "member"},
      {WM_USER + 50, 0, 0, 0, TRUE, 50, "base"},
      {WM_USER + 50, 0, 0, 1, FALSE, 0, ""},  // chains belong to the main map only
  };
  // WM_USER + 20 lies one past the range and finds nothing. Id 55 with EN_CHANGE passes the id
  // entries and matches by its code, and id 250 matches by the range 200 to 299.
  for (const Case& c : cases) {
    // A new probe for each case, so that `last` starts empty and an unhandled message can be told
    // by its staying so.
    CMapProbe probe;
    LRESULT r = 0;
    // The map is called directly, without a window, so no default procedure can blur what it
    // answered.
    BOOL handled = probe.ProcessWindowMessage(nullptr, c.msg, c.wp, c.lp, r, c.mapId);
    EXPECT_EQ(handled, c.handled) << c.msg << " " << c.handler;
    if (handled) {
      EXPECT_EQ(r, c.result) << c.msg;
    }
    EXPECT_EQ(probe.last, c.handler) << c.msg;
  }
}

// ---- subclassing and superclassing --------------------------------------------------

// Swallows "x" (or another letter) typed into an edit control and counts its own final
// message.
class CNoXEdit : public CWnd {
 public:
  int finals = 0;
  WPARAM swallowed = 'x';
  BEGIN_MSG_MAP(CNoXEdit)
  MESSAGE_HANDLER(WM_CHAR, OnChar)
  END_MSG_MAP()
  LRESULT OnChar(UINT, WPARAM wp, LPARAM, BOOL& handled) {
    // Leaving handled as it is eats the character; FALSE passes it on to the edit control, which
    // then inserts it.
    if (wp != swallowed) handled = FALSE;
    return 0;
  }

 protected:
  void OnFinalMessage(HWND) override { ++finals; }
};

class SubclassTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A bare edit control without an object, so the procedure noted below is the control's own and
    // serves to check that unsubclassing puts it back.
    edit_ = CreateWindowExW(0, L"EDIT", L"", WS_POPUP, 0, 0, 100, 20, nullptr, nullptr, nullptr,
                            nullptr);
    ASSERT_NE(edit_, nullptr);
    original_ = GetWindowLongPtrW(edit_, GWLP_WNDPROC);
  }
  void TearDown() override {
    // Some tests destroy the control themselves.
    if (IsWindow(edit_)) DestroyWindow(edit_);
  }
  void Type(const wchar_t* text) {
    // Sent straight to the window procedure, so neither the focus nor a message loop is needed and
    // the text has changed when the call returns.
    for (const wchar_t* p = text; *p; ++p) SendMessageW(edit_, WM_CHAR, *p, 1);
  }
  std::wstring Text() {
    wchar_t buf[64] = {};
    GetWindowTextW(edit_, buf, 64);
    return buf;
  }
  HWND edit_ = nullptr;
  LONG_PTR original_ = 0;
};

TEST_F(SubclassTest, OurMapComesFirstAndTheControlDoesTheRest) {
  CNoXEdit sub;
  ASSERT_TRUE(sub.SubclassWindow(edit_));
  EXPECT_FALSE(sub.SubclassWindow(edit_));  // one window per object
  EXPECT_EQ(CWnd::FromHandlePermanent(edit_), &sub);
  Type(L"axbx\u5347");
  EXPECT_EQ(Text(), L"ab\u5347");
  EXPECT_EQ(sub.UnsubclassWindow(), edit_);
  EXPECT_EQ(GetWindowLongPtrW(edit_, GWLP_WNDPROC), original_);
  EXPECT_EQ(CWnd::FromHandlePermanent(edit_), nullptr);
  Type(L"x");
  EXPECT_EQ(Text(), L"ab\u5347x");
  // Taking the object off the control does not end the window, so there is no final message.
  EXPECT_EQ(sub.finals, 0);
}

TEST_F(SubclassTest, UnsubclassingIsRefusedUnderAnotherProcedure) {
  CNoXEdit sub;
  ASSERT_TRUE(sub.SubclassWindow(edit_));
  LONG_PTR ours = GetWindowLongPtrW(edit_, GWLP_WNDPROC);
  // Another procedure now lies on top. Putting the control's own back at this point would cut that
  // one out of the chain, so UnsubclassWindow refuses.
  SetWindowLongPtrW(edit_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&DefWindowProcW));
  EXPECT_EQ(sub.UnsubclassWindow(), nullptr);
  EXPECT_EQ(sub.GetSafeHwnd(), edit_);  // still bound
  // Puts the object's procedure back on top, so that it hears of the destruction below and can let
  // go of the handle.
  SetWindowLongPtrW(edit_, GWLP_WNDPROC, ours);
  DestroyWindow(edit_);
  EXPECT_EQ(sub.finals, 1);
  EXPECT_EQ(sub.GetSafeHwnd(), nullptr);
}

TEST_F(SubclassTest, AnObjectThatGoesFirstGivesTheControlBack) {
  {
    CNoXEdit sub;
    ASSERT_TRUE(sub.SubclassWindow(edit_));
  }
  // Unlike a window of an own class, a subclassed control was there before the object and outlives
  // it.
  EXPECT_TRUE(IsWindow(edit_));
  EXPECT_EQ(GetWindowLongPtrW(edit_, GWLP_WNDPROC), original_);
  Type(L"x");
  EXPECT_EQ(Text(), L"x");
}

TEST_F(SubclassTest, StackedObjectsUnwindFromTheTopAndGiveTheirSlotsBack) {
  const size_t slots = platform::WindowThunk::SlotsInUse();
  {
    CNoXEdit below, above;
    above.swallowed = 'y';
    ASSERT_TRUE(below.SubclassWindow(edit_));
    ASSERT_TRUE(above.SubclassWindow(edit_));
    // `above` takes the y, `below` takes the x that is passed on to it, and just the z reaches the
    // control.
    Type(L"xyz");
    EXPECT_EQ(Text(), L"z");
    EXPECT_EQ(below.UnsubclassWindow(), nullptr);  // not on top: refused, still working
    Type(L"x");
    EXPECT_EQ(Text(), L"z");
    EXPECT_EQ(above.UnsubclassWindow(), edit_);
    // With `above` gone the y gets through, while the x is still taken by `below`: "z" becomes
    // "zy".
    Type(L"xy");
    EXPECT_EQ(Text(), L"zy");
    EXPECT_EQ(below.UnsubclassWindow(), edit_);
    EXPECT_EQ(GetWindowLongPtrW(edit_, GWLP_WNDPROC), original_);
  }
  EXPECT_EQ(platform::WindowThunk::SlotsInUse(), slots);
}

TEST_F(SubclassTest, AnObjectGoneFromUnderAnotherLeavesTheChainWhole) {
  const size_t slots = platform::WindowThunk::SlotsInUse();
  // On the heap so that it can outlive `below` and still be destroyed at a chosen point, between
  // the two counts of slots.
  auto above = std::make_unique<CNoXEdit>();
  above->swallowed = 'y';
  {
    CNoXEdit below;
    ASSERT_TRUE(below.SubclassWindow(edit_));
    ASSERT_TRUE(above->SubclassWindow(edit_));
  }
  // The lower object is gone: its place in the chain now only hands messages on.
  Type(L"xyz");
  // The x now passes, because its swallower is gone, and the y is still taken by the upper object.
  EXPECT_EQ(Text(), L"xz");
  EXPECT_EQ(CWnd::FromHandlePermanent(edit_), above.get());
  // This puts back the procedure the upper object had found, which is the lower object's thunk.
  // The window still calls it, so its slot cannot be given back yet.
  EXPECT_EQ(above->UnsubclassWindow(), edit_);
  EXPECT_EQ(CWnd::FromHandlePermanent(edit_), nullptr);  // what is left answers for no object
  Type(L"y");
  EXPECT_EQ(Text(), L"xzy");
  above.reset();
  EXPECT_EQ(platform::WindowThunk::SlotsInUse(), slots + 1);  // held until the window goes
  DestroyWindow(edit_);
  EXPECT_EQ(platform::WindowThunk::SlotsInUse(), slots);
}

TEST_F(SubclassTest, CreateExOfASystemClassSubclassesIt) {
  CNoXEdit made;
  RECT r = {0, 0, 80, 20};
  ASSERT_TRUE(made.CreateEx(0, L"EDIT", L"", WS_POPUP, &r, nullptr, 0));
  EXPECT_EQ(CWnd::FromHandlePermanent(made), &made);
  // Of "xyx" the two x are swallowed, although the object did not define the window class: its
  // procedure was put over the control's after creation.
  for (const wchar_t* p = L"xyx"; *p; ++p) made.SendMessage(WM_CHAR, *p, 1);
  EXPECT_EQ(made.GetWindowText(), L"y");
  made.DestroyWindow();
  EXPECT_EQ(made.finals, 1);
}

// A BUTTON superclass: the button's own procedure does the default processing.
class CCountingButton : public CWindowImpl<CCountingButton> {
 public:
  DECLARE_WND_SUPERCLASS(L"RivloCountingButton", L"BUTTON")
  int clicks = 0;
  BEGIN_MSG_MAP(CCountingButton)
  MESSAGE_HANDLER(WM_LBUTTONUP, OnUp)
  END_MSG_MAP()
  LRESULT OnUp(UINT, WPARAM, LPARAM, BOOL& handled) {
    // Counts the click and hands the message on; if it kept the message, the button would not see
    // the mouse go up and would not change its check mark.
    ++clicks;
    handled = FALSE;
    return 0;
  }
};

TEST(Superclass, TheBaseClassProcedureDoesTheDefaultProcessing) {
  CProbeWnd parent;
  ASSERT_NE(parent.Create(nullptr, nullptr, L"parent", WS_OVERLAPPEDWINDOW), nullptr);
  CCountingButton box;
  RECT r = {0, 0, 80, 20};
  ASSERT_NE(box.Create(parent, &r, L"box", WS_CHILD | WS_VISIBLE | BS_AUTOCHECKBOX, 0, 7), nullptr);
  WNDCLASSEXW mine = {}, button = {};
  mine.cbSize = button.cbSize = sizeof(WNDCLASSEXW);
  ASSERT_TRUE(GetClassInfoExW(platform::ThisModule(), L"RivloCountingButton", &mine));
  ASSERT_TRUE(GetClassInfoExW(nullptr, L"BUTTON", &button));
  // The button's procedure keeps data in the window's extra bytes, so a superclass has to reserve
  // as many as the original class does.
  EXPECT_EQ(mine.cbWndExtra, button.cbWndExtra);
  EXPECT_EQ(box.SendMessage(BM_GETCHECK), BST_UNCHECKED);
  // The point 5,5 lies inside the box of 80 by 20 for both messages; a button counts a click when
  // the mouse goes down and up over it.
  box.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
  box.SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(5, 5));
  EXPECT_EQ(box.clicks, 1);
  EXPECT_EQ(box.SendMessage(BM_GETCHECK), BST_CHECKED);  // the button's own behaviour
  EXPECT_EQ(box.GetWindowText(), L"box");
  parent.DestroyWindow();
  EXPECT_EQ(box.GetSafeHwnd(), nullptr);
}

// ---- dialogs ------------------------------------------------------------------------

// Records what the framework hands it and answers kAskAnswer with 4242.
class CProbeDlg : public CDialog {
 public:
  using CDialog::CDialog;
  HWND seenAtInit = nullptr;
  LPARAM initParam = -1;
  std::vector<UINT> seen;
  int finals = 0;
  int firstMessageCalls = 0;
  UINT firstMessage = 0;
  LRESULT askResult = 0;
  std::wstring editText;
  std::unique_ptr<CProbeDlg> page;  // a modeless child made during WM_INITDIALOG
  // Has to be set before the dialog is created, since it is read during WM_INITDIALOG.
  bool makePage = false;

  BEGIN_MSG_MAP(CProbeDlg)
  MESSAGE_RANGE_HANDLER(0, 0xFFFF, OnAny)
  MESSAGE_HANDLER(kAskAnswer, OnAsk)
  CHAIN_MSG_MAP(CDialog)
  END_MSG_MAP()

 protected:
  BOOL OnInitDialog() override {
    seenAtInit = hwnd_;
    // The value given to SetInitParam arrives as the lParam of WM_INITDIALOG. The override has no
    // parameters, so it is read from the message being handled.
    initParam = GetCurrentMessage()->lParam;
    if (HWND edit = GetDlgItem(kNameEdit)) ::SetWindowTextW(edit, L"\u5347\u7EA7");
    if (makePage) {
      page.reset(new CProbeDlg);
      // A page has WS_CHILD and so becomes a child of this dialog. The template is local, which is
      // enough because it is read during the creation call.
      std::vector<WORD> t = EmptyTemplate(WS_CHILD | WS_VISIBLE);
      page->CreateIndirect(AsTemplate(t), hwnd_);
    }
    // Posted, not sent, so it is handled once initialisation is over and the modal loop runs. It
    // is the first step of the chain in OnAsk that ends the dialog.
    PostMessage(kAskAnswer);
    return TRUE;
  }
  void OnFirstMessage() override {
    ++firstMessageCalls;
    // Notes the message seen first at the time of the call, or 0 when the call comes before the
    // map has seen one.
    firstMessage = seen.empty() ? 0 : seen.front();
  }
  void OnFinalMessage(HWND) override { ++finals; }

 private:
  LRESULT OnAny(UINT msg, WPARAM, LPARAM, BOOL& handled) {
    seen.push_back(msg);
    handled = FALSE;
    return 0;
  }
  LRESULT OnAsk(UINT, WPARAM wp, LPARAM, BOOL&) {
    if (wp == 1) return 4242;  // answered through DWLP_MSGRESULT
    // A modeless dialog ignores the posted question, so that it stays open until its test ends it.
    if (!IsModal()) return 0;
    // Asks itself with wParam 1, so that the answer makes the whole way through the dialog
    // procedure. The text is then read while the control still exists, and the IDOK posted after
    // that ends the dialog.
    askResult = SendMessage(kAskAnswer, 1);
    wchar_t buf[32] = {};
    ::GetDlgItemTextW(hwnd_, kNameEdit, buf, 32);
    editText = buf;
    ::PostMessageW(hwnd_, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    return 0;
  }
};

TEST(Dialog, ModalFromResourceBindsAtTheFirstMessageAndEndsWithOk) {
  CProbeDlg dlg(kPlainDialog);
  dlg.SetInitParam(1234);
  INT_PTR r = dlg.DoModal();
  EXPECT_EQ(r, IDOK);
  EXPECT_NE(dlg.seenAtInit, nullptr);
  EXPECT_EQ(dlg.initParam, 1234);
  EXPECT_EQ(dlg.askResult, 4242);
  EXPECT_EQ(dlg.editText, L"\u5347\u7EA7");
  // DS_SETFONT: the font message comes first, and the object already has it.
  ASSERT_FALSE(dlg.seen.empty());
  EXPECT_EQ(dlg.seen.front(), static_cast<UINT>(WM_SETFONT));
  EXPECT_EQ(dlg.firstMessageCalls, 1);
  EXPECT_EQ(dlg.firstMessage, static_cast<UINT>(WM_SETFONT));
  EXPECT_TRUE(Saw(dlg.seen, WM_INITDIALOG));
  EXPECT_EQ(dlg.finals, 1);
  EXPECT_EQ(dlg.GetSafeHwnd(), nullptr);
  EXPECT_FALSE(IsWindow(dlg.seenAtInit));
  EXPECT_EQ(platform::PeekCreationTarget(), nullptr);
}

TEST(Dialog, FailedCreationLeavesNoTargetBehind) {
  CDialog missing(4711);
  // -1 is also what DialogBoxParamW returns on failure. The dialog commands used here, IDOK and
  // IDCANCEL, are positive and cannot be mistaken for it.
  EXPECT_EQ(missing.DoModal(), -1);
  EXPECT_EQ(platform::PeekCreationTarget(), nullptr);
  EXPECT_FALSE(missing.Create());
  EXPECT_EQ(platform::PeekCreationTarget(), nullptr);
  EXPECT_EQ(missing.DoModalIndirect(nullptr), -1);
  EXPECT_FALSE(missing.CreateIndirect(nullptr));
  EXPECT_EQ(missing.GetSafeHwnd(), nullptr);

  // The next dialog binds to its own object, not to the one that failed.
  CProbeDlg next(kPlainDialog);
  ASSERT_TRUE(next.Create());
  EXPECT_EQ(CDialog::FromHandle(next), &next);
  next.EndDialog(IDOK);
}

class CCancelSoonDlg : public CDialog {
 protected:
  BOOL OnInitDialog() override {
    // Put in the queue before the modal loop starts, so the dialog closes by itself without input.
    PostMessage(WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED));
    return TRUE;
  }
};

TEST(Dialog, ModalFromMemoryTemplateEndsWithCancel) {
  std::vector<WORD> t = EmptyTemplate(WS_POPUP | WS_CAPTION);
  CCancelSoonDlg dlg;
  EXPECT_EQ(dlg.DoModalIndirect(AsTemplate(t)), IDCANCEL);
  // Without DS_SETFONT the first message the dialog sees is WM_INITDIALOG.
  CProbeDlg probe;
  probe.SetInitParam(7);
  ASSERT_TRUE(probe.CreateIndirect(AsTemplate(t)));
  EXPECT_EQ(probe.seen.front(), static_cast<UINT>(WM_INITDIALOG));
  EXPECT_EQ(probe.initParam, 7);
  probe.EndDialog(0);
}

TEST(Dialog, ModelessLivesUntilEndDialogAndIsFoundByHandle) {
  CProbeDlg dlg(kPlainDialog);
  ASSERT_TRUE(dlg.Create());
  HWND h = dlg.GetSafeHwnd();
  ASSERT_TRUE(IsWindow(h));
  EXPECT_FALSE(dlg.IsModal());
  // The refused second call must leave the first window bound, as the checks that follow show.
  EXPECT_FALSE(dlg.Create());  // one window per object
  EXPECT_EQ(CDialog::FromHandle(h), &dlg);
  EXPECT_EQ(CWnd::FromHandlePermanent(h), &dlg);
  EXPECT_EQ(CDialog::FromHandle(GetDesktopWindow()), nullptr);
  // The edit control is a window inside the dialog but has no object of its own, and the look-up
  // does not go up to the parent.
  EXPECT_EQ(CDialog::FromHandle(dlg.GetDlgItem(kNameEdit)), nullptr);
  EXPECT_EQ(dlg.SendMessage(kAskAnswer, 1), 4242);
  dlg.EndDialog(IDOK);
  EXPECT_FALSE(IsWindow(h));
  EXPECT_EQ(dlg.finals, 1);
  EXPECT_EQ(dlg.GetSafeHwnd(), nullptr);
}

TEST(Dialog, DestroyingTheObjectDestroysItsModelessWindow) {
  HWND h;
  {
    CDialog dlg(kPlainDialog);
    ASSERT_TRUE(dlg.Create());
    h = dlg.GetSafeHwnd();
    EXPECT_TRUE(IsWindow(h));
  }
  EXPECT_FALSE(IsWindow(h));
}

TEST(Dialog, APageMadeDuringInitDialogBindsToItsOwnObject) {
  CProbeDlg frame(kPlainDialog);
  frame.makePage = true;
  ASSERT_TRUE(frame.Create());
  ASSERT_TRUE(frame.page);
  HWND pageWnd = *frame.page;
  ASSERT_TRUE(IsWindow(pageWnd));
  EXPECT_EQ(GetParent(pageWnd), frame.GetSafeHwnd());
  EXPECT_EQ(CDialog::FromHandle(pageWnd), frame.page.get());
  EXPECT_EQ(CDialog::FromHandle(frame), &frame);
  EXPECT_EQ(frame.page->seenAtInit, pageWnd);
  EXPECT_EQ(frame.page->SendMessage(kAskAnswer, 1), 4242);
  frame.EndDialog(0);  // a child goes with its parent
  // The page's object is still held by `frame.page` when its window goes, so the object can be
  // asked afterwards.
  EXPECT_FALSE(IsWindow(pageWnd));
  EXPECT_EQ(frame.page->GetSafeHwnd(), nullptr);
  EXPECT_EQ(frame.page->finals, 1);
}

// A modal dialog that runs another modal dialog from its WM_INITDIALOG.
class CNestingDlg : public CDialog {
 public:
  CNestingDlg() : CDialog(kPlainDialog) {}
  INT_PTR innerResult = 0;
  // The inner object no longer exists when the test reads this, so it may be compared as an
  // address but must not be used.
  CDialog* innerSeenByHandle = nullptr;

 protected:
  BOOL OnInitDialog() override {
    CCancelInner inner(&innerSeenByHandle);
    std::vector<WORD> t = EmptyTemplate(WS_POPUP | WS_CAPTION);
    // Runs a complete modal loop while the outer WM_INITDIALOG is still being handled, so two
    // dialogs are bound on one thread at once.
    innerResult = inner.DoModalIndirect(AsTemplate(t));
    // Ends the outer dialog before its initialisation has returned; DoModal still gives IDOK.
    EndDialog(IDOK);
    return TRUE;
  }

 private:
  class CCancelInner : public CDialog {
   public:
    explicit CCancelInner(CDialog** seen) : seen_(seen) {}

   protected:
    BOOL OnInitDialog() override {
      *seen_ = CDialog::FromHandle(hwnd_);
      EndDialog(55);
      return TRUE;
    }

   private:
    CDialog** seen_;
  };
};

TEST(Dialog, ModalInsideModalInitDialog) {
  CNestingDlg outer;
  EXPECT_EQ(outer.DoModal(), IDOK);
  EXPECT_EQ(outer.innerResult, 55);
  EXPECT_NE(outer.innerSeenByHandle, nullptr);
  EXPECT_NE(outer.innerSeenByHandle, &outer);
}

// ATL-style: the template id comes from the class, and there is no implicit IDCANCEL.
class CAtlStyleDlg : public CDialogImpl<CAtlStyleDlg> {
 public:
  // CDialogImpl reads the template id from this name, so DoModal needs no id.
  enum { IDD = kPlainDialog };
  int cancels = 0;
  LPARAM initParam = 0;
  BEGIN_MSG_MAP(CAtlStyleDlg)
  MESSAGE_HANDLER(WM_INITDIALOG, OnInit)
  COMMAND_ID_HANDLER(IDCANCEL, OnCancelCmd)
  END_MSG_MAP()
  LRESULT OnInit(UINT, WPARAM, LPARAM lp, BOOL&) {
    // The queue then holds IDCANCEL, IDOK, IDCANCEL: the first cancel posts another and ends
    // nothing, the OK has no entry, and the second cancel ends with 900. Were one of the commands
    // closing the dialog by itself, the count of 2 and the 900 would not come about.
    PostMessage(WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED));
    PostMessage(WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED));  // not in the map: ignored
    initParam = lp;
    return TRUE;
  }
  LRESULT OnCancelCmd(WORD, WORD, HWND, BOOL&) {
    if (++cancels == 1) {
      PostMessage(WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED));
      return 0;
    }
    EndDialog(900);
    return 0;
  }
};

TEST(Dialog, AtlStyleDialogTakesItsTemplateFromTheClass) {
  CAtlStyleDlg dlg;
  EXPECT_EQ(dlg.DoModal(nullptr, 3), 900);
  EXPECT_EQ(dlg.cancels, 2);
  EXPECT_EQ(dlg.initParam, 3);
}

// ---- reflection ---------------------------------------------------------------------

class CDrawnButton : public CWnd {
 public:
  int drawn = 0;
  BEGIN_MSG_MAP(CDrawnButton)
  MESSAGE_HANDLER(OCM_DRAWITEM, OnDrawItem)
  END_MSG_MAP()
  LRESULT OnDrawItem(UINT, WPARAM, LPARAM lp, BOOL&) {
    auto* dis = reinterpret_cast<DRAWITEMSTRUCT*>(lp);
    // The handle in the structure shows that the reflected message is about this very control.
    if (dis->hwndItem == hwnd_) ++drawn;
    return TRUE;
  }
};

class CColoredLabel : public CWnd {
 public:
  // Owned by the label and deleted in its destructor, since the message's receiver only uses the
  // brush for painting. The test compares the handle to see whose answer came back.
  HBRUSH brush = CreateSolidBrush(RGB(0, 200, 0));
  int clicked = 0;
  ~CColoredLabel() override { DeleteObject(brush); }
  BEGIN_MSG_MAP(CColoredLabel)
  MESSAGE_HANDLER(OCM_CTLCOLORSTATIC, OnColor)
  MESSAGE_HANDLER(OCM_COMMAND, OnCommand)
  END_MSG_MAP()
  LRESULT OnColor(UINT, WPARAM, LPARAM, BOOL&) { return reinterpret_cast<LRESULT>(brush); }
  LRESULT OnCommand(UINT, WPARAM wp, LPARAM, BOOL&) {
    if (HIWORD(wp) == STN_CLICKED) ++clicked;
    return 0;
  }
};

class CReflectingDlg : public CDialog {
 public:
  CReflectingDlg() : CDialog(kControlsDialog) {}
  CDrawnButton button;
  CColoredLabel label;
  int commandsSeenByDialog = 0;
  BEGIN_MSG_MAP(CReflectingDlg)
  COMMAND_ID_HANDLER(kDrawn, OnDrawnCommand)
  CHAIN_MSG_MAP(CDialog)
  END_MSG_MAP()

 protected:
  BOOL OnInitDialog() override {
    // Reflection finds a control through its object, so the controls are bound before the first
    // painting.
    button.SubclassDlgItem(kDrawn, hwnd_);
    label.SubclassDlgItem(kLabel, hwnd_);
    return FALSE;  // no focus, so the host is never activated
  }

 private:
  // The button has no entry for OCM_COMMAND, so its click stays unanswered there and comes to the
  // dialog's own map.
  LRESULT OnDrawnCommand(WORD, WORD, HWND, BOOL&) {
    ++commandsSeenByDialog;
    return 0;
  }
};

TEST(Reflection, ChildrenAnswerTheirOwnNotificationsThroughTheirObjects) {
  // A caption-less host shown without activation: Wine leaves such a window unmanaged,
  // so hiding it does not wait for a window manager.
  HWND host = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 300, 150, nullptr, nullptr,
                              nullptr, nullptr);
  CReflectingDlg dlg;
  ASSERT_TRUE(dlg.Create(host));
  ShowWindow(host, SW_SHOWNA);
  // RDW_UPDATENOW paints before the call returns, so the count can be read on the next line
  // without a message loop.
  RedrawWindow(host, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
  EXPECT_GT(dlg.button.drawn, 0);  // the owner-drawn button drew itself

  HDC dc = GetDC(dlg);
  LRESULT brush = SendMessageW(dlg, WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc),
                               reinterpret_cast<LPARAM>(dlg.label.GetSafeHwnd()));
  EXPECT_EQ(brush, reinterpret_cast<LRESULT>(dlg.label.brush));
  // A static without an object of its own gets the dialog manager's answer.
  HWND plain =
      CreateWindowExW(0, L"STATIC", L"", WS_CHILD, 0, 0, 5, 5, dlg, nullptr, nullptr, nullptr);
  LRESULT other = SendMessageW(dlg, WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc),
                               reinterpret_cast<LPARAM>(plain));
  EXPECT_NE(other, reinterpret_cast<LRESULT>(dlg.label.brush));
  ReleaseDC(dlg, dc);

  // The label's click is reflected; the button's command stays the dialog's.
  SendMessageW(dlg, WM_COMMAND, MAKEWPARAM(kLabel, STN_CLICKED),
               reinterpret_cast<LPARAM>(dlg.label.GetSafeHwnd()));
  EXPECT_EQ(dlg.label.clicked, 1);
  SendMessageW(dlg, WM_COMMAND, MAKEWPARAM(kDrawn, BN_CLICKED),
               reinterpret_cast<LPARAM>(dlg.button.GetSafeHwnd()));
  EXPECT_EQ(dlg.commandsSeenByDialog, 1);
  // The dialog is a child of the host and goes with it. Both controls' objects outlive their
  // windows, as they are members of `dlg`.
  DestroyWindow(host);
  EXPECT_EQ(dlg.GetSafeHwnd(), nullptr);
}

// ---- message loop -------------------------------------------------------------------

class CSwallow : public CMessageFilter {
 public:
  UINT what;
  int swallowed = 0;
  std::vector<std::string>* order = nullptr;
  const char* name = "";
  explicit CSwallow(UINT msg) : what(msg) {}
  BOOL PreTranslateMessage(MSG* msg) override {
    if (order && msg->message == what) order->push_back(name);
    if (msg->message != what) return FALSE;
    // TRUE ends the message here: neither the filters still to be asked nor the window get it.
    ++swallowed;
    return TRUE;
  }
};

TEST(MessageLoop, FiltersSeeMessagesFirstAndRunEndsWithTheQuitCode) {
  CProbeWnd w;
  ASSERT_NE(w.Create(nullptr, nullptr, L"loop", WS_OVERLAPPEDWINDOW), nullptr);
  std::vector<std::string> order;
  CSwallow early(kAskAnswer), late(kAskAnswer);
  early.order = late.order = &order;
  early.name = "early";
  late.name = "late";
  CMessageLoop loop;
  EXPECT_FALSE(loop.AddMessageFilter(nullptr));
  loop.AddMessageFilter(&early);
  loop.AddMessageFilter(&late);
  w.PostMessage(kAskAnswer, 1);
  w.PostMessage(kAskAnswer + 100, 1);
  // WM_QUIT comes out of the queue only after the posted messages, so both are dealt with before
  // Run() returns 17.
  PostQuitMessage(17);
  EXPECT_EQ(loop.Run(), 17);
  EXPECT_EQ(order, (std::vector<std::string>{"late"}));  // the last added swallowed it
  EXPECT_FALSE(Saw(w.seen, kAskAnswer));
  EXPECT_TRUE(Saw(w.seen, kAskAnswer + 100));
  EXPECT_TRUE(loop.RemoveMessageFilter(&late));
  EXPECT_FALSE(loop.RemoveMessageFilter(&late));

  w.PostMessage(kAskAnswer, 1);
  // TRUE says that the queue is empty and no quit was met. With `late` removed, the message now
  // reaches `early`.
  EXPECT_TRUE(loop.PumpMessages());
  EXPECT_EQ(early.swallowed, 1);
  PostQuitMessage(3);
  // FALSE reports the quit. The message is posted again, so that the loop around this one can end
  // with the same code.
  EXPECT_FALSE(loop.PumpMessages());
  MSG quit;
  ASSERT_TRUE(PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));  // posted again
  EXPECT_EQ(quit.wParam, 3u);
  w.DestroyWindow();
}

TEST(MessageLoop, AModelessDialogAsFilterGetsItsKeyboard) {
  CProbeDlg dlg(kPlainDialog);
  ASSERT_TRUE(dlg.Create());
  CMessageLoop loop;
  loop.AddMessageFilter(&dlg);
  HWND edit = dlg.GetDlgItem(kNameEdit);
  // Posted to the edit control, not to the dialog: as a filter the dialog must also recognise the
  // keys of its children.
  PostMessageW(edit, WM_KEYDOWN, VK_ESCAPE, 1);
  loop.PumpMessages();
  EXPECT_FALSE(dlg.IsWindow());  // Escape became IDCANCEL, which ended the dialog
  loop.RemoveMessageFilter(&dlg);
}

// ---- device contexts ----------------------------------------------------------------

TEST(Gdi, ScopedSelectionPutsTheOldObjectBack) {
  platform::ScopedMemoryDc dc(CreateCompatibleDC(nullptr));
  HGDIOBJ before = GetCurrentObject(dc.get(), OBJ_BRUSH);
  platform::ScopedBrush brush(CreateSolidBrush(RGB(1, 2, 3)));
  {
    // The selection has the innermost scope, so the old brush is back in the context before the
    // new one is deleted; a GDI object must not be deleted while it is selected.
    platform::ScopedSelectObject select(dc.get(), brush.get());
    EXPECT_EQ(GetCurrentObject(dc.get(), OBJ_BRUSH), brush.get());
  }
  EXPECT_EQ(GetCurrentObject(dc.get(), OBJ_BRUSH), before);
}

TEST(Menu, OwnsAndReleasesItsHandle) {
  CMenu m;
  EXPECT_TRUE(m.CreatePopupMenu());
  EXPECT_FALSE(m.CreateMenu());  // already holds one
  HMENU h = m.GetSafeHmenu();
  EXPECT_TRUE(IsMenu(h));
  EXPECT_EQ(m.Detach(), h);
  EXPECT_TRUE(IsMenu(h));
  EXPECT_TRUE(m.Attach(h));
  EXPECT_TRUE(m.DestroyMenu());
  EXPECT_FALSE(IsMenu(h));
  // The handle was given up by the call before, so there is nothing left to destroy.
  EXPECT_FALSE(m.DestroyMenu());

  ASSERT_TRUE(m.CreatePopupMenu());
  CMenu sub;
  ASSERT_TRUE(sub.CreatePopupMenu());
  EXPECT_TRUE(sub.AppendMenu(MF_STRING, 32774, L"\u5F00\u673A\u81EA\u52A8\u8FD0\u884C"));
  EXPECT_TRUE(m.AppendMenu(MF_POPUP, reinterpret_cast<UINT_PTR>(sub.GetSafeHmenu()), L"tray"));
  // Destroying a menu destroys its submenus too. If `sub` kept the handle, it would be destroyed
  // twice.
  HMENU popup = sub.Detach();  // owned by the menu now
  EXPECT_EQ(m.GetMenuItemCount(), 1);
  EXPECT_EQ(m.GetSubMenu(0), popup);
  // CheckMenuItem returns the former state and searches by command id, submenus included, so the
  // item is found although it was added to `popup`.
  EXPECT_EQ(m.CheckMenuItem(32774, MF_CHECKED), static_cast<DWORD>(MF_UNCHECKED));
  EXPECT_FALSE(m.LoadMenu(nullptr, 109));  // already holds one
}
