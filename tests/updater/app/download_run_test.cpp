// The download worker against the release server: the server of each kind of file, the
// per-item and final reports, the retry budget counted over the run with CRC failures
// and dropped connections, URLs that cannot go out in the 8-bit code page, a full disk,
// pausing and cancelling; and the arithmetic of the page's two bars.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "app_testkit.h"
#include "byte_files.h"
#include "download_run.h"
#include "http_layer.h"
#include "run_testkit.h"
#include "scoped_handle.h"
#include "suite_paths.h"
#include "update_app.h"
#include "update_data.h"
#include "update_item.h"
#include "update_log.h"
#include "worker_stop.h"

using run_test::ItemNamed;
using run_test::Items;
using run_test::LoadRelease;
using run_test::ReportWindow;
using run_test::RequestsFor;
using run_test::ServerControl;

namespace {

// The downloaded copy is the release's file, byte for byte.
bool SameBytes(const UpdateItem* item, const wchar_t* tree) {
  const std::string release = run_test::ReleaseBytes(tree, *item);
  return !release.empty() && testsupport::ReadBytes(item->localFile) == release;
}

class DownloadRunTest : public app_test::WizardTest {
 protected:
  void SetUp() override {
    WizardTest::SetUp();
    g_DownloadRunCounters = DownloadRunCounters{};
    SetStallLimit(120);
  }

  // The worker's context as the download page makes it.
  DownloadRunContext Context(bool silent = true) {
    CUpdateApp& app = GetUpdateApp();
    DownloadRunContext c;
    c.page = window_.hwnd();
    c.http = app.HttpHandle();
    c.cancelEvent = app.CancelEvent();
    c.runEvent = app.DownloadRunEvent();
    c.silent = silent;
    c.messageBox = GetAppServices().messageBox;
    c.setLastDownloadError = [](int code) { GetUpdateApp().SetLastDownloadError(code); };
    return c;
  }

  // Runs the worker over the loaded list.
  void Run(bool silent = true) {
    run_.SetContext(Context(silent));
    window_.Attach(&run_);
    ASSERT_TRUE(run_test::RunWorker(&run_));
  }

  // The per-item reports, then whether the final message came last.
  std::vector<WPARAM> ItemReports() const {
    std::vector<WPARAM> out;
    for (const auto& r : window_.reports)
      if (r.lParam == 0) out.push_back(r.wParam);
    return out;
  }
  bool EndedWithFinalMessage() const {
    return !window_.reports.empty() && window_.reports.back().lParam == 1 &&
           window_.reports.back().wParam == 0;
  }
  int Logged(unsigned id) const {
    return app_test::CountLines(app_test::LogLines(*install_), app_test::Logged(id));
  }

  ReportWindow window_;
  DownloadRun run_;
};

}  // namespace

TEST(DownloadBars, PercentagesAreComputedIn64Bits) {
  const struct {
    uint64_t total, received;
    int percent;
  } file[] = {
      {0, 0, 0},
      {0, 500, 0},
      {1000, 0, 0},
      {1000, 999, 99},
      {1000, 1000, 100},
      {1000, 1500, 100},
      {1001, 1000, 99},
      {50000000, 50000000, 100},
      {50000000, 49999999, 99},
      {100000000, 50000000, 50},
  };
  for (const auto& c : file)
    EXPECT_EQ(FileBarPercent(c.total, c.received), c.percent) << c.total << " " << c.received;
  const struct {
    uint64_t all, done, received;
    int percent;
  } run[] = {
      {0, 0, 0, -1},
      {1000, 0, 0, 0},
      {1000, 500, 250, 75},
      {1000, 1000, 500, 100},
      {100000000, 0, 50000000, 50},
      {100000000, 60000000, 20000000, 80},
  };
  for (const auto& c : run)
    EXPECT_EQ(RunBarPercent(c.all, c.done, c.received), c.percent) << c.all << " " << c.done;
}

