/*
 * Drives the last wizard page from activation to the closing report. Activation either reports at
 * once, when an Internet run has nothing to install or its download failed, or starts work that
 * moves on by messages posted to the page window. WM_UPDATE_START follows the local walk, if there
 * is one, and launches the install thread; WM_UPDATE_RESULT brings that thread's result back;
 * WM_UPDATE_FINISH writes the last lines and restores the buttons. The workers and the page share
 * the global run record and item list, so a handler joins the worker that posted its message
 * before it uses them. Closing is blocked when work starts and allowed again on the ways that end
 * the run.
 */
#include "update_file_dlg.h"

#include <commctrl.h>

#include "app_resource.h"
#include "app_services.h"
#include "index_file.h"
#include "lang_format.h"
#include "page_header.h"
#include "settings_rows.h"
#include "signature_index.h"
#include "signature_merge.h"
#include "update_app.h"
#include "update_data.h"
#include "update_dlg.h"
#include "update_item.h"
#include "update_log.h"
#include "update_run.h"
#include "vqlang.h"
#include "wizard_messages.h"
#include "worker_stop.h"

namespace {

enum : UINT {
  kTextFontName = 12,
  kTextLatestVersion = 43,
  kTextInstalled = 64,
  kTextSelfUpdated = 72,
  kTextSelfUpdateFailed = 73,
  kTextProcessing = 75,  // "正在分析升级信息…"
  kTextUpdating = 76,    // "正在更新文件…"
  kCaptionInfo = 8,      // "信息"
  kTextNoSpace = 198,
  kTextNewSignaturesHead = 206,
  kTextSummaryHeading = 257,
  kLogNothingToUpdate = 330,  // "没文件可更新！"
  kTextWaitForIndex = 415,    // "正在分析升级信息文件，请稍等..."
  kTextReupdate = 32804,
  kTextDownloadFailed = 32805,
  kTitleDownloadFailed = 32806,
  kTextLocalFilesMissing = 32808,
  kTextFailed = 63,
};

constexpr int kIndexPage = 130;
constexpr UINT kHandCursor = 142;
// Buttons of a link click that count (any button).
constexpr WPARAM kLinkButtons = 0x13;

// Set by a silent run that gets its install result with items still in the list, and not cleared
// in this code. OnUpdateFinished turns it into WM_WIZARD_QUIT.
bool g_autoQuit = false;
bool g_vulnerabilityFixOffered = false;

}  // namespace

CUpdateFileDlg::CUpdateFileDlg() : CBasePage(IDD_UPDATE_FILES) {}

CUpdateFileDlg::~CUpdateFileDlg() {
  StopWorkers();
}

bool CUpdateFileDlg::AutoQuit() {
  return g_autoQuit;
}

bool CUpdateFileDlg::VulnerabilityFixOffered() {
  return g_vulnerabilityFixOffered;
}

// Blocks the caller without a timeout. Empty handles are skipped, so calling it again does no
// harm.
void CUpdateFileDlg::StopWorkers() {
  // Both workers end by themselves once their step is done; the install step must
  // not be cut off.
  if (localWorker_) {
    WaitForSingleObject(localWorker_.get(), INFINITE);
    localWorker_.reset();
  }
  if (installWorker_) {
    WaitForSingleObject(installWorker_.get(), INFINITE);
    installWorker_.reset();
  }
}

BOOL CUpdateFileDlg::OnInitDialog() {
  CBasePage::OnInitDialog();
  TranslateWindow(this);
  report_.SubclassDlgItem(kReportList, hwnd_);
  // The progress box exists only in a run with a user, and it is destroyed before the page is.
  // Other uses therefore test IsWindow first or merely hide it.
  if (!g_UpdateData.bAutoRun && !progress_.IsWindow()) progress_.CreateOver(hwnd_);
  ExchangeControls(false);
  InitReportList();
  return TRUE;
}

// Saving reads only the check box, because the status text has no way back from the control.
// Loading writes both the stored status and the check state to the window.
void CUpdateFileDlg::ExchangeControls(bool save) {
  if (save) {
    newsChecked_ = ::IsDlgButtonChecked(hwnd_, kNewsCheck) == BST_CHECKED ? 1 : 0;
    return;
  }
  ::SetDlgItemTextW(hwnd_, kStatusText, status_.c_str());
  ::CheckDlgButton(hwnd_, kNewsCheck, newsChecked_ ? BST_CHECKED : BST_UNCHECKED);
}

// Stores the text only. The label changes at the next ExchangeControls(false), which an accepted
// AddReportLine also performs.
void CUpdateFileDlg::SetStatus(const std::wstring& text) {
  status_ = text;
}

