// The sender against the real statc.db and the statistics server of the tests.
#include <winsock2.h>
#include <gtest/gtest.h>

#include <memory>
#include <set>

#include "sender.h"
#include "fresh_store.h"
#include "statc_dll.h"
#include "stats_testkit.h"

using namespace statstest;

namespace {

// Runs the whole way from collector to server: statcc.dll stores rows in statc.db, the sender
// uploads them, and the tests compare what the server received with what is left in the tables.
// SendStatc makes encoded requests, which the server lists as "param", while SendDataOneTable
// makes "plain" ones. SendStatc returns 1 even when requests fail, so its effect is judged by the
// tables and the server's list. The sender's clock reads this variable, which lets a test move to
// another day without waiting. A test that changes the settings must call Rewrite before the
// sender can see them.
time_t g_now = 0;
time_t TestClock() {
  return g_now;
}

// The tm structure counts years from 1900 and months from 0, so January 2009 is stored as 109 and
// 0. With tm_isdst at -1, mktime works out daylight saving itself.
time_t LocalTime(int y, int mo, int d, int h) {
  struct tm t = {};
  t.tm_year = y - 1900;
  t.tm_mon = mo - 1;
  t.tm_mday = d;
  t.tm_hour = h;
  t.tm_isdst = -1;
  return mktime(&t);
}

// A port on 127.0.0.1 where nothing listens.
int DeadPort() {
  // Winsock has to be started before the first socket call, or socket fails.
  WSADATA w;
  WSAStartup(MAKEWORD(2, 2), &w);
  SOCKET s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a = {};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The port was left at 0, so bind picks a free one and getsockname tells which. The socket never
  // listens and is closed at once, so a connection to that port finds no server.
  bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  int len = sizeof a;
  getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
  closesocket(s);
  return ntohs(a.sin_port);
}

class SenderTest : public ::testing::Test {
 protected:
  // The store is set up before the collector is loaded, so that the library meets the fresh
  // database and settings. ServerReset empties the server's list, so counts in a test start from
  // zero.
  void SetUp() override {
    ASSERT_NE(ServerPort(), 0) << "RIVLO_SERVER_PORT missing";
    settings.sas = ServerUrl("/stats");
    settings.sasq = ServerUrl("/plain");
    StartFreshStore(settings);
    statc_seams::Http().timeoutMs = 5000;
    statc_seams::Http().connectTimeoutMs = 2000;
    g_now = LocalTime(2009, 1, 5, 12);
    statc_seams::SetClock(TestClock);
    SetVersionTypes(-1);  // the collector's rows carry no VerType
    ServerReset();
    collector = std::make_unique<testsupport::StatccDll>(L"statcc.dll");
    ASSERT_TRUE(collector->ok());
    cc = collector->api();
  }
  // The clock and the timings are held outside the fixture and outlast it, so they are put back
  // for the tests that follow.
  void TearDown() override {
    collector.reset();
    UnitDllData();
    statc_seams::SetClock(nullptr);
    statc_seams::Http() = statc_seams::HttpTiming();
    statc_seams::Timing() = statc_seams::StoreTiming();
    RemoveSettings();
  }
  // Writing the file is not enough while the sender still holds the settings it read before.
  // UnitDllData drops them, and the next call reads the new text.
  void Rewrite() {
    WriteSettings(settings);
    UnitDllData();
  }
  // Keeps the encoded requests in order of arrival. The server's list grows until ServerReset, so
  // after a second run the result still starts with the requests of the first.
  std::vector<Received> Param() {
    std::vector<Received> out;
    for (auto& r : ServerRows())
      if (r.kind == "param") out.push_back(r);
    return out;
  }
  Settings settings;
  std::unique_ptr<testsupport::StatccDll> collector;
  StatccExports cc;
};

Rows Tray() {
  return Query("SELECT * FROM TrayStartTable ORDER BY No");
}

// --- a full run ---------------------------------------------------------------------------------

TEST_F(SenderTest, RoadOfOneRowFromTheCollectorToTheServer) {
  EXPECT_EQ(SendFinished(), 0);
  ASSERT_EQ(cc.AddAllData(0, 39, L"nwstart=1,type=3"), 1);
  Rows stored = Tray();
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(SendStatc(), 1);
  EXPECT_EQ(SendFinished(), 1);

  std::vector<Received> got = Param();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].error, "");
  EXPECT_EQ(got[0].status, 200);
  // The whole map is compared, so an item too many fails the test just like a missing or altered
  // one.
  std::map<std::wstring, std::wstring> want = {
      {L"ActionName", L"TrayStartTable"},
      {L"SendTime", std::to_wstring(static_cast<long long>(g_now))},
      {L"Status", L"1"},
      {L"nwstart", L"1"},
      {L"type", L"3"},
      {L"CollectTime", stored[0][L"CollectTime"]}};
  EXPECT_EQ(got[0].items, want);  // empty user texts are not sent
  EXPECT_EQ(Count(L"TrayStartTable"), 0);
  Rows plan = Query("SELECT * FROM SendPlanTable");
  ASSERT_EQ(plan.size(), 1u);
  EXPECT_EQ(plan[0][L"RecordTime"], L"2009 1 5");
  EXPECT_EQ(plan[0][L"TrayStartTable"], L"1");
  // The plan has a value for each table, even for this one, which had no rows to send.
  EXPECT_EQ(plan[0][L"PopupChoiceTable"], L"1");
}

