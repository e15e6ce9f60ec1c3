// The wizard frame in real windows: the page list and activation rules of the base
// frame, the first page, the Back/Next tables, the cancel rules, the silent mode, the
// stop message and the finish state.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <thread>

#include "app_resource.h"
#include "app_testkit.h"
#include "pending_page.h"
#include "update_app.h"
#include "update_data.h"
#include "update_dlg.h"
#include "update_item.h"
#include "vqlang.h"

using app_test::HasLine;
using app_test::Logged;
using app_test::PumpUntil;

namespace {

// A page that records what the frame asks of it.
class ProbePage : public CPendingPage, public IStoppablePage {
 public:
  explicit ProbePage(int id) : CPendingPage(id) {}
  // The call is counted even when the page refuses, so a test can tell a page that was asked and
  // said 0 from one that was never asked.
  int OnSetActive() override {
    ++activations;
    return acceptSetActive;
  }
  int OnKillActive() override {
    ++deactivations;
    return acceptKillActive;
  }
  // No thread stands behind this page; the count shows whether a cancel got as far as asking the
  // page to stop its work.
  void StopWorker() override { ++stops; }
  int acceptSetActive = 1;
  int acceptKillActive = 1;
  int activations = 0;
  int deactivations = 0;
  int stops = 0;
};

// Holds one frame at a time. The pointers in probes_ do not own their pages: the frame does, so
// they go stale when frame_ is reset or replaced, and Open() overwrites them with the new frame's
// pages.
class Frame : public app_test::WizardTest {
 protected:
  void TearDown() override {
    // A test may have closed the window already, so it is destroyed only if it still exists, and
    // before the frame object behind it is released.
    if (frame_ && frame_->IsWindow()) frame_->DestroyWindow();
    frame_.reset();
    WizardTest::TearDown();
  }
  // A frame whose eight pages are probes; its window is made.
  CUpdateDlg& Open() {
    // Assigning here deletes the frame of an earlier Open(), so references to that frame end with
    // this line. Tests that open a second frame close the first one's window beforehand.
    frame_ = std::make_unique<CUpdateDlg>();
    for (int id : CUpdateDlg::kPageIds) {
      auto page = std::make_unique<ProbePage>(id);
      // The raw pointer has to be taken before the move, which leaves page null.
      probes_[id] = page.get();
      frame_->ReplacePage(id, std::move(page));
    }
    EXPECT_TRUE(frame_->Create(nullptr));
    return *frame_;
  }
  // Messages pass the frame's filter first, as in its own loop.
  bool PumpFrame(const std::function<bool()>& until, DWORD ms) {
    const DWORD start = GetTickCount();
    for (;;) {
      MSG msg;
      while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        // A message the filter takes is finished and must not be dispatched as well. The window is
        // checked for each message because an earlier one may have closed it.
        if (frame_ && frame_->IsWindow() && frame_->PreTranslateMessage(&msg)) continue;
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
      }
      if (until()) return true;
      // The unsigned difference stays right when the tick count wraps. The condition gets one last
      // look at the deadline.
      if (GetTickCount() - start >= ms) return until();
      // Wakes on input or after 10 ms, so a condition that changes without a message is still
      // noticed.
      MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
  }
  bool Closed() const { return !frame_->IsWindow(); }
  // Sent, not posted: the frame's handler, with any question it asks, has run when this returns.
  // The closing itself may take further messages, hence the pumping in the tests.
  void Command(int id) { frame_->SendMessage(WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0); }