TEST(DownloadBars, RunSizesLeaveOutFailedItemsAndCountDoneOnes) {
  UpdateItem items[4] = {};
  const int32_t states[4] = {kItemNew, kItemFailed, kItemDone, kItemDownloading};
  UpdateItemList list = {};
  for (int i = 0; i < 4; ++i) {
    items[i].SFS = 1000u << i;
    items[i].state = states[i];
    items[i].next = i < 3 ? &items[i + 1] : nullptr;
  }
  list.head = &items[0];
  uint64_t all = 0, done = 0;
  SumRunSizes(list, &all, &done);
  EXPECT_EQ(all, 1000u + 4000u + 8000u);
  EXPECT_EQ(done, 4000u);
}

TEST(DownloadServers, EachKindOfFileHasItsServerAndKindZeroStandsIn) {
  const struct {
    std::vector<std::pair<int, std::wstring>> table;
    uint32_t mask;
    const wchar_t* server;  // none: no server
  } cases[] = {
      {{{0, L"http://a/"}, {1, L"http://e/"}, {2, L"http://s/"}}, kTypeProgram, L"http://a/"},
      {{{0, L"http://a/"}, {1, L"http://e/"}, {2, L"http://s/"}}, kTypeEngine, L"http://e/"},
      {{{0, L"http://a/"}, {1, L"http://e/"}, {2, L"http://s/"}}, kTypeSignature, L"http://s/"},
      {{{0, L"http://a/"}, {2, L"http://s/"}}, kTypeEngine, L"http://a/"},
      {{{0, L"http://a/"}}, 8, L"http://a/"},
      {{{1, L"http://e/"}}, kTypeEngine, L"http://e/"},
      {{{1, L"http://e/"}}, kTypeProgram, nullptr},
      {{}, kTypeSignature, nullptr},
  };
  for (const auto& c : cases) {
    g_UpdateData.mapServers.clear();
    for (const auto& s : c.table) g_UpdateData.mapServers.emplace(s.first, s.second);
    std::wstring server;
    EXPECT_EQ(ServerForItem(c.mask, &server), c.server != nullptr) << c.mask;
    if (c.server) {
      EXPECT_EQ(server, c.server) << c.mask;
    }
  }
  g_UpdateData.mapServers.clear();
  UpdateItem item = {};
  SetItemText(item.RP, L"bin\\sub/");
  SetItemText(item.SFN, L"x\\y.z");
  EXPECT_EQ(ItemDownloadUrl(L"http://h/u/", item), L"http://h/u/bin/sub/x/y.z");
}

TEST_F(DownloadRunTest, EveryFileArrivesFromTheServerOfItsKind) {
  LoadRelease(L"dl_release");
  g_UpdateData.mapServers.emplace(2, run_test::TreeServer(L"dl_mirror"));
  ASSERT_EQ(Items().size(), 5u);
  Run();
  EXPECT_EQ(ItemReports(), std::vector<WPARAM>(5, 0));
  EXPECT_TRUE(EndedWithFinalMessage());
  for (UpdateItem* item : Items()) {
    EXPECT_EQ(item->state, kItemDone) << item->FN;
    EXPECT_TRUE(SameBytes(item, L"dl_release")) << item->FN;
  }
  // The signature file came from the signature server, the rest from the kind-0 one.
  EXPECT_EQ(RequestsFor("/dl_mirror/sig/sign.vqg").size(), 1u);
  EXPECT_EQ(RequestsFor("/dl_release/sig/").size(), 0u);
  EXPECT_EQ(RequestsFor("/dl_release/engine/engine.dat").size(), 1u);
  EXPECT_EQ(Logged(408), 5);
  EXPECT_EQ(g_UpdateData.bDownloadFailed, 0);
  EXPECT_GT(window_.progressMessages, 0);
}

TEST_F(DownloadRunTest, CrcFailuresAreRetriedOnlyThreeTimesInTheWholeRun) {
  // A mirror that holds bad copies answers every first request.
  LoadRelease(L"dl_release");
  ServerControl("corrupt=*");
  Run();
  // The first three items recover on their second fetch; the fourth failure of the
  // run ends its item at once, and so does every later one.
  EXPECT_EQ(ItemReports(), (std::vector<WPARAM>{0, 0, 0, 1, 1}));
  EXPECT_TRUE(EndedWithFinalMessage());
  EXPECT_EQ(g_DownloadRunCounters.failedAttempts, 5);
  EXPECT_EQ(g_DownloadRunCounters.serverChanges, 2);
  EXPECT_EQ(Logged(407), 1);
  EXPECT_EQ(g_UpdateData.bDownloadFailed, 1);
  const std::vector<UpdateItem*> items = Items();
  for (size_t i = 0; i < items.size(); ++i)
    EXPECT_EQ(items[i]->state, i < 3 ? kItemDone : kItemFailed) << items[i]->FN;
}

