// The statistics store against the real statc.db of the prefix.
#include <aclapi.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include "statc_store.h"
#include "base64.h"
#include "byte_files.h"
#include "fresh_store.h"
#include "temp_folder.h"
#include "stats_testkit.h"

using namespace statstest;

namespace {

// Each test begins with default settings on disk and no database file. The store stays closed
// until a test opens it, so a test can first replace statc.dat or move the data folder.
class StoreTest : public ::testing::Test {
 protected:
  void SetUp() override { StartFreshStore(Settings()); }
  // Closes the store before the settings and the folder it worked with go away. The timing is
  // assigned as a whole, so retry counts lowered by one test do not reach the next.
  void TearDown() override {
    db.Close();
    KCollectSettings::Free();
    statc_seams::SetCommonDataFolder(L"");
    statc_seams::Timing() = statc_seams::StoreTiming();
    RemoveSettings();
    SetStatcad(false);
  }
  // ASSERT_EQ needs a function returning void, so the result of Open cannot be handed on from
  // here.
  void OpenDb() { ASSERT_EQ(db.Open(), 1); }
  KOperDB db;
};

// Builds the value list for an insert of two columns. The values pair by position with the
// comma-separated names, so "a,b" with L2(1, 2) stores 1 in a and 2 in b.
std::wstring L2(const std::wstring& a, const std::wstring& b) {
  return SqlLiteral(a) + L"," + SqlLiteral(b);
}

// --- settings -------------------------------------------------------------------------

TEST_F(StoreTest, ProductKeysContinueThePublicNumbering) {
  // The public Count of 3 makes 4 the first product key, and the product Count of 2 takes in keys
  // 4 and 5. The key index and the table number are separate things: key 4 holds table 39.
  WriteSettingsText(
      "[Collect_Public]\r\nCount=3\r\nNo1=1\r\nName1=A\r\nSwitch1=1\r\nNo2=2\r\nName2=B\r\n"
      "No3=3\r\nName3=C\r\n"
      "[Collect_Probability]\r\nCount=2\r\nMac=4\r\nMact=9\r\n"
      "No4=39\r\nName4=D\r\nSwitch4=1\r\nProbability4=50\r\nSendMode4=1\r\n"
      "No5=40\r\nName5=E\r\nSwitch5=0\r\nProbability5=-1\r\nSendMode5=0\r\n"
      "Sas=" +
      Base64("http://h/x") + "\r\n");
  KCollectSettings s;
  ASSERT_EQ(s.Load(GetModuleFolder() + L"statc.dat", L"Collect_Probability"), 1);
  // 3 public entries plus 2 product entries.
  EXPECT_EQ(s.entryCount, 5);
  EXPECT_EQ(s.firstProductIndex, 4);
  EXPECT_EQ(s.mac, 4);
  EXPECT_EQ(s.mact, 9);
  EXPECT_EQ(s.serverUrl, L"http://h/x");
  EXPECT_EQ(s.plainUrl, L"");  // empty Sasq: empty URL, load still succeeds
  ASSERT_EQ(s.entries.size(), 5u);
  EXPECT_EQ(s.entries[0].tableNo, 1);
  // The public entries carry no Probability key, and the field then reads 0.
  EXPECT_EQ(s.entries[0].probability, 0);
  // The list counts from 0, so entries[3] comes from the keys ending in 4.
  EXPECT_EQ(s.entries[3].tableNo, 39);
  EXPECT_EQ(s.entries[3].name, L"D");
  EXPECT_EQ(s.entries[3].probability, 50);
  EXPECT_EQ(s.entries[3].sendMode, 1);
  EXPECT_EQ(s.entries[4].switchOn, 0);
  // The sign must survive the parsing: -1 is a value of its own and differs from the 0 of an
  // absent key.
  EXPECT_EQ(s.entries[4].probability, -1);
}

TEST_F(StoreTest, LargeSectionIsReadWhole) {
  Settings st;
  std::string text = st.Text();
  std::string filler;  // about 60000 characters ahead of the product entries
  for (int i = 0; i < 3000; ++i) filler += "Note" + std::to_string(i) + "=0123456789\r\n";
  // 23 is the length of the section header with its CR LF, so the filler becomes the first lines
  // inside the section. Count, Mac and the entries then lie behind about 61,900 characters, where
  // a reader that cut the section short would miss them.
  text.insert(text.find("[Collect_Probability]\r\n") + 23, filler);
  WriteSettingsText(text);
  KCollectSettings s;
  ASSERT_EQ(s.Load(GetModuleFolder() + L"statc.dat", L"Collect_Probability"), 1);
  EXPECT_EQ(s.mac, 3);
  // 38 public plus 2 product entries. The list is sized by the two counts, even though the text
  // has keys for only five of the public entries, so index 39 is product key 40.
  ASSERT_EQ(s.entries.size(), 40u);
  EXPECT_EQ(s.entries[39].tableNo, 40);
  EXPECT_EQ(s.entries[39].name, L"PopupChoiceTable");
  EXPECT_EQ(s.entries[39].probability, 100);
}

TEST_F(StoreTest, MissingSettingsFileFailsAndKeepsTheObject) {
  KCollectSettings s;
  // A marker value: a failed Load must leave it as it is, not reset the fields first.
  s.mac = 77;
  EXPECT_EQ(s.Load(GetModuleFolder() + L"no-such-statc.dat", L"Collect_Probability"), 0);
  EXPECT_EQ(s.mac, 77);
  EXPECT_EQ(s.loaded, 0);
  // From here the lookups that load the settings themselves find no file either. Opening the
  // database does not depend on the settings, but an insert does, as it needs the name behind the
  // table number.
  RemoveSettings();
  std::wstring name;
  EXPECT_EQ(GetTableName(39, &name), 0);
  EXPECT_EQ(db.Open(), 1);
  EXPECT_EQ(db.Insert(39, L"a", SqlLiteral(L"1")), 0);
}

TEST_F(StoreTest, UndecodableUrlKeepsItsPreviousValue) {
  Settings st;
  st.sas = "http://first/";
  WriteSettings(st);
  KCollectSettings s;
  ASSERT_EQ(s.Load(GetModuleFolder() + L"statc.dat", L"Collect_Probability"), 1);
  EXPECT_EQ(s.serverUrl, L"http://first/");
  // With sas empty, Text() writes no Sas line, which leaves the undecodable one inserted below as
  // the only one in the section.
  st.sas.clear();
  std::string text = st.Text();
  text.insert(text.find("[Collect_Probability]\r\n") + 23, "Sas=not*base64\r\n");
  WriteSettingsText(text);
  // Loads into the same object again, so the URL of the first load is there to be kept. A bad URL
  // does not fail the load.
  ASSERT_EQ(s.Load(GetModuleFolder() + L"statc.dat", L"Collect_Probability"), 1);
  EXPECT_EQ(s.serverUrl, L"http://first/");
  EXPECT_EQ(s.entries.size(), 40u);  // entries read as usual
}

TEST_F(StoreTest, StatcadFileSelectsTheProductSection) {
  Settings st;
  st.productSection = "CollectAd_Probability";
  st.products = {{39, "AdTable"}};
  std::string ad = st.Text();
  st.productSection = "Collect_Probability";
  st.products = {{39, "PlainTable"}};
  // Takes only the product section of the second text, so the file has one [Statc] and one
  // [Collect_Public] section followed by both product sections. Table 39 has a different name in
  // each, which shows the section that was read.
  WriteSettingsText(st.Text() + ad.substr(ad.find("[CollectAd_Probability]")));

  std::wstring name;
  ASSERT_EQ(GetTableName(39, &name), 1);
  EXPECT_EQ(name, L"PlainTable");
  int flag = 0;
  ASSERT_EQ(GetStatcadFlag(&flag), 1);
  EXPECT_EQ(flag, 1);

  // The lookup above has already loaded the plain section. The process state and the settings
  // object are therefore both dropped before the next lookup, so that it chooses again with
  // statcad.dat present.
  SetStatcad(true);
  statc_seams::ResetProcessState();
  KCollectSettings::Free();
  ASSERT_EQ(GetTableName(39, &name), 1);
  EXPECT_EQ(name, L"AdTable");
  ASSERT_EQ(GetStatcadFlag(&flag), 1);
  EXPECT_EQ(flag, 2);
}

TEST_F(StoreTest, ZeroCountsLeaveEveryTableUnknown) {
  WriteSettingsText(
      "[Collect_Public]\r\nCount=0\r\nNo1=39\r\nName1=X\r\n[Collect_Probability]\r\nCount=0\r\n");
  // The keys No1 and Name1 are in the file, but a Count of 0 means that no entry is read. Table 39
  // therefore has no name, and insert and delete fail without creating X.
  OpenDb();
  std::wstring name;
  EXPECT_EQ(GetTableName(39, &name), 0);
  EXPECT_EQ(GetTableName(0, &name), 0);
  EXPECT_EQ(db.Insert(39, L"a", SqlLiteral(L"1")), 0);
  EXPECT_EQ(db.DeleteAll(39), 0);
  EXPECT_FALSE(TableExists(L"X"));
}

// One decoder input with the expected result; out is compared only when ok is true.
struct B64Case {
  const char* in;
  bool ok;
  const char* out;
};

TEST(Base64DecodeTest, Cases) {
  const B64Case cases[] = {
      {"", true, ""},
      {"aHR0cDovL2gv", true, "http://h/"},
      {"aHR0\r\ncDov L2gv", true, "http://h/"},  // CR, LF and blanks skipped
      {"YQ==", true, "a"},
      {"YWI=", true, "ab"},
      {"YWJj", true, "abc"},
      {"YWJjZA", true, "abc"},  // final short group ignored
      {"YW*j", false, ""},
      {"YQ==YWJj", false, ""},  // data after padding
      {"Y===", false, ""},
      {"YQ=j", false, ""},
  };
  for (const auto& c : cases) {
    std::string out;
    // The 1024 is the most bytes the caller accepts. Strict mode still skips line breaks and
    // blanks, but refuses foreign characters and misplaced padding.
    EXPECT_EQ(Base64DecodeToString(c.in, strlen(c.in), 1024, &out, kBase64Strict), c.ok) << c.in;
    if (c.ok) {
      EXPECT_EQ(out, c.out) << c.in;
    }
  }
  // The limit is checked against the size worked out from the input length, rounded up to whole
  // groups of four.
  std::string big(1368, 'A');  // ((1368 + 3) / 4) * 3 = 1026 > 1024
  std::string out;
  EXPECT_FALSE(Base64DecodeToString(big.data(), big.size(), 1024, &out, kBase64Strict));
  // The longest input that fits: (1364 + 3) / 4 = 341 groups, and 341 * 3 = 1023 bytes.
  std::string fits(1364, 'A');
  EXPECT_TRUE(Base64DecodeToString(fits.data(), fits.size(), 1024, &out, kBase64Strict));
}

// --- tables, columns, numbering ---------------------------------------------------------------

TEST_F(StoreTest, FirstInsertCreatesTheTableLaterInsertAddsColumns) {
  OpenDb();
  ASSERT_EQ(db.Insert(39, L"a,b", L2(L"1", L"2")), 1);
  // The store adds the No column itself, ahead of the caller's columns, which keep the order of
  // the insert.
  EXPECT_EQ(Columns(L"TrayStartTable"), (std::vector<std::wstring>{L"No", L"a", L"b"}));
  Rows types = Query("SELECT type FROM pragma_table_info('TrayStartTable') ORDER BY cid");
  ASSERT_EQ(types.size(), 3u);
  EXPECT_EQ(types[0][L"type"], L"INTEGER");
  EXPECT_EQ(types[1][L"type"], L"char(255)");
  // Leaves out b and brings in c. The table gains c, the older row reads NULL there, and the new
  // row has NULL in b.
  ASSERT_EQ(db.Insert(39, L"a,c", L2(L"3", L"4")), 1);
  Rows r = Query("SELECT No, a, b, c FROM TrayStartTable ORDER BY No");
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[0][L"No"], L"1");
  EXPECT_EQ(r[0][L"c"], L"<NULL>");
  EXPECT_EQ(r[1][L"No"], L"2");
  EXPECT_EQ(r[1][L"b"], L"<NULL>");
  EXPECT_EQ(r[1][L"c"], L"4");
}

