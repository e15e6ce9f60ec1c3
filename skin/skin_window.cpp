/*
 * Places and creates windows from skin elements and keeps a dialog's children. OnChildWindow first
 * tries an element as a windowless drawing item and otherwise has the control factory make a
 * window under the parent given to SetParent, which must therefore be set before. Controls are
 * stored by element name, and the list destroys both their windows and their objects.
 */
#include "skin_window.h"

#include <climits>

#include "skin_res.h"

namespace VQGUI {

namespace {

LONG Clamp(long long value) {
  if (value > LONG_MAX) return LONG_MAX;
  if (value < LONG_MIN) return LONG_MIN;
  return static_cast<LONG>(value);
}

bool IsDialog(HWND window) {
  wchar_t name[7] = L"";
  return window && ::GetClassNameW(window, name, 7) && std::wstring(name) == L"#32770";
}

}  // namespace

bool GetSkinControlRect(HWND parent, const skinxmlobject& element, RECT& rect) {
  if (element.Element().IsEmpty()) return false;
  // Read everything first: the rectangle changes only when both Left and Top exist.
  int left = 0, top = 0, width = 0, height = 0;
  bool hasLeft = element.GetIntAttribute(L"Left", left);
  bool hasTop = element.GetIntAttribute(L"Top", top);
  bool hasWidth = element.GetIntAttribute(L"Width", width);
  bool hasHeight = element.GetIntAttribute(L"Height", height);
  if (!hasLeft || !hasTop) return false;
  RECT r = {left, top, left, top};
  // The sum is made in 64 bits and clamped: Left 2147483000 with Width 1000 ends at 2147483647
  // instead of overflowing.
  if (hasWidth) r.right = Clamp(static_cast<long long>(left) + width);
  if (hasHeight) r.bottom = Clamp(static_cast<long long>(top) + height);
  // Under a dialog the numbers are dialog units and become pixels here; under any other parent
  // they are pixels already.
  if (parent && IsDialog(parent)) ::MapDialogRect(parent, &r);
  rect = r;
  return true;
}

bool InvalidateWindowInParent(HWND window) {
  HWND parent = window ? ::GetParent(window) : nullptr;
  if (!parent) return false;
  RECT r = {};
  ::GetWindowRect(window, &r);
  ::MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&r), 2);
  return ::InvalidateRect(parent, &r, TRUE) != FALSE;
}

void TakeParentFont(HWND window) {
  HWND parent = ::GetParent(window);
  if (!parent) return;
  // The child only borrows the handle, so the parent's font must stay alive as long as the child
  // uses it.
  LRESULT font = ::SendMessageW(parent, WM_GETFONT, 0, 0);
  ::SendMessageW(window, WM_SETFONT, static_cast<WPARAM>(font), TRUE);
}

HWND CSkinStaticPicture::Create(HWND parent, UINT id, const skinxmlobject& element) {
  HWND h = CreateFromXml(parent, GetWndClassName(), id, element);
  if (!h) return nullptr;
  TakeParentFont(h);
  std::wstring image;
  if (element.GetStringAttribute(L"Bitbmp", image)) {
    // The control must let go of the old bitmap before bitmap_ deletes it, or it would paint with
    // a dead handle.
    SetBitmap(nullptr);
    bitmap_.reset();
    skinres* skin = skinres::GetInstance();
    if (skin && skin->GetImageRes()) bitmap_ = skin->GetImageRes()->LoadBitmap(image.c_str());
    if (bitmap_) SetBitmap(bitmap_.get());
  }
  return h;
}

// --- the child list --------------------------------------------------------------

CSkinDlgChildList::~CSkinDlgChildList() {
  DestroyChildren();
  DeleteDrawItems();
}

bool CSkinDlgChildList::AddDuiDrawItem(const skinxmlwin& child,
                                       std::vector<std::unique_ptr<duidrawbase>>& items) {
  std::wstring className;
  if (!child.GetStringAttribute(L"SkinClassName", className)) return false;
  std::unique_ptr<duidrawbase> item = CreateDuiDrawItem(className);
  if (!item) return false;
  if (item->Load(child)) items.push_back(std::move(item));
  // True even when Load fails: the class was recognised, so OnChildWindow must not try the element
  // as a control.
  return true;
}

bool CSkinDlgChildList::OnChildWindow(skinxmlwin& child) {
  if (AddDuiDrawItem(child, items_)) return true;
  return AddControl(child);
}

bool CSkinDlgChildList::AddControl(const skinxmlwin& child) {
  std::unique_ptr<SkinWindow> control = CreateSkinControl(child, parent_, 0);
  if (!control) return false;
  std::wstring name;
  if (!child.Element().GetName(name) || name.empty()) {
    if (control->IsWindow()) control->DestroyWindow();
    return false;
  }
  std::unique_ptr<SkinWindow>& slot = children_[name];
  // Two elements with the same name both keep their windows; GetChild finds the later one, and the
  // earlier waits here for DestroyChildren.
  if (slot) replaced_.push_back(std::move(slot));
  slot = std::move(control);
  return true;
}

SkinWindow* CSkinDlgChildList::GetChild(const wchar_t* name) const {
  auto it = children_.find(name ? name : L"");
  return it == children_.end() ? nullptr : it->second.get();
}

void CSkinDlgChildList::DrawItems(HDC dc) {
  for (const auto& item : items_) item->Draw(dc);
}

void CSkinDlgChildList::DestroyChildren() {
  auto destroy = [](std::unique_ptr<SkinWindow>& control) {
    // The windows may already have gone with the parent dialog, hence the IsWindow test.
    if (control && control->IsWindow()) control->DestroyWindow();
    control.reset();
  };
  for (auto& entry : children_) destroy(entry.second);
  for (auto& control : replaced_) destroy(control);
  children_.clear();
  replaced_.clear();
}

}  // namespace VQGUI
