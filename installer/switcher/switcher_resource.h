// Resource identifiers of switcher.
#pragma once

#define IDD_SWITCHER_DIALOG 102
#define IDR_MAINFRAME 128
#define IDC_TO_NEW_VERSION 1001
#define IDC_TO_OLD_VERSION 1002
