// The application object's shutdown: the reboot offer and its answers, the news page,
// and what it starts at the end.
#include <gtest/gtest.h>

#include "app_testkit.h"
#include "scoped_handle.h"
#include "shared_wizard_state.h"
#include "update_app.h"
#include "wizard_messages.h"
#include "update_data.h"
#include "vqlang.h"

namespace {

// Runs on the full WizardTest set-up, so ShutdownUpdate and ExitInstance reach the recording
// doubles in calls_ rather than a real prompt, browser or restart.
class Shutdown : public app_test::WizardTest {};

TEST_F(Shutdown, OnlyAnExplicitOkRestartsTheComputer) {
  const struct {
    INT_PTR answer;
    bool works;
    int reboots;
    bool box;
  } cases[] = {
      {IDOK, true, 1, false},  // restarted
      {IDOK, false, 1, true},  // could not restart: the person is told
      {IDCANCEL, true, 0, false},
      {-1, true, 0, true},  // the prompt could not be shown: no restart without consent
      {IDABORT, true, 0, true},
  };
  for (const auto& c : cases) {
    // The doubles hold the address of calls_, so assigning a fresh Calls clears the counters
    // without cutting them off. It also puts rebootAnswer and rebootWorks back to their defaults,
    // which is why the case's answers are written after it.
    calls_ = app_test::Calls();
    app_test::InstallDoubles(&calls_);
    calls_.rebootAnswer = c.answer;
    calls_.rebootWorks = c.works;
    g_UpdateData.bRebootNeeded = 1;
    g_UpdateData.bAutoRun = 0;
    GetUpdateApp().ShutdownUpdate();
    EXPECT_EQ(calls_.rebootPrompts, 1) << c.answer;
    EXPECT_EQ(calls_.reboots, c.reboots) << c.answer;
    // Asserted, not just expected, because boxes[0] is read next. The double counts a restart
    // before it reports failure, so {IDOK, false} gives one reboot and one box.
    ASSERT_EQ(calls_.boxes.size(), c.box ? 1u : 0u) << c.answer;
    if (c.box) {
      EXPECT_EQ(calls_.boxes[0].text, LangString(32818));
      EXPECT_EQ(calls_.boxes[0].caption, LangString(8));
      EXPECT_EQ(calls_.boxes[0].owner, nullptr);
    }
  }
}

TEST_F(Shutdown, ASilentRunOrARunWithoutReplacementsOffersNoReboot) {
  // The passes are (auto run 1, reboot 1) and (auto run 0, reboot 0), so each lacks exactly one of
  // the two conditions for an offer. The counters add up over both.
  for (int silent : {1, 0}) {
    g_UpdateData.bAutoRun = silent;
    g_UpdateData.bRebootNeeded = silent;  // silent: needed but not offered
    GetUpdateApp().ShutdownUpdate();
  }
  EXPECT_EQ(calls_.rebootPrompts, 0);
  EXPECT_EQ(calls_.reboots, 0);
  EXPECT_TRUE(calls_.boxes.empty());
  g_UpdateData.bAutoRun = 0;
  g_UpdateData.bRebootNeeded = 0;
}

TEST_F(Shutdown, TheNewsPageOpensOnlyWhenAskedForAndNothingElseWaits) {
  const struct {
    int asked, selfUpdate, reboot;
    const wchar_t* page;
    bool opened;
  } cases[] = {
      {1, 0, 0, L"http://news.example/", true},
      {0, 0, 0, L"http://news.example/", false},
      {1, 1, 0, L"http://news.example/", false},
      {1, 0, 1, L"http://news.example/", false},
      {1, 0, 0, L"", false},  // no address set: nothing is opened
  };
  for (const auto& c : cases) {
    calls_.opened.clear();
    g_UpdateData.bOpenNewsPage = c.asked;
    g_UpdateData.bSelfUpdatePending = c.selfUpdate;
    g_UpdateData.bRebootNeeded = c.reboot;
    // ShutdownUpdate offers no reboot in an automatic run, so the case with reboot 1 concerns the
    // news page alone.
    g_UpdateData.bAutoRun = 1;
    CopyToField(g_UpdateData.szNewsPage, c.page);
    GetUpdateApp().ExitInstance();
    EXPECT_EQ(calls_.opened.size(), c.opened ? 1u : 0u) << c.asked << c.selfUpdate << c.reboot;
    // ExitInstance ended the run's objects: the next case starts them again.
    ASSERT_TRUE(CreateLangMain());
    // Same order as in WizardTest::SetUp. It also runs after the last case, so TearDown finds a
    // language object to release.
    GetUpdateApp().CreateRunEvents();
    ASSERT_TRUE(GetUpdateApp().InitHttp());
  }
  g_UpdateData.bAutoRun = 0;
  g_UpdateData.bSelfUpdatePending = 0;
  g_UpdateData.bRebootNeeded = 0;
}

// ---- the second start -------------------------------------------------------------

class SecondStart : public ::testing::Test {
 protected:
  void SetUp() override {
    // The paging file backs this mapping, and having no name keeps it private to the process;
    // SignalRunningInstance gets the handle directly.
    mapping_.reset(CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                      sizeof(SharedWizardState), nullptr));
    ASSERT_TRUE(mapping_);
    // The first two windows are recorded in the shared state; other_ takes the foreground
    // beforehand, so that a change of the front window can be seen.
    for (HWND* w : {&wizard_, &prompt_, &other_}) {
      *w = CreateWindowExW(0, L"STATIC", L"w", WS_POPUP | WS_VISIBLE, 10, 10, 50, 50, nullptr,
                           nullptr, nullptr, nullptr);
      ASSERT_TRUE(*w);
    }
  }
  void TearDown() override {
    for (HWND w : {wizard_, prompt_, other_}) DestroyWindow(w);
  }
  // The initialiser is positional and must follow the field order of SharedWizardState.
  void Record(uint32_t silent, uint32_t closed, HWND prompt) {
    SharedWizardState state = {WindowField(wizard_), silent, 0, closed, 0, WindowField(prompt)};
    ASSERT_TRUE(WriteSharedWizardState(mapping_.get(), state));
  }
  // Takes the message off the queue, so a later call reports only what was posted since.
  bool Notified() {
    MSG msg;
    return PeekMessageW(&msg, wizard_, WM_WIZARD_NOTIFY, WM_WIZARD_NOTIFY, PM_REMOVE) != FALSE;
  }
  platform::ScopedKernelHandle mapping_;
  HWND wizard_ = nullptr, prompt_ = nullptr, other_ = nullptr;
};

