// Resource numbers of nwaltray.exe, shared by the code and the resource script.
#pragma once

#define IDI_TRAY_WINDOW 108    // window icons of the prompt and the quit dialog
#define IDR_TRAY_MENU 109      // the icon's context menu (its first popup)
#define IDI_TRAY_ICON 129      // the notification-area icon
#define IDB_MODULE_IMAGES 132  // module-list images: 16 by 16, mask colour green
#define IDB_HEADER_BACK 133    // the module list header's background

#define ID_TRAY_EXIT 105
#define ID_TRAY_OPEN_MAIN 32773
#define ID_TRAY_AUTORUN 32774
