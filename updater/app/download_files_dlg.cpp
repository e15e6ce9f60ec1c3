/*
 * Fetches the listed files on a worker thread and shows its reports, which arrive as window
 * messages. Activation fills the list, sums the sizes, hands handles and callbacks to run_ and
 * starts the worker on it. Progress messages only move the bars; a done message either records one
 * item's outcome or marks the end of the run. The worker uses run_, a member of the page, so it
 * must have ended before the page goes or run_ gets a new context.
 */
#include "download_files_dlg.h"

#include <commctrl.h>

#include <cwchar>

#include "app_resource.h"
#include "app_services.h"
#include "page_header.h"
#include "update_app.h"
#include "update_data.h"
#include "update_item.h"
#include "update_log.h"
#include "vqlang.h"
#include "worker_stop.h"

namespace {

enum : UINT {
  kTitle = 32848,            // "正在下载升级文件"
  kColumnName = 50,          // "下载文件"
  kColumnDescription = 51,   // "文件描述信息"
  kColumnSize = 52,          // "文件大小"
  kLogSelectedTypes = 32780  // "选择升级：%s"
};

void InsertColumn(CWnd& list, int index, UINT textId, int width) {
  // pszText is not const, so the title is kept in a local string with a writable buffer that lives
  // through the call.
  std::wstring title = LangString(textId);
  LVCOLUMNW column = {};
  column.mask = LVCF_FMT | LVCF_WIDTH | LVCF_TEXT | LVCF_SUBITEM;
  column.fmt = LVCFMT_LEFT;
  column.cx = width;
  column.pszText = &title[0];
  column.iSubItem = index;
  list.SendMessage(LVM_INSERTCOLUMNW, static_cast<WPARAM>(index),
                   reinterpret_cast<LPARAM>(&column));
}

void SetSubItem(CWnd& list, int row, int column, std::wstring text) {
  LVITEMW sub = {};
  sub.iSubItem = column;
  sub.pszText = &text[0];
  list.SendMessage(LVM_SETITEMTEXTW, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&sub));
}

std::wstring SizeText(uint32_t bytes) {
  wchar_t text[32];
  // For example 1536 bytes give "1.5K".
  _snwprintf(text, 32, L"%2.1fK", bytes / 1024.0);
  // _snwprintf writes no terminator when the text fills the buffer, so the last place is set by
  // hand.
  text[31] = 0;
  return text;
}

}  // namespace

// The stop event is manual-reset and starts unsignalled: once set it stays set until the next
// activation resets it.
CDownloadFilesDlg::CDownloadFilesDlg()
    : CBasePage(IDD_DOWNLOAD_FILES), stopEvent_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}

// The worker holds a pointer to run_, so it has to end before the members are destroyed.
CDownloadFilesDlg::~CDownloadFilesDlg() {
  StopDownloadWorker();
}

