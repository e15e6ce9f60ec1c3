// Test helpers for the statistics libraries: statc.dat and User.DAT fixtures, reading
// statc.db back with SQLite, the registry value, and the control of the test server.
#pragma once

#include <windows.h>

#include <map>
#include <string>
#include <vector>

#include "module_folder.h"  // GetModuleFolder: where statcc.dll, statcs.dll and statc.dat live
#include "text.h"

namespace statstest {

// C:\ProgramData\Solvanta\ZEB\ (the real data folder of the prefix).
std::wstring DataFolder();
std::wstring DbPath();

// Deletes statc.db (and its journal) so a test starts from no database.
void RemoveDatabase();
void RemoveFile(const std::wstring& path);

// Standard base64 of the bytes.
std::string Base64(const std::string& bytes);

// A statc.dat text. Public tables 1-4 and 24 (Count = publicCount, 38 by default so that
// product entries 39 and 40 carry their own index), product tables 39 and 40.
struct Settings {
  int iod = 1;
  int publicCount = 38;
  std::string userKey = "K3y-for-the-tests-only-0123456789abcdefghi";  // 42 characters
  std::string productSection = "Collect_Probability";
  int mac = 3;
  std::string sas, sasq;  // plain URLs (base64-encoded when written); empty: key left out
  struct Product {
    int no;
    std::string name;
    int switchOn = 1;
    int probability = 100;
    int sendMode = 1;
  };
  std::vector<Product> products = {{39, "TrayStartTable"}, {40, "PopupChoiceTable"}};
  bool withErrorTable = true;  // entry for table 24
  std::string extra;           // appended as it is
  std::string Text() const;
};
void WriteSettings(const Settings& s);
void WriteSettingsText(const std::string& text);
void RemoveSettings();
void SetStatcad(bool present);

// Rows of a query on statc.db, NULL cells as "<NULL>". Fails the test on an error
// (unless allowError), returning no rows.
typedef std::vector<std::map<std::wstring, std::wstring>> Rows;
Rows Query(const std::string& sql, bool allowError = false);
bool TableExists(const std::wstring& table);
std::vector<std::wstring> Columns(const std::wstring& table);
int Count(const std::wstring& table);

// HKLM\SOFTWARE\Solvanta\Antivirus "VersionTypes"; a negative value removes it.
void SetVersionTypes(long long value);

// A User.DAT with the "IID" entry holding text, obfuscated with key (or the raw
// stored text when raw is true).
void WriteUserDat(const std::string& key, const std::string& iidText, bool raw = false);
void RemoveUserDat();
unsigned long Crc32(const std::string& s);

// Starts a program of the bin folder; returns its process handle (null on failure).
HANDLE StartProgram(const std::wstring& exe, const std::wstring& args);
DWORD WaitExit(HANDLE process, DWORD ms);

// --- the statistics server of the tests -------------------------------------------------
int ServerPort();  // RIVLO_SERVER_PORT
std::string ServerUrl(const std::string& path);
// GET on the server; returns the body ("" on failure) and the status in *status.
std::string ServerGet(const std::string& pathAndQuery, long* status = nullptr);
void ServerMode(const std::string& mode, int count = 0);  // 200, 404, 500, stall, close
void ServerReset();
struct Received {
  std::string kind;   // "param" or "plain"
  int status = 0;     // the answer it got
  std::string error;  // decoding failure, if any
  std::map<std::wstring, std::wstring> items;
  std::string rawQuery;
};
std::vector<Received> ServerRows();

}  // namespace statstest