// The brush and the row background use the same colour, so the empty part of the list, painted
// through OnCtlColor, matches the rows.
void CUpdateFileDlg::InitReportList() {
  listBrush_.reset(CreateSolidBrush(kListColour));
  report_.SetHandCursor(LoadCursorW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(kHandCursor)));
  report_.SetBackgroundColor(kListColour);
  HIMAGELIST images = ImageList_Create(16, 16, ILC_MASK | ILC_COLOR8, 5, 0);
  platform::ScopedBitmap bitmap(static_cast<HBITMAP>(
      LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDB_REPORT_ICONS_BMP), IMAGE_BITMAP, 0,
                 0, LR_CREATEDIBSECTION)));
  // Magenta pixels become the transparent part of the icons. The image list keeps its own copy of
  // the pixels, so the bitmap may be freed when this method returns.
  if (bitmap) ImageList_AddMasked(images, bitmap.get(), RGB(255, 0, 255));
  report_.SetImageList(images);
  LOGFONTW font = {};
  // A negative height asks for a character height of 12 units, not a cell height. The face name
  // below is cut to 31 characters plus the terminator, the size of lfFaceName.
  font.lfHeight = -12;
  font.lfWeight = FW_NORMAL;
  font.lfCharSet = DEFAULT_CHARSET;
  lstrcpynW(font.lfFaceName, LangString(kTextFontName).c_str(), 32);
  report_.SetRowFont(font);
}

// A negative colour is drawn as colour 0, while 3 is refused. An accepted row also pushes the
// stored status to the window, so a caller that sets the status before adding a row needs no
// refresh of its own.
int CUpdateFileDlg::AddReportLine(int colour, const std::wstring& text, int icon) {
  if (icon > 10 || colour > 2 || !report_.IsWindow()) return -1;
  const int row = report_.AddTagText(text.c_str(), icon, kReportColours[colour < 0 ? 0 : colour]);
  ++rowCount_;
  ExchangeControls(false);
  return row;
}

void CUpdateFileDlg::ShowPatchNotes() {
  PatchNote note;
  // A note that PatchNoteRow rejects is left out, and reading goes on with the next one.
  while (ReadNextPatchNote(&note)) {
    ReportRow row;
    if (PatchNoteRow(note, &row)) AddReportLine(row.colour, row.text, row.icon);
  }
}

// Adds a spacer row, the heading, the new-signature notice if there is one, and the summary. The
// summary compares the counts at index 0: files included in the run against files installed.
void CUpdateFileDlg::AddCompletionLines(const std::wstring& notice) {
  AddReportLine(0, L" ", kReportIconPlain);
  AddReportLine(0, LangString(kTextSummaryHeading), kReportIconHeading);
  if (!notice.empty())
    AddReportLine(0, LangString(kTextNewSignaturesHead) + notice, kReportIconPlain);
  AddReportLine(0,
                SummaryRowText(g_UpdateData.nIncludedCounts[0], g_UpdateData.nInstalledCounts[0]),
                kReportIconPlain);
}

// Posts rather than sends, so the frame acts only after the current page handler has returned.
// Without a parent window the message is dropped.
void CUpdateFileDlg::PostToFrame(UINT message, WPARAM wParam, LPARAM lParam) {
  if (HWND frame = GetParent()) ::PostMessageW(frame, message, wParam, lParam);
}

