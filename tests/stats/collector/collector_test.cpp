// The collector (exports, instances, parser, user-information columns) linked in
// statically, against the real statc.db of the prefix.
#include <gtest/gtest.h>

#include "collector.h"
#include "fresh_store.h"
#include "stats_testkit.h"

using namespace statstest;

namespace {

// Returns a constant so the CollectTime column has a known text: the first test compares it with
// 1234567890.
time_t FixedClock() {
  return 1234567890;
}

// Hands the library whatever the fields hold at the time of the call. A test must set them before
// the store writes UserInfoTable: once that table has exactly one row, AddAllData copies the row
// and a later change here goes unseen until Updata runs.
struct FakeUser : IUserInfoProvider {
  std::wstring uuid, passp, leftTime;
  void GetUserTexts(std::wstring* u, std::wstring* p, std::wstring* l) override {
    *u = uuid;
    *p = passp;
    *l = leftTime;
  }
};

// Gives each test an empty store, a fixed clock, no user.dat and a user with empty texts.
// Instances, clock, provider and settings are process-wide, so whatever a test changes there must
// be put back in TearDown or the next test starts from it.
class CollectorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    StartFreshStore(settings);
    statc_seams::SetClock(FixedClock);
    RemoveUserDat();
    // With -1 ReadVersionType finds no value and returns 0 with an empty text, so VerType stays
    // blank unless a test sets a number.
    SetVersionTypes(-1);
    SetUserInfoProvider(&user);
  }
  void TearDown() override {
    // Tests may leave the plain instances of 39 and 40 registered. Instances made with an extra id
    // are not covered here and have to be gone by the end of the test itself.
    ReleaseInstance(39);
    ReleaseInstance(40);
    // The provider is a member of this fixture, so the library must drop the pointer before the
    // fixture is destroyed.
    SetUserInfoProvider(nullptr);
    statc_seams::SetClock(nullptr);
    statc_seams::Timing() = statc_seams::StoreTiming();
    KCollectSettings::Free();
    RemoveSettings();
    RemoveUserDat();
    SetVersionTypes(-1);
    SetStatcad(false);
  }
  Settings settings;
  FakeUser user;
};

// Rows come back in the order they were numbered, so r[0] is the oldest and the tests can index by
// insertion order.
Rows Tray() {
  return Query("SELECT * FROM TrayStartTable ORDER BY No");
}

// --- the one-call export ------------------------------------------------------------------

TEST_F(CollectorTest, RoadOfOneRowCreatesTableColumnsAndUserInfo) {
  user.uuid = L"U-1";
  user.passp = L"pp";
  user.leftTime = L"30";
  // Short numbers are padded with zeros to eight digits: 49 is stored as 00000049, and the 123 of
  // user.dat as 00000123.
  SetVersionTypes(49);
  WriteUserDat(settings.userKey, "123");
  EXPECT_EQ(AddAllData(0, 39, L"nwstart=1,type=3"), 1);
  // The data columns stand between Status and CollectTime, sorted by name because the parser
  // collects the pairs in a map; the order in the text does not matter.
  EXPECT_EQ(Columns(L"TrayStartTable"),
            (std::vector<std::wstring>{L"No", L"UUID", L"PID", L"VerType", L"Passp", L"LeftTime",
                                       L"Status", L"nwstart", L"type", L"CollectTime"}));
  Rows r = Tray();
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0][L"No"], L"1");
  EXPECT_EQ(r[0][L"UUID"], L"U-1");
  EXPECT_EQ(r[0][L"PID"], L"00000123");
  EXPECT_EQ(r[0][L"VerType"], L"00000049");
  EXPECT_EQ(r[0][L"Passp"], L"pp");
  EXPECT_EQ(r[0][L"LeftTime"], L"30");
  EXPECT_EQ(r[0][L"Status"], L"1");
  EXPECT_EQ(r[0][L"nwstart"], L"1");
  EXPECT_EQ(r[0][L"type"], L"3");
  EXPECT_EQ(r[0][L"CollectTime"], L"1234567890");
  Rows u = Query("SELECT * FROM UserInfoTable");
  ASSERT_EQ(u.size(), 1u);
  EXPECT_EQ(u[0][L"No"], L"1");
  EXPECT_EQ(RegisteredInstanceCount(), 0u);  // the instance is gone afterwards
  // The table and both columns exist by now, so this call only adds a row, and No goes on to 2.
  EXPECT_EQ(AddAllData(0, 39, L"nwstart=2,type=1"), 1);
  r = Tray();
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[1][L"No"], L"2");
  EXPECT_EQ(r[1][L"nwstart"], L"2");
}