TEST_F(SecondStart, AVisibleWizardComesToTheFrontRestoredAndAClosingOnesPromptInstead) {
  // Minimized first, so that IsIconic tells a real restore from mere activation.
  ShowWindow(wizard_, SW_MINIMIZE);
  SetForegroundWindow(other_);
  Record(0, 0, nullptr);
  CUpdateApp::SignalRunningInstance(mapping_.get(), false);
  EXPECT_FALSE(IsIconic(wizard_));
  EXPECT_EQ(GetForegroundWindow(), wizard_);

  SetForegroundWindow(other_);
  Record(0, 1, prompt_);
  CUpdateApp::SignalRunningInstance(mapping_.get(), false);
  EXPECT_EQ(GetForegroundWindow(), prompt_);
  EXPECT_FALSE(Notified());
}

TEST_F(SecondStart, ASilentRunIsToldOnlyByAVisibleStart) {
  // The silent start goes first: the queue must still be empty after it, and the message found
  // later can then come only from the visible start.
  Record(1, 0, nullptr);
  CUpdateApp::SignalRunningInstance(mapping_.get(), true);
  EXPECT_FALSE(Notified());
  CUpdateApp::SignalRunningInstance(mapping_.get(), false);
  EXPECT_TRUE(Notified());
}

}  // namespace