TEST_F(StoreTest, NumberingStartsAtOneAndReusesTheHighestAfterDelete) {
  OpenDb();
  for (int i = 0; i < 3; ++i) ASSERT_EQ(db.Insert(39, L"a", SqlLiteral(std::to_wstring(i))), 1);
  // Removes the highest number, so the next one is again 2 + 1 = 3. Numbers follow the highest row
  // present, not a counter that remembers deleted rows.
  ASSERT_EQ(db.DeleteRow(39, 3), 1);
  ASSERT_EQ(db.Insert(39, L"a", SqlLiteral(L"x")), 1);
  // typeof shows how the number is stored. As text, 10 would sort before 2 and the highest number
  // would come out wrong.
  Rows r = Query("SELECT No, typeof(No) AS t, a FROM TrayStartTable ORDER BY No");
  ASSERT_EQ(r.size(), 3u);
  EXPECT_EQ(r[2][L"No"], L"3");
  EXPECT_EQ(r[2][L"a"], L"x");
  EXPECT_EQ(r[2][L"t"], L"integer");
  // An emptied table has no highest number, so numbering begins at 1 again.
  ASSERT_EQ(db.DeleteAll(39), 1);
  ASSERT_EQ(db.Insert(39, L"*", SqlLiteral(L"y")), 1);  // select-all form on an existing table
  r = Query("SELECT No, a FROM TrayStartTable");
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0][L"No"], L"1");
  EXPECT_EQ(r[0][L"a"], L"y");
}

