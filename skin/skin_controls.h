// The skin kit's own-drawn controls: a check box, an extended static, a colour button, a
// bitmap button, a hyperlink and a tab strip, each made from a skin element by the
// control factory, with the element descriptions that read their extra attributes.
#pragma once

#include <windows.h>
#include <commctrl.h>

#include <memory>
#include <string>
#include <vector>

#include "bitmap_button.h"
#include "hyperlink.h"
#include "scoped_handle.h"
#include "skin_window.h"

namespace VQGUI {

// Element descriptions of the own-drawn controls (their attributes are read by name).
class skinxmlstaticex : public skinxmlwin {
 public:
  using skinxmlwin::skinxmlwin;
};
class skinxmlbmpbtn : public skinxmlwin {
 public:
  using skinxmlwin::skinxmlwin;
};
class skinxmlclrbtn : public skinxmlwin {
 public:
  using skinxmlwin::skinxmlwin;
};
class skinxmlhyperlink : public skinxmlwin {
 public:
  using skinxmlwin::skinxmlwin;
};
class skinxmltablectrlex : public skinxmlwin {
 public:
  using skinxmlwin::skinxmlwin;
};

// A window class description with the given class styles over a system class.
#define SKIN_WND_SUPERCLASS_EX(className, baseClassName, classStyle)                          \
  static CWndClassInfo& GetWndClassInfo() {                                                   \
    static CWndClassInfo info = {                                                             \
        {sizeof(WNDCLASSEXW), static_cast<UINT>(classStyle), nullptr, 0, 0, nullptr, nullptr, \
         nullptr, nullptr, nullptr, className, nullptr},                                      \
        baseClassName,                                                                        \
        0};                                                                                   \
    return info;                                                                              \
  }

// A check box drawn by the kit: a 13 x 13 box and a tick, the text beside it.
class CSkinCheckboxButton
    : public SkinWindowImpl<CSkinCheckboxButton,
                            CWindowImpl<CSkinCheckboxButton, CButtonT<SkinWindow>>> {
 public:
  DECLARE_WND_SUPERCLASS(L"SkinCheckboxEx", L"BUTTON")

  static std::unique_ptr<SkinWindow> Make(const skinxmlwin& element, HWND parent, UINT id);
  void Paint(HDC dc);

  BEGIN_MSG_MAP(CSkinCheckboxButton)
  MESSAGE_HANDLER(WM_PAINT, OnPaint)
  MESSAGE_HANDLER(WM_ERASEBKGND, OnEraseBackground)
  MESSAGE_HANDLER(WM_SETTEXT, OnSetText)
  MESSAGE_HANDLER(WM_LBUTTONDOWN, OnInput)
  MESSAGE_HANDLER(WM_LBUTTONUP, OnInput)
  MESSAGE_HANDLER(WM_NCLBUTTONDBLCLK, OnInput)
  MESSAGE_HANDLER(WM_KEYDOWN, OnInput)
  MESSAGE_HANDLER(WM_KEYUP, OnInput)
  MESSAGE_HANDLER(WM_MOUSEMOVE, OnMouseMove)
  END_MSG_MAP()

 private:
  LRESULT OnPaint(UINT, WPARAM wp, LPARAM, BOOL&);
  LRESULT OnEraseBackground(UINT, WPARAM, LPARAM, BOOL&) { return 1; }
  LRESULT OnSetText(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnInput(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnMouseMove(UINT, WPARAM, LPARAM, BOOL&) { return 0; }
};

// A static that fills, frames and draws its text as its skin says.
class CSkinStaticEx : public SkinWindowImpl<CSkinStaticEx> {
 public:
  DECLARE_WND_CLASS_EX(L"ZEB_SkinStaticEx", CS_VREDRAW | CS_HREDRAW | CS_DBLCLKS, COLOR_BTNFACE)

  static std::unique_ptr<SkinWindow> Make(const skinxmlwin& element, HWND parent, UINT id);
  void Paint(HDC dc);

  int PaintStyle() const { return paintStyle_; }
  COLORREF BackgroundColor() const { return bgColor_; }
  COLORREF TextColor() const { return textColor_; }
  UINT TextFlags() const { return flags_; }
  const std::wstring& Text() const { return text_; }

  BEGIN_MSG_MAP(CSkinStaticEx)
  MESSAGE_HANDLER(WM_CREATE, OnCreate)
  MESSAGE_HANDLER(WM_SETTEXT, OnSetText)
  MESSAGE_HANDLER(WM_PAINT, OnPaint)
  MESSAGE_HANDLER(WM_PRINTCLIENT, OnPaint)
  MESSAGE_HANDLER(WM_ERASEBKGND, OnEraseBackground)
  MESSAGE_HANDLER(WM_COMMAND, OnCommand)
  END_MSG_MAP()

 private:
  LRESULT OnCreate(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnSetText(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnPaint(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnEraseBackground(UINT, WPARAM, LPARAM, BOOL&) { return 1; }
  LRESULT OnCommand(UINT, WPARAM, LPARAM, BOOL&);
  void ReadAttributes(const skinxmlstaticex& element);

  int paintStyle_ = 0;
  COLORREF bgColor_ = 0;
  COLORREF lineColor_ = 0;
  COLORREF textColor_ = 0;
  platform::ScopedFont font_;
  std::wstring text_;
  UINT flags_ = 0;
};

// A push button with a gradient face, a hot frame under the mouse and a focus frame.
class CSkinColorButton
    : public SkinWindowImpl<CSkinColorButton, CWindowImpl<CSkinColorButton, CButtonT<SkinWindow>>> {
 public:
  SKIN_WND_SUPERCLASS_EX(L"ZEB_SkinColorButton", L"BUTTON", CS_VREDRAW | CS_HREDRAW | CS_DBLCLKS)

  static std::unique_ptr<SkinWindow> Make(const skinxmlwin& element, HWND parent, UINT id);
  void Paint(HDC dc);
  bool IsMouseOver() const { return over_; }

  BEGIN_MSG_MAP(CSkinColorButton)
  MESSAGE_HANDLER(WM_CREATE, OnCreate)
  MESSAGE_HANDLER(WM_SETFOCUS, OnStateChange)
  MESSAGE_HANDLER(WM_KILLFOCUS, OnStateChange)
  MESSAGE_HANDLER(WM_ENABLE, OnStateChange)
  MESSAGE_HANDLER(WM_SETTEXT, OnStateChange)
  MESSAGE_HANDLER(WM_LBUTTONDOWN, OnStateChange)
  MESSAGE_HANDLER(WM_LBUTTONUP, OnStateChange)
  MESSAGE_HANDLER(WM_MOUSEMOVE, OnMouseMove)
  MESSAGE_HANDLER(WM_MOUSELEAVE, OnMouseLeave)
  MESSAGE_HANDLER(WM_GETDLGCODE, OnGetDlgCode)
  MESSAGE_HANDLER(WM_PAINT, OnPaint)
  MESSAGE_HANDLER(WM_PRINTCLIENT, OnPaint)
  MESSAGE_HANDLER(WM_ERASEBKGND, OnEraseBackground)
  END_MSG_MAP()

 private:
  LRESULT OnCreate(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnStateChange(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnMouseMove(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnMouseLeave(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnGetDlgCode(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnPaint(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnEraseBackground(UINT, WPARAM, LPARAM, BOOL&) { return 1; }

  COLORREF textColor_ = 0x00000000;
  COLORREF bgColor_ = 0x00808080;
  COLORREF hotColor_ = 0x004080FF;
  COLORREF focusColor_ = 0x00C0C0C0;
  bool over_ = false;
};

// A button that shows one image of a skin image strip per state.
class CSkinBitmapButton
    : public SkinWindowImpl<CSkinBitmapButton, CBitmapButtonImpl<CSkinBitmapButton, SkinWindow>> {
 public:
  using Platform = CBitmapButtonImpl<CSkinBitmapButton, SkinWindow>;
  DECLARE_WND_CLASS_EX(L"VQG_SkinBitmapButton", 0, COLOR_BTNFACE)
  ~CSkinBitmapButton() override;

  static std::unique_ptr<SkinWindow> Make(const skinxmlwin& element, HWND parent, UINT id);
  // Loads the strip named by BmpResName, cut into BmpCount images (3 when missing or
  // below 1); false when the skin, the image or the bitmap is missing.
  bool LoadStrip(const skinxmlbmpbtn& element);

  BEGIN_MSG_MAP(CSkinBitmapButton)
  CHAIN_MSG_MAP(Platform)
  END_MSG_MAP()

 private:
  HIMAGELIST strip_ = nullptr;  // kept by this object, not by the platform's button
};

// A hyperlink whose click reaches the parent as WM_COMMAND; it repaints its parent's
// area as its look changes.
class SkinHyperLink
    : public SkinWindowImpl<SkinHyperLink, CHyperLinkImpl<SkinHyperLink, SkinWindow>> {
 public:
  using Platform = CHyperLinkImpl<SkinHyperLink, SkinWindow>;
  DECLARE_WND_CLASS_EX(L"Skin_HyperLink", CS_VREDRAW | CS_HREDRAW | CS_DBLCLKS, COLOR_BTNFACE)

  static std::unique_ptr<SkinWindow> Make(const skinxmlwin& element, HWND parent, UINT id);
  HFONT WindowFont() const { return font_.get(); }

  BEGIN_MSG_MAP(SkinHyperLink)
  MESSAGE_HANDLER(WM_MOUSEMOVE, OnMouseMove)
  MESSAGE_HANDLER(WM_MOUSELEAVE, OnMouseLeave)
  MESSAGE_HANDLER(WM_SETFOCUS, OnRepaintingInput)
  MESSAGE_HANDLER(WM_KILLFOCUS, OnRepaintingInput)
  MESSAGE_HANDLER(WM_KEYDOWN, OnRepaintingInput)
  MESSAGE_HANDLER(WM_KEYUP, OnRepaintingInput)
  MESSAGE_HANDLER(WM_LBUTTONDOWN, OnRepaintingInput)
  MESSAGE_HANDLER(WM_LBUTTONUP, OnRepaintingInput)
  MESSAGE_HANDLER(WM_NCLBUTTONDBLCLK, OnRepaintingInput)
  CHAIN_MSG_MAP(Platform)
  END_MSG_MAP()

 private:
  // Default processing, then the platform's handling of the same message.
  LRESULT DefaultThenPlatform(UINT msg, WPARAM wp, LPARAM lp, bool invalidateFirst);
  LRESULT OnMouseMove(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnMouseLeave(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnRepaintingInput(UINT, WPARAM, LPARAM, BOOL&);

  platform::ScopedFont font_;
};

// The tab strip's item-drawing callbacks and the default that draws the plain text.
template <class T, class TBase = CWindowImpl<T, SkinWindow>>
class SkinTableCtrlExImpl : public SkinWindowImpl<T, TBase> {
 public:
  class DrawItemCallBack {
   public:
    virtual ~DrawItemCallBack() = default;
    virtual void Measure(HDC dc, int index, RECT& rect, const wchar_t* text) = 0;
    virtual void Draw(HDC dc, int index, RECT& rect, const wchar_t* text) = 0;
  };
  class DefDrawItemCallBack : public DrawItemCallBack {
   public:
    void Measure(HDC dc, int, RECT& rect, const wchar_t* text) override {
      ::DrawTextW(dc, text, -1, &rect, DT_CALCRECT);
    }
    void Draw(HDC dc, int, RECT& rect, const wchar_t* text) override {
      ::DrawTextW(dc, text, -1, &rect, DT_SINGLELINE | DT_VCENTER | DT_CENTER);
    }
  };
};

// A strip of tabs drawn in the skin's colours; a click on a tab selects it and sends
// WM_NOTIFY TCN_SELCHANGE to the parent.
class SkinTableCtrlEx : public SkinTableCtrlExImpl<SkinTableCtrlEx> {
 public:
  DECLARE_WND_CLASS_EX(L"ZEB_TableCtrl", CS_VREDRAW | CS_HREDRAW | CS_DBLCLKS, COLOR_WINDOW)

  struct Item {
    std::wstring text;
    RECT rect;
  };

  static std::unique_ptr<SkinWindow> Make(const skinxmlwin& element, HWND parent, UINT id);
  // Adds a tab; the strip keeps its own copy of the text. Its index.
  int AddItem(const wchar_t* text);
  const std::vector<Item>& Items() const { return items_; }
  int GetSelected() const { return selected_; }
  void SetSelected(int index) { selected_ = index; }
  void SetHot(int index) { hot_ = index; }
  // Another item-drawing callback (not owned); none gives the default one back.
  void SetDrawItemCallBack(DrawItemCallBack* callback) { callback_ = callback; }
  void Paint(HDC dc);

  BEGIN_MSG_MAP(SkinTableCtrlEx)
  MESSAGE_HANDLER(WM_PAINT, OnPaint)
  MESSAGE_HANDLER(WM_ERASEBKGND, OnEraseBackground)
  MESSAGE_HANDLER(WM_GETDLGCODE, OnGetDlgCode)
  MESSAGE_HANDLER(WM_SETFOCUS, OnStateChange)
  MESSAGE_HANDLER(WM_KILLFOCUS, OnStateChange)
  MESSAGE_HANDLER(WM_KEYDOWN, OnStateChange)
  MESSAGE_HANDLER(WM_LBUTTONDOWN, OnLButtonDown)
  END_MSG_MAP()

 private:
  LRESULT OnPaint(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnEraseBackground(UINT, WPARAM, LPARAM, BOOL&) { return 1; }
  LRESULT OnGetDlgCode(UINT, WPARAM, LPARAM, BOOL&) { return DLGC_WANTARROWS | DLGC_WANTALLKEYS; }
  LRESULT OnStateChange(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnLButtonDown(UINT, WPARAM, LPARAM, BOOL&);
  void LayOutItems(HDC dc, const RECT& client);
  DrawItemCallBack& Callback() { return callback_ ? *callback_ : default_; }

  std::vector<Item> items_;
  int selected_ = -1;
  int hot_ = -1;
  platform::ScopedFont hotFont_;
  COLORREF mainColor_ = 0x00BE948A;
  COLORREF bgColor_ = 0x00FFFFFF;
  COLORREF textColor_ = 0x00000000;
  COLORREF hotTextColor_ = 0x00000000;
  bool hasHotTextColor_ = false;
  DefDrawItemCallBack default_;
  DrawItemCallBack* callback_ = nullptr;
};

}  // namespace VQGUI
