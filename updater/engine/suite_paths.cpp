/*
 * Works out the folders the updater uses, drawing on the running executable's folder, the language
 * code, the shell and the registry. InitUpdatePaths fills the global buffers directly, apart from
 * g_szDownloadDir, while the numbered suite folders are joined on request from four text pieces
 * each. Those pieces, the application-data folder and the edition name sit in one static
 * SuiteCaches. Code here reaches it through Caches(), which takes the lock and discards results
 * built for an earlier module folder.
 */
#include "suite_paths.h"

#include <shlobj.h>
#include <sddl.h>
#include <cwchar>
#include <mutex>

#include "files.h"
#include "module_folder.h"
#include "scoped_handle.h"
#include "settings_rows.h"

wchar_t g_szWindowsDir[MAX_PATH];
wchar_t g_szSystemDrive[MAX_PATH];
wchar_t g_szSystemDir[MAX_PATH];
wchar_t g_szCurrentDir[MAX_PATH];
wchar_t g_szTempDir[MAX_PATH];
wchar_t g_szInstallDir[MAX_PATH];
wchar_t g_szDownloadDir[MAX_PATH];

namespace {

// The target must have room for MAX_PATH characters. Longer text is cut to 259 so that the NUL
// still fits.
void CopyBounded(wchar_t* dst, const std::wstring& src) {
  size_t n = src.size() < MAX_PATH - 1 ? src.size() : MAX_PATH - 1;
  std::wmemcpy(dst, src.data(), n);
  dst[n] = 0;
}

// The caches built from the executable's folder. They are filled on first use, which
// happens on the start-up thread, but take a lock so that a late first use from a
// worker stays sound; a change of the module folder (override, reset) drops them.
struct SuiteCaches {
  // Recursive because BuildTable runs under the lock held by GetProductPath and calls
  // GetUserAppDataFolder and GetEditionFolderName, which lock it again on the same thread. A plain
  // mutex would deadlock there.
  std::recursive_mutex lock;
  unsigned moduleGeneration = 0;
  bool haveAppData = false;
  std::wstring appData;
  bool haveEdition = false;
  std::wstring edition;
  bool haveTable = false;
  // One row short of SUITE_FOLDER_COUNT: the last id, SUITE_FOLDER_EDITION, is composed on each
  // request and must not index this table.
  std::wstring table[SUITE_FOLDER_COUNT - 1][4];
};

// Clears only the flags, so the old strings stay in place and readers must test the flag first.
// The language code is reset along with them because the table rows contain it.
void DropCaches(SuiteCaches& c) {
  c.haveAppData = false;
  c.haveEdition = false;
  c.haveTable = false;
  ResetLanguageCodeCache();
}

// The caches, locked by the caller's guard and current with the module folder.
SuiteCaches& Caches(std::unique_lock<std::recursive_mutex>* guard) {
  static SuiteCaches c;
  *guard = std::unique_lock<std::recursive_mutex>(c.lock);
  unsigned generation = ModuleFolderGeneration();
  // Compared on each access, so a changed module folder takes effect at the next lookup without
  // anyone having to notify this code.
  if (c.moduleGeneration != generation) {
    DropCaches(c);
    c.moduleGeneration = generation;
  }
  return c;
}

std::wstring DirWithBackslash(UINT(WINAPI* query)(LPWSTR, UINT), bool* ok) {
  wchar_t buf[MAX_PATH] = {};
  // Both queries return the needed size instead of the copied length when the buffer is too small,
  // so a result of MAX_PATH or more is a failure just like 0.
  UINT n = query(buf, MAX_PATH);
  *ok = n > 0 && n < MAX_PATH;
  if (!*ok) return std::wstring();
  std::wstring s(buf);
  AddTrailingBackslash(s);
  return s;
}

// The current user's SID as text; empty when the token cannot be read.
std::wstring CurrentUserSidText() {
  platform::ScopedKernelHandle token;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, token.receive())) return std::wstring();
  // Receives the TOKEN_USER and, behind it, the SID its pointer refers to. A SID takes at most 68
  // bytes, so 512 is ample.
  BYTE info[512];
  DWORD len = 0;
  if (!GetTokenInformation(token.get(), TokenUser, info, sizeof(info), &len)) return std::wstring();
  wchar_t* sid = nullptr;
  if (!ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(info)->User.Sid, &sid))
    return std::wstring();
  // The text was allocated by the system with LocalAlloc. The owner frees it on leaving, after the
  // returned string has been built from it.
  platform::ScopedLocalMemory owner(sid);
  return sid;
}

