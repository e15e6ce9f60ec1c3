/*
 * Drives the wizard's frame: it owns the eight pages, picks the first from the run's settings, and
 * lets GoNext and GoBack map the active page to its neighbour. A silent run uses the same frame,
 * hidden and in its own message loop. The last Next, a stop message, an end message and a
 * confirmed cancel all set the closed flag, here and in the shared record, before the frame
 * closes. Stop and cancel also respect MayClose, which is 0 while files are being installed.
 */
#include "update_dlg.h"

#include <string>
#include <vector>

#include "app_resource.h"
#include "app_services.h"
#include "connection_pages.h"
#include "download_files_dlg.h"
#include "download_index_dlg.h"
#include "http_settings.h"
#include "page_header.h"
#include "pending_page.h"
#include "product_data.h"
#include "select_files_dlg.h"
#include "select_method_dlg.h"
#include "shared_wizard_state.h"
#include "suite_paths.h"
#include "update_app.h"
#include "update_data.h"
#include "update_file_dlg.h"
#include "update_item.h"
#include "update_log.h"
#include "vqlang.h"

namespace {

constexpr DWORD kCancelRepeatMs = 400;
constexpr UINT kPendingStopMs = 500;

std::wstring VersionText(const wchar_t* path, int part[4]) {
  // Zeroed first, so a file without readable version data yields 0.0.0.0.
  part[0] = part[1] = part[2] = part[3] = 0;
  DWORD ignored = 0;
  DWORD size = GetFileVersionInfoSizeW(path, &ignored);
  if (!size) return std::wstring();
  std::vector<BYTE> data(size);
  // Will point into data, so it needs no freeing but is valid only as long as that buffer.
  VS_FIXEDFILEINFO* info = nullptr;
  UINT length = 0;
  if (!GetFileVersionInfoW(path, 0, size, data.data()) ||
      !VerQueryValueW(data.data(), L"\\", reinterpret_cast<void**>(&info), &length) || !info)
    return std::wstring();
  // Each DWORD packs two 16-bit parts: 0x00020005 in dwFileVersionMS gives 2 and 5.
  part[0] = HIWORD(info->dwFileVersionMS);
  part[1] = LOWORD(info->dwFileVersionMS);
  part[2] = HIWORD(info->dwFileVersionLS);
  part[3] = LOWORD(info->dwFileVersionLS);
  return path;
}

// Touches visible windows owned directly by the frame and leaves the focus alone. TRUE keeps the
// enumeration going, so several boxes are all raised.
BOOL CALLBACK RaiseOwnedWindow(HWND window, LPARAM owner) {
  if (::GetWindow(window, GW_OWNER) == reinterpret_cast<HWND>(owner) && IsWindowVisible(window))
    ::SetWindowPos(window, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  return TRUE;
}

}  // namespace

// The array is indexed at run time, so before C++17 it needs this definition outside the class.
constexpr int CUpdateDlg::kPageIds[8];

// An id without a class of its own gets a CPendingPage instead of null, so the frame can use its
// pages without testing them.
std::unique_ptr<CBasePage> MakeWizardPage(int id) {
  switch (id) {
    case IDD_DOWNLOAD_INDEX:
      return std::make_unique<CDownloadIndexDlg>();
    case IDD_SELECT_FILES:
      return std::make_unique<CSelectFilesDlg>();
    case IDD_DOWNLOAD_FILES:
      return std::make_unique<CDownloadFilesDlg>();
    case IDD_UPDATE_FILES:
      return std::make_unique<CUpdateFileDlg>();
    case IDD_SELECT_METHOD:
      return std::make_unique<CSelectMethodDlg>();
    case IDD_WELCOME:
      return std::make_unique<CWelcomeDlg>();
    case IDD_ADSL:
      return std::make_unique<CADSLDlg>();
    case IDD_DIAL:
      return std::make_unique<CDialDlg>();
    default:
      return std::make_unique<CPendingPage>(id);
  }
}

// The page objects exist before any window does, which leaves ReplacePage time to swap one.
CUpdateDlg::CUpdateDlg() : CBaseSheet(IDD_UPDATE_DLG) {
  for (int i = 0; i < 8; ++i) pages_[i] = MakeWizardPage(kPageIds[i]);
}

CUpdateDlg::~CUpdateDlg() = default;

bool CUpdateDlg::ReplacePage(int id, std::unique_ptr<CBasePage> page) {
  // Refused once the frame window exists: ChooseFirstPage has by then handed raw page pointers to
  // the sheet, and a swap would leave one dangling.
  if (hwnd_ || !page) return false;
  for (int i = 0; i < 8; ++i) {
    if (kPageIds[i] != id) continue;
    pages_[i] = std::move(page);
    return true;
  }
  return false;
}

// Looks only at the direct parent; the result is null when the page has no window yet or its
// parent is not a CUpdateDlg.
CUpdateDlg* CUpdateDlg::Of(const CWnd* page) {
  if (!page || !page->GetSafeHwnd()) return nullptr;
  return dynamic_cast<CUpdateDlg*>(CWnd::FromHandlePermanent(::GetParent(page->GetSafeHwnd())));
}

bool CUpdateDlg::IsSilent() const {
  return g_UpdateData.bAutoRun != 0;
}

void CUpdateDlg::EnableButton(int id, bool enable) {
  if (HWND button = GetDlgItem(id)) ::EnableWindow(button, enable ? TRUE : FALSE);
}

INT_PTR CUpdateDlg::DoModal() {
  if (!IsSilent()) return CBaseSheet::DoModal();
  // Silent: modeless and hidden, without owner, in the frame's own loop.
  if (hwnd_ || !Create(nullptr)) return 1;
  RunFrameLoop();
  return 1;
}

BOOL CUpdateDlg::PreTranslateMessage(MSG* msg) {
  // The number is known only at run time, so it is tested here. 0 means it was not registered and
  // must not match, because WM_NULL is 0 as well.
  const UINT stop = GetUpdateApp().StopMessage();
  if (stop && msg->message == stop) {
    HandleStopMessage();
    return TRUE;
  }
  switch (msg->message) {
    case WM_KEYDOWN:
    case WM_KEYUP:
    case WM_MOUSEMOVE:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
    case WM_MBUTTONDOWN:
    case WM_MBUTTONUP:
      // Mouse messages go to the controls, not to the tooltip, so they are relayed; the message
      // then continues on its normal way.
      if (tooltip_.IsWindow()) tooltip_.RelayEvent(msg);
      break;
    default:
      break;
  }
  return CBaseSheet::PreTranslateMessage(msg);
}

void CUpdateDlg::HandleStopMessage() {
  // One close however many copies arrive (a broadcast reaches every top-level window).
  if (closed_ || !IsWindow()) return;
  if (GetUpdateApp().MayClose()) {
    RunHotFixAndClose();
    return;
  }
  // Files are being installed: close as soon as that is allowed.
  if (!stopPending_) {
    stopPending_ = true;
    SetTimer(kPendingStopTimer, kPendingStopMs);
  }
}

// Order matters here: the shared record needs the window handle, the button wrappers must be
// attached before they are used, and the frame is fitted before it is centred.
BOOL CUpdateDlg::OnInitDialog() {
  TranslateWindow(this);
  CBaseSheet::OnInitDialog();
  CUpdateApp& app = GetUpdateApp();

  // A later start reads this record in SignalRunningInstance to find the frame and to learn
  // whether it is silent, so it is written early.
  SharedWizardState state = {
      WindowField(hwnd_),
      static_cast<uint32_t>(IsSilent() ? 1 : 0),
      0,
      0,
      static_cast<uint32_t>(reinterpret_cast<uintptr_t>(GetModuleHandleW(nullptr))),
      0};
  WriteSharedWizardState(app.SharedStateMapping(), state);

  smallIcon_.reset(static_cast<HICON>(
      LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDI_MAINFRAME), IMAGE_ICON,
                 GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON), 0)));
  // The small icon serves both sizes. WM_SETICON does not take ownership, so smallIcon_ must live
  // as long as the window.
  SendMessage(WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(smallIcon_.get()));
  SendMessage(WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(smallIcon_.get()));
  title_ = LangString(32793);
  SetWindowText(title_.c_str());

  LogStartLines();

  autoButton_.Attach(GetDlgItem(IDC_AUTO_UPDATE_BTN));
  nextButton_.Attach(GetDlgItem(IDC_NEXT_BTN));
  backButton_.Attach(GetDlgItem(IDC_BACK_BTN));
  cancelButton_.Attach(GetDlgItem(IDC_CANCEL_BTN));
  reportButton_.Attach(GetDlgItem(IDC_REPORT_BTN));

  // Set before FitFrameToPageArea, which computes the outer size from the current style.
  ModifyStyle(0, WS_SYSMENU);
  FitFrameToPageArea();
  RECT frame = GetWindowRect();
  RECT work = {};
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  const int w = frame.right - frame.left, h = frame.bottom - frame.top;
  // Centres in the work area, which excludes the taskbar: with a work area from 0 to 1920 and a
  // width of 600, the left edge is at 660.
  SetWindowPos(nullptr, work.left + (work.right - work.left - w) / 2,
               work.top + (work.bottom - work.top - h) / 2, 0, 0,
               SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  SendMessage(DM_SETDEFID, IDC_NEXT_BTN);
  if (tooltip_.Create(hwnd_, TTS_ALWAYSTIP)) tooltip_.Activate(true);

  ChooseFirstPage();
  EnableButton(IDC_BACK_BTN, false);
  if (!IsSilent()) ::SetFocus(nextButton_.GetSafeHwnd());

  // Being topmost for a moment puts the frame above other programs' windows; kTopmostTimer takes
  // it back. In a silent run OnWindowPosChanging strips the show flag, so the frame stays hidden.
  SetWindowPos(HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW);
  SetTimer(kTopmostTimer, 10);
  // FALSE tells the dialog manager not to move the focus, which has been set above where wanted.
  return FALSE;
}

