// An owned menu handle and the few menu calls the suite makes on it.
#pragma once

#include <windows.h>

class CMenu {
 public:
  CMenu() = default;
  CMenu(const CMenu&) = delete;
  CMenu& operator=(const CMenu&) = delete;
  ~CMenu() { DestroyMenu(); }

  bool CreateMenu();                         // a menu bar
  bool CreatePopupMenu();                    // a pop-up menu
  bool LoadMenu(HINSTANCE module, UINT id);  // a menu resource
  bool DestroyMenu();       // destroys the menu and its sub-menus; true when there was one
  bool Attach(HMENU menu);  // refuses when a menu is already held
  HMENU Detach();
  HMENU GetSafeHmenu() const { return hmenu_; }

  // A sub-menu stays owned by this menu.
  HMENU GetSubMenu(int pos) const { return ::GetSubMenu(hmenu_, pos); }
  int GetMenuItemCount() const { return ::GetMenuItemCount(hmenu_); }
  bool AppendMenu(UINT flags, UINT_PTR id, const wchar_t* text) {
    return ::AppendMenuW(hmenu_, flags, id, text) != FALSE;
  }
  DWORD CheckMenuItem(UINT id, UINT flags) { return ::CheckMenuItem(hmenu_, id, flags); }
  BOOL EnableMenuItem(UINT id, UINT flags) { return ::EnableMenuItem(hmenu_, id, flags); }

  HMENU hmenu_ = nullptr;
};