TEST_F(StoreTest, DeleteAllOfAMissingTableSucceedsWithoutCreatingIt) {
  OpenDb();
  // Table 40 is known to the settings but not yet in the database, so there is nothing to delete
  // and that counts as success. A number the settings do not know gives 0 instead.
  EXPECT_EQ(db.DeleteAll(40), 1);
  EXPECT_FALSE(TableExists(L"PopupChoiceTable"));
  EXPECT_EQ(db.TableExists(40), 0);
  EXPECT_EQ(db.Insert(40, L"*", SqlLiteral(L"1")), 0);  // "*" cannot create a table
}

TEST_F(StoreTest, ColumnExistsIsFalseForAMissingColumn) {
  OpenDb();
  ASSERT_EQ(db.Insert(39, L"a", SqlLiteral(L"1")), 1);
  EXPECT_EQ(db.ColumnExists(39, L"a"), 1);
  // SQLite can take a double-quoted name that matches no column as a plain string, so a statement
  // naming a missing column may still succeed. The check must not be misled by this, and
  // SelectJoined must fail instead of returning "zzz" as data.
  EXPECT_EQ(db.ColumnExists(39, L"zzz"), 0);
  std::wstring joined;
  int rows = 0, cols = 0;
  EXPECT_EQ(db.SelectJoined(39, L"zzz", L"1", &joined, &rows, &cols), 0);
}

