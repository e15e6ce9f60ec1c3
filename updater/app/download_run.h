// The file download worker of an Internet run and the arithmetic of its page: the
// server for each kind of file, the URL, time-outs by size, the retry budget counted
// over the whole run, decoding and the CRC check, the per-item and final reports to
// the page, and the two progress bars.
//
// The worker runs DownloadRun::Run on its own thread. It pauses on the application's
// download run event (the frame resets it while the exit question is open) and ends
// by itself when the cancel event or the page's stop event is set: between items, and
// inside a transfer through the progress callback.
#pragma once
#include <windows.h>
#include <curl/curl.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

struct UpdateItem;
struct UpdateItemList;

// Results of DownloadItem.
enum DownloadItemResult : int {
  kDownloadItemDone = 0,         // a verified copy is in the download folder
  kDownloadItemRetry = 1,        // try once more
  kDownloadItemNotSelected = 2,  // the item's kind was not chosen
  kDownloadItemStop = 3,         // the disk is full and the user gave up: end the run
  kDownloadItemFailed = 4,       // the item failed for good (recorded in the run state)
};

// Failed attempts since the last server change (A) and server changes (S): counted
// over the whole process, so only the first three failed attempts of a run are
// retried.
struct DownloadRunCounters {
  int failedAttempts = 0;
  int serverChanges = 0;
};
extern DownloadRunCounters g_DownloadRunCounters;

// Kind of server for a file-type mask: 1 (program) kind 0, 2 (engine) kind 1,
// 4 (signature) kind 2, anything else kind 0.
int ServerKindForMask(uint32_t typeMask);
// The first server of that kind in the run's table, else the first of kind 0; false
// when there is neither.
bool ServerForItem(uint32_t typeMask, std::wstring* server);
// Server URL + RP + SFN, with '\' turned into '/' in the part from RP and SFN.
std::wstring ItemDownloadUrl(const std::wstring& server, const UpdateItem& item);
// Longest URL the HTTP layer takes, NUL included.
constexpr size_t kDownloadUrlBytes = 512;

// Current-file bar: r * 100 / t, but 99 while r < t once that reaches 100; 0 for t = 0.
int FileBarPercent(uint64_t total, uint64_t received);
// Run bar: (done + r) * 100 / all, at most 100; -1 (unchanged) when all is 0.
int RunBarPercent(uint64_t all, uint64_t done, uint64_t received);
// Server-file sizes of the items not in state 2 (all) and of those in state 3 (done).
void SumRunSizes(const UpdateItemList& list, uint64_t* all, uint64_t* done);

// The page's handling of a per-item report: state 3 on success; state 2 and a download
// failure recorded in the run state on failure.
void ApplyItemReport(UpdateItem* item, bool success);

// What the worker needs from the application and the page.
struct DownloadRunContext {
  HWND page = nullptr;  // receives the reports and owns the disk-full question
  HWND list = nullptr;  // the page's list of items (none: rows are not touched)
  CURL* http = nullptr;
  HANDLE cancelEvent = nullptr;
  HANDLE runEvent = nullptr;  // none: never paused
  // The page ending the worker without a cancel by the user (the wizard closing).
  HANDLE stopEvent = nullptr;
  bool silent = false;
  // MessageBoxW.
  std::function<int(HWND owner, const std::wstring& text, const std::wstring& caption, UINT type)>
      messageBox;
  // The application's last download error.
  std::function<void(int code)> setLastDownloadError;
};

class DownloadRun {
 public:
  DownloadRun() = default;
  DownloadRun(const DownloadRun&) = delete;
  DownloadRun& operator=(const DownloadRun&) = delete;

  void SetContext(const DownloadRunContext& context) { context_ = context; }
  const DownloadRunContext& Context() const { return context_; }

  // The worker's loop over the run's item list (DownloadThread).
  void Run();
  // Thread routine; the argument is the DownloadRun.
  static DWORD WINAPI ThreadProc(void* run);

  // One attempt at the current item.
  int DownloadItem();

  // The item the worker is at and its row in the page's list (-1: none). The worker sets
  // both at the start of each step; the page reads them while it handles a report.
  UpdateItem* CurrentItem() const { return currentItem_.load(); }
  int CurrentRow() const { return currentRow_.load(); }
  void SetCurrent(UpdateItem* item);

  // Waits while the run is paused; true when the run was cancelled or stopped.
  bool WaitWhilePaused() const;
  bool Cancelled() const;

 private:
  static int ProgressCallback(void* run, double downloaded, double total);
  int FailedAttempt(UpdateItem* item);
  int FailItemAtOnce(UpdateItem* item, const std::wstring& url);
  void ShowRowDownloading(int row);
  int Report(WPARAM failure);
  // The worker's end on a cancel (409 logged) or a stop (nothing logged).
  void EndCancelled() const;

  DownloadRunContext context_;
  std::atomic<UpdateItem*> currentItem_{nullptr};
  std::atomic<int> currentRow_{-1};
};

// Row images of the page's list.
enum : int { kRowListed = 0, kRowDownloading = 1, kRowFailed = 2, kRowDone = 3 };
