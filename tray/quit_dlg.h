// The quit confirmation: the modal skin dialog "IDD_QUIT_NWAL" with a mark-up text, a
// check box that asks to switch the firewall off, and the buttons 1001 (leave) and 1002
// (stay). KShpDlgBase is the skin dialog base of dialogs that draw a mark-up tree.
#pragma once

#include <windows.h>

#include <string>

#include "scoped_handle.h"
#include "shp_item.h"
#include "skin_dialog.h"

// Gives a skin dialog flicker-free painting and mouse handling for a mark-up tree. A paint draws
// the background, then the skin's child items, then the tree, so the tree lies on top. Mouse
// messages are passed to the tree, and a button release that hits an item with an id ends in
// OnItemClick. A derived dialog loads the tree through SetMarkup and chains its message map to
// this one; as long as there is no tree, painting and mouse handling leave it out.
template <class T>
class KShpDlgBase : public VQGUI::SkinDialogImpl<T> {
 public:
  ~KShpDlgBase() override { VQGUI::DeleteShpTree(tree_); }

  virtual void OnPaintBackground(HDC dc, const RECT& client) {
    FillRect(dc, &client, GetSysColorBrush(COLOR_BTNFACE));
  }
  virtual void OnPaintContent(HDC dc, const RECT& client) {
    if (tree_.root) VQGUI::DrawShpTree(dc, tree_.root.get(), client, nullptr);
  }

  VQGUI::ShpTree& tree() { return tree_; }
  bool mouseInside() const { return mouseInside_; }

  BEGIN_MSG_MAP(KShpDlgBase)
  MESSAGE_HANDLER(WM_PAINT, OnPaint)
  MESSAGE_HANDLER(WM_PRINTCLIENT, OnPaint)
  MESSAGE_HANDLER(WM_ERASEBKGND, OnEraseBackground)
  MESSAGE_HANDLER(WM_MOUSEMOVE, OnMouse)
  MESSAGE_HANDLER(WM_MOUSELEAVE, OnMouse)
  MESSAGE_HANDLER(WM_LBUTTONDOWN, OnMouse)
  MESSAGE_HANDLER(WM_LBUTTONUP, OnMouse)
  CHAIN_MSG_MAP(VQGUI::SkinDialogImpl<T>)
  END_MSG_MAP()

 protected:
  // Parses the mark-up once; the parser's copy of the text goes at once.
  void SetMarkup(const std::wstring& markup) {
    VQGUI::DeleteShpTree(tree_);
    if (!markup.empty()) VQGUI::ParseShpMarkup(tree_, markup);
  }

 private:
  // Returning 1 tells Windows the background is done; OnPaint fills it off screen together with
  // the rest.
  LRESULT OnEraseBackground(UINT, WPARAM, LPARAM, BOOL&) { return 1; }

  LRESULT OnPaint(UINT msg, WPARAM wp, LPARAM, BOOL&) {
    PAINTSTRUCT ps = {};
    // WM_PRINTCLIENT brings its DC in wParam, so BeginPaint and EndPaint must be left out for it.
    HDC screen = msg == WM_PRINTCLIENT ? reinterpret_cast<HDC>(wp) : BeginPaint(this->hwnd_, &ps);
    RECT client = this->GetClientRect();
    platform::ScopedMemoryDc dc(CreateCompatibleDC(screen));
    platform::ScopedBitmap canvas(CreateCompatibleBitmap(screen, client.right, client.bottom));
    // If the memory DC or the bitmap could not be made, everything is drawn straight to the screen
    // DC and the copy at the end is skipped.
    HDC target = dc && canvas ? dc.get() : screen;
    HGDIOBJ old = target != screen ? SelectObject(target, canvas.get()) : nullptr;
    HGDIOBJ oldFont = SelectObject(target, reinterpret_cast<HFONT>(this->SendMessage(WM_GETFONT)));
    OnPaintBackground(target, client);
    SetBkMode(target, TRANSPARENT);
    this->ChildList().DrawItems(target);
    OnPaintContent(target, client);
    SelectObject(target, oldFont);
    if (target != screen) {
      BitBlt(screen, 0, 0, client.right, client.bottom, target, 0, 0, SRCCOPY);
      // The canvas has to leave the DC before its scoped handle deletes it, as GDI does not delete
      // a bitmap that is still selected.
      SelectObject(target, old);
    }
    if (msg != WM_PRINTCLIENT) EndPaint(this->hwnd_, &ps);
    return 0;
  }

  LRESULT OnMouse(UINT msg, WPARAM, LPARAM lp, BOOL&) {
    if (msg == WM_MOUSEMOVE && !mouseInside_) {
      // Windows reports a leave once per request, so tracking is asked for again on the first move
      // after each leave.
      TRACKMOUSEEVENT track = {sizeof track, TME_LEAVE, this->hwnd_, 0};
      TrackMouseEvent(&track);
      mouseInside_ = true;
    }
    if (msg == WM_MOUSELEAVE) mouseInside_ = false;
    if (!tree_.root) return 1;
    // The cast to short keeps the sign of a coordinate: 0xFFFF becomes -1, not 65535.
    int x = msg == WM_MOUSELEAVE ? -1 : static_cast<short>(LOWORD(lp));
    int y = msg == WM_MOUSELEAVE ? -1 : static_cast<short>(HIWORD(lp));
    UINT forwarded = msg == WM_MOUSELEAVE ? WM_MOUSEMOVE : msg;  // leaving: hover ends
    HDC dc = GetDC(this->hwnd_);
    VQGUI::ShpResult hit = VQGUI::DispatchShpMouseEvent(tree_.root.get(), dc, forwarded, x, y);
    ReleaseDC(this->hwnd_, dc);
    if (msg == WM_LBUTTONUP && hit && !hit->empty()) this->OnItemClick(hit->c_str());
    return 1;
  }

  VQGUI::ShpTree tree_;
  bool mouseInside_ = false;
};

// Only OnLeave ends the dialog with 1001 and writes switchOff_; closing the window counts as
// staying.
class KQuitNwalDlg : public KShpDlgBase<KQuitNwalDlg> {
 public:
  // Read when the user pressed 1001: the check state of "IDN_CHECK_QUIT_NETWATCH".
  int switchOff() const { return switchOff_; }

  BEGIN_MSG_MAP(KQuitNwalDlg)
  MESSAGE_HANDLER(WM_INITDIALOG, OnInitDialog)
  COMMAND_ID_HANDLER(1001, OnLeave)
  COMMAND_ID_HANDLER(1002, OnStay)
  MESSAGE_HANDLER(WM_CLOSE, OnClose)
  CHAIN_MSG_MAP(KShpDlgBase<KQuitNwalDlg>)
  END_MSG_MAP()

 private:
  LRESULT OnInitDialog(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnLeave(WORD, WORD, HWND, BOOL&);
  LRESULT OnStay(WORD, WORD, HWND, BOOL&) {
    EndDialog(1002);
    return 0;
  }
  LRESULT OnClose(UINT, WPARAM, LPARAM, BOOL&) {
    EndDialog(1002);
    return 0;
  }
  int switchOff_ = 0;
};
