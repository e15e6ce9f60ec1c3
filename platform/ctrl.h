// Thin wrappers of standard controls over CWnd: each call is the control message it
// stands for. A wrapper binds nothing by itself; a class that handles the control's
// messages derives from it and subclasses the control (SubclassWindow/SubclassDlgItem)
// or creates it (Create).
#pragma once

#include <windows.h>
#include <commctrl.h>

#include "wnd.h"

class CStatic : public CWnd {
 public:
  bool Create(const wchar_t* text, DWORD style, const RECT& r, HWND parent, UINT id = 0xFFFF) {
    return CreateEx(0, L"STATIC", text, style, &r, parent, id);
  }
};

class CButton : public CWnd {
 public:
  bool Create(const wchar_t* text, DWORD style, const RECT& r, HWND parent, UINT id) {
    return CreateEx(0, L"BUTTON", text, style, &r, parent, id);
  }
  int GetCheck() const { return static_cast<int>(SendMessage(BM_GETCHECK)); }
  void SetCheck(int check) { SendMessage(BM_SETCHECK, static_cast<WPARAM>(check)); }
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
