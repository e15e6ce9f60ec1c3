/*
 * Finds a module's folder by cutting its file name after the last backslash, and keeps the
 * executable's folder in one process-wide state behind a lock. GetModuleFolder fills that state on
 * demand from the override or from Windows. Setting the override or resetting only marks it stale
 * and raises the generation.
 */
#include "module_folder.h"

#include "files.h"
#include "scoped_handle.h"

namespace {

struct ModuleFolderState {
  platform::CriticalSection lock;
  bool have = false;
  std::wstring folder;
  bool haveOverride = false;
  std::wstring overrideFolder;
  unsigned generation = 1;
};

ModuleFolderState& State() {
  static ModuleFolderState state;
  return state;
}

// Forces the state into being during start-up, before any thread can race for it.
[[maybe_unused]] const ModuleFolderState& g_startupState = State();

}  // namespace

bool QueryModuleFolder(HMODULE module, std::wstring* folder) {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    DWORD n = GetModuleFileNameW(module, &path[0], static_cast<DWORD>(path.size()));
    if (n == 0) return false;
    // A result equal to the buffer size means the name was cut off, so the buffer doubles from 260
    // characters up to 33280 and the call is repeated.
    if (n < path.size()) {
      path.resize(n);
      break;
    }
    if (path.size() >= 0x8000) return false;
    path.resize(path.size() * 2);
  }
  size_t slash = path.rfind(L'\\');
  *folder = slash == std::wstring::npos ? std::wstring() : path.substr(0, slash + 1);
  return true;
}

int InitModuleFolder() {
  ModuleFolderState& s = State();
  platform::ScopedLock hold(s.lock);
  std::wstring folder;
  if (s.haveOverride) {
    folder = s.overrideFolder;
  } else if (!QueryModuleFolder(nullptr, &folder)) {
    return 0;
  }
  s.folder = folder;
  s.have = true;
  return 1;
}

std::wstring GetModuleFolder() {
  ModuleFolderState& s = State();
  platform::ScopedLock hold(s.lock);
  // InitModuleFolder takes the same lock again; a critical section lets its owning thread
  // re-enter.
  if (!s.have) InitModuleFolder();
  return s.folder;
}

void SetModuleFolderOverride(const wchar_t* folder) {
  ModuleFolderState& s = State();
  platform::ScopedLock hold(s.lock);
  s.haveOverride = folder != nullptr;
  s.overrideFolder = folder ? folder : L"";
  if (s.haveOverride) AddTrailingBackslash(s.overrideFolder);
  s.have = false;
  ++s.generation;
}

void ResetModuleFolder() {
  ModuleFolderState& s = State();
  platform::ScopedLock hold(s.lock);
  s.have = false;
  ++s.generation;
}

unsigned ModuleFolderGeneration() {
  ModuleFolderState& s = State();
  platform::ScopedLock hold(s.lock);
  return s.generation;
}
