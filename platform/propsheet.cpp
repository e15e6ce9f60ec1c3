/*
 * Ties comctl32's property sheet windows to their C++ objects. A page carries its object pointer
 * in its description and binds on WM_INITDIALOG, while the sheet is found through a creation
 * target set around PropertySheetW. Pages must be added before DoModal, which copies their
 * descriptions and blocks until the sheet closes.
 */
#include "propsheet.h"

CPropertyPage::CPropertyPage(UINT templateId) : CDialog(templateId), m_psp() {
  m_psp.dwSize = sizeof(m_psp);
  m_psp.hInstance = ::GetModuleHandleW(nullptr);
  m_psp.pszTemplate = MAKEINTRESOURCEW(templateId);
  m_psp.pfnDlgProc = &CPropertyPage::StartPageProc;
  m_psp.lParam = reinterpret_cast<LPARAM>(this);
}

INT_PTR CALLBACK CPropertyPage::StartPageProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  // Messages before WM_INITDIALOG (WM_SETFONT) get the dialog manager's handling.
  if (msg != WM_INITDIALOG || !lp) return FALSE;
  auto* page = reinterpret_cast<CPropertyPage*>(reinterpret_cast<PROPSHEETPAGEW*>(lp)->lParam);
  if (!page || !page->BindDialog(hwnd, page->GetDialogProc())) return FALSE;
  // The binding comes too late for the message already being handled, so it is passed on by hand.
  MSG start = {hwnd, msg, wp, lp, 0, {0, 0}};
  const MSG* outer = page->BeginMessage(&start);
  // The procedure the thunk now calls, called directly for this first message.
  INT_PTR r = page->GetDialogProc()(page, msg, wp, lp);
  page->EndMessage(outer);
  return r;
}

CPropertySheet::CPropertySheet(const wchar_t* caption, HWND parent) : m_psh() {
  m_psh.dwSize = sizeof(m_psh);
  m_psh.dwFlags = PSH_USECALLBACK;
  m_psh.hwndParent = parent;
  m_psh.hInstance = ::GetModuleHandleW(nullptr);
  m_psh.pszCaption = caption;
  m_psh.pfnCallback = &CPropertySheet::SheetCallback;
}

// Stores only the pointer, so the page must stay alive until DoModal has returned.
void CPropertySheet::AddPage(CPropertyPage* page) {
  page->sheet_ = this;
  pages_.push_back(page);
}

INT_PTR CPropertySheet::DoModal() {
  if (hwnd_ || pages_.empty()) return -1;
  pageDescriptions_.clear();
  // Copied at this point so that edits to m_psp count. The header points into this vector, which
  // must not change while the sheet runs.
  for (CPropertyPage* page : pages_) pageDescriptions_.push_back(page->m_psp);
  // Set again because callers may have replaced the flags. A modeless sheet would return a window
  // handle instead of a result.
  m_psh.dwFlags |= PSH_PROPSHEETPAGE | PSH_USECALLBACK;
  m_psh.dwFlags &= ~static_cast<DWORD>(PSH_MODELESS);
  m_psh.pfnCallback = &CPropertySheet::SheetCallback;
  m_psh.nPages = static_cast<UINT>(pageDescriptions_.size());
  m_psh.ppsp = pageDescriptions_.data();
  // The sheet's window is bound in SheetCallback, which takes this target.
  platform::CreationTargetScope target(this, platform::CreationKind::kWindow);
  return ::PropertySheetW(&m_psh);
}

int CALLBACK CPropertySheet::SheetCallback(HWND hwnd, UINT msg, LPARAM) {
  if (msg != PSCB_INITIALIZED) return 0;
  auto* sheet =
      dynamic_cast<CPropertySheet*>(platform::TakeCreationTarget(platform::CreationKind::kWindow));
  if (!sheet || !sheet->SubclassWindow(hwnd)) return 0;
  try {
    sheet->OnInitDialog();
  } catch (...) {
    // nothing may unwind into comctl32
  }
  return 0;
}