BOOL CDownloadFilesDlg::OnInitDialog() {
  CBasePage::OnInitDialog();
  TranslateWindow(this);
  run_.SetCurrent(nullptr);
  list_.Attach(GetDlgItem(kListId));
  fileBar_.SubclassDlgItem(kFileBarId, hwnd_);
  runBar_.SubclassDlgItem(kRunBarId, hwnd_);
  for (CTextProgressCtrl* bar : {&fileBar_, &runBar_}) {
    bar->SetRange(0, 100);
    bar->SetPos(0);
  }
  images_ = CImageList(ImageList_Create(16, 16, ILC_COLOR24 | ILC_MASK, 4, 0));
  platform::ScopedBitmap bitmap(static_cast<HBITMAP>(
      LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDB_DOWNLOAD_STATUS_BMP), IMAGE_BITMAP,
                 0, 0, LR_CREATEDIBSECTION)));
  // Magenta pixels of the bitmap become the transparent part of each image.
  if (bitmap) ImageList_AddMasked(images_, bitmap.get(), RGB(255, 0, 255));
  // The list view owns the image list from here on.
  list_.SendMessage(LVM_SETIMAGELIST, LVSIL_SMALL, reinterpret_cast<LPARAM>(images_.list_));
  const RECT client = list_.GetClientRect();
  InsertColumn(list_, 0, kColumnName, 104);
  InsertColumn(list_, 1, kColumnSize, 60);
  // The last column takes what is left after the scroll bar, 2 pixels of slack and the 164 of the
  // first two columns (104 + 60). A client width of 500 with a 17 pixel scroll bar leaves 317.
  InsertColumn(list_, 2, kColumnDescription,
               client.right - client.left - GetSystemMetrics(SM_CXVSCROLL) - 2 - 164);
  list_.SendMessage(LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_FULLROWSELECT | LVS_EX_INFOTIP,
                    LVS_EX_FULLROWSELECT | LVS_EX_INFOTIP);
  // The message is posted, so the page change comes only after this initialisation has returned.
  if (IsUpdateListEmpty(&g_UpdateItemList))
    PostMessage(WM_PAGE_NEXT, 0, 0);
  else if (!g_UpdateData.bAutoRun)
    ::SetFocus(list_);
  return TRUE;
}

void CDownloadFilesDlg::FillList() {
  list_.SendMessage(LVM_DELETEALLITEMS);
  for (UpdateItem* item = g_UpdateItemList.head; item; item = item->next) {
    // Skipped items get no row, so a row number is not a position in the item list; lParam links
    // the row to its item.
    if (SkipItemInPass(item)) continue;
    std::wstring name = item->FN;
    LVITEMW row = {};
    row.mask = LVIF_TEXT | LVIF_IMAGE | LVIF_PARAM;
    row.iItem = static_cast<int>(list_.SendMessage(LVM_GETITEMCOUNT));
    row.pszText = &name[0];
    row.iImage = kRowListed;
    // A bare pointer: it is good only as long as the item stays in g_UpdateItemList. FillList
    // drops the old rows before it adds new ones.
    row.lParam = reinterpret_cast<LPARAM>(item);
    const int index =
        static_cast<int>(list_.SendMessage(LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&row)));
    if (index < 0) continue;
    SetSubItem(list_, index, 1, SizeText(item->SFS));
    SetSubItem(list_, index, 2, item->description);
  }
}

int CDownloadFilesDlg::OnSetActive() {
  FillList();
  // With no file type chosen the page is left at once and no worker is started.
  if (g_UpdateData.dwTypeMask == 0) {
    PostMessage(WM_PAGE_NEXT, 0, 0);
    return 1;
  }
  if (!g_UpdateData.bSelfUpdatePending) {
    std::wstring names;
    GetFileTypeNames(&names, g_UpdateData.dwTypeMask);
    LogFormat(kLogSelectedTypes, names);
  }
  if (CUpdateDlg* frame = CUpdateDlg::Of(this)) {
    frame->EnableButton(IDC_BACK_BTN, false);
    frame->EnableButton(IDC_NEXT_BTN, false);
    frame->EnableButton(IDC_AUTO_UPDATE_BTN, false);
  }
  total_ = received_ = 0;
  SumSizes();

  // An earlier worker must be gone before its context is replaced and before the stop event is
  // reset, or it could miss its own stop signal.
  StopDownloadWorker();
  CUpdateApp& app = GetUpdateApp();
  DownloadRunContext context;
  context.page = hwnd_;
  context.list = list_;
  context.http = app.HttpHandle();
  context.cancelEvent = app.CancelEvent();
  context.runEvent = app.DownloadRunEvent();
  context.stopEvent = stopEvent_.get();
  context.silent = g_UpdateData.bAutoRun != 0;
  context.messageBox = GetAppServices().messageBox;
  context.setLastDownloadError = [](int code) { GetUpdateApp().SetLastDownloadError(code); };
  run_.SetContext(context);
  // The event still stands from the last stop; without the reset the new worker would be told to
  // end at once.
  if (stopEvent_) ResetEvent(stopEvent_.get());
  // Created suspended so that the lower priority of a silent run is in place before the worker
  // does anything.
  worker_.reset(
      CreateThread(nullptr, 0, &DownloadRun::ThreadProc, &run_, CREATE_SUSPENDED, nullptr));
  if (worker_) {
    if (g_UpdateData.bAutoRun) SetThreadPriority(worker_.get(), THREAD_PRIORITY_BELOW_NORMAL);
    ResumeThread(worker_.get());
  }
  return 1;
}

