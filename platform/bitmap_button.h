// A WTL-style bitmap button: a window that shows one image of an image list for each of
// its states (normal, pressed, under the mouse, disabled) and reports a click to its
// parent as WM_COMMAND (BN_CLICKED), like a push button.
#pragma once

#include <windows.h>
#include <commctrl.h>

#include "gdi.h"
#include "wnd.h"

// Extended styles.
enum : DWORD {
  BMPBTN_HOVER = 0x00000001,           // the hover image while the mouse is over it
  BMPBTN_AUTOSIZE = 0x00000008,        // sized to one image when the list is set
  BMPBTN_SHAREIMAGELISTS = 0x00000010  // the image list is not destroyed with the button
};

template <class T, class TBase = CWnd>
class CBitmapButtonImpl : public CWindowImpl<T, TBase> {
 public:
  enum { kNormal = 0, kPushed = 1, kHover = 2, kDisabled = 3 };

  ~CBitmapButtonImpl() override {
    if (!(extendedStyle_ & BMPBTN_SHAREIMAGELISTS) && images_) ImageList_Destroy(images_);
  }

  DWORD GetBitmapButtonExtendedStyle() const { return extendedStyle_; }
  // Only the bits in mask (all when 0) change; the previous style.
  DWORD SetBitmapButtonExtendedStyle(DWORD style, DWORD mask = 0) {
    DWORD previous = extendedStyle_;
    extendedStyle_ = mask ? (extendedStyle_ & ~mask) | (style & mask) : style;
    return previous;
  }
  HIMAGELIST GetImageList() const { return images_; }
  // The list that was set before; with BMPBTN_AUTOSIZE the window takes one image's size.
  HIMAGELIST SetImageList(HIMAGELIST images) {
    HIMAGELIST previous = images_;
    images_ = images;
    if ((extendedStyle_ & BMPBTN_AUTOSIZE) && this->IsWindow()) SizeToImage();
    return previous;
  }
  // Image indexes per state; -1 leaves a state on the normal image.
  void SetImages(int normal, int pushed = -1, int hover = -1, int disabled = -1) {
    index_[kNormal] = normal;
    index_[kPushed] = pushed;
    index_[kHover] = hover;
    index_[kDisabled] = disabled;
  }
  int GetImage(int state) const { return index_[state]; }
  bool SizeToImage() {
    int cx = 0, cy = 0;
    if (!images_ || !ImageList_GetIconSize(images_, &cx, &cy)) return false;
    return this->SetWindowPos(nullptr, 0, 0, cx, cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  bool IsHovered() const { return hover_; }
  bool IsPushed() const { return pushed_; }

  // The image index the button shows now.
  int CurrentImage() const {
    int state = kNormal;
    if (!::IsWindowEnabled(this->hwnd_)) {
      state = kDisabled;
    } else if (pushed_ && hover_) {
      state = kPushed;
    } else if ((extendedStyle_ & BMPBTN_HOVER) && hover_) {
      state = kHover;
    }
    return index_[state] >= 0 ? index_[state] : index_[kNormal];
  }

  BEGIN_MSG_MAP(CBitmapButtonImpl)
  MESSAGE_HANDLER(WM_PAINT, OnPaint)
  MESSAGE_HANDLER(WM_PRINTCLIENT, OnPaint)
  MESSAGE_HANDLER(WM_ERASEBKGND, OnEraseBackground)
  MESSAGE_HANDLER(WM_LBUTTONDOWN, OnLButtonDown)
  MESSAGE_HANDLER(WM_LBUTTONDBLCLK, OnLButtonDown)
  MESSAGE_HANDLER(WM_LBUTTONUP, OnLButtonUp)
  MESSAGE_HANDLER(WM_CAPTURECHANGED, OnCaptureChanged)
  MESSAGE_HANDLER(WM_MOUSEMOVE, OnMouseMove)
  MESSAGE_HANDLER(WM_MOUSELEAVE, OnMouseLeave)
  MESSAGE_HANDLER(WM_KEYUP, OnKeyUp)
  MESSAGE_HANDLER(WM_ENABLE, OnStateChange)
  MESSAGE_HANDLER(WM_SETFOCUS, OnStateChange)
  MESSAGE_HANDLER(WM_KILLFOCUS, OnStateChange)
  END_MSG_MAP()

 protected:
  LRESULT OnPaint(UINT msg, WPARAM wp, LPARAM, BOOL&) {
    platform::PaintInto(this->hwnd_, msg, wp, [this](HDC dc) { Paint(dc); });
    return 0;
  }
  LRESULT OnEraseBackground(UINT, WPARAM, LPARAM, BOOL&) { return 1; }
  LRESULT OnLButtonDown(UINT, WPARAM, LPARAM, BOOL&) {
    ::SetCapture(this->hwnd_);
    if (::GetFocus() != this->hwnd_) ::SetFocus(this->hwnd_);
    pushed_ = true;
    hover_ = true;
    this->Invalidate(false);
    return 0;
  }
  LRESULT OnLButtonUp(UINT, WPARAM, LPARAM lp, BOOL&) {
    bool click = pushed_ && Inside(lp);
    pushed_ = false;
    if (::GetCapture() == this->hwnd_) ::ReleaseCapture();
    this->Invalidate(false);
    if (click) Click();
    return 0;
  }
  LRESULT OnCaptureChanged(UINT, WPARAM, LPARAM, BOOL&) {
    if (pushed_) {
      pushed_ = false;
      this->Invalidate(false);
    }
    return 0;
  }
  LRESULT OnMouseMove(UINT, WPARAM, LPARAM lp, BOOL&) {
    bool inside = Inside(lp);
    if (inside != hover_) {
      hover_ = inside;
      this->Invalidate(false);
    }
    if (inside && !tracking_) {
      TRACKMOUSEEVENT track = {sizeof(track), TME_LEAVE, this->hwnd_, 0};
      tracking_ = ::TrackMouseEvent(&track) != FALSE;
    }
    return 0;
  }
  LRESULT OnMouseLeave(UINT, WPARAM, LPARAM, BOOL&) {
    tracking_ = false;
    if (hover_ && ::GetCapture() != this->hwnd_) {
      hover_ = false;
      this->Invalidate(false);
    }
    return 0;
  }
  LRESULT OnKeyUp(UINT, WPARAM wp, LPARAM, BOOL& handled) {
    if (wp != VK_SPACE) {
      handled = FALSE;
      return 0;
    }
    Click();
    return 0;
  }
  LRESULT OnStateChange(UINT, WPARAM, LPARAM, BOOL& handled) {
    this->Invalidate(false);
    handled = FALSE;
    return 0;
  }

  void Paint(HDC dc) {
    if (!images_) return;
    ImageList_Draw(images_, CurrentImage(), dc, 0, 0, ILD_NORMAL);
  }
  bool Inside(LPARAM lp) const {
    POINT p = {static_cast<short>(LOWORD(lp)), static_cast<short>(HIWORD(lp))};
    RECT client = this->GetClientRect();
    return ::PtInRect(&client, p) != FALSE;
  }
  void Click() {
    HWND parent = this->GetParent();
    if (parent)
      ::SendMessageW(parent, WM_COMMAND, MAKEWPARAM(this->GetDlgCtrlID(), BN_CLICKED),
                     reinterpret_cast<LPARAM>(this->hwnd_));
  }

  HIMAGELIST images_ = nullptr;
  DWORD extendedStyle_ = 0;
  int index_[4] = {-1, -1, -1, -1};
  bool hover_ = false;
  bool pushed_ = false;
  bool tracking_ = false;
};
