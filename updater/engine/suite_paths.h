// Where the suite's files lie: the process-wide path buffers, the numbered suite
// folders, the user's application-data folder and the edition folder name.
#pragma once
#include <windows.h>
#include <string>

#include "module_folder.h"
#include "os_version.h"

// Path buffers, each MAX_PATH wide characters and NUL-terminated, filled by
// InitUpdatePaths (g_szDownloadDir is set by the application at start-up).
extern wchar_t g_szWindowsDir[MAX_PATH];   // Windows folder with a trailing '\'
extern wchar_t g_szSystemDrive[MAX_PATH];  // Windows folder cut after its first '\' ("C:\")
extern wchar_t g_szSystemDir[MAX_PATH];    // System folder with a trailing '\'
extern wchar_t g_szCurrentDir[MAX_PATH];   // current folder at start-up with a trailing '\'
extern wchar_t g_szTempDir[MAX_PATH];      // temporary folder with a trailing '\'
extern wchar_t g_szInstallDir[MAX_PATH];   // folder of the running executable with a trailing '\'
extern wchar_t g_szDownloadDir[MAX_PATH];  // download folder of the current run

// Suite folder ids for GetProductPath.
enum SuiteFolder {
  SUITE_FOLDER_EXE = 0,               /* {exe} */
  SUITE_FOLDER_LANG_ROOT = 1,         /* {exe}lang\                     (language root) */
  SUITE_FOLDER_LANG = 2,              /* {exe}lang\{lc}\ */
  SUITE_FOLDER_LANG_ARCHIVE = 3,      /* {exe}lang\{lc}\lang.ar */
  SUITE_FOLDER_LANG_FILES = 4,        /* {exe}lang\{lc}\                (same as 2) */
  SUITE_FOLDER_SOUND = 5,             /* {exe}lang\{lc}\snd\ */
  SUITE_FOLDER_WEB = 6,               /* {exe}lang\{lc}\web\ */
  SUITE_FOLDER_LOG = 7,               /* {exe}log\ */
  SUITE_FOLDER_RULES = 8,             /* {exe}lang\{lc}\rules\ */
  SUITE_FOLDER_USER_RULES = 9,        /* {appdata}solvanta\zeb\nwal32\rules\ */
  SUITE_FOLDER_MAIL_FILTER = 10,      /* {exe}lang\{lc}\mf\ */
  SUITE_FOLDER_USER_MAIL_FILTER = 11, /* {appdata}solvanta\zeb\mail\mf\ */
  SUITE_FOLDER_OEM_AGENT = 12,        /* {exe}oem\{edition}\agent\ */
  SUITE_FOLDER_UPDATE = 13,           /* {exe}update\ */
  SUITE_FOLDER_EDITION = 14,          /* {exe}oem\{edition}\             (edition read anew) */
  SUITE_FOLDER_COUNT = 15
};

// Fills the path buffers. 1 when the Windows, System and current folders were all
// obtained, else 0 (the buffers are filled as far as possible either way).
int InitUpdatePaths();

// Length in characters of suite folder `id` (0-14), -1 for any other id. With a
// buffer, at most length - 1 characters are copied and a NUL follows them: ask for
// the length first (buffer nullptr), then pass length + 1.
int GetProductPath(int id, wchar_t* buffer, int length);
// The same into a string (empty for an unknown id).
std::wstring GetProductPathString(int id);

// Drops every per-process cache of this file (executable and user folders, edition
// name, language code, folder table) so that the next use computes it afresh. A change
// of the module folder override (platform/module_folder.h) drops them as well.
void ResetSuitePathCaches();

// Per-user application-data folder with a trailing '\': the shell's CSIDL_APPDATA
// folder, else the user's profile folder + "AppData\Roaming\" (OS class 11) or
// "Application Data\", else {exe}User\. Computed once.
std::wstring GetUserAppDataFolder();
// The rule above on given inputs (an empty input counts as not obtained).
std::wstring ComposeUserAppDataFolder(const std::wstring& shellFolder,
                                      const std::wstring& profileFolder, int osClass,
                                      const std::wstring& exeFolder);

// Edition folder name "0x%08x" of the low 24 bits of VersionTypes, "0x00000000" when
// the value is absent or not a 4-byte REG_DWORD. Computed once per process.
std::wstring GetEditionFolderName();
// The same, read from the registry on every call.
std::wstring ReadEditionFolderName();
// VersionTypes under HKEY_LOCAL_MACHINE "Software\Solvanta\Antivirus"; false when
// absent or not a 4-byte REG_DWORD.
bool ReadVersionTypes(DWORD* value);
