// An owned menu handle.
#pragma once

#include <windows.h>

class CMenu {
 public:
  CMenu() = default;
  CMenu(const CMenu&) = delete;
  CMenu& operator=(const CMenu&) = delete;
  ~CMenu() { DestroyMenu(); }

  bool CreateMenu();        // a menu bar
  bool CreatePopupMenu();   // a pop-up menu
  bool DestroyMenu();       // destroys the menu and its sub-menus; true when there was one
  bool Attach(HMENU menu);  // refuses when a menu is already held
  HMENU Detach();
  HMENU GetSafeHmenu() const { return hmenu_; }

  HMENU hmenu_ = nullptr;
};
