// CWndCenter, the tray's hidden main window. It owns every other object of the tray:
// the notification-area icon, the pop-up manager with its prompts and balloons, the
// tray's own pipe server for IKNwaltrayService, the messenger add-on and one timer.
// Foreign threads reach the tray only through messages sent or posted to it.
#pragma once

#include <windows.h>

#include <memory>

#include "messenger.h"
#include "rpc_server_host.h"
#include "tray_icon.h"
#include "tray_messages.h"
#include "update_ui.h"
#include "wnd.h"

class KPopWndMgr;
struct PopNotifyRecord;

class CWndCenter : public CWindowImpl<CWndCenter>,
                   public CUpdateUI<CWndCenter>,
                   public IKNwaltrayService {
 public:
  DECLARE_WND_CLASS(L"ZEB_WndCenter")

  static constexpr UINT_PTR kMsnTimer = 1;

  CWndCenter();
  ~CWndCenter() override;

  // The hidden window (never shown); whether it exists.
  bool CreateHidden();

  // Served on the tray's pipe, on the pipe server's thread: ends the tray's loop.
  int DoQuit() override;

  KPopWndMgr* manager() const { return manager_.get(); }
  TrayIconRecord& trayIcon() { return trayIcon_; }
  RpcServerHost& serverHost() { return host_; }
  const MessengerState& messenger() const { return messenger_; }
  int msnTimerId() const { return msnTimerId_; }

  BEGIN_UPDATE_UI_MAP(CWndCenter)
  UPDATE_ELEMENT(ID_TRAY_AUTORUN, UPDUI_MENUPOPUP)
  END_UPDATE_UI_MAP()

  BEGIN_MSG_MAP(CWndCenter)
  MESSAGE_HANDLER(WM_CREATE, OnCreate)
  MESSAGE_HANDLER(WM_DESTROY, OnDestroy)
  MESSAGE_HANDLER(WM_CLOSE, OnClose)
  MESSAGE_HANDLER(WM_TIMER, OnTimer)
  MESSAGE_HANDLER(WM_TRAY_NOTIFY, OnTrayNotify)
  MESSAGE_HANDLER(WM_POP_REQUEST, OnPopRequestMessage)
  MESSAGE_HANDLER(WM_POP_BALLOON, OnPopBalloon)
  MESSAGE_HANDLER(WM_POP_CANCEL, OnPopCancel)
  MESSAGE_HANDLER(WM_INITMENUPOPUP, OnInitMenuPopup)
  MESSAGE_HANDLER(WM_MSN_POP_ANSWER, OnMsnPopAnswer)
  MESSAGE_HANDLER(TaskbarCreatedMessage(), OnTaskbarCreated)
  COMMAND_ID_HANDLER(ID_TRAY_OPEN_MAIN, OnOpenMain)
  COMMAND_ID_HANDLER(ID_TRAY_AUTORUN, OnToggleAutorun)
  COMMAND_ID_HANDLER(ID_TRAY_EXIT, OnExit)
  CHAIN_MSG_MAP(CUpdateUI<CWndCenter>)
  END_MSG_MAP()

  // The Exit command's decision, for the flow and its tests: what the quit dialog
  // answered (1001 leave, anything else stay) and whether its box was set.
  struct QuitAnswer {
    INT_PTR result;
    int switchOff;
  };

 protected:
  // The quit confirmation; replaced in tests that answer for the user.
  virtual QuitAnswer AskToQuit(HWND parent);

 private:
  LRESULT OnCreate(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnDestroy(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnClose(UINT, WPARAM, LPARAM, BOOL&) {
    PostQuitMessage(0);  // the window stays until the loop has ended
    return 0;
  }
  LRESULT OnTimer(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnTrayNotify(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnPopRequestMessage(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnPopBalloon(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnPopCancel(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnInitMenuPopup(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnMsnPopAnswer(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnTaskbarCreated(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnOpenMain(WORD, WORD, HWND, BOOL&);
  LRESULT OnToggleAutorun(WORD, WORD, HWND, BOOL&);
  LRESULT OnExit(WORD, WORD, HWND, BOOL&);

  void OnPopRequest(const PopNotifyRecord& record);

  TrayIconRecord trayIcon_;
  std::unique_ptr<KPopWndMgr> manager_;
  RpcServerHost host_;
  MessengerState messenger_;
  int msnTimerId_ = -1;
};

// Asks the firewall's main window program to quit; every failure is swallowed.
void QuitMainWindow();
