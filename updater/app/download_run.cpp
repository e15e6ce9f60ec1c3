/*
 * Downloads the items of the global update list one after another on a worker thread. For each
 * item it builds the URL, fetches the file, decodes or copies it to its local place and checks its
 * CRC, then reports to the page by window message. Events owned elsewhere pause or end the run;
 * they are tested between items and inside the transfer callback, so a long download reacts too.
 * Failed attempts draw on one budget shared by the whole run, kept in the global counters. The
 * small percentage and size functions turn item states and byte counts into bar positions.
 */
#include "download_run.h"

#include <commctrl.h>

#include "ansi_text.h"
#include "checksums.h"
#include "decode.h"
#include "files.h"
#include "http_layer.h"
#include "http_settings.h"
#include "server_list.h"
#include "update_data.h"
#include "update_item.h"
#include "update_log.h"
#include "vqlang.h"
#include "wizard_messages.h"

DownloadRunCounters g_DownloadRunCounters;

namespace {

// Only the first three failed attempts of a run are tried again.
constexpr int kRetryBudget = 3;

// Language strings of the worker.
enum : unsigned {
  kLogDownloadFailed = 333,  // "下载文件（%s）%s失败，错误码：#%d！"
  kLogSkippedByUser = 405,   // "由用户取消下载文件（%s）"
  kLogDownloaded = 406,      // server address, URL
  kLogCrcFailed = 407,
  kLogCrcPassed = 408,
  kLogCancelledByUser = 409,  // "由用户取消升级过程。"
  kTextDiskFull = 197,
};
constexpr wchar_t kDiskFullCaption[] = L"Solvanta Antivirus Update";

// The write of the target file failed (libcurl's CURLE_WRITE_ERROR).
constexpr int kWriteFailed = 23;

std::wstring LastServerAddress() {
  char address[260] = {};
  GetLastServerAddress(address);
  return AcpToWide(address);
}

// libcurl's byte counts as the 32-bit message parameters.
UINT_PTR ByteCount(double bytes) {
  // The negated test also catches NaN, which would pass a plain "bytes <= 0" check.
  if (!(bytes > 0)) return 0;
  return bytes >= 4294967295.0 ? 0xFFFFFFFFu : static_cast<UINT_PTR>(bytes);
}

std::wstring FolderOf(const std::wstring& path) {
  const size_t slash = path.find_last_of(L"\\/");
  return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash + 1);
}

}  // namespace

// Matches the whole mask, so a mask with several bits set goes to the index and program server.
int ServerKindForMask(uint32_t typeMask) {
  switch (typeMask) {
    case kTypeEngine:
      return kServerEngine;
    case kTypeSignature:
      return kServerSignature;
    default:
      return kServerIndexAndProgram;
  }
}

bool ServerForItem(uint32_t typeMask, std::wstring* server) {
  return FindUpdateServer(ServerKindForMask(typeMask), server) ||
         FindUpdateServer(kServerIndexAndProgram, server);
}

// The parts are joined with no separator, so the server address and RP must bring their own
// trailing slash.
std::wstring ItemDownloadUrl(const std::wstring& server, const UpdateItem& item) {
  std::wstring relative = std::wstring(item.RP) + item.SFN;
  for (wchar_t& c : relative)
    if (c == L'\\') c = L'/';
  return server + relative;
}

// Division truncates: 999 of 1000 bytes gives 99, and 100 appears only once everything has
// arrived.
int FileBarPercent(uint64_t total, uint64_t received) {
  if (total == 0) return 0;
  const uint64_t percent = received * 100 / total;
  if (percent < 100) return static_cast<int>(percent);
  return received >= total ? 100 : 99;
}

// Returns -1 when there is nothing to measure. With all = 400, done = 100 and received = 50 the
// result is 15000 / 400 = 37.
int RunBarPercent(uint64_t all, uint64_t done, uint64_t received) {
  if (all == 0) return -1;
  const uint64_t percent = (done + received) * 100 / all;
  return percent > 100 ? 100 : static_cast<int>(percent);
}

// A failed item leaves the total, so the bar can still reach its end. Sizes 100 (done), 200
// (failed) and 300 (waiting) give all = 400, done = 100.
void SumRunSizes(const UpdateItemList& list, uint64_t* all, uint64_t* done) {
  *all = 0;
  *done = 0;
  for (const UpdateItem* item = list.head; item; item = item->next) {
    if (item->state != kItemFailed) *all += item->SFS;
    if (item->state == kItemDone) *done += item->SFS;
  }
}

