// Skinned windows: the window base SkinWindow that makes a window from a skin element,
// the wrappers of the standard controls (CSkinCtrlsT), the picture static, the kit's
// window-implementation template (SkinWindowImpl), the control factory that maps a
// SkinClassName to a control class, and CSkinDlgChildList, which builds and owns a skin
// dialog's children.
#pragma once

#include <windows.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ctrl.h"
#include "dui_draw.h"
#include "scoped_handle.h"
#include "skin_xml.h"
#include "wnd.h"

namespace VQGUI {

// What a skin element asks of the window made from it.
struct SkinWindowParams {
  std::wstring caption;
  int style = 0;
  int exStyle = 0;
  int itemId = 0;
  bool placed = false;  // Left and Top were both given
  RECT rect = {0, 0, 0, 0};
};

// The control rules: Left and Top both present, right = Left + Width and bottom = Top +
// Height when given; in dialog units under a dialog ("#32770"). False (rectangle
// unchanged) without an element or without Left or Top.
bool GetSkinControlRect(HWND parent, const skinxmlobject& element, RECT& rect);
// Invalidates (with erasing) the window's rectangle in its parent's client area.
bool InvalidateWindowInParent(HWND window);
// Hands the parent's font to the window (WM_GETFONT, WM_SETFONT with redraw).
void TakeParentFont(HWND window);

// The window base of every skinned window. TBase is the window holder it stands on:
// CWnd for controls, CDialog for skin dialogs.
template <class TBase = CWnd>
class SkinWindowT : public TBase {
 public:
  using TBase::TBase;
  ~SkinWindowT() override = default;

  // The window text from the element's Caption, when it has one.
  virtual bool SetSkinText(const skinxmlobject& element) {
    std::wstring caption;
    if (element.GetStringAttribute(L"Caption", caption)) this->SetWindowText(caption.c_str());
    return true;
  }
  virtual bool InvalidateInParent() { return InvalidateWindowInParent(this->hwnd_); }
  virtual bool GetSkinRect(HWND parent, const skinxmlobject& element, RECT& rect) {
    return GetSkinControlRect(parent, element, rect);
  }

  // Creates a window of `className` from the element (Caption, Style, ExStyle, ItemId,
  // Left, Top, Width, Height) and holds its handle; `id` 0 takes ItemId. Without a place
  // the window is made at CW_USEDEFAULT in all four values (a child at 0,0, no size).
  HWND CreateFromXml(HWND parent, const wchar_t* className, UINT id, const skinxmlobject& element) {
    SkinWindowParams p = ReadParams(parent, element);
    RECT r = p.rect;
    HWND h = ::CreateWindowExW(
        static_cast<DWORD>(p.exStyle), className, p.caption.c_str(), static_cast<DWORD>(p.style),
        p.placed ? r.left : CW_USEDEFAULT, p.placed ? r.top : CW_USEDEFAULT,
        p.placed ? r.right - r.left : CW_USEDEFAULT, p.placed ? r.bottom - r.top : CW_USEDEFAULT,
        parent, reinterpret_cast<HMENU>(static_cast<UINT_PTR>(id ? id : p.itemId)),
        ::GetModuleHandleW(nullptr), nullptr);
    if (h) this->Attach(h);
    return h;
  }

