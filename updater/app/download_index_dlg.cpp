/*
 * Fetches the update index, a tree of index.dat files, on a worker thread and decides from the
 * result where the wizard goes next. SetIndexState drives the page: the running state starts
 * IndexThread, whose posted result leads to the finished state, which fails, moves on or starts an
 * admission query. The worker walks the tree through FetchIndexTree and DownloadWithRetry and
 * talks to the page by messages, atomics and the global item list. Pause and cancel events work
 * the other way. The worker must end before the pause events are closed, since it may be waiting
 * on them.
 */
#include "download_index_dlg.h"

#include <cmath>

#include "admission.h"
#include "ansi_text.h"
#include "app_resource.h"
#include "app_services.h"
#include "decode.h"
#include "files.h"
#include "http_layer.h"
#include "index_file.h"
#include "log_format.h"
#include "page_header.h"
#include "proxy_apply.h"
#include "server_list.h"
#include "signature_index.h"
#include "suite_paths.h"
#include "text.h"
#include "update_app.h"
#include "update_data.h"
#include "update_dlg.h"
#include "update_item.h"
#include "update_log.h"
#include "vqlang.h"
#include "worker_stop.h"

namespace {

constexpr UINT_PTR kAnimationTimer = 1;
constexpr UINT kAnimationMs = 300;
constexpr DWORD kLeavePauseMs = 500;
constexpr long kIndexTimeoutSeconds = 25;
constexpr int kIndexStallSeconds = 120;
constexpr int kDiskWriteError = 23;  // CURLE_WRITE_ERROR
// Any value from 2 up makes TakeIndexRetry refuse.
constexpr int kNoRetryLeft = 10;
constexpr wchar_t kDiskQuestionCaption[] = L"Solvanta Antivirus Update";

std::wstring Replaced(std::wstring text, wchar_t from, wchar_t to) {
  for (wchar_t& c : text)
    if (c == from) c = to;
  return text;
}

// The closing slash is kept: "upd\a.dat" gives "upd\", and a bare file name gives an empty string.
std::wstring FolderOf(const std::wstring& path) {
  size_t slash = path.find_last_of(L"\\/");
  return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash + 1);
}

std::wstring ReadIniText(const std::wstring& path, const wchar_t* section, const std::wstring& key,
                         DWORD chars) {
  std::wstring buffer(chars, L'\0');
  // The count returned leaves out the terminator, so resizing to it drops the padding. A missing
  // key gives an empty string, and a longer value is cut to chars - 1.
  DWORD n = GetPrivateProfileStringW(section, key.c_str(), L"", &buffer[0], chars, path.c_str());
  buffer.resize(n);
  return buffer;
}

std::wstring LastServerAddress() {
  char address[260] = {};
  GetLastServerAddress(address);
  return AcpToWide(address);
}

}  // namespace

CDownloadIndexDlg::CDownloadIndexDlg() : CBasePage(IDD_DOWNLOAD_INDEX) {}

// The worker holds a pointer to this page, so it is stopped first; the events can be closed only
// after that.
CDownloadIndexDlg::~CDownloadIndexDlg() {
  StopIndexWorker();
  CloseIndexEvents();
}

