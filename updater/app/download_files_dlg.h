// CDownloadFilesDlg (page 134): the files of an Internet run, fetched one after the
// other by the download worker (download_run.h), with the row of each file showing its
// state and two bars for the current file and the whole run. When the worker is done
// and the run was not cancelled, the page moves on to the update page.
#pragma once
#include <windows.h>

#include <cstdint>

#include "base_sheet.h"
#include "ctrl.h"
#include "download_run.h"
#include "scoped_handle.h"
#include "text_progress.h"
#include "update_dlg.h"

class CDownloadFilesDlg : public CBasePage, public IStoppablePage {
 public:
  // How long a stop waits for the worker before it ends it by force.
  static constexpr DWORD kStopWaitMs = 5000;

  CDownloadFilesDlg();
  ~CDownloadFilesDlg() override;

  int OnSetActive() override;
  int OnKillActive() override;
  void StopWorker() override { StopDownloadWorker(); }

  // Ends the worker: it is told to stop and given kStopWaitMs to end by itself. True
  // when it did (or there was none); false when it had to be terminated.
  bool StopDownloadWorker();
  DownloadRun& run() { return run_; }
  HANDLE worker() const { return worker_.get(); }
  int filePercent() const { return fileBar_.GetPos(); }
  int runPercent() const { return runBar_.GetPos(); }

  BEGIN_MSG_MAP(CDownloadFilesDlg)
  NOTIFY_HANDLER(kListId, LVN_ITEMCHANGED, OnListItemChanged)
  MESSAGE_HANDLER(WM_DOWNLOAD_PROGRESS, OnProgress)
  MESSAGE_HANDLER(WM_DOWNLOAD_ITEM_DONE, OnItemDone)
  MESSAGE_HANDLER(WM_PAINT, OnPaint)
  CHAIN_MSG_MAP(CBasePage)
  END_MSG_MAP()

  static constexpr int kListId = 1039;
  static constexpr int kRunBarId = 1040;
  static constexpr int kFileBarId = 1042;

 protected:
  BOOL OnInitDialog() override;

 private:
  void FillList();
  void SetRowImage(int row, int image);
  void UpdateBars(uint64_t total, uint64_t received);
  void SumSizes();
  LRESULT OnListItemChanged(int, LPNMHDR, BOOL&) { return 0; }
  LRESULT OnProgress(UINT, WPARAM wParam, LPARAM lParam, BOOL&);
  LRESULT OnItemDone(UINT, WPARAM wParam, LPARAM lParam, BOOL&);
  LRESULT OnPaint(UINT, WPARAM, LPARAM, BOOL&);

  CWnd list_;
  CTextProgressCtrl fileBar_;
  CTextProgressCtrl runBar_;
  CImageList images_;
  DownloadRun run_;
  platform::ScopedKernelHandle worker_;
  // Tells the worker to end when the page stops it (the wizard closes, whoever asks).
  platform::ScopedKernelHandle stopEvent_;
  uint64_t total_ = 0;
  uint64_t received_ = 0;
  // Sizes of the items not failed and of those done, kept from the last report.
  uint64_t allBytes_ = 0;
  uint64_t doneBytes_ = 0;
};
