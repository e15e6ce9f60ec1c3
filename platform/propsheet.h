// MFC-style property sheets and pages over PropertySheetW, on the one window core
// (wnd.h): CPropertySheet (modal, wizard or tabbed) and CPropertyPage.
//
// A page is a CDialog whose window comctl32 creates; it binds to its object on
// WM_INITDIALOG (whose lParam is the page's PROPSHEETPAGEW) and from then on takes every
// message through the core's dispatch and maps. Its PSN_* notifications reach the
// virtuals below (OnSetActive, OnWizardFinish, OnQueryCancel). The sheet binds by
// subclassing its window when comctl32 reports it initialised (PSCB_INITIALIZED), then
// calls its OnInitDialog. Sheet, pages and their windows belong to the creating thread.
#pragma once

#include <windows.h>
#include <commctrl.h>
#include <prsht.h>

#include <vector>

#include "wnd.h"

class CPropertySheet;

class CPropertyPage : public CDialog {
 public:
  explicit CPropertyPage(UINT templateId);

  // The page's description for the sheet; fields may be changed before DoModal.
  PROPSHEETPAGEW m_psp;
  CPropertySheet* GetSheet() const { return sheet_; }

  BEGIN_MSG_MAP(CPropertyPage)
  NOTIFY_CODE_HANDLER(PSN_SETACTIVE, OnNotifySetActive)
  NOTIFY_CODE_HANDLER(PSN_WIZFINISH, OnNotifyWizardFinish)
  NOTIFY_CODE_HANDLER(PSN_QUERYCANCEL, OnNotifyQueryCancel)
  CHAIN_MSG_MAP(CDialog)
  END_MSG_MAP()

 protected:
  // True lets the page become active.
  virtual BOOL OnSetActive() { return TRUE; }
  // True lets the wizard close.
  virtual BOOL OnWizardFinish() { return TRUE; }
  // True lets the sheet be cancelled.
  virtual BOOL OnQueryCancel() { return TRUE; }
  // Pages end with their sheet, never on their own.
  void OnOK() override {}
  void OnCancel() override {}

 private:
  friend class CPropertySheet;
  static INT_PTR CALLBACK StartPageProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);

  LRESULT OnNotifySetActive(int, LPNMHDR, BOOL&) { return OnSetActive() ? 0 : -1; }
  LRESULT OnNotifyWizardFinish(int, LPNMHDR, BOOL&) { return OnWizardFinish() ? FALSE : TRUE; }
  LRESULT OnNotifyQueryCancel(int, LPNMHDR, BOOL&) { return OnQueryCancel() ? FALSE : TRUE; }

  CPropertySheet* sheet_ = nullptr;
};

class CPropertySheet : public CWnd {
 public:
  explicit CPropertySheet(const wchar_t* caption, HWND parent = nullptr);

  // The sheet's description; flags, bitmaps and start page may be changed before DoModal.
  PROPSHEETHEADERW m_psh;

  void AddPage(CPropertyPage* page);
  // PropertySheetW's result: > 0 closed by OK/Finish, 0 cancelled, -1 failed.
  INT_PTR DoModal();

  // Thin wrappers of the PSM_ messages (sent, so they hold before the next line runs).
  void SetWizardButtons(DWORD flags) { SendMessage(PSM_SETWIZBUTTONS, 0, flags); }
  void PressButton(int button) { SendMessage(PSM_PRESSBUTTON, static_cast<WPARAM>(button), 0); }

 protected:
  // Once comctl32 has made the sheet's window (PSCB_INITIALIZED) and it is bound.
  virtual BOOL OnInitDialog() { return TRUE; }

 private:
  static int CALLBACK SheetCallback(HWND hwnd, UINT msg, LPARAM lp);

  std::vector<CPropertyPage*> pages_;
  std::vector<PROPSHEETPAGEW> pageDescriptions_;
};