BOOL CDownloadIndexDlg::OnInitDialog() {
  CBasePage::OnInitDialog();
  TranslateWindow(this);
  status_.Attach(GetDlgItem(IDC_INDEX_STATUS));
  stateIcon_.Attach(GetDlgItem(IDC_INDEX_STATE_ICON));
  icon2_.Attach(GetDlgItem(IDC_INDEX_ICON2));
  retryLine_.Attach(GetDlgItem(IDC_INDEX_RETRY));
  progress_.SubclassDlgItem(IDC_INDEX_PROGRESS, hwnd_);

  HINSTANCE module = GetModuleHandleW(nullptr);
  auto icon = [&](int id) {
    return static_cast<HICON>(LoadImageW(module, MAKEINTRESOURCEW(id), IMAGE_ICON, 32, 32, 0));
  };
  runningIcon_.reset(icon(IDI_RUNNING));
  successIcon_.reset(icon(IDI_SUCCESSFUL));
  failedIcon_.reset(icon(IDI_FAILED));

  // The animation: up to four 32 x 32 frames of the status strip and its mask.
  platform::ScopedBitmap strip(static_cast<HBITMAP>(LoadImageW(
      module, MAKEINTRESOURCEW(IDB_CHECK_STATUS_BMP), IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION)));
  platform::ScopedBitmap mask(static_cast<HBITMAP>(LoadImageW(
      module, MAKEINTRESOURCEW(IDB_CHECK_STATUS_MASK_BMP), IMAGE_BITMAP, 0, 0, LR_MONOCHROME)));
  images_.reset(ImageList_Create(32, 32, ILC_COLOR24 | ILC_MASK, 4, 0));
  // The image list keeps its own copy of the pixels, so both bitmaps may be freed when this method
  // returns.
  if (images_ && strip) ImageList_Add(images_.get(), strip.get(), mask.get());
  const int count = images_ ? ImageList_GetImageCount(images_.get()) : 0;
  // Stays 0 when the strip cannot be loaded; the running state then shows one still icon instead
  // of the animation.
  frameCount_ = 0;
  for (int i = 0; i < count && i < 4; ++i) {
    frames_[i].reset(ImageList_GetIcon(images_.get(), i, ILD_NORMAL));
    if (frames_[i]) ++frameCount_;
  }
  SetIndexState(kIndexIdle);
  return TRUE;
}

void CDownloadIndexDlg::SetProgress(int position) {
  progress_.SetPos(position);
}

void CDownloadIndexDlg::ShowStateIcon(HICON icon) {
  stateIcon_.SendMessage(STM_SETICON, reinterpret_cast<WPARAM>(icon));
}

// The zero wait only looks at the event and does not block the caller. Without an event nothing
// counts as cancelled.
bool CDownloadIndexDlg::IndexCancelled() const {
  HANDLE cancel = GetUpdateApp().IndexCancelEvent();
  return cancel && WaitForSingleObject(cancel, 0) == WAIT_OBJECT_0;
}

int CDownloadIndexDlg::OnSetActive() {
  CUpdateDlg* frame = CUpdateDlg::Of(this);
  // Done before SetIndexState starts the worker, so its first request already uses the current
  // proxy settings.
  ApplyProxySettings();
  retryLine_.ShowWindow(SW_HIDE);
  LogString(32778);
  LogFormat(32779, g_UpdateData.strServerListName);
  if (frame) {
    frame->EnableButton(IDC_BACK_BTN, false);
    frame->EnableButton(IDC_NEXT_BTN, false);
    frame->EnableButton(IDC_AUTO_UPDATE_BTN, false);
  }
  SetTimer(kAnimationTimer, kAnimationMs);
  // With nTwoPassState at 2 no index is fetched again: the page goes straight to the finished
  // state and uses the item list and indexResult_ as they stand.
  SetIndexState(g_UpdateData.nTwoPassState == 2 ? kIndexFinished : kIndexRunning);
  return 1;
}

// The order matters: the worker ends first, the idle state then makes late result messages
// harmless, and the events it could wait on are closed after that.
int CDownloadIndexDlg::OnKillActive() {
  StopIndexWorker();
  GetAppServices().sleep(kLeavePauseMs);
  SetIndexState(kIndexIdle);
  KillTimer(kAnimationTimer);
  CloseIndexEvents();
  // A late admission answer finds the page idle and is dropped; its thread ends alone.
  admission_.reset();
  return 1;
}

void CDownloadIndexDlg::CloseIndexEvents() {
  // The item list's copy goes first, so no reader waits on a closed handle.
  if (g_UpdateItemList.pauseEvent == leafPause_.get()) g_UpdateItemList.pauseEvent = nullptr;
  leafPause_.reset();
  signaturePause_.reset();
}

// The events are signalled while the worker may run, so pausing means resetting them. Either may
// be null before the first fetch or after CloseIndexEvents.
void CDownloadIndexDlg::PauseIndexWorker(bool pause) {
  for (HANDLE event : {leafPause_.get(), signaturePause_.get()}) {
    if (!event) continue;
    if (pause)
      ResetEvent(event);
    else
      SetEvent(event);
  }
}

