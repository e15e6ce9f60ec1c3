// The small dialogs of the wizard: the waiting box the update page keeps over itself,
// the explanation shown when the index cannot be fetched, and the reboot question at
// exit (whose window the other instances can bring to the front).
#pragma once
#include <windows.h>

#include <string>

#include "label.h"
#include "wnd.h"

// A modeless child of a page with one line of text; the user cannot close it.
class CPatchNoteDlg : public CDialog {
 public:
  CPatchNoteDlg();

  void SetText(const std::wstring& text) { text_ = text; }
  const std::wstring& text() const { return text_; }
  // Makes the window as a child of `page`; false when it could not be made.
  bool CreateOver(HWND page);
  // Shows the box centred over its page (the text goes to its line when not empty).
  void ShowCentred();
  void Hide();

  BEGIN_MSG_MAP(CPatchNoteDlg)
  MESSAGE_HANDLER(WM_CLOSE, OnClose)
  MESSAGE_HANDLER(WM_SHOWWINDOW, OnShowWindow)
  CHAIN_MSG_MAP(CDialog)
  END_MSG_MAP()

 protected:
  BOOL OnInitDialog() override;
  // Enter and Escape do nothing on the box.
  void OnOK() override {}
  void OnCancel() override {}

 private:
  LRESULT OnClose(UINT, WPARAM, LPARAM, BOOL&) { return 0; }
  LRESULT OnShowWindow(UINT, WPARAM wParam, LPARAM, BOOL& handled);

  std::wstring text_;
};

class CDownloadIndexFailedTip : public CDialog {
 public:
  CDownloadIndexFailedTip(HWND parent, const std::wstring& message);

  BEGIN_MSG_MAP(CDownloadIndexFailedTip)
  COMMAND_ID_HANDLER(kOkButton, OnOkButton)
  COMMAND_ID_HANDLER(kOfflineLink, OnLinkCommand)
  MESSAGE_HANDLER(0x65F, OnTipLinkClick)
  CHAIN_MSG_MAP(CDialog)
  END_MSG_MAP()

  static constexpr int kOkButton = 1174;
  static constexpr int kOfflineLink = 1097;
  static constexpr int kMessageText = 1116;

 protected:
  BOOL OnInitDialog() override;
  // OK and Escape both end the tip with IDCANCEL.
  void OnOK() override { EndDialog(IDCANCEL); }
  void OnCancel() override { EndDialog(IDCANCEL); }

 private:
  LRESULT OnOkButton(WORD, WORD, HWND, BOOL&) {
    OnCancel();
    return 0;
  }
  LRESULT OnLinkCommand(WORD, WORD, HWND, BOOL&) { return 0; }
  LRESULT OnTipLinkClick(UINT, WPARAM, LPARAM, BOOL&);

  CHyperlinkStatic link_;
  std::wstring message_;
};

class CPromptForRebootDlg : public CDialog {
 public:
  explicit CPromptForRebootDlg(HWND parent = nullptr);

  void SetTexts(const std::wstring& message, const std::wstring& okText,
                const std::wstring& cancelText);

 protected:
  BOOL OnInitDialog() override;
  void OnOK() override;
  void OnCancel() override;

 private:
  std::wstring message_, okText_, cancelText_;
};

// Puts `window` (or none) in the reboot-prompt field of the record all instances share.
void SetRebootPromptWindow(HWND window);

// The services the application hands to the rest of the wizard.
INT_PTR ShowRebootPrompt(const std::wstring& message, const std::wstring& okText,
                         const std::wstring& cancelText);
void ShowIndexFailedTip(HWND owner, const std::wstring& message);