 protected:
  SkinWindowParams ReadParams(HWND parent, const skinxmlobject& element) {
    SkinWindowParams p;
    p.placed = GetSkinRect(parent, element, p.rect);
    element.GetStringAttribute(L"Caption", p.caption);
    element.GetNumberAttribute(L"Style", p.style);
    element.GetNumberAttribute(L"ExStyle", p.exStyle);
    element.GetNumberAttribute(L"ItemId", p.itemId);
    return p;
  }
};

using SkinWindow = SkinWindowT<CWnd>;

// A window of the kit's own class T (declared with DECLARE_WND_CLASS_EX or
// DECLARE_WND_SUPERCLASS), bound to its object from the first message. TBase is a
// CWindowImpl over SkinWindow, or a platform implementation built on one.
template <class T, class TBase = CWindowImpl<T, SkinWindow>>
class SkinWindowImpl : public TBase {
 public:
  HWND CreateFromXml(HWND parent, UINT id, const skinxmlobject& element) {
    ATOM atom = T::GetWndClassInfo().Register();
    if (!atom) return nullptr;
    SkinWindowParams p = this->ReadParams(parent, element);
    if (!this->CreateEx(static_cast<DWORD>(p.exStyle), MAKEINTATOM(atom), p.caption.c_str(),
                        static_cast<DWORD>(p.style), p.placed ? &p.rect : nullptr, parent,
                        id ? id : static_cast<UINT>(p.itemId)))
      return nullptr;
    return this->hwnd_;
  }
};

// A standard control over the WTL-style wrapper TCtrl (CButtonT<SkinWindow>, ...).
template <class TCtrl>
class CSkinCtrlsT : public TCtrl {
 public:
  // The control made from the element with its parent's font.
  HWND Create(HWND parent, UINT id, const skinxmlobject& element) {
    HWND h = this->CreateFromXml(parent, TCtrl::GetWndClassName(), id, element);
    if (h) TakeParentFont(h);
    return h;
  }
};

// A STATIC that shows the skin image named by its Bitbmp attribute (its Style holds
// SS_BITMAP); the object owns the bitmap.
class CSkinStaticPicture : public CStaticT<SkinWindow> {
 public:
  HWND Create(HWND parent, UINT id, const skinxmlobject& element);
  HBITMAP Bitmap() const { return bitmap_.get(); }

 private:
  platform::ScopedBitmap bitmap_;
};

// The control factory: SkinClassName (exact) -> creator. A creator answers a new control
// whose window exists, or none.
using SkinControlCreator =
    std::function<std::unique_ptr<SkinWindow>(const skinxmlwin& element, HWND parent, UINT id)>;
using SkinControlFactory = std::map<std::wstring, SkinControlCreator>;

// Filled once on first use (RegisterSkinControls) and kept for the life of the process.
SkinControlFactory& GetSkinControlFactory();
// The 29 classes of the kit. On its first run it also registers the common controls'
// window classes and loads the rich edit library from the system folder for good.
void RegisterSkinControls();
// The control the element's SkinClassName names; none when the attribute is missing,
// the name unknown or the window not made.
std::unique_ptr<SkinWindow> CreateSkinControl(const skinxmlwin& element, HWND parent, UINT id);

// A skin dialog's children: controls kept under their element names (exact), and the
// windowless drawing items in element order. It owns both.
class CSkinDlgChildList : public skinxmldialog::enumchildwincallback {
 public:
  CSkinDlgChildList() = default;
  CSkinDlgChildList(const CSkinDlgChildList&) = delete;
  CSkinDlgChildList& operator=(const CSkinDlgChildList&) = delete;
  ~CSkinDlgChildList();

  void SetParent(HWND parent) { parent_ = parent; }
  HWND Parent() const { return parent_; }

  // A drawing item or a control for one child element of ChildWindow.
  bool OnChildWindow(skinxmlwin& child) override;
  bool AddControl(const skinxmlwin& child);
  // True when the element names a windowless class (the item is kept when it reads).
  static bool AddDuiDrawItem(const skinxmlwin& child,
                             std::vector<std::unique_ptr<duidrawbase>>& items);

  // The control stored under `name` (case counts), or none.
  SkinWindow* GetChild(const wchar_t* name) const;
  const std::vector<std::unique_ptr<duidrawbase>>& Items() const { return items_; }
  size_t ChildCount() const { return children_.size(); }

  void DrawItems(HDC dc);
  // Destroys the windows still there and deletes the control objects.
  void DestroyChildren();
  void DeleteDrawItems() { items_.clear(); }

 private:
  HWND parent_ = nullptr;
  std::vector<std::unique_ptr<duidrawbase>> items_;
  std::map<std::wstring, std::unique_ptr<SkinWindow>> children_;
  // Controls whose name a later element took; still owned, destroyed with the rest.
  std::vector<std::unique_ptr<SkinWindow>> replaced_;
};

}  // namespace VQGUI
