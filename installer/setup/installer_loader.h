// What both front-ends share around the installer contract: taking the installer
// object from nwalsetup.dll, and the callback's QueryInterface.
#pragma once

#include <windows.h>

#include "nwal_installer.h"

namespace installer {

struct LoadedInstaller {
  HMODULE module = nullptr;  // stays loaded until the process ends
  INwalInstaller* installer = nullptr;
};

// Loads nwalsetup.dll through the trusted loader (beside the program, then the System
// folder) and asks its DllGetClassObject for the installer. Success needs S_OK and a
// non-null object; anything else (no library, no export, another result, null) gives an
// empty result. The library is kept loaded even then: a half-answered call may have
// started something inside it.
LoadedInstaller LoadNwalInstaller();

// QueryInterface of a front-end's callback object: IID_IUnknown and the callback's own
// identifier give `self` with a reference added; a null out-pointer gives E_INVALIDARG,
// any other identifier E_NOINTERFACE with *object cleared.
HRESULT QueryCallbackInterface(INwalInstallerCallBack* self, REFIID iid, void** object);

// Start-up hardening shared by both programs: takes the current folder out of the DLL
// search order before anything is loaded.
void RemoveCurrentFolderFromDllSearch();

}  // namespace installer