TEST_F(StoreTest, SelectWalksPairsAndJoinedShowsNullAsBlank) {
  OpenDb();
  ASSERT_EQ(db.Insert(39, L"a", SqlLiteral(L"v1")), 1);
  // Adds column b, which leaves a gap in both rows: row 1 is (1, v1, NULL) and row 2 is (2, NULL,
  // v2).
  ASSERT_EQ(db.Insert(39, L"b", SqlLiteral(L"v2")), 1);
  std::wstring joined;
  int rows = 0, cols = 0;
  ASSERT_EQ(db.SelectJoined(39, L"No", L"1", &joined, &rows, &cols), 1);
  // The joined form is the column name followed by one value for each row, separated by commas.
  EXPECT_EQ(joined, L"No,1,2");
  ASSERT_EQ(db.SelectJoined(39, L"a", L"1", &joined, &rows, &cols), 1);
  EXPECT_EQ(joined, L"a,v1, ");
  ASSERT_EQ(db.Select(39, L"*", L"1", &rows, &cols), 1);
  EXPECT_EQ(rows, 2);
  EXPECT_EQ(cols, 3);
  // Goes to the first pair of the result; the walk then runs row by row, and within a row in
  // column order.
  EXPECT_EQ(db.First(), 1);
  std::vector<KResultPair> pairs;
  while (!db.IsEnd()) pairs.push_back(db.Next());
  // 2 rows of 3 columns. Index 1 is a of the first row, index 2 its b, and index 5 is b of the
  // second row.
  ASSERT_EQ(pairs.size(), 6u);
  EXPECT_EQ(pairs[1], KResultPair(L"a", L"v1"));
  EXPECT_EQ(pairs[2], KResultPair(L"b", L""));  // NULL reads as empty
  EXPECT_EQ(pairs[5], KResultPair(L"b", L"v2"));
  EXPECT_EQ(db.Next(), KResultPair());  // at the end: empty pair
  // No row matched: success with nothing in the list.
  ASSERT_EQ(db.Select(39, L"*", L"\"No\"='9'", &rows, &cols), 1);
  EXPECT_EQ(rows, 0);
  db.First();
  EXPECT_EQ(db.IsEnd(), 1);
}