void CUpdateDlg::FitFrameToPageArea() {
  // The page area is fixed in pixels; the row of buttons goes under it whatever the
  // dialog font made of the template's units.
  const RECT client = GetClientRect();
  // Gives a child's rectangle in client coordinates, or all zeros when the control is missing.
  auto childRect = [&](int id) {
    RECT r = {0, 0, 0, 0};
    if (HWND child = GetDlgItem(id)) {
      ::GetWindowRect(child, &r);
      ::MapWindowPoints(nullptr, hwnd_, reinterpret_cast<POINT*>(&r), 2);
    }
    return r;
  };
  const RECT next = childRect(IDC_NEXT_BTN);
  const int buttonHeight = next.bottom - next.top;
  const int margin = 7;
  const int width = pageRect_.right;
  // One pixel row and the margin separate buttons from page: a page bottom of 300 puts them at
  // 308.
  const int top = pageRect_.bottom + 1 + margin;
  for (int id : {IDC_BACK_BTN, IDC_NEXT_BTN, IDC_CANCEL_BTN, IDC_REPORT_BTN}) {
    const RECT r = childRect(id);
    // Keeps each button's distance from the right edge: with an old client width of 400, a button
    // at 310 and a new width of 500, the left edge becomes 410.
    const int left = width - (client.right - r.left);
    ::SetWindowPos(GetDlgItem(id), nullptr, left, top, r.right - r.left, buttonHeight,
                   SWP_NOZORDER | SWP_NOACTIVATE);
  }
  ::SetWindowPos(GetDlgItem(IDC_AUTO_UPDATE_BTN), nullptr, 2, top + 4, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  ::SetWindowPos(GetDlgItem(IDC_SEPARATOR), nullptr, 0, pageRect_.bottom + 1, width, 2,
                 SWP_NOZORDER | SWP_NOACTIVATE);
  ::SetWindowPos(GetDlgItem(IDC_PAGE_FRAME), nullptr, pageRect_.left, pageRect_.top,
                 pageRect_.right - pageRect_.left, pageRect_.bottom - pageRect_.top,
                 SWP_NOZORDER | SWP_NOACTIVATE);
  // This is the wanted client area. AdjustWindowRectEx moves left and top below zero for the
  // borders, so the size below is taken from differences.
  RECT outer = {0, 0, width, top + buttonHeight + margin};
  AdjustWindowRectEx(&outer, GetStyle(), FALSE, GetExStyle());
  SetWindowPos(nullptr, 0, 0, outer.right - outer.left, outer.bottom - outer.top,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void CUpdateDlg::LogStartLines() {
  wchar_t path[MAX_PATH];
  DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
  // An empty path still lets both lines be logged, with a version of 0.0.0.0.
  if (n == 0 || n >= MAX_PATH) path[0] = 0;
  LogFormat(413, static_cast<const wchar_t*>(path));
  int part[4];
  VersionText(path, part);
  LogFormat(29, part[0], part[1], part[2], part[3]);
  if (g_UpdateData.szCommandLine[0])
    LogFormat(414, static_cast<const wchar_t*>(g_UpdateData.szCommandLine));
}

void CUpdateDlg::ChooseFirstPage() {
  UpdateData& d = g_UpdateData;
  // The sheet gets plain pointers; pages_ keeps the ownership.
  for (int i = 0; i < 8; ++i) AddPage(pages_[i].get(), kPageIds[i], true);
  // Auto mode also makes GoNext skip the file selection.
  if (IsSilent()) d.bAutoMode = 1;

  int first = IDD_DOWNLOAD_INDEX;
  if (d.nSourceMode == SOURCE_INTERNET) {
    // bCustom outranks bConnect. Without it, bConnect 1 and bContinue 0 start at the welcome page,
    // while a set bContinue stays with the index page and notes ADSL as the method.
    if (d.bCustom) {
      first = IDD_SELECT_METHOD;
    } else if (d.bConnect == 1) {
      if (!d.bContinue) {
        first = IDD_WELCOME;
      } else {
        connectionMethod_ = kConnectionAdsl;
      }
    }
  } else if (d.nSourceMode == SOURCE_INSTALLED_PRODUCT) {
    std::wstring product;
    if (FindProductInstallPath(product)) {
      const std::wstring local = product + L"update\\";
      CopyToField(d.szLocalPath, local.c_str());
      CopyToField(g_szDownloadDir, MAX_PATH, local.c_str());
      CopyToField(d.szLocalSourceBase, product.c_str());
      d.bInstalledProductSource = 1;
    } else {
      LogString(33023);
    }
    // Done whether or not the product was found, so later tests of the source see a plain local
    // folder and the wizard opens on the update page.
    d.nSourceMode = SOURCE_LOCAL_FOLDER;
    first = IDD_UPDATE_FILES;
  }
  SetStartPageId(first);
  SetActivePageById(first);
}

// A fixed map, not a history: the file selection is the page before the downloads even when GoNext
// skipped it. Pages not listed have no way back and return 0.
int CUpdateDlg::GoBack(bool) {
  int target = -1;
  switch (GetActivePageId()) {
    case IDD_ADSL:
      target = IDD_WELCOME;
      break;
    case IDD_DIAL:
      target = IDD_ADSL;
      break;
    case IDD_SELECT_FILES:
      target = IDD_DOWNLOAD_INDEX;
      break;
    case IDD_DOWNLOAD_FILES:
      target = IDD_SELECT_FILES;
      break;
    case IDD_UPDATE_FILES:
      target = IDD_DOWNLOAD_FILES;
      break;
    default:
      return 0;
  }
  return SetActivePageById(target);
}

// Returns 0 when the active page has no successor. On the update page, Next means finish and
// closes the wizard.
int CUpdateDlg::GoNext(bool) {
  const UpdateData& d = g_UpdateData;
  int target = -1;
  switch (GetActivePageId()) {
    case IDD_SELECT_METHOD:
      target = d.nSourceMode != SOURCE_INTERNET ? IDD_UPDATE_FILES : IDD_DOWNLOAD_INDEX;
      break;
    case IDD_WELCOME:
      // A LAN needs no dialling, so the ADSL and dial pages are skipped.
      target = connectionMethod_ == kConnectionLan ? IDD_DOWNLOAD_INDEX : IDD_ADSL;
      break;
    case IDD_ADSL:
      target = IDD_DIAL;
      break;
    case IDD_DIAL:
      target = IDD_DOWNLOAD_INDEX;
      break;
    case IDD_DOWNLOAD_INDEX:
      // With nothing to fetch, the wizard goes straight to the update page. A self-update, a
      // silent run or auto mode takes the whole list without asking for a selection.
      if (IsUpdateListEmpty(&g_UpdateItemList))
        target = IDD_UPDATE_FILES;
      else if (d.bSelfUpdatePending || IsSilent() || d.bAutoMode)
        target = IDD_DOWNLOAD_FILES;
      else
        target = IDD_SELECT_FILES;
      break;
    case IDD_SELECT_FILES: {
      // The ticked rows: the page sets the type mask from them only as it is left.
      const auto* select = dynamic_cast<const CSelectFilesDlg*>(GetActivePage());
      // If the page is not a CSelectFilesDlg, as after ReplacePage, the stored mask decides: 0
      // means nothing is chosen.
      const int selected = select ? select->SelectionCount() : static_cast<int>(d.dwTypeMask);
      target = selected == 0 ? IDD_UPDATE_FILES : IDD_DOWNLOAD_FILES;
      break;
    }
    case IDD_DOWNLOAD_FILES:
      target = IDD_UPDATE_FILES;
      break;
    case IDD_UPDATE_FILES:
      RunHotFixAndClose();
      return 1;
    default:
      return 0;
  }
  return SetActivePageById(target);
}

void CUpdateDlg::OnPageCreated(CBasePage* page) {
  page->MoveWindow(pageRect_.left, pageRect_.top, pageRect_.right - pageRect_.left,
                   pageRect_.bottom - pageRect_.top, false);
}

// The size is set again on each activation because OnPageDeactivated shrinks the page to one
// pixel.
void CUpdateDlg::OnPageActivated(CBasePage* page) {
  page->MoveWindow(pageRect_.left, pageRect_.top, pageRect_.right - pageRect_.left,
                   pageRect_.bottom - pageRect_.top, false);
  page->ShowWindow(SW_SHOW);
  page->UpdateWindow();
  if (!IsSilent()) ::SetFocus(page->GetSafeHwnd());
}

void CUpdateDlg::OnPageDeactivated(CBasePage* page) {
  page->SetWindowPos(nullptr, 0, 0, 1, 1, SWP_NOZORDER | SWP_NOACTIVATE);
  page->ShowWindow(SW_HIDE);
}

// closed_ keeps this frame from closing twice; the shared field makes a later start look for the
// reboot prompt instead of the wizard.
void CUpdateDlg::SetClosedFlag() {
  closed_ = true;
  SetSharedWizardField(GetUpdateApp().SharedStateMapping(), &SharedWizardState::closed, 1);
}

// The flag comes first, so a stop message or a pending exit question handled while the hot fix
// runs finds closed_ set and does not begin another close.
void CUpdateDlg::RunHotFixAndClose() {
  SetClosedFlag();
  GetAppServices().runHotFix();
  SetStoredResult(0);
  Close(true, true);
}

// Next stays enabled under its new caption, since GoNext closes the wizard from the update page.
// Cancel is both hidden and disabled, so its shortcut is off too.
void CUpdateDlg::SetFinishButtons() {
  const std::wstring complete = LangString(32849);
  nextButton_.SetWindowText(complete.c_str());
  EnableButton(IDC_NEXT_BTN, true);
  EnableButton(IDC_REPORT_BTN, true);
  reportButton_.ShowWindow(SW_SHOW);
  cancelButton_.ShowWindow(SW_HIDE);
  EnableButton(IDC_CANCEL_BTN, false);
  EnableButton(IDC_BACK_BTN, false);
  EnableButton(IDC_AUTO_UPDATE_BTN, false);
}

bool CUpdateDlg::ConfirmExit() {
  return GetAppServices().messageBox(hwnd_, LangString(10), LangString(11),
                                     MB_OKCANCEL | MB_ICONQUESTION) == IDOK;
}

// Holds the current page's worker while the question is open, resumes it if the answer is no or no
// longer counts, and otherwise stops it before closing.
void CUpdateDlg::OnCancel() {
  AppServices& services = GetAppServices();
  CUpdateApp& app = GetUpdateApp();
  const DWORD now = services.tickCount();
  // The unsigned difference survives the wrap of the tick count: from 0xFFFFFFF0 to 0x10 it is 32
  // ms, so the press is ignored. cancelSeen_ is needed because the stored tick means nothing
  // before the first press.
  if (cancelSeen_ && now - lastCancelTick_ < kCancelRepeatMs) return;
  cancelSeen_ = true;
  lastCancelTick_ = now;

  const int pageId = GetActivePageId();
  CBasePage* page = GetActivePage();
  // The question's own loop runs the workers' messages: when the wizard has moved on
  // or begun to close meanwhile, the answer no longer stands.
  auto stillValid = [&] { return !closed_ && GetActivePageId() == pageId; };

  if (pageId == IDD_DOWNLOAD_INDEX) {
    auto* index = dynamic_cast<CDownloadIndexDlg*>(page);
    if (index) index->PauseIndexWorker(true);
    const bool confirmed = ConfirmExit() && stillValid();
    if (!confirmed) {
      if (index) index->PauseIndexWorker(false);
      return;
    }
    LogString(1300);
    // Signalled before StopIndexWorker, so the worker can already see the cancel when it is told
    // to stop.
    if (app.CancelEvent() && app.IndexCancelEvent()) SetEvent(app.IndexCancelEvent());
    if (index) index->StopIndexWorker();
  } else if (pageId == IDD_DOWNLOAD_FILES) {
    HANDLE run = app.DownloadRunEvent();
    // The worker may run only while this event is signalled, so the reset holds it until the
    // question is answered.
    if (run) ResetEvent(run);
    const bool confirmed = ConfirmExit() && stillValid();
    if (!confirmed) {
      if (run) SetEvent(run);
      return;
    }
    LogString(1300);
    // Cancel is set before the run event is released; in the other order the worker could wake up
    // and carry on downloading.
    if (app.CancelEvent()) SetEvent(app.CancelEvent());
    if (run) SetEvent(run);
    if (auto* stoppable = dynamic_cast<IStoppablePage*>(page)) stoppable->StopWorker();
  } else if (pageId == IDD_UPDATE_FILES) {
    // No question here: the wizard either may close at once or tells the user that it cannot do so
    // now.
    if (app.MayClose()) {
      SetClosedFlag();
      RunHotFixAndClose();
    } else {
      services.messageBox(hwnd_, LangString(87), LangString(81), MB_OK | MB_ICONINFORMATION);
    }
    return;
  } else {
    if (!(ConfirmExit() && stillValid())) return;
    LogString(1300);
  }
  SetClosedFlag();
  SetStoredResult(0);
  Close(true, true);
}

// The static flag limits the line to one per process, even if another frame is destroyed later.
void CUpdateDlg::LogKeptConnectionOnce() {
  static bool logged = false;
  const UpdateData& d = g_UpdateData;
  if (logged || d.nSourceMode != SOURCE_INTERNET || connectionMethod_ != kConnectionAdsl ||
      !d.bSelfUpdatePending || d.bDownloadFailed || !d.bSelfUpdaterReady)
    return;
  logged = true;
  LogString(33021);
}

LRESULT CUpdateDlg::OnWindowPosChanging(UINT, WPARAM, LPARAM lParam, BOOL& handled) {
  // Showing a window passes through this message, so clearing the flag here keeps a silent frame
  // hidden whichever call tries to show it.
  if (IsSilent()) reinterpret_cast<WINDOWPOS*>(lParam)->flags &= ~SWP_SHOWWINDOW;
  handled = FALSE;
  return 0;
}

LRESULT CUpdateDlg::OnPaint(UINT, WPARAM, LPARAM, BOOL&) {
  PAINTSTRUCT ps;
  // Nothing is drawn, but BeginPaint validates the update region; without it Windows would keep
  // sending WM_PAINT.
  BeginPaint(hwnd_, &ps);
  EndPaint(hwnd_, &ps);
  return 0;
}

LRESULT CUpdateDlg::OnQueryDragIcon(UINT, WPARAM, LPARAM, BOOL&) {
  return reinterpret_cast<LRESULT>(smallIcon_.get());
}

LRESULT CUpdateDlg::OnBackButton(WORD, WORD, HWND, BOOL&) {
  GoBack(false);
  return 0;
}

LRESULT CUpdateDlg::OnCancelCommand(WORD, WORD, HWND, BOOL&) {
  OnCancel();
  return 0;
}

LRESULT CUpdateDlg::OnNextButton(WORD, WORD, HWND, BOOL&) {
  CBasePage* page = GetActivePage();
  // The page can refuse to be left: any result of OnNext other than 1 keeps it active.
  if (page && page->OnNext() == 1) GoNext(false);
  return 0;
}

LRESULT CUpdateDlg::OnAutoUpdate(WORD, WORD, HWND, BOOL&) {
  g_UpdateData.bAutoMode = 1;
  EnableButton(IDC_AUTO_UPDATE_BTN, false);
  // Moves on directly, without asking the page through OnNext as the Next button does.
  GoNext(false);
  return 0;
}

LRESULT CUpdateDlg::OnReportButton(WORD, WORD, HWND, BOOL&) {
  SyncCrtTimeZone();
  GetAppServices().shellOpen(hwnd_, GetUpdateApp().ProgramFolder() + L"UpdateLog.txt");
  return 0;
}

LRESULT CUpdateDlg::OnDestroy(UINT, WPARAM, LPARAM, BOOL& handled) {
  // Done while the frame window still exists; handled is then cleared so the base class can do its
  // own work.
  RemoveAllPages();
  LogKeptConnectionOnce();
  handled = FALSE;
  return 0;
}

LRESULT CUpdateDlg::OnTimer(UINT, WPARAM wParam, LPARAM, BOOL& handled) {
  if (wParam == kTopmostTimer) {
    // Ends the short topmost phase begun in OnInitDialog; the timer is killed below, so this
    // happens once.
    SetWindowPos(HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW);
    // A box that came up before this timer stays above its owner.
    EnumThreadWindows(GetCurrentThreadId(), &RaiseOwnedWindow, reinterpret_cast<LPARAM>(hwnd_));
    KillTimer(kTopmostTimer);
    return 0;
  }
  if (wParam == kPendingStopTimer) {
    if (GetUpdateApp().MayClose()) {
      KillTimer(kPendingStopTimer);
      stopPending_ = false;
      // A cancel or an end message may have closed the wizard since the stop was noted.
      if (!closed_) RunHotFixAndClose();
    }
    return 0;
  }
  handled = FALSE;
  return 0;
}

LRESULT CUpdateDlg::OnWizardEnd(UINT, WPARAM wParam, LPARAM, BOOL&) {
  // wParam is the id of a text to log, and 0 means there is none, as when OnWizardQuit posts the
  // message.
  if (wParam) LogString(static_cast<unsigned>(wParam));
  RunHotFixAndClose();
  return 0;
}

LRESULT CUpdateDlg::OnWizardHide(UINT, WPARAM, LPARAM, BOOL&) {
  SetWindowPos(HWND_BOTTOM, 0, 0, 0, 0, SWP_HIDEWINDOW | SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  return 0;
}

LRESULT CUpdateDlg::OnWizardQuit(UINT, WPARAM, LPARAM, BOOL&) {
  // Posted, not called, so the close starts only after the current handler has returned.
  PostMessage(WM_WIZARD_END, 0, 0);
  return 0;
}

LRESULT CUpdateDlg::OnSysCommand(UINT, WPARAM wParam, LPARAM, BOOL& handled) {
  // Windows uses the low four bits of the command itself, so they are masked off: 0xF022 still
  // counts as SC_MINIMIZE, 0xF020. A silent frame is hidden instead of minimised.
  if (IsSilent() && (wParam & 0xFFF0) == SC_MINIMIZE) {
    PostMessage(WM_WIZARD_HIDE);
    return 0;
  }
  handled = FALSE;
  return 0;
}
