// The file selection page (page 132): the three kinds of update files (program, engine,
// signatures) that have something to download, with their sizes, all ticked; what
// stays ticked becomes the run's type mask. A check box offers the virus-news page.
#pragma once
#include <windows.h>
#include <commctrl.h>

#include <string>

#include "base_sheet.h"
#include "ctrl.h"

struct FileTypeEntry;

class CSelectFilesDlg : public CBasePage {
 public:
  CSelectFilesDlg();

  int OnSetActive() override;
  int OnKillActive() override;

  // The size column's text of a file-type row's total.
  static std::wstring SizeText(uint32_t total);
  // Ticked rows and their masks.
  int CheckedCount() const;
  // The ticked rows as the buttons were last updated (the frame's Next table reads it).
  int SelectionCount() const { return selectionCount_; }
  uint32_t CheckedMask() const;

  BEGIN_MSG_MAP(CSelectFilesDlg)
  COMMAND_ID_HANDLER(1112, OnNewsCheck)
  MESSAGE_HANDLER(WM_PAINT, OnPaint)
  NOTIFY_HANDLER(1091, LVN_ITEMCHANGED, OnItemChanged)
  CHAIN_MSG_MAP(CBasePage)
  END_MSG_MAP()

 protected:
  BOOL OnInitDialog() override;

 private:
  void UpdateButtons();
  LRESULT OnNewsCheck(WORD, WORD, HWND, BOOL&) { return 0; }
  LRESULT OnPaint(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnItemChanged(int, LPNMHDR, BOOL&);

  CWnd list_;
  CButton newsCheck_;
  int newsChecked_ = 0;
  int selectionCount_ = 0;
};
