/*
 * Obtains the installer object from its library and answers interface queries for the callback
 * objects that report back from it.
 */
#include "installer_loader.h"

#include "library_loader.h"
#include "proc_address.h"
#include "scoped_handle.h"

namespace installer {

LoadedInstaller LoadNwalInstaller() {
  LoadedInstaller loaded;
  platform::ScopedModule library = platform::LoadTrustedLibrary(kNwalInstallerLibrary);
  if (!library) return loaded;
  auto getClassObject = platform::GetProcAddressAs<NwalDllGetClassObjectFn>(
      library.get(), kNwalDllGetClassObjectName);
  loaded.module = library.release();  // never freed: the installer's code lives there
  // From here on `module` is set even if `installer` stays null, so callers must test `installer`
  // to know whether loading worked.
  if (!getClassObject) return loaded;
  void* object = nullptr;
  HRESULT hr = getClassObject(GUID_NULL, IID_INwalInstaller, &object);
  if (hr == S_OK && object) loaded.installer = static_cast<INwalInstaller*>(object);
  return loaded;
}

HRESULT QueryCallbackInterface(INwalInstallerCallBack* self, REFIID iid, void** object) {
  if (!object) return E_INVALIDARG;
  if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_INwalInstallerCallBack)) {
    *object = self;
    // The new reference belongs to whoever asked, who must balance it with Release.
    self->AddRef();
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

void RemoveCurrentFolderFromDllSearch() {
  ::SetDllDirectoryW(L"");
}

}  // namespace installer