void CDownloadIndexDlg::StopIndexWorker() {
  if (!worker_) return;
  // A worker that has already ended needs neither pause nor cancel; only its handle is closed.
  if (WaitForSingleObject(worker_.get(), 0) != WAIT_OBJECT_0) {
    // Held between sections, its transfers cancelled: the worker ends at a point where
    // it holds no lock, and is ended by force only when it does not.
    PauseIndexWorker(true);
    if (HANDLE cancel = GetUpdateApp().IndexCancelEvent()) SetEvent(cancel);
    WaitWorkerThenTerminate(worker_.get(), kIndexWorkerStopMs);
    // A thread ended by force never reaches its own last store, so the flag is cleared here.
    workerRunning_.store(false);
  }
  worker_.reset();
}

// Enters the given state and returns it; an unknown state changes nothing and returns kIndexIdle.
// Entering the running state starts a worker, and entering the finished state picks the next step,
// so a call is more than a change of display.
int CDownloadIndexDlg::SetIndexState(int state) {
  CUpdateApp& app = GetUpdateApp();
  CUpdateDlg* frame = CUpdateDlg::Of(this);
  const bool silent = g_UpdateData.bAutoRun != 0;
  switch (state) {
    case kIndexIdle:
      progress_.SetRange(0, 100);
      SetProgress(0);
      ShowStateIcon(nullptr);
      icon2_.SendMessage(STM_SETICON, 0);
      state_ = kIndexIdle;
      return kIndexIdle;

    case kIndexRunning: {
      SetProgress(0);
      // When there are frames, OnTimer supplies the icon instead.
      if (frameCount_ == 0) ShowStateIcon(runningIcon_.get());
      std::wstring server;
      FindUpdateServer(kServerIndexAndProgram, &server);
      const std::wstring url = server + L"index.dat";
      CreateDirectoryPath(g_szDownloadDir);
      localIndexPath_ = std::wstring(g_szDownloadDir) + L"index.dat";
      LogFormat(88, url);
      fraction_ = 0.0f;
      if (HANDLE cancel = app.IndexCancelEvent()) ResetEvent(cancel);
      StopIndexWorker();
      // The worker has been stopped just above, so nobody is left waiting on the handles that are
      // closed here.
      CloseIndexEvents();
      // Both events are manual-reset and created signalled: a wait on them passes until
      // PauseIndexWorker(true) resets them.
      leafPause_.reset(CreateEventW(nullptr, TRUE, TRUE, kLeafPauseEventName));
      signaturePause_.reset(CreateEventW(nullptr, TRUE, TRUE, kSignaturePauseEventName));
      // An event that already existed keeps its state.
      PauseIndexWorker(false);
      // The list borrows the handle; leafPause_ owns it, and CloseIndexEvents takes it back out
      // before closing.
      g_UpdateItemList.pauseEvent = leafPause_.get();
      // The old result and the flag are set before the thread is started, so it cannot be
      // overtaken by values from here.
      indexResult_.store(0);
      workerRunning_.store(true);
      worker_.reset(GetAppServices().startWorker(&IndexThread, this));
      if (worker_) {
        if (silent) SetThreadPriority(worker_.get(), THREAD_PRIORITY_LOWEST);
        ResumeThread(worker_.get());
      } else {
        // No worker, no result: the page would wait for one forever.
        workerRunning_.store(false);
        // Posted and not handled on the spot: by the time the message arrives state_ is
        // kIndexRunning, so OnIndexResult accepts it, and -1 leads to OnIndexFailed.
        PostMessage(WM_INDEX_RESULT, static_cast<WPARAM>(-1), 0);
      }
      state_ = kIndexRunning;
      return kIndexRunning;
    }

    case kIndexFinished: {
      if (frame) frame->EnableButton(IDC_CANCEL_BTN, false);
      LogFormat(89, localIndexPath_);
      ShowStateIcon(indexResult_.load() ? successIcon_.get() : failedIcon_.get());
      if (frame) frame->EnableButton(IDC_CANCEL_BTN, true);
      state_ = kIndexFinished;
      const bool empty = IsUpdateListEmpty(&g_UpdateItemList);
      // The first match wins: a failed index, then a silent run with no items and no signature
      // merge waiting, then a pending self-update, then an empty list. Only a list with items and
      // no self-update pending reaches the admission query.
      if (!indexResult_.load()) {
        OnIndexFailed();
      } else if (silent && empty && !GetAppServices().signatureMergeWaiting()) {
        if (frame) frame->PostMessage(WM_WIZARD_END, 43, 1);
      } else if (g_UpdateData.bSelfUpdatePending) {
        // The list is reduced before it is logged, so the log names the files that are left.
        KeepBinFileItemOnly();
        LogSelfUpdateFiles();
        PostMessage(WM_PAGE_NEXT, 0, 0);
      } else if (empty) {
        PostMessage(WM_PAGE_NEXT, 0, 0);
      } else {
        admission_.reset(GetAppServices().startWorker(&AdmissionThread, this));
        if (admission_) {
          if (silent) SetThreadPriority(admission_.get(), THREAD_PRIORITY_LOWEST);
          ResumeThread(admission_.get());
        } else {
          // A query that cannot be asked lets the run go on, as any failed query does.
          PostMessage(WM_ADMISSION_RESULT, 1, 1);
        }
      }
      return kIndexFinished;
    }

    default:
      return kIndexIdle;
  }
}

