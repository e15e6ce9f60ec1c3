/*
 * Creates chains of folders and moves whole files between disk and memory through Win32 calls.
 * Both folder routines cut the path at its backslashes from left to right, so a parent is made
 * before its child. Both file routines keep their handle in a scoped owner, which closes it on
 * each early return.
 */
#include "files.h"

#include <shlwapi.h>

#include <cwchar>
#include <new>

#include "scoped_handle.h"

namespace {

void SlashesToBackslashes(std::wstring& path) {
  for (wchar_t& c : path)
    if (c == L'/') c = L'\\';
}

}  // namespace

void AddTrailingBackslash(std::wstring& path) {
  if (!path.empty() && (path.back() == L'\\' || path.back() == L'/')) return;
  path += L'\\';
}

// AddTrailingBackslash (buffer form), IsExistingFile, ForceDeleteFile, PrepareFolder
// and CreateDirectoryPath are in files_plain.cpp.

bool CreateDirectoryChain(const wchar_t* path) {
  if (!path || !*path) return false;
  // An existing plain file also passes here and in the final check; no folder attribute is tested.
  if (GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES) return true;
  std::wstring p(path);
  // For "C:\a\b" the loop tries "C:" and "C:\a"; the whole path is left for the call after it.
  for (size_t i = 1; i < p.size(); ++i) {
    if (p[i] != L'\\') continue;
    std::wstring prefix = p.substr(0, i);
    if (GetFileAttributesW(prefix.c_str()) != INVALID_FILE_ATTRIBUTES) continue;
    if (CreateDirectoryW(prefix.c_str(), nullptr))
      SetFileAttributesW(prefix.c_str(), FILE_ATTRIBUTE_NORMAL);
  }
  if (CreateDirectoryW(p.c_str(), nullptr)) SetFileAttributesW(p.c_str(), FILE_ATTRIBUTE_NORMAL);
  return GetFileAttributesW(p.c_str()) != INVALID_FILE_ATTRIBUTES;
}

int CreateFolderLevels(const wchar_t* path) {
  if (!path || std::wcslen(path) < 3) return 1;
  std::wstring p(path);
  SlashesToBackslashes(p);
  std::wstring root = p.substr(0, 3);
  if (!PathIsRootW(root.c_str())) return 1;
  // The closing separator lets the loop reach the last level: "C:\a\b" becomes "C:\a\b\", which
  // yields "C:\a" and then "C:\a\b".
  AddTrailingBackslash(p);
  for (size_t i = 3; i < p.size(); ++i) {
    if (p[i] != L'\\') continue;
    std::wstring level = p.substr(0, i);
    // A doubled separator, as in "C:\a\\b", gives the level "C:\a\", which was already handled as
    // "C:\a".
    if (level.back() == L'\\') continue;
    DWORD attr = GetFileAttributesW(level.c_str());
    if (attr != INVALID_FILE_ATTRIBUTES && (attr & FILE_ATTRIBUTE_DIRECTORY)) continue;
    CreateDirectoryW(level.c_str(), nullptr);
  }
  return 1;
}

bool ReadWholeFile(const wchar_t* path, std::vector<unsigned char>* bytes, bool allowEmpty,
                   size_t maxBytes) {
  bytes->clear();
  if (!path || !*path) return false;
  platform::ScopedKernelHandle h(CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr,
                                             OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!h) return false;
  LARGE_INTEGER size;
  // The size is bounded before it is narrowed to the DWORD that ReadFile takes.
  if (!GetFileSizeEx(h.get(), &size) || size.QuadPart < 0 ||
      static_cast<unsigned long long>(size.QuadPart) > maxBytes || size.QuadPart >= 0x7FFFFFFF ||
      (size.QuadPart == 0 && !allowEmpty))
    return false;
  DWORD want = static_cast<DWORD>(size.QuadPart);
  try {
    bytes->resize(want);
  } catch (const std::bad_alloc&) {
    return false;
  }
  DWORD got = 0;
  // A short read counts as failure and empties the vector, so callers never see partial content.
  if (want && (!ReadFile(h.get(), bytes->data(), want, &got, nullptr) || got != want)) {
    bytes->clear();
    return false;
  }
  return true;
}

bool WriteBufferToFile(const wchar_t* path, const void* bytes, size_t count) {
  if (!path || (count && !bytes) || count > 0xFFFFFFFFu) return false;
  // CREATE_ALWAYS drops the old content before the write, so a failed write does not bring it
  // back.
  platform::ScopedKernelHandle h(CreateFileW(path, GENERIC_READ | GENERIC_WRITE,
                                             FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                             CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!h) return false;
  DWORD written = 0;
  BOOL ok = WriteFile(h.get(), bytes, static_cast<DWORD>(count), &written, nullptr);
  return ok && written == count;
}
