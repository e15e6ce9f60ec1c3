// The download page in a real frame: the list of the pass's files, the images and bars
// as the worker reports, moving on to the update page, a run with no kind chosen, and
// the frame's Cancel, which pauses the worker while it asks and stops it cooperatively.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include <memory>
#include <set>
#include <string>

#include "app_resource.h"
#include "app_testkit.h"
#include "download_files_dlg.h"
#include "pending_page.h"
#include "run_testkit.h"
#include "scoped_handle.h"
#include "update_app.h"
#include "update_data.h"
#include "update_dlg.h"
#include "update_item.h"
#include "update_log.h"
#include "vqlang.h"
#include "worker_stop.h"

using app_test::PumpUntil;
using run_test::Items;

namespace {

class DownloadPage : public app_test::WizardTest {
 protected:
  void SetUp() override {
    WizardTest::SetUp();
    g_DownloadRunCounters = DownloadRunCounters{};
  }
  void TearDown() override {
    if (frame_ && frame_->IsWindow()) frame_->DestroyWindow();
    frame_.reset();
    ResetEvent(GetUpdateApp().CancelEvent());
    WizardTest::TearDown();
  }
  CUpdateDlg& Frame() {
    frame_ = std::make_unique<CUpdateDlg>();
    for (int id : CUpdateDlg::kPageIds)
      if (id != 134) frame_->ReplacePage(id, std::make_unique<CPendingPage>(id));
    EXPECT_TRUE(frame_->Create(nullptr));
    return *frame_;
  }
  CDownloadFilesDlg* Page() { return dynamic_cast<CDownloadFilesDlg*>(frame_->GetPage(134)); }
  HWND List() { return Page()->GetDlgItem(CDownloadFilesDlg::kListId); }
  int Rows() { return static_cast<int>(SendMessageW(List(), LVM_GETITEMCOUNT, 0, 0)); }
  int Image(int row) {
    LVITEMW item = {};
    item.mask = LVIF_IMAGE;
    item.iItem = row;
    SendMessageW(List(), LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item));
    return item.iImage;
  }
  std::wstring Cell(int row, int column) {
    wchar_t text[128] = {};
    LVITEMW item = {};
    item.iSubItem = column;
    item.pszText = text;
    item.cchTextMax = 128;
    SendMessageW(List(), LVM_GETITEMTEXTW, row, reinterpret_cast<LPARAM>(&item));
    return text;
  }
  int Logged(unsigned id) {
    return app_test::CountLines(app_test::LogLines(*install_), app_test::Logged(id));
  }

  std::unique_ptr<CUpdateDlg> frame_;
};

}  // namespace

TEST_F(DownloadPage, TheFilesArriveRowByRowAndThePageMovesOn) {
  run_test::LoadRelease(L"dl_release");
  run_test::ServerControl("corrupt=/dl_release/bin/small.txt.z");
  g_DownloadRunCounters.failedAttempts = 3;  // the bad copy ends its item at once
  const uint32_t size = run_test::ItemNamed(L"packed.dll")->SFS;
  CUpdateDlg& f = Frame();
  ASSERT_EQ(f.SetActivePageById(134), 1);
  ASSERT_EQ(Rows(), 5);
  EXPECT_EQ(Cell(0, 0), Items()[0]->FN);
  EXPECT_FALSE(IsWindowEnabled(f.GetDlgItem(IDC_BACK_BTN)));
  EXPECT_FALSE(IsWindowEnabled(f.GetDlgItem(IDC_NEXT_BTN)));
  ASSERT_TRUE(PumpUntil([&] { return f.GetActivePageId() == 133; }, 30000));
  for (int row = 0; row < 5; ++row) {
    const bool bad = Cell(row, 0) == L"small.txt";
    EXPECT_EQ(Image(row), bad ? kRowFailed : kRowDone) << row;
  }
  EXPECT_EQ(run_test::ItemNamed(L"small.txt")->state, kItemFailed);
  EXPECT_EQ(run_test::ItemNamed(L"packed.dll")->state, kItemDone);
  EXPECT_EQ(Page()->filePercent(), 100);
  EXPECT_EQ(Page()->runPercent(), 100);
  EXPECT_EQ(g_UpdateData.bDownloadFailed, 1);
  // The item's size stays the index's, whatever the transfer reported.
  EXPECT_EQ(run_test::ItemNamed(L"packed.dll")->SFS, size);
}