int CUpdateFileDlg::OnSetActive() {
  CUpdateDlg* frame = CUpdateDlg::Of(this);
  ::UpdateData& run = g_UpdateData;
  const bool silent = run.bAutoRun != 0;
  if (frame) {
    frame->EnableButton(IDC_BACK_BTN, false);
    frame->EnableButton(IDC_NEXT_BTN, false);
    frame->EnableButton(IDC_AUTO_UPDATE_BTN, false);
    // A local walk can begin during this activation, so Cancel goes off now. Other sources lose it
    // in OnStartUpdate, when the install begins.
    if (run.nSourceMode == SOURCE_LOCAL_FOLDER) frame->EnableButton(IDC_CANCEL_BTN, false);
  }
  ShowPatchNotes();
  if (run.nSourceMode != SOURCE_INTERNET) {
    if (!silent && progress_.IsWindow()) {
      progress_.SetText(LangString(kTextWaitForIndex));
      progress_.ShowCentred();
    }
    // The row index is kept so that OnStartUpdate can take the line out again after a local walk.
    processingRow_ = AddReportLine(0, LangString(kTextProcessing), kReportIconPlain);
  }
  ExchangeControls(false);

  bool startWork = true;
  if (run.nSourceMode == SOURCE_INTERNET) {
    ApplySignatureMergeResult();
    if (IsUpdateListEmpty(&g_UpdateItemList)) {
      if (frame) {
        frame->SetFinishButtons();
        frame->LogKeptConnectionOnce();
      }
      LogString(kTextLatestVersion);
      WriteLog(UpToDateText());
      startWork = false;
    } else if (run.bDownloadFailed) {
      SetStatus(LangString(kTitleDownloadFailed));
      AddReportLine(0, L" ", kReportIconPlain);
      // Any non-zero last download error selects the kTextNoSpace message; zero selects the
      // general download failure.
      const UINT failure =
          GetUpdateApp().LastDownloadError() != 0 ? kTextNoSpace : kTextDownloadFailed;
      LogString(failure);
      AddReportLine(0, LangString(failure), kReportIconPlain);
      if (frame) {
        frame->SetFinishButtons();
        frame->LogKeptConnectionOnce();
      }
      // A silent run closes the frame straight from the activation here, without an install or a
      // finish message.
      if (silent) {
        if (frame) frame->RunHotFixAndClose();
        return 1;
      }
      startWork = false;
    }
  }
  if (startWork) {
    // Closing is blocked before a worker can exist. A new way out of the work must call
    // SetMayClose(1), as the early exits of OnStartUpdate and OnUpdateFinished do, or the wizard
    // stays blocked.
    GetUpdateApp().SetMayClose(0);
    if (frame)
      if (HMENU menu = ::GetSystemMenu(frame->GetSafeHwnd(), FALSE))
        ::EnableMenuItem(menu, SC_CLOSE, MF_BYCOMMAND | MF_GRAYED);
    // Both ways lead to OnStartUpdate. Without a walk the message is posted directly, so the
    // install still starts only after the activation has returned.
    if (ShouldRunLocalCopy())
      StartLocalCopy();
    else
      PostMessage(WM_UPDATE_START, 0, 0);
  }
  // An Internet run with nothing to do ends here; a local run leaves that to the
  // local walk's WM_UPDATE_START, which reads the list once the walk is done.
  if (run.nSourceMode == SOURCE_INTERNET && IsUpdateListEmpty(&g_UpdateItemList)) {
    if (silent) {
      resultFlag_ = 1;
      // Called directly, not posted, so the closing lines and the finish state are complete before
      // the frame handles WM_WIZARD_END. The flag set above selects the success branch.
      BOOL handled = TRUE;
      OnUpdateFinished(WM_UPDATE_FINISH, 0, 0, handled);
      PostToFrame(WM_WIZARD_END, 0, 0);
    } else {
      AddCompletionLines(std::wstring());
    }
  }
  return 1;
}

int CUpdateFileDlg::OnKillActive() {
  ExchangeControls(true);
  return 1;
}

// A silent run walks the source on the calling thread and returns when it is done; the start
// message then waits in the queue. If the thread cannot be created, the message is posted anyway,
// since otherwise the page would wait with closing blocked.
void CUpdateFileDlg::StartLocalCopy() {
  if (g_UpdateData.bAutoRun) {
    LocalCopyThread(this);
    return;
  }
  localWorker_.reset(CreateThread(nullptr, 0, &CUpdateFileDlg::LocalCopyThread, this, 0, nullptr));
  if (!localWorker_) PostMessage(WM_UPDATE_START, 0, 0);
}

// The parameter is the page itself, which must outlive this thread. The destructor ensures that by
// waiting in StopWorkers.
DWORD WINAPI CUpdateFileDlg::LocalCopyThread(void* param) {
  auto* page = static_cast<CUpdateFileDlg*>(param);
  RunLocalCopy();
  page->PostMessage(WM_UPDATE_START, 0, 0);
  return 0;
}

