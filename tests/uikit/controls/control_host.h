// A host window for control tests: a caption-less pop-up shown without activation (Wine
// leaves such a window unmanaged, so hiding it never waits for a window manager), which
// reflects its children's notifications and records the tag-link clicks it is sent.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "tag_text_list.h"
#include "wnd.h"

class CControlHost : public CWindowImpl<CControlHost> {
 public:
  DECLARE_WND_CLASS_EX(L"RivloControlHost", CS_HREDRAW | CS_VREDRAW, COLOR_WINDOW)

  struct Click {
    WPARAM button;
    std::wstring link;
  };
  std::vector<Click> clicks;
  std::function<void()> onClick;
  std::vector<std::pair<WPARAM, LPARAM>> commands;

  // The one host of a test program, made on first use and left to the program's end.
  static CControlHost& Shared() {
    static CControlHost* host = [] {
      auto* h = new CControlHost;
      RECT r = {20, 20, 620, 420};
      h->Create(nullptr, &r, L"host", WS_POPUP | WS_CLIPCHILDREN);
      ::ShowWindow(*h, SW_SHOWNA);
      return h;
    }();
    return *host;
  }

  BEGIN_MSG_MAP(CControlHost)
  MESSAGE_HANDLER(WM_TAGLINK_CLICK, OnTagLink)
  MESSAGE_HANDLER(WM_COMMAND, OnCommand)
  REFLECT_NOTIFICATIONS()
  END_MSG_MAP()

 private:
  LRESULT OnTagLink(UINT, WPARAM wp, LPARAM lp, BOOL&) {
    clicks.push_back({wp, reinterpret_cast<const wchar_t*>(lp)});
    if (onClick) onClick();
    return 0;
  }
  LRESULT OnCommand(UINT, WPARAM wp, LPARAM lp, BOOL& handled) {
    commands.push_back({wp, lp});
    handled = FALSE;  // reflection still gets its turn
    return 0;
  }
};

// Paints a window now and reads one pixel of its client area back from the screen.
inline COLORREF PixelOf(HWND hwnd, int x, int y) {
  ::RedrawWindow(hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
  HDC dc = ::GetDC(hwnd);
  COLORREF c = ::GetPixel(dc, x, y);
  ::ReleaseDC(hwnd, dc);
  return c;
}

// How many pixels of a client rectangle have the colour.
inline int CountColor(HWND hwnd, const RECT& area, COLORREF color) {
  ::RedrawWindow(hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
  HDC dc = ::GetDC(hwnd);
  int n = 0;
  for (int y = area.top; y < area.bottom; ++y)
    for (int x = area.left; x < area.right; ++x) n += ::GetPixel(dc, x, y) == color;
  ::ReleaseDC(hwnd, dc);
  return n;
}
