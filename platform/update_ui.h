// CUpdateUI: WTL's table of command states for the window that owns a menu. The owner
// lists its commands with BEGIN_UPDATE_UI_MAP ... END_UPDATE_UI_MAP, sets their checks
// and enabled states at any time (UISetCheck, UIEnable), and chains its message map to
// CUpdateUI<T>, which applies the states to each menu popup when it is about to open
// (WM_INITMENUPOPUP).
#pragma once

#include <windows.h>

#include <vector>

#include "wnd.h"

// Element kinds.
#define UPDUI_MENUPOPUP 0x0001

struct CUpdateUIMapEntry {
  UINT id;
  WORD type;
};

#define BEGIN_UPDATE_UI_MAP(theClass)                \
  static const CUpdateUIMapEntry* GetUpdateUIMap() { \
    static const CUpdateUIMapEntry entries[] = {
#define UPDATE_ELEMENT(nID, wType) {static_cast<UINT>(nID), static_cast<WORD>(wType)},
#define END_UPDATE_UI_MAP()    \
  { static_cast<UINT>(-1), 0 } \
  }                            \
  ;                            \
  return entries;              \
  }

template <class T>
class CUpdateUI : public CMessageMap {
 public:
  CUpdateUI() {
    for (const CUpdateUIMapEntry* e = T::GetUpdateUIMap(); e->id != static_cast<UINT>(-1); ++e)
      states_.push_back(State{e->id, e->type, true, false});
  }

  // False for a command that is not in the table.
  bool UISetCheck(UINT id, bool checked) {
    State* s = Find(id);
    if (!s) return false;
    s->checked = checked;
    return true;
  }
  bool UIEnable(UINT id, bool enabled) {
    State* s = Find(id);
    if (!s) return false;
    s->enabled = enabled;
    return true;
  }
  bool UIGetCheck(UINT id) const {
    for (const State& s : states_)
      if (s.id == id) return s.checked;
    return false;
  }

  // The states of the popup's items that are in the table.
  void UIUpdateMenu(HMENU popup) const {
    for (const State& s : states_) {
      if (!(s.type & UPDUI_MENUPOPUP)) continue;
      ::CheckMenuItem(popup, s.id, MF_BYCOMMAND | (s.checked ? MF_CHECKED : MF_UNCHECKED));
      ::EnableMenuItem(popup, s.id, MF_BYCOMMAND | (s.enabled ? MF_ENABLED : MF_GRAYED));
    }
  }

  BEGIN_MSG_MAP(CUpdateUI)
  MESSAGE_HANDLER(WM_INITMENUPOPUP, OnInitMenuPopup)
  END_MSG_MAP()

 private:
  struct State {
    UINT id;
    WORD type;
    bool enabled;
    bool checked;
  };
  State* Find(UINT id) {
    for (State& s : states_)
      if (s.id == id) return &s;
    return nullptr;
  }
  LRESULT OnInitMenuPopup(UINT, WPARAM wp, LPARAM, BOOL& handled) {
    UIUpdateMenu(reinterpret_cast<HMENU>(wp));
    handled = FALSE;  // the menu's owner may want it too
    return 0;
  }

  std::vector<State> states_;
};