  std::unique_ptr<CUpdateDlg> frame_;
  std::map<int, ProbePage*> probes_;
};

// Finds the first top-level window of the system's dialog class, #32770, and stores it through the
// LPARAM. Returning FALSE ends the enumeration there; if nothing matches, the caller's handle
// stays as it was.
BOOL CALLBACK FindDialog(HWND h, LPARAM out) {
  wchar_t name[16] = {};
  GetClassNameW(h, name, 16);
  if (wcscmp(name, L"#32770") != 0) return TRUE;
  *reinterpret_cast<HWND*>(out) = h;
  return FALSE;
}

// ---- the base frame -------------------------------------------------------------------

TEST_F(Frame, APageIdIsListedOnceAndTheListKeepsItsOrder) {
  CUpdateDlg& f = Open();
  // These pages live on the stack and die before the fixture's frame does, so the two that get
  // listed are removed again before the test ends.
  ProbePage extra(400), head(401), again(130);
  EXPECT_EQ(f.AddPage(&again, 130, true), 0);  // already listed
  EXPECT_EQ(f.AddPage(&extra, 400, true), 1);
  EXPECT_EQ(f.InsertPage(&head, 401, true, 0), 1);
  const std::list<int> expected = {401, 255, 134, 132, 130, 133, 259, 256, 261, 400};
  EXPECT_EQ(f.PageIds(), expected);
  EXPECT_EQ(f.SetStartPageId(999), 0);
  EXPECT_EQ(f.SetStartPageId(400), 1);
  EXPECT_EQ(f.RemovePage(400, true), 1);
  // The start page was set to 400 above; removing that page clears the choice instead of leaving
  // an id that is not in the list.
  EXPECT_EQ(f.GetStartPageId(), -1);  // no longer listed
  EXPECT_EQ(f.RemovePage(401, true), 1);
}

TEST_F(Frame, ARefusedSwitchLeavesTheCurrentPage) {
  CUpdateDlg& f = Open();
  ASSERT_EQ(f.GetActivePageId(), 130);
  // The new page refuses here; further down it is the current page that will not be left.
  probes_[132]->acceptSetActive = 0;
  EXPECT_EQ(f.SetActivePageById(132), 0);
  EXPECT_EQ(f.GetActivePageId(), 130);
  probes_[130]->acceptKillActive = 0;
  EXPECT_EQ(f.SetActivePageById(134), 0);
  EXPECT_EQ(f.GetActivePageId(), 130);
  // The current page is asked first: once 130 refuses to be left, 134 is not even asked.
  EXPECT_EQ(probes_[134]->activations, 0);
  EXPECT_EQ(f.SetActivePageById(555), 0);
}

TEST_F(Frame, PageMessagesAnswerOnlyTheFramesOwnParameters) {
  CUpdateDlg& f = Open();
  ProbePage* page = probes_[130];
  EXPECT_EQ(page->SendMessage(WM_PAGE_CREATED, kSheetCheckW, kSheetCheckL), 1);
  // The two check values mark a message as the frame's own. With other parameters the page answers
  // 0, and the close message below leaves the window standing.
  EXPECT_EQ(page->SendMessage(WM_PAGE_CREATED, 1, 2), 0);
  f.SendMessage(WM_SHEET_CLOSE, 1, 2);
  EXPECT_TRUE(f.IsWindow());
  f.SendMessage(WM_SHEET_CLOSE, kSheetCheckW, kSheetCheckL);
  EXPECT_FALSE(f.IsWindow());
}

// ---- first page and tables ------------------------------------------------------------

TEST_F(Frame, TheFirstPageFollowsTheSwitches) {
  // The custom switch wins over connect: {1, 1, 0} opens 255. Connect alone opens 256, but
  // together with continue it goes straight to 130 with method 1. Continue without connect changes
  // nothing: page 130, method 0.
  const struct {
    int custom, connect, cont;
    int page, method;
  } cases[] = {
      {0, 0, 0, 130, 0}, {1, 1, 0, 255, 0}, {0, 1, 0, 256, 0}, {0, 1, 1, 130, 1}, {0, 0, 1, 130, 0},
  };
  for (const auto& c : cases) {
    // Every row starts from fresh data, so neither the switches of the row before nor anything its
    // frame changed carries over.
    ResetUpdateData();
    g_UpdateData.nSourceMode = SOURCE_INTERNET;
    g_UpdateData.bCustom = c.custom;
    g_UpdateData.bConnect = c.connect;
    g_UpdateData.bContinue = c.cont;
    CUpdateDlg& f = Open();
    EXPECT_EQ(f.GetActivePageId(), c.page) << c.custom << c.connect << c.cont;
    EXPECT_EQ(f.ConnectionMethod(), c.method) << c.custom << c.connect << c.cont;
    f.DestroyWindow();
  }
}

TEST_F(Frame, AWindowsSyncRunWithoutTheProductStartsLocallyOnTheUpdatePage) {
  ResetUpdateData();
  g_UpdateData.nSourceMode = SOURCE_INSTALLED_PRODUCT;
  CUpdateDlg& f = Open();
  EXPECT_EQ(f.GetActivePageId(), 133);
  // Making the frame rewrites the source mode itself, so the value set before Open() is gone by
  // now.
  EXPECT_EQ(g_UpdateData.nSourceMode, SOURCE_LOCAL_FOLDER);
  EXPECT_TRUE(HasLine(app_test::LogLines(*install_), Logged(33023)));
}

TEST_F(Frame, NextAndBackFollowTheTables) {
  UpdateItem* item = NewUpdateItem();
  // A row whose back equals its from stays where it is, as 255 does. From 130 an empty list leads
  // to 133, a non-empty one to 132, and to 134 if a self-update is pending or the run is silent or
  // automatic. From 132 the type mask decides: 0 skips the download and goes to 133, while 4 goes
  // to 134.
  const struct {
    int from;
    bool items, selfUpdate, silent, automatic;
    uint32_t mask;
    int method, source;
    int next, back;
  } cases[] = {
      {255, false, false, false, false, 0, 0, SOURCE_INTERNET, 130, 255},
      {255, false, false, false, false, 0, 0, SOURCE_LOCAL_FOLDER, 133, 255},
      {256, false, false, false, false, 0, 3, SOURCE_INTERNET, 130, 256},
      {256, false, false, false, false, 0, 1, SOURCE_INTERNET, 259, 256},
      {259, false, false, false, false, 0, 0, SOURCE_INTERNET, 261, 256},
      {261, false, false, false, false, 0, 0, SOURCE_INTERNET, 130, 259},
      {130, false, false, false, false, 0, 0, SOURCE_INTERNET, 133, 130},
      {130, true, true, false, false, 0, 0, SOURCE_INTERNET, 134, 130},
      {130, true, false, true, false, 0, 0, SOURCE_INTERNET, 134, 130},
      {130, true, false, false, true, 0, 0, SOURCE_INTERNET, 134, 130},
      {130, true, false, false, false, 0, 0, SOURCE_INTERNET, 132, 130},
      {132, true, false, false, false, 0, 0, SOURCE_INTERNET, 133, 130},
      {132, true, false, false, false, 4, 0, SOURCE_INTERNET, 134, 130},
      {134, true, false, false, false, 4, 0, SOURCE_INTERNET, 133, 132},
  };
  CUpdateDlg& f = Open();
  for (const auto& c : cases) {
    // One item is enough, since the rows differ only in whether the list is empty.
    g_UpdateItemList.head = c.items ? item : nullptr;
    g_UpdateData.bSelfUpdatePending = c.selfUpdate;
    g_UpdateData.bAutoRun = c.silent;
    g_UpdateData.bAutoMode = c.automatic;
    g_UpdateData.dwTypeMask = c.mask;
    g_UpdateData.nSourceMode = c.source;
    f.SetConnectionMethod(c.method);
    ASSERT_EQ(f.SetActivePageById(c.from), 1);
    f.GoNext(false);
    EXPECT_EQ(f.GetActivePageId(), c.next) << "next from " << c.from;
    // GoNext has moved the frame, so the starting page is set again before Back is tried.
    ASSERT_EQ(f.SetActivePageById(c.from), 1);
    f.GoBack(false);
    EXPECT_EQ(f.GetActivePageId(), c.back) << "back from " << c.from;
  }
  // The last row leaves the item in the global list; it is taken out before it is freed so that
  // the head does not dangle.
  g_UpdateItemList.head = nullptr;
  g_UpdateData.bAutoRun = 0;
  FreeUpdateItem(item);
}

TEST_F(Frame, NextOnTheUpdatePageClosesWithTheHotFix) {
  CUpdateDlg& f = Open();
  f.SetActivePageById(133);
  // In the finish state the report button shows and Cancel is hidden, Back is disabled, and Next
  // is what closes the wizard.
  f.SetFinishButtons();
  EXPECT_TRUE(IsWindowVisible(f.GetDlgItem(IDC_REPORT_BTN)));
  EXPECT_FALSE(IsWindowVisible(f.GetDlgItem(IDC_CANCEL_BTN)));
  EXPECT_FALSE(IsWindowEnabled(f.GetDlgItem(IDC_BACK_BTN)));
  EXPECT_TRUE(IsWindowEnabled(f.GetDlgItem(IDC_NEXT_BTN)));
  Command(IDC_NEXT_BTN);
  EXPECT_TRUE(PumpUntil([&] { return Closed(); }, 5000));
  EXPECT_EQ(calls_.hotFix, 1);
  EXPECT_TRUE(calls_.boxes.empty());
}

// ---- cancel ---------------------------------------------------------------------------

TEST_F(Frame, ASecondCancelWithin400MsIsIgnored) {
  // The clock is the test's own: the first cancel comes at 5000, the one at 5399 is dropped, and
  // the one at 5400 counts. The dropped press does not restart the interval, or the third, 1 ms
  // after it, would be dropped too.
  DWORD now = 5000;
  GetAppServices().tickCount = [&] { return now; };
  // Declining keeps the wizard open for the next press, and a declined question leaves no 1300
  // line in the log.
  calls_.boxAnswer = [](const app_test::Box&) { return IDCANCEL; };
  Open().SetActivePageById(255);
  Command(IDC_CANCEL_BTN);
  now += 399;
  Command(IDC_CANCEL_BTN);
  EXPECT_EQ(calls_.boxes.size(), 1u);
  now += 1;
  // The other cancel command goes through the same interval and asks the same question.
  Command(ID_WIZARD_CANCEL);
  EXPECT_EQ(calls_.boxes.size(), 2u);
  EXPECT_EQ(calls_.boxes[0].text, LangString(10));
  EXPECT_EQ(calls_.boxes[0].caption, LangString(11));
  EXPECT_EQ(calls_.boxes[0].type, static_cast<UINT>(MB_OKCANCEL | MB_ICONQUESTION));
  EXPECT_FALSE(HasLine(app_test::LogLines(*install_), Logged(1300)));
  EXPECT_FALSE(Closed());
}

TEST_F(Frame, ConfirmedCancelClosesWithoutTheHotFix) {
  Open().SetActivePageById(255);
  frame_->SendMessage(WM_COMMAND, IDCANCEL, 0);  // Escape and the close box
  EXPECT_TRUE(PumpUntil([&] { return Closed(); }, 5000));
  EXPECT_EQ(calls_.boxes.size(), 1u);
  // Leaving by a confirmed cancel skips the hot fix, unlike leaving from the update page.
  EXPECT_EQ(calls_.hotFix, 0);
  EXPECT_EQ(app_test::CountLines(app_test::LogLines(*install_), Logged(1300)), 1);
}

TEST_F(Frame, TheUpdatePageRefusesToCloseWhileItInstalls) {
  CUpdateDlg& f = Open();
  f.SetActivePageById(133);
  // While closing is not allowed, Cancel shows a notice, text 87, and whatever the user answers
  // the wizard stays.
  GetUpdateApp().SetMayClose(0);
  Command(IDC_CANCEL_BTN);
  ASSERT_EQ(calls_.boxes.size(), 1u);
  EXPECT_EQ(calls_.boxes[0].text, LangString(87));
  EXPECT_EQ(calls_.boxes[0].owner, f.GetSafeHwnd());
  app_test::Pump(50);
  EXPECT_FALSE(Closed());
  GetUpdateApp().SetMayClose(1);
  // Moves the clock a second ahead; otherwise this cancel would fall within 400 ms of the first
  // and be ignored.
  GetAppServices().tickCount = [] { return GetTickCount() + 1000; };
  Command(IDC_CANCEL_BTN);
  EXPECT_TRUE(PumpUntil([&] { return Closed(); }, 5000));
  EXPECT_EQ(calls_.hotFix, 1);
  EXPECT_EQ(calls_.boxes.size(), 1u);  // no exit question on this page
}

TEST_F(Frame, CancelOnTheDownloadPagePausesItsWorkerWithTheRunEvent) {
  CUpdateDlg& f = Open();
  f.SetActivePageById(134);
  HANDLE run = GetUpdateApp().DownloadRunEvent();
  HANDLE cancel = GetUpdateApp().CancelEvent();
  // The event belongs to the application object, not to this frame, so it is cleared before the
  // test and again at its end.
  ResetEvent(cancel);
  int answer = IDCANCEL;
  bool pausedDuringQuestion = false;
  calls_.boxAnswer = [&](const app_test::Box&) {
    // A zero timeout only reads the state: WAIT_TIMEOUT means the run event is reset, which is
    // what holds the worker.
    pausedDuringQuestion = WaitForSingleObject(run, 0) == WAIT_TIMEOUT;
    return answer;
  };
  Command(IDC_CANCEL_BTN);
  EXPECT_TRUE(pausedDuringQuestion);
  EXPECT_EQ(WaitForSingleObject(run, 0), WAIT_OBJECT_0);  // refused: it runs on
  EXPECT_EQ(WaitForSingleObject(cancel, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  EXPECT_EQ(probes_[134]->stops, 0);

  answer = IDOK;
  pausedDuringQuestion = false;
  GetAppServices().tickCount = [] { return GetTickCount() + 1000; };
  Command(IDC_CANCEL_BTN);
  EXPECT_TRUE(pausedDuringQuestion);
  EXPECT_EQ(WaitForSingleObject(cancel, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(run, 0), WAIT_OBJECT_0);  // let it see the cancel
  EXPECT_EQ(probes_[134]->stops, 1);
  EXPECT_TRUE(PumpUntil([&] { return Closed(); }, 5000));
  ResetEvent(cancel);
}

TEST_F(Frame, AnAnswerThatArrivesAfterTheWizardMovedOnIsRefused) {
  // The question's own loop runs the page's queued move to the update page, which
  // installs (may-close 0): OK then must not close the wizard.
  CUpdateDlg& f = Open();
  f.SetActivePageById(134);
  // This does not keep the question from being asked on page 134; it counts once the wizard has
  // reached 133.
  GetUpdateApp().SetMayClose(0);
  calls_.boxAnswer = [&](const app_test::Box&) {
    // Plays the part of a message box's own loop: the posted move is dispatched while the frame's
    // Cancel handler is still waiting for the answer. The handler therefore has to look at the
    // current page again after the answer.
    probes_[134]->PostMessage(WM_PAGE_NEXT, 0, 0);
    PumpUntil([&] { return f.GetActivePageId() == 133; }, 2000);
    return IDOK;
  };
  Command(IDC_CANCEL_BTN);
  app_test::Pump(50);
  EXPECT_EQ(f.GetActivePageId(), 133);
  EXPECT_FALSE(Closed());
  EXPECT_FALSE(f.IsClosing());
  EXPECT_EQ(probes_[134]->stops, 0);
  // The run event is set again although the cancel was refused, so the worker is not left paused.
  EXPECT_EQ(WaitForSingleObject(GetUpdateApp().DownloadRunEvent(), 0), WAIT_OBJECT_0);
  EXPECT_FALSE(HasLine(app_test::LogLines(*install_), Logged(1300)));
}

// ---- silent mode and the stop message -------------------------------------------------

TEST_F(Frame, ASilentFrameIsNeverShown) {
  g_UpdateData.bAutoRun = 1;
  CUpdateDlg& f = Open();
  app_test::Pump(100);  // past the 10 ms timer that shows it in front
  EXPECT_FALSE(IsWindowVisible(f.GetSafeHwnd()));
  // Even a direct request to show the window is turned down in a silent run.
  f.ShowWindow(SW_SHOW);
  EXPECT_FALSE(IsWindowVisible(f.GetSafeHwnd()));
  // The test set only bAutoRun; the frame turned on the automatic mode by itself.
  EXPECT_EQ(g_UpdateData.bAutoMode, 1);
  g_UpdateData.bAutoRun = 0;
}

TEST_F(Frame, AStopWhileFilesAreInstalledWaitsUntilClosingIsAllowed) {
  CUpdateDlg& f = Open();
  f.SetActivePageById(133);
  GetUpdateApp().SetMayClose(0);
  f.PostMessage(GetUpdateApp().StopMessage());
  // The condition is never true, so this simply pumps for 700 ms. PumpFrame is needed because the
  // stop message is handled in the frame's filter.
  PumpFrame([] { return false; }, 700);
  EXPECT_FALSE(Closed());
  EXPECT_TRUE(f.StopPending());
  EXPECT_EQ(calls_.hotFix, 0);
  // No second stop is posted: the pending one has to close the wizard by itself once closing is
  // allowed.
  GetUpdateApp().SetMayClose(1);
  EXPECT_TRUE(PumpFrame([&] { return Closed(); }, 3000));
  EXPECT_EQ(calls_.hotFix, 1);
  EXPECT_TRUE(calls_.boxes.empty());
}

TEST_F(Frame, ASilentRunEndsOnAPostedStopMessageWithOneHotFix) {
  g_UpdateData.bAutoRun = 1;
  // Open() is not used because DoModal makes the window itself. DoModal also blocks this thread,
  // so the stop has to come from another one.
  frame_ = std::make_unique<CUpdateDlg>();
  for (int id : CUpdateDlg::kPageIds) frame_->ReplacePage(id, std::make_unique<ProbePage>(id));
  // Read here because inside the lambda it would give the stopper's own thread id.
  const DWORD thread = GetCurrentThreadId();
  const UINT stop = GetUpdateApp().StopMessage();
  // From outside: find the frame, then stop it twice (a broadcast reaches it again).
  std::thread stopper([thread, stop] {
    HWND found = nullptr;
    // Looks for up to about five seconds, 500 tries 10 ms apart, since the thread may start before
    // DoModal has made the window.
    for (int i = 0; i < 500 && !found; ++i) {
      EnumThreadWindows(thread, &FindDialog, reinterpret_cast<LPARAM>(&found));
      if (!found) Sleep(10);
    }
    if (found) {
      PostMessageW(found, stop, 0, 0);
      PostMessageW(found, stop, 0, 0);
    }
  });
  EXPECT_EQ(frame_->DoModal(), 1);
  // A std::thread destroyed without being joined would end the whole test program.
  stopper.join();
  EXPECT_EQ(calls_.hotFix, 1);
  g_UpdateData.bAutoRun = 0;
}

TEST_F(Frame, TheWizardsOwnMessagesEndIt) {
  CUpdateDlg& f = Open();
  // The first parameter is the id of the line to log, checked below.
  f.PostMessage(WM_WIZARD_END, 32885, 1);
  EXPECT_TRUE(PumpUntil([&] { return Closed(); }, 5000));
  EXPECT_TRUE(HasLine(app_test::LogLines(*install_), Logged(32885)));
  EXPECT_EQ(calls_.hotFix, 1);

  // This replaces the first frame, so f must not be used from here on. The hot fix count runs on
  // across both frames: one from each makes 2.
  CUpdateDlg& g = Open();
  g.PostMessage(WM_WIZARD_QUIT);
  g.PostMessage(WM_WIZARD_NOTIFY, 0, 0);  // no effect
  EXPECT_TRUE(PumpUntil([&] { return Closed(); }, 5000));
  EXPECT_EQ(calls_.hotFix, 2);
}

TEST_F(Frame, TheReportButtonOpensTheLog) {
  CUpdateDlg& f = Open();
  f.SetFinishButtons();
  Command(IDC_REPORT_BTN);
  ASSERT_EQ(calls_.opened.size(), 1u);
  EXPECT_EQ(calls_.opened[0], install_->LogPath());
}

}  // namespace
