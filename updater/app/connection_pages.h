// The connection set-up of an Internet run started with `connect`: the welcome page
// (broadband dial-up or a local network, with links to the LAN and proxy dialogs), the
// ADSL account page (its account kept in the account store) and the dial page. Dialling
// itself is not done: the dial page moves on over the connection the computer has.
#pragma once
#include <windows.h>

#include <string>

#include "base_sheet.h"
#include "label.h"
#include "scoped_handle.h"
#include "waiting_bar.h"

class CWelcomeDlg : public CBasePage {
 public:
  static constexpr int kAdslRadio = 32965;
  static constexpr int kLanRadio = 32966;
  static constexpr int kTitleText = 32891;
  static constexpr int kIpConfigLink = 1238;
  static constexpr int kProxyConfigLink = 1239;

  CWelcomeDlg();

  int OnSetActive() override;
  int OnKillActive() override;
  // 0 ADSL, 1 LAN.
  int choice() const { return choice_; }

  // The links are SS_NOTIFY statics, which also report being enabled or disabled: only
  // a click counts.
  BEGIN_MSG_MAP(CWelcomeDlg)
  COMMAND_ID_HANDLER(kAdslRadio, OnRadioAdsl)
  COMMAND_ID_HANDLER(kLanRadio, OnRadioLan)
  COMMAND_HANDLER(kIpConfigLink, STN_CLICKED, OnLinkIpConfig)
  COMMAND_HANDLER(kProxyConfigLink, STN_CLICKED, OnLinkProxyConfig)
  MESSAGE_HANDLER(WM_CTLCOLORSTATIC, OnCtlColor)
  MESSAGE_HANDLER(WM_CTLCOLORBTN, OnCtlColor)
  MESSAGE_HANDLER(WM_CTLCOLORDLG, OnCtlColor)
  MESSAGE_HANDLER(WM_DESTROY, OnDestroy)
  CHAIN_MSG_MAP(CBasePage)
  END_MSG_MAP()

 protected:
  BOOL OnInitDialog() override;

 private:
  bool UpdateData(bool save);
  void SetConnectionMethod(int method);
  LRESULT OnRadioAdsl(WORD, WORD, HWND, BOOL&);
  LRESULT OnRadioLan(WORD, WORD, HWND, BOOL&);
  LRESULT OnLinkIpConfig(WORD, WORD, HWND, BOOL&);
  LRESULT OnLinkProxyConfig(WORD, WORD, HWND, BOOL&);
  LRESULT OnCtlColor(UINT msg, WPARAM wParam, LPARAM lParam, BOOL&);
  LRESULT OnDestroy(UINT, WPARAM, LPARAM, BOOL& handled);

  int choice_ = 0;
  platform::ScopedFont titleFont_;
  platform::ScopedFont radioFont_;
  CKLabel ipConfigLink_;
  CKLabel proxyConfigLink_;
  platform::ScopedBrush whiteBrush_;
};

class CADSLDlg : public CBasePage {
 public:
  static constexpr int kUserEdit = 1024;
  static constexpr int kPasswordEdit = 32919;
  static constexpr int kRememberCheck = 1229;
  static constexpr int kEditChars = 256;

  CADSLDlg();

  int OnSetActive() override;
  int OnKillActive() override;
  int OnNext() override;

  // The account store: 1 when a stored account was read into the page.
  int LoadAccount();
  int SaveAccount();

  const std::wstring& user() const { return user_; }
  const std::wstring& password() const { return password_; }
  int remember() const { return remember_; }

  BEGIN_MSG_MAP(CADSLDlg)
  MESSAGE_HANDLER(WM_PAINT, OnPaint)
  CHAIN_MSG_MAP(CBasePage)
  END_MSG_MAP()

 protected:
  BOOL OnInitDialog() override;

 private:
  bool UpdateData(bool save);
  LRESULT OnPaint(UINT, WPARAM, LPARAM, BOOL&);

  std::wstring user_;
  std::wstring password_;
  int remember_ = 0;
  int loaded_ = 0;
};

class CDialDlg : public CBasePage {
 public:
  static constexpr int kRedialLink = 1238;
  static constexpr int kStateLine = 1236;
  static constexpr int kErrorLine = 1237;
  static constexpr UINT_PTR kRedialTimer = 2;
  static constexpr UINT kReservedMessage = 0xAE7;

  CDialDlg();

  int OnSetActive() override;
  int OnKillActive() override;
  void OnRemove() override;

  void StartDial();
  CKWaitingBar& waitingBar() { return bar_; }
  CBasePage* adslPage() const { return adslPage_; }

  BEGIN_MSG_MAP(CDialDlg)
  MESSAGE_HANDLER(kReservedMessage, OnReserved)
  MESSAGE_HANDLER(WM_PAINT, OnPaint)
  MESSAGE_HANDLER(WM_TIMER, OnTimer)
  COMMAND_HANDLER(kRedialLink, STN_CLICKED, OnRedial)
  CHAIN_MSG_MAP(CBasePage)
  END_MSG_MAP()

 protected:
  BOOL OnInitDialog() override;

 private:
  static DWORD WINAPI DialThread(void* page);
  LRESULT OnReserved(UINT, WPARAM, LPARAM, BOOL&) { return 0; }
  LRESULT OnPaint(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnTimer(UINT, WPARAM wParam, LPARAM, BOOL& handled);
  LRESULT OnRedial(WORD, WORD, HWND, BOOL&);

  CKWaitingBar bar_;
  bool barMade_ = false;
  int countdown_ = 0;
  CBasePage* adslPage_ = nullptr;
  CKLabel redialLink_;
};