TEST_F(DownloadRunTest, FinalFailureIsReportedAsAFailureAfterOneFetch) {
  LoadRelease(L"dl_release");
  g_DownloadRunCounters.failedAttempts = 3;
  UpdateItem* sign = ItemNamed(L"sign.vqg");
  ASSERT_NE(sign, nullptr);
  for (UpdateItem* item : Items())
    if (item != sign) item->state = kItemDone;
  ServerControl("corrupt=/dl_release/sig/sign.vqg.z");
  Run();
  EXPECT_EQ(RequestsFor("sign.vqg").size(), 1u);
  ASSERT_EQ(window_.reports.size(), 6u);
  for (const auto& r : window_.reports) {
    if (r.item == sign) {
      EXPECT_EQ(r.wParam, 1u);
    }
  }
  EXPECT_EQ(sign->state, kItemFailed);
}

TEST_F(DownloadRunTest, EveryThirdConnectionDroppedStillBringsEveryFile) {
  LoadRelease(L"dl_release");
  ServerControl("drop=3");
  Run();
  EXPECT_EQ(ItemReports(), std::vector<WPARAM>(5, 0));
  EXPECT_GE(RequestsFor("\tdropped").size(), 1u);
  // Each cut transfer was fetched again within the same attempt.
  EXPECT_EQ(g_DownloadRunCounters.failedAttempts, 0);
  for (UpdateItem* item : Items()) EXPECT_TRUE(SameBytes(item, L"dl_release")) << item->FN;
}

TEST_F(DownloadRunTest, UnchosenKindsAndVerifiedCopiesAreNotFetched) {
  LoadRelease(L"dl_release");
  g_UpdateData.dwTypeMask = kTypeProgram | kTypeEngine;
  ItemNamed(L"plain.dat")->state = kItemDone;
  Run();
  // The signature file is passed over without a report; the verified one is reported
  // without a transfer.
  EXPECT_EQ(ItemReports(), std::vector<WPARAM>(4, 0));
  EXPECT_EQ(RequestsFor("sign.vqg").size(), 0u);
  EXPECT_EQ(RequestsFor("plain.dat").size(), 0u);
  bool skipLogged = false;
  for (const std::wstring& line : app_test::LogLines(*install_))
    if (line.find(L"sig/sign.vqg.z") != std::wstring::npos) skipLogged = true;
  EXPECT_TRUE(skipLogged);
}

TEST_F(DownloadRunTest, UrlsThatDoNotConvertExactlyFailTheirItemWithoutARequest) {
  std::vector<const wchar_t*> names = {L"snow\x2603man.dat"};  // in no ANSI code page here
  // Fullwidth "..\", which best fit turns into "..\" in code page 1252.
  if (GetACP() == 1252)
    names.push_back(
        L"\xFF0E\xFF0E\xFF3C"
        L"x.dat");
  for (const wchar_t* name : names) {
    LoadRelease(L"dl_release");
    g_DownloadRunCounters = DownloadRunCounters{};
    for (UpdateItem* item : Items()) item->state = kItemDone;
    UpdateItem* item = ItemNamed(L"small.txt");
    item->state = kItemNew;
    SetItemText(item->SFN, name);
    window_.reports.clear();
    ServerControl("reset=1");
    Run();
    EXPECT_EQ(item->state, kItemFailed);
    for (const auto& r : window_.reports) {
      if (r.item == item) {
        EXPECT_EQ(r.wParam, 1u);
      }
    }
    EXPECT_TRUE(RequestsFor("bin/").empty());
    EXPECT_EQ(g_DownloadRunCounters.failedAttempts, 0);
    EXPECT_EQ(g_DownloadRunCounters.serverChanges, 0);
  }
  // A URL longer than the HTTP layer takes.
  LoadRelease(L"dl_release");
  for (UpdateItem* item : Items()) item->state = kItemDone;
  UpdateItem* item = ItemNamed(L"small.txt");
  item->state = kItemNew;
  SetItemText(item->SFN, std::wstring(259, L'n').c_str());
  SetItemText(item->RP, (std::wstring(255, L'r') + L"/").c_str());
  window_.reports.clear();
  Run();
  EXPECT_EQ(item->state, kItemFailed);
  bool logged = false;
  for (const std::wstring& line : app_test::LogLines(*install_))
    if (line.find(L"#-1") != std::wstring::npos) logged = true;
  EXPECT_TRUE(logged);
}

