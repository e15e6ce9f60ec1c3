// CInstallCallBackImp: setupnwal's side of the installer's reports. Each report is
// handed to the progress page as a sent window message, so the page's code runs on the
// user-interface thread whichever thread the installer reports from.
#pragma once

#include <windows.h>

#include "nwal_installer.h"
#include "wnd.h"

// The progress page's private messages: wParam the code or step, lParam 0.
inline constexpr UINT WM_SETUP_RESULT = 3007;
inline constexpr UINT WM_SETUP_STEP = 3008;

class CInstallCallBackImp : public INwalInstallerCallBack {
 public:
  CInstallCallBackImp() = default;
  virtual ~CInstallCallBackImp() = default;

  HRESULT __stdcall QueryInterface(REFIID iid, void** object) override;
  // Owned by the sheet: a count of 0 frees nothing.
  ULONG __stdcall AddRef() override;
  ULONG __stdcall Release() override;
  HRESULT __stdcall OnResult(int resultCode) override;
  // Waits kStepPauseMs first, so each step's text stays readable.
  HRESULT __stdcall OnProgress(int step) override;

  // The window that gets the reports (the progress page); set before the wizard shows.
  void SetOwner(CWnd* owner) { owner_ = owner; }
  LONG refCount() const { return InterlockedCompareExchange(&refCount_, 0, 0); }

  static constexpr DWORD kStepPauseMs = 300;

 private:
  // Sends to the owner while its window exists; a report after the wizard has closed
  // reaches nothing.
  void Forward(UINT message, int value);

  mutable LONG refCount_ = 0;
  CWnd* owner_ = nullptr;
};