// --- hostile names and values
// ---------------------------------------------------------------------

TEST_F(StoreTest, NamesAndValuesNeverChangeWhatTheStatementDoes) {
  OpenDb();
  // The double quote would end a quoted column name if it were not doubled, and the rest would run
  // as a statement of its own. The name has no comma, because commas separate the names in the
  // list.
  const std::wstring evilName = L"x\"; DROP TABLE \"TrayStartTable\"; --";
  const std::wstring values[] = {L"it's", L"a,b", L"'); DELETE FROM TrayStartTable; --",
                                 L"%&#=\r\n", L"统计数据"};
  ASSERT_EQ(db.Insert(39, L"a", SqlLiteral(L"first")), 1);
  // The first pass also adds the odd column; the later ones find it by its exact name. With the
  // row inserted before, this makes 6 rows.
  for (const auto& v : values) ASSERT_EQ(db.Insert(39, L"a," + evilName, L2(v, v)), 1);
  Rows r = Query("SELECT * FROM TrayStartTable ORDER BY No");
  ASSERT_EQ(r.size(), 6u);
  EXPECT_EQ(r[0][L"a"], L"first");
  for (size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(r[i + 1][L"a"], values[i]);
    EXPECT_EQ(r[i + 1][evilName], values[i]);
  }
  // Update: a comma inside a literal is no item separator.
  ASSERT_EQ(db.Update(39, L"a='1,2',b='c=d'", L"\"No\"='1'"), 1);
  r = Query("SELECT a, b FROM TrayStartTable WHERE No=1");
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0][L"a"], L"1,2");
  EXPECT_EQ(r[0][L"b"], L"c=d");
  // The inserts made only three columns, so the update itself added b.
  EXPECT_EQ(Columns(L"TrayStartTable").size(), 4u);  // No, a, the odd name, b
  // The condition 1 matches every row, and the doubled quote stands for a single one in the stored
  // text.
  ASSERT_EQ(db.Update(39, L"a='it''s, here'", L"1"), 1);
  EXPECT_EQ(Query("SELECT a FROM TrayStartTable WHERE No=2")[0][L"a"], L"it's, here");
  // Each item sets its column to one literal, nothing else.
  EXPECT_EQ(db.Update(39, L"a='1'; DELETE FROM \"TrayStartTable\"; --'", L"1"), 0);
  EXPECT_EQ(db.Update(39, L"a=a||'x'", L"1"), 0);
  // The first item would be valid alone, but one bad item refuses the whole update, so a keeps its
  // value.
  EXPECT_EQ(db.Update(39, L"a='x',b=NULL", L"1"), 0);
  EXPECT_EQ(db.Update(39, L"a='unclosed", L"1"), 0);
  EXPECT_EQ(Count(L"TrayStartTable"), 6);
  EXPECT_EQ(Query("SELECT a FROM TrayStartTable WHERE No=2")[0][L"a"], L"it's, here");
  // No error row means that the refused updates were turned down before SQLite saw them.
  EXPECT_EQ(Count(L"SqlErrorTable"), 0);
}

// --- failures and the error record
// --------------------------------------------------------------------

