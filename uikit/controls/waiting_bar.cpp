/*
 * Draws a row of square blocks into an off-screen bitmap and copies it to the window, a timer
 * moving the lit block along. Create makes the window first and the GDI objects after it; created_
 * stays false until both exist, so messages that arrive earlier touch no bitmap. Timer ticks and
 * resizes only set redraw_; the next erase or paint goes through CopyTo, which calls Rebuild when
 * that flag is set. Release undoes the GDI part and may run twice, as it does when the destructor
 * follows WM_DESTROY.
 */
#include "waiting_bar.h"

#include <algorithm>

#include "gdi.h"

const wchar_t CKWaitingBar::kClassName[] = L"TRV_WAITING_BAR_CTRL";

namespace {

bool RegisterBarClass() {
  HINSTANCE module = platform::ThisModule();
  WNDCLASSW existing = {};
  // A second bar finds the class in place and succeeds here; registering the same name again would
  // fail.
  if (::GetClassInfoW(module, CKWaitingBar::kClassName, &existing)) return true;
  WNDCLASSW wc = {};
  wc.style = CS_VREDRAW | CS_HREDRAW | CS_DBLCLKS;
  wc.lpfnWndProc = &::DefWindowProcW;
  wc.hInstance = module;
  wc.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
  wc.lpszClassName = CKWaitingBar::kClassName;
  return ::RegisterClassW(&wc) != 0;
}

void Fill(HDC dc, const RECT& r, COLORREF color) {
  CDC(dc).FillSolidRect(r, color);
}

}  // namespace

CKWaitingBar::~CKWaitingBar() {
  if (IsWindow()) DestroyWindow();
  Release();
}

bool CKWaitingBar::Create(const RECT& rect, HWND parent) {
  if (created_ || !RegisterBarClass()) return false;
  if (!CreateEx(0, kClassName, nullptr, WS_CHILD | WS_VISIBLE, &rect, parent, kControlId))
    return false;
  bar_ = {0, 0, rect.right - rect.left, rect.bottom - rect.top};
  CClientDC window(hwnd_);
  memory_.reset(::CreateCompatibleDC(window));
  pen_.reset(::CreatePen(PS_SOLID, 1, penColor_));
  // Made from the window's DC: a new memory DC holds a monochrome bitmap, and one compatible with
  // it would be monochrome too.
  bitmap_.reset(::CreateCompatibleBitmap(window, bar_.right, bar_.bottom));
  if (!memory_ || !pen_ || !bitmap_) {
    DestroyWindow();
    Release();
    return false;
  }
  ::SetBkMode(memory_.get(), TRANSPARENT);
  oldPen_ = ::SelectObject(memory_.get(), pen_.get());
  oldBitmap_ = ::SelectObject(memory_.get(), bitmap_.get());
  Measure();
  created_ = true;
  redraw_ = true;
  return true;
}

void CKWaitingBar::Measure() {
  blockSize_ = std::max<int>(bar_.bottom - bar_.top - 4, 0);
  // A bar 100 wide and 14 high has blocks of 10, so 100 / (1 + 10) = 9 of them. The gap keeps the
  // divisor above zero when blockSize_ is 0.
  blockCount_ = (bar_.right - bar_.left) / (gap_ + blockSize_);
}

bool CKWaitingBar::Start() {
  if (!created_ || running_) return false;
  timer_ = SetTimer(kTimer, 250);
  running_ = timer_ != 0;
  return running_;
}

bool CKWaitingBar::Stop() {
  if (!running_) return false;
  KillTimer(kTimer);
  running_ = false;
  return true;
}

void CKWaitingBar::Rebuild() {
  HDC dc = memory_.get();
  Fill(dc, bar_, backgroundColor_);
  int index = 0;
  // With blocks of 10 in a bar 103 wide, the left edges run 2, 13 and so on to 101; that last
  // block, index 9, is cut off by the bitmap's edge.
  for (int left = 2; blockSize_ > 0 && left < bar_.right; left += gap_ + blockSize_) {
    RECT block = {left, 2, left + blockSize_, 2 + blockSize_};
    Fill(dc, block, frameColor_);
    RECT inner = {block.left + 1, block.top + 1, block.right - 1, block.bottom - 1};
    Fill(dc, inner, index == current_ ? currentColor_ : blockColor_);
    index = index >= blockCount_ ? 0 : index + 1;
  }
  // The frame along the four edges, in the pen colour.
  ::MoveToEx(dc, bar_.left, bar_.top, nullptr);
  ::LineTo(dc, bar_.right - 1, bar_.top);
  ::LineTo(dc, bar_.right - 1, bar_.bottom - 1);
  ::LineTo(dc, bar_.left, bar_.bottom - 1);
  ::LineTo(dc, bar_.left, bar_.top);
  redraw_ = false;
}

void CKWaitingBar::CopyTo(HDC target) {
  if (!created_ || !memory_) return;
  if (redraw_) Rebuild();
  ::BitBlt(target, 0, 0, bar_.right, bar_.bottom, memory_.get(), 0, 0, SRCCOPY);
}

LRESULT CKWaitingBar::OnSize(UINT msg, WPARAM wp, LPARAM lp, BOOL&) {
  LRESULT r = DefWindowProc(msg, wp, lp);
  if (created_) {
    RECT client = GetClientRect();
    CClientDC window(hwnd_);
    platform::ScopedBitmap fresh(::CreateCompatibleBitmap(window, client.right, client.bottom));
    if (fresh) {
      // The DC's first bitmap stays saved for WM_DESTROY; the replaced one goes.
      ::SelectObject(memory_.get(), fresh.get());
      // This frees the previous bitmap, which GDI can't delete while it is selected, so the new
      // one is selected first. If no new bitmap could be made, the old picture and size stay in
      // use.
      bitmap_ = std::move(fresh);
      bar_ = {0, 0, client.right, client.bottom};
      Measure();
      if (current_ >= blockCount_) current_ = 0;
      redraw_ = true;
    }
  }
  return r;
}

LRESULT CKWaitingBar::OnEraseBackground(UINT, WPARAM wp, LPARAM, BOOL&) {
  CopyTo(reinterpret_cast<HDC>(wp));
  return 1;
}

LRESULT CKWaitingBar::OnPaint(UINT, WPARAM, LPARAM, BOOL&) {
  CPaintDC dc(hwnd_);
  CopyTo(dc);
  return 0;
}

LRESULT CKWaitingBar::OnTimer(UINT msg, WPARAM wp, LPARAM lp, BOOL&) {
  current_ = current_ >= blockCount_ ? 0 : current_ + 1;
  redraw_ = true;
  Invalidate(true);
  return DefWindowProc(msg, wp, lp);
}

void CKWaitingBar::Release() {
  if (memory_) {
    // The DC gets its first objects back so that the bar's own pen and bitmap are deselected
    // before they are deleted.
    if (oldBitmap_) ::SelectObject(memory_.get(), oldBitmap_);
    if (oldPen_) ::SelectObject(memory_.get(), oldPen_);
  }
  oldBitmap_ = oldPen_ = nullptr;
  memory_.reset();
  bitmap_.reset();
  pen_.reset();
  created_ = false;
}

LRESULT CKWaitingBar::OnDestroy(UINT msg, WPARAM wp, LPARAM lp, BOOL&) {
  Stop();
  Release();
  return DefWindowProc(msg, wp, lp);
}
