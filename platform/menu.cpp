#include "menu.h"

bool CMenu::CreateMenu() {
  if (m_hMenu) return false;
  m_hMenu = ::CreateMenu();
  return m_hMenu != nullptr;
}

bool CMenu::CreatePopupMenu() {
  if (m_hMenu) return false;
  m_hMenu = ::CreatePopupMenu();
  return m_hMenu != nullptr;
}

bool CMenu::DestroyMenu() {
  if (!m_hMenu) return false;
  ::DestroyMenu(m_hMenu);
  m_hMenu = nullptr;
  return true;
}

bool CMenu::Attach(HMENU menu) {
  if (m_hMenu || !menu) return false;
  m_hMenu = menu;
  return true;
}

HMENU CMenu::Detach() {
  HMENU m = m_hMenu;
  m_hMenu = nullptr;
  return m;
}
