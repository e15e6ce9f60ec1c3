// The installer contract between the setup front-ends (setupnwal, switcher) and the
// outside installer library nwalsetup.dll: the installer object, the callback through
// which it reports, their interface identifiers, and the library's one export. Every
// slot is __stdcall with `this` on the stack (COM layout); "fails" means FAILED(hr).
#pragma once

#include <windows.h>
#include <unknwn.h>

// {D79DA92D-AB93-4BC4-B11A-025C6BC94FF9}
inline constexpr IID IID_INwalInstaller = {
    0xD79DA92D, 0xAB93, 0x4BC4, {0xB1, 0x1A, 0x02, 0x5C, 0x6B, 0xC9, 0x4F, 0xF9}};

// {279F6B17-539E-472F-A078-C7982490000A}
inline constexpr IID IID_INwalInstallerCallBack = {
    0x279F6B17, 0x539E, 0x472F, {0xA0, 0x78, 0xC7, 0x98, 0x24, 0x90, 0x00, 0x0A}};

// The installer's modes (SetMode).
enum NwalInstallerMode : int {
  kNwalModeInstall = 1,
  kNwalModeUninstall = 2,
  kNwalModeSwitch = 3,
};

// Steps run 1..8 (7 and 8 are final); result codes 1..9 (8 is success).
inline constexpr int kNwalFirstStep = 1;
inline constexpr int kNwalLastStep = 8;
inline constexpr int kNwalFirstResult = 1;
inline constexpr int kNwalLastResult = 9;
inline constexpr int kNwalResultSuccess = 8;
inline constexpr bool IsFinalNwalStep(int step) {
  return step == 7 || step == 8;
}

// Implemented by the front-ends. The installer may call it from a thread of its own.
// Both reports return S_OK.
struct INwalInstallerCallBack : public IUnknown {
  virtual HRESULT __stdcall OnResult(int resultCode) = 0;
  virtual HRESULT __stdcall OnProgress(int step) = 0;
};

// The installer object. The order of the slots is the binary contract.
struct INwalInstaller : public IUnknown {
  virtual HRESULT __stdcall SetMode(int mode) = 0;
  virtual HRESULT __stdcall SetCallback(INwalInstallerCallBack* callback) = 0;
  virtual HRESULT __stdcall Start() = 0;
  virtual HRESULT __stdcall Finish() = 0;
  virtual HRESULT __stdcall Pause() = 0;
  virtual HRESULT __stdcall Resume() = 0;
  virtual HRESULT __stdcall Cancel() = 0;
  // serviceName is UTF-16; *found becomes non-zero when the service exists.
  virtual HRESULT __stdcall IsServiceInstalled(const wchar_t* serviceName, int* found) = 0;
  // A slot the front-ends never call.
  virtual HRESULT __stdcall Reserved() = 0;
  virtual HRESULT __stdcall SwitchToOldVersion() = 0;
  virtual HRESULT __stdcall SwitchToNewVersion() = 0;
};

// nwalsetup.dll's export "DllGetClassObject" (undecorated). Called with GUID_NULL and
// IID_INwalInstaller it gives the installer object itself, no class factory.
using NwalDllGetClassObjectFn = HRESULT(__stdcall*)(REFCLSID clsid, REFIID iid, void** object);
inline constexpr wchar_t kNwalInstallerLibrary[] = L"nwalsetup.dll";
inline constexpr char kNwalDllGetClassObjectName[] = "DllGetClassObject";
