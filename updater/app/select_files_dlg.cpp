/*
 * Shows the file types that have something to download as ticked rows and turns the remaining
 * ticks into the run's type mask. Activation rebuilds the list from g_UpdateItemList, and each
 * row's lParam points at its FileTypeEntry there, so those entries must stay in place while the
 * list is filled. An item change recounts the ticks and sets the frame's buttons. Leaving the page
 * reads the masks back through the same pointers and stores their sum in g_UpdateData.dwTypeMask.
 */
#include "select_files_dlg.h"

#include "app_resource.h"
#include "app_services.h"
#include "log_format.h"
#include "page_header.h"
#include "update_data.h"
#include "update_dlg.h"
#include "update_item.h"
#include "vqlang.h"

CSelectFilesDlg::CSelectFilesDlg() : CBasePage(IDD_SELECT_FILES) {}

BOOL CSelectFilesDlg::OnInitDialog() {
  CBasePage::OnInitDialog();
  TranslateWindow(this);
  list_.Attach(GetDlgItem(IDC_FILE_TYPE_LIST));
  newsCheck_.Attach(GetDlgItem(IDC_VIEW_NEWS_CHECK));
  const RECT client = list_.GetClientRect();
  // One scroll bar's thickness is held back and the rest is halved: 317 pixels with a metric of 17
  // give two columns of 150.
  const int width = (client.right - client.left - GetSystemMetrics(SM_CYHSCROLL)) / 2;
  const UINT titles[2] = {32798, 32799};
  for (int i = 0; i < 2; ++i) {
    std::wstring title = LangString(titles[i]);
    LVCOLUMNW column = {};
    column.mask = LVCF_FMT | LVCF_WIDTH | LVCF_TEXT | LVCF_SUBITEM;
    column.fmt = LVCFMT_LEFT;
    column.cx = width;
    column.pszText = &title[0];
    column.iSubItem = i;
    list_.SendMessage(LVM_INSERTCOLUMNW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&column));
  }
  list_.SendMessage(LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_CHECKBOXES | LVS_EX_FULLROWSELECT,
                    LVS_EX_CHECKBOXES | LVS_EX_FULLROWSELECT);
  return TRUE;
}

std::wstring CSelectFilesDlg::SizeText(uint32_t total) {
  // Totals below 1024 would divide to 0, so they get a fixed text. Larger ones round down: 2047
  // shows as 1. The quotient is at most 4194303, so the cast cannot turn it negative.
  if (total < 1024) return LangString(61);
  return FormatLangText(LangString(60), static_cast<int32_t>(total / 1024));
}

int CSelectFilesDlg::OnSetActive() {
  // The page can be activated again, so old rows go first. Without an active run the list stays
  // empty.
  list_.SendMessage(LVM_DELETEALLITEMS);
  UpdateItemList& items = g_UpdateItemList;
  if (items.runActive) {
    // Bound by reference because the row's address goes into lParam; a copy would be gone after
    // the loop pass.
    for (FileTypeEntry& row : items.fileTypes) {
      if (row.total == 0) continue;
      std::wstring name = row.name;
      std::wstring size = SizeText(row.total);
      LVITEMW item = {};
      item.mask = LVIF_TEXT | LVIF_PARAM;
      // Appends at the end. The loop position would not do as an index, since entries with a zero
      // total get no row.
      item.iItem = static_cast<int>(list_.SendMessage(LVM_GETITEMCOUNT));
      item.pszText = &name[0];
      item.lParam = reinterpret_cast<LPARAM>(&row);
      const int index =
          static_cast<int>(list_.SendMessage(LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item)));
      if (index < 0) continue;
      LVITEMW sub = {};
      sub.iSubItem = 1;
      sub.pszText = &size[0];
      list_.SendMessage(LVM_SETITEMTEXTW, static_cast<WPARAM>(index),
                        reinterpret_cast<LPARAM>(&sub));
      LVITEMW check = {};
      check.stateMask = LVIS_STATEIMAGEMASK;
      // State image 2 is the ticked box, 1 the empty one.
      check.state = INDEXTOSTATEIMAGEMASK(2);
      list_.SendMessage(LVM_SETITEMSTATE, static_cast<WPARAM>(index),
                        reinterpret_cast<LPARAM>(&check));
    }
  }
  newsCheck_.SetCheck(newsChecked_ ? BST_CHECKED : BST_UNCHECKED);
  // Called here as well as on item changes, so the buttons are also right when no row was added.
  UpdateButtons();
  return 1;
}

int CSelectFilesDlg::CheckedCount() const {
  const int rows = static_cast<int>(list_.SendMessage(LVM_GETITEMCOUNT));
  int count = 0;
  for (int i = 0; i < rows; ++i) {
    const UINT state = static_cast<UINT>(
        list_.SendMessage(LVM_GETITEMSTATE, static_cast<WPARAM>(i), LVIS_STATEIMAGEMASK));
    // The state image index sits above bit 11: a ticked row returns 0x2000, which shifts to 2.
    if ((state >> 12) == 2) ++count;
  }
  return count;
}

uint32_t CSelectFilesDlg::CheckedMask() const {
  const int rows = static_cast<int>(list_.SendMessage(LVM_GETITEMCOUNT));
  uint32_t mask = 0;
  for (int i = 0; i < rows; ++i) {
    const UINT state = static_cast<UINT>(
        list_.SendMessage(LVM_GETITEMSTATE, static_cast<WPARAM>(i), LVIS_STATEIMAGEMASK));
    if ((state >> 12) != 2) continue;
    LVITEMW item = {};
    item.mask = LVIF_PARAM;
    item.iItem = i;
    if (list_.SendMessage(LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item)) && item.lParam)
      mask += reinterpret_cast<const FileTypeEntry*>(item.lParam)->mask;
  }
  return mask;
}

void CSelectFilesDlg::UpdateButtons() {
  // Stored before the frame is looked up, so SelectionCount is current even without a frame.
  selectionCount_ = CheckedCount();
  CUpdateDlg* frame = CUpdateDlg::Of(this);
  if (!frame) return;
  frame->EnableButton(IDC_BACK_BTN, false);
  frame->EnableButton(IDC_AUTO_UPDATE_BTN, true);
  frame->EnableButton(IDC_NEXT_BTN, selectionCount_ > 0);
}

int CSelectFilesDlg::OnKillActive() {
  newsChecked_ = newsCheck_.GetCheck() == BST_CHECKED ? 1 : 0;
  CUpdateDlg* frame = CUpdateDlg::Of(this);
  // Every close path deactivates the page: the page opens only when the user moves on.
  if (newsChecked_ && !(frame && frame->IsClosing()))
    GetAppServices().shellOpen(hwnd_, LangString(32872));
  // Written on closing too; 0 when nothing is ticked.
  g_UpdateData.dwTypeMask = CheckedMask();
  return 1;
}

LRESULT CSelectFilesDlg::OnPaint(UINT, WPARAM, LPARAM, BOOL&) {
  PaintPage(this, 32840);
  return 0;
}

LRESULT CSelectFilesDlg::OnItemChanged(int, LPNMHDR, BOOL&) {
  UpdateButtons();
  return 0;
}
