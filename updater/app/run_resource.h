// Resource ids of the download and update pages, the method and connection pages and
// the small dialogs: templates, controls, pictures and the report's hand cursor.
// Included by app_resource.h, so the resource script and the code share them.
#pragma once

// Templates of the small dialogs (the pages' templates are their page ids).
#define IDD_PATCH_NOTE 217
#define IDD_REBOOT_PROMPT 245
#define IDD_INDEX_FAILED_TIP 246
#define IDD_IPCONFIG_DIALOG 260
#define IDD_PROXYCONFIG_DLG 262
#define IDD_PROXY_SERVER_AUTHORIZATION 295

// Download page.
#define IDC_DOWNLOAD_LIST 1039
#define IDC_RUN_PROGRESS 1040
#define IDC_FILE_PROGRESS 1042

// Update page.
#define IDC_REPORT_LIST 1070
#define IDC_UPDATE_STATUS 1087
#define IDC_AUTO_NEWS_CHECK 1095
#define IDC_UPDATE_PICTURE 1217

// Method page.
#define IDC_LOCAL_FOLDER_EDIT 1018
#define IDC_METHOD_INTERNET 1123
#define IDC_METHOD_LOCAL 1124
#define IDC_METHOD_WINSYNC 1125
#define IDC_METHOD_HINT 1225
#define IDC_BROWSE_BTN 1226

// Waiting box, reboot prompt, index-failure tip.
#define IDC_PATCH_NOTE_TEXT 1192
#define IDC_REBOOT_ICON 1166
#define IDC_REBOOT_MESSAGE 1168
#define IDC_TIP_TEXT 1116
#define IDC_TIP_ICON 1171
#define IDC_TIP_OFFLINE_PREFIX 1172
#define IDC_TIP_OFFLINE_SUFFIX 1173
#define IDC_TIP_OK 1174
#define IDC_TIP_OFFLINE_LINK 1097

// Connection pages.
#define IDC_STATIC_TITLE 32891
#define IDC_RADIO_ADSL 32965
#define IDC_RADIO_LAN 32966
#define IDC_LINK_IP_CONFIG 1238
#define IDC_LINK_PROXY_CONFIG 1239
#define IDC_CHECK_RECORD 1229
#define IDC_TEXT_CONNECT_STATUS 1236
#define IDC_TEXT_ERROR_CODE 1237
#define IDC_LINK_REDIAL 1238

// LAN, proxy settings and proxy account dialogs.
#define IDC_COMBO_ADAPTER 1230
#define IDC_RADIO_HAND 1231
#define IDC_IPADDRESS_IP 1232
#define IDC_IPADDRESS_MASK 1233
#define IDC_IPADDRESS_GATEWAY 1234
#define IDC_IPADDRESS_DNS 1235
#define ID_LAN_CONFIG_OK 1245
#define ID_LAN_CONFIG_CANCEL 1246
#define IDC_RADIO_AUTO 32887
#define IDC_HOSTPORT_EDIT 1025
#define IDC_PROXY_CANCEL_BTN 1003
#define IDC_METHOD_RADIO 32902
#define IDC_USEIE_RADIO 32903
#define IDC_CUSTOM_RADIO 32904
#define IDC_MODE_RADIO 32906
#define IDC_SOCKS5_RADIO 32907
#define IDC_HOSTADDR_EDIT 32909
#define IDC_PASSWORD_EDIT 32911
#define IDC_USERNAME_EDIT 32914
#define IDC_OK_BTN 32916
#define IDC_EDIT_USER 1024
#define IDC_EDIT_PASSWORD 32919
#define ID_OK_IDD_PROXY_SERVER_AUTHORIZATION 32920
#define ID_CANCEL_IDD_PROXY_SERVER_AUTHORIZATION 32921

// Pictures and the cursor.
#define IDC_HAND_CURSOR 142
#define IDB_DOWNLOAD_STATUS_BMP 143
#define IDB_REPORT_ICONS_BMP 157
#define IDB_UPDATE_PICTURE 242