int CDownloadFilesDlg::OnKillActive() {
  StopDownloadWorker();
  return 1;
}

bool CDownloadFilesDlg::StopDownloadWorker() {
  if (!worker_) return true;
  // Not only a cancel ends the page: a wizard closed on request must not leave the
  // worker fetching until it is terminated.
  if (stopEvent_) SetEvent(stopEvent_.get());
  // Waits up to 5000 ms for the worker to obey the event before ending it by force.
  const bool ended = WaitWorkerThenTerminate(worker_.get(), kStopWaitMs);
  // With the handle gone a second call returns true at once, so the destructor can follow
  // OnKillActive without waiting again.
  worker_.reset();
  return ended;
}

void CDownloadFilesDlg::SumSizes() {
  SumRunSizes(g_UpdateItemList, &allBytes_, &doneBytes_);
}

void CDownloadFilesDlg::UpdateBars(uint64_t total, uint64_t received) {
  fileBar_.SetPos(FileBarPercent(total, received));
  // A negative result means there is no percentage to show, and the run bar keeps its position.
  const int run = RunBarPercent(allBytes_, doneBytes_, received);
  if (run >= 0) runBar_.SetPos(run);
}

void CDownloadFilesDlg::SetRowImage(int row, int image) {
  // A negative row stands for an item without a row in the list.
  if (row < 0) return;
  LVITEMW item = {};
  item.mask = LVIF_IMAGE;
  item.iItem = row;
  item.iImage = image;
  list_.SendMessage(LVM_SETITEMW, 0, reinterpret_cast<LPARAM>(&item));
}

LRESULT CDownloadFilesDlg::OnProgress(UINT, WPARAM wParam, LPARAM lParam, BOOL&) {
  // The numbers only move the bars: the items keep the sizes of the index.
  total_ = static_cast<uint32_t>(wParam);
  received_ = static_cast<uint32_t>(lParam);
  UpdateBars(total_, received_);
  return 0;
}

LRESULT CDownloadFilesDlg::OnItemDone(UINT, WPARAM wParam, LPARAM lParam, BOOL&) {
  // lParam 0 reports one item, with wParam 0 for success; any other lParam says that the whole run
  // is over.
  if (lParam == 0) {
    const bool success = wParam == 0;
    // The outcome is recorded before the sizes are summed again, so the run bar counts it.
    ApplyItemReport(run_.CurrentItem(), success);
    SumSizes();
    UpdateBars(0, 0);
    // Must follow UpdateBars, which sets the file bar as well and would overwrite the 100.
    fileBar_.SetPos(100);
    SetRowImage(run_.CurrentRow(), success ? kRowDone : kRowFailed);
    return 0;
  }
  HANDLE cancel = GetUpdateApp().CancelEvent();
  // The zero wait only looks at the event. A missing event counts as not cancelled, so the page
  // still moves on.
  if (!cancel || WaitForSingleObject(cancel, 0) != WAIT_OBJECT_0) PostMessage(WM_PAGE_NEXT, 0, 0);
  return 0;
}

LRESULT CDownloadFilesDlg::OnPaint(UINT, WPARAM, LPARAM, BOOL&) {
  PaintPage(this, kTitle);
  return 0;
}
