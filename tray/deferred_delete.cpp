/*
 * Keeps deletion callbacks in a static list and posts a message to a hidden window whose procedure
 * runs them. DeleteLater fills the list; FlushDeletions empties it, from that message or a direct
 * call. The list has no lock, so both belong on the one GUI thread.
 */
#include "deferred_delete.h"

#include <windows.h>

#include <vector>

namespace tray {

namespace {

constexpr UINT kFlushMessage = WM_APP + 1;
constexpr wchar_t kClassName[] = L"KTrayDeferredDelete";

std::vector<std::function<void()>>& Pending() {
  static std::vector<std::function<void()>> pending;
  return pending;
}

LRESULT CALLBACK ReaperProc(HWND window, UINT message, WPARAM wp, LPARAM lp) {
  if (message == kFlushMessage) {
    FlushDeletions();
    return 0;
  }
  return DefWindowProcW(window, message, wp, lp);
}

// A message-only window of the tray's one GUI thread.
HWND Reaper() {
  static HWND reaper = [] {
    WNDCLASSEXW wc = {};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = &ReaperProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = kClassName;
    RegisterClassExW(&wc);
    return CreateWindowExW(0, kClassName, nullptr, 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                           GetModuleHandleW(nullptr), nullptr);
  }();
  return reaper;
}

}  // namespace

void DeleteLater(std::function<void()> destroy) {
  HWND reaper = Reaper();
  if (!reaper) {
    destroy();
    return;
  }
  Pending().push_back(std::move(destroy));
  // The first of several posted messages empties the whole list; the later ones find nothing.
  PostMessageW(reaper, kFlushMessage, 0, 0);
}

void FlushDeletions() {
  // Deletions may queue more (a prompt's children); run until none is left.
  while (!Pending().empty()) {
    std::vector<std::function<void()>> now;
    // Swapping first keeps this loop valid when a callback calls DeleteLater and grows Pending().
    now.swap(Pending());
    for (auto& destroy : now) destroy();
  }
}

}  // namespace tray
