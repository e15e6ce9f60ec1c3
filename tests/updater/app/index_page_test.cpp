// The index download page against the loopback server: the tree walk with its digests,
// failures anywhere in the tree, children that would leave the download folder, the
// proxy that wants credentials, the cancel during a transfer, the admission query and
// where the page leads.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "admission.h"
#include "app_resource.h"
#include "app_testkit.h"
#include "core_fixture.h"
#include "download_index_dlg.h"
#include "files.h"
#include "http_layer.h"
#include "log_format.h"
#include "pending_page.h"
#include "signature_index.h"
#include "update_app.h"
#include "update_data.h"
#include "update_dlg.h"
#include "update_item.h"
#include "vqlang.h"
#include "worker_stop.h"

using app_test::HasLine;
using app_test::Logged;
using app_test::PumpUntil;
using app_test::RequestsTo;

namespace {

// Opens the real wizard on its index page and judges it from outside: by the requests the loopback
// server saw, the log lines, the recorded message boxes and the page that ends up active. A test
// first sets server rules, admission replies or update data, then calls Open, then pumps messages
// until the wizard closes or reaches a page. Rules have to be in place before Open, because the
// reading begins as soon as the wizard exists. The update data and the application's events
// outlive a frame, so each test must leave them as the next one expects.
const char kWord[] = "Rivlo-check-0001";

class IndexPage : public app_test::WizardTest {
 protected:
  // The window goes before its C++ object. The two cancel events belong to the application, not to
  // the frame, so one left set by a cancel here would reach the next test's run.
  void TearDown() override {
    if (frame_ && frame_->IsWindow()) frame_->DestroyWindow();
    frame_.reset();
    ResetEvent(GetUpdateApp().IndexCancelEvent());
    ResetEvent(GetUpdateApp().CancelEvent());
    WizardTest::TearDown();
  }
  // Serves `tree` (admission server 1 with the check word) and opens the wizard on it;
  // the pages in `placeholders` are empty stand-ins that keep the wizard where it went.
  CUpdateDlg& Open(const std::wstring& tree, bool silent,
                   std::initializer_list<int> placeholders = {}) {
    const std::string adm = app_test::AdmissionUrl(1);
    // Widening character by character works because the address and the word are plain ASCII. The
    // word has exactly 16 characters, so kWord + 16 stops before the terminating zero; a word of
    // another length needs another number here.
    install_->ServeTree(tree, L"[admission]\r\nserver1=" + std::wstring(adm.begin(), adm.end()) +
                                  L"\r\ncheckword=" + std::wstring(kWord, kWord + 16) + L"\r\n");
    LoadServers();
    g_UpdateData.bAutoRun = silent ? 1 : 0;
    g_UpdateData.bAutoMode = 0;
    frame_ = std::make_unique<CUpdateDlg>();
    for (int id : placeholders) frame_->ReplacePage(id, std::make_unique<CPendingPage>(id));
    // EXPECT and not ASSERT: ASSERT returns without a value, which a function returning a
    // reference cannot do.
    EXPECT_TRUE(frame_->Create(nullptr));
    return *frame_;
  }
  // Looked up anew at each call, because the pages go with the frame: after the wizard has closed
  // this gives null, and a pointer kept from earlier must not be used.
  CDownloadIndexDlg* Page() { return dynamic_cast<CDownloadIndexDlg*>(frame_->GetPage(130)); }
  bool Closed() const { return !frame_->IsWindow(); }
  bool Ended() {
    return PumpUntil([&] { return Closed(); }, 20000);
  }
  // A closed frame is not asked for its page. A wizard that ends instead of arriving therefore
  // never fulfils the condition, and the wait runs its full 20 seconds. With items to fetch, a
  // silent run arrives at 134 and an interactive first pass stops at 132.
  bool Reached(int page) {
    return PumpUntil([&] { return !Closed() && frame_->GetActivePageId() == page; }, 20000);
  }
  // The body is encoded because replies hold quotes, equals signs and angle brackets, which would
  // not survive inside a query string.
  void Admission(int status, const std::string& body) {
    app_test::ServerGet("/control?adm=1&status=" + std::to_string(status) +
                        "&body=" + app_test::UrlEncode(body));
  }
  // The rule is appended as it stands, so it must already be valid query text. Tests that stall a
  // path send an empty rule for the same path before they finish.
  void Rule(const std::string& path, const std::string& rule) {
    app_test::ServerGet("/control?path=" + app_test::UrlEncode(path) + "&" + rule);
  }
  int Items() {
    int n = 0;
    for (UpdateItem* i = g_UpdateItemList.head; i; i = i->next) ++n;
    return n;
  }
  std::vector<std::wstring> Log() { return app_test::LogLines(*install_); }
  // The loopback server as the run's own HTTP proxy.
  void UseServerAsProxy() {
    // To be called before Open, since the request for the root index is already meant to pass
    // through the proxy.
    g_UpdateData.nProxyMethod = 2;
    g_UpdateData.nProxyMode = 1;
    CopyToField(g_UpdateData.szProxyHost, L"127.0.0.1");
    g_UpdateData.nProxyPort = app_test::ServerPort();
  }

