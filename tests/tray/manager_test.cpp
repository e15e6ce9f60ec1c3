// The pop-up manager: notifications become messages to the tray window, requests that
// are not readable prompts are answered empty at once, prompts are stacked in columns
// from the work area's corner, and withdrawn or destroyed prompts leave the stack.
#include <gtest/gtest.h>

#include <windows.h>

#include <memory>
#include <vector>

#include "pop_payloads.h"
#include "pop_wnd_mgr.h"
#include "tooltip_mgr.h"
#include "tray_gui_kit.h"
#include "tray_messages.h"
#include "tray_wire.h"
#include "wnd.h"

using namespace traytest;

namespace {

// What happened to the fake prompts, kept beyond their lives.
struct PromptLog {
  std::vector<int> destroyed;
  std::vector<int> hidden;
  std::vector<RECT> shownAt;
};

class FakePrompt : public KPopItem {
 public:
  FakePrompt(int id, RECT rect, PromptLog* log) : rect_(rect), log_(log) { id_ = id; }
  void DestroyWindow() override {
    log_->destroyed.push_back(id_);
    delete this;  // as a prompt does after its window's last message
  }
  void GetRect(RECT* r) override { *r = rect_; }
  void Show(const RECT* place) override {
    place_ = *place;
    shown_ = true;
    log_->shownAt.push_back(*place);
  }
  void Hide() override {
    shown_ = false;
    log_->hidden.push_back(id_);
  }
  void MoveTo(const RECT& r) { rect_ = r; }

 private:
  RECT rect_;
  PromptLog* log_;
};

// A manager whose prompts are fakes of a set size at set places, in a set work area.
class StackManager : public KPopWndMgr {
 public:
  explicit StackManager(PromptLog* external = nullptr) : log(external ? *external : own) {}
  RECT work = {0, 0, 1000, 700};
  SIZE size = {400, 300};
  std::vector<RECT> nextRects;  // where each next prompt's window is
  PromptLog own;
  PromptLog& log;
  bool refuse = false;

  KPopItem* CreatePrompt(int id, const uint8_t*, uint32_t) override {
    if (refuse) return nullptr;
    RECT r = {0, 0, size.cx, size.cy};
    if (!nextRects.empty()) {
      r = nextRects.front();
      nextRects.erase(nextRects.begin());
    }
    return new FakePrompt(id, r, &log);
  }