void ApplyItemReport(UpdateItem* item, bool success) {
  if (success) {
    if (item) item->state = kItemDone;
    return;
  }
  if (item) item->state = kItemFailed;
  g_UpdateData.bDownloadFailed = 1;
}

DWORD WINAPI DownloadRun::ThreadProc(void* run) {
  static_cast<DownloadRun*>(run)->Run();
  return 0;
}

namespace {

// Polls without waiting; a null handle counts as not set. The cancel event must stay signalled
// after a wait, because EndCancelled tests it again after Cancelled has.
bool IsSet(HANDLE event) {
  return event && WaitForSingleObject(event, 0) == WAIT_OBJECT_0;
}

}  // namespace

bool DownloadRun::Cancelled() const {
  return IsSet(context_.cancelEvent) || IsSet(context_.stopEvent);
}

void DownloadRun::EndCancelled() const {
  if (IsSet(context_.cancelEvent)) LogString(kLogCancelledByUser);
}

// The ending events join the wait so that a paused run can still be ended; with neither of them
// present there is no wait at all. Cancelled is asked afterwards because the wait reports the
// lowest signalled index, and the run event comes first.
bool DownloadRun::WaitWhilePaused() const {
  if (context_.runEvent && (context_.cancelEvent || context_.stopEvent)) {
    HANDLE events[3] = {context_.runEvent};
    DWORD count = 1;
    for (HANDLE end : {context_.cancelEvent, context_.stopEvent})
      if (end) events[count++] = end;
    WaitForMultipleObjects(count, events, FALSE, INFINITE);
  }
  return Cancelled();
}

void DownloadRun::SetCurrent(UpdateItem* item) {
  int row = -1;
  if (item && context_.list) {
    // Finds the row by the item pointer, so list rows must carry it as their lParam. No match
    // leaves -1.
    LVFINDINFOW find = {};
    find.flags = LVFI_PARAM;
    find.lParam = reinterpret_cast<LPARAM>(item);
    row = static_cast<int>(SendMessageW(context_.list, LVM_FINDITEMW, static_cast<WPARAM>(-1),
                                        reinterpret_cast<LPARAM>(&find)));
  }
  currentItem_.store(item);
  currentRow_.store(row);
}

// Sent rather than posted: the worker goes on only after the page has handled the result. An
// lParam of 0 marks an item report, 1 the end of the run.
int DownloadRun::Report(WPARAM failure) {
  SendMessageW(context_.page, WM_DOWNLOAD_ITEM_DONE, failure, 0);
  return 0;
}

void DownloadRun::Run() {
  SyncCrtTimeZone();
  for (UpdateItem* item = g_UpdateItemList.head; item; item = item->next) {
    SetCurrent(item);
    if (WaitWhilePaused()) {
      EndCancelled();
      return;
    }
    if (SkipItemInPass(item)) continue;
    WPARAM failure = 0;
    bool stop = false;
    // An item already done is not fetched again but is still reported as a success.
    if (item->state != kItemDone) {
      int result = DownloadItem();
      if (Cancelled()) {
        EndCancelled();
        return;
      }
      // One repeat per item: a second kDownloadItemRetry falls through below and is reported as a
      // failure.
      if (result == kDownloadItemRetry) {
        result = DownloadItem();
        if (Cancelled()) {
          EndCancelled();
          return;
        }
      }
      if (result == kDownloadItemNotSelected) continue;
      // A full disk the user gave up on ends the run after the item's report.
      stop = result == kDownloadItemStop;
      failure = result == kDownloadItemDone ? 0 : 1;
    }
    Report(failure);
    if (Cancelled()) {
      EndCancelled();
      return;
    }
    if (stop) break;
  }
  SetCurrent(nullptr);
  // Reached after the last item or a stop, but not after a cancel, which returns without this
  // message.
  PostMessageW(context_.page, WM_DOWNLOAD_ITEM_DONE, 0, 1);
}

void DownloadRun::ShowRowDownloading(int row) {
  if (!context_.list || row < 0) return;
  LVITEMW state = {};
  state.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
  state.state = LVIS_SELECTED | LVIS_FOCUSED;
  SendMessageW(context_.list, LVM_SETITEMSTATE, row, reinterpret_cast<LPARAM>(&state));
  SendMessageW(context_.list, LVM_ENSUREVISIBLE, row, FALSE);
  LVITEMW image = {};
  image.mask = LVIF_IMAGE;
  image.iItem = row;
  image.iImage = kRowDownloading;
  SendMessageW(context_.list, LVM_SETITEMW, 0, reinterpret_cast<LPARAM>(&image));
}