TEST_F(StoreTest, TwoFailuresLeaveOneErrorRowWithoutQuotes) {
  OpenDb();
  // The statement fails because its table does not exist. Its outer blanks and quotes are there to
  // show what the error record does with them.
  EXPECT_EQ(ExecuteSql(&db, L"  INSERT INTO nowhere VALUES('x')  "), 0);
  EXPECT_EQ(ExecuteSql(&db, L"INSERT INTO nowhere2 VALUES('y')"), 0);
  Rows r = Query("SELECT * FROM SqlErrorTable");
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0][L"type"], L"1");
  // The first statement, trimmed and with its single quotes removed. The second failure neither
  // adds a row nor replaces this one.
  EXPECT_EQ(r[0][L"errorsql"], L"INSERT INTO nowhere VALUES(x)");
  // 1 is SQLITE_ERROR, the general SQL error, which SQLite also gives for a missing table.
  EXPECT_EQ(r[0][L"errorrc"], L"1");
  EXPECT_NE(r[0][L"errorresult"].find(L"nowhere"), std::wstring::npos);
}

TEST_F(StoreTest, StatementLimitIs999Utf8Bytes) {
  OpenDb();
  ASSERT_EQ(db.Insert(39, L"a", SqlLiteral(L"1")), 1);
  std::wstring head = L"UPDATE \"TrayStartTable\" SET \"a\"='";
  std::wstring tail = L"' WHERE 1";
  // Pads the statement to exactly 999 characters. All of them are ASCII, so characters and UTF-8
  // bytes are the same count, and one more x makes 1000.
  std::wstring fill(999 - head.size() - tail.size(), L'x');
  EXPECT_EQ(ExecuteSql(&db, head + fill + tail), 1);
  EXPECT_EQ(ExecuteSql(&db, head + fill + L"x" + tail), 0);
  EXPECT_EQ(ExecuteSql(&db, L"   "), 0);
  EXPECT_EQ(Count(L"SqlErrorTable"), 0);  // never run, so never recorded
}

TEST_F(StoreTest, ClosedStoreRunsNothing) {
  // Close returns 1 only when it had something to close, so calling it on a store that is not open
  // does no harm.
  EXPECT_EQ(db.Close(), 0);
  EXPECT_EQ(ExecuteSql(&db, L"DELETE FROM x WHERE 1"), 0);
  int rows = 0, cols = 0;
  EXPECT_EQ(db.Select(39, L"*", L"1", &rows, &cols), 0);
  OpenDb();
  EXPECT_EQ(db.Close(), 1);
  EXPECT_EQ(db.Close(), 0);
}

// --- the database file
// ---------------------------------------------------------------------------------

// Everyone may write the file (the point of the grant: every account's statistics go
// into one database).
bool EveryoneCanWrite(const std::wstring& path) {
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR sd = nullptr;
  // dacl points into the descriptor returned in sd and has no memory of its own, so sd must stay
  // allocated until the loop is done.
  if (GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                            nullptr, &dacl, nullptr, &sd) != ERROR_SUCCESS)
    return false;
  bool found = false;
  SID_IDENTIFIER_AUTHORITY world = SECURITY_WORLD_SID_AUTHORITY;
  PSID everyone = nullptr;
  AllocateAndInitializeSid(&world, 1, SECURITY_WORLD_RID, 0, 0, 0, 0, 0, 0, 0, &everyone);
  // With no DACL the loop does not run and the answer is false.
  for (DWORD i = 0; dacl && i < dacl->AceCount; ++i) {
    ACCESS_ALLOWED_ACE* ace = nullptr;
    if (!GetAce(dacl, i, reinterpret_cast<void**>(&ace))) continue;
    // Looks only at plain allow entries for the Everyone group, whose SID begins inside the entry
    // at SidStart. Both write and append rights are needed, unless the entry carries GENERIC_ALL.
    if (ace->Header.AceType == ACCESS_ALLOWED_ACE_TYPE &&
        EqualSid(reinterpret_cast<PSID>(&ace->SidStart), everyone) &&
        ((ace->Mask & (FILE_WRITE_DATA | FILE_APPEND_DATA)) ==
             (FILE_WRITE_DATA | FILE_APPEND_DATA) ||
         (ace->Mask & GENERIC_ALL)))
      found = true;
  }
  // The SID and the descriptor come from different allocators, so each has its own release call.
  FreeSid(everyone);
  LocalFree(sd);
  return found;
}

