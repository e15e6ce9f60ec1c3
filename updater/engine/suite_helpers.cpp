/*
 * Small helpers for paths, files, folders, registry values and process starts; they share no state
 * and work from their arguments. The file checks refuse wildcards, because the Windows calls
 * behind them would expand the pattern to other files. The three folder builders go level by level
 * but differ: CreateDirectoryPath deletes a file that is in the way, CreateDirectoryChain does not
 * convert forward slashes, and CreateFolderLevels reports no failure. The registry helpers split a
 * full text path with ParseRegPath and return 0 on success.
 */
#include "suite_helpers.h"

#include <shellapi.h>
#include <shlwapi.h>
#include <cwchar>
#include <vector>

namespace {

bool HasWildcard(const wchar_t* path) {
  return std::wcschr(path, L'*') != nullptr || std::wcschr(path, L'?') != nullptr;
}

void SlashesToBackslashes(std::wstring& path) {
  for (wchar_t& c : path)
    if (c == L'/') c = L'\\';
}

// "D:\a\\" becomes "D:\a" and "C:\" becomes "C:", but a lone "\" stays.
std::wstring WithoutTrailingSeparator(const wchar_t* path) {
  std::wstring p(path);
  while (p.size() > 1 && (p.back() == L'\\' || p.back() == L'/')) p.pop_back();
  return p;
}

}  // namespace

void AddTrailingBackslash(wchar_t* path, size_t capacity) {
  if (!path) return;
  size_t n = std::wcslen(path);
  if (n > 0 && (path[n - 1] == L'\\' || path[n - 1] == L'/')) return;
  // Room is needed for the backslash and the NUL: with a capacity of 260, a path of 258 characters
  // is the longest that still gets one. A longer path stays as it is.
  if (n + 2 > capacity) return;
  path[n] = L'\\';
  path[n + 1] = 0;
}

void AddTrailingBackslash(std::wstring& path) {
  // An empty path is not exempt: it becomes "\".
  if (!path.empty() && (path.back() == L'\\' || path.back() == L'/')) return;
  path += L'\\';
}

