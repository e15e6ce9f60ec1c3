// The tray's private window messages, its commands and resource numbers. The numbers
// are fixed: other programs of the suite and the service's notifications rely on them.
#pragma once

#include <windows.h>

#include <cstdint>

#include "tray_resource.h"

// Window messages.
constexpr UINT WM_TRAY_NOTIFY = WM_USER + 19;         // 1043: the shell, for icon 4096
constexpr UINT WM_POP_REQUEST = WM_USER + 100;        // 1124: notification type 1
constexpr UINT WM_POP_BALLOON = WM_USER + 101;        // 1125: notification type 2
constexpr UINT WM_POP_CANCEL = WM_USER + 102;         // 1126: notification type 16
constexpr UINT WM_MSN_POP_ANSWER = WM_USER + 103;     // 1127: the messenger balloon's answer
constexpr UINT WM_DROPLIST_SELECT = WM_USER + 90;     // 1114: the action picker, to its list
constexpr UINT WM_STRIP_COLUMN_WIDTH = WM_USER + 92;  // 1116: the module list, to its parent
constexpr UINT WM_POP_ALLOW = 3007;                   // the prompt's allow button

// Notification types the service sends.
constexpr int kNotifyRequest = 1;
constexpr int kNotifyBalloon = 2;
constexpr int kNotifyCancel = 16;
constexpr uint32_t kNotifyTypeMask = 0x41F;

// The tray icon's id.
constexpr UINT kTrayIconId = 4096;

// Menu commands and resources: tray_resource.h (the resource script reads it too).
