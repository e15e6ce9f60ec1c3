/*
 * Gets an add-on object from the component runtime and reads the registry settings that go with
 * it. CreateMsnComponent fills the state only once the object exists and reports itself available;
 * ReleaseMsnComponent gives the reference back. A failed registry read ends in a default value and
 * does not fail the creation.
 */
#include "messenger.h"

#include <shlwapi.h>

#include <cstring>

#include "component_runtime.h"
#include "scoped_handle.h"

const wchar_t kTraySettingsKey[] = L"SOFTWARE\\Solvanta\\nwal\\nwaltray";

namespace {

constexpr wchar_t kMsnShellKey[] = L"SOFTWARE\\MSNShell";
constexpr DWORD kShellPathBytes = 520;

bool ShellPathExists(HKEY root) {
  HKEY raw = nullptr;
  if (RegOpenKeyExW(root, kMsnShellKey, 0, KEY_QUERY_VALUE, &raw) != ERROR_SUCCESS) return false;
  platform::ScopedRegKey key(raw);
  // One unit more than the value may fill, and zeroed: the text always ends.
  wchar_t path[kShellPathBytes / sizeof(wchar_t) + 1];
  std::memset(path, 0, sizeof path);
  DWORD bytes = kShellPathBytes;
  if (RegQueryValueExW(key.get(), L"ShellSetupPath", nullptr, nullptr,
                       reinterpret_cast<BYTE*>(path), &bytes) != ERROR_SUCCESS)
    return false;
  return PathFileExistsW(path) != FALSE;
}

}  // namespace

HRESULT CreateMsnComponent(MessengerState& state) {
  ComponentRuntime* runtime = ComponentRuntime::Instance();
  VQCoCreateInstanceFn create = runtime->CoCreateInstance();
  void* object = nullptr;
  if (!create || create(&CLSID_MsnComponent, &IID_IMsnComponent, &object) < 0 || !object)
    return E_FAIL;
  IMsnComponent* component = static_cast<IMsnComponent*>(object);
  // A refused object is released here because the state never comes to own it.
  if (component->IsAvailable() == 0) {
    component->Release();
    return E_FAIL;
  }
  // The reference from the creation moves into the state without an AddRef, so one
  // ReleaseMsnComponent balances it.
  state.component = component;
  state.msnShellInstalled = IsMsnShellInstalled();
  state.showMsnPop = ReadShowMsnPop();
  return S_OK;
}

void ReleaseMsnComponent(MessengerState& state) {
  if (state.component) state.component->Release();
  // Cleared so that a second call does nothing.
  state.component = nullptr;
}

int IsMsnShellInstalled() {
  // The machine key is looked at only when the user's key names no existing path.
  return ShellPathExists(HKEY_CURRENT_USER) || ShellPathExists(HKEY_LOCAL_MACHINE) ? 1 : 0;
}

int ReadShowMsnPop() {
  HKEY raw = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, kTraySettingsKey, 0, KEY_QUERY_VALUE, &raw) != ERROR_SUCCESS)
    return 1;
  platform::ScopedRegKey key(raw);
  DWORD type = 0, value = 0, bytes = sizeof value;
  // The text "0" with its terminator also fills four bytes, so the type is tested as well as the
  // size.
  if (RegQueryValueExW(key.get(), L"showmsnpop", nullptr, &type, reinterpret_cast<BYTE*>(&value),
                       &bytes) != ERROR_SUCCESS ||
      type != REG_DWORD || bytes != sizeof value)
    return 1;
  return static_cast<int>(value);
}

bool WriteShowMsnPop(DWORD value) {
  HKEY raw = nullptr;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, kTraySettingsKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr,
                      &raw, nullptr) != ERROR_SUCCESS)
    return false;
  platform::ScopedRegKey key(raw);
  return RegSetValueExW(key.get(), L"showmsnpop", 0, REG_DWORD,
                        reinterpret_cast<const BYTE*>(&value), sizeof value) == ERROR_SUCCESS;
}
