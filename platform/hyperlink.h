// A WTL-style hyperlink: a window that draws its text as a link (blue, underlined as its
// extended style says), shows the hand cursor and an optional tool tip, and on a click
// (a button release inside it while it holds the capture, or Enter or Space) either
// reports WM_COMMAND to its parent (HLINK_COMMANDBUTTON) or opens its link.
#pragma once

#include <windows.h>
#include <commctrl.h>
#include <shellapi.h>

#include <string>

#include "ctrl.h"
#include "gdi.h"
#include "scoped_handle.h"
#include "wnd.h"

// Extended styles.
enum : DWORD {
  HLINK_UNDERLINED = 0x00000000,
  HLINK_NOTUNDERLINED = 0x00000001,
  HLINK_UNDERLINEHOVER = 0x00000002,  // the link font only while the mouse is over it
  HLINK_COMMANDBUTTON = 0x00000004    // a click is WM_COMMAND to the parent
};

template <class T, class TBase = CWnd>
class CHyperLinkImpl : public CWindowImpl<T, TBase> {
 public:
  DWORD GetHyperLinkExtendedStyle() const { return extendedStyle_; }
  DWORD SetHyperLinkExtendedStyle(DWORD style) {
    DWORD previous = extendedStyle_;
    extendedStyle_ = style;
    return previous;
  }
  // The link's target (its text when none is set).
  void SetHyperLink(const wchar_t* target) { target_ = target ? target : L""; }
  // The font while the link is drawn as a link; the object owns it. Without one, Init
  // makes the window font underlined.
  void SetLinkFont(platform::ScopedFont font) { linkFont_ = std::move(font); }
  HFONT GetLinkFont() const { return linkFont_.get(); }
  void SetToolTipText(const wchar_t* text) { toolTipText_ = text ? text : L""; }
  const std::wstring& GetToolTipText() const { return toolTipText_; }
  CToolTipCtrl& GetToolTip() { return toolTip_; }
  bool IsHovering() const { return hover_; }
  COLORREF GetLinkColor() const { return linkColor_; }

  // Call once the window exists: the link font and the tool tip.
  void Init() {
    if (!linkFont_) {
      LOGFONTW font = {};
      HFONT windowFont = this->GetFont();
      if (!windowFont) windowFont = static_cast<HFONT>(::GetStockObject(DEFAULT_GUI_FONT));
      ::GetObjectW(windowFont, sizeof(font), &font);
      font.lfUnderline = TRUE;
      linkFont_.reset(::CreateFontIndirectW(&font));
    }
    if (!toolTipText_.empty() && !toolTip_.IsWindow() && toolTip_.Create(this->hwnd_, 0)) {
      TOOLINFOW tool = {};
      tool.cbSize = TTTOOLINFOW_V2_SIZE;  // comctl32 5 refuses the larger record
      tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
      tool.hwnd = this->hwnd_;
      tool.uId = reinterpret_cast<UINT_PTR>(this->hwnd_);
      tool.lpszText = const_cast<wchar_t*>(toolTipText_.c_str());
      toolTip_.AddTool(&tool);
    }
  }

