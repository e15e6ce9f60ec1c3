// The tray's HTML tooltip: a top-level pop-up that shows CPPHtmlDrawer text at a screen
// point after a show delay (timer 258), framed and padded, and tells its notification
// window when it appears and goes.
#pragma once

#include <windows.h>

#include <string>

#include "html_drawer.h"
#include "wnd.h"

namespace pptooltip {

class CPPToolTip : public CWindowImpl<CPPToolTip> {
 public:
  DECLARE_WND_CLASS_EX(L"Rivlo_PPToolTip", CS_HREDRAW | CS_VREDRAW, COLOR_INFOBK)

  // The timer that runs while the tip waits to appear.
  static constexpr UINT_PTR kShowTimer = 258;
  // wParam of the notification message.
  enum : WPARAM { kNotifyShown = 1, kNotifyHidden = 2 };

  // A hidden tip window owned by `parent`.
  bool Create(HWND parent);
  // Where kNotifyShown and kNotifyHidden go (lParam: the tip window).
  void SetNotify(HWND window, UINT message) {
    notifyWindow_ = window;
    notifyMessage_ = message;
  }
  void SetBorder(COLORREF color, int width = 1) {
    borderColor_ = color;
    borderWidth_ = width;
  }
  void SetColorBk(COLORREF color) { background_ = color; }
  void SetTextColor(COLORREF color) { drawer_.SetTextColor(color); }
  void SetMargins(int margin) { margin_ = margin; }
  // Free text wraps at this width; a table keeps the widths its cells give.
  void SetMaxTipWidth(int width) { maxWidth_ = width; }
  void SetShowDelay(UINT milliseconds) { delay_ = milliseconds; }
  void SetFont(const LOGFONTW& font) { drawer_.SetFont(font); }
  CPPHtmlDrawer& Drawer() { return drawer_; }

  // Shows `html` with the tip's top-left corner at the screen point (kept on the
  // point's monitor) once the show delay is over.
  void ShowHelpTooltip(POINT screen, const std::wstring& html);
  // Hides the tip, and forgets it when it is still waiting to appear.
  void HideTooltip();

  bool IsWaiting() const { return waiting_; }
  bool IsShown() const { return hwnd_ && ::IsWindowVisible(hwnd_); }
  const std::wstring& Html() const { return html_; }
  void Paint(HDC dc);

  BEGIN_MSG_MAP(CPPToolTip)
  MESSAGE_HANDLER(WM_PAINT, OnPaint)
  MESSAGE_HANDLER(WM_PRINTCLIENT, OnPaint)
  MESSAGE_HANDLER(WM_ERASEBKGND, OnEraseBackground)
  MESSAGE_HANDLER(WM_TIMER, OnTimer)
  MESSAGE_HANDLER(WM_MOUSEACTIVATE, OnMouseActivate)
  MESSAGE_HANDLER(WM_LBUTTONDOWN, OnClick)
  END_MSG_MAP()

 private:
  LRESULT OnPaint(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnEraseBackground(UINT, WPARAM, LPARAM, BOOL&) { return 1; }
  LRESULT OnTimer(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnMouseActivate(UINT, WPARAM, LPARAM, BOOL&) { return MA_NOACTIVATE; }
  LRESULT OnClick(UINT, WPARAM, LPARAM, BOOL&) {
    HideTooltip();
    return 0;
  }
  void ShowNow();
  void Notify(WPARAM what);

  CPPHtmlDrawer drawer_;
  std::wstring html_;
  POINT point_ = {0, 0};
  HWND notifyWindow_ = nullptr;
  UINT notifyMessage_ = 0;
  COLORREF borderColor_ = RGB(0, 0, 0);
  int borderWidth_ = 1;
  COLORREF background_ = RGB(255, 255, 225);
  int margin_ = 4;
  int maxWidth_ = 300;
  UINT delay_ = 500;
  bool waiting_ = false;
};

}  // namespace pptooltip
