// Thin wrappers of standard controls over CWnd: each call is the control message it
// stands for. A wrapper binds nothing by itself; a class that handles the control's
// messages derives from it and subclasses the control (SubclassWindow/SubclassDlgItem)
// or creates it (Create).
//
// The WTL-style templates (CStaticT<TBase>, CButtonT<TBase>, ...) put the same calls and
// the control's window class name (GetWndClassName) over any window holder, so a class
// of another hierarchy (the skin kit's SkinWindow) can be a button; the MFC-style
// CStatic and CButton are those templates over CWnd.
#pragma once

#include <windows.h>
#include <commctrl.h>

#include "wnd.h"

// ---- WTL-style templates --------------------------------------------------------------

template <class TBase = CWnd>
class CStaticT : public TBase {
 public:
  using TBase::TBase;
  static const wchar_t* GetWndClassName() { return L"STATIC"; }
  // The bitmap the static showed before (an SS_BITMAP static shows `bitmap`).
  HBITMAP SetBitmap(HBITMAP bitmap) {
    return reinterpret_cast<HBITMAP>(
        this->SendMessage(STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(bitmap)));
  }
};

template <class TBase = CWnd>
class CButtonT : public TBase {
 public:
  using TBase::TBase;
  static const wchar_t* GetWndClassName() { return L"BUTTON"; }
  int GetCheck() const { return static_cast<int>(this->SendMessage(BM_GETCHECK)); }
  void SetCheck(int check) { this->SendMessage(BM_SETCHECK, static_cast<WPARAM>(check)); }
  UINT GetState() const { return static_cast<UINT>(this->SendMessage(BM_GETSTATE)); }
};

// Controls that are only ever created and handed their parent's font: the class name.
#define RIVLO_CONTROL_TEMPLATE(name, windowClass)                   \
  template <class TBase = CWnd>                                     \
  class name : public TBase {                                       \
   public:                                                          \
    using TBase::TBase;                                             \
    static const wchar_t* GetWndClassName() { return windowClass; } \
  };
RIVLO_CONTROL_TEMPLATE(CComboBoxT, L"COMBOBOX")
RIVLO_CONTROL_TEMPLATE(CListBoxT, L"LISTBOX")
RIVLO_CONTROL_TEMPLATE(CListViewCtrlT, WC_LISTVIEWW)
RIVLO_CONTROL_TEMPLATE(CTreeViewCtrlT, WC_TREEVIEWW)
RIVLO_CONTROL_TEMPLATE(CTabCtrlT, WC_TABCONTROLW)
RIVLO_CONTROL_TEMPLATE(CEditT, L"EDIT")
RIVLO_CONTROL_TEMPLATE(CHotKeyCtrlT, HOTKEY_CLASSW)
RIVLO_CONTROL_TEMPLATE(CRichEditCtrlT, L"RichEdit20W")
RIVLO_CONTROL_TEMPLATE(CDateTimePickerCtrlT, DATETIMEPICK_CLASSW)
RIVLO_CONTROL_TEMPLATE(CMonthCalendarCtrlT, MONTHCAL_CLASSW)
RIVLO_CONTROL_TEMPLATE(CScrollBarT, L"SCROLLBAR")
RIVLO_CONTROL_TEMPLATE(CTrackBarCtrlT, TRACKBAR_CLASSW)
RIVLO_CONTROL_TEMPLATE(CUpDownCtrlT, UPDOWN_CLASSW)
RIVLO_CONTROL_TEMPLATE(CProgressBarCtrlT, PROGRESS_CLASSW)
RIVLO_CONTROL_TEMPLATE(CAnimateCtrlT, ANIMATE_CLASSW)
RIVLO_CONTROL_TEMPLATE(CIPAddressCtrlT, WC_IPADDRESSW)
#undef RIVLO_CONTROL_TEMPLATE

// ---- MFC-style wrappers ---------------------------------------------------------------

