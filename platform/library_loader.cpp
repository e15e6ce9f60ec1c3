/*
 * Turns a DLL name into full candidate paths and loads the first that exists. LoadTrustedLibrary
 * feeds the list from TrustedLibraryPaths to LoadFirstExistingLibrary, and the caller receives the
 * module in a scoped owner.
 */
#include "library_loader.h"

#include "files.h"
#include "module_folder.h"

namespace platform {

namespace {

std::wstring SystemFolder() {
  wchar_t buffer[MAX_PATH + 1] = {};
  UINT n = ::GetSystemDirectoryW(buffer, MAX_PATH);
  // On success the result is the length without the NUL; for a short buffer it is the size needed,
  // so a large n means no usable path.
  if (n == 0 || n >= MAX_PATH) return std::wstring();
  std::wstring folder(buffer, n);
  AddTrailingBackslash(folder);
  return folder;
}

}  // namespace

std::vector<std::wstring> TrustedLibraryPaths(const wchar_t* name) {
  std::vector<std::wstring> paths;
  if (!name || !*name) return paths;
  std::wstring program;
  if (QueryModuleFolder(nullptr, &program) && !program.empty()) paths.push_back(program + name);
  std::wstring system = SystemFolder();
  if (!system.empty()) paths.push_back(system + name);
  return paths;
}

ScopedModule LoadFirstExistingLibrary(const std::vector<std::wstring>& paths,
                                      std::wstring* loadedFrom) {
  for (const std::wstring& path : paths) {
    if (!IsExistingFile(path.c_str())) continue;
    // Its own dependencies are looked for beside it first.
    ScopedModule module(::LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH));
    // On a failed load the caller's string stays as it was.
    if (module && loadedFrom) *loadedFrom = path;
    return module;  // the first existing file decides, loaded or not
  }
  return ScopedModule();
}

ScopedModule LoadTrustedLibrary(const wchar_t* name, std::wstring* loadedFrom) {
  return LoadFirstExistingLibrary(TrustedLibraryPaths(name), loadedFrom);
}

}  // namespace platform
