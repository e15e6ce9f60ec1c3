// Resource ids of Rivlox: the frame and page templates, their controls, icons and
// bitmaps. Shared by the resource script and the code.
#pragma once

// Dialog templates. A page's template id is its page id.
#define IDD_UPDATE_DLG 102
#define IDD_DOWNLOAD_INDEX 130
#define IDD_SELECT_FILES 132
#define IDD_UPDATE_FILES 133
#define IDD_DOWNLOAD_FILES 134
#define IDD_SELECT_METHOD 255
#define IDD_WELCOME 256
#define IDD_ADSL 259
#define IDD_DIAL 261

// Frame controls.
#define IDC_BACK_BTN 1000
#define IDC_NEXT_BTN 1001
#define IDC_AUTO_UPDATE_BTN 1002
#define IDC_CANCEL_BTN 1003
#define IDC_PAGE_FRAME 1004
#define IDC_SEPARATOR 1005
#define ID_WIZARD_CANCEL 1014
#define IDC_REPORT_BTN 1088

// Controls every page may carry.
#define IDC_PAGE_HEADER 1107

// Index download page.
#define IDC_INDEX_STATUS 1058
#define IDC_INDEX_STATE_ICON 1059
#define IDC_INDEX_ICON2 1060
#define IDC_INDEX_PROGRESS 1061
#define IDC_INDEX_RETRY 1113

// File selection page.
#define IDC_FILE_TYPE_LIST 1091
#define IDC_VIEW_NEWS_CHECK 1112

// Icons.
#define IDI_MAINFRAME 148
#define IDI_FAILED 149
#define IDI_RUNNING 150
#define IDI_SUCCESSFUL 151

// Bitmaps.
#define IDB_CHECK_STATUS_BMP 138
#define IDB_BITMAP_HEADER_PIC 251
#define IDB_CHECK_STATUS_MASK_BMP 287
#include "run_resource.h"