void CDownloadIndexDlg::OnIndexFailed() {
  CUpdateApp& app = GetUpdateApp();
  CUpdateDlg* frame = CUpdateDlg::Of(this);
  app.CountIndexFailure();
  // A silent run closes the wizard without a tip; otherwise the user is told first and the frame
  // then runs its hot fix and closes.
  if (g_UpdateData.bAutoRun) {
    if (frame) frame->PostMessage(WM_WIZARD_END, 32885, 1);
    return;
  }
  GetAppServices().showIndexFailedTip(hwnd_, LangString(32885));
  retryLine_.SetWindowText(L"");
  LogString(32885);
  if (frame) frame->RunHotFixAndClose();
}

void CDownloadIndexDlg::KeepBinFileItemOnly() {
  // Without this program in the program folder the list is left whole.
  if (!IsExistingFile((GetUpdateApp().ProgramFolder() + L"trvpe.exe").c_str())) return;
  UpdateItemList& list = g_UpdateItemList;
  // link is the address of the pointer that leads to the current item, so the head and an inner
  // item are taken out in the same way.
  UpdateItem** link = &list.head;
  for (; *link; link = &(*link)->next) {
    UpdateItem* item = *link;
    if (item->UR && wcscmp(item->FN, L"binfilefordownload.dat") == 0) {
      *link = item->next;
      // The item is unlinked before the rest is cleared, so clearing does not reach it. With A, B,
      // C and a match on B, the list becomes A, C, is emptied, and then holds B alone. Without a
      // match the loop ends and the list is unchanged.
      item->next = nullptr;
      ClearUpdateItemList(&list);
      list.head = item;
      return;
    }
  }
}

void CDownloadIndexDlg::LogSelfUpdateFiles() {
  std::wstring line = LangString(332);
  const UpdateItem* item = g_UpdateItemList.head;
  if (!item) line += L"(NONE)";
  for (; item; item = item->next) {
    line += item->FN;
    line += L"  ";
  }
  WriteLog(line);
}

// ---- messages -------------------------------------------------------------------------

LRESULT CDownloadIndexDlg::OnTimer(UINT, WPARAM wParam, LPARAM, BOOL& handled) {
  // Other timers are left to the base class.
  if (wParam != kAnimationTimer) {
    handled = FALSE;
    return 0;
  }
  if (state_ == kIndexRunning && frameCount_ > 0) {
    ShowStateIcon(frames_[nextFrame_ % frameCount_].get());
    // Wraps round: four frames show as 0, 1, 2, 3, 0, one per 300 ms tick, so a full turn takes
    // 1.2 seconds.
    nextFrame_ = (nextFrame_ + 1) % frameCount_;
  }
  return 0;
}

