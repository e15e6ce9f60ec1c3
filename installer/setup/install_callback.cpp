/*
 * Passes the installer's reports on to the owner window as messages. Forward uses SendMessageW, so
 * the reporting thread waits until the window has handled each one.
 */
#include "install_callback.h"

#include "installer_loader.h"

HRESULT __stdcall CInstallCallBackImp::QueryInterface(REFIID iid, void** object) {
  return installer::QueryCallbackInterface(this, iid, object);
}

ULONG __stdcall CInstallCallBackImp::AddRef() {
  return static_cast<ULONG>(InterlockedIncrement(&refCount_));
}

ULONG __stdcall CInstallCallBackImp::Release() {
  return static_cast<ULONG>(InterlockedDecrement(&refCount_));
}

HRESULT __stdcall CInstallCallBackImp::OnResult(int resultCode) {
  Forward(WM_SETUP_RESULT, resultCode);
  // S_OK is returned even when Forward found no window, so the installer cannot tell that a report
  // was dropped.
  return S_OK;
}

HRESULT __stdcall CInstallCallBackImp::OnProgress(int step) {
  ::Sleep(kStepPauseMs);
  Forward(WM_SETUP_STEP, step);
  return S_OK;
}

void CInstallCallBackImp::Forward(UINT message, int value) {
  HWND window = owner_ ? owner_->GetSafeHwnd() : nullptr;
  if (window && ::IsWindow(window)) ::SendMessageW(window, message, static_cast<WPARAM>(value), 0);
}