TEST_F(CollectorTest, DisabledCollectionStoresOnlyWhenForced) {
  // Switches collection off. A first argument of 0 respects that and returns before the table is
  // created; 1 stores the row regardless.
  settings.iod = 0;
  WriteSettings(settings);
  EXPECT_EQ(IsStatcUrlEnable(), 0);
  EXPECT_EQ(AddAllData(0, 39, L"nwstart=1"), 0);
  EXPECT_FALSE(TableExists(L"TrayStartTable"));
  EXPECT_EQ(AddAllData(1, 39, L"nwstart=1"), 1);
  EXPECT_EQ(Count(L"TrayStartTable"), 1);
  RemoveSettings();
  EXPECT_EQ(IsStatcUrlEnable(), 0);
  EXPECT_EQ(AddAllData(0, 39, L"nwstart=1"), 0);
  EXPECT_EQ(AddAllData(1, 39, L"nwstart=1"), 0);  // no settings: nothing can be stored
}

TEST_F(CollectorTest, TypeOffsetFollowsTheStatcadFlag) {
  // Names lose their blanks and are lowercased, and type is stored as a number, so "  Type = 3 "
  // gives type 3. The blank after "b" goes because it ends the whole text, while the one before
  // "a" belongs to the value.
  EXPECT_EQ(AddAllData(0, 39, L"  Type = 3 ,nwstart= a b "), 1);
  Rows r = Tray();
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0][L"type"], L"3");
  EXPECT_EQ(r[0][L"nwstart"], L" a b");  // other values keep their blanks (not the text's)
  EXPECT_EQ(r[0][L"Status"], L"1");

  // With the flag set, 60 is added to the type (3 becomes 63) and Status is 2 instead of 1.
  // Process state and settings are dropped first so that both are read anew, and the database is
  // removed so that the single row found comes from this call.
  SetStatcad(true);
  statc_seams::ResetProcessState();
  KCollectSettings::Free();
  settings.productSection = "CollectAd_Probability";
  WriteSettings(settings);
  RemoveDatabase();
  EXPECT_EQ(AddAllData(0, 39, L"type=3"), 1);
  r = Tray();
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0][L"type"], L"63");
  EXPECT_EQ(r[0][L"Status"], L"2");
}

// Instances are registered under the number together with the id text, so 40 alone and 40 with
// "ab" are two objects, while asking twice for the same key returns the same one.
TEST_F(CollectorTest, ByIdUsesItsOwnInstance) {
  IStatcCollect* a = GetStatcInstance(40);
  IStatcCollect* b = GetStatcInstance(40);
  IStatcCollect* c = GetStatcInstanceByID(40, L"ab");
  EXPECT_EQ(a, b);
  EXPECT_NE(a, c);
  EXPECT_EQ(RegisteredInstanceCount(), 2u);
  // Works on the instance registered as 40 with "ab" and unregisters it afterwards: the count
  // drops from 2 to 1 and the plain instance of 40 is untouched.
  EXPECT_EQ(AddAllDataByID(0, 40, L"ab", L"popup=1"), 1);
  EXPECT_EQ(RegisteredInstanceCount(), 1u);
  EXPECT_EQ(GetStatcInstance(40), a);
  ReleaseInstance(40);
  EXPECT_EQ(RegisteredInstanceCount(), 0u);
  EXPECT_EQ(Count(L"PopupChoiceTable"), 1);
}

