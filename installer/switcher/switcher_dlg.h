// CswitcherDlg: the switcher's one dialog, which is also the installer's callback. Two
// buttons, one switch, one closing message.
#pragma once

#include <windows.h>

#include "nwal_installer.h"
#include "switcher_resource.h"
#include "wnd.h"

class CswitcherDlg : public CDialog, public INwalInstallerCallBack {
 public:
  // installer may be null; the buttons then switch nothing.
  explicit CswitcherDlg(INwalInstaller* installer);

  // INwalInstallerCallBack. Reports may come on the installer's own thread; only those
  // made before a switch operation returns count.
  HRESULT __stdcall QueryInterface(REFIID iid, void** object) override;
  // The dialog belongs to the start-up code: a count of 0 frees nothing.
  ULONG __stdcall AddRef() override;
  ULONG __stdcall Release() override;
  HRESULT __stdcall OnResult(int resultCode) override;
  HRESULT __stdcall OnProgress(int step) override;

  INwalInstallerCallBack* callback() { return this; }

  BEGIN_MSG_MAP(CswitcherDlg)
  COMMAND_HANDLER(IDC_TO_OLD_VERSION, BN_CLICKED, OnToOldVersion)
  COMMAND_HANDLER(IDC_TO_NEW_VERSION, BN_CLICKED, OnToNewVersion)
  MESSAGE_HANDLER(WM_PAINT, OnPaint)
  MESSAGE_HANDLER(WM_QUERYDRAGICON, OnQueryDragIcon)
  CHAIN_MSG_MAP(CDialog)
  END_MSG_MAP()

 protected:
  BOOL OnInitDialog() override;

 private:
  LRESULT OnToOldVersion(WORD, WORD, HWND, BOOL&);
  LRESULT OnToNewVersion(WORD, WORD, HWND, BOOL&);
  // Minimized, the icon is drawn centred; otherwise the dialog paints as usual.
  LRESULT OnPaint(UINT, WPARAM, LPARAM, BOOL& handled);
  LRESULT OnQueryDragIcon(UINT, WPARAM, LPARAM, BOOL&) { return reinterpret_cast<LRESULT>(icon_); }
  // The closing message for what the installer reported: "切换失败!" when a result came
  // and the last one was not success, else "切换成功!" when a step was reported, else none.
  void ShowOutcome();
  void Message(const wchar_t* text);
  void PaintMinimized();

  HICON icon_;
  LONG refCount_ = 0;
  LONG switched_ = 0;
  LONG resultCame_ = 0;
  LONG lastResult_ = 0;
  INwalInstaller* installer_;
};
