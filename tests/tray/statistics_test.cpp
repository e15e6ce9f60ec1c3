// The tray's rows in the real statistics database, written through statcc.dll loaded
// from the tray's folder: one row per start (table 39) and one per answered prompt
// (table 40), also when two prompts are open at once.
#include <gtest/gtest.h>

#include "pop_payloads.h"
#include "stats_testkit.h"
#include "tray_statistics.h"

using statstest::Query;
using statstest::Rows;

namespace {

class TrayStatistics : public ::testing::Test {
 protected:
  void SetUp() override {
    statstest::RemoveDatabase();
    statstest::SetStatcad(false);
    statstest::WriteSettings(statstest::Settings());
    ASSERT_TRUE(LoadStatisticsDll());
  }
  void TearDown() override { statstest::RemoveSettings(); }
};

}  // namespace

TEST(StartStatistic, OnlyTheExactSwitchesCountAsSpecialStarts) {
  struct Case {
    const wchar_t* line;
    const wchar_t* text;
  } cases[] = {
      {L"\"C:\\T\\nwaltray.exe\"", L"nwstart=1,type=1"},
      {L"\"C:\\T\\nwaltray.exe\" -autorun", L"nwstart=2,type=1"},
      {L"  C:\\T\\nwaltray.exe -firstrun  ", L"nwstart=2,type=1"},
      {L"C:\\T\\nwaltray.exe -AUTORUN", L"nwstart=1,type=1"},
      {L"C:\\T\\nwaltray.exe x-autorunx", L"nwstart=2,type=1"},  // a substring anywhere
      {L"", L"nwstart=1,type=1"},
      {nullptr, L"nwstart=1,type=1"},
  };
  for (const Case& c : cases) EXPECT_EQ(StartStatisticText(c.line), c.text);
}

TEST_F(TrayStatistics, EachStartStoresOneRow) {
  ReportStart(L"\"C:\\T\\nwaltray.exe\" -autorun");
  ReportStart(L"\"C:\\T\\nwaltray.exe\"");
  Rows rows = Query("SELECT nwstart, type FROM TrayStartTable ORDER BY No");
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0][L"nwstart"], L"2");
  EXPECT_EQ(rows[1][L"nwstart"], L"1");
  EXPECT_EQ(rows[1][L"type"], L"1");
}

TEST_F(TrayStatistics, OnePromptStoresPopupReasonAndTheAnswer) {
  BeginPromptStatistic(2);
  CommitPromptStatistic(2, 1, 1);
  Rows rows = Query("SELECT popup, reason, choose, forever, type FROM PopupChoiceTable");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0][L"popup"], L"1");
  EXPECT_EQ(rows[0][L"reason"], L"2");
  EXPECT_EQ(rows[0][L"choose"], L"1");
  EXPECT_EQ(rows[0][L"forever"], L"1");
  EXPECT_EQ(rows[0][L"type"], L"3");
}

// Two prompts share the collector's one instance of table 40: each answer still stores
// its own prompt's reason, and the second answer's row is not lost.
TEST_F(TrayStatistics, TwoOpenPromptsStoreTwoRowsWithTheirOwnReasons) {
  BeginPromptStatistic(1);  // first prompt
  BeginPromptStatistic(2);  // second prompt, while the first is open
  CommitPromptStatistic(1, 2, 0);
  CommitPromptStatistic(2, 1, 1);
  Rows rows = Query("SELECT reason, choose, forever FROM PopupChoiceTable ORDER BY No");
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0][L"reason"], L"1");
  EXPECT_EQ(rows[0][L"choose"], L"2");
  EXPECT_EQ(rows[0][L"forever"], L"0");
  EXPECT_EQ(rows[1][L"reason"], L"2");
  EXPECT_EQ(rows[1][L"choose"], L"1");
  EXPECT_EQ(rows[1][L"forever"], L"1");
}

TEST_F(TrayStatistics, NothingIsStoredWhileStatisticsAreOff) {
  statstest::Settings off;
  off.iod = 0;
  statstest::WriteSettings(off);
  EXPECT_EQ(IsStatisticsEnabled(), 0);
  ReportStart(L"nwaltray.exe");
  BeginPromptStatistic(1);
  CommitPromptStatistic(1, 1, 1);
  EXPECT_FALSE(statstest::TableExists(L"TrayStartTable"));
  EXPECT_FALSE(statstest::TableExists(L"PopupChoiceTable"));
}

TEST(PromptReason, ModuleState8AnywhereMakesReason2) {
  KPopAppInfo app;
  EXPECT_EQ(PromptReason(app), 1);  // no modules at all
  app.mainModule = std::make_unique<KPopModuleInfo>();
  app.mainModule->moduleState = 7;
  app.modules.push_back(std::make_unique<KPopModuleInfo>());
  EXPECT_EQ(PromptReason(app), 1);
  app.modules.back()->moduleState = 8;
  EXPECT_EQ(PromptReason(app), 2);
  app.modules.back()->moduleState = 0;
  app.mainModule->moduleState = 8;
  EXPECT_EQ(PromptReason(app), 2);
}