LRESULT CDownloadIndexDlg::OnPaint(UINT, WPARAM, LPARAM, BOOL&) {
  PaintPage(this, 32839);
  return 0;
}

LRESULT CDownloadIndexDlg::OnIndexProgress(UINT, WPARAM wParam, LPARAM, BOOL&) {
  // The record belongs to the sender and is good only during the call, so this message has to be
  // sent and not posted.
  const auto* record = reinterpret_cast<const IndexProgressRecord*>(wParam);
  if (!record) return 0;
  const float count = static_cast<float>(record->count);
  // Each report adds an equal part of its phase's share to fraction_, which runs on from phase to
  // phase. With a count of 20 in phase 1 a report adds 3.5, so the bar shows 3, then 7, then 10.
  // The cap keeps rounding or extra reports from entering the next phase's range.
  auto step = [&](float share, float cap, bool needsCount) {
    if (needsCount && record->count == 0) return;
    // A count of 0 must not be divided by; in phase 3 the bar is then redrawn without moving.
    if (record->count) fraction_ += share / count;
    float shown = std::floor(fraction_);
    SetProgress(static_cast<int>(shown < cap ? shown : cap));
  };
  switch (record->phase) {
    case 1:
      step(70.0f, 70.0f, true);
      break;
    case 2:
      step(5.0f, 75.0f, true);
      break;
    case 3:
      // The shares add up to 99 (70 + 5 + 24), so 100 is reached only by the report of phase 4.
      step(24.0f, 99.0f, false);
      break;
    case 4:
      SetProgress(100);
      break;
    default:
      SetProgress(0);
      break;
  }
  return 0;
}

LRESULT CDownloadIndexDlg::OnIndexResult(UINT, WPARAM wParam, LPARAM, BOOL&) {
  ResetIndexRetries();
  retryLine_.ShowWindow(SW_HIDE);
  // A result that arrives after the page has left the running state is dropped.
  if (state_ != kIndexRunning) return 0;
  CUpdateDlg* frame = CUpdateDlg::Of(this);
  // The cast back to int restores negative codes such as -1.
  const int code = static_cast<int>(wParam);
  // Code 0 alone is not success: the finished state still looks at indexResult_ and takes the
  // failure path when it is 0.
  if (code == 0) {
    if (frame) frame->EnableButton(IDC_BACK_BTN, false);
    if (SetIndexState(kIndexFinished) != kIndexFinished) {
      if (frame) frame->EnableButton(IDC_BACK_BTN, true);
      OnIndexFailed();
    }
  } else if (code == kDiskWriteError) {
    if (g_UpdateData.bAutoRun)
      LogString(95);
    else
      GetAppServices().messageBox(hwnd_, LangString(95), L"Rivlox", MB_OK | MB_ICONEXCLAMATION);
    // A write error ends the run here, after a log line in a silent run or a message box
    // otherwise, and does not pass through OnIndexFailed.
    if (frame) frame->RunHotFixAndClose();
  } else {
    OnIndexFailed();
  }
  return 0;
}

LRESULT CDownloadIndexDlg::OnIndexStart(UINT, WPARAM wParam, LPARAM lParam, BOOL&) {
  // lParam 0 announces a new attempt, with the number of retries used in wParam; any other lParam
  // comes from the progress callback and switches to the status text of a transfer under way.
  if (lParam == 0) {
    const std::wstring status = FormatLangText(LangString(194), g_UpdateData.strServerListName);
    status_.SetWindowText(status.c_str());
    const int retry = static_cast<int>(wParam);
    // The first attempt has no retry number to show.
    if (retry > 0) {
      const std::wstring line = FormatLangText(LangString(195), retry);
      retryLine_.SetWindowText(line.c_str());
      retryLine_.ShowWindow(SW_SHOW);
    }
  } else {
    const std::wstring status = LangString(196);
    status_.SetWindowText(status.c_str());
  }
  return 0;
}

