// The file routines of files.h that the self-update program shares with the updater.
// This file uses no part of the C++ library (fixed MAX_PATH buffers, Win32 and C runtime
// calls only): the self-update program compiles it and must fit its 53,248-byte image.
// Paths longer than MAX_PATH fail here as they would in the Win32 calls.
#include "files.h"

#include <shellapi.h>

#include <cwchar>

#include "scoped_handle.h"

namespace {

bool HasWildcard(const wchar_t* path) {
  return std::wcschr(path, L'*') != nullptr || std::wcschr(path, L'?') != nullptr;
}

// Copies `path` into `out` (room for MAX_PATH characters and a NUL) with '/' turned
// into '\'; false when it does not fit.
bool CopyBackslashed(const wchar_t* path, wchar_t* out) {
  const size_t n = std::wcslen(path);
  if (n > MAX_PATH) return false;
  for (size_t i = 0; i <= n; ++i) out[i] = path[i] == L'/' ? L'\\' : path[i];
  return true;
}

}  // namespace

void AddTrailingBackslash(wchar_t* path, size_t capacity) {
  if (!path) return;
  size_t n = std::wcslen(path);
  if (n > 0 && (path[n - 1] == L'\\' || path[n - 1] == L'/')) return;
  if (n + 2 > capacity) return;
  path[n] = L'\\';
  path[n + 1] = 0;
}

bool IsExistingFile(const wchar_t* path) {
  if (!path || !*path || HasWildcard(path)) return false;
  WIN32_FIND_DATAW fd;
  platform::ScopedFindHandle h(FindFirstFileW(path, &fd));
  if (!h) return false;
  return (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool ForceDeleteFile(const wchar_t* path) {
  // Room for the double NUL that ends the shell's list.
  wchar_t p[MAX_PATH + 2];
  if (!path || !CopyBackslashed(path, p)) return false;
  // The shell's delete expands wildcards and removes folders with their contents.
  if (HasWildcard(p)) return false;

  DWORD attr = GetFileAttributesW(p);
  if (attr == INVALID_FILE_ATTRIBUTES) {
    DWORD err = GetLastError();
    return err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND ||
           err == ERROR_INVALID_NAME || err == ERROR_BAD_NETPATH;
  }
  if (attr & FILE_ATTRIBUTE_DIRECTORY) return false;

  SetFileAttributesW(p, FILE_ATTRIBUTE_NORMAL);
  if (DeleteFileW(p)) return true;

  p[std::wcslen(p) + 1] = 0;
  SHFILEOPSTRUCTW op;
  ZeroMemory(&op, sizeof(op));
  op.wFunc = FO_DELETE;
  op.pFrom = p;
  op.fFlags = FOF_SILENT | FOF_NOCONFIRMATION | FOF_NOERRORUI;
  int rc = SHFileOperationW(&op);
  return rc == 0 && !op.fAnyOperationsAborted;
}

bool PrepareFolder(const wchar_t* path) {
  if (!path || !*path) return false;
  wchar_t p[MAX_PATH + 1];
  const size_t length = std::wcslen(path);
  if (length > MAX_PATH) return false;
  std::wmemcpy(p, path, length + 1);
  for (size_t n = length; n > 1 && (p[n - 1] == L'\\' || p[n - 1] == L'/'); --n) p[n - 1] = 0;
  if (IsExistingFile(p)) ForceDeleteFile(p);
  if (CreateDirectoryW(p, nullptr)) SetFileAttributesW(p, FILE_ATTRIBUTE_NORMAL);
  DWORD attr = GetFileAttributesW(p);
  return attr != INVALID_FILE_ATTRIBUTES && (attr & FILE_ATTRIBUTE_DIRECTORY);
}

bool CreateDirectoryPath(const wchar_t* path) {
  if (!path || !*path) return false;
  wchar_t p[MAX_PATH + 2];
  if (!CopyBackslashed(path, p)) return false;
  AddTrailingBackslash(p, MAX_PATH + 2);
  bool ok = false;
  for (size_t i = 1; p[i]; ++i) {
    if (p[i] != L'\\') continue;
    // Drive parts ("C:") and the start of a UNC name are no folders of their own.
    if (p[i - 1] == L':' || p[i - 1] == L'\\') continue;
    p[i] = 0;
    ok = PrepareFolder(p);
    p[i] = L'\\';
  }
  return ok;
}