class CStatic : public CStaticT<CWnd> {
 public:
  bool Create(const wchar_t* text, DWORD style, const RECT& r, HWND parent, UINT id = 0xFFFF) {
    return CreateEx(0, GetWndClassName(), text, style, &r, parent, id);
  }
};

class CButton : public CButtonT<CWnd> {
 public:
  bool Create(const wchar_t* text, DWORD style, const RECT& r, HWND parent, UINT id) {
    return CreateEx(0, GetWndClassName(), text, style, &r, parent, id);
  }
};

class CListBox : public CWnd {
 public:
  bool Create(DWORD style, const RECT& r, HWND parent, UINT id) {
    return CreateEx(WS_EX_CLIENTEDGE, L"LISTBOX", nullptr, style, &r, parent, id);
  }
  int GetCount() const { return static_cast<int>(SendMessage(LB_GETCOUNT)); }
  int AddString(const wchar_t* text) {
    return static_cast<int>(SendMessage(LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text)));
  }
  int DeleteString(int index) {
    return static_cast<int>(SendMessage(LB_DELETESTRING, static_cast<WPARAM>(index)));
  }
  void ResetContent() { SendMessage(LB_RESETCONTENT); }
  LRESULT GetItemData(int index) const {
    return SendMessage(LB_GETITEMDATA, static_cast<WPARAM>(index));
  }
  int SetItemData(int index, LPARAM data) {
    return static_cast<int>(SendMessage(LB_SETITEMDATA, static_cast<WPARAM>(index), data));
  }
  int GetItemRect(int index, RECT* r) const {
    return static_cast<int>(
        SendMessage(LB_GETITEMRECT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(r)));
  }
  // The nearest row in the low word, and 1 in the high word when the point lies outside
  // the client area.
  DWORD ItemFromPoint(POINT p) const {
    return static_cast<DWORD>(SendMessage(LB_ITEMFROMPOINT, 0, MAKELPARAM(p.x, p.y)));
  }
  int GetCurSel() const { return static_cast<int>(SendMessage(LB_GETCURSEL)); }
  int SetCurSel(int index) {
    return static_cast<int>(SendMessage(LB_SETCURSEL, static_cast<WPARAM>(index)));
  }
  int GetTopIndex() const { return static_cast<int>(SendMessage(LB_GETTOPINDEX)); }
};

class CProgressCtrl : public CWnd {
 public:
  bool Create(DWORD style, const RECT& r, HWND parent, UINT id) {
    return CreateEx(0, PROGRESS_CLASSW, nullptr, style, &r, parent, id);
  }
};

class CToolTipCtrl : public CWnd {
 public:
  // A pop-up tooltip window owned by `owner`.
  bool Create(HWND owner, DWORD style) {
    return CreateEx(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | style, nullptr, owner, 0);
  }
  bool AddTool(TOOLINFOW* info) {
    return SendMessage(TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(info)) != 0;
  }
  void UpdateTipText(TOOLINFOW* info) {
    SendMessage(TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(info));
  }
  void Activate(bool active) { SendMessage(TTM_ACTIVATE, active ? TRUE : FALSE); }
  void Pop() { SendMessage(TTM_POP); }
  void RelayEvent(MSG* msg) { SendMessage(TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(msg)); }
  int GetToolCount() const { return static_cast<int>(SendMessage(TTM_GETTOOLCOUNT)); }
};

// An image list handle (not owned; ImageList_Destroy is the owner's call).
class CImageList {
 public:
  CImageList() = default;
  explicit CImageList(HIMAGELIST list) : list_(list) {}
  HIMAGELIST GetSafeHandle() const { return list_; }
  operator HIMAGELIST() const { return list_; }
  int GetImageCount() const { return list_ ? ImageList_GetImageCount(list_) : 0; }
  bool Draw(HDC hdc, int index, POINT at, UINT style) const {
    return list_ && ImageList_Draw(list_, index, hdc, at.x, at.y, style) != FALSE;
  }

  HIMAGELIST list_ = nullptr;
};