LRESULT CDownloadIndexDlg::OnAdmissionResult(UINT, WPARAM wParam, LPARAM lParam, BOOL&) {
  // Only the answer to this activation's query counts.
  if (state_ != kIndexFinished) return 0;
  CUpdateDlg* frame = CUpdateDlg::Of(this);
  if (!frame) return 0;
  const UpdateData& d = g_UpdateData;
  const bool silent = d.bAutoRun != 0;
  // An lParam of 0 ends the run without a message. Otherwise wParam carries the answer: 0 ends the
  // run, with a message unless it is silent, and other values let it go on.
  if (lParam == 0) {
    frame->RunHotFixAndClose();
    return 0;
  }
  if (static_cast<int>(wParam) == 0) {
    if (!silent) GetAppServices().messageBox(hwnd_, LangString(32823), LangString(32772), MB_OK);
    frame->RunHotFixAndClose();
    return 0;
  }
  if (d.bSelfUpdatePending) {
    PostMessage(WM_PAGE_NEXT, 0, 0);
    return 0;
  }
  int next;
  // Silent and automatic runs skip the selection page and go by whether there is anything to
  // fetch. Otherwise the user selects files, except with nTwoPassState at 2, which leads straight
  // to the download page.
  if (silent || d.bAutoMode)
    next = IsUpdateListEmpty(&g_UpdateItemList) ? IDD_UPDATE_FILES : IDD_DOWNLOAD_FILES;
  else
    next = d.nTwoPassState == 2 ? IDD_DOWNLOAD_FILES : IDD_SELECT_FILES;
  frame->SetActivePageById(next);
  if (!silent) frame->ShowWindow(SW_SHOW);
  return 0;
}

// ---- worker ---------------------------------------------------------------------------

bool CDownloadIndexDlg::TakeIndexRetry() {
  // fetch_add returns the value before the addition, so 0 and 1 allow a retry and 2 does not: one
  // first attempt and two retries, three in all.
  return retries_.fetch_add(1) < 2;
}

DWORD WINAPI CDownloadIndexDlg::IndexThread(void* param) {
  auto* page = static_cast<CDownloadIndexDlg*>(param);
  const HWND window = page->GetSafeHwnd();
  page->workerRunning_.store(true);
  CreateDirectoryPath(g_szDownloadDir);
  ::PostMessageW(window, WM_INDEX_START, static_cast<WPARAM>(page->retries_.load()), 0);

  // Stays -1 when no server is found, which the page treats as a failure.
  int code = -1;
  std::wstring server;
  if (FindUpdateServer(kServerIndexAndProgram, &server)) {
    UpdateItemList& list = g_UpdateItemList;
    list.progressWindow = window;
    // The list is emptied before the fetch, so items of an earlier index do not mix with the new
    // ones.
    ClearUpdateItemList(&list);
    list.runActive = 1;
    SetFileTypeRows(&list, LangString(335), LangString(336), LangString(337));
    // Set to 0 because a cancel before the first download returns without writing a code; the 0
    // stored in indexResult_ then marks the failure.
    code = 0;
    const int result = page->FetchIndexTree(server, L"", L"", true, true, &code);
    // Stored before the result is posted, so the page reads the final value when it handles the
    // message.
    page->indexResult_.store(result ? 1 : 0);
    FinalizeUpdateList(&list);
  }
  // The record lives on this thread's stack, so it is sent: the call returns only when the page is
  // done with it.
  IndexProgressRecord done = {4, 0};
  ::SendMessageW(window, WM_INDEX_PROGRESS, reinterpret_cast<WPARAM>(&done), 0);
  ::PostMessageW(window, WM_INDEX_RESULT, static_cast<WPARAM>(code), 0);
  page->workerRunning_.store(false);
  return 0;
}

