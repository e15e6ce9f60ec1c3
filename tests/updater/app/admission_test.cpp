// The admission query: the query text and its check value, the sums it reports, the
// reply rule, and the servers asked in turn over the loopback server.
#include <gtest/gtest.h>

#include <string>

#include "admission.h"
#include "app_testkit.h"
#include "base64.h"
#include "checksums.h"
#include "core_fixture.h"
#include "http_layer.h"
#include "module_folder.h"
#include "suite_paths.h"
#include "update_item.h"
#include "wizard_messages.h"
#include "wnd.h"

namespace {

// The leading zeros in the first two fields show whether the text form pads them: 0x0E0F must give
// 0E0F, not E0F.
const GUID kGuid = {0x0A1B2C3D, 0x0E0F, 0x1011, {0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19}};
const std::string kWord = "Rivlo-check-0001";

// Takes the Base64 text between the parameter name and the tab that ends the path in a logged
// request. The line passed in must contain both marks, since neither search result is checked.
std::string DecodeQuery(const std::string& logged) {
  // "/adm/N/demand?c=<base64>\t..."
  size_t at = logged.find("?c=");
  size_t end = logged.find('\t');
  std::string encoded = logged.substr(at + 3, end - at - 3);
  std::string out;
  Base64DecodeToString(encoded.data(), encoded.size(), 4096, &out);
  return out;
}

TEST(AdmissionQuery, TheCheckValueCoversTheTextWithTheWordInItsPlace) {
  EXPECT_EQ(AdmissionGuidText(kGuid), "0A1B2C3D0E0F10111213141516171819");
  const std::string withWord =
      "v=4&g=0A1B2C3D0E0F10111213141516171819&s=5000,70000&bw=1200&appname=0&p=2&c=" + kWord;
  // The checksum is taken over the text while the word still stands after "c=". The word is then
  // swapped for the result, so a receiver must put the word back before it can compare.
  const uint32_t crc = Crc32Update(0, withWord.data(), withWord.size());
  char hex[16];
  // The value is printed without padding, so a checksum with leading zeros has fewer than eight
  // digits.
  snprintf(hex, sizeof hex, "%X", crc);
  const std::string sent = BuildAdmissionQuery(kGuid, 5000, 70000, 1200, 2, kWord);
  EXPECT_EQ(sent, "v=4&g=0A1B2C3D0E0F10111213141516171819&s=5000,70000&bw=1200&appname=0&p=2&c=" +
                      std::string(hex));
  // Not the CRC of what is finally sent, and never the word itself.
  EXPECT_EQ(sent.find(kWord), std::string::npos);
  // A check word that is too short yields an empty text instead of a query.
  EXPECT_EQ(BuildAdmissionQuery(kGuid, 1, 2, 3, 1, "short"), "");
}

TEST(AdmissionQuery, SumsLeaveOutVerifiedItemsAndStopAtTheIntLimit) {
  UpdateItemList list = {};
  SetFileTypeRows(&list, L"p", L"e", L"s");
  struct Case {
    uint32_t mask, sfs;
    int32_t state;
  } cases[] = {{kTypeSignature, 3000000000u, kItemNew},
               {kTypeSignature, 100, kItemDone},
               {kTypeProgram, 700, kItemNew},
               {kTypeEngine, 50, kItemFailed},
               {kTypeProgram, 9, kItemDone}};
  // The new signature item of 3000000000 exceeds the int limit, so that sum stops at 2147483647.
  // The other sum is 700 for the program plus 50 for the failed engine, which still has to be
  // fetched; counting the verified program would make it 759.
  for (const Case& s : cases) {
    UpdateItem* item = NewUpdateItem();
    item->typeMask = s.mask;
    item->SFS = s.sfs;
    item->state = s.state;
    item->next = list.head;
    list.head = item;
  }
  int32_t signature = 0, other = 0;
  SumAdmissionSizes(list, &signature, &other);
  EXPECT_EQ(signature, 0x7FFFFFFF);
  EXPECT_EQ(other, 750);
  ClearUpdateItemList(&list);
}

// The first attribute counts whatever its name, so v="1" wins over w="0". Digits are read up to
// the first other character: "7x" gives 7, while "x7" gives no number and is refused. A capital R,
// a missing attribute and an unclosed element are refused too.
TEST(AdmissionReply, TheFirstElementBeginningWithRSetsTheAnswer) {
  const struct {
    const char* reply;
    bool taken;
    int answer;
  } cases[] = {
      {"<r a=\"0\"/>", true, 0},
      {"<r a=\"7\"/>", true, 7},
      {"<result v=\"1\" w=\"0\"/>", true, 1},
      {"<answer a=\"0\"/>", false, 0},
      {"<R a=\"0\"/>", false, 0},
      {"<r/>", false, 0},
      {"<r a=\"7x\"/>", true, 7},
      {"<r a=\"x7\"/>", false, 0},
      {"<?xml version=\"1.0\"?><!-- c --><rr q=\"-3\"/>", true, -3},
      {"<r a=\"0\">", false, 0},
      {"", false, 0},
  };
  for (const auto& c : cases) {
    // No case answers 1234, so finding it afterwards proves that a refused reply left the caller's
    // value alone.
    int answer = 1234;
    EXPECT_EQ(ParseAdmissionReply(c.reply, strlen(c.reply), &answer), c.taken) << c.reply;
    EXPECT_EQ(answer, c.taken ? c.answer : 1234) << c.reply;
  }
}

class AdmissionServers : public ::testing::Test {
 protected:
  // The tests count logged requests, so the loopback server has to start afresh for each one.
  void SetUp() override { app_test::ServerReset(); }
  // Tells the loopback server what server n is to answer. The body is encoded because its quotes,
  // spaces and angle brackets cannot stand in a query string.
  void Reply(int n, int status, const std::string& body) {
    app_test::ServerGet("/control?adm=" + std::to_string(n) + "&status=" + std::to_string(status) +
                        "&body=" + app_test::UrlEncode(body));
  }
  AdmissionSettings Settings() {
    AdmissionSettings s;
    s.servers = {app_test::AdmissionUrl(1), app_test::AdmissionUrl(2), app_test::AdmissionUrl(3)};
    s.checkWord = kWord;
    return s;
  }
};

TEST_F(AdmissionServers, TheFirstServerThatAnswersCounts) {
  Reply(1, 500, "<r a=\"0\"/>");
  Reply(2, 200, "<r a=\"0\"/>");
  Reply(3, 200, "<r a=\"9\"/>");
  // Servers 1 and 2 carry the same body, so the answer alone cannot tell which was used. The log
  // settles it: two requests mean the status 500 was passed over and server 3 was not asked.
  int answer = 1;
  QueryAdmission(&answer, 4000, 8000, 512, 1, Settings());
  EXPECT_EQ(answer, 0);
  auto asked = app_test::RequestsTo("/adm/");
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[0].compare(0, 14, "/adm/1/demand?"), 0);
  EXPECT_EQ(asked[1].compare(0, 14, "/adm/2/demand?"), 0);
  const std::string query = DecodeQuery(asked[1]);
  EXPECT_EQ(query.compare(0, 6, "v=4&g="), 0) << query;
  // Searched for in the middle of the text because the GUID before it and the check value after it
  // are not known here.
  EXPECT_NE(query.find("&s=4000,8000&bw=512&appname=0&p=1&c="), std::string::npos) << query;
}