TEST_F(SenderTest, HostileValuesReachTheServerExactly) {
  const std::wstring values[] = {L"it's \"q\"",     L"a;b;DROP TABLE x", L"100%&x=1#frag",
                                 L"line1\r\nline2", L"统计数据 网络",    L"+/=?"};
  for (const auto& v : values) {
    std::wstring data = L"v=" + v + L",type=1";
    ASSERT_EQ(cc.AddAllData(0, 39, data.c_str()), 1) << WideToUtf8(v);
  }
  for (int i = 0; i < 30; ++i)  // enough rows that some payloads hold "#"
    ASSERT_EQ(cc.AddAllData(0, 40, (L"popup=" + std::to_wstring(i * 7919)).c_str()), 1);
  EXPECT_EQ(SendStatc(), 1);
  std::vector<Received> got = Param();
  // Six rows of table 39 and thirty of table 40, each in a request of its own.
  ASSERT_EQ(got.size(), 36u);
  std::set<std::wstring> seen;
  bool hash = false;
  for (auto& r : got) {
    EXPECT_EQ(r.error, "") << r.rawQuery;
    EXPECT_EQ(r.status, 200);
    if (r.items[L"ActionName"] == L"TrayStartTable") seen.insert(r.items[L"v"]);
    // The raw query shows the escaped form, so "%23" proves that a payload with "#" made the trip.
    if (r.rawQuery.find("%23") != std::string::npos) hash = true;
  }
  EXPECT_TRUE(hash) << "no payload held a '#'";
  for (const auto& v : values) EXPECT_TRUE(seen.count(v)) << WideToUtf8(v);
  EXPECT_EQ(Count(L"TrayStartTable"), 0);
  EXPECT_EQ(Count(L"PopupChoiceTable"), 0);
}

TEST_F(SenderTest, HostileNamesReachTheServerExactly) {
  // Names are lower-cased by the collector; commas and "=" separate the data text.
  const std::wstring names[] = {L"n'q", L"n\"d", L"n;drop", L"n%25",
                                L"n&x", L"n#f",  L"n\r\nl", L"统计名"};
  // All eight names go into one row, as n'q=v0 up to the Chinese name with v7, so a name that
  // broke the statement or the request would damage its neighbours too.
  std::wstring data = L"type=1";
  for (size_t i = 0; i < 8; ++i) data += L"," + names[i] + L"=v" + std::to_wstring(i);
  ASSERT_EQ(cc.AddAllData(0, 39, data.c_str()), 1);
  ASSERT_EQ(Tray().size(), 1u);
  // The second argument 0 leaves the row in the table, so the run after it has the same row to
  // send in the encoded form.
  EXPECT_EQ(SendDataOneTable(39, 0), 1);  // plain form: ANSI, percent-encoded
  EXPECT_EQ(SendStatc(), 1);              // encoded form
  std::vector<Received> got = ServerRows();
  ASSERT_EQ(got.size(), 2u);
  for (auto& r : got) {
    SCOPED_TRACE(r.kind);
    EXPECT_EQ(r.error, "");
    for (size_t i = 0; i < 8; ++i) {
      // Chinese does not survive the plain form's ANSI code page here (it is not a
      // Chinese system); it must still be one item of its own.
      if (r.kind == "plain" && i == 7) continue;
      EXPECT_EQ(r.items[names[i]], L"v" + std::to_wstring(i)) << WideToUtf8(names[i]);
    }
    // Thirteen items in both forms. In the plain one this also covers the Chinese name, whose text
    // is not compared: it may arrive altered, but must not split or vanish.
    EXPECT_EQ(r.items.size(), 5u + 8u);  // ActionName, SendTime, Status, type, CollectTime
  }
  EXPECT_EQ(Count(L"TrayStartTable"), 0);
  EXPECT_EQ(Count(L"SqlErrorTable"), 0);
}

