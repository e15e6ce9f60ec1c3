#include "component_runtime.h"

#include <io.h>

#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <memory>
#include <stdexcept>

#include "library_loader.h"
#include "scoped_handle.h"

const wchar_t kComponentRuntimeKey[] = L"SOFTWARE\\Solvanta\\ZEB\\CLASSES_ROOT";

const char* const ComponentRuntime::kExportNames[kCells] = {
    "VQCoCreateInstance",    "VQCoInitialize",
    "VQCoUninitialize",      "VQFreeLib",
    "VQFreeLibEx",           "VQFreeUnusedLib",
    "VQCanUnLoadAllLibNow",  "VQRegisterServer",
    "VQUnRegisterServer",    "VQRegisterServerEx",
    "VQUnRegisterServerEx",  "VQCoTaskMemAlloc",
    "VQCoTaskMemFree",       "VQCoGetMalloc",
    "VQCoGetLibraryPath",    nullptr,
    "VQCoLoadLibrary",       nullptr,
    "VQCoProgIDFromCLSID",   "VQCoBuildVersion",
    "VQGetPropertyCLSID",    "VQSetCLSProperty",
    "VQCoCLSIDFromProgID",   "VQFreeLibExW",
    "VQRegisterServerW",     "VQRegisterServerExW",
    "VQUnRegisterServerExW", "VQCoGetLibraryPathW",
    "VQCoProgIDFromCLSIDW",  "VQCoCLSIDFromProgIDW",
};

namespace {

constexpr DWORD kPathUnits = 260;

// The process-wide state: made during start-up, the lock deleted at exit.
struct RuntimeGlobals {
  platform::CriticalSection lock;
  std::unique_ptr<ComponentRuntime> record;
  bool destroyed = false;
  bool exitHandlerRegistered = false;
  std::vector<std::wstring> fallbackOverride;
};

RuntimeGlobals& Globals() {
  static RuntimeGlobals globals;
  return globals;
}

// Forces the globals into being during start-up, before any thread can race for them.
[[maybe_unused]] const RuntimeGlobals& g_startupGlobals = Globals();

// The registered library path: REG_SZ as it is, REG_EXPAND_SZ expanded; a value that
// does not fit 260 units with its NUL, or of another type, counts as missing.
bool ReadRegisteredPath(HKEY key, wchar_t (&path)[kPathUnits]) {
  wchar_t raw[kPathUnits];
  std::memset(raw, 0, sizeof raw);
  DWORD type = 0, bytes = sizeof raw;
  if (RegQueryValueExW(key, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(raw), &bytes) !=
      ERROR_SUCCESS)
    return false;
  if (type != REG_SZ && type != REG_EXPAND_SZ) return false;
  if (wmemchr(raw, L'\0', kPathUnits) == nullptr) return false;
  if (type == REG_SZ) {
    std::wmemcpy(path, raw, kPathUnits);
    return true;
  }
  std::memset(path, 0, sizeof path);
  DWORD needed = ExpandEnvironmentStringsW(raw, path, kPathUnits);
  return needed != 0 && needed <= kPathUnits;
}

// Records where the library was actually found, so the next start goes there first.
// The key is opened, never created.
void WriteBackPath(const wchar_t* loaded) {
  platform::ScopedRegKey key;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kComponentRuntimeKey, 0,
                    KEY_READ | KEY_CREATE_SUB_KEY | KEY_SET_VALUE, key.receive()) != ERROR_SUCCESS)
    return;
  wchar_t stored[kPathUnits];
  bool same = ReadRegisteredPath(key.get(), stored) && _wcsicmp(stored, loaded) == 0;
  if (same) return;
  DWORD bytes = static_cast<DWORD>((wcslen(loaded) + 1) * sizeof(wchar_t));
  RegSetValueExW(key.get(), nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(loaded), bytes);
}

}  // namespace

std::vector<std::wstring> ComponentRuntime::DefaultFallbackPaths() {
  return platform::TrustedLibraryPaths(L"Lumo.dll");
}

void ComponentRuntime::SetFallbackPathsForTest(const std::vector<std::wstring>& paths) {
  Globals().fallbackOverride = paths;
}

HMODULE ComponentRuntime::LocateAndLoad() {
  platform::ScopedRegKey key;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kComponentRuntimeKey, 0, KEY_READ, key.receive()) ==
      ERROR_SUCCESS) {
    wchar_t path[kPathUnits];
    bool found = ReadRegisteredPath(key.get(), path);
    key.reset();
    if (found && _waccess(path, 4) == 0) {
      HMODULE h = LoadLibraryW(path);
      if (h) return h;
    }
  }

  // Never the normal search order: a DLL planted in the current folder or on PATH
  // would run in the tray and then be recorded machine-wide.
  std::vector<std::wstring> candidates = Globals().fallbackOverride;
  if (candidates.empty()) candidates = DefaultFallbackPaths();
  // The first place where the file exists decides: a copy beside the program that does
  // not load is not replaced by the System folder's.
  HMODULE h = platform::LoadFirstExistingLibrary(candidates).release();
  if (!h) return nullptr;
  wchar_t loaded[kPathUnits];
  DWORD n = GetModuleFileNameW(h, loaded, kPathUnits);
  if (n > 0 && n < kPathUnits) WriteBackPath(loaded);
  return h;
}

int ComponentRuntime::Load() {
  module = LocateAndLoad();
  if (!module) return -1;
  for (int i = 0; i < kCells; ++i)
    cells[i] = kExportNames[i] ? GetProcAddress(module, kExportNames[i]) : nullptr;
  loaded = true;
  return 0;
}

int ComponentRuntime::Uninitialize() {
  ComponentRuntime* runtime = Instance();
  VQCoUninitializeFn uninitialize = runtime->CoUninitialize();
  if (!uninitialize) return -1;
  int result = uninitialize();
  if (result == 0 && runtime->module) {
    std::memset(runtime->cells, 0, sizeof runtime->cells);
    FreeLibrary(runtime->module);
    runtime->module = nullptr;
    runtime->loaded = false;
  }
  return result;
}

ComponentRuntime* ComponentRuntime::Instance() {
  RuntimeGlobals& g = Globals();
  platform::ScopedLock hold(g.lock);
  if (!g.record) {
    if (g.destroyed) throw std::runtime_error("Dead Reference Detected");
    g.record.reset(new ComponentRuntime());
    if (!g.exitHandlerRegistered) {
      std::atexit(&ComponentRuntime::DestroyAtExit);
      g.exitHandlerRegistered = true;
    }
    g.destroyed = false;
  }
  return g.record.get();
}

void ComponentRuntime::DestroyAtExit() {
  RuntimeGlobals& g = Globals();
  platform::ScopedLock hold(g.lock);
  g.record.reset();
  g.destroyed = true;
}

void ComponentRuntime::DestroyForTest() {
  DestroyAtExit();
}

void ComponentRuntime::ReviveForTest() {
  RuntimeGlobals& g = Globals();
  platform::ScopedLock hold(g.lock);
  g.destroyed = false;
}