  // Open replaces this object, so a test that opens twice has to see the earlier window closed or
  // destroyed first.
  std::unique_ptr<CUpdateDlg> frame_;
};

TEST_F(IndexPage, TheTreeIsReadAndTheAdmissionServerLetsTheRunGoOn) {
  g_DownloadSpeed.mean = 2048.4f;
  Admission(200, "<result a=\"1\"/>");
  CUpdateDlg& f = Open(L"basic", false);
  ASSERT_TRUE(Reached(132));
  EXPECT_EQ(Items(), 4);
  EXPECT_EQ(Page()->IndexResult(), 1);
  EXPECT_EQ(RequestsTo("/tree/basic/").size(), 3u);  // the root and its two children
  const auto asked = RequestsTo("/adm/1/demand?c=");
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_TRUE(IsWindowVisible(f.GetSafeHwnd()));
  const auto log = Log();
  EXPECT_TRUE(HasLine(log, Logged(32778)));
  EXPECT_TRUE(HasLine(log, Logged(408)));
  EXPECT_FALSE(HasLine(log, Logged(32885)));
  EXPECT_TRUE(calls_.boxes.empty());
}

// The same a="0" ends the run under the element r but lets it go on to 132 under the element
// answer, so the element's name counts as well as the value. A refusal shows its box only in an
// interactive run.
TEST_F(IndexPage, TheAdmissionAnswersDecideWhereTheRunGoes) {
  g_DownloadSpeed.mean = 2048.0f;
  const struct {
    bool silent;
    const char* reply;
    int page;  // 0: the wizard ends
    bool box;
  } cases[] = {
      {false, "<r a=\"0\"/>", 0, true},
      {true, "<r a=\"0\"/>", 0, false},
      {true, "<r a=\"7\"/>", 134, false},
      {false, "<answer a=\"0\"/>", 132, false},
  };
  for (const auto& c : cases) {
    // The reset comes before Admission, which would otherwise lose its new reply. Fresh records
    // make the counts of boxes and hotFix calls belong to this case alone.
    app_test::ServerReset();
    calls_ = app_test::Calls();
    app_test::InstallDoubles(&calls_);
    Admission(200, c.reply);
    Open(L"basic", c.silent);
    if (c.page) {
      EXPECT_TRUE(Reached(c.page)) << c.reply;
    } else {
      EXPECT_TRUE(Ended()) << c.reply;
      EXPECT_EQ(calls_.hotFix, 1) << c.reply;
    }
    EXPECT_EQ(calls_.boxes.size(), c.box ? 1u : 0u) << c.reply;
    if (c.box) {
      EXPECT_EQ(calls_.boxes[0].text, LangString(32823));
      EXPECT_EQ(calls_.boxes[0].caption, LangString(32772));
    }
    // Cases that reached a page leave the wizard open; it has to go before the next Open replaces
    // the frame.
    if (frame_->IsWindow()) frame_->DestroyWindow();
  }
}

TEST_F(IndexPage, AFailedChildEndsTheRunWhicheverChildItIs) {
  g_DownloadSpeed.mean = 2048.0f;
  Admission(200, "<r a=\"1\"/>");
  for (const char* failing : {"/tree/basic/bin/index.dat", "/tree/basic/sig/index.dat"}) {
    app_test::ServerReset();
    calls_ = app_test::Calls();
    app_test::InstallDoubles(&calls_);
    Admission(200, "<r a=\"1\"/>");
    Rule(failing, "status=404");
    Open(L"basic", true);
    EXPECT_TRUE(Ended()) << failing;
    EXPECT_EQ(Page(), nullptr);  // the pages went with the frame
    EXPECT_TRUE(HasLine(Log(), Logged(32885))) << failing;
    // The admission query follows the tree, so a run whose tree failed must not have sent one.
    EXPECT_TRUE(RequestsTo("/adm/").empty()) << failing;
    // Only the bin case can show the early stop: when sig is the failing child, its own request
    // has necessarily been sent.
    if (std::string(failing).find("bin") != std::string::npos) {
      // The first child failed: the second one is not even asked for.
      EXPECT_TRUE(RequestsTo("/tree/basic/sig/").empty());
    }
    EXPECT_EQ(calls_.hotFix, 1);
  }
}

TEST_F(IndexPage, AChildThatWouldLeaveTheDownloadFolderIsNotFollowed) {
  Open(L"escape", true);
  ASSERT_TRUE(Reached(134));
  EXPECT_EQ(RequestsTo("/tree/x/").size(), 0u);
  EXPECT_EQ(RequestsTo("/tree/escape/bin/index.dat").size(), 1u);
  // The root and the bin child make two; a followed escape would be the third.
  EXPECT_EQ(RequestsTo("/tree/").size(), 2u);
  // A child that climbs out of the download folder would land here, in the installation folder.
  // Neither the file nor an empty folder made for it may exist.
  EXPECT_FALSE(IsExistingFile((install_->folder() + L"x\\index.dat").c_str()));
  EXPECT_EQ(GetFileAttributesW((install_->folder() + L"x").c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(Items(), 1);
}

TEST_F(IndexPage, ALocalChildIndexWithTheParentsDigestIsNotFetchedAgain) {
  Open(L"basic", true);
  ASSERT_TRUE(Reached(134));
  // The first run is taken down before the server's list is cleared, so none of its requests count
  // for the second.
  frame_->DestroyWindow();
  app_test::ServerReset();
  // Only sig loses its local index, so one run shows both sides: bin is reused and sig is fetched.
  // The root is requested in either case, as it carries the digests to compare with.
  DeleteFileW((install_->DownloadFolder() + L"sig\\index.txt").c_str());
  Open(L"basic", true);
  ASSERT_TRUE(Reached(134));
  EXPECT_EQ(RequestsTo("/tree/basic/index.dat").size(), 1u);
  EXPECT_EQ(RequestsTo("/tree/basic/bin/").size(), 0u);           // same digest: unpacked again
  EXPECT_EQ(RequestsTo("/tree/basic/sig/index.dat").size(), 1u);  // missing: fetched
  // The reused child still contributes its items; the total is the same as after a full download.
  EXPECT_EQ(Items(), 4);
}

TEST_F(IndexPage, TheEditionFoldersFollowOnlyTheEditionsChild) {
  Open(L"editions", true);
  ASSERT_TRUE(Reached(134));
  EXPECT_EQ(RequestsTo("/tree/editions/lang/chs/").size(), 1u);
  EXPECT_EQ(RequestsTo("/tree/editions/lang/enu/").size(), 0u);
}

TEST_F(IndexPage, AProxyThatWantsCredentialsAsksForThem) {
  // %3A is a colon, so the password is pw:1 and contains the separator itself. Only a split at the
  // first colon of rivlo:pw:1 gives the right user and password.
  app_test::ServerGet("/control?proxy=rivlo:pw%3A1");
  UseServerAsProxy();
  calls_.giveCredentials = true;
  calls_.user = L"rivlo";
  calls_.password = L"pw:1";
  Open(L"basic", false);
  ASSERT_TRUE(Reached(132));
  EXPECT_EQ(calls_.credentialAsks, 1);
  EXPECT_STREQ(g_UpdateData.szProxyUser, L"rivlo");
  EXPECT_TRUE(HasLine(Log(), Logged(1306)));
  const auto requests = RequestsTo("/tree/basic/index.dat");
  ASSERT_FALSE(requests.empty());
  // The last request is checked because earlier ones may have gone out before the credentials were
  // known.
  EXPECT_NE(requests.back().find("\t1\trivlo:pw:1"), std::string::npos) << requests.back();
}

TEST_F(IndexPage, ASilentRunNeverAsksForProxyCredentials) {
  app_test::ServerGet("/control?proxy=rivlo:pw");
  UseServerAsProxy();
  // Credentials are on offer, so a count of 0 shows that the silent run did not ask, not that it
  // asked in vain.
  calls_.giveCredentials = true;
  Open(L"basic", true);
  EXPECT_TRUE(Ended());
  EXPECT_EQ(calls_.credentialAsks, 0);
  EXPECT_TRUE(HasLine(Log(), Logged(32885)));

  // Interactive, Cancel in the dialog ends it too, without further retries.
  app_test::ServerReset();
  // The reset took the proxy rule with it, so it is set again; the proxy settings in g_UpdateData
  // still stand from above.
  app_test::ServerGet("/control?proxy=rivlo:pw");
  calls_.giveCredentials = false;
  Open(L"basic", false);
  EXPECT_TRUE(Ended());
  EXPECT_EQ(calls_.credentialAsks, 1);
  EXPECT_EQ(calls_.failedTips.size(), 1u);
  EXPECT_LE(RequestsTo("/tree/basic/index.dat").size(), 2u);
}

TEST_F(IndexPage, CancelDuringATransferEndsTheWorkerWithoutForce) {
  Rule("/tree/basic/index.dat", "stall=60");
  CUpdateDlg& f = Open(L"basic", false);
  ASSERT_TRUE(PumpUntil([] { return !RequestsTo("/tree/basic/index.dat").empty(); }, 10000));
  HANDLE worker = nullptr;
  // The page and its own handle are gone once the wizard has closed. The duplicate keeps the
  // thread object alive, with the right to wait for it and the right to read its exit code.
  ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), Page()->WorkerThread(), GetCurrentProcess(),
                              &worker, SYNCHRONIZE | THREAD_QUERY_INFORMATION, FALSE, 0));
  platform::ScopedKernelHandle workerHandle(worker);
  f.SendMessage(WM_COMMAND, MAKEWPARAM(IDC_CANCEL_BTN, BN_CLICKED), 0);
  EXPECT_TRUE(Ended());
  ASSERT_EQ(WaitForSingleObject(worker, 5000), WAIT_OBJECT_0);
  DWORD code = 0;
  GetExitCodeThread(worker, &code);
  // A worker ended by force would carry this code; any other means that it returned by itself.
  EXPECT_NE(code, kTerminatedWorkerExitCode);
  EXPECT_EQ(RequestsTo("/tree/basic/index.dat").size(), 1u);  // not tried again
  EXPECT_EQ(app_test::CountLines(Log(), Logged(1300)), 1);
  // Runs that fail call hotFix once; a run the user cancels does not.
  EXPECT_EQ(calls_.hotFix, 0);
  Rule("/tree/basic/index.dat", "");
}