TEST_F(DownloadRunTest, FullDiskEndsTheRunAsTheUserSays) {
  const std::wstring drive = run_test::SmallDrive();
  if (drive.empty()) GTEST_SKIP() << "no small drive (mounting needs root)";
  CopyToField(g_szDownloadDir, (drive + L"VUpdate\\").c_str());
  const struct {
    bool silent;
    std::vector<int> answers;
    size_t boxes;
  } cases[] = {
      {true, {}, 0},              // unattended: the No path without asking
      {false, {IDNO}, 1},         // the user gives up
      {false, {IDYES, IDNO}, 2},  // one more try, then gives up
  };
  for (const auto& c : cases) {
    LoadRelease(L"dl_big");
    ASSERT_EQ(Items().size(), 2u);
    g_UpdateData.bDownloadFailed = 0;
    GetUpdateApp().SetLastDownloadError(0);
    calls_.boxes.clear();
    size_t asked = 0;
    calls_.boxAnswer = [&](const app_test::Box&) { return c.answers[asked++]; };
    window_.reports.clear();
    ServerControl("reset=1");
    Run(c.silent);
    EXPECT_EQ(calls_.boxes.size(), c.boxes);
    for (const auto& box : calls_.boxes) {
      EXPECT_EQ(box.caption, L"Solvanta Antivirus Update");
      EXPECT_EQ(box.type, static_cast<UINT>(MB_YESNO | MB_ICONERROR));
      EXPECT_EQ(box.owner, window_.hwnd());
    }
    // The full item is reported failed, the loop ends before the next item, and the
    // final message still comes.
    EXPECT_EQ(ItemReports(), std::vector<WPARAM>{1});
    EXPECT_TRUE(EndedWithFinalMessage());
    EXPECT_TRUE(RequestsFor("after.dat").empty());
    EXPECT_EQ(ItemNamed(L"big.dat")->state, kItemFailed);
    EXPECT_EQ(g_UpdateData.bDownloadFailed, 1);
    EXPECT_EQ(GetUpdateApp().LastDownloadError(), 1);
    DeleteFileW(ItemNamed(L"big.dat")->serverFile.c_str());
  }
}

TEST_F(DownloadRunTest, PausedWorkerWaitsAndCancelledOneEndsByItself) {
  LoadRelease(L"dl_slow");
  ServerControl("trickle=100000");
  CUpdateApp& app = GetUpdateApp();
  run_.SetContext(Context());
  window_.Attach(&run_);

  // Paused before it starts: nothing is fetched until the run event is set again.
  ResetEvent(app.DownloadRunEvent());
  platform::ScopedKernelHandle thread(
      CreateThread(nullptr, 0, &DownloadRun::ThreadProc, &run_, 0, nullptr));
  app_test::Pump(300);
  EXPECT_TRUE(RequestsFor("slow.dat").empty());
  EXPECT_EQ(window_.progressMessages, 0);
  SetEvent(app.DownloadRunEvent());

  // Cancelled in the middle of the trickling transfer.
  ASSERT_TRUE(app_test::PumpUntil([&] { return window_.progressMessages > 2; }));
  SetEvent(app.CancelEvent());
  EXPECT_TRUE(WaitWorkerThenTerminate(thread.get(), 5000));
  DWORD code = 0;
  GetExitCodeThread(thread.get(), &code);
  EXPECT_NE(code, kTerminatedWorkerExitCode);
  app_test::Pump(50);
  EXPECT_TRUE(window_.reports.empty());
  EXPECT_EQ(Logged(409), 1);
  EXPECT_TRUE(RequestsFor("next.dat").empty());
  ResetEvent(app.CancelEvent());
}