// Cleans up after a local walk and then launches the install. A local run with missing files or an
// empty list skips the install: it allows closing and posts WM_UPDATE_FINISH itself.
LRESULT CUpdateFileDlg::OnStartUpdate(UINT, WPARAM, LPARAM, BOOL&) {
  ::UpdateData& run = g_UpdateData;
  const bool silent = run.bAutoRun != 0;
  CUpdateApp& app = GetUpdateApp();
  if (localWorker_) {
    // The walk posted this message as its last step.
    WaitForSingleObject(localWorker_.get(), INFINITE);
    localWorker_.reset();
  }
  if (run.nSourceMode == SOURCE_LOCAL_FOLDER) {
    if (progress_.IsWindow()) {
      progress_.Hide();
      // From here on a local run has no progress box, so the ShowCentred further down is skipped
      // by its IsWindow test.
      progress_.DestroyWindow();
    }
    // Setting the index back to -1 keeps a repeated start message from deleting an unrelated row.
    if (processingRow_ >= 0) {
      report_.DeleteString(processingRow_);
      --rowCount_;
      processingRow_ = -1;
    }
    // RunLocalCopy sets this flag. resultFlag_ is not raised here, so on a first pass it is still
    // 0 and OnUpdateFinished shows the failure status.
    if (run.bDownloadFailed) {
      AddReportLine(0, L" ", kReportIconPlain);
      AddReportLine(0, LangString(kTextLocalFilesMissing), kReportIconPlain);
      if (silent) {
        PostToFrame(WM_WIZARD_NOTIFY, 1, 0);
        PostToFrame(WM_WIZARD_END, 0, 0);
      }
      LogString(kTextLocalFilesMissing);
      app.SetMayClose(1);
      PostMessage(WM_UPDATE_FINISH, 0, 0);
      return 0;
    }
    // Nothing to install counts as success. upToDate_ makes OnUpdateFinished say that the version
    // is the latest instead of that files were installed.
    if (IsUpdateListEmpty(&g_UpdateItemList)) {
      resultFlag_ = 1;
      upToDate_ = 1;
      if (silent)
        PostToFrame(WM_WIZARD_END, 0, 0);
      else
        SetStatus(LangString(kTextLatestVersion));
      app.SetMayClose(1);
      PostMessage(WM_UPDATE_FINISH, 0, 0);
      return 0;
    }
    // Sets all bits of the type mask, so a pending self-update excludes no file type.
    if (run.bSelfUpdatePending) run.dwTypeMask = 0xFFFFFFFF;
  }
  SetStatus(LangString(kTextUpdating));
  ExchangeControls(false);
  if (!silent && progress_.IsWindow()) progress_.ShowCentred();
  CUpdateDlg* frame = CUpdateDlg::Of(this);
  if (frame) frame->EnableButton(IDC_CANCEL_BTN, false);
  if (installWorker_) {
    WaitForSingleObject(installWorker_.get(), INFINITE);
    installWorker_.reset();
  }
  // Created suspended so that the lower priority of a silent run applies from the first
  // instruction. The thread gets the window handle, not the page object, because it only posts its
  // result there.
  installWorker_.reset(
      CreateThread(nullptr, 0, &InstallThread, hwnd_, CREATE_SUSPENDED, &installWorkerId_));
  if (installWorker_) {
    if (silent) SetThreadPriority(installWorker_.get(), THREAD_PRIORITY_BELOW_NORMAL);
    ResumeThread(installWorker_.get());
  }
  return 0;
}

// wParam is the result of InstallUpdates, where 0 means failure; lParam is 1 when there was
// nothing to install and only changes the log line.
LRESULT CUpdateFileDlg::OnUpdateResult(UINT, WPARAM wParam, LPARAM lParam, BOOL&) {
  ::UpdateData& run = g_UpdateData;
  const bool silent = run.bAutoRun != 0;
  const int result = static_cast<int>(wParam);
  CUpdateDlg* frame = CUpdateDlg::Of(this);
  CUpdateApp& app = GetUpdateApp();
  if (installWorker_) {
    WaitForSingleObject(installWorker_.get(), INFINITE);
    installWorker_.reset();
  }
  if (frame) frame->EnableButton(IDC_CANCEL_BTN, true);

  // The first result of a two-pass run moves the state from 1 to 2. If items remain, the wizard
  // returns to the index page instead of finishing. The state changes before the list is tested,
  // so the second result cannot enter this branch again.
  if (!run.bSelfUpdatePending && !run.bInstallFailed && run.nTwoPassState == 1) {
    run.nTwoPassState = 2;
    if (!IsUpdateListEmpty(&g_UpdateItemList)) {
      progress_.Hide();
      if (frame) frame->SetActivePageById(kIndexPage);
      return 1;
    }
  }
  resultFlag_ = result;
  if (result != 0 && !run.bSelfUpdatePending)
    LogString(lParam ? kLogNothingToUpdate : kTextInstalled);
  if (run.bInstallFailed) {
    AddReportLine(0, LangString(kTextReupdate), kReportIconPlain);
    LogString(kTextReupdate);
  }
  run.bRebootPrompt = run.bRebootNeeded;
  // A successful self-update ends the wizard here, without the closing report of OnUpdateFinished.
  if (result != 0 && run.bSelfUpdatePending) {
    PostToFrame(WM_WIZARD_END, 0, 0);
    app.SetMayClose(1);
    return result;
  }
  if (silent && !IsUpdateListEmpty(&g_UpdateItemList)) g_autoQuit = true;
  if (!run.strReadme.empty() && !silent)
    GetAppServices().messageBox(hwnd_, run.strReadme, LangString(kCaptionInfo),
                                MB_OK | MB_ICONINFORMATION);
  // A pending self-update that reaches this point has failed, since success returned above;
  // closing is allowed at once. Otherwise Cancel stays off until OnUpdateFinished.
  if (run.bSelfUpdatePending)
    app.SetMayClose(1);
  else if (frame)
    frame->EnableButton(IDC_CANCEL_BTN, false);
  PostMessage(WM_UPDATE_FINISH, 0, 0);
  return result;
}

