/*
 * Runs a wizard frame over an ordered list of pages, each with an id, a window state and a plain
 * pointer that the list never deletes. Pages enter through InsertPage, get their windows at once
 * or on first activation, and become current through Activate, where both the outgoing and the
 * incoming page can refuse. Page windows are destroyed by a posted message, so a page's own
 * handler can finish before its window goes. The end of the frame's window posts the quit that
 * ends the loop.
 */
#include "base_sheet.h"

namespace {

constexpr COLORREF kPageBrushColor = RGB(0xF3, 0xF3, 0xF3);

// Both values must match, so a message that merely shares the number is ignored.
bool IsSheetPair(WPARAM wParam, LPARAM lParam) {
  return wParam == kSheetCheckW && lParam == kSheetCheckL;
}

}  // namespace

// ---- CBasePage ------------------------------------------------------------------------

CBasePage::CBasePage(UINT templateId) : CDialog(templateId) {
  brush_.reset(CreateSolidBrush(kPageBrushColor));
  if (brush_) brushColor_ = kPageBrushColor;
}

BOOL CBasePage::OnInitDialog() {
  CDialog::OnInitDialog();
  if (CBaseSheet* sheet = GetSheet()) sheet->ScalePage(hwnd_);
  return TRUE;
}

CBaseSheet* CBasePage::GetSheet() const {
  if (!hwnd_) return nullptr;
  // The cast gives null when the parent is not a sheet, so a page hosted elsewhere is neither
  // scaled nor moved on.
  return dynamic_cast<CBaseSheet*>(CWnd::FromHandlePermanent(::GetParent(hwnd_)));
}

LRESULT CBasePage::OnPageCreatedMessage(UINT, WPARAM wParam, LPARAM lParam, BOOL&) {
  return IsSheetPair(wParam, lParam) ? 1 : 0;
}

LRESULT CBasePage::OnPageDestroyMessage(UINT, WPARAM wParam, LPARAM lParam, BOOL&) {
  if (IsSheetPair(wParam, lParam)) DestroyWindow();
  return 0;
}

LRESULT CBasePage::OnPageBackMessage(UINT, WPARAM wParam, LPARAM, BOOL&) {
  if (CBaseSheet* sheet = GetSheet()) sheet->GoBack(wParam != 0);
  return 0;
}

LRESULT CBasePage::OnPageNextMessage(UINT, WPARAM wParam, LPARAM, BOOL&) {
  if (CBaseSheet* sheet = GetSheet()) sheet->GoNext(wParam != 0);
  return 0;
}

// ---- CBaseSheet -----------------------------------------------------------------------

CBaseSheet::CBaseSheet(UINT templateId) : CDialog(templateId) {}

CBaseSheet::~CBaseSheet() = default;

BOOL CBaseSheet::OnInitDialog() {
  CDialog::OnInitDialog();
  ScaleFrame(hwnd_);
  return TRUE;
}

CBaseSheet::PageList::iterator CBaseSheet::Find(int id) {
  for (auto it = pages_.begin(); it != pages_.end(); ++it)
    if (it->id == id) return it;
  return pages_.end();
}

CBaseSheet::PageList::const_iterator CBaseSheet::Find(int id) const {
  for (auto it = pages_.begin(); it != pages_.end(); ++it)
    if (it->id == id) return it;
  return pages_.end();
}

CBaseSheet::PageList::iterator CBaseSheet::Find(const CBasePage* page) {
  for (auto it = pages_.begin(); it != pages_.end(); ++it)
    if (it->page == page) return it;
  return pages_.end();
}

std::list<int> CBaseSheet::PageIds() const {
  std::list<int> ids;
  for (const PageNode& node : pages_) ids.push_back(node.id);
  return ids;
}

INT_PTR CBaseSheet::DoModal() {
  if (hwnd_) return -1;
  modal_ = 1;
  // A run that ends without SetStoredResult answers this -1, as a failed start does.
  storedResult_ = -1;
  if (!Create(nullptr)) {
    modal_ = 0;
    return -1;
  }
  RunFrameLoop();
  modal_ = 0;
  return storedResult_;
}