struct FailureCase {
  const char* mode;
  int code;
};

TEST_F(SenderTest, FailedRequestsKeepTheRowAndAreCountedThenReported) {
  // Keeps the "stall" case short, as it ends only when the sender gives up waiting.
  statc_seams::Http().timeoutMs = 700;
  // An HTTP status is recorded with 1000 added, so 404 becomes 1404, while a closed and a stalled
  // connection give 52 and 28 as they are.
  const FailureCase cases[] = {{"404", 1404}, {"500", 1500}, {"close", 52}, {"stall", 28}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    RemoveDatabase();
    ServerReset();
    ASSERT_EQ(cc.AddAllData(0, 39, L"nwstart=1"), 1);
    // The mode holds for one request only. The row's own request fails, and the error report that
    // follows in the same run gets through with status 200.
    ServerMode(c.mode, 1);
    EXPECT_EQ(SendStatc(), 1);
    EXPECT_EQ(Count(L"TrayStartTable"), 1);  // the row stays
    // The failure was counted in table 4 and reported at the end of the same run.
    EXPECT_EQ(Count(L"SendErrorTable"), 0);
    std::vector<Received> got = Param();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].items[L"ActionName"], L"TrayStartTable");
    EXPECT_EQ(got[1].status, 200);
    EXPECT_EQ(got[1].items[L"ActionName"], L"SendErrorTable");
    // The code is the name of the item and the count its value, so one failure with 404 arrives as
    // 1404=1.
    EXPECT_EQ(got[1].items[std::to_wstring(c.code)], L"1");
    EXPECT_EQ(got[1].items[L"type"], L"1");
    EXPECT_EQ(got[1].items[L"Status"], L"1");
    EXPECT_EQ(got[1].items.count(L"No"), 0u);
    // The next run sends the row.
    EXPECT_EQ(SendStatc(), 1);
    EXPECT_EQ(Count(L"TrayStartTable"), 0);
    got = Param();
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[2].status, 200);
    EXPECT_EQ(got[2].items[L"nwstart"], L"1");
  }
}

TEST_F(SenderTest, SecondFailureOfOneCodeRaisesItsCount) {
  ASSERT_EQ(cc.AddAllData(0, 39, L"a=1"), 1);
  ASSERT_EQ(cc.AddAllData(0, 39, L"a=2"), 1);
  ServerMode("404", 0);
  EXPECT_EQ(SendStatc(), 1);  // two rows fail; the report of them fails and is counted too
  Rows err = Query("SELECT * FROM SendErrorTable");
  ASSERT_EQ(err.size(), 1u);
  // Two rows and one report failed, which makes 3. As the report was not delivered, its row stays
  // in the table.
  EXPECT_EQ(err[0][L"1404"], L"3");
  ServerMode("500", 0);
  EXPECT_EQ(SendStatc(), 1);
  err = Query("SELECT * FROM SendErrorTable");
  // The new code becomes another column of the same row, again with two rows and one report
  // counted.
  ASSERT_EQ(err.size(), 1u);
  EXPECT_EQ(err[0][L"1500"], L"3");
  EXPECT_EQ(Count(L"TrayStartTable"), 2);
  EXPECT_EQ(Count(L"SqlErrorTable"), 0);
}