// --- the parser
// ------------------------------------------------------------------------------------

struct ParseCase {
  // The expected columns and values are compared only when ok is true. Values are SQL literals,
  // already quoted and in the same order as the columns.
  const wchar_t* text;
  bool ok;
  const wchar_t* columns;
  const wchar_t* values;
};

TEST_F(CollectorTest, ParserCases) {
  // Names differing only in case are one column and the last value wins, so "a=1,A=2" leaves '2'.
  // An empty value is allowed but an empty name is not, and a type without a number becomes 0.
  const ParseCase cases[] = {
      {L"a=1,A=2", true, L"a", L"'2'"},
      {L"b=2,a=1", true, L"a,b", L"'1','2'"},
      {L"x=it's", true, L"x", L"'it''s'"},
      {L"x=", true, L"x", L"''"},
      {L"type=abc", true, L"type", L"'0'"},
      {L"a=1,", false, L"", L""},
      {L"a=1,,b=2", false, L"", L""},
      {L"novalue", false, L"", L""},
      {L"=1", false, L"", L""},
      {L"  ", false, L"", L""},
  };
  for (const auto& c : cases) {
    std::map<std::wstring, std::wstring> pairs;
    std::wstring cols, vals;
    EXPECT_EQ(ParseCollectData(c.text, &pairs, &cols, &vals), c.ok) << WideToUtf8(c.text);
    if (c.ok) {
      EXPECT_EQ(cols, c.columns) << WideToUtf8(c.text);
      EXPECT_EQ(vals, c.values) << WideToUtf8(c.text);
    } else {
      // Refusal is all or nothing: "a=1," must not leave the pair a=1 behind.
      EXPECT_TRUE(pairs.empty()) << WideToUtf8(c.text);
    }
  }
}

TEST_F(CollectorTest, RefusedDataLeavesEarlierPairsAndStillCommits) {
  IStatcCollect* c = GetStatcInstance(40);
  ASSERT_TRUE(c);
  // Pairs belong to the instance, not to the store, so they can be set before Begin and build up
  // over several calls until Commit writes them as one row.
  EXPECT_EQ(c->SetData(L"popup=1,reason=7"), 1);
  EXPECT_EQ(c->SetData(L"choose=1,"), 0);  // a trailing comma: refused, nothing changes
  EXPECT_EQ(c->SetData(L""), 0);
  EXPECT_EQ(c->SetData(nullptr), 0);
  // The choose=1 of the refused text left no trace; the row holds these pairs plus popup and
  // reason from the first call.
  EXPECT_EQ(c->SetData(L"choose=2,forever=1,type=4"), 1);
  EXPECT_EQ(c->Begin(1), 1);
  EXPECT_EQ(c->Commit(), 1);
  Rows r = Query("SELECT * FROM PopupChoiceTable");
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0][L"popup"], L"1");
  EXPECT_EQ(r[0][L"reason"], L"7");
  EXPECT_EQ(r[0][L"choose"], L"2");
  EXPECT_EQ(r[0][L"forever"], L"1");
  EXPECT_EQ(r[0][L"type"], L"4");
}

TEST_F(CollectorTest, HostileValuesAreStoredExactly) {
  // None of the values holds a comma, since AddAllData would split the text there.
  const std::wstring values[] = {L"it's", L"\"q\"", L"a;DROP TABLE x", L"%&#", L"统计", L"x\r\ny"};
  for (const auto& v : values)
    ASSERT_EQ(AddAllData(0, 39, (L"v=" + v).c_str()), 1) << WideToUtf8(v);
  Rows r = Tray();
  ASSERT_EQ(r.size(), 6u);
  for (size_t i = 0; i < 6; ++i) EXPECT_EQ(r[i][L"v"], values[i]);
  // The seventh row, hence index 6 below. The quote has to be doubled inside the quoted column
  // name for the new column to be created.
  EXPECT_EQ(AddAllData(0, 39, L"n\"x=1"), 1);  // a name with a double quote is a name
  EXPECT_EQ(Tray()[6][L"n\"x"], L"1");
  EXPECT_EQ(Count(L"SqlErrorTable"), 0);
}

