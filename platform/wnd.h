// Thin wrappers over Win32 windows and dialogs.
//
// CWnd holds a window handle without owning it. CDialog runs a dialog from a template
// (resource or in memory), modal or modeless, and hands every message to one virtual,
// WindowProc. Every class can name itself at run time (GetRuntimeClassName), which the
// language kit uses to find a dialog's translation by the dialog's C++ class name.
#pragma once

#include <windows.h>
#include <string>

class CWnd {
 public:
  CWnd() = default;
  explicit CWnd(HWND hwnd) : hwnd_(hwnd) {}
  CWnd(const CWnd&) = delete;
  CWnd& operator=(const CWnd&) = delete;
  virtual ~CWnd() = default;

  // The C++ class name of the most derived object, without namespace qualifiers
  // ("CUpdateDlg" for an object of class CUpdateDlg). A class may override it to
  // answer under another name.
  virtual std::string GetRuntimeClassName() const;

  // Attach refuses a second handle; Detach returns the handle and forgets it.
  bool Attach(HWND hwnd);
  HWND Detach();
  HWND GetSafeHwnd() const { return hwnd_; }
  operator HWND() const { return hwnd_; }

  HWND GetDlgItem(int id) const { return ::GetDlgItem(hwnd_, id); }
  std::wstring GetWindowText() const;
  bool SetWindowText(const wchar_t* text) { return ::SetWindowTextW(hwnd_, text) != FALSE; }
  LRESULT SendMessage(UINT msg, WPARAM wp = 0, LPARAM lp = 0) const {
    return ::SendMessageW(hwnd_, msg, wp, lp);
  }
  bool PostMessage(UINT msg, WPARAM wp = 0, LPARAM lp = 0) const {
    return ::PostMessageW(hwnd_, msg, wp, lp) != FALSE;
  }

  HWND hwnd_ = nullptr;
};

class CDialog : public CWnd {
 public:
  // templateId names a DIALOG resource of module (the executable when none).
  explicit CDialog(UINT templateId = 0, HWND parent = nullptr, HINSTANCE module = nullptr);
  ~CDialog() override;

  // Modal: the result of EndDialog, or -1 when the dialog could not be made.
  INT_PTR DoModal();
  INT_PTR DoModalIndirect(const DLGTEMPLATE* tmpl);
  // Modeless: the window exists on return (false when it could not be made).
  bool Create(HWND parent = nullptr);
  bool CreateIndirect(const DLGTEMPLATE* tmpl, HWND parent = nullptr);

  // Modal: ends the modal loop with result. Modeless: destroys the window.
  void EndDialog(INT_PTR result);
  bool IsModal() const { return modal_; }
  UINT GetTemplateId() const { return templateId_; }

  // The CDialog behind a window that one of these functions made, else none.
  static CDialog* FromHandle(HWND hwnd);

 protected:
  // Every message after WM_INITDIALOG comes here first. Return true when handled, with
  // the message's result in result; the base dispatches WM_INITDIALOG to OnInitDialog
  // and WM_COMMAND to OnCommand. Overrides call the base for what they leave alone.
  virtual bool WindowProc(UINT msg, WPARAM wp, LPARAM lp, LRESULT& result);
  // TRUE lets the system set the focus.
  virtual BOOL OnInitDialog() { return TRUE; }
  // The base ends the dialog on IDOK and IDCANCEL.
  virtual bool OnCommand(WPARAM wp, LPARAM lp);
  virtual void OnOK() { EndDialog(IDOK); }
  virtual void OnCancel() { EndDialog(IDCANCEL); }
  // The window is gone (WM_NCDESTROY); hwnd_ is already none.
  virtual void OnWindowGone() {}

 private:
  static INT_PTR CALLBACK DialogProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
  HINSTANCE Module() const;

  UINT templateId_;
  HWND parent_;
  HINSTANCE module_;
  bool modal_ = false;
};
