// The three modal dialogs of the connection set-up and the downloads: the LAN address
// dialog (it collects addresses and applies nothing), the proxy settings and the proxy
// account that a proxy asking for credentials needs.
#pragma once
#include <windows.h>

#include <string>

#include "app_resource.h"
#include "app_services.h"
#include "data_exchange.h"
#include "update_data.h"
#include "wnd.h"

// The most characters the proxy host, user name and password may have: what the run
// state keeps of each, so nothing typed is cut later.
constexpr int kProxyTextChars = kProxyFieldChars - 1;

class CIpConfigDlg : public CDialog {
 public:
  explicit CIpConfigDlg(HWND parent);

  // 0 obtain the address automatically, 1 set it by hand.
  int choice() const { return choice_; }

  BEGIN_MSG_MAP(CIpConfigDlg)
  MESSAGE_HANDLER(WM_PAINT, OnPaint)
  COMMAND_HANDLER(IDC_COMBO_ADAPTER, CBN_SELCHANGE, OnAdapterChanged)
  COMMAND_ID_HANDLER(IDC_RADIO_AUTO, OnAutomatic)
  COMMAND_ID_HANDLER(IDC_RADIO_HAND, OnByHand)
  MESSAGE_HANDLER(WM_TIMER, OnTimer)
  COMMAND_ID_HANDLER(ID_LAN_CONFIG_OK, OnOkCommand)
  COMMAND_ID_HANDLER(ID_LAN_CONFIG_CANCEL, OnCancelCommand)
  CHAIN_MSG_MAP(CDialog)
  END_MSG_MAP()

 protected:
  BOOL OnInitDialog() override;
  void OnOK() override;

 private:
  bool UpdateData(bool save);
  void EnableAddresses(bool enable);
  LRESULT OnPaint(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnAdapterChanged(WORD, WORD, HWND, BOOL&);
  LRESULT OnAutomatic(WORD, WORD, HWND, BOOL&);
  LRESULT OnByHand(WORD, WORD, HWND, BOOL&);
  LRESULT OnTimer(UINT, WPARAM wParam, LPARAM, BOOL& handled);
  LRESULT OnOkCommand(WORD, WORD, HWND, BOOL&);
  LRESULT OnCancelCommand(WORD, WORD, HWND, BOOL&);

  std::wstring adapter_;
  int choice_ = 0;
};

class CSetProxyDlg : public CDialog {
 public:
  // Preloaded with the settings to show.
  CSetProxyDlg(HWND parent, const ProxyDialogFields& fields);

  // What the dialog holds (after IDOK: what the user chose).
  const ProxyDialogFields& fields() const { return fields_; }

  BEGIN_MSG_MAP(CSetProxyDlg)
  MESSAGE_HANDLER(WM_PAINT, OnPaint)
  COMMAND_ID_HANDLER(IDC_METHOD_RADIO, OnMethodRadio)
  COMMAND_ID_HANDLER(IDC_USEIE_RADIO, OnMethodRadio)
  COMMAND_ID_HANDLER(IDC_CUSTOM_RADIO, OnMethodRadio)
  COMMAND_ID_HANDLER(IDC_MODE_RADIO, OnKindRadio)
  COMMAND_ID_HANDLER(IDC_SOCKS5_RADIO, OnKindRadio)
  COMMAND_ID_HANDLER(IDC_OK_BTN, OnOkButton)
  COMMAND_ID_HANDLER(IDC_PROXY_CANCEL_BTN, OnCancelButton)
  CHAIN_MSG_MAP(CDialog)
  END_MSG_MAP()

 protected:
  BOOL OnInitDialog() override;
  // The framework's OK: the controls are read once more.
  void OnOK() override;

 private:
  bool UpdateData(bool save);
  void SetMethod(int method);
  LRESULT OnPaint(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnMethodRadio(WORD, WORD id, HWND, BOOL&);
  LRESULT OnKindRadio(WORD, WORD, HWND, BOOL&) { return 0; }
  LRESULT OnOkButton(WORD, WORD, HWND, BOOL&);
  LRESULT OnCancelButton(WORD, WORD, HWND, BOOL&);
  int Box(UINT textId, UINT captionId, UINT type);

  ProxyDialogFields fields_;
};

class CProxyUserPasswordDlg : public CDialog {
 public:
  explicit CProxyUserPasswordDlg(HWND parent);

  const std::wstring& user() const { return user_; }
  const std::wstring& password() const { return password_; }

  BEGIN_MSG_MAP(CProxyUserPasswordDlg)
  COMMAND_ID_HANDLER(ID_OK_IDD_PROXY_SERVER_AUTHORIZATION, OnOkCommand)
  COMMAND_ID_HANDLER(ID_CANCEL_IDD_PROXY_SERVER_AUTHORIZATION, OnCancelCommand)
  CHAIN_MSG_MAP(CDialog)
  END_MSG_MAP()

 protected:
  BOOL OnInitDialog() override;
  void OnOK() override;

 private:
  bool UpdateData(bool save);
  LRESULT OnOkCommand(WORD, WORD, HWND, BOOL&);
  LRESULT OnCancelCommand(WORD, WORD, HWND, BOOL&);

  std::wstring password_;
  std::wstring user_;
};

// The proxy settings dialog preloaded with `fields`; IDOK leaves the new settings there.
INT_PTR RunProxySettingsDialog(HWND parent, ProxyDialogFields* fields);
// The proxy account; true with both texts after OK.
bool AskProxyAccount(HWND owner, std::wstring* user, std::wstring* password);