// Looks up the profile folder under the user's SID in the system's profile list; any failed step
// yields an empty string.
std::wstring QueryProfileFolder() {
  std::wstring sid = CurrentUserSidText();
  if (sid.empty()) return std::wstring();
  platform::ScopedRegKey k;
  if (RegOpenKeyExW(
          HKEY_LOCAL_MACHINE,
          (L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList\\" + sid).c_str(), 0,
          KEY_READ, k.receive()) != ERROR_SUCCESS)
    return std::wstring();
  wchar_t raw[520 + 1] = {};
  // Holds back one character: registry text may be stored without a NUL, and the zeroed last
  // element then ends it.
  DWORD size = sizeof(raw) - sizeof(wchar_t);
  DWORD type = 0;
  if (RegQueryValueExW(k.get(), L"ProfileImagePath", nullptr, &type, reinterpret_cast<BYTE*>(raw),
                       &size) != ERROR_SUCCESS ||
      (type != REG_SZ && type != REG_EXPAND_SZ))
    return std::wstring();
  wchar_t expanded[520] = {};
  DWORD n = ExpandEnvironmentStringsW(raw, expanded, 520);
  // The count includes the NUL; above 520 it is the size that would have been needed, and the
  // expanded text is unusable.
  return n > 0 && n <= 520 ? std::wstring(expanded) : std::wstring();
}

// Rows must stay in the order of the SuiteFolder ids, since the id is the row index. Unused pieces
// stay empty and add nothing. With exe "C:\App\" and language "en", id 5 gives "C:\App\" + "lang\"
// + "en" + "\snd\", that is "C:\App\lang\en\snd\".
void BuildTable(SuiteCaches& c) {
  const std::wstring exe = GetModuleFolder();
  const std::wstring& lc = GetCurrentLanguageCode();
  const std::wstring app = GetUserAppDataFolder();
  const std::wstring ed = GetEditionFolderName();
  const std::wstring rows[SUITE_FOLDER_COUNT - 1][4] = {
      {exe},
      {exe, L"lang\\"},
      {exe, L"lang\\", lc, L"\\"},
      {exe, L"lang\\", lc, L"\\lang.ar"},
      {exe, L"lang\\", lc, L"\\"},
      {exe, L"lang\\", lc, L"\\snd\\"},
      {exe, L"lang\\", lc, L"\\web\\"},
      {exe, L"log\\"},
      {exe, L"lang\\", lc, L"\\rules\\"},
      {app, L"solvanta\\zeb\\", L"nwal32\\rules\\"},
      {exe, L"lang\\", lc, L"\\mf\\"},
      {app, L"solvanta\\zeb\\", L"mail\\mf\\"},
      {exe, L"oem\\", ed, L"\\agent\\"},
      {exe, L"update\\"},
  };
  for (int r = 0; r < SUITE_FOLDER_COUNT - 1; ++r)
    for (int p = 0; p < 4; ++p) c.table[r][p] = rows[r][p];
  c.haveTable = true;
}

}  // namespace

void ResetSuitePathCaches() {
  std::unique_lock<std::recursive_mutex> g;
  DropCaches(Caches(&g));
  ResetModuleFolder();
}

int InitUpdatePaths() {
  bool okWin = false, okSys = false, okCur = false;
  std::wstring win = DirWithBackslash(GetWindowsDirectoryW, &okWin);
  CopyBounded(g_szWindowsDir, win);
  // For "C:\Windows\" the first '\' is at index 2, so three characters, "C:\", are kept.
  size_t firstSlash = win.find(L'\\');
  CopyBounded(g_szSystemDrive,
              firstSlash == std::wstring::npos ? win : win.substr(0, firstSlash + 1));
  CopyBounded(g_szSystemDir, DirWithBackslash(GetSystemDirectoryW, &okSys));

  wchar_t buf[MAX_PATH] = {};
  DWORD n = GetCurrentDirectoryW(MAX_PATH, buf);
  okCur = n > 0 && n < MAX_PATH;
  std::wstring cur = okCur ? std::wstring(buf) : std::wstring();
  if (okCur) AddTrailingBackslash(cur);
  CopyBounded(g_szCurrentDir, cur);

  wchar_t tmp[MAX_PATH + 1] = {};
  n = GetTempPathW(MAX_PATH + 1, tmp);
  std::wstring temp;
  if (n > 0 && n <= MAX_PATH) {
    temp = tmp;
    AddTrailingBackslash(temp);
  } else {
    // The fallback's outcome is not tested, and neither it nor a failed temp query affects the
    // return value.
    CreateDirectoryPath(L"C:\\Temp");
    temp = L"C:\\Temp\\";
  }
  CopyBounded(g_szTempDir, temp);
  CopyBounded(g_szInstallDir, GetModuleFolder());
  return okWin && okSys && okCur ? 1 : 0;
}

