/*
 * Fills and places the quit confirmation as it opens, and stores the state of its check box before
 * the dialog ends with 1001, so the caller can read the choice once the dialog is over.
 */
#include "quit_dlg.h"

#include "skin_res.h"
#include "tray_icon.h"
#include "tray_messages.h"

LRESULT KQuitNwalDlg::OnInitDialog(UINT, WPARAM, LPARAM, BOOL&) {
  std::wstring markup = VQGUI::GetSkinString(L"IDS_QUIT_NWAL_INFO");
  if (!markup.empty()) SetMarkup(markup);
  SendMessage(WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(TrayWindowIcon(true)));
  SendMessage(WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(TrayWindowIcon(false)));

  // Centred on the owner when there is one, else on the work area.
  RECT area = {}, r = GetWindowRect();
  HWND owner = ::GetWindow(hwnd_, GW_OWNER);
  if (!owner || !::GetWindowRect(owner, &area) || IsRectEmpty(&area))
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
  int w = r.right - r.left, h = r.bottom - r.top;
  // An area from 100 to 900 and a dialog 300 wide give 100 + (800 - 300) / 2 = 350 as the left
  // edge.
  SetWindowPos(nullptr, area.left + (area.right - area.left - w) / 2,
               area.top + (area.bottom - area.top - h) / 2, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  return 0;
}

LRESULT KQuitNwalDlg::OnLeave(WORD, WORD, HWND, BOOL&) {
  // Without this child switchOff_ keeps its initial 0.
  if (VQGUI::SkinWindow* box = GetChild(L"IDN_CHECK_QUIT_NETWATCH"))
    switchOff_ = ::SendMessageW(box->hwnd_, BM_GETCHECK, 0, 0) == BST_CHECKED ? 1 : 0;
  EndDialog(1001);
  return 0;
}
