// The tray's notification-area icon and its context menu.
#pragma once

#include <windows.h>
#include <shellapi.h>

#include "scoped_handle.h"

// The icon record of the main window: the owning window, the icon (owned) and the
// shell's record.
struct TrayIconRecord {
  TrayIconRecord();
  HWND owner = nullptr;
  platform::ScopedIcon icon;
  NOTIFYICONDATAW data;
};

// Shell_NotifyIconW, or what a test puts in its place (null: the shell's). Returns the
// one it replaces.
using ShellNotifyIconFn = BOOL(WINAPI*)(DWORD message, PNOTIFYICONDATAW data);
ShellNotifyIconFn SetShellNotifyIcon(ShellNotifyIconFn fn);
BOOL CallShellNotifyIcon(DWORD message, NOTIFYICONDATAW* data);

// Loads icon 129 and adds the icon with the tip "岚石铁闸" for uID 4096 (the shell's
// answer is not looked at). Always 1.
int AddTrayIcon(HWND window, TrayIconRecord& record);
// Adds the icon again with the same record (a new taskbar has no icons); false when
// it was never added.
bool ReAddTrayIcon(TrayIconRecord& record);
// Removes the icon and destroys the icon handle.
void RemoveTrayIcon(TrayIconRecord& record);

// The tray's window icon (resource 108) at the large or the small system size: loaded
// once and shared by the windows that show it (prompts, the quit dialog).
HICON TrayWindowIcon(bool large);

// The message a new taskbar broadcasts ("TaskbarCreated").
UINT TaskbarCreatedMessage();

// The icon's menu (menu 109, first popup) at the cursor; its commands go to the owner.
void ShowTrayMenu(TrayIconRecord& record);
// x moved into the nearest monitor's work area when the point lies on no monitor.
int ClampMenuPosition(int x, int y);
