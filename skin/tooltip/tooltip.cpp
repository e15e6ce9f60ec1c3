/*
 * Runs a tooltip window from request to screen. ShowHelpTooltip stores the text and point, then
 * either calls ShowNow at once or starts a timer whose tick, in OnTimer, calls it. ShowNow has the
 * drawer lay out the text, sizes and places the window, and reports it; painting later draws that
 * prepared layout. HideTooltip cancels a pending wait as well as a visible tip. Create must have
 * succeeded first, since showing and hiding do nothing without a window.
 */
#include "tooltip.h"

#include <algorithm>

#include "dui_draw.h"
#include "gdi.h"

namespace pptooltip {

bool CPPToolTip::Create(HWND parent) {
  if (IsWindow()) return true;
  // Not of zero size: Wine keeps a window made empty below the windows made after it.
  RECT r = {0, 0, 1, 1};
  return CWindowImpl<CPPToolTip>::Create(parent, &r, nullptr, WS_POPUP,
                                         WS_EX_TOOLWINDOW | WS_EX_TOPMOST) != nullptr;
}

void CPPToolTip::ShowHelpTooltip(POINT screen, const std::wstring& html) {
  if (!IsWindow()) return;
  point_ = screen;
  html_ = html;
  if (delay_ == 0) {
    ShowNow();
    return;
  }
  // If no timer can be started, the tip appears at once instead of being lost.
  waiting_ = SetTimer(kShowTimer, delay_) != 0;
  if (!waiting_) ShowNow();
}

void CPPToolTip::HideTooltip() {
  if (!IsWindow()) return;
  if (waiting_) {
    KillTimer(kShowTimer);
    waiting_ = false;
  }
  // A tip that was still waiting was never announced, so only a visible one sends kNotifyHidden.
  if (::IsWindowVisible(hwnd_)) {
    ShowWindow(SW_HIDE);
    Notify(kNotifyHidden);
  }
}

LRESULT CPPToolTip::OnTimer(UINT, WPARAM wp, LPARAM, BOOL& handled) {
  if (wp != kShowTimer) {
    handled = FALSE;
    return 0;
  }
  // A window timer repeats until it is killed, so this makes the delay a single tick.
  KillTimer(kShowTimer);
  // A tick already queued when the tip was hidden or shown at once shows nothing.
  if (!waiting_) return 0;
  waiting_ = false;
  ShowNow();
  return 0;
}

void CPPToolTip::ShowNow() {
  SIZE content;
  {
    CClientDC screen(nullptr);
    content = drawer_.PrepareOutput(screen.GetSafeHdc(), html_, maxWidth_);
  }
  int frame = margin_ + borderWidth_;
  // Kept on the point's monitor, and never larger than it: cell widths come with the
  // text.
  MONITORINFO monitor = {sizeof(monitor), {0, 0, 0, 0}, {0, 0, 0, 0}, 0};
  ::GetMonitorInfoW(::MonitorFromPoint(point_, MONITOR_DEFAULTTONEAREST), &monitor);
  const RECT& work = monitor.rcWork;
  int width = std::min<int>(content.cx + 2 * frame, work.right - work.left);
  int height = std::min<int>(content.cy + 2 * frame, work.bottom - work.top);
  // With a work area from 0 to 1920, content 200 wide and a frame of 5 (margin 4, border 1), the
  // width is 210; a point at x 1800 is pulled back to 1710.
  int x = std::max<int>(work.left, std::min<int>(point_.x, work.right - width));
  int y = std::max<int>(work.top, std::min<int>(point_.y, work.bottom - height));
  SetWindowPos(HWND_TOPMOST, x, y, width, height, SWP_NOACTIVATE | SWP_SHOWWINDOW);
  UpdateWindow();
  Notify(kNotifyShown);
}

void CPPToolTip::Notify(WPARAM what) {
  if (notifyWindow_ && notifyMessage_)
    ::SendMessageW(notifyWindow_, notifyMessage_, what, reinterpret_cast<LPARAM>(hwnd_));
}

LRESULT CPPToolTip::OnPaint(UINT msg, WPARAM wp, LPARAM, BOOL&) {
  platform::PaintInto(hwnd_, msg, wp, [this](HDC dc) { Paint(dc); });
  return 0;
}

void CPPToolTip::Paint(HDC dc) {
  RECT client = GetClientRect();
  VQGUI::FillSolidRect(dc, client, background_);
  platform::ScopedBrush border(::CreateSolidBrush(borderColor_));
  RECT edge = client;
  // Each pass draws a frame one pixel thick and steps inwards, so borderWidth_ passes give the
  // full border.
  for (int i = 0; i < borderWidth_; ++i) {
    ::FrameRect(dc, &edge, border.get());
    ::InflateRect(&edge, -1, -1);
  }
  int frame = margin_ + borderWidth_;
  drawer_.DrawPreparedOutput(dc, POINT{frame, frame});
}

}  // namespace pptooltip
