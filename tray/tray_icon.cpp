/*
 * Keeps one notification-area icon registered with the shell and opens its context menu.
 * AddTrayIcon fills the record, and later adds and the removal hand the same record back, so the
 * window and id in it must stay as they were set. Calls to the shell pass through
 * CallShellNotifyIcon, where a replacement function can take over.
 */
#include "tray_icon.h"

#include <cwchar>

#include "tooltip_wnd.h"
#include "tray_messages.h"

namespace {

ShellNotifyIconFn g_notify = nullptr;

}  // namespace

TrayIconRecord::TrayIconRecord() : data() {
  data.cbSize = NOTIFYICONDATAW_V2_SIZE;  // 936: the record every shell since 2000 reads
  data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
  data.uCallbackMessage = WM_TRAY_NOTIFY;
}

ShellNotifyIconFn SetShellNotifyIcon(ShellNotifyIconFn fn) {
  ShellNotifyIconFn old = g_notify;
  g_notify = fn;
  return old;
}

BOOL CallShellNotifyIcon(DWORD message, NOTIFYICONDATAW* data) {
  return g_notify ? g_notify(message, data) : Shell_NotifyIconW(message, data);
}

int AddTrayIcon(HWND window, TrayIconRecord& record) {
  record.icon.reset(static_cast<HICON>(
      LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDI_TRAY_ICON), IMAGE_ICON,
                 GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON), 0)));
  if (window && record.icon) {
    record.data.hWnd = window;
    // Borrowed: record.icon owns the handle, so it has to live as long as the shell record is in
    // use.
    record.data.hIcon = record.icon.get();
    record.data.uID = kTrayIconId;
    wcsncpy(record.data.szTip, kTrayTip, 127);
    // wcsncpy writes no terminator when the tip has 127 units or more, so the last of the 128
    // units is set by hand.
    record.data.szTip[127] = 0;
    CallShellNotifyIcon(NIM_ADD, &record.data);
  }
  record.owner = window;
  return 1;
}

bool ReAddTrayIcon(TrayIconRecord& record) {
  if (!record.data.hWnd || !record.data.hIcon) return false;
  CallShellNotifyIcon(NIM_ADD, &record.data);
  return true;
}

void RemoveTrayIcon(TrayIconRecord& record) {
  CallShellNotifyIcon(NIM_DELETE, &record.data);
  record.icon.reset();
}

HICON TrayWindowIcon(bool large) {
  auto load = [](int cx, int cy) {
    return platform::ScopedIcon(static_cast<HICON>(LoadImageW(
        GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDI_TRAY_WINDOW), IMAGE_ICON, cx, cy, 0)));
  };
  // Both sizes are loaded on the first call, whichever is asked for. The statics keep ownership,
  // so callers must not destroy the handle they get.
  static const platform::ScopedIcon big =
      load(GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON));
  static const platform::ScopedIcon small =
      load(GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON));
  return large ? big.get() : small.get();
}

UINT TaskbarCreatedMessage() {
  static const UINT message = RegisterWindowMessageW(L"TaskbarCreated");
  return message;
}

int ClampMenuPosition(int x, int y) {
  POINT p = {x, y};
  if (MonitorFromPoint(p, MONITOR_DEFAULTTONULL)) return x;
  HMONITOR nearest = MonitorFromPoint(p, MONITOR_DEFAULTTONEAREST);
  MONITORINFO info = {};
  info.cbSize = sizeof info;
  if (!nearest || !GetMonitorInfoW(nearest, &info)) return x;
  // With a work area from 0 to 1920, an off-screen x of 2000 becomes 1920 and -15 becomes 0.
  if (x < info.rcWork.left) return info.rcWork.left;
  if (x > info.rcWork.right) return info.rcWork.right;
  return x;
}

void ShowTrayMenu(TrayIconRecord& record) {
  platform::ScopedMenu menu(LoadMenuW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDR_TRAY_MENU)));
  POINT cursor = {};
  GetCursorPos(&cursor);
  HMENU popup = menu ? GetSubMenu(menu.get(), 0) : nullptr;
  if (!popup) return;
  // Without the foreground window being the menu's owner, the menu would stay open when the user
  // clicks elsewhere.
  SetForegroundWindow(record.owner);
  TrackPopupMenu(popup, TPM_LEFTALIGN | TPM_LEFTBUTTON, ClampMenuPosition(cursor.x, cursor.y),
                 cursor.y, 0, record.owner, nullptr);
}