 protected:
  RECT WorkArea() override { return work; }
};

bool SameRect(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

}  // namespace

TEST(PromptStack, TheFirstPlaceSitsInTheWorkAreaCorner) {
  StackManager m;
  RECT place;
  ASSERT_TRUE(m.FindPromptPlace(&place, 400, 300));
  EXPECT_TRUE(SameRect(place, RECT{600, 400, 1000, 700}));
}

TEST(PromptStack, PlacesStackUpwardsThenStartNewColumns) {
  StackManager m;
  m.nextRects = {RECT{600, 400, 1000, 700}, RECT{600, 100, 1000, 400}, RECT{200, 400, 600, 700}};
  uint8_t any[8] = {8, 0, 0, 0, 1, 0, 0, 0};
  ASSERT_EQ(m.ShowPrompt(1, any, 8), S_OK);  // first: the corner
  ASSERT_EQ(m.ShowPrompt(2, any, 8), S_OK);  // room above the first
  ASSERT_EQ(m.ShowPrompt(3, any, 8), S_OK);  // no room above the second: a new column
  ASSERT_EQ(m.log.shownAt.size(), 3u);
  EXPECT_TRUE(SameRect(m.log.shownAt[0], RECT{600, 400, 1000, 700}));
  EXPECT_TRUE(SameRect(m.log.shownAt[1], RECT{600, 100, 1000, 400}));
  EXPECT_TRUE(SameRect(m.log.shownAt[2], RECT{200, 400, 600, 700}));
  EXPECT_EQ(m.prompts().size(), 3u);
}

// Whether a prompt leaves room above it is judged by the new prompt's height.
TEST(PromptStack, RoomAboveIsMeasuredWithTheNewPromptsHeight) {
  StackManager m;
  m.nextRects = {RECT{600, 400, 1000, 700}, RECT{600, 100, 1000, 400}};
  uint8_t any[8] = {8, 0, 0, 0, 1, 0, 0, 0};
  ASSERT_EQ(m.ShowPrompt(1, any, 8), S_OK);
  ASSERT_EQ(m.ShowPrompt(2, any, 8), S_OK);
  RECT place;
  ASSERT_TRUE(m.FindPromptPlace(&place, 100, 90));  // 100 >= 90: above the second
  EXPECT_TRUE(SameRect(place, RECT{900, 10, 1000, 100}));
  ASSERT_TRUE(m.FindPromptPlace(&place, 150, 150));  // 100 < 150: next column
  EXPECT_TRUE(SameRect(place, RECT{450, 550, 600, 700}));
}

TEST(PromptStack, AWorkAreaLowerThanThePromptDropsItWithoutAnAnswer) {
  StackManager m;
  m.work = RECT{0, 0, 1000, 250};
  uint8_t any[8] = {8, 0, 0, 0, 1, 0, 0, 0};
  EXPECT_EQ(m.ShowPrompt(5, any, 8), S_OK);
  EXPECT_TRUE(m.prompts().empty());
  EXPECT_EQ(m.log.destroyed, std::vector<int>{5});
  EXPECT_TRUE(m.log.shownAt.empty());
}

TEST(PromptStack, AnsweredPromptsNoLongerTakePlace) {
  StackManager m;
  m.nextRects = {RECT{600, 400, 1000, 700}};
  uint8_t any[8] = {8, 0, 0, 0, 1, 0, 0, 0};
  ASSERT_EQ(m.ShowPrompt(1, any, 8), S_OK);
  RECT above;
  ASSERT_TRUE(m.FindPromptPlace(&above, 400, 300));
  EXPECT_EQ(above.bottom, 400);
  ASSERT_EQ(m.RemovePrompt(1), S_OK);
  RECT place;
  ASSERT_TRUE(m.FindPromptPlace(&place, 400, 300));
  EXPECT_EQ(place.bottom, 700);
}

TEST(RemovePrompt, TakesEveryPromptOfTheIdAndNothingElse) {
  StackManager m;
  m.work = RECT{0, 0, 5000, 5000};
  uint8_t any[8] = {8, 0, 0, 0, 1, 0, 0, 0};
  EXPECT_EQ(m.RemovePrompt(7), E_FAIL);  // nothing open at all
  ASSERT_EQ(m.ShowPrompt(7, any, 8), S_OK);
  ASSERT_EQ(m.ShowPrompt(8, any, 8), S_OK);
  ASSERT_EQ(m.ShowPrompt(7, any, 8), S_OK);
  EXPECT_EQ(m.RemovePrompt(99), S_OK);  // no such prompt: nothing changes
  EXPECT_EQ(m.prompts().size(), 3u);
  EXPECT_TRUE(m.log.destroyed.empty());
  EXPECT_EQ(m.RemovePrompt(7), S_OK);
  ASSERT_EQ(m.prompts().size(), 1u);
  EXPECT_EQ(m.prompts()[0]->id(), 8);
  EXPECT_EQ(m.log.hidden, (std::vector<int>{7, 7}));
  EXPECT_EQ(m.log.destroyed, (std::vector<int>{7, 7}));
}

TEST(RemovePrompt, DestroyingTheManagerDestroysOpenPromptsUnanswered) {
  PromptLog log;
  auto m = std::make_unique<StackManager>(&log);
  m->work = RECT{0, 0, 5000, 5000};
  uint8_t any[8] = {8, 0, 0, 0, 1, 0, 0, 0};
  ASSERT_EQ(m->ShowPrompt(3, any, 8), S_OK);
  ASSERT_EQ(m->ShowPrompt(4, any, 8), S_OK);
  m.reset();
  EXPECT_EQ(log.destroyed, (std::vector<int>{3, 4}));
  EXPECT_TRUE(log.hidden.empty());
}

// --- with the notification object of the Lumo.dll double ---------------------------------

class ManagerWithService : public ::testing::Test {
 protected:
  void SetUp() override {
    Lumo<LumoTestResetFn>("LumoTest_Reset")();
    window_ = CreateWindowExW(0, L"STATIC", L"tray", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                              nullptr, nullptr);
    ASSERT_TRUE(window_);
    // The window of these tests records what the manager sends it.
    previous_ = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(window_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&Record)));
    manager_ = std::make_unique<StackManager>();
    manager_->work = RECT{0, 0, 5000, 5000};
    manager_->Init(window_);
  }
  void TearDown() override {
    if (manager_) manager_->DestroyBalloons();
    manager_.reset();
    DestroyWindow(window_);
  }

  struct Seen {
    UINT message;
    int id;
    Bytes payload;
    bool nullPayload;
  };
  static LRESULT CALLBACK Record(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_POP_REQUEST || msg == WM_POP_BALLOON || msg == WM_POP_CANCEL) {
      auto* r = reinterpret_cast<const PopNotifyRecord*>(wp);
      seen_.push_back(Seen{msg, r->id,
                           r->payload ? Bytes(r->payload, r->payload + r->length) : Bytes(),
                           r->payload == nullptr});
      return 1;
    }
    return CallWindowProcW(previous_, h, msg, wp, lp);
  }

  QuickBalloons quick_;
  HWND window_ = nullptr;
  static inline WNDPROC previous_ = nullptr;
  static inline std::vector<Seen> seen_;
  std::unique_ptr<StackManager> manager_;
};

