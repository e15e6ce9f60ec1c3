// A small reusable wizard frame and the base of its pages.
//
// CBaseSheet is a dialog that keeps an ordered list of pages (CBasePage, child dialogs
// made from the template whose id is the page id), makes page windows on demand inside
// itself, switches the current page and closes itself through the private messages of
// wizard_messages.h. CBasePage answers the frame's page messages and has the five page
// operations the frame calls (OnNext, QueryClose, OnRemove, OnSetActive, OnKillActive).
//
// Adding a page:
//  1. a dialog template in rivlox.rc with the page id as its id (WS_CHILD | DS_CONTROL,
//     not visible), and its texts in the built-in language resource under the page
//     class's name;
//  2. a class derived from CBasePage(pageId) whose map chains to CBasePage's:
//       BEGIN_MSG_MAP(CMyPage) ... CHAIN_MSG_MAP(CBasePage) END_MSG_MAP()
//     OnInitDialog calls CBasePage::OnInitDialog and then translates itself
//     (TranslatePage); OnSetActive / OnKillActive start and stop its work;
//  3. the frame adds it (AddPage, usually deferred: its window is made when it is
//     first activated); CUpdateDlg makes its pages in MakeWizardPage (update_dlg.cpp),
//     and its Back/Next tables say where the page leads.
// A page moves on by posting WM_PAGE_NEXT (0, 0) to itself; its workers report to it
// by posted (or, for short progress records, sent) messages only.
#pragma once
#include <windows.h>

#include <list>

#include "scale_dialog.h"
#include "scoped_handle.h"
#include "wizard_messages.h"
#include "wnd.h"

class CBaseSheet;

class CBasePage : public CDialog {
 public:
  explicit CBasePage(UINT templateId);

  // Asked by the frame's Next button; 1 lets the frame move on.
  virtual int OnNext() { return 1; }
  // Asked before the frame closes or removes the page (when the frame asks at all).
  virtual int QueryClose() { return 1; }
  // The frame destroys the page's window.
  virtual void OnRemove() {}
  // The page becomes current; 0 refuses.
  virtual int OnSetActive() { return 1; }
  // The page stops being current; 0 refuses.
  virtual int OnKillActive() { return 1; }

  // Makes the page's window as a child of the frame from its template.
  virtual bool CreatePageWindow(HWND frame) { return Create(frame); }

  // The frame this page's window lives in, none before it has a window.
  CBaseSheet* GetSheet() const;
  HBRUSH PageBrush() const { return brush_.get(); }

  BEGIN_MSG_MAP(CBasePage)
  MESSAGE_HANDLER(WM_PAGE_CREATED, OnPageCreatedMessage)
  MESSAGE_HANDLER(WM_PAGE_DESTROY, OnPageDestroyMessage)
  MESSAGE_HANDLER(WM_PAGE_BACK, OnPageBackMessage)
  MESSAGE_HANDLER(WM_PAGE_NEXT, OnPageNextMessage)
  CHAIN_MSG_MAP(CDialog)
  END_MSG_MAP()

 protected:
  // Scales the page to the frame's font.
  BOOL OnInitDialog() override;
  // Enter and Escape do nothing on a page.
  void OnOK() override {}
  void OnCancel() override {}

 private:
  LRESULT OnPageCreatedMessage(UINT, WPARAM wParam, LPARAM lParam, BOOL&);
  LRESULT OnPageDestroyMessage(UINT, WPARAM wParam, LPARAM lParam, BOOL&);
  LRESULT OnPageBackMessage(UINT, WPARAM wParam, LPARAM, BOOL&);
  LRESULT OnPageNextMessage(UINT, WPARAM wParam, LPARAM, BOOL&);

  COLORREF brushColor_ = static_cast<COLORREF>(-1);
  platform::ScopedBrush brush_;
};

// The frame rescales itself to its look at 96 dots per inch (CScaleDialog) and its
// pages to its font.
class CBaseSheet : public CDialog, public CScaleDialog {
 public:
  explicit CBaseSheet(UINT templateId);
  ~CBaseSheet() override;

  // Runs the frame until it closes: its stored result, -1 when its window already
  // exists or cannot be made. The frame's own loop passes every message to
  // PreTranslateMessage first (the stop message and the tooltip rely on it).
  virtual INT_PTR DoModal();

  virtual int CreatePages(bool includeDeferred);
  virtual void RemoveAllPages();
  virtual void Close(bool skipQuery, bool post);
  virtual int CanClose();
  // position 0: head, -1: tail.
  virtual int InsertPage(CBasePage* page, int id, bool defer, int position);
  virtual int AddPage(CBasePage* page, int id, bool defer) {
    return InsertPage(page, id, defer, -1);
  }
  virtual int RemovePage(int id, bool destroyWindow);
  virtual int DestroyPageWindow(CBasePage* page);
  virtual int DestroyPageWindowById(int id);
  virtual int SetActivePage(CBasePage* page);
  virtual int SetActivePageById(int id);
  virtual int GoBack(bool wrap);
  virtual int GoNext(bool wrap);
  virtual int GetStartPageId();
  virtual int SetStartPageId(int id);
  virtual int GetActivePageId() const;
  virtual CBasePage* GetActivePage() const { return active_; }
  virtual CBasePage* GetPage(int id) const;
  virtual void OnPageCreated(CBasePage*) {}
  virtual void OnPageDestroying(CBasePage*) {}
  virtual void OnPageActivated(CBasePage*) {}
  virtual void OnPageDeactivated(CBasePage*) {}

  bool IsModalRun() const { return modal_ != 0; }
  void SetStoredResult(int result) { storedResult_ = result; }
  int StoredResult() const { return storedResult_; }
  void SetCheckOnRemoval(bool check) { checkOnRemoval_ = check ? 1 : 0; }
  // The ids in list order.
  std::list<int> PageIds() const;

  BEGIN_MSG_MAP(CBaseSheet)
  MESSAGE_HANDLER(WM_SHEET_CLOSE, OnSheetClose)
  MESSAGE_HANDLER(WM_NCDESTROY, OnSheetNcDestroy)
  CHAIN_MSG_MAP(CDialog)
  END_MSG_MAP()

 protected:
  // Scales the frame by DPI.
  BOOL OnInitDialog() override;
  // Runs the frame's loop on the window that exists (modeless, without owner) until the
  // window is destroyed; false when GetMessage failed.
  bool RunFrameLoop();

 private:
  struct PageNode {
    int id;
    int created;
    int deferred;
    CBasePage* page;
  };
  using PageList = std::list<PageNode>;

  PageList::iterator Find(int id);
  PageList::const_iterator Find(int id) const;
  PageList::iterator Find(const CBasePage* page);
  bool MakePageWindow(PageNode& node);
  void DestroyNodeWindow(PageNode& node);
  int Activate(PageList::iterator node);
  void EndFrame();
  LRESULT OnSheetClose(UINT, WPARAM wParam, LPARAM lParam, BOOL&);
  LRESULT OnSheetNcDestroy(UINT, WPARAM, LPARAM, BOOL& handled);

  int modal_ = 0;
  int storedResult_ = -1;
  int checkOnRemoval_ = 0;
  int startPageId_ = -1;
  CBasePage* active_ = nullptr;
  PageList pages_;
  bool loopRunning_ = false;
};