// --- instance life
// ------------------------------------------------------------------------------------

TEST_F(CollectorTest, ReferencesKeepAnInstanceAliveBeyondItsRegistration) {
  IStatcCollect* c = GetStatcInstance(40);
  IStatcCollect* q = nullptr;
  // The registry holds one reference and QueryInterface adds another, so the Release below returns
  // 1.
  ASSERT_EQ(c->QueryInterface(IID_IStatcCollect, reinterpret_cast<void**>(&q)), S_OK);
  EXPECT_EQ(q, c);
  EXPECT_EQ(q->Release(), 1u);  // QI + Release leaves the registered instance alone
  EXPECT_EQ(GetStatcInstance(40), c);
  IUnknown* unk = nullptr;
  ASSERT_EQ(c->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unk)), S_OK);
  // Starts as a non-null value so the test can see that a failed QueryInterface clears it.
  void* other = reinterpret_cast<void*>(1);
  EXPECT_EQ(c->QueryInterface(IID_IClassFactory, &other), E_NOINTERFACE);
  EXPECT_EQ(other, nullptr);
  c->SetData(L"popup=3");
  // Drops the registry's reference. From here c is valid only because unk still counts as one, and
  // the pending popup=3 survives with it.
  ReleaseInstance(40);  // unregistered, still held through unk
  EXPECT_EQ(RegisteredInstanceCount(), 0u);
  EXPECT_EQ(c->Begin(1), 1);
  EXPECT_EQ(c->Commit(), 1);
  EXPECT_EQ(Query("SELECT popup FROM PopupChoiceTable")[0][L"popup"], L"3");
  // The old object is still alive, so the new one cannot reuse its address and comparing the
  // pointers is meaningful.
  IStatcCollect* fresh = GetStatcInstance(40);
  EXPECT_NE(fresh, c);
  EXPECT_EQ(unk->Release(), 0u);           // the last reference destroys it ...
  EXPECT_EQ(GetStatcInstance(40), fresh);  // ... without touching the new registration
}

TEST_F(CollectorTest, CommitWithoutDataStoresNothingAndClosesTheStore) {
  KCollect* c = static_cast<KCollect*>(GetStatcInstance(39));
  EXPECT_EQ(c->Commit(), 0);  // no Begin
  EXPECT_EQ(c->Begin(1), 1);
  EXPECT_TRUE(c->hasStore());
  // Nothing is pending, which counts as success: the store is closed but no table is created.
  EXPECT_EQ(c->Commit(), 1);
  EXPECT_FALSE(c->hasStore());
  EXPECT_FALSE(TableExists(L"TrayStartTable"));
}

TEST_F(CollectorTest, AppendZeroEmptiesTheTableFirst) {
  ASSERT_EQ(AddAllData(0, 39, L"a=1"), 1);
  ASSERT_EQ(AddAllData(0, 39, L"a=2"), 1);
  IStatcCollect* c = GetStatcInstance(39);
  // The 0 asks for the table to be emptied before the new row is written, so numbering restarts
  // and the row gets No 1. Data may be set after Begin as well as before it.
  EXPECT_EQ(c->Begin(0), 1);
  EXPECT_EQ(c->SetData(L"a=3"), 1);
  EXPECT_EQ(c->Commit(), 1);
  Rows r = Tray();
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0][L"No"], L"1");
  EXPECT_EQ(r[0][L"a"], L"3");
}

