#include "suite_paths.h"

#include <shlobj.h>
#include <sddl.h>
#include <cwchar>
#include <mutex>

#include "settings_rows.h"
#include "proc_address.h"
#include "suite_helpers.h"

wchar_t g_szWindowsDir[MAX_PATH];
wchar_t g_szSystemDrive[MAX_PATH];
wchar_t g_szSystemDir[MAX_PATH];
wchar_t g_szCurrentDir[MAX_PATH];
wchar_t g_szTempDir[MAX_PATH];
wchar_t g_szInstallDir[MAX_PATH];
wchar_t g_szDownloadDir[MAX_PATH];

namespace {

void CopyBounded(wchar_t* dst, const std::wstring& src) {
  size_t n = src.size() < MAX_PATH - 1 ? src.size() : MAX_PATH - 1;
  std::wmemcpy(dst, src.data(), n);
  dst[n] = 0;
}

// The executable's folder and the caches built from it. The folder itself is kept
// under its own lock (the language kit sets it up at start-up); the other caches are
// filled on first use, which happens on the start-up thread, but take the same lock
// so that a late first use from a worker stays sound.
struct SuiteCaches {
  std::recursive_mutex lock;
  bool haveModule = false;
  std::wstring moduleFolder;
  bool haveOverride = false;
  std::wstring overrideFolder;
  bool haveAppData = false;
  std::wstring appData;
  bool haveEdition = false;
  std::wstring edition;
  bool haveTable = false;
  std::wstring table[SUITE_FOLDER_COUNT - 1][4];
};

SuiteCaches& Caches() {
  static SuiteCaches c;
  return c;
}

// The module's folder with a trailing '\', empty when the path holds no '\'; false
// when the file name cannot be obtained (or does not fit MAX_PATH).
bool QueryModuleFolder(std::wstring& folder) {
  wchar_t path[MAX_PATH] = {};
  DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return false;
  wchar_t* slash = std::wcsrchr(path, L'\\');
  folder = slash ? std::wstring(path, slash + 1) : std::wstring();
  return true;
}

std::wstring DirWithBackslash(UINT(WINAPI* query)(LPWSTR, UINT), bool* ok) {
  wchar_t buf[MAX_PATH] = {};
  UINT n = query(buf, MAX_PATH);
  *ok = n > 0 && n < MAX_PATH;
  if (!*ok) return std::wstring();
  std::wstring s(buf);
  AddTrailingBackslash(s);
  return s;
}

std::wstring QueryProfileFolder() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return std::wstring();
  BYTE info[512];
  DWORD len = 0;
  std::wstring result;
  if (GetTokenInformation(token, TokenUser, info, sizeof(info), &len)) {
    wchar_t* sid = nullptr;
    if (ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(info)->User.Sid, &sid)) {
      std::wstring key = L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList\\";
      key += sid;
      LocalFree(sid);
      HKEY k = nullptr;
      if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ, &k) == ERROR_SUCCESS) {
        wchar_t raw[520 + 1] = {};
        DWORD size = sizeof(raw) - sizeof(wchar_t);
        DWORD type = 0;
        if (RegQueryValueExW(k, L"ProfileImagePath", nullptr, &type, reinterpret_cast<BYTE*>(raw),
                             &size) == ERROR_SUCCESS &&
            (type == REG_SZ || type == REG_EXPAND_SZ)) {
          wchar_t expanded[520] = {};
          DWORD n = ExpandEnvironmentStringsW(raw, expanded, 520);
          if (n > 0 && n <= 520) result = expanded;
        }
        RegCloseKey(k);
      }
    }
  }
  CloseHandle(token);
  return result;
}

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

int InitModuleFolder() {
  SuiteCaches& c = Caches();
  std::lock_guard<std::recursive_mutex> g(c.lock);
  if (c.haveOverride) {
    c.moduleFolder = c.overrideFolder;
    c.haveModule = true;
    return 1;
  }
  std::wstring folder;
  if (!QueryModuleFolder(folder)) return 0;
  c.moduleFolder = folder;
  c.haveModule = true;
  return 1;
}

std::wstring GetModuleFolder() {
  SuiteCaches& c = Caches();
  std::lock_guard<std::recursive_mutex> g(c.lock);
  if (!c.haveModule) InitModuleFolder();
  return c.moduleFolder;
}

void SetModuleFolderOverride(const wchar_t* folder) {
  SuiteCaches& c = Caches();
  std::lock_guard<std::recursive_mutex> g(c.lock);
  c.haveOverride = folder != nullptr;
  c.overrideFolder = folder ? folder : L"";
  if (c.haveOverride) AddTrailingBackslash(c.overrideFolder);
  ResetSuitePathCaches();
}

void ResetSuitePathCaches() {
  SuiteCaches& c = Caches();
  std::lock_guard<std::recursive_mutex> g(c.lock);
  c.haveModule = false;
  c.haveAppData = false;
  c.haveEdition = false;
  c.haveTable = false;
  ResetLanguageCodeCache();
}

int InitUpdatePaths() {
  bool okWin = false, okSys = false, okCur = false;
  std::wstring win = DirWithBackslash(GetWindowsDirectoryW, &okWin);
  CopyBounded(g_szWindowsDir, win);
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
    CreateDirectoryPath(L"C:\\Temp");
    temp = L"C:\\Temp\\";
  }
  CopyBounded(g_szTempDir, temp);
  CopyBounded(g_szInstallDir, GetModuleFolder());
  return okWin && okSys && okCur ? 1 : 0;
}