// Handles one index and calls itself for each child it follows; an index without children is read
// as a leaf. Returns 0 as soon as a download, a child or a cancel stops the walk. For a leaf the
// result is that of ReadLeafIndex.
int CDownloadIndexDlg::FetchIndexTree(const std::wstring& server, const std::wstring& parent,
                                      const std::wstring& relative, bool download, bool firstLevel,
                                      int* lastCode) {
  // Each index starts with a full set of retries, whatever the one before it used.
  ResetIndexRetries();
  // No slash is added between the parts, so each must end in its own: parent "a/" and relative
  // "b/" give level "a/b/", kept on disk in the subfolder "a\b\".
  const std::wstring level = parent + relative;
  const std::wstring url = server + level + L"index.dat";
  std::wstring folder = std::wstring(g_szDownloadDir) + Replaced(level, L'/', L'\\');
  CreateDirectoryPath(folder.c_str());
  const std::wstring dat = folder + L"index.dat";
  const std::wstring txt = folder + L"index.txt";

  if (download) {
    if (!DownloadWithRetry(dat, txt, url, lastCode)) return 0;
  } else {
    // A read-only index.txt would keep the unpacking from replacing it. The index.dat on disk is
    // unpacked again, and a download is tried only when that fails.
    SetFileAttributesW(txt.c_str(), FILE_ATTRIBUTE_NORMAL);
    if (!UnpackIndexFile(dat.c_str(), txt.c_str()) && !DownloadWithRetry(dat, txt, url, lastCode))
      return 0;
  }
  // The control section is read from the top index only; the recursive calls pass false.
  if (firstLevel) ReadIndexControlSection(txt.c_str());

  const int children = GetIndexChildCount(txt.c_str());
  if (children <= 0) return ReadLeafIndex(txt.c_str(), level.c_str());

  const int kind = ClassifyIndexFolder(relative.c_str());
  std::wstring wanted;
  // For a folder that is not plain, one child is picked by name, and the loop passes over the
  // others.
  if (kind != kIndexFolderPlain) ResolveIndexFolder(kind, &wanted);
  const int slots = GetIndexChildSlots(txt.c_str(), children);
  // Runs over the slots and not over the child count: an entry that fails one of the tests below
  // is skipped without ending the loop.
  for (int i = 0; i < slots; ++i) {
    if (IndexCancelled()) return 0;
    const std::wstring n = std::to_wstring(i);
    const std::wstring child = ReadIniText(txt, L"info", L"p" + n, MAX_PATH);
    // A child must name a folder below this level's one.
    if (!IsFollowableIndexChild(folder, child.c_str())) continue;
    if (kind != kIndexFolderPlain && lstrcmpiW(child.c_str(), wanted.c_str()) != 0) continue;
    const std::wstring childTxt = folder + Replaced(child, L'/', L'\\') + L"index.txt";
    bool fetch = true;
    if (IsExistingFile(childTxt.c_str())) {
      // Entry mN holds the digest expected for the child named by pN, so p0 goes with m0.
      const std::wstring expected = ReadIniText(txt, L"info", L"m" + n, 64);
      std::wstring digest;
      // An unpacked child index whose digest matches, letter case aside, is not downloaded again.
      // A digest that cannot be worked out counts as a mismatch.
      fetch = !GetIndexFileDigest(childTxt.c_str(), &digest) ||
              lstrcmpiW(digest.c_str(), expected.c_str()) != 0;
    }
    // One failed child ends the whole walk, and lastCode keeps the code of the last download
    // tried.
    if (!FetchIndexTree(server, level, child, fetch, false, lastCode)) return 0;
  }
  // A level whose entries were all skipped still counts as a success.
  return 1;
}