TEST_F(CollectorTest, FailedCommitKeepsThePendingRow) {
  IStatcCollect* c = GetStatcInstance(39);
  WriteSettingsText("[Collect_Public]\r\nCount=0\r\n");
  EXPECT_EQ(c->SetData(L"a=1"), 1);
  EXPECT_EQ(c->Begin(1), 1);
  EXPECT_EQ(c->Commit(), 0);  // table 39 has no name now
  // A failed Commit must not discard the pairs, or the retry below, which calls only Begin and
  // Commit, would have nothing to store.
  EXPECT_EQ(static_cast<KCollect*>(c)->pendingColumns(), L"a");
  WriteSettings(settings);
  EXPECT_EQ(c->Begin(1), 1);
  EXPECT_EQ(c->Commit(), 1);
  EXPECT_EQ(Count(L"TrayStartTable"), 1);
}

TEST_F(CollectorTest, SecondBeginReplacesTheStore) {
  IStatcCollect* c = GetStatcInstance(39);
  EXPECT_EQ(c->Begin(1), 1);
  // The second Begin takes the place of the first instead of failing or nesting: one Commit is
  // enough, and the row is stored once.
  EXPECT_EQ(c->Begin(1), 1);
  EXPECT_EQ(c->SetData(L"a=1"), 1);
  EXPECT_EQ(c->Commit(), 1);
  EXPECT_EQ(Count(L"TrayStartTable"), 1);
}

TEST_F(CollectorTest, GetValueAndSetValue) {
  ASSERT_EQ(AddAllData(0, 39, L"a=xy"), 1);
  ASSERT_EQ(AddAllData(0, 39, L"a=zw"), 1);
  IStatcCollect* c = GetStatcInstance(39);
  wchar_t buf[16];
  // On entry size is the room in characters; on success it becomes the length without the
  // terminator.
  int size = 16, count = -1;
  EXPECT_EQ(c->GetValue(L"a", buf, &size, &count), 0);  // no store
  ASSERT_EQ(c->Begin(1), 1);
  // Joins the column over all rows with commas, so "xy" and "zw" give "xy,zw": length 5, count 2.
  EXPECT_EQ(c->GetValue(L"a", buf, &size, &count), 1);
  EXPECT_STREQ(buf, L"xy,zw");
  EXPECT_EQ(size, 5);
  EXPECT_EQ(count, 2);
  // Five characters and the terminator need room for six. The failed call sets size to 0, so it
  // has to be set again before the next one.
  size = 5;  // equal to the length: too short
  EXPECT_EQ(c->GetValue(L"a", buf, &size, &count), 0);
  EXPECT_EQ(size, 0);
  size = 16;
  EXPECT_EQ(c->GetValue(L"missing", buf, &size, &count), 0);
  // Adds the missing column and writes the value to every row at once; the rows are read back
  // before any Commit.
  EXPECT_EQ(c->SetValue(L"b", L"1,2 'q'"), 1);  // a new column with a comma in its value
  Rows r = Tray();
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[0][L"b"], L"1,2 'q'");
  EXPECT_EQ(r[1][L"b"], L"1,2 'q'");
  EXPECT_EQ(Count(L"SqlErrorTable"), 0);
  c->Commit();
  // No rows: empty value, count untouched.
  ASSERT_EQ(AddAllData(0, 40, L"popup=1"), 1);
  IStatcCollect* p = GetStatcInstance(40);
  ASSERT_EQ(p->Begin(0), 1);
  ASSERT_EQ(p->Commit(), 1);  // nothing pending: the table stays as it is
  ASSERT_EQ(p->Begin(1), 1);
  count = 42;
  size = 16;
  EXPECT_EQ(p->GetValue(L"popup", buf, &size, &count), 1);
  EXPECT_EQ(count, 1);
}