TEST_F(IndexPage, ARefusedExitQuestionLetsTheReadersGoOn) {
  Rule("/tree/basic/index.dat", "stall=60");
  CUpdateDlg& f = Open(L"basic", false);
  ASSERT_TRUE(PumpUntil([] { return !RequestsTo("/tree/basic/index.dat").empty(); }, 10000));
  platform::ScopedKernelHandle leaf(OpenEventW(SYNCHRONIZE, FALSE, kLeafPauseEventName));
  platform::ScopedKernelHandle sig(OpenEventW(SYNCHRONIZE, FALSE, kSignaturePauseEventName));
  ASSERT_TRUE(leaf && sig);
  bool heldDuringQuestion = false;
  // The state has to be read inside this callback, the only moment the question is open. A wait of
  // 0 just polls: WAIT_TIMEOUT means the event is not signalled and the readers are held.
  calls_.boxAnswer = [&](const app_test::Box&) {
    heldDuringQuestion = WaitForSingleObject(leaf.get(), 0) == WAIT_TIMEOUT &&
                         WaitForSingleObject(sig.get(), 0) == WAIT_TIMEOUT;
    return IDCANCEL;
  };
  // SendMessage returns only after the click has been handled, question included, so the events
  // can be checked at once.
  f.SendMessage(WM_COMMAND, MAKEWPARAM(IDC_CANCEL_BTN, BN_CLICKED), 0);
  EXPECT_TRUE(heldDuringQuestion);
  EXPECT_EQ(WaitForSingleObject(leaf.get(), 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(sig.get(), 0), WAIT_OBJECT_0);
  EXPECT_FALSE(Closed());
  Rule("/tree/basic/index.dat", "");
}

TEST_F(IndexPage, WithoutAnIndexServerThePageFailsAtOnce) {
  g_UpdateData.bAutoRun = 1;
  // Open is not used here because it would write a server that works. The only server listed has
  // filetype 2, whereas the index needs one of another type.
  install_->WriteServerList(L"[update]\r\nc=1\r\nserver0=http://e.example/\r\nfiletype0=2\r\n");
  LoadServers();
  frame_ = std::make_unique<CUpdateDlg>();
  ASSERT_TRUE(frame_->Create(nullptr));
  EXPECT_TRUE(Ended());
  EXPECT_TRUE(HasLine(Log(), Logged(32885)));
  EXPECT_TRUE(RequestsTo("/").empty());
}

TEST_F(IndexPage, AWorkerThatCannotBeStartedEndsOrPassesItsStepInsteadOfWaitingForever) {
  g_DownloadSpeed.mean = 2048.0f;
  Admission(200, "<r a=\"0\"/>");  // would stop the run, were it asked
  AppServices& services = GetAppServices();
  const auto start = services.startWorker;
  LPTHREAD_START_ROUTINE refused = &CDownloadIndexDlg::IndexThread;
  // refused is captured by reference, so assigning it below changes which worker is turned away
  // without installing a new function.
  services.startWorker = [&](LPTHREAD_START_ROUTINE routine, void* parameter) {
    return routine == refused ? nullptr : start(routine, parameter);
  };
  // Without the index worker the run fails as a failed index does.
  Open(L"basic", true);
  EXPECT_TRUE(PumpUntil([&] { return Closed(); }, 5000));
  EXPECT_TRUE(HasLine(Log(), Logged(32885)));
  // The prefix fits every path, so nothing at all was fetched. It holds although Admission called
  // /control above, as control calls are not in the list.
  EXPECT_TRUE(RequestsTo("/").empty());

  // Without the admission worker the run goes on, as after any failed query.
  if (frame_->IsWindow()) frame_->DestroyWindow();
  refused = &AdmissionThread;
  Open(L"basic", true);
  EXPECT_TRUE(PumpUntil([&] { return !Closed() && frame_->GetActivePageId() == 134; }, 5000));
  EXPECT_TRUE(RequestsTo("/adm/").empty());
  // The services outlive the test and the replacement refers to its locals, so the original must
  // be back before the test returns. The checks above are all EXPECT, so a failed one does not
  // skip this line.
  services.startWorker = start;
}

TEST_F(IndexPage, ASilentRunWithNothingToDoEndsAsUpToDate) {
  Open(L"empty", true);
  EXPECT_TRUE(Ended());
  EXPECT_TRUE(HasLine(Log(), Logged(43)));

  // A signature merge that waits keeps the run going to the update page.
  calls_.mergeWaiting = true;
  Open(L"empty", true, {133});
  EXPECT_TRUE(Reached(133));
}

TEST_F(IndexPage, ADiskFullResultEndsASilentRunWithoutABox) {
  Rule("/tree/basic/index.dat", "stall=60");
  // Both runs end with text 95: the silent one finds it in the log, the interactive one in its
  // single box.
  for (bool silent : {true, false}) {
    calls_.boxes.clear();
    Open(L"basic", silent);
    ASSERT_TRUE(PumpUntil([&] { return Page()->IndexState() == kIndexRunning; }, 5000));
    // The stalled transfer keeps the worker from reporting a result of its own, so the page acts
    // on this one.
    Page()->PostMessage(WM_INDEX_RESULT, 23, 0);
    EXPECT_TRUE(Ended());
    EXPECT_EQ(calls_.boxes.size(), silent ? 0u : 1u);
    if (silent) {
      EXPECT_TRUE(HasLine(Log(), Logged(95)));
    } else if (!calls_.boxes.empty()) {
      EXPECT_EQ(calls_.boxes[0].text, LangString(95));
    }
  }
  Rule("/tree/basic/index.dat", "");
}

TEST_F(IndexPage, TheBarFollowsThePhasesOfTheReading) {
  Rule("/tree/basic/index.dat", "stall=60");
  Open(L"basic", false);
  auto send = [&](int phase, unsigned count) {
    IndexProgressRecord r = {phase, count};
    // The record lies on this function's stack. That is valid only because the message is sent and
    // handled before the call returns; a posted one would outlive it.
    Page()->SendMessage(WM_INDEX_PROGRESS, reinterpret_cast<WPARAM>(&r));
    return Page()->Progress();
  };
  // A count of 0 must not be used as a divisor; the bar stays at 0.
  EXPECT_EQ(send(1, 0), 0);
  int pos = 0;
  // Each step is worth 8.75, and the fraction is kept between messages: adding whole eights would
  // give 48 after six steps, not 52.
  for (int i = 0; i < 6; ++i) pos = send(1, 8);
  EXPECT_EQ(pos, 52);  // 6 x 70 / 8, rounded down
  send(1, 8);
  EXPECT_EQ(send(1, 8), 70);  // 70 reached: 8 x 70 / 8
  EXPECT_EQ(send(2, 1), 75);
  EXPECT_EQ(send(3, 2), 87);
  // Phase 3 stops at 99 however large its step is; the full 100 comes only with phase 4.
  EXPECT_EQ(send(3, 1), 99);
  EXPECT_EQ(send(4, 0), 100);
  EXPECT_EQ(send(6, 5), 0);
  Rule("/tree/basic/index.dat", "");
}

TEST_F(IndexPage, TheStatusTextsTakeOnlyTheirOwnConversions) {
  Rule("/tree/basic/index.dat", "stall=60");
  Open(L"basic", false);
  CDownloadIndexDlg* page = Page();
  ASSERT_NE(page, nullptr);
  auto text = [&](int id) {
    wchar_t buffer[256] = {};
    GetWindowTextW(page->GetDlgItem(id), buffer, 256);
    return std::wstring(buffer);
  };
  // Sent, so the worker's own posted reports cannot come in between.
  page->SendMessage(WM_INDEX_START, 2, 0);
  EXPECT_EQ(text(IDC_INDEX_STATUS), FormatLangText(LangString(194), L"Loopback"));
  EXPECT_EQ(text(IDC_INDEX_RETRY), FormatLangText(LangString(195), 2));
  // If string 195 held no conversion, the check above would pass without any number having been
  // inserted.
  EXPECT_NE(text(IDC_INDEX_RETRY), LangString(195));
  EXPECT_TRUE(IsWindowVisible(page->GetDlgItem(IDC_INDEX_RETRY)));
  page->SendMessage(WM_INDEX_START, 0, 1);
  EXPECT_EQ(text(IDC_INDEX_STATUS), LangString(196));

  // An installed language file may hold any text: one whose conversions do not fit is
  // shown as it stands, never used as a format.
  const std::string file =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><VQLang><Strings>"
      "<Item ID=\"194\" Text=\"[%d]\"/><Item ID=\"195\" Text=\"(%s)\"/>"
      "</Strings></VQLang>";
  // The strings are looked up under the test program's own name, so the file name has to follow
  // it. They are held in memory, hence the release and the new load.
  core_test::WriteBytes(install_->folder() + L"lang\\chs\\app_index_page_test.xml", file);
  ReleaseLangMain();
  ASSERT_TRUE(CreateLangMain());
  page->SendMessage(WM_INDEX_START, 1, 0);
  // Both conversions are swapped on purpose: %d would meet the server's name and %s the number of
  // the try.
  EXPECT_EQ(text(IDC_INDEX_STATUS), L"[%d]");
  EXPECT_EQ(text(IDC_INDEX_RETRY), L"(%s)");
  Rule("/tree/basic/index.dat", "");
}

TEST_F(IndexPage, TheSecondPassDecidesWithoutFetching) {
  g_DownloadSpeed.mean = 2048.0f;
  Admission(200, "<r a=\"1\"/>");
  CUpdateDlg& f = Open(L"basic", false);
  ASSERT_TRUE(Reached(132));
  // Clears the first pass's requests, so that the empty list below speaks for the second pass
  // alone.
  app_test::ServerReset();
  Admission(200, "<r a=\"1\"/>");
  g_UpdateData.nTwoPassState = 2;
  g_UpdateItemList.head->FU = 1;  // done in the first pass; the others are left
  ASSERT_EQ(f.SetActivePageById(130), 1);
  // This pass goes straight to 134, though the same interactive run stopped at 132 the first time.
  EXPECT_TRUE(Reached(134));
  EXPECT_TRUE(RequestsTo("/tree/").empty());
  g_UpdateData.nTwoPassState = 0;
}

}  // namespace
