// CTagTextList: the updater's owner-drawn list box whose every row is one tag-text view.
// It turns mouse messages into run events, makes clicks from a press and a release on
// the same link, shows tips in a tooltip, sets the hand cursor over links, and tells its
// parent about a clicked link with WM_TAGLINK_CLICK. The parent reflects the owner-draw
// messages (REFLECT_NOTIFICATIONS, which CDialog's map holds).
#pragma once

#include <windows.h>
#include <commctrl.h>

#include <string>

#include "ctrl.h"
#include "scoped_handle.h"
#include "tag_text.h"
#include "tag_text_view.h"
#include "wnd.h"

// Sent to the list's parent: wParam = button (1 left, 16 middle, 2 right) | 4 with shift
// | 8 with control; lParam = the link target (wide text, valid during the call).
const UINT WM_TAGLINK_CLICK = WM_USER + 0x300;

// The row icons belong to the list once it is handed them.
struct ImageListTraits {
  using Handle = HIMAGELIST;
  static Handle Invalid() { return nullptr; }
  static bool IsValid(Handle h) { return h != nullptr; }
  static void Close(Handle h) { ImageList_Destroy(h); }
};

class CTagTextList : public CListBox, public IKTagViewHost {
 public:
  // The styles the list needs; a template should create it with them.
  static constexpr DWORD kListStyles =
      LBS_NOTIFY | LBS_OWNERDRAWVARIABLE | LBS_HASSTRINGS | LBS_DISABLENOSCROLL;
  static constexpr UINT_PTR kLeaveTimer = 4095;

  CTagTextList() = default;
  ~CTagTextList() override;

  bool Create(DWORD style, const RECT& r, HWND parent, UINT id);

  // A row from mark-up: its index, -1 for an empty text, -2 on any failure (no row left).
  int AddTagText(const wchar_t* text, int iconIndex, COLORREF color);

  // What the owner page sets: the rows' font, the cursor over links, the row icons (the
  // list destroys them with its window) and the row background (0x1000000 or more: the
  // row is not filled).
  void SetRowFont(const LOGFONTW& font) { font_ = font; }
  void SetHandCursor(HCURSOR cursor) { hand_ = cursor; }
  void SetImageList(HIMAGELIST images) { images_.reset(images); }
  void SetBackgroundColor(COLORREF color) { background_ = color; }

  CTagTextView* RowView(int row) const;
  CTagTextView* hoverView() const { return hoverView_.get(); }
  IKVisualObject* tipRun() const { return tipRun_.get(); }
  IKVisualObject* pressedRun(int button) const { return pressed_[button].get(); }
  HWND tooltip() const { return tip_.GetSafeHwnd(); }
  bool mouseInside() const { return inside_; }

  // IUnknown: the list's one reference is never given up.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;
  // IKEventNotify: link clicks.
  HRESULT STDMETHODCALLTYPE OnEvent(void* cookie, KEvent* event) override;
  // IKTagViewHost: the row views' invalidation and tips.
  BOOL STDMETHODCALLTYPE InvalidateView(IKObjectContainer* view, const RECT* rect,
                                        BOOL updateNow) override;
  BOOL STDMETHODCALLTYPE ShowTip(int length, const char* text, POINT at,
                                 IKVisualObject* run) override;

  BEGIN_MSG_MAP(CTagTextList)
  MESSAGE_HANDLER(WM_MOUSEMOVE, OnMouse)
  MESSAGE_HANDLER(WM_LBUTTONDOWN, OnMouse)
  MESSAGE_HANDLER(WM_LBUTTONUP, OnMouse)
  MESSAGE_HANDLER(WM_LBUTTONDBLCLK, OnMouse)
  MESSAGE_HANDLER(WM_RBUTTONDOWN, OnMouse)
  MESSAGE_HANDLER(WM_RBUTTONUP, OnMouse)
  MESSAGE_HANDLER(WM_RBUTTONDBLCLK, OnMouse)
  MESSAGE_HANDLER(WM_MBUTTONDOWN, OnMouse)
  MESSAGE_HANDLER(WM_MBUTTONUP, OnMouse)
  MESSAGE_HANDLER(WM_MBUTTONDBLCLK, OnMouse)
  MESSAGE_HANDLER(WM_SETCURSOR, OnSetCursor)
  MESSAGE_HANDLER(WM_TIMER, OnTimer)
  MESSAGE_HANDLER(WM_DESTROY, OnDestroy)
  MESSAGE_HANDLER(OCM_DRAWITEM, OnDrawItem)
  MESSAGE_HANDLER(OCM_MEASUREITEM, OnMeasureItem)
  MESSAGE_HANDLER(OCM_DELETEITEM, OnDeleteItem)
  END_MSG_MAP()

 protected:
  void PreSubclassWindow() override;

 private:
  LRESULT OnMouse(UINT msg, WPARAM wp, LPARAM lp, BOOL& handled);
  LRESULT OnSetCursor(UINT msg, WPARAM wp, LPARAM lp, BOOL& handled);
  LRESULT OnTimer(UINT msg, WPARAM wp, LPARAM lp, BOOL& handled);
  LRESULT OnDestroy(UINT msg, WPARAM wp, LPARAM lp, BOOL& handled);
  LRESULT OnDrawItem(UINT msg, WPARAM wp, LPARAM lp, BOOL& handled);
  LRESULT OnMeasureItem(UINT msg, WPARAM wp, LPARAM lp, BOOL& handled);
  LRESULT OnDeleteItem(UINT msg, WPARAM wp, LPARAM lp, BOOL& handled);

  // The mouse handling of the ten mouse messages; true consumes the message.
  bool HandleMouse(UINT msg, WPARAM wp, LPARAM lp);
  // Press and release make a click; true when a listener handled it.
  bool SynthesizeClick(IKVisualObject* run, const KEvent& event);
  // The row view under a client point and the point in row coordinates.
  CTagTextView* ViewAt(POINT pt, POINT* local) const;
  KComRef<IKVisualObject> RunUnderCursor() const;
  void ReleaseRows();

  KComRef<CTagTextView> hoverView_;
  KComRef<IKVisualObject> tipRun_;
  KComRef<IKVisualObject> pressed_[3];
  CLSID classId_ = {};
  LOGFONTW font_ = {};
  bool inside_ = false;
  HCURSOR hand_ = nullptr;
  platform::ScopedHandle<ImageListTraits> images_;
  int leftMargin_ = 24, topMargin_ = 2, rightMargin_ = 6, lineSpacing_ = 2;
  COLORREF background_ = 0xFFFFFF;
  CToolTipCtrl tip_;
  CTagTextView* pending_ = nullptr;
  LONG refs_ = 1;
};
