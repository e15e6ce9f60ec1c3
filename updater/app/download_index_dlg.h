// The index download page (page 130) and its worker: the worker walks the server's tree
// of update indexes (downloading each index.dat, or reusing the local copy when its
// digest still matches), unpacks it and reads the items of every leaf into the run's
// item list; the page shows the progress, pauses and stops the worker for the frame,
// and decides between the admission query, the next page and the end of the wizard.
#pragma once
#include <windows.h>
#include <commctrl.h>

#include <atomic>
#include <memory>
#include <string>

#include "base_sheet.h"
#include "ctrl.h"
#include "scoped_handle.h"
#include "text_progress.h"

// Name of the leaf reader's pause event (the signature reader's is kSignaturePauseEventName
// of signature_index.h).
constexpr wchar_t kLeafPauseEventName[] = L"{42FFA15F-82D1-4c4d-B042-E4BBAFFDE9FC}";

// Time the page gives its worker to end by itself before ending it.
constexpr DWORD kIndexWorkerStopMs = 2000;

// Index states.
enum : int { kIndexIdle = 0, kIndexRunning = 4, kIndexFinished = 5 };

class CDownloadIndexDlg : public CBasePage {
 public:
  CDownloadIndexDlg();
  ~CDownloadIndexDlg() override;

  int OnSetActive() override;
  int OnKillActive() override;

  // 0, 4 or 5 (any other value: 0 and nothing done).
  int SetIndexState(int state);
  int IndexState() const { return state_; }
  // The frame's Cancel: hold the index readers between sections, or let them go on.
  void PauseIndexWorker(bool pause);
  // Ends the worker: cancels its transfers, holds its readers and waits for it before
  // it would be terminated.
  void StopIndexWorker();
  bool WorkerRunning() const { return workerRunning_.load(); }
  HANDLE WorkerThread() const { return worker_.get(); }
  HANDLE AdmissionWorker() const { return admission_.get(); }
  // The result of the whole tree: 1 when every level was fetched and read.
  int IndexResult() const { return indexResult_.load(); }
  // The bar's position (0-100).
  int Progress() const { return progress_.GetPos(); }

  // Worker side (any thread).
  static DWORD WINAPI IndexThread(void* page);
  int FetchIndexTree(const std::wstring& server, const std::wstring& parent,
                     const std::wstring& relative, bool download, bool firstLevel, int* lastCode);
  int DownloadWithRetry(const std::wstring& localDat, const std::wstring& localTxt,
                        const std::wstring& url, int* code);
  int DownloadIndexFile(const std::wstring& url, const std::wstring& localPath);
  static int IndexProgressCallback(void* page, double downloaded, double total);
  // A retry is left while fewer than two were taken since the last reset.
  bool TakeIndexRetry();
  void ResetIndexRetries() { retries_.store(0); }

  BEGIN_MSG_MAP(CDownloadIndexDlg)
  MESSAGE_HANDLER(WM_TIMER, OnTimer)
  MESSAGE_HANDLER(WM_PAINT, OnPaint)
  MESSAGE_HANDLER(WM_INDEX_PROGRESS, OnIndexProgress)
  MESSAGE_HANDLER(WM_INDEX_RESULT, OnIndexResult)
  MESSAGE_HANDLER(WM_INDEX_START, OnIndexStart)
  MESSAGE_HANDLER(WM_ADMISSION_RESULT, OnAdmissionResult)
  CHAIN_MSG_MAP(CBasePage)
  END_MSG_MAP()

 protected:
  BOOL OnInitDialog() override;

 private:
  struct ImageListDeleter {
    void operator()(HIMAGELIST list) const { ImageList_Destroy(list); }
  };

  void OnIndexFailed();
  bool IndexCancelled() const;
  void SetProgress(int position);
  void ShowStateIcon(HICON icon);
  void KeepBinFileItemOnly();
  void LogSelfUpdateFiles();
  void CloseIndexEvents();
  LRESULT OnTimer(UINT, WPARAM wParam, LPARAM, BOOL& handled);
  LRESULT OnPaint(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnIndexProgress(UINT, WPARAM wParam, LPARAM, BOOL&);
  LRESULT OnIndexResult(UINT, WPARAM wParam, LPARAM, BOOL&);
  LRESULT OnIndexStart(UINT, WPARAM wParam, LPARAM lParam, BOOL&);
  LRESULT OnAdmissionResult(UINT, WPARAM wParam, LPARAM lParam, BOOL&);

  CStatic status_, stateIcon_, icon2_, retryLine_;
  CTextProgressCtrl progress_;
  int state_ = kIndexIdle;
  std::wstring localIndexPath_;
  platform::ScopedIcon runningIcon_, successIcon_, failedIcon_;
  platform::ScopedIcon frames_[4];
  int frameCount_ = 0;
  int nextFrame_ = 0;
  std::unique_ptr<_IMAGELIST, ImageListDeleter> images_;
  std::atomic<int> indexResult_{0};
  platform::ScopedKernelHandle worker_;
  platform::ScopedKernelHandle admission_;
  std::atomic<bool> workerRunning_{false};
  platform::ScopedKernelHandle leafPause_, signaturePause_;
  std::atomic<int> retries_{0};
  float fraction_ = 0.0f;
};
