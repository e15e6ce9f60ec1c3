/*
 * Manages one menu handle. Creating, loading or attaching fails while a handle is held, so none is
 * overwritten and lost; call DestroyMenu or Detach first.
 */
#include "menu.h"

bool CMenu::CreateMenu() {
  if (hmenu_) return false;
  hmenu_ = ::CreateMenu();
  return hmenu_ != nullptr;
}

bool CMenu::CreatePopupMenu() {
  if (hmenu_) return false;
  hmenu_ = ::CreatePopupMenu();
  return hmenu_ != nullptr;
}

bool CMenu::LoadMenu(HINSTANCE module, UINT id) {
  if (hmenu_) return false;
  hmenu_ = ::LoadMenuW(module, MAKEINTRESOURCEW(id));
  return hmenu_ != nullptr;
}

bool CMenu::DestroyMenu() {
  if (!hmenu_) return false;
  ::DestroyMenu(hmenu_);
  hmenu_ = nullptr;
  return true;
}

bool CMenu::Attach(HMENU menu) {
  if (hmenu_ || !menu) return false;
  hmenu_ = menu;
  return true;
}

HMENU CMenu::Detach() {
  // The menu itself survives; destroying it passes to the caller.
  HMENU m = hmenu_;
  hmenu_ = nullptr;
  return m;
}