// A name given to GetValue or SetValue is one column, whatever it holds.
TEST_F(CollectorTest, GetValueAndSetValueNamesAreOneColumn) {
  ASSERT_EQ(AddAllData(0, 39, L"a=1"), 1);
  IStatcCollect* c = GetStatcInstance(39);
  ASSERT_EQ(c->Begin(1), 1);
  // Text after an "=" in the name would reach the statement raw: refused.
  EXPECT_EQ(c->SetValue(L"x=1; DROP TABLE \"TrayStartTable\"; --", L"v"), 0);
  EXPECT_EQ(c->SetValue(L"a=a||", L"v"), 0);
  EXPECT_TRUE(TableExists(L"TrayStartTable"));
  EXPECT_EQ(Tray()[0][L"a"], L"1");
  // A comma or a * is part of the name.
  for (int round = 0; round < 2; ++round) {
    // The first round creates the columns and the second finds them, so both paths must treat the
    // name as a single column.
    EXPECT_EQ(c->SetValue(L"p,q", round ? L"second" : L"first"), 1) << round;
    EXPECT_EQ(c->SetValue(L"*", L"star"), 1) << round;
  }
  Rows r = Tray();
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0][L"p,q"], L"second");
  EXPECT_EQ(r[0][L"*"], L"star");
  wchar_t buf[32];
  int size = 32, count = 0;
  ASSERT_EQ(c->GetValue(L"p,q", buf, &size, &count), 1);
  EXPECT_STREQ(buf, L"second");
  size = 32;
  ASSERT_EQ(c->GetValue(L"*", buf, &size, &count), 1);
  EXPECT_STREQ(buf, L"star");
  size = 32;
  EXPECT_EQ(c->GetValue(L"a,nwstart", buf, &size, &count), 0);  // no such column
  c->Commit();
  EXPECT_EQ(Count(L"SqlErrorTable"), 0);
}

TEST_F(CollectorTest, SaveCommitsEveryRegisteredInstance) {
  IStatcCollect* a = GetStatcInstance(40);
  IStatcCollect* b = GetStatcInstanceByID(39, L"x");
  a->SetData(L"popup=1");
  b->SetData(L"nwstart=5");
  ASSERT_EQ(a->Begin(1), 1);
  ASSERT_EQ(b->Begin(1), 1);
  // Commits each registered instance and empties the registry without releasing the objects. Both
  // need their Begin beforehand, because Commit without a store returns 0.
  UnitDllDataAndSave();
  EXPECT_EQ(RegisteredInstanceCount(), 0u);
  EXPECT_EQ(Count(L"PopupChoiceTable"), 1);
  EXPECT_EQ(Count(L"TrayStartTable"), 1);
  // Forgotten, not destroyed: the pointers still work.
  EXPECT_EQ(a->Begin(1), 1);
  EXPECT_EQ(a->Commit(), 1);
  // The registry no longer knows these objects, so its references pass to the test; without the
  // two calls they would leak.
  a->Release();  // the reference the registry held
  b->Release();
}

// --- user-information columns
// -------------------------------------------------------------------------

TEST_F(CollectorTest, UserInfoRowIsRewrittenWhenItIsNotExactlyOne) {
  ASSERT_EQ(AddAllData(0, 39, L"a=1"), 1);
  KOperDB db;
  ASSERT_EQ(db.Open(), 1);
  // Makes a second user row by hand. AddAllData reuses the table only when it has exactly one row,
  // so the next call replaces both with one fresh row numbered 1.
  ASSERT_EQ(db.Insert(kUserInfoTable, kUserInfoColumns, L"'u2','','','','',''"), 1);
  db.Close();
  EXPECT_EQ(Count(L"UserInfoTable"), 2);
  user.uuid = L"fresh";
  ASSERT_EQ(AddAllData(0, 39, L"a=2"), 1);
  Rows u = Query("SELECT * FROM UserInfoTable");
  ASSERT_EQ(u.size(), 1u);
  EXPECT_EQ(u[0][L"No"], L"1");
  EXPECT_EQ(u[0][L"UUID"], L"fresh");
  EXPECT_EQ(Tray()[1][L"UUID"], L"fresh");
}