// The result is the full length even when the copy is cut, so a caller can detect truncation by
// comparing it with its buffer size.
int GetProductPath(int id, wchar_t* buffer, int length) {
  if (id < 0 || id >= SUITE_FOLDER_COUNT) return -1;
  std::wstring pieces[4];
  {
    std::unique_lock<std::recursive_mutex> g;
    SuiteCaches& c = Caches(&g);
    // Bypasses the cached edition, so a registry change shows here at once, while
    // SUITE_FOLDER_OEM_AGENT keeps the old name until the caches are dropped.
    if (id == SUITE_FOLDER_EDITION) {
      pieces[0] = GetModuleFolder();
      pieces[1] = L"oem\\";
      pieces[2] = ReadEditionFolderName();
      pieces[3] = L"\\";
    } else {
      if (!c.haveTable) BuildTable(c);
      for (int p = 0; p < 4; ++p) pieces[p] = c.table[id][p];
    }
  }
  int total = 0;
  for (const auto& p : pieces) total += static_cast<int>(p.size());
  if (buffer && length > 0) {
    // `room` includes the NUL. With length 5 and a first piece "C:\App\", four characters "C:\A"
    // are copied, room falls to 1, later pieces copy nothing, and the NUL goes to index 4.
    int room = length;
    int at = 0;
    for (const auto& p : pieces) {
      int n = static_cast<int>(p.size());
      if (n > room - 1) n = room - 1;
      if (n > 0) {
        std::wmemcpy(buffer + at, p.data(), n);
        at += n;
        room -= n;
      }
    }
    buffer[at] = 0;
  }
  return total;
}

std::wstring GetProductPathString(int id) {
  int n = GetProductPath(id, nullptr, 0);
  if (n < 0) return std::wstring();
  std::wstring s(static_cast<size_t>(n) + 1, L'\0');
  GetProductPath(id, &s[0], n + 1);
  s.resize(static_cast<size_t>(n));
  return s;
}

// `exeFolder` must already end with a backslash, because "User\" is appended to it directly.
std::wstring ComposeUserAppDataFolder(const std::wstring& shellFolder,
                                      const std::wstring& profileFolder, int osClass,
                                      const std::wstring& exeFolder) {
  std::wstring r;
  if (!shellFolder.empty()) {
    r = shellFolder;
  } else if (!profileFolder.empty()) {
    r = profileFolder;
    AddTrailingBackslash(r);
    r += osClass == OSCLASS_VISTA ? L"AppData\\Roaming\\" : L"Application Data\\";
  } else {
    r = exeFolder + L"User\\";
  }
  // Matters for the shell's folder, which comes without a trailing backslash; the other two
  // branches already end with one.
  AddTrailingBackslash(r);
  return r;
}

std::wstring GetUserAppDataFolder() {
  std::unique_lock<std::recursive_mutex> g;
  SuiteCaches& c = Caches(&g);
  if (c.haveAppData) return c.appData;
  wchar_t buf[MAX_PATH] = {};
  std::wstring shell;
  if (SUCCEEDED(SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, 0, buf)) && buf[0]) shell = buf;
  std::wstring profile;
  int osClass = 0;
  // The profile and OS class are needed only for the fallback, so the registry is left alone when
  // the shell answers.
  if (shell.empty()) {
    profile = QueryProfileFolder();
    GetOSVersionClass(&osClass);
  }
  c.appData = ComposeUserAppDataFolder(shell, profile, osClass, GetModuleFolder());
  c.haveAppData = true;
  return c.appData;
}

bool ReadVersionTypes(DWORD* value) {
  platform::ScopedRegKey k;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"Software\\Solvanta\\Antivirus", 0, KEY_READ,
                    k.receive()) != ERROR_SUCCESS)
    return false;
  DWORD type = 0, data = 0, size = sizeof(data);
  // `size` goes in as 4, so a longer value fails with ERROR_MORE_DATA and a shorter one is caught
  // by the size test below. `value` may be null to test for presence only.
  LONG rc = RegQueryValueExW(k.get(), L"VersionTypes", nullptr, &type,
                             reinterpret_cast<BYTE*>(&data), &size);
  if (rc != ERROR_SUCCESS || type != REG_DWORD || size != sizeof(DWORD)) return false;
  if (value) *value = data;
  return true;
}

std::wstring ReadEditionFolderName() {
  DWORD v = 0;
  if (!ReadVersionTypes(&v)) v = 0;
  wchar_t buf[16];
  // The mask drops the top byte: 0x12345678 becomes "0x00345678".
  _snwprintf(buf, 16, L"0x%08x", static_cast<unsigned>(v & 0xFFFFFFu));
  buf[15] = 0;
  return buf;
}

std::wstring GetEditionFolderName() {
  std::unique_lock<std::recursive_mutex> g;
  SuiteCaches& c = Caches(&g);
  if (!c.haveEdition) {
    c.edition = ReadEditionFolderName();
    c.haveEdition = true;
  }
  return c.edition;
}
