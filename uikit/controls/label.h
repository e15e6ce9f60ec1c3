// The wizard pages' labels: CKLabel (a static whose colours and fonts follow the mouse
// and that can act as a link) and CHyperlinkStatic (a self-drawn underlined link text
// that posts its owner a message when clicked).
#pragma once

#include <windows.h>

#include <string>

#include "ctrl.h"
#include "scoped_handle.h"
#include "wnd.h"

class CKLabel : public CStatic {
 public:
  CKLabel();

  void RecreateFonts();
  // Link look: 0xB84A00, 0x0000FF while hovered, underlined, SS_NOTIFY, hand cursor.
  void SetLinkStyle();
  // Sets the text and makes the control exactly as large as the text in its font.
  void SetTextAndFit(const wchar_t* text);

  void SetTextColor(COLORREF color) { textColor_ = color; }
  void SetHoverColor(COLORREF color) { hoverColor_ = color; }
  LOGFONTW& normalLogFont() { return normalLf_; }
  LOGFONTW& hoverLogFont() { return hoverLf_; }
  bool hovered() const { return hover_; }
  bool isLink() const { return link_; }
  COLORREF textColor() const { return textColor_; }
  COLORREF hoverColor() const { return hoverColor_; }
  // The stock DEFAULT_GUI_FONT until RecreateFonts made fonts of the descriptions.
  HFONT normalFont() const;
  HFONT hoverFont() const;

  BEGIN_MSG_MAP(CKLabel)
  MESSAGE_HANDLER(OCM_CTLCOLORSTATIC, OnCtlColor)
  MESSAGE_HANDLER(WM_NCHITTEST, OnNcHitTest)
  MESSAGE_HANDLER(WM_MOUSEMOVE, OnMouseMove)
  MESSAGE_HANDLER(WM_MOUSELEAVE, OnMouseLeave)
  MESSAGE_HANDLER(WM_SETCURSOR, OnSetCursor)
  MESSAGE_HANDLER(WM_LBUTTONDOWN, OnLButtonDown)
  END_MSG_MAP()

 private:
  LRESULT OnCtlColor(UINT, WPARAM wp, LPARAM, BOOL&);
  LRESULT OnNcHitTest(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnMouseMove(UINT, WPARAM, LPARAM, BOOL& handled);
  LRESULT OnMouseLeave(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnSetCursor(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnLButtonDown(UINT, WPARAM, LPARAM, BOOL&);
  void Repaint();

  COLORREF textColor_ = 0;
  COLORREF hoverColor_ = 0;
  HBRUSH background_;  // the system's COLOR_BTNFACE brush, never deleted
  bool link_ = false;
  bool hover_ = false;
  LOGFONTW normalLf_ = {};
  LOGFONTW hoverLf_ = {};
  platform::ScopedFont normalFont_;  // none: the stock font
  platform::ScopedFont hoverFont_;
};

class CHyperlinkStatic : public CStatic {
 public:
  CHyperlinkStatic();
  ~CHyperlinkStatic() override;

  // The window that gets `message` (wParam 0, lParam 0) when the text is clicked.
  void SetNotify(HWND window, UINT message) {
    notifyWindow_ = window;
    notifyMessage_ = message;
  }
  void SetLinkColor(COLORREF color) { linkColor_ = color; }
  const std::wstring& text() const { return text_; }
  SIZE extent() const { return extent_; }
  bool extentMeasured() const { return extentMeasured_; }
  HFONT font() const { return font_.get(); }

  BEGIN_MSG_MAP(CHyperlinkStatic)
  MESSAGE_HANDLER(WM_PAINT, OnPaint)
  MESSAGE_HANDLER(WM_MOUSEMOVE, OnMouseMove)
  MESSAGE_HANDLER(WM_MOUSELEAVE, OnMouseLeave)
  MESSAGE_HANDLER(WM_LBUTTONDOWN, OnLButtonDown)
  MESSAGE_HANDLER(WM_DESTROY, OnDestroy)
  END_MSG_MAP()

 protected:
  void PreSubclassWindow() override;

 private:
  LRESULT OnPaint(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnMouseMove(UINT, WPARAM, LPARAM lp, BOOL& handled);
  LRESULT OnMouseLeave(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnLButtonDown(UINT, WPARAM, LPARAM lp, BOOL& handled);
  LRESULT OnDestroy(UINT, WPARAM, LPARAM, BOOL& handled);
  void MakeFont();
  void MeasureExtent();
  bool InExtent(LPARAM lp) const;

  COLORREF linkColor_ = 0xFF0000;
  UINT notifyMessage_ = 0;
  HWND notifyWindow_ = nullptr;
  std::wstring text_;
  platform::ScopedFont font_;
  SIZE extent_ = {0, 0};
  bool fontMade_ = false;
  bool tracking_ = false;
  bool extentMeasured_ = false;
  HCURSOR hand_;
  HCURSOR arrow_;
};