TEST_F(SenderTest, RowThatCannotBeEncodedStaysAndTheTableGoesOn) {
  ASSERT_EQ(cc.AddAllData(0, 39, L"a=1"), 1);
  std::wstring noise;  // little to compress: the payload outgrows 516 characters
  unsigned seed = 99;
  for (int i = 0; i < 700; ++i) {
    // The seed is fixed, so the row is too large on every run and not just on some.
    seed = seed * 1103515245u + 12345u;
    noise += L"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789"[(seed >> 16) % 62];
  }
  ASSERT_EQ(cc.AddAllData(0, 39, (L"b=" + noise).c_str()), 1);
  ASSERT_EQ(cc.AddAllData(0, 39, L"a=3"), 1);
  EXPECT_EQ(SendStatc(), 1);
  Rows r = Tray();
  ASSERT_EQ(r.size(), 1u);
  // Rows are numbered from 1, so the one left is the second, the noise. The third was sent, which
  // shows that the loop did not stop at the failure.
  EXPECT_EQ(r[0][L"No"], L"2");
  EXPECT_EQ(Param().size(), 2u);  // no empty request was made
}

// --- the connection test
// ----------------------------------------------------------------------------

TEST_F(SenderTest, ConnectionFailuresAreCountedThenPurgeEverything) {
  settings.sas = "http://127.0.0.1:" + std::to_string(DeadPort()) + "/stats";
  // The number of counted failures at which a run purges.
  settings.mac = 3;
  Rewrite();
  ASSERT_EQ(cc.AddAllData(0, 39, L"a=1"), 1);
  // Run n leaves the count at n and the row in place. The limit is compared with the count found
  // at the start, so the third run still only raises it from 2 to 3.
  for (int n = 1; n <= 3; ++n) {
    EXPECT_EQ(SendStatc(), 1);
    Rows f = Query("SELECT * FROM ConnectFailTable");
    ASSERT_EQ(f.size(), 1u) << n;
    EXPECT_EQ(f[0][L"Cannot_Connect_Count"], std::to_wstring(n));
    // The date of the first failure is kept while the count rises, since the age rule is measured
    // from it.
    EXPECT_EQ(f[0][L"Cannot_Connect_FirstTime"], L"2009 1 5");
    EXPECT_EQ(Count(L"TrayStartTable"), 1);
  }
  EXPECT_EQ(SendStatc(), 1);  // the fourth sees count 3 and purges
  EXPECT_EQ(Count(L"ConnectFailTable"), 0);
  EXPECT_EQ(Count(L"TrayStartTable"), 0);
  EXPECT_TRUE(ServerRows().empty());
}

TEST_F(SenderTest, OldFirstFailurePurgesWhateverTheCount) {
  settings.sas = "http://127.0.0.1:" + std::to_string(DeadPort()) + "/stats";
  Rewrite();
  ASSERT_EQ(cc.AddAllData(0, 39, L"a=1"), 1);
  EXPECT_EQ(SendStatc(), 1);
  // Counted from noon on the 5th this is 2 days and 11 hours. From the stored date "2009 1 5",
  // which has no hour, it is still less than three days.
  g_now = LocalTime(2009, 1, 7, 23);  // two whole days: not yet
  EXPECT_EQ(SendStatc(), 1);
  EXPECT_EQ(Count(L"TrayStartTable"), 1);
  EXPECT_EQ(Query("SELECT * FROM ConnectFailTable")[0][L"Cannot_Connect_Count"], L"2");
  // Only 2 days and 13 hours after the failure itself, yet the purge is due: the calendar date
  // counts, not 72 hours. Keeping the hour in the stored time would change this result.
  g_now = LocalTime(2009, 1, 8, 1);  // three days after the first failure
  EXPECT_EQ(SendStatc(), 1);
  EXPECT_EQ(Count(L"TrayStartTable"), 0);
  EXPECT_EQ(Count(L"ConnectFailTable"), 0);
}

TEST_F(SenderTest, ReachableServerForgetsEarlierFailures) {
  std::string good = settings.sas;
  settings.sas = "http://127.0.0.1:" + std::to_string(DeadPort()) + "/stats";
  Rewrite();
  EXPECT_EQ(SendStatc(), 1);
  EXPECT_EQ(Count(L"ConnectFailTable"), 1);
  // With the working address back, one successful connection removes the failure row, so a later
  // failure starts again at 1.
  settings.sas = good;
  Rewrite();
  EXPECT_EQ(SendStatc(), 1);
  EXPECT_EQ(Count(L"ConnectFailTable"), 0);
}

// --- the day's plan
// -------------------------------------------------------------------------------

