// The updater's private window messages: the frame and page protocol, the wizard's own
// messages and the reports of the page workers.
#pragma once
#include <windows.h>

#include "update_item.h"  // WM_INDEX_PROGRESS and its record

// Frame and page protocol. The parameter pair (kSheetCheckW, kSheetCheckL) marks the
// frame's own WM_SHEET_CLOSE, WM_PAGE_CREATED and WM_PAGE_DESTROY; other pairs are
// ignored.
const UINT WM_SHEET_CLOSE = 0xC00;
const UINT WM_PAGE_CREATED = 0xC01;
const UINT WM_PAGE_DESTROY = 0xC02;
const UINT WM_PAGE_BACK = 0xC03;  // wParam: wrap when non-zero
const UINT WM_PAGE_NEXT = 0xC04;  // wParam: wrap when non-zero
const WPARAM kSheetCheckW = 0xBFF;
const LPARAM kSheetCheckL = 0xBFE;

// The wizard frame.
const UINT WM_UPDATE_START = 0x41E;   // to the update page
const UINT WM_WIZARD_END = 0x41F;     // wParam: language string to log first, or 0
const UINT WM_WIZARD_QUIT = 0x424;    // posts WM_WIZARD_END (0, 0)
const UINT WM_WIZARD_HIDE = 0x426;    // hides the frame at the bottom of the z-order
const UINT WM_WIZARD_NOTIFY = 0x427;  // from a second instance and the update page: no effect
const UINT WM_UPDATE_FINISH = 0x432;  // to the update page
const UINT WM_UPDATE_RESULT = 0x43F;  // to the update page

// Index download page (WM_INDEX_PROGRESS 0x453, sent, is in update_item.h).
const UINT WM_INDEX_RESULT = 0x454;      // wParam: code of the index download (0 success)
const UINT WM_INDEX_START = 0x455;       // (retry count, 0) connecting; (0, 1) data arrives
const UINT WM_ADMISSION_RESULT = 0x458;  // wParam: the answer; lParam: 1 when items wait

// Download page.
const UINT WM_DOWNLOAD_PROGRESS = 0x844;   // wParam total bytes, lParam bytes received
const UINT WM_DOWNLOAD_ITEM_DONE = 0x845;  // (0|1, 0) per item, sent; (0, 1) at the end

// Links of the small dialogs.
const UINT WM_TIPLINK_CLICK = 0x65F;