  // Reports the click or opens the link.
  void Navigate() {
    if (extendedStyle_ & HLINK_COMMANDBUTTON) {
      HWND parent = this->GetParent();
      if (parent)
        ::SendMessageW(parent, WM_COMMAND, MAKEWPARAM(this->GetDlgCtrlID(), 0),
                       reinterpret_cast<LPARAM>(this->hwnd_));
      return;
    }
    std::wstring target = target_.empty() ? this->GetWindowText() : target_;
    if (!target.empty())
      ::ShellExecuteW(this->hwnd_, L"open", target.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
  }

  BEGIN_MSG_MAP(CHyperLinkImpl)
  MESSAGE_HANDLER(WM_PAINT, OnPaint)
  MESSAGE_HANDLER(WM_PRINTCLIENT, OnPaint)
  MESSAGE_HANDLER(WM_ERASEBKGND, OnEraseBackground)
  MESSAGE_HANDLER(WM_SETCURSOR, OnSetCursor)
  MESSAGE_HANDLER(WM_MOUSEMOVE, OnMouseMove)
  MESSAGE_HANDLER(WM_MOUSELEAVE, OnMouseLeave)
  MESSAGE_HANDLER(WM_LBUTTONDOWN, OnLButtonDown)
  MESSAGE_HANDLER(WM_LBUTTONUP, OnLButtonUp)
  MESSAGE_HANDLER(WM_KEYDOWN, OnKeyDown)
  MESSAGE_HANDLER(WM_GETDLGCODE, OnGetDlgCode)
  MESSAGE_HANDLER(WM_SETFOCUS, OnFocus)
  MESSAGE_HANDLER(WM_KILLFOCUS, OnFocus)
  MESSAGE_HANDLER(WM_SETFONT, OnSetFont)
  MESSAGE_HANDLER(WM_GETFONT, OnGetFont)
  END_MSG_MAP()

 protected:
  LRESULT OnPaint(UINT msg, WPARAM wp, LPARAM, BOOL&) {
    platform::PaintInto(this->hwnd_, msg, wp, [this](HDC dc) { Paint(dc); });
    return 0;
  }
  LRESULT OnEraseBackground(UINT, WPARAM, LPARAM, BOOL&) { return 1; }
  LRESULT OnSetCursor(UINT, WPARAM, LPARAM, BOOL&) {
    ::SetCursor(::LoadCursorW(nullptr, IDC_HAND));
    return TRUE;
  }
  LRESULT OnMouseMove(UINT, WPARAM, LPARAM lp, BOOL&) {
    POINT p = {static_cast<short>(LOWORD(lp)), static_cast<short>(HIWORD(lp))};
    RECT client = this->GetClientRect();
    bool inside = ::PtInRect(&client, p) != FALSE;
    if (inside != hover_) {
      hover_ = inside;
      this->Invalidate(true);
      if (inside) {
        TRACKMOUSEEVENT track = {sizeof(track), TME_LEAVE, this->hwnd_, 0};
        ::TrackMouseEvent(&track);
      }
    }
    return 0;
  }
  LRESULT OnMouseLeave(UINT, WPARAM, LPARAM, BOOL&) {
    if (hover_) {
      hover_ = false;
      this->Invalidate(true);
    }
    return 0;
  }
  LRESULT OnLButtonDown(UINT, WPARAM, LPARAM, BOOL&) {
    ::SetFocus(this->hwnd_);
    ::SetCapture(this->hwnd_);
    return 0;
  }
  LRESULT OnLButtonUp(UINT, WPARAM, LPARAM lp, BOOL&) {
    if (::GetCapture() != this->hwnd_) return 0;
    ::ReleaseCapture();
    POINT p = {static_cast<short>(LOWORD(lp)), static_cast<short>(HIWORD(lp))};
    RECT client = this->GetClientRect();
    if (::PtInRect(&client, p)) Navigate();
    return 0;
  }
  LRESULT OnKeyDown(UINT, WPARAM wp, LPARAM, BOOL& handled) {
    if (wp != VK_RETURN && wp != VK_SPACE) {
      handled = FALSE;
      return 0;
    }
    Navigate();
    return 0;
  }
  LRESULT OnGetDlgCode(UINT, WPARAM, LPARAM, BOOL&) { return DLGC_WANTCHARS; }
  LRESULT OnFocus(UINT, WPARAM, LPARAM, BOOL&) {
    this->Invalidate(true);
    return 0;
  }

  // The window font is the caller's (not owned).
  LRESULT OnSetFont(UINT, WPARAM wp, LPARAM lp, BOOL&) {
    font_ = reinterpret_cast<HFONT>(wp);
    if (LOWORD(lp)) this->Invalidate(true);
    return 0;
  }
  LRESULT OnGetFont(UINT, WPARAM, LPARAM, BOOL&) { return reinterpret_cast<LRESULT>(font_); }

  // Whether the link font is the one drawn now.
  bool DrawsLinkFont() const {
    if (extendedStyle_ & HLINK_NOTUNDERLINED) return false;
    if (extendedStyle_ & HLINK_UNDERLINEHOVER) return hover_;
    return true;
  }

  void Paint(HDC dc) {
    RECT client = this->GetClientRect();
    HWND parent = this->GetParent();
    auto brush = reinterpret_cast<HBRUSH>(
        parent ? ::SendMessageW(parent, WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc),
                                reinterpret_cast<LPARAM>(this->hwnd_))
               : 0);
    ::FillRect(dc, &client, brush ? brush : ::GetSysColorBrush(COLOR_BTNFACE));
    platform::ScopedSaveDc saved(dc);
    HFONT font = DrawsLinkFont() && linkFont_ ? linkFont_.get() : this->GetFont();
    if (font) ::SelectObject(dc, font);
    ::SetBkMode(dc, TRANSPARENT);
    ::SetTextColor(dc, linkColor_);
    std::wstring text = this->GetWindowText();
    ::DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &client,
                DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    if (::GetFocus() == this->hwnd_) ::DrawFocusRect(dc, &client);
  }

  DWORD extendedStyle_ = HLINK_UNDERLINED;
  std::wstring target_;
  std::wstring toolTipText_;
  platform::ScopedFont linkFont_;
  CToolTipCtrl toolTip_;
  COLORREF linkColor_ = RGB(0, 0, 255);
  HFONT font_ = nullptr;
  bool hover_ = false;
};