bool CBaseSheet::RunFrameLoop() {
  CMessageLoop loop;
  loop.AddMessageFilter(this);
  loopRunning_ = true;
  const int r = loop.Run();
  // Cleared before the window is destroyed below: otherwise OnSheetNcDestroy would post another
  // quit, which would stay queued and end the next message loop of this thread.
  loopRunning_ = false;
  // A quit from elsewhere, or a failing GetMessage, ends the run with the window.
  if (IsWindow()) DestroyWindow();
  return r != -1;
}

LRESULT CBaseSheet::OnSheetNcDestroy(UINT, WPARAM, LPARAM, BOOL& handled) {
  // The frame is the main window of its run: its end ends the loop.
  if (loopRunning_) PostQuitMessage(0);
  // Left unhandled so that the rest of the message map still gets the window's last message.
  handled = FALSE;
  return 0;
}

int CBaseSheet::CreatePages(bool includeDeferred) {
  if (!hwnd_) return 0;
  for (PageNode& node : pages_) {
    if (node.created || (node.deferred && !includeDeferred)) continue;
    MakePageWindow(node);
  }
  return 1;
}

bool CBaseSheet::MakePageWindow(PageNode& node) {
  if (!hwnd_ || !node.page) return false;
  if (!node.page->GetSafeHwnd() && !node.page->CreatePageWindow(hwnd_)) return false;
  // Marked before the two notifications, so code they run already sees the page as created.
  node.created = 1;
  node.page->SendMessage(WM_PAGE_CREATED, kSheetCheckW, kSheetCheckL);
  OnPageCreated(node.page);
  return true;
}

// The window outlives this call: OnKillActive, OnRemove and OnPageDestroying run while it still
// exists, and the posted message destroys it later. OnKillActive cannot refuse here, as its answer
// is not read.
void CBaseSheet::DestroyNodeWindow(PageNode& node) {
  CBasePage* page = node.page;
  if (page == active_) {
    page->OnKillActive();
    active_ = nullptr;
  }
  page->OnRemove();
  OnPageDestroying(page);
  page->PostMessage(WM_PAGE_DESTROY, kSheetCheckW, kSheetCheckL);
  node.created = 0;
  // Not created but deferred is the state from which Activate makes a window again.
  node.deferred = 1;
}

void CBaseSheet::RemoveAllPages() {
  for (PageNode& node : pages_)
    if (node.created && node.page && node.page->IsWindow()) DestroyNodeWindow(node);
  pages_.clear();
  active_ = nullptr;
}

int CBaseSheet::CanClose() {
  if (!hwnd_) return 1;
  for (PageNode& node : pages_)
    if (node.created && node.page && !node.page->QueryClose()) return 0;
  return 1;
}

void CBaseSheet::Close(bool skipQuery, bool post) {
  if (!skipQuery && !CanClose()) return;
  // The pages' destroy messages are posted before the frame's close message, so with post set they
  // are handled first; without it, destroying the frame takes its child windows along at once.
  RemoveAllPages();
  if (post)
    PostMessage(WM_SHEET_CLOSE, kSheetCheckW, kSheetCheckL);
  else
    EndFrame();
}

void CBaseSheet::EndFrame() {
  // The frame runs its own loop over a modeless window in both modes; the stored
  // result is what DoModal answers.
  if (IsWindow()) DestroyWindow();
}

LRESULT CBaseSheet::OnSheetClose(UINT, WPARAM wParam, LPARAM lParam, BOOL&) {
  if (IsSheetPair(wParam, lParam)) EndFrame();
  return 0;
}

int CBaseSheet::InsertPage(CBasePage* page, int id, bool defer, int position) {
  // Ids must be positive and unique: a negative id means no page in SetActivePageById, and Find
  // returns just the first match.
  if (!page || id <= 0 || Find(id) != pages_.end()) return 0;
  PageNode node = {id, 0, 0, page};
  auto it = position == 0 ? pages_.insert(pages_.begin(), node) : pages_.insert(pages_.end(), node);
  // A page that brings its window is moved into the frame and counts as created, without
  // WM_PAGE_CREATED or OnPageCreated.
  if (page->GetSafeHwnd()) {
    ::SetParent(page->GetSafeHwnd(), hwnd_);
    it->created = 1;
  } else if (defer) {
    it->deferred = 1;
  } else if (!MakePageWindow(*it)) {
    pages_.erase(it);
    return 0;
  }
  return 1;
}