TEST_F(AdmissionServers, EveryFailureLeavesTheAnswer) {
  int answer = 1;
  QueryAdmission(&answer, 1, 1, 1, 2, Settings());  // no server has a reply: 404 each
  EXPECT_EQ(answer, 1);
  EXPECT_EQ(app_test::RequestsTo("/adm/").size(), 3u);

  // A reply with status 200 but no usable element counts as a failure as well.
  Reply(1, 200, "<answer a=\"0\"/>");
  QueryAdmission(&answer, 1, 1, 1, 2, Settings());
  EXPECT_EQ(answer, 1);

  // A server that does not listen, then one that answers.
  app_test::ServerReset();
  Reply(2, 200, "<r a=\"5\"/>");
  AdmissionSettings s = Settings();
  s.servers[0] = "http://127.0.0.1:9/";
  QueryAdmission(&answer, 1, 1, 1, 2, s);
  EXPECT_EQ(answer, 5);
}

TEST_F(AdmissionServers, WithoutACheckWordNothingIsSent) {
  Reply(1, 200, "<r a=\"0\"/>");
  AdmissionSettings s = Settings();
  // Server 1 stands ready to answer 0, so both the unchanged answer and the empty log show that it
  // was not asked.
  s.checkWord.clear();
  int answer = 1;
  QueryAdmission(&answer, 10, 10, 10, 2, s);
  EXPECT_EQ(answer, 1);
  EXPECT_TRUE(app_test::RequestsTo("/adm/").empty());
}