// Each round deletes both files, downloads and unpacks; only an unpacked index returns 1. All the
// ways out reset the retry counter, so the next index does not inherit it.
int CDownloadIndexDlg::DownloadWithRetry(const std::wstring& localDat, const std::wstring& localTxt,
                                         const std::wstring& url, int* code) {
  AppServices& services = GetAppServices();
  const bool silent = g_UpdateData.bAutoRun != 0;
  const HWND window = GetSafeHwnd();
  for (;;) {
    // Checked at the start of each round, so a cancel during a transfer stops the loop before
    // another request.
    if (IndexCancelled()) {
      ResetIndexRetries();
      return 0;
    }
    // Old copies go first, so a failed attempt cannot leave an earlier index to be taken for the
    // new one.
    ForceDeleteFile(localDat.c_str());
    ForceDeleteFile(localTxt.c_str());
    ::PostMessageW(window, WM_INDEX_START, static_cast<WPARAM>(retries_.load()), 0);
    *code = DownloadIndexFile(url, localDat);

    if (*code == 0) {
      LogFormat(406, LastServerAddress(), url);
      SetFileAttributesW(localTxt.c_str(), FILE_ATTRIBUTE_NORMAL);
      if (UnpackIndexFile(localDat.c_str(), localTxt.c_str())) {
        LogString(408);
        ResetIndexRetries();
        return 1;
      }
      LogString(g_UpdateData.nSourceMode == SOURCE_LOCAL_FOLDER ? 44 : 74);
      // A file that arrived but does not unpack uses up a retry and is downloaded afresh.
      if (TakeIndexRetry()) continue;
      LogString(407);
      ResetIndexRetries();
      return 0;
    }

    if (*code == kDiskWriteError) {
      LogString(197);
      // A silent run asks nothing: it takes the answer No.
      const bool again =
          !silent && services.messageBox(window, LangString(197), kDiskQuestionCaption,
                                         MB_YESNO | MB_ICONERROR) == IDYES;
      // A Yes goes round again without using a retry, so the user can free disk space and repeat
      // as often as needed.
      if (again) continue;
      g_UpdateData.bDownloadFailed = 1;
      GetUpdateApp().SetLastDownloadError(1);
      ResetIndexRetries();
      return 0;
    }

    if (*code == kDownloadProxyAuth) {
      std::wstring user, password;
      if (!silent && services.askProxyCredentials(window, &user, &password)) {
        // Cut to one character less than the field holds, which leaves room for the terminator.
        CopyToField(g_UpdateData.szProxyUser, user.substr(0, kProxyFieldChars - 1).c_str());
        CopyToField(g_UpdateData.szProxyPassword, password.substr(0, kProxyFieldChars - 1).c_str());
        SecureZeroMemory(&password[0], password.size() * sizeof(wchar_t));
        ApplyProxySettings();
        // New credentials are applied before the next round and cost no retry.
        continue;
      }
      // With no credentials to try, the counter is pushed past the limit, so the test below
      // refuses and the loop ends.
      retries_.store(kNoRetryLeft);
    }

    if (TakeIndexRetry()) continue;
    ResetIndexRetries();
    return 0;
  }
}

int CDownloadIndexDlg::DownloadIndexFile(const std::wstring& url, const std::wstring& localPath) {
  CURL* handle = GetUpdateApp().HttpHandle();
  // The two separators are made uniform in opposite ways: forward slashes for the address,
  // backslashes for the path on disk.
  const std::wstring address = Replaced(url, L'\\', L'/');
  const std::wstring path = Replaced(localPath, L'/', L'\\');
  SetCurlTimeouts(handle, kIndexTimeoutSeconds);
  SetStallLimit(kIndexStallSeconds);
  std::string narrow;
  // An address that does not convert within the limit of 512 is refused before any request is
  // made.
  if (!WideToAnsiExact(address, 512, &narrow)) return kDownloadBadArguments;
  int code = DownloadUrlToFile(handle, narrow.c_str(), path.c_str(), &IndexProgressCallback, this);
  // One failure is answered at once by a second request, after the target folder has been created
  // again in case it was missing. The three attempts of DownloadWithRetry can thus make six
  // requests. A cancelled transfer is not repeated.
  if (code != 0 && !IndexCancelled()) {
    CreateDirectoryPath(FolderOf(path).c_str());
    code = DownloadUrlToFile(handle, narrow.c_str(), path.c_str(), &IndexProgressCallback, this);
  }
  return code;
}

// Runs on the worker during a transfer. The -1 asks for the transfer to be broken off, which is
// how the cancel event set by StopIndexWorker takes effect in the middle of a file.
int CDownloadIndexDlg::IndexProgressCallback(void* param, double, double) {
  auto* page = static_cast<CDownloadIndexDlg*>(param);
  ::PostMessageW(page->GetSafeHwnd(), WM_INDEX_START, 0, 1);
  return page->IndexCancelled() ? -1 : 0;
}