TEST_F(ManagerWithService, RegistersForTheTypeMaskAndTurnsTypesIntoMessages) {
  EXPECT_EQ(Lumo<LumoTestAdviseMaskFn>("LumoTest_AdviseMask")(), 0x41Fu);
  ASSERT_TRUE(manager_->notifyService());
  ASSERT_TRUE(manager_->areaQuestion());
  seen_.clear();
  Bytes p = Envelope(1, Bytes(4, 0xAB));
  auto fire = Lumo<LumoTestFireNotifyFn>("LumoTest_FireNotify");
  OnOtherThread([&] {
    for (int type : {1, 2, 16, 4, 8, 1024, 0, -1})
      fire(type, 40 + type, p.data(), uint32_t(p.size()));
  });
  ASSERT_EQ(seen_.size(), 3u);  // types other than 1, 2 and 16 are ignored
  EXPECT_EQ(seen_[0].message, WM_POP_REQUEST);
  EXPECT_EQ(seen_[0].id, 41);
  EXPECT_EQ(seen_[0].payload, p);
  EXPECT_EQ(seen_[1].message, WM_POP_BALLOON);
  EXPECT_EQ(seen_[2].message, WM_POP_CANCEL);
  EXPECT_EQ(seen_[2].id, 56);
}

// Without a service on the pipe the start-up probe fails: the error balloon shows.
TEST_F(ManagerWithService, TheProbeOfAnAbsentServiceShowsTheErrorBalloon) {
  ASSERT_TRUE(manager_->balloons());
  EXPECT_TRUE(manager_->balloons()->infoBalloon().IsShown());
  EXPECT_EQ(manager_->balloons()->infoBalloon().type(), int(kPopServiceDown));
}

TEST_F(ManagerWithService, WhatIsNoReadablePromptIsAnsweredEmptyAtOnce) {
  manager_->refuse = true;
  int before = LumoReplyCount();
  uint8_t any[8] = {8, 0, 0, 0, 1, 0, 0, 0};
  EXPECT_EQ(manager_->ShowPrompt(77, any, 8), E_FAIL);
  ASSERT_EQ(LumoReplyCount(), before + 1);
  LumoReply r = LumoGetReply(before);
  EXPECT_EQ(r.id, 77);
  EXPECT_EQ(r.length, 0);
  EXPECT_TRUE(manager_->prompts().empty());
}

// The real prompt builder refuses everything that is not a whole request of kind 1.
TEST_F(ManagerWithService, TheBuilderRefusesShortUnknownAndUnreadableRequests) {
  KPopWndMgr real;
  AppRequest good;
  Bytes request = Request(good);
  Bytes wrongKind = request;
  wrongKind[4] = 3;
  struct Case {
    const char* what;
    Bytes payload;
    uint32_t length;
  } cases[] = {
      {"null", {}, 0},
      {"1 byte", Bytes(1, 1), 1},
      {"7 bytes", Bytes(7, 1), 7},
      {"envelope only", Envelope(1), 8},
      {"kind 3", wrongKind, uint32_t(wrongKind.size())},
      {"kind 99", Envelope(99, Bytes(100, 0)), 108},
      {"cut", request, uint32_t(request.size() - 1)},
  };
  for (const Case& c : cases) {
    const uint8_t* p = c.payload.empty() ? nullptr : c.payload.data();
    EXPECT_EQ(real.CreatePrompt(1, p, c.length), nullptr) << c.what;
  }
}
