// Holds statc.db's exclusive lock for a while, as another process of the suite would:
//   stats_db_holder <ms> [ready-event-name]
#include <windows.h>
#include <sqlite3.h>
#include <shlobj.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "text.h"

// Opens the existing statc.db, takes its exclusive lock, waiting up to ten seconds for others to
// let go, and keeps it for the given milliseconds. The event is set only once the lock is held, so
// whoever waits on it knows that the database is blocked.
int wmain(int argc, wchar_t** argv) {
  int ms = argc > 1 ? _wtoi(argv[1]) : 1000;
  wchar_t buf[MAX_PATH];
  SHGetFolderPathW(nullptr, CSIDL_COMMON_APPDATA, nullptr, 0, buf);
  std::wstring path = std::wstring(buf) + L"\\Solvanta\\ZEB\\statc.db";
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(WideToUtf8(path).c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
    return 2;
  sqlite3_busy_timeout(db, 10000);
  if (sqlite3_exec(db, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr) != SQLITE_OK) return 3;
  if (argc > 2) {
    HANDLE ev = OpenEventW(EVENT_MODIFY_STATE, FALSE, argv[2]);
    if (ev) SetEvent(ev), CloseHandle(ev);
  }
  Sleep(static_cast<DWORD>(ms));
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_close(db);
  return 0;
}
