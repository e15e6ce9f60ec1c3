// The updater's wizard frame CUpdateDlg (dialog 102): the Back, Next, Cancel, Report and
// automatic-update buttons, the Back/Next tables by page id, the first page, the cancel
// rules, the finish state and the silent mode (AutoRun), in which the frame stays
// hidden, asks nothing and runs its own loop.
//
// How a page plugs in: see base_sheet.h. The frame makes its eight pages in
// MakeWizardPage (update_dlg.cpp) and leads between them with GoBack/GoNext below;
// pages reach the frame with CUpdateDlg::Of(this) and use EnableButton, IsSilent,
// IsClosing, RunHotFixAndClose, SetFinishButtons and the connection method. A page
// whose worker the frame's Cancel must stop (the download page) implements
// IStoppablePage; that worker pauses on the application's download run event, which
// the frame resets while the exit question is open.
#pragma once
#include <windows.h>

#include <memory>

#include "base_sheet.h"
#include "ctrl.h"
#include "scoped_handle.h"

// A page whose worker the frame stops when the user confirms Cancel on it.
class IStoppablePage {
 public:
  // The cancel event is already set; ends the page's worker (waiting for it first).
  virtual void StopWorker() = 0;

 protected:
  ~IStoppablePage() = default;
};

// The page of `id` (the frame owns it); pages not built yet are placeholders.
std::unique_ptr<CBasePage> MakeWizardPage(int id);

class CUpdateDlg : public CBaseSheet {
 public:
  // The eight pages, in the order they are added.
  static constexpr int kPageIds[8] = {255, 134, 132, 130, 133, 259, 256, 261};
  // Frame timers.
  static constexpr UINT_PTR kTopmostTimer = 5;
  static constexpr UINT_PTR kPendingStopTimer = 6;
  // Connection methods of the run.
  enum : int { kConnectionAdsl = 1, kConnectionLan = 3 };

  CUpdateDlg();
  ~CUpdateDlg() override;

  // Puts another page object in the place of page `id`, before the frame has a window.
  bool ReplacePage(int id, std::unique_ptr<CBasePage> page);

  // The frame of a page's window, none when the page is not in a CUpdateDlg.
  static CUpdateDlg* Of(const CWnd* page);

  INT_PTR DoModal() override;
  BOOL PreTranslateMessage(MSG* msg) override;
  int GoBack(bool wrap) override;
  int GoNext(bool wrap) override;
  void OnPageCreated(CBasePage* page) override;
  void OnPageDestroying(CBasePage*) override {}
  void OnPageActivated(CBasePage* page) override;
  void OnPageDeactivated(CBasePage* page) override;

  // The normal close: closed flag, the hot-fix module, then the frame closes.
  void RunHotFixAndClose();
  // The finish state of the update page.
  void SetFinishButtons();
  // The exit question; true on OK. It logs nothing: the caller logs the cancel once
  // the close really goes ahead.
  bool ConfirmExit();
  // Marks the frame closing (the shared record's closed flag as well).
  void SetClosedFlag();
  bool IsClosing() const { return closed_; }
  bool IsSilent() const;
  void EnableButton(int id, bool enable);
  int ConnectionMethod() const { return connectionMethod_; }
  void SetConnectionMethod(int method) { connectionMethod_ = method; }
  const RECT& PageRect() const { return pageRect_; }
  CToolTipCtrl& Tooltip() { return tooltip_; }
  // A stop message came while the update page installed; it runs once closing is allowed.
  bool StopPending() const { return stopPending_; }

  // The once-per-process log line of an ADSL run that keeps its connection for the
  // self-update (only when its conditions hold).
  void LogKeptConnectionOnce();

  BEGIN_MSG_MAP(CUpdateDlg)
  MESSAGE_HANDLER(WM_WINDOWPOSCHANGING, OnWindowPosChanging)
  MESSAGE_HANDLER(WM_PAINT, OnPaint)
  MESSAGE_HANDLER(WM_QUERYDRAGICON, OnQueryDragIcon)
  COMMAND_ID_HANDLER(1000, OnBackButton)
  COMMAND_ID_HANDLER(1003, OnCancelCommand)
  COMMAND_ID_HANDLER(1014, OnCancelCommand)
  COMMAND_ID_HANDLER(1001, OnNextButton)
  COMMAND_ID_HANDLER(1002, OnAutoUpdate)
  COMMAND_ID_HANDLER(1088, OnReportButton)
  MESSAGE_HANDLER(WM_DESTROY, OnDestroy)
  MESSAGE_HANDLER(WM_TIMER, OnTimer)
  MESSAGE_HANDLER(WM_WIZARD_END, OnWizardEnd)
  MESSAGE_HANDLER(WM_WIZARD_HIDE, OnWizardHide)
  MESSAGE_HANDLER(WM_WIZARD_QUIT, OnWizardQuit)
  MESSAGE_HANDLER(WM_SYSCOMMAND, OnSysCommand)
  CHAIN_MSG_MAP(CBaseSheet)
  END_MSG_MAP()

 protected:
  BOOL OnInitDialog() override;
  void OnOK() override {}
  void OnCancel() override;

 private:
  void ChooseFirstPage();
  void FitFrameToPageArea();
  void HandleStopMessage();
  void LogStartLines();
  LRESULT OnWindowPosChanging(UINT, WPARAM, LPARAM lParam, BOOL& handled);
  LRESULT OnPaint(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnQueryDragIcon(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnBackButton(WORD, WORD, HWND, BOOL&);
  LRESULT OnCancelCommand(WORD, WORD, HWND, BOOL&);
  LRESULT OnNextButton(WORD, WORD, HWND, BOOL&);
  LRESULT OnAutoUpdate(WORD, WORD, HWND, BOOL&);
  LRESULT OnReportButton(WORD, WORD, HWND, BOOL&);
  LRESULT OnDestroy(UINT, WPARAM, LPARAM, BOOL& handled);
  LRESULT OnTimer(UINT, WPARAM wParam, LPARAM, BOOL& handled);
  LRESULT OnWizardEnd(UINT, WPARAM wParam, LPARAM, BOOL&);
  LRESULT OnWizardHide(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnWizardQuit(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnSysCommand(UINT, WPARAM wParam, LPARAM, BOOL& handled);

  CButton autoButton_, nextButton_, backButton_, cancelButton_, reportButton_;
  platform::ScopedIcon smallIcon_;
  std::wstring title_;
  RECT pageRect_ = {0, 0, 499, 298};
  std::unique_ptr<CBasePage> pages_[8];
  CToolTipCtrl tooltip_;
  int connectionMethod_ = 0;
  bool closed_ = false;
  bool stopPending_ = false;
  DWORD lastCancelTick_ = 0;
  bool cancelSeen_ = false;
};