bool IsExistingFile(const wchar_t* path) {
  if (!path || !*path || HasWildcard(path)) return false;
  WIN32_FIND_DATAW fd;
  HANDLE h = FindFirstFileW(path, &fd);
  if (h == INVALID_HANDLE_VALUE) return false;
  FindClose(h);
  return (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool ForceDeleteFile(const wchar_t* path) {
  if (!path) return false;
  size_t len = std::wcslen(path);
  if (len > MAX_PATH) return false;
  std::wstring p(path, len);
  SlashesToBackslashes(p);
  // The shell's delete expands wildcards and removes folders with their contents.
  if (HasWildcard(p.c_str())) return false;

  DWORD attr = GetFileAttributesW(p.c_str());
  // A file that is already gone counts as deleted; other errors, such as denied access, count as
  // failure.
  if (attr == INVALID_FILE_ATTRIBUTES) {
    DWORD err = GetLastError();
    return err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND ||
           err == ERROR_INVALID_NAME || err == ERROR_BAD_NETPATH;
  }
  if (attr & FILE_ATTRIBUTE_DIRECTORY) return false;

  // DeleteFileW refuses read-only files, so the attribute is cleared first.
  SetFileAttributesW(p.c_str(), FILE_ATTRIBUTE_NORMAL);
  if (DeleteFileW(p.c_str())) return true;

  std::vector<wchar_t> from(p.begin(), p.end());
  from.push_back(0);
  from.push_back(0);  // the list ends with a double NUL
  SHFILEOPSTRUCTW op = {};
  op.wFunc = FO_DELETE;
  op.pFrom = from.data();
  op.fFlags = FOF_SILENT | FOF_NOCONFIRMATION | FOF_NOERRORUI;
  int rc = SHFileOperationW(&op);
  // The shell can return 0 although the operation was aborted, so both are checked.
  return rc == 0 && !op.fAnyOperationsAborted;
}

bool PrepareFolder(const wchar_t* path) {
  if (!path || !*path) return false;
  std::wstring p = WithoutTrailingSeparator(path);
  if (IsExistingFile(p.c_str())) ForceDeleteFile(p.c_str());
  if (CreateDirectoryW(p.c_str(), nullptr)) SetFileAttributesW(p.c_str(), FILE_ATTRIBUTE_NORMAL);
  // The final look decides, not the create call, which also fails when the folder is already
  // there.
  DWORD attr = GetFileAttributesW(p.c_str());
  return attr != INVALID_FILE_ATTRIBUTES && (attr & FILE_ATTRIBUTE_DIRECTORY);
}

bool CreateDirectoryPath(const wchar_t* path) {
  if (!path || !*path) return false;
  std::wstring p(path);
  SlashesToBackslashes(p);
  // The added backslash makes the loop reach the last level: "C:/a/b" becomes "C:\a\b\", "C:" is
  // skipped, then "C:\a" and "C:\a\b" are prepared.
  AddTrailingBackslash(p);
  bool ok = false;
  for (size_t i = 1; i < p.size(); ++i) {
    if (p[i] != L'\\') continue;
    std::wstring prefix = p.substr(0, i);
    if (prefix.back() == L':' || prefix.back() == L'\\') continue;  // drive part, UNC start
    // Only the last level's result is kept. Earlier ones may fail without harm, such as the server
    // part of a network path.
    ok = PrepareFolder(prefix.c_str());
  }
  return ok;
}

bool CreateDirectoryChain(const wchar_t* path) {
  if (!path || !*path) return false;
  // Anything that exists under this name is enough, a file included.
  if (GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES) return true;
  std::wstring p(path);
  for (size_t i = 1; i < p.size(); ++i) {
    if (p[i] != L'\\') continue;
    std::wstring prefix = p.substr(0, i);
    if (GetFileAttributesW(prefix.c_str()) != INVALID_FILE_ATTRIBUTES) continue;
    if (CreateDirectoryW(prefix.c_str(), nullptr))
      SetFileAttributesW(prefix.c_str(), FILE_ATTRIBUTE_NORMAL);
  }
  // The loop stops short of a last level without a trailing backslash, so that level is created
  // here.
  if (CreateDirectoryW(p.c_str(), nullptr)) SetFileAttributesW(p.c_str(), FILE_ATTRIBUTE_NORMAL);
  return GetFileAttributesW(p.c_str()) != INVALID_FILE_ATTRIBUTES;
}

int CreateFolderLevels(const wchar_t* path) {
  if (!path || std::wcslen(path) < 3) return 1;
  std::wstring p(path);
  SlashesToBackslashes(p);
  std::wstring root = p.substr(0, 3);
  if (!PathIsRootW(root.c_str())) return 1;
  AddTrailingBackslash(p);
  for (size_t i = 3; i < p.size(); ++i) {
    if (p[i] != L'\\') continue;
    std::wstring level = p.substr(0, i);
    // Doubled backslashes give such a level: "D:\a\\b" yields "D:\a", then "D:\a\", which is
    // skipped, then "D:\a\\b".
    if (level.back() == L'\\') continue;
    DWORD attr = GetFileAttributesW(level.c_str());
    if (attr != INVALID_FILE_ATTRIBUTES && (attr & FILE_ATTRIBUTE_DIRECTORY)) continue;
    CreateDirectoryW(level.c_str(), nullptr);
  }
  // The result is 1 whatever happened, so a caller who needs the folder has to check for it.
  return 1;
}

namespace {

struct RegPath {
  HKEY root = nullptr;
  std::wstring subKey;
  std::wstring valueName;
};

bool ParseRegPath(const wchar_t* path, RegPath& out) {
  if (!path) return false;
  static const struct {
    const wchar_t* name;
    HKEY key;
  } kRoots[] = {
      {L"HKEY_CLASSES_ROOT", HKEY_CLASSES_ROOT},
      {L"HKEY_CURRENT_CONFIG", HKEY_CURRENT_CONFIG},
      {L"HKEY_CURRENT_USER", HKEY_CURRENT_USER},
      {L"HKEY_LOCAL_MACHINE", HKEY_LOCAL_MACHINE},
      {L"HKEY_USERS", HKEY_USERS},
  };
  for (const auto& r : kRoots) {
    // The comparison is case-sensitive and knows only the long root names.
    if (std::wcsncmp(path, r.name, std::wcslen(r.name)) == 0) {
      out.root = r.key;
      break;
    }
  }
  if (!out.root) return false;
  std::wstring p(path);
  size_t first = p.find(L'\\');
  size_t last = p.rfind(L'\\');
  if (first == std::wstring::npos) return false;
  // "HKEY_CURRENT_USER\Software\X\Lang" gives subKey "Software\X" and value "Lang". With a single
  // backslash the subKey is empty and the value belongs to the root key itself.
  out.subKey = first < last ? p.substr(first + 1, last - first - 1) : std::wstring();
  out.valueName = p.substr(last + 1);
  return true;
}

int WriteValueByPath(const wchar_t* path, DWORD type, const void* bytes, DWORD count) {
  RegPath rp;
  if (!ParseRegPath(path, rp)) return 1;
  HKEY key = nullptr;
  // Missing keys are created on writing, whereas RegReadDwordByPath only opens existing ones.
  LONG rc = RegCreateKeyExW(rp.root, rp.subKey.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                            &key, nullptr);
  if (rc != ERROR_SUCCESS) return static_cast<int>(rc);
  rc = RegSetValueExW(key, rp.valueName.c_str(), 0, type, static_cast<const BYTE*>(bytes), count);
  RegCloseKey(key);
  return static_cast<int>(rc);
}

}  // namespace

int RegWriteDwordByPath(DWORD value, const wchar_t* path) {
  return WriteValueByPath(path, REG_DWORD, &value, sizeof(value));
}

int RegWriteBinaryByPath(const wchar_t* path, const void* bytes, DWORD byteCount) {
  // Null bytes with a count of 0 are allowed and write an empty value.
  if (!bytes && byteCount) return 1;
  return WriteValueByPath(path, REG_BINARY, bytes, byteCount);
}

int RegReadDwordByPath(const wchar_t* path, DWORD* value) {
  if (!value) return 1;
  RegPath rp;
  if (!ParseRegPath(path, rp)) return 1;
  HKEY key = nullptr;
  LONG rc = RegOpenKeyExW(rp.root, rp.subKey.c_str(), 0, KEY_READ, &key);
  if (rc != ERROR_SUCCESS) return static_cast<int>(rc);
  DWORD type = 0, data = 0, size = sizeof(data);
  rc = RegQueryValueExW(key, rp.valueName.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(&data),
                        &size);
  RegCloseKey(key);
  // A value longer than four bytes ends here. The result 2 is also ERROR_FILE_NOT_FOUND, so it
  // does not tell a wrong type from a missing key or value.
  if (rc == ERROR_MORE_DATA) return 2;
  if (rc != ERROR_SUCCESS) return static_cast<int>(rc);
  // The size alone would not do: the text "1" with its NUL also takes four bytes. *value is
  // written only on success, so a caller's default survives.
  if (type != REG_DWORD || size != sizeof(DWORD)) return 2;
  *value = data;
  return 0;
}

uint32_t LaunchProgram(const wchar_t* path) {
  if (!path) return ERROR_INVALID_PARAMETER;
  STARTUPINFOW si = {};
  si.cb = sizeof(si);
  PROCESS_INFORMATION pi = {};
  // The path is passed as the application name, so blanks in it need no quotes.
  if (!CreateProcessW(path, nullptr, nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi))
    return GetLastError();
  // Closing the handles does not end the program; it runs on and nothing waits for it.
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return 0;
}

uint32_t GetClockTickMs() {
  DWORD adjustment = 0, increment = 0;
  BOOL disabled = FALSE;
  if (!GetSystemTimeAdjustment(&adjustment, &increment, &disabled)) return 15;
  // The increment is in units of 100 ns: 156250 gives 15. Below one millisecond the division gives
  // 0, and 15 is used instead.
  uint32_t ms = increment / 10000;
  return ms ? ms : 15;
}

uint32_t ParseDecimalPrefix(const wchar_t* text) {
  if (!text) return 0;
  uint64_t v = 0;
  for (; *text >= L'0' && *text <= L'9'; ++text) {
    v = v * 10 + static_cast<unsigned>(*text - L'0');
    // Checked after each digit, so the 64-bit sum cannot overflow: "4294967296" gives 0xFFFFFFFF,
    // "12ab" gives 12, and text without a leading digit gives 0.
    if (v > 0xFFFFFFFFull) return 0xFFFFFFFFu;
  }
  return static_cast<uint32_t>(v);
}