LRESULT CUpdateFileDlg::OnUpdateFinished(UINT, WPARAM, LPARAM, BOOL&) {
  ::UpdateData& run = g_UpdateData;
  if (resultFlag_) {
    std::wstring notice;
    // Passing true stores the current count, so the next run measures its new signatures from
    // here.
    if (g_VqgIndexState.SignVirusCount != 0)
      LastVirusCountNotice(&notice, static_cast<uint32_t>(g_VqgIndexState.SignVirusCount), true);
    AddCompletionLines(notice);
    SetStatus(LangString(run.bSelfUpdatePending ? kTextSelfUpdated
                         : upToDate_            ? kTextLatestVersion
                                                : kTextInstalled));
  } else {
    SetStatus(LangString(run.bSelfUpdatePending ? kTextSelfUpdateFailed : kTextFailed));
  }
  if (progress_.IsWindow()) {
    progress_.Hide();
    progress_.DestroyWindow();
  }
  ExchangeControls(false);
  if (CUpdateDlg* frame = CUpdateDlg::Of(this)) {
    frame->SetFinishButtons();
    // Cancel stays hidden; enabled, it lets Escape and the close box end the wizard.
    frame->EnableButton(IDC_CANCEL_BTN, true);
    frame->LogKeptConnectionOnce();
  }
  if (run.bVQADataInstalled) {
    const int preset = ReadAutoCheckSASolution();
    if (preset == 0 || preset == 1) g_vulnerabilityFixOffered = true;
  }
  // The message is only queued, so SetMayClose(1) below has taken effect by the time the frame
  // handles the quit.
  if (g_autoQuit) PostToFrame(WM_WIZARD_QUIT, 0, 0);
  GetUpdateApp().SetMayClose(1);
  return 1;
}

LRESULT CUpdateFileDlg::OnLinkClicked(UINT, WPARAM wParam, LPARAM lParam, BOOL&) {
  // One shared bit is enough: 0x10 passes the 0x13 mask, while 0x08 is ignored.
  if (!(wParam & kLinkButtons)) return 0;
  const auto* link = reinterpret_cast<const wchar_t*>(lParam);
  int row = 0;
  switch (ClassifyReportLink(link, &row)) {
    case ReportLinkAction::kScrollToRow:
      report_.SendMessage(LB_SETTOPINDEX, static_cast<WPARAM>(row));
      return 1;
    case ReportLinkAction::kOpen:
      GetAppServices().shellOpen(hwnd_, link);
      return 1;
    case ReportLinkAction::kNone:
      break;
  }
  return 0;
}

// Windows does not take ownership of a returned brush, so both brushes are members that live as
// long as the page. List boxes other than the report are passed on through handled = FALSE.
LRESULT CUpdateFileDlg::OnCtlColor(UINT msg, WPARAM wParam, LPARAM lParam, BOOL& handled) {
  const HDC dc = reinterpret_cast<HDC>(wParam);
  const HWND control = reinterpret_cast<HWND>(lParam);
  if (msg == WM_CTLCOLORLISTBOX) {
    if (::GetDlgCtrlID(control) == kReportList && listBrush_)
      return reinterpret_cast<LRESULT>(listBrush_.get());
    handled = FALSE;
    return 0;
  }
  if (!whiteBrush_) whiteBrush_.reset(CreateSolidBrush(RGB(255, 255, 255)));
  SetBkMode(dc, TRANSPARENT);
  SetBkColor(dc, RGB(255, 255, 255));
  return reinterpret_cast<LRESULT>(whiteBrush_.get());
}

// Flips the stored value instead of reading the control. The two agree because OnInitDialog sets
// the box from newsChecked_.
LRESULT CUpdateFileDlg::OnNewsCheck(WORD, WORD, HWND, BOOL&) {
  newsChecked_ = newsChecked_ ? 0 : 1;
  g_UpdateData.bOpenNewsPage = newsChecked_;
  return 0;
}
