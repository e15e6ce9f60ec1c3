// The application object's shutdown: the reboot offer and its answers, the news page,
// and what it starts at the end.
#include <gtest/gtest.h>

#include "app_testkit.h"
#include "update_app.h"
#include "update_data.h"
#include "vqlang.h"

namespace {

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
    calls_ = app_test::Calls();
    app_test::InstallDoubles(&calls_);
    calls_.rebootAnswer = c.answer;
    calls_.rebootWorks = c.works;
    g_UpdateData.bRebootNeeded = 1;
    g_UpdateData.bAutoRun = 0;
    GetUpdateApp().ShutdownUpdate();
    EXPECT_EQ(calls_.rebootPrompts, 1) << c.answer;
    EXPECT_EQ(calls_.reboots, c.reboots) << c.answer;
    ASSERT_EQ(calls_.boxes.size(), c.box ? 1u : 0u) << c.answer;
    if (c.box) {
      EXPECT_EQ(calls_.boxes[0].text, LangString(32818));
      EXPECT_EQ(calls_.boxes[0].caption, LangString(8));
      EXPECT_EQ(calls_.boxes[0].owner, nullptr);
    }
  }
}

TEST_F(Shutdown, ASilentRunOrARunWithoutReplacementsOffersNoReboot) {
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
    g_UpdateData.bAutoRun = 1;
    CopyToField(g_UpdateData.szNewsPage, c.page);
    GetUpdateApp().ExitInstance();
    EXPECT_EQ(calls_.opened.size(), c.opened ? 1u : 0u) << c.asked << c.selfUpdate << c.reboot;
    // ExitInstance ended the run's objects: the next case starts them again.
    ASSERT_TRUE(CreateLangMain());
    GetUpdateApp().CreateRunEvents();
    ASSERT_TRUE(GetUpdateApp().InitHttp());
  }
  g_UpdateData.bAutoRun = 0;
  g_UpdateData.bSelfUpdatePending = 0;
  g_UpdateData.bRebootNeeded = 0;
}

}  // namespace
