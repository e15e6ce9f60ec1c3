#include "library_loader.h"

namespace platform {

namespace {

std::wstring ProgramFolder() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    DWORD n = ::GetModuleFileNameW(nullptr, &path[0], static_cast<DWORD>(path.size()));
    if (n == 0) return std::wstring();
    if (n < path.size()) {
      path.resize(n);
      break;
    }
    path.resize(path.size() * 2);
  }
  size_t slash = path.find_last_of(L"\\/");
  return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash + 1);
}

std::wstring SystemFolder() {
  wchar_t buffer[MAX_PATH + 1] = {};
  UINT n = ::GetSystemDirectoryW(buffer, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return std::wstring();
  std::wstring folder(buffer, n);
  if (folder.back() != L'\\') folder += L'\\';
  return folder;
}

bool IsFile(const std::wstring& path) {
  DWORD attributes = ::GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

}  // namespace

std::vector<std::wstring> TrustedLibraryPaths(const wchar_t* name) {
  std::vector<std::wstring> paths;
  if (!name || !*name) return paths;
  std::wstring program = ProgramFolder();
  if (!program.empty()) paths.push_back(program + name);
  std::wstring system = SystemFolder();
  if (!system.empty()) paths.push_back(system + name);
  return paths;
}

ScopedModule LoadTrustedLibrary(const wchar_t* name, std::wstring* loadedFrom) {
  for (const std::wstring& path : TrustedLibraryPaths(name)) {
    if (!IsFile(path)) continue;
    // Its own dependencies are looked for beside it first.
    ScopedModule module(::LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH));
    if (module && loadedFrom) *loadedFrom = path;
    return module;  // the first existing file decides, loaded or not
  }
  return ScopedModule();
}

}  // namespace platform
