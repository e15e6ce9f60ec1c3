#include "pending_page.h"

CPendingPage::CPendingPage(int id) : CBasePage(static_cast<UINT>(id)), id_(id) {
  // A child template of the pages' size, without controls: style, extended style,
  // control count, x, y, cx, cy, then no menu, the dialog class and no title.
  const DWORD style = WS_CHILD | DS_CONTROL | DS_3DLOOK;
  template_ = {LOWORD(style), HIWORD(style), 0, 0, 0, 0, 0, 333, 149, 0, 0, 0};
}

bool CPendingPage::CreatePageWindow(HWND frame) {
  return CreateIndirect(reinterpret_cast<const DLGTEMPLATE*>(template_.data()), frame);
}