TEST_F(SenderTest, PlanFollowsProbabilitySwitchAndSendMode) {
  // The third value is the switch and the fourth the probability. Table 39 is on with probability
  // 0, so its row waits for another day. Table 40 is off with probability 100, so its row is
  // deleted without being sent.
  settings.products = {{39, "TrayStartTable", 1, 0, 1},      // never planned, rows kept
                       {40, "PopupChoiceTable", 0, 100, 0},  // switched off, rows purged
                       {41, "Other", 1, -5, 1}};             // negative: always
  Rewrite();
  ASSERT_EQ(cc.AddAllData(0, 39, L"a=1"), 1);
  ASSERT_EQ(cc.AddAllData(0, 40, L"popup=1"), 1);
  ASSERT_EQ(cc.AddAllData(1, 41, L"x=1"), 1);
  EXPECT_EQ(SendStatc(), 1);
  Rows plan = Query("SELECT * FROM SendPlanTable");
  ASSERT_EQ(plan.size(), 1u);
  EXPECT_EQ(plan[0][L"TrayStartTable"], L"0");
  // A planned table is therefore not sure to be sent, since the switch is consulted as well.
  EXPECT_EQ(plan[0][L"PopupChoiceTable"], L"1");  // table 2 keeps the drawn value
  EXPECT_EQ(plan[0][L"Other"], L"1");
  EXPECT_EQ(Count(L"TrayStartTable"), 1);
  EXPECT_EQ(Count(L"PopupChoiceTable"), 0);
  EXPECT_EQ(Count(L"Other"), 0);
  std::vector<Received> got = Param();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].items[L"ActionName"], L"Other");
}

TEST_F(SenderTest, PlanOfTheDayIsLoadedAgainTheSameDay) {
  ASSERT_EQ(cc.AddAllData(0, 39, L"a=1"), 1);
  EXPECT_EQ(SendStatc(), 1);
  EXPECT_EQ(Count(L"TrayStartTable"), 0);
  // Same day, the plan says no for table 39: the row waits.
  ASSERT_EQ(cc.AddAllData(0, 39, L"a=2"), 1);
  {
    // The stored plan is edited between two runs. If the next run drew a new plan instead of
    // loading this one, the row would be sent and the count below would be 0.
    KOperDB db;
    ASSERT_EQ(db.Open(), 1);
    ASSERT_EQ(db.Update(kSendPlanTable, L"TrayStartTable='0'", L"1"), 1);
    db.Close();
  }
  // One hour later it is 13:00 on the same date, so the plan is still valid.
  g_now += 3600;
  EXPECT_EQ(SendStatc(), 1);
  EXPECT_EQ(Count(L"TrayStartTable"), 1);
  // The next day a new plan is drawn.
  g_now = LocalTime(2009, 1, 6, 9);
  EXPECT_EQ(SendStatc(), 1);
  EXPECT_EQ(Count(L"TrayStartTable"), 0);
  EXPECT_EQ(Query("SELECT RecordTime FROM SendPlanTable")[0][L"RecordTime"], L"2009 1 6");
}

// --- plain upload of one table
// ----------------------------------------------------------------------

TEST_F(SenderTest, PlainUploadSendsEscapedRowsAndDeletesOnlyDeliveredOnes) {
  // Only the first "=" separates name from value, so the value stored is "a&b=c #%". Sent without
  // escaping, its "&" would start another item.
  ASSERT_EQ(cc.AddAllData(0, 39, L"v=a&b=c #%"), 1);
  ASSERT_EQ(cc.AddAllData(0, 39, L"v=two"), 1);
  EXPECT_EQ(SendDataOneTable(39, 0), 1);  // sends, keeps
  EXPECT_EQ(Count(L"TrayStartTable"), 2);
  std::vector<Received> got = ServerRows();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].kind, "plain");
  EXPECT_EQ(got[0].items[L"v"], L"a&b=c #%");
  EXPECT_EQ(got[0].items[L"ActionName"], L"TrayStartTable");
  EXPECT_EQ(got[0].items[L"SendTime"], std::to_wstring(static_cast<long long>(g_now)));
  EXPECT_EQ(got[0].items.size(), 5u);  // ActionName, SendTime, Status, v, CollectTime
  // Only the first request fails, so row 1 stays while row 2 is delivered and deleted. The return
  // value 0 tells the caller that something is left, and the next call finishes it.
  ServerMode("500", 1);
  EXPECT_EQ(SendDataOneTable(39, 1), 0);  // one failed: not complete
  Rows r = Tray();
  ASSERT_EQ(r.size(), 1u);  // the failed row stays, the other is gone
  EXPECT_EQ(r[0][L"No"], L"1");
  EXPECT_EQ(SendDataOneTable(39, 1), 1);
  EXPECT_EQ(Count(L"TrayStartTable"), 0);
  EXPECT_EQ(Count(L"SendErrorTable"), 0);  // this path records no failure codes
}