TEST_F(DownloadPage, NoKindChosenMovesOnWithoutAWorker) {
  run_test::LoadRelease(L"dl_release");
  g_UpdateData.dwTypeMask = 0;
  CUpdateDlg& f = Frame();
  ASSERT_EQ(f.SetActivePageById(134), 1);
  EXPECT_EQ(Page()->worker(), nullptr);
  EXPECT_TRUE(PumpUntil([&] { return f.GetActivePageId() == 133; }));
  EXPECT_TRUE(app_test::ServerLog().empty());
}

TEST_F(DownloadPage, CancelPausesTheWorkerWhileItAsksAndThenStopsIt) {
  run_test::LoadRelease(L"dl_slow");
  run_test::ServerControl("trickle=100000");
  CUpdateDlg& f = Frame();
  ASSERT_EQ(f.SetActivePageById(134), 1);
  ASSERT_TRUE(PumpUntil([&] { return Page()->filePercent() > 5; }));
  run_test::Shoot(f.GetSafeHwnd(), L"download_page");
  bool paused = false;
  calls_.boxAnswer = [&](const app_test::Box&) {
    paused = WaitForSingleObject(GetUpdateApp().DownloadRunEvent(), 0) == WAIT_TIMEOUT;
    return IDOK;
  };
  f.SendMessage(WM_COMMAND, MAKEWPARAM(IDC_CANCEL_BTN, BN_CLICKED), 0);
  EXPECT_TRUE(paused);
  EXPECT_TRUE(PumpUntil([&] { return !f.IsWindow(); }));
  EXPECT_EQ(Logged(409), 1);
  EXPECT_EQ(run_test::ItemNamed(L"slow.dat")->state, kItemDownloading);
  EXPECT_TRUE(run_test::RequestsFor("next.dat").empty());
}

TEST_F(DownloadPage, AWizardClosedOnRequestStopsTheWorkerWithoutTerminatingIt) {
  // A transfer that would outlast the stop's wait many times over.
  run_test::LoadRelease(L"dl_slow");
  run_test::ServerControl("trickle=20000");
  CUpdateDlg& f = Frame();
  ASSERT_EQ(f.SetActivePageById(134), 1);
  ASSERT_TRUE(PumpUntil([&] { return Page()->filePercent() > 0; }));
  HANDLE worker = nullptr;
  ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), Page()->worker(), GetCurrentProcess(), &worker,
                              0, FALSE, DUPLICATE_SAME_ACCESS));
  platform::ScopedKernelHandle workerCopy(worker);

  // The outside programs' stop, as the frame's loop hands it over: the wizard closes
  // while the file is on its way.
  MSG stop = {};
  stop.hwnd = f.GetSafeHwnd();
  stop.message = GetUpdateApp().StopMessage();
  ASSERT_TRUE(f.PreTranslateMessage(&stop));
  EXPECT_TRUE(PumpUntil([&] { return !f.IsWindow(); }));
  frame_.reset();
  ASSERT_EQ(WaitForSingleObject(worker, 0), WAIT_OBJECT_0);
  DWORD code = 0;
  GetExitCodeThread(worker, &code);
  EXPECT_NE(code, kTerminatedWorkerExitCode);
  EXPECT_TRUE(run_test::RequestsFor("next.dat").empty());
  // Nobody cancelled: the log does not say the user did.
  EXPECT_EQ(Logged(409), 0);
}