TEST_F(CollectorTest, UserTextsWithCommasAndNullCellsAreCopiedCellByCell) {
  // Commas in the texts would shift the columns if the user row were copied as one joined string.
  user.uuid = L"a,b";
  user.passp = L"it's";
  user.leftTime = L"1,2,3";
  ASSERT_EQ(AddAllData(0, 39, L"a=1"), 1);
  Rows r = Tray();
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0][L"UUID"], L"a,b");
  EXPECT_EQ(r[0][L"Passp"], L"it's");
  EXPECT_EQ(r[0][L"LeftTime"], L"1,2,3");
  // A NULL cell of table 1 is copied as ''.
  KOperDB db;
  ASSERT_EQ(db.Open(), 1);
  // The provider still returns "it's", yet the next row gets an empty Passp: with a single user
  // row present, AddAllData copies that row and does not ask the provider again.
  ASSERT_EQ(ExecuteSql(&db, L"UPDATE \"UserInfoTable\" SET \"Passp\"=NULL WHERE 1"), 1);
  db.Close();
  ASSERT_EQ(AddAllData(0, 39, L"a=2"), 1);
  EXPECT_EQ(Tray()[1][L"Passp"], L"");
  EXPECT_EQ(Count(L"SqlErrorTable"), 0);
}

TEST_F(CollectorTest, UpdataRewritesAnExistingRow) {
  ASSERT_EQ(AddAllData(0, 39, L"a=1"), 1);
  user.uuid = L"later";
  // Unlike AddAllData, this rewrites the user row even though exactly one exists, and keeps its No
  // at 1.
  Updata();
  Rows u = Query("SELECT * FROM UserInfoTable");
  ASSERT_EQ(u.size(), 1u);
  EXPECT_EQ(u[0][L"UUID"], L"later");
  EXPECT_EQ(u[0][L"No"], L"1");
}

// The raw cases hold text that is refused before a number can be read from it.
struct PidCase {
  const char* stored;
  bool raw;
  const wchar_t* pid;
};

TEST_F(CollectorTest, PidFromUserDat) {
  EXPECT_EQ(Crc32("IID"), 3489668760ul);
  EXPECT_EQ(StatcCrc32("IID", 3), 3489668760ul);
  const PidCase cases[] = {
      {"123", false, L"00000123"},
      {"123456789", false, L"123456789"},
      {"abc", false, L""},  // no number
      {"ABC", true, L""},   // odd length
      {"ZZ11", true, L""},  // not hex
      {"", true, L""},      // empty
  };
  for (const auto& c : cases) {
    WriteUserDat(settings.userKey, c.stored, c.raw);
    // Preset so that a failed read has to clear the text, not just leave it alone.
    std::wstring pid = L"junk";
    ReadUserPid(&pid);
    EXPECT_EQ(pid, c.pid) << c.stored;
  }
  RemoveUserDat();
  std::wstring pid = L"junk";
  EXPECT_EQ(ReadUserPid(&pid), 0);
  EXPECT_EQ(pid, L"");
}

TEST_F(CollectorTest, PidNeedsTheExactKey) {
  // Written with the good key before the loop changes the settings, so only the reader's key is
  // wrong.
  WriteUserDat(settings.userKey, "123");
  const char* badKeys[] = {"", "short", "K3y-for-the-tests-only-0123456789abcdefghij"};  // 43
  for (const char* k : badKeys) {
    settings.userKey = k;
    WriteSettings(settings);
    std::wstring pid = L"junk";
    EXPECT_EQ(ReadUserPid(&pid), 0) << k;
    EXPECT_EQ(pid, L"");
  }
  // The row is still written without a PID.
  ASSERT_EQ(AddAllData(0, 39, L"a=1"), 1);
  EXPECT_EQ(Tray()[0][L"PID"], L"");
}