TEST_F(SenderTest, PlainRowTooLongIsNotSentAndStays) {
  ASSERT_EQ(cc.AddAllData(0, 39, L"v=short"), 1);
  // Each "%" becomes "%25", so 300 characters turn into 900.
  std::wstring big = L"v=" + std::wstring(300, L'%');  // 900 bytes once escaped
  ASSERT_EQ(cc.AddAllData(0, 39, big.c_str()), 1);
  ASSERT_EQ(cc.AddAllData(0, 39, L"v=last"), 1);
  // The long row makes the result 0, but the rows before and after it are still sent and deleted.
  EXPECT_EQ(SendDataOneTable(39, 1), 0);
  Rows r = Tray();
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0][L"No"], L"2");
  EXPECT_EQ(ServerRows().size(), 2u);
}

TEST_F(SenderTest, PlainUploadNeedsTheSwitchAndTheUrl) {
  ASSERT_EQ(cc.AddAllData(0, 39, L"v=1"), 1);
  settings.products[0].switchOn = 0;
  Rewrite();
  EXPECT_EQ(SendDataOneTable(39, 1), 0);
  // The switch goes back on before the URL is cleared, so each call fails for one reason only.
  settings.products[0].switchOn = 1;
  settings.sasq.clear();
  Rewrite();
  EXPECT_EQ(SendDataOneTable(39, 1), 0);
  EXPECT_EQ(SendDataOneTable(77, 1), 0);  // no such table
  EXPECT_TRUE(ServerRows().empty());
  EXPECT_EQ(Count(L"TrayStartTable"), 1);
  settings.sasq = ServerUrl("/plain");
  Rewrite();
  // The settings are complete again, so this call gets as far as the server, which closes the
  // connection. The row must survive that as well.
  ServerMode("close", 1);
  EXPECT_EQ(SendDataOneTable(39, 1), 0);  // unreachable: the row stays
  EXPECT_EQ(Count(L"TrayStartTable"), 1);
}

TEST_F(SenderTest, MissingOrBrokenSettingsSendNothing) {
  RemoveSettings();
  UnitDllData();
  EXPECT_EQ(SendStatc(), 1);
  // A run that had nothing to work with still counts as finished, so a caller waiting on
  // SendFinished does not wait for ever.
  EXPECT_EQ(SendFinished(), 1);
  EXPECT_EQ(SendDataOneTable(39, 1), 0);
  EXPECT_EQ(IsStatcUrlEnable(), 0);
  // A file that exists but has no usable entries must act like a missing one.
  WriteSettingsText("garbage\r\n[[[\r\n=\r\n");
  UnitDllData();
  EXPECT_EQ(SendStatc(), 1);
  EXPECT_EQ(SendDataOneTable(39, 1), 0);
  EXPECT_TRUE(ServerRows().empty());
}

TEST_F(SenderTest, RequestOfExactly1023CharactersIsSent) {
  std::string url = ServerUrl("/plain");
  // The subtractions leave room for the "?" and for "a=", so the finished URL has exactly 1023
  // characters.
  std::string payload = "a=" + std::string(1023 - url.size() - 1 - 2, 'x');
  EXPECT_EQ(BuildRequestUrl(url.c_str(), "", payload.c_str()).size(), 1023u);
  EXPECT_EQ(HttpGet(url.c_str(), "", payload.c_str()), 0);
  payload += "x";
  // At 1024 characters the call returns -1 without contacting the server, which is why one row is
  // listed below and not two.
  EXPECT_EQ(HttpGet(url.c_str(), "", payload.c_str()), -1);
  ASSERT_EQ(ServerRows().size(), 1u);
  ServerMode("404", 1);
  EXPECT_EQ(HttpGet(url.c_str(), "", "a=1"), 1404);
}

}  // namespace
