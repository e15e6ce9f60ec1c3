// Skin dialogs: SkinDialogImpl builds a dialog's template in memory from a DialogList
// entry of the skin file, and gives the dialog its children (controls and windowless
// drawing items) from the entry's ChildWindow as soon as its first message has run.
#pragma once

#include <windows.h>

#include <memory>

#include "dialog_template.h"
#include "skin_res.h"
#include "skin_window.h"
#include "wnd.h"

namespace VQGUI {

// T is the dialog class. Create makes the modeless prompt from "IDD_POPBASE", DoModal
// runs the quit confirmation from "IDD_QUIT_NWAL"; each with its own style constants.
template <class T>
class SkinDialogImpl : public CDialogImpl<T, SkinWindowT<CDialog>> {
 public:
  enum { IDD = 0 };  // the template is built, never a resource

  SkinDialogImpl() = default;
  ~SkinDialogImpl() override {
    childList_.DestroyChildren();
    childList_.DeleteDrawItems();
    dialogElement_.Release();
  }

  // The entry becomes the dialog element once; a second call reloads nothing.
  bool LoadSkinDialog(const wchar_t* name) {
    if (!dialogElement_.IsEmpty() || !name || !*name) return true;
    skinres* skin = skinres::GetInstance();
    if (!skin || !skin->GetDialogRes()) return false;
    skinxmldialog entry;
    if (!skin->GetDialogRes()->GetDialog(name, entry)) return false;
    dialogElement_ = SkinXmlElement(entry.Element().Get());  // a view, never owning
    return true;
  }

  std::unique_ptr<BYTE[]> BuildDialogTemplate(DWORD style, DWORD exStyle) const {
    return BuildSkinDialogTemplate(dialogElement_, style, exStyle);
  }

  // The modeless prompt, or none. A skin without the entry still gives a window (of no
  // size and without children), as its callers expect.
  HWND Create(HWND parent) {
    if (!this->EnsureThunk()) {
      ::SetLastError(ERROR_OUTOFMEMORY);
      return nullptr;
    }
    LoadSkinDialog(L"IDD_POPBASE");
    std::unique_ptr<BYTE[]> tmpl = BuildDialogTemplate(kPromptDialogStyle, kPromptDialogExStyle);
    if (!tmpl) return nullptr;
    if (!this->CreateIndirect(reinterpret_cast<const DLGTEMPLATE*>(tmpl.get()), parent))
      return nullptr;
    return this->hwnd_;
  }

  // The quit confirmation's result: the code given to EndDialog; 0 (no window made) when
  // the skin has no IDD_QUIT_NWAL or no template could be built; -1 (ERROR_OUTOFMEMORY)
  // when the procedure thunk could not be had.
  INT_PTR DoModal(HWND parent) {
    if (!this->EnsureThunk()) {
      ::SetLastError(ERROR_OUTOFMEMORY);
      return -1;
    }
    if (!LoadSkinDialog(L"IDD_QUIT_NWAL")) return 0;
    std::unique_ptr<BYTE[]> tmpl = BuildDialogTemplate(kQuitDialogStyle, kQuitDialogExStyle);
    if (!tmpl) return 0;
    this->parent_ = parent;
    return this->DoModalIndirect(reinterpret_cast<const DLGTEMPLATE*>(tmpl.get()));
  }

  // Position and size from the entry (no dialog-unit mapping).
  bool GetSkinRect(HWND, const skinxmlobject& element, RECT& rect) override {
    return GetSkinDialogRect(element.Element(), rect);
  }

  // The entry's ChildWindow children: drawing items and controls; false without one.
  virtual bool CreateSkinChildren() {
    childList_.SetParent(this->hwnd_);
    return skinxmldialog(dialogElement_).EnumChildWindows(childList_);
  }

  // A click on a mark-up item with an id (quit dialog: nothing happens).
  virtual int OnItemClick(const wchar_t* /*id*/) { return 0; }

  const SkinXmlElement& DialogElement() const { return dialogElement_; }
  CSkinDlgChildList& ChildList() { return childList_; }
  SkinWindow* GetChild(const wchar_t* name) const { return childList_.GetChild(name); }

  BEGIN_MSG_MAP(SkinDialogImpl)
  END_MSG_MAP()

 protected:
  // Children exist before WM_INITDIALOG: the first message is WM_SETFONT (DS_SETFONT).
  void OnFirstMessage() override { CreateSkinChildren(); }

 private:
  SkinXmlElement dialogElement_;
  CSkinDlgChildList childList_;
};

}  // namespace VQGUI