// For items that cannot even be requested; takes nothing from the retry budget.
int DownloadRun::FailItemAtOnce(UpdateItem* item, const std::wstring& url) {
  LogFormat(kLogDownloadFailed, std::wstring(), url, -1);
  item->state = kItemFailed;
  g_UpdateData.bDownloadFailed = 1;
  return kDownloadItemFailed;
}

int DownloadRun::FailedAttempt(UpdateItem* item) {
  // Compares the count before the increment: failures finding 0, 1 or 2 get a retry, the one
  // finding 3 marks the item failed.
  if (g_DownloadRunCounters.failedAttempts++ < kRetryBudget) return kDownloadItemRetry;
  // The server change is foreseen but there is no other server to change to.
  ++g_DownloadRunCounters.serverChanges;
  item->state = kItemFailed;
  g_UpdateData.bDownloadFailed = 1;
  return kDownloadItemFailed;
}

int DownloadRun::DownloadItem() {
  UpdateItem* item = CurrentItem();
  if (!item) return kDownloadItemFailed;
  std::wstring server;
  const bool haveServer = ServerForItem(item->typeMask, &server);
  const std::wstring url = ItemDownloadUrl(server, *item);
  // Tested before the state changes, so an unselected item keeps its state.
  if ((item->typeMask & g_UpdateData.dwTypeMask) == 0) {
    LogFormat(kLogSkippedByUser, url);
    return kDownloadItemNotSelected;
  }
  item->state = kItemDownloading;
  ShowRowDownloading(CurrentRow());
  if (!haveServer) return FailItemAtOnce(item, url);

  SetCurlTimeouts(context_.http, FileDownloadTimeoutSeconds(item->SFS));
  // The URL goes to the HTTP layer in the 8-bit code page, exactly or not at all.
  std::string narrowUrl;
  if (!WideToAnsiExact(url, kDownloadUrlBytes, &narrowUrl)) return FailItemAtOnce(item, url);

  const std::wstring target = item->serverFile;
  int r =
      DownloadUrlToFile(context_.http, narrowUrl.c_str(), target.c_str(), ProgressCallback, this);
  // The target folder may not exist yet, so it is created and the transfer repeated once, without
  // touching the retry budget.
  if (r != 0 && !Cancelled()) {
    CreateDirectoryPath(FolderOf(target).c_str());
    r = DownloadUrlToFile(context_.http, narrowUrl.c_str(), target.c_str(), ProgressCallback, this);
  }
  if (r != 0) {
    LogFormat(kLogDownloadFailed, LastServerAddress(), url, r);
    if (r == kWriteFailed) {
      LogString(kTextDiskFull);
      // An unattended run takes the No answer without asking.
      const int answer = context_.silent || !context_.messageBox
                             ? IDNO
                             : context_.messageBox(context_.page, LangString(kTextDiskFull),
                                                   kDiskFullCaption, MB_YESNO | MB_ICONERROR);
      // Yes asks for a repeat without counting a failed attempt.
      if (answer == IDYES) return kDownloadItemRetry;
      g_UpdateData.bDownloadFailed = 1;
      if (context_.setLastDownloadError) context_.setLastDownloadError(1);
      return kDownloadItemStop;
    }
    return FailedAttempt(item);
  }

  LogFormat(kLogDownloaded, LastServerAddress(), url);
  if (item->ET != kEtXor0) {
    if (!DecodeDownloadedFile(item)) return kDownloadItemRetry;
  } else {
    CopyFileW(item->serverFile.c_str(), item->localFile.c_str(), FALSE);
  }
  // Checks the local file, after decoding or copying, not the raw download.
  if (CheckFileCrc32(ParseCrcText(item->C), item->localFile.c_str())) {
    LogString(kLogCrcPassed);
    return kDownloadItemDone;
  }
  // Must precede FailedAttempt, which raises the counter: a value of 3 here means this failure is
  // the first to get no retry.
  if (g_DownloadRunCounters.failedAttempts == kRetryBudget) LogString(kLogCrcFailed);
  return FailedAttempt(item);
}

// Runs inside the transfer, on the worker thread; a nonzero return makes libcurl abort. Progress
// is posted so the transfer does not wait for the page.
int DownloadRun::ProgressCallback(void* data, double downloaded, double total) {
  auto* run = static_cast<DownloadRun*>(data);
  // Holds here, with no lock taken, while the exit question is open.
  if (run->WaitWhilePaused()) return -1;
  PostMessageW(run->context_.page, WM_DOWNLOAD_PROGRESS, ByteCount(total), ByteCount(downloaded));
  return run->Cancelled() ? -1 : 0;
}