int CBaseSheet::RemovePage(int id, bool destroyWindow) {
  auto it = Find(id);
  if (it == pages_.end()) return 0;
  if (destroyWindow && it->created) {
    if (checkOnRemoval_ && !it->page->QueryClose()) return 0;
    DestroyNodeWindow(*it);
  }
  // Matters when destroyWindow is false; DestroyNodeWindow clears the pointer itself.
  if (it->page == active_) active_ = nullptr;
  pages_.erase(it);
  return 1;
}

int CBaseSheet::DestroyPageWindow(CBasePage* page) {
  auto it = Find(page);
  if (it == pages_.end()) return 0;
  if (checkOnRemoval_ && !page->QueryClose()) return 0;
  if (it->created) DestroyNodeWindow(*it);
  return 1;
}

int CBaseSheet::DestroyPageWindowById(int id) {
  auto it = Find(id);
  if (it == pages_.end()) return 0;
  if (it->created) DestroyNodeWindow(*it);
  return 1;
}

int CBaseSheet::Activate(PageList::iterator node) {
  if (node == pages_.end() || !node->page) return 0;
  if (!node->created) {
    if (!node->deferred || !MakePageWindow(*node)) return 0;
  }
  CBasePage* next = node->page;
  if (active_) {
    if (!active_->OnKillActive()) return 0;
    OnPageDeactivated(active_);
  }
  // A refusing page leaves the current page as it was.
  if (!next->OnSetActive()) return 0;
  OnPageActivated(next);
  // Set last: OnPageActivated still finds the previous page through GetActivePage.
  active_ = next;
  return 1;
}

int CBaseSheet::SetActivePage(CBasePage* page) {
  if (!page) {
    if (!active_) return 1;
    CBasePage* old = active_;
    if (!old->OnKillActive()) return 0;
    active_ = nullptr;
    OnPageDeactivated(old);
    return 1;
  }
  return Activate(Find(page));
}

int CBaseSheet::SetActivePageById(int id) {
  // A negative id means no page: the current page is deactivated, if it agrees.
  if (id < 0) return SetActivePage(nullptr);
  return Activate(Find(id));
}

int CBaseSheet::GoBack(bool wrap) {
  if (!active_) return GetStartPageId() < 0 ? 0 : SetActivePageById(GetStartPageId());
  auto it = Find(active_);
  if (it == pages_.end()) return 0;
  // With pages 256, 130 and 132 in this order, back from 130 leads to 256, and back from 256 leads
  // to 132 with wrap and answers 0 without.
  if (it == pages_.begin()) return wrap ? Activate(std::prev(pages_.end())) : 0;
  return Activate(std::prev(it));
}

int CBaseSheet::GoNext(bool wrap) {
  if (!active_) return GetStartPageId() < 0 ? 0 : SetActivePageById(GetStartPageId());
  auto it = Find(active_);
  if (it == pages_.end()) return 0;
  auto next = std::next(it);
  if (next == pages_.end()) return wrap ? Activate(pages_.begin()) : 0;
  return Activate(next);
}

int CBaseSheet::GetStartPageId() {
  // A start page removed since it was set is forgotten here, so without a current page GoBack and
  // GoNext answer 0 rather than look for it.
  if (startPageId_ != -1 && Find(startPageId_) == pages_.end()) startPageId_ = -1;
  return startPageId_;
}

int CBaseSheet::SetStartPageId(int id) {
  if (id != -1 && Find(id) == pages_.end()) return 0;
  startPageId_ = id;
  return 1;
}

int CBaseSheet::GetActivePageId() const {
  if (!active_) return -1;
  for (const PageNode& node : pages_)
    if (node.page == active_) return node.id;
  return -1;
}

CBasePage* CBaseSheet::GetPage(int id) const {
  auto it = Find(id);
  return it == pages_.end() ? nullptr : it->page;
}