TEST_F(AdmissionServers, TheWorkerAsksOnlyWithSomethingToFetchAndAMeasuredSpeed) {
  Reply(1, 200, "<r a=\"0\"/>");
  core_test::TempFolder folder(L"adm");
  core_test::MakeFolders(folder.path() + L"lang\\chs\\");
  const std::wstring list = folder.path() + L"lang\\chs\\rivlo.svr";
  const std::string url = app_test::AdmissionUrl(1);
  core_test::WriteIniUtf16(list, L"[admission]\r\nserver1=" + std::wstring(url.begin(), url.end()) +
                                     L"\r\ncheckword=" + std::wstring(kWord.begin(), kWord.end()));
  // The worker finds its server list below the module folder, so the folder is redirected first
  // and the cached paths dropped after it.
  SetModuleFolderOverride(folder.path().c_str());
  ResetSuitePathCaches();
  // A message-only window is never shown but still receives posted messages.
  CWnd target(CreateWindowExW(0, L"STATIC", nullptr, 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr,
                              nullptr));
  // Runs the worker once and returns its message as a pair: the answer, where 0 means wait and 1
  // means go on, and whether the list holds any items. A verified item still counts as an item, so
  // it gives (1, 1) and an empty list (1, 0).
  auto run = [&](float speed, uint32_t sfs, int32_t state) {
    ClearUpdateItemList(&g_UpdateItemList);
    SetFileTypeRows(&g_UpdateItemList, L"p", L"e", L"s");
    if (sfs) {
      UpdateItem* item = NewUpdateItem();
      item->SFS = sfs;
      item->state = state;
      item->typeMask = kTypeProgram;
      g_UpdateItemList.head = item;
    }
    g_DownloadSpeed.mean = speed;
    // Called directly rather than on a new thread, so it has finished before the queue is read.
    // The window belongs to this thread, which is why its message can be picked up here.
    AdmissionThread(&target);
    MSG msg = {};
    EXPECT_TRUE(PeekMessageW(&msg, target, WM_ADMISSION_RESULT, WM_ADMISSION_RESULT, PM_REMOVE));
    return std::make_pair(static_cast<int>(msg.wParam), static_cast<int>(msg.lParam));
  };
  // The speed never measured (-1 rounds to 0): no question, the run goes on.
  EXPECT_EQ(run(-1.0f, 100, kItemNew), std::make_pair(1, 1));
  // Everything already verified: nothing to fetch, no question.
  EXPECT_EQ(run(500.0f, 100, kItemDone), std::make_pair(1, 1));
  EXPECT_TRUE(app_test::RequestsTo("/adm/").empty());
  // No items: the page closes the wizard.
  EXPECT_EQ(run(500.0f, 0, kItemNew), std::make_pair(1, 0));
  // Something to fetch and a speed: the server's "wait".
  EXPECT_EQ(run(500.0f, 100, kItemNew), std::make_pair(0, 1));
  // Counts over all four runs, so exactly one of them may have asked.
  EXPECT_EQ(app_test::RequestsTo("/adm/1/").size(), 1u);
  // The item list is global, so it is emptied before other tests can see it.
  ClearUpdateItemList(&g_UpdateItemList);
  ::DestroyWindow(target.Detach());
  // Taken back before the temporary folder goes out of scope; the caches are dropped again so that
  // later tests do not use paths into it.
  SetModuleFolderOverride(nullptr);
  ResetSuitePathCaches();
}

}  // namespace