TEST_F(StoreTest, NewDatabaseGetsTheGrantAnExistingOneIsLeftAlone) {
  OpenDb();
  db.Close();
  EXPECT_TRUE(EveryoneCanWrite(DbPath()));

  RemoveDatabase();
  ASSERT_TRUE(testsupport::WriteBytes(DbPath(), ""));  // an existing empty file: no grant
  // Checked before the store touches the file: if the folder already passed such a right on by
  // inheritance, the later checks would prove nothing.
  EXPECT_FALSE(EveryoneCanWrite(DbPath()));
  OpenDb();
  // Gives the file content, so that the last open meets a database that is not empty.
  ASSERT_EQ(db.Insert(39, L"a", SqlLiteral(L"1")), 1);
  db.Close();
  EXPECT_FALSE(EveryoneCanWrite(DbPath()));
  OpenDb();  // and the same for a file with content
  db.Close();
  EXPECT_FALSE(EveryoneCanWrite(DbPath()));
}

TEST_F(StoreTest, MissingFoldersAreCreated) {
  testsupport::TempFolder tree(L"statc-store");
  // The test does not create this folder, so Open has to make it as well as the two levels below
  // it.
  std::wstring base = tree / L"data";
  statc_seams::SetCommonDataFolder(base);
  OpenDb();
  ASSERT_EQ(db.Insert(39, L"a", SqlLiteral(L"1")), 1);
  db.Close();
  EXPECT_TRUE(testsupport::Exists(base + L"\\Solvanta\\ZEB\\statc.db"));
}

TEST_F(StoreTest, DataFolderOf260CharactersIsRefused) {
  // "C:\" is 3 characters and the appended part 14, which leaves 243 for the name. MAX_PATH is 260
  // with the terminator, so 259 is the longest usable length.
  std::wstring base = L"C:\\" + std::wstring(260 - 3 - 14, L'd');  // + "\Solvanta\ZEB\" = 260
  statc_seams::SetCommonDataFolder(base);
  std::wstring folder;
  EXPECT_EQ(GetStatcDataFolder(&folder), 0);
  EXPECT_EQ(db.Open(), 0);
  // Without its first letter this is no longer a real path. Only the length counts here, so the
  // test asks for the folder name and does not open the store.
  statc_seams::SetCommonDataFolder(base.substr(1));  // 259: accepted
  EXPECT_EQ(GetStatcDataFolder(&folder), 1);
  EXPECT_EQ(folder.size(), 259u);
}

TEST_F(StoreTest, LinkedDatabaseFolderIsRefused) {
  testsupport::TempFolder tree(L"statc-link");
  std::wstring base = tree / L"data";
  std::wstring target = tree / L"target";
  testsupport::MakeFolders(base + L"\\Solvanta");
  testsupport::MakeFolders(target);
  std::wstring link = base + L"\\Solvanta\\ZEB";
  bool made = false;
  // Creating a link can need a privilege or fail for other reasons. The attributes are read back
  // as well, and the test is skipped unless a reparse point really exists.
  if (CreateSymbolicLinkW(link.c_str(), target.c_str(), SYMBOLIC_LINK_FLAG_DIRECTORY)) {
    DWORD a = GetFileAttributesW(link.c_str());
    made = a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_REPARSE_POINT);
  }
  if (!made) GTEST_SKIP() << "this system makes no directory links";
  statc_seams::SetCommonDataFolder(base);
  EXPECT_EQ(db.Open(), 0);
  // Refusing must come before creating: no database may appear behind the link.
  EXPECT_FALSE(testsupport::Exists(target + L"\\statc.db"));
}

// --- a database held by another process
// -------------------------------------------------------------------

// The holder takes the database's write lock for ms milliseconds, then ends.
HANDLE HoldDatabase(int ms) {
  // The process id keeps test programs running at the same time from sharing one event.
  std::wstring ready = L"statc-holder-ready-" + std::to_wstring(GetCurrentProcessId());
  // Created before the holder starts, so the name already exists when the holder looks for it. It
  // is a manual-reset event and begins unsignalled.
  HANDLE ev = CreateEventW(nullptr, TRUE, FALSE, ready.c_str());
  HANDLE p = StartProgram(L"stats_db_holder.exe", std::to_wstring(ms) + L" " + ready);
  EXPECT_NE(p, nullptr);
  // Without this wait the caller's next statement could run before the holder is ready, and the
  // test would pass without meeting a lock.
  EXPECT_EQ(WaitForSingleObject(ev, 10000), WAIT_OBJECT_0) << "holder did not start";
  CloseHandle(ev);
  // The caller owns the handle and gives it up through WaitExit.
  return p;
}