TEST_F(CollectorTest, VersionTypeFromTheRegistry) {
  std::wstring v;
  EXPECT_EQ(ReadVersionType(&v), 0);
  EXPECT_EQ(v, L"");
  SetVersionTypes(150994993);
  // Nine digits are kept whole: eight is the least width, not a limit.
  EXPECT_EQ(ReadVersionType(&v), 1);
  EXPECT_EQ(v, L"150994993");
  SetVersionTypes(49);
  EXPECT_EQ(ReadVersionType(&v), 1);
  EXPECT_EQ(v, L"00000049");
}

TEST_F(CollectorTest, RemoveStatcDbSchedulesTheDeletion) {
  EXPECT_EQ(RemoveStatcDB(), 0);  // no file
  ASSERT_EQ(AddAllData(0, 39, L"a=1"), 1);
  // Success means the deletion is entered in the system's list for the next restart, so the file
  // is still there afterwards.
  EXPECT_EQ(RemoveStatcDB(), 1);
  EXPECT_NE(GetFileAttributesW(DbPath().c_str()), INVALID_FILE_ATTRIBUTES);  // until restart
  // Take our entry out of the pending renames again.
  HKEY k = nullptr;
  // Needs write access to the machine-wide registry, so the test has to run with administrator
  // rights.
  ASSERT_EQ(
      RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SYSTEM\\CurrentControlSet\\Control\\Session Manager", 0,
                    KEY_QUERY_VALUE | KEY_SET_VALUE, &k),
      ERROR_SUCCESS);
  DWORD type = 0, size = 0;
  ASSERT_EQ(RegQueryValueExW(k, L"PendingFileRenameOperations", nullptr, &type, nullptr, &size),
            ERROR_SUCCESS);
  // The size is in bytes, two to a character; the extra element keeps a zero at the end.
  std::vector<wchar_t> buf(size / 2 + 1, 0);
  RegQueryValueExW(k, L"PendingFileRenameOperations", nullptr, &type,
                   reinterpret_cast<BYTE*>(buf.data()), &size);
  // Source/destination pairs; a deletion has an empty destination, so the value is
  // split by its size, not at the first empty string.
  size_t chars = size / 2;
  while (chars && buf[chars - 1] == 0) --chars;
  std::vector<std::wstring> items;
  std::wstring cur;
  for (size_t i = 0; i < chars; ++i) {
    if (buf[i]) {
      cur += buf[i];
    } else {
      // Empty strings are kept too, since dropping an empty destination would shift all later
      // pairs by one.
      items.push_back(cur);
      cur.clear();
    }
  }
  items.push_back(cur);
  // Stripping the trailing zeros also removes the empty destination of a final deletion: "A",
  // zero, zero, zero shrinks to "A". Adding an empty string completes the pair again.
  if (items.size() % 2) items.push_back(L"");
  std::wstring kept;
  bool found = false;
  for (size_t i = 0; i + 1 < items.size(); i += 2) {
    if (_wcsicmp(items[i].c_str(), (L"\\??\\" + DbPath()).c_str()) == 0 && items[i + 1].empty()) {
      found = true;
      continue;
    }
    kept += items[i] + L'\0' + items[i + 1] + L'\0';
  }
  EXPECT_TRUE(found);
  if (kept.empty()) {
    RegDeleteValueW(k, L"PendingFileRenameOperations");
  } else {
    // A multi-string value ends with one more zero after the last string's own.
    kept += L'\0';
    // The length comes from size(), which counts the embedded zeros; a length measured up to the
    // first zero would cut the list after one string.
    RegSetValueExW(k, L"PendingFileRenameOperations", 0, REG_MULTI_SZ,
                   reinterpret_cast<const BYTE*>(kept.data()),
                   static_cast<DWORD>(kept.size() * sizeof(wchar_t)));
  }
  RegCloseKey(k);
}

}  // namespace