int GetProductPath(int id, wchar_t* buffer, int length) {
  if (id < 0 || id >= SUITE_FOLDER_COUNT) return -1;
  std::wstring pieces[4];
  {
    SuiteCaches& c = Caches();
    std::lock_guard<std::recursive_mutex> g(c.lock);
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
  AddTrailingBackslash(r);
  return r;
}

std::wstring GetUserAppDataFolder() {
  SuiteCaches& c = Caches();
  std::lock_guard<std::recursive_mutex> g(c.lock);
  if (c.haveAppData) return c.appData;
  wchar_t buf[MAX_PATH] = {};
  std::wstring shell;
  if (SUCCEEDED(SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, 0, buf)) && buf[0]) shell = buf;
  std::wstring profile;
  int osClass = 0;
  if (shell.empty()) {
    profile = QueryProfileFolder();
    GetOSVersionClass(&osClass);
  }
  c.appData = ComposeUserAppDataFolder(shell, profile, osClass, GetModuleFolder());
  c.haveAppData = true;
  return c.appData;
}

bool ReadVersionTypes(DWORD* value) {
  HKEY k = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"Software\\Solvanta\\Antivirus", 0, KEY_READ, &k) !=
      ERROR_SUCCESS)
    return false;
  DWORD type = 0, data = 0, size = sizeof(data);
  LONG rc =
      RegQueryValueExW(k, L"VersionTypes", nullptr, &type, reinterpret_cast<BYTE*>(&data), &size);
  RegCloseKey(k);
  if (rc != ERROR_SUCCESS || type != REG_DWORD || size != sizeof(DWORD)) return false;
  if (value) *value = data;
  return true;
}

std::wstring ReadEditionFolderName() {
  DWORD v = 0;
  if (!ReadVersionTypes(&v)) v = 0;
  wchar_t buf[16];
  _snwprintf(buf, 16, L"0x%08x", static_cast<unsigned>(v & 0xFFFFFFu));
  buf[15] = 0;
  return buf;
}

std::wstring GetEditionFolderName() {
  SuiteCaches& c = Caches();
  std::lock_guard<std::recursive_mutex> g(c.lock);
  if (!c.haveEdition) {
    c.edition = ReadEditionFolderName();
    c.haveEdition = true;
  }
  return c.edition;
}

int ClassifyOSVersion(const OSVERSIONINFOEXW& v, bool serverR2, bool nativeAmd64) {
  if (v.dwPlatformId == VER_PLATFORM_WIN32_WINDOWS) {
    if (v.dwMajorVersion == 4 && v.dwMinorVersion == 0) return OSCLASS_WIN95;
    if (v.dwMajorVersion == 4 && v.dwMinorVersion == 10) return OSCLASS_WIN98;
    if (v.dwMajorVersion == 4 && v.dwMinorVersion == 90) return OSCLASS_WINME;
    return OSCLASS_UNKNOWN;
  }
  if (v.dwPlatformId != VER_PLATFORM_WIN32_NT) return OSCLASS_OTHER_PLATFORM;
  bool workstation = v.wProductType == VER_NT_WORKSTATION;
  if (v.dwMajorVersion <= 4) return OSCLASS_NT4;
  if (v.dwMajorVersion == 5) {
    if (v.dwMinorVersion == 0) return OSCLASS_WIN2000;
    if (v.dwMinorVersion == 1) return OSCLASS_WINXP;
    if (v.dwMinorVersion == 2) {
      if (serverR2) return OSCLASS_WIN2003_R2;
      if (workstation && nativeAmd64) return OSCLASS_XP_X64;
      return OSCLASS_WIN2003;
    }
    return OSCLASS_UNKNOWN;
  }
  if (!workstation) return OSCLASS_NT6_SERVER;
  if (v.dwMajorVersion == 6 && v.dwMinorVersion == 0) return OSCLASS_VISTA;
  if (v.dwMajorVersion == 6 && v.dwMinorVersion == 1) return OSCLASS_WIN7;
  return OSCLASS_UNKNOWN;
}

namespace {

bool QueryVersion(OSVERSIONINFOEXW& v) {
  ZeroMemory(&v, sizeof(v));
  v.dwOSVersionInfoSize = sizeof(v);
  if (GetVersionExW(reinterpret_cast<OSVERSIONINFOW*>(&v))) return true;
  ZeroMemory(&v, sizeof(v));
  v.dwOSVersionInfoSize = sizeof(OSVERSIONINFOW);
  return GetVersionExW(reinterpret_cast<OSVERSIONINFOW*>(&v)) != 0;
}

bool NativeIsAmd64() {
  typedef void(WINAPI * NativeInfoFn)(LPSYSTEM_INFO);
  HMODULE k32 = GetModuleHandleW(L"kernel32.dll");
  if (!k32) return false;
  auto fn = platform::GetProcAddressAs<NativeInfoFn>(k32, "GetNativeSystemInfo");
  if (!fn) return false;
  SYSTEM_INFO si = {};
  fn(&si);
  return si.wProcessorArchitecture == PROCESSOR_ARCHITECTURE_AMD64;
}

}  // namespace

int GetOSVersionClass(int* osClass) {
  int cls = OSCLASS_UNKNOWN;
  OSVERSIONINFOEXW v;
  bool ok = QueryVersion(v);
  if (ok) {
    bool r2 = v.dwPlatformId == VER_PLATFORM_WIN32_NT && v.dwMajorVersion == 5 &&
              v.dwMinorVersion == 2 && GetSystemMetrics(SM_SERVERR2) != 0;
    cls = ClassifyOSVersion(v, r2, NativeIsAmd64());
  }
  if (osClass) *osClass = cls;
  return ok ? 1 : 0;
}

bool IsVistaOrLater() {
  OSVERSIONINFOEXW v;
  if (!QueryVersion(v)) return false;
  return v.dwPlatformId == VER_PLATFORM_WIN32_NT && v.dwMajorVersion > 5;
}