TEST_F(StoreTest, LockedDatabaseIsWaitedOut) {
  OpenDb();
  ASSERT_EQ(db.Insert(39, L"a", SqlLiteral(L"before")), 1);
  HANDLE holder = HoldDatabase(1500);
  DWORD start = GetTickCount();
  EXPECT_EQ(db.Insert(39, L"a", SqlLiteral(L"during")), 1);
  // Unsigned subtraction stays right even if the tick count wraps around in between.
  DWORD took = GetTickCount() - start;
  EXPECT_EQ(WaitExit(holder, 10000), 0u);
  // The hold is 1500 ms, but part of it may pass before the insert starts, so only 500 ms is
  // demanded.
  EXPECT_GE(took, 500u);  // it really had to wait
  EXPECT_EQ(Count(L"TrayStartTable"), 2);
  EXPECT_EQ(Count(L"SqlErrorTable"), 0);
}

TEST_F(StoreTest, LockHeldPastTheRetriesReportsZero) {
  OpenDb();
  ASSERT_EQ(db.Insert(39, L"a", SqlLiteral(L"before")), 1);
  // 20 retries of about 10 ms end long before the 2000 ms hold does. The read retries are lowered
  // too, so that reads give up just as early.
  statc_seams::Timing().writeRetries = 20;  // 200 ms
  statc_seams::Timing().readRetries = 20;
  HANDLE holder = HoldDatabase(2000);
  EXPECT_EQ(db.DeleteRow(39, 1), 0);
  // The holder must be gone before the row is counted and the delete is tried again; the same call
  // then succeeds.
  EXPECT_EQ(WaitExit(holder, 10000), 0u);
  EXPECT_EQ(Count(L"TrayStartTable"), 1);  // nothing was deleted
  EXPECT_EQ(db.DeleteRow(39, 1), 1);
  EXPECT_EQ(Count(L"TrayStartTable"), 0);
}

TEST_F(StoreTest, BusyTableCheckIsRetriedNotTakenAsMissing) {
  OpenDb();
  ASSERT_EQ(db.Insert(39, L"a", SqlLiteral(L"1")), 1);
  // At about 10 ms each, 101 retries last around a second, so the check outlives the lock.
  HANDLE holder = HoldDatabase(600);  // shorter than the 101 read retries
  EXPECT_EQ(db.TableExists(39), 1);
  EXPECT_EQ(WaitExit(holder, 10000), 0u);
}

// The checks before an insert wait like the insert itself: a table only held by another
// process, taken as missing, would be "created" and the row with a new column lost.
TEST_F(StoreTest, RowStoredWhileTheDatabaseIsHeldPastThePlainReadRetriesIsKept) {
  OpenDb();
  ASSERT_EQ(db.Insert(39, L"a", SqlLiteral(L"1")), 1);
  statc_seams::Timing().readRetries = 5;  // a plain read gives up after about 50 ms
  HANDLE holder = HoldDatabase(600);
  // Column b is new, so this one call has to check the table, add a column and store the row, with
  // the database locked at the start.
  EXPECT_EQ(db.Insert(39, L"a,b", L2(L"2", L"3")), 1);
  EXPECT_EQ(WaitExit(holder, 10000), 0u);
  Rows r = Query("SELECT a, b FROM TrayStartTable WHERE a='2'");
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0][L"b"], L"3");
  EXPECT_EQ(Count(L"SqlErrorTable"), 0);

  // A plain read outside a storing step keeps its own short patience.
  holder = HoldDatabase(600);
  // Gives up after about 50 ms, so most of the 600 ms hold is left for the check below, which
  // needs the lock still in place.
  EXPECT_EQ(db.TableExists(39), 0);
  {
    // While this object lives, reads on db wait as long as a storing step does. The inner block
    // ends that before the test goes on.
    KOperDB::StoringRow storing(&db);
    EXPECT_EQ(db.TableExists(39), 1);
  }
  EXPECT_EQ(WaitExit(holder, 10000), 0u);
}

}  // namespace
