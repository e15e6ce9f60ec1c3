/*
 * Prepares what the statistics libraries read and looks at what they leave behind. Settings become
 * text, and the text becomes statc.dat beside the module; User.DAT and the registry value are
 * written directly. Results are read back through a separate read-only SQLite connection, with
 * Query beneath the table helpers, and from the local HTTP server, with ServerGet beneath the
 * server helpers. Nothing is kept in memory between calls, but files and registry values outlast a
 * test, so a test has to remove what it sets.
 */
#include "stats_testkit.h"

#include <curl/curl.h>
#include <gtest/gtest.h>
#include <shlobj.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>

#include "base64.h"
#include "byte_files.h"
#include "child_process.h"

namespace statstest {

// Asks Windows for the folder directly, so a folder set with SetCommonDataFolder has no effect
// here or in Query. The flag creates the common folder if needed, but the two levels added below
// are only text.
std::wstring DataFolder() {
  wchar_t buf[MAX_PATH];
  SHGetFolderPathW(nullptr, CSIDL_COMMON_APPDATA | CSIDL_FLAG_CREATE, nullptr, 0, buf);
  return std::wstring(buf) + L"\\Solvanta\\ZEB\\";
}

std::wstring DbPath() {
  return DataFolder() + L"statc.db";
}

void RemoveFile(const std::wstring& path) {
  // DeleteFileW refuses read-only files, so the attributes are cleared first. If the file is
  // missing both calls fail, which is ignored.
  SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
  DeleteFileW(path.c_str());
}

void RemoveDatabase() {
  RemoveFile(DbPath());
  // SQLite could roll a leftover journal back into the next database of the same name.
  RemoveFile(DbPath() + L"-journal");
}

std::string Base64(const std::string& bytes) {
  // Four characters for each group of three bytes begun, plus one spare: 10 bytes give 12 / 3 * 4
  // + 1 = 17. The string is then cut to the length the encoder reports.
  std::string out((bytes.size() + 2) / 3 * 4 + 1, '\0');
  size_t n = 0;
  Base64Encode(&out[0], bytes.data(), bytes.size(), out.size(), &n);
  out.resize(n);
  return out;
}

// --- settings ----------------------------------------------------------------------------

std::string Settings::Text() const {
  std::string t = "[Statc]\r\nIOD=" + std::to_string(iod) + "\r\n";
  if (!userKey.empty()) t += "UserKey=" + userKey + "\r\n";
  t += "[Collect_Public]\r\nCount=" + std::to_string(publicCount) + "\r\n";
  const char* names[] = {"UserInfoTable", "SendPlanTable", "ConnectFailTable", "SendErrorTable"};
  // At most four keys are written, however large publicCount is; Count may promise more entries
  // than the text has.
  for (int i = 1; i <= 4 && i <= publicCount; ++i)
    t += "No" + std::to_string(i) + "=" + std::to_string(i) + "\r\nName" + std::to_string(i) + "=" +
         names[i - 1] + "\r\nSwitch" + std::to_string(i) + "=1\r\n";
  // Key 5 holds table 24, so it is written only when the public Count reaches 5.
  if (withErrorTable && publicCount >= 5) t += "No5=24\r\nName5=SqlErrorTable\r\nSwitch5=1\r\n";
  t += "[" + productSection + "]\r\nCount=" + std::to_string(products.size()) +
       "\r\nMac=" + std::to_string(mac) + "\r\nMact=7\r\n";
  if (!sas.empty()) t += "Sas=" + Base64(sas) + "\r\n";
  if (!sasq.empty()) t += "Sasq=" + Base64(sasq) + "\r\n";
  // Products use their own number as the key index. Since product keys continue the public
  // numbering, publicCount must be one less than the first product number, as 38 is for 39.
  for (const auto& p : products) {
    std::string i = std::to_string(p.no);
    t += "No" + i + "=" + i + "\r\nName" + i + "=" + p.name + "\r\nSwitch" + i + "=" +
         std::to_string(p.switchOn) + "\r\nProbability" + i + "=" + std::to_string(p.probability) +
         "\r\nSendMode" + i + "=" + std::to_string(p.sendMode) + "\r\n";
  }
  // The product section comes last, so extra lines belong to it unless they open a section of
  // their own.
  return t + extra;
}

void WriteSettingsText(const std::string& text) {
  ASSERT_TRUE(testsupport::WriteBytes(GetModuleFolder() + L"statc.dat", text)) << "statc.dat";
}
void WriteSettings(const Settings& s) {
  WriteSettingsText(s.Text());
}
void RemoveSettings() {
  RemoveFile(GetModuleFolder() + L"statc.dat");
}

// Removing goes through RemoveFile, so a file that is already absent is no error.
void SetStatcad(bool present) {
  if (present)
    ASSERT_TRUE(testsupport::WriteBytes(GetModuleFolder() + L"statcad.dat", "1"));
  else
    RemoveFile(GetModuleFolder() + L"statcad.dat");
}

// --- database ------------------------------------------------------------------------------

Rows Query(const std::string& sql, bool allowError) {
  Rows rows;
  sqlite3* db = nullptr;
  // Opening read-only never creates a database, so a missing file is reported as a failure.
  if (sqlite3_open_v2(WideToUtf8(DbPath()).c_str(), &db, SQLITE_OPEN_READONLY, nullptr) !=
      SQLITE_OK) {
    if (!allowError) ADD_FAILURE() << "cannot open the database for " << sql;
    // SQLite usually hands out a connection even when opening fails, and it has to be closed too.
    sqlite3_close(db);
    return rows;
  }
  sqlite3_busy_timeout(db, 5000);
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) {
    if (!allowError) ADD_FAILURE() << sql << ": " << sqlite3_errmsg(db);
    sqlite3_close(db);
    return rows;
  }
  while (sqlite3_step(st) == SQLITE_ROW) {
    // Cells are keyed by column name, so of two columns with the same name only the last is kept;
    // expressions need an alias.
    std::map<std::wstring, std::wstring> row;
    for (int c = 0; c < sqlite3_column_count(st); ++c) {
      // Numbers arrive as text too, and a null pointer marks NULL, which keeps it apart from an
      // empty string.
      const unsigned char* v = sqlite3_column_text(st, c);
      row[Utf8ToWide(sqlite3_column_name(st, c))] =
          v ? Utf8ToWide(reinterpret_cast<const char*>(v)) : L"<NULL>";
    }
    rows.push_back(row);
  }
  // The statement must go first, because sqlite3_close refuses while one is still open.
  sqlite3_finalize(st);
  sqlite3_close(db);
  return rows;
}

bool TableExists(const std::wstring& table) {
  // Query would fail the test on a missing file, but here that simply means there is no table.
  if (GetFileAttributesW(DbPath().c_str()) == INVALID_FILE_ATTRIBUTES) return false;
  std::string t = WideToUtf8(table);
  return !Query("SELECT name FROM sqlite_master WHERE type='table' AND name='" + t + "'").empty();
}

std::vector<std::wstring> Columns(const std::wstring& table) {
  std::vector<std::wstring> out;
  std::string t = WideToUtf8(table);
  // cid is the position in the table, so the names come in table order. A missing table gives an
  // empty list.
  for (auto& r : Query("SELECT name FROM pragma_table_info('" + t + "') ORDER BY cid"))
    out.push_back(r[L"name"]);
  return out;
}

int Count(const std::wstring& table) {
  // A missing table counts as 0, so a result of 0 does not show that the table exists; -1 means
  // the query gave no row.
  if (!TableExists(table)) return 0;
  Rows r = Query("SELECT COUNT(*) AS n FROM \"" + WideToUtf8(table) + "\"");
  return r.empty() ? -1 : _wtoi(r[0][L"n"].c_str());
}

// --- registry and User.DAT ----------------------------------------------------------------------

void SetVersionTypes(long long value) {
  HKEY k = nullptr;
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Solvanta\\Antivirus", 0, nullptr, 0,
                      KEY_SET_VALUE, nullptr, &k, nullptr) != ERROR_SUCCESS) {
    ADD_FAILURE() << "cannot open the VersionTypes key";
    return;
  }
  if (value < 0) {
    RegDeleteValueW(k, L"VersionTypes");
  } else {
    // The parameter is wider than a DWORD, so the full DWORD range fits beside the negative values
    // that ask for removal.
    DWORD v = static_cast<DWORD>(value);
    RegSetValueExW(k, L"VersionTypes", 0, REG_DWORD, reinterpret_cast<BYTE*>(&v), sizeof v);
  }
  RegCloseKey(k);
}

// The usual reflected CRC-32, worked out bit by bit without a table. Empty input gives 0.
unsigned long Crc32(const std::string& s) {
  unsigned long crc = 0xFFFFFFFFul;
  for (unsigned char c : s) {
    crc ^= c;
    for (int k = 0; k < 8; ++k) crc = (crc & 1) ? (crc >> 1) ^ 0xEDB88320ul : crc >> 1;
  }
  return crc ^ 0xFFFFFFFFul;
}

void WriteUserDat(const std::string& key, const std::string& iidText, bool raw) {
  std::string stored;
  if (raw) {
    stored = iidText;
  } else {
    char hex[3];
    // XORs the text with the repeating key and writes two hex digits per byte: 'A' (41) with 'K'
    // (4B) gives "0A". The key must not be empty here, as its length is the divisor.
    for (size_t i = 0; i < iidText.size(); ++i) {
      snprintf(hex, sizeof hex, "%02X",
               static_cast<unsigned char>(iidText[i] ^ key[i % key.size()]));
      stored += hex;
    }
  }
  // Makes only the last folder level; the one above must already exist.
  CreateDirectoryW(DataFolder().c_str(), nullptr);
  // The entry name is the decimal CRC-32 of "IID", not the word itself.
  testsupport::WriteBytes(DataFolder() + L"User.DAT",
                          "[USER]\r\n" + std::to_string(Crc32("IID")) + "=" + stored + "\r\n");
}

void RemoveUserDat() {
  RemoveFile(DataFolder() + L"User.DAT");
}

HANDLE StartProgram(const std::wstring& exe, const std::wstring& args) {
  // The path is quoted because the module folder may contain spaces.
  testsupport::StartedProcess child =
      testsupport::StartProcess(L"", L"\"" + GetModuleFolder() + exe + L"\" " + args);
  // release() hands the handle over to the caller, who must close it, normally through WaitExit.
  return child ? child.process.release() : nullptr;
}

// Closes the handle in any case, so it can be used once per process. A null handle or a timeout
// gives 0xFFFFFFFF, and a process that is still running is not ended.
DWORD WaitExit(HANDLE process, DWORD ms) {
  if (!process) return 0xFFFFFFFF;
  DWORD code = 0xFFFFFFFF;
  if (WaitForSingleObject(process, ms) == WAIT_OBJECT_0) GetExitCodeProcess(process, &code);
  CloseHandle(process);
  return code;
}

// --- test server
// ----------------------------------------------------------------------------------

int ServerPort() {
  const char* p = getenv("RIVLO_SERVER_PORT");
  return p ? atoi(p) : 0;
}

std::string ServerUrl(const std::string& path) {
  return "http://127.0.0.1:" + std::to_string(ServerPort()) + path;
}

// libcurl delivers the body in pieces and stops the transfer if the returned count differs from
// what it passed.
static size_t Collect(char* data, size_t size, size_t n, void* user) {
  static_cast<std::string*>(user)->append(data, size * n);
  return size * n;
}

std::string ServerGet(const std::string& pathAndQuery, long* status) {
  std::string body;
  CURL* c = curl_easy_init();
  curl_easy_setopt(c, CURLOPT_URL, ServerUrl(pathAndQuery).c_str());
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, Collect);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &body);
  curl_easy_setopt(c, CURLOPT_TIMEOUT, 10L);
  CURLcode rc = curl_easy_perform(c);
  long code = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &code);
  curl_easy_cleanup(c);
  // A failed transfer gives the negated curl code, such as -28 for a timeout, so it cannot be
  // mistaken for an HTTP status.
  if (status) *status = rc == CURLE_OK ? code : -static_cast<long>(rc);
  return body;
}

void ServerMode(const std::string& mode, int count) {
  long st = 0;
  ServerGet("/control?mode=" + mode + "&count=" + std::to_string(count), &st);
  EXPECT_EQ(st, 200) << "server control";
}

void ServerReset() {
  long st = 0;
  ServerGet("/control?reset=1", &st);
  EXPECT_EQ(st, 200) << "server reset";
}

static std::string PercentDecode(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    // Decodes only when two characters follow the percent sign; a cut-off one at the end is
    // copied. A plus sign stays a plus sign.
    if (s[i] == '%' && i + 2 < s.size()) {
      out += static_cast<char>(strtol(s.substr(i + 1, 2).c_str(), nullptr, 16));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

// One line per request: kind TAB status TAB error TAB k=v&k=v (UTF-8, percent-encoded)
// TAB the raw query (percent-encoded).
std::vector<Received> ServerRows() {
  std::vector<Received> out;
  std::string body = ServerGet("/rows");
  size_t start = 0;
  while (start < body.size()) {
    size_t end = body.find('\n', start);
    // The last line may lack its line feed.
    if (end == std::string::npos) end = body.size();
    std::string line = body.substr(start, end - start);
    start = end + 1;
    if (line.empty()) continue;
    std::vector<std::string> f;
    size_t s = 0;
    // Keeps empty fields, so an empty error text does not shift the fields after it.
    for (;;) {
      size_t tab = line.find('\t', s);
      f.push_back(line.substr(s, tab == std::string::npos ? std::string::npos : tab - s));
      if (tab == std::string::npos) break;
      s = tab + 1;
    }
    if (f.size() < 5) continue;
    Received r;
    r.kind = f[0];
    r.status = atoi(f[1].c_str());
    r.error = PercentDecode(f[2]);
    r.rawQuery = PercentDecode(f[4]);
    size_t p = 0;
    // Splits at & and = before decoding, so encoded ones stay inside their value: a=1%262 gives a
    // the value 1&2. An item without = is dropped, and a repeated name keeps its last value.
    while (p < f[3].size()) {
      size_t amp = f[3].find('&', p);
      if (amp == std::string::npos) amp = f[3].size();
      std::string item = f[3].substr(p, amp - p);
      size_t eq = item.find('=');
      // Plain rows travel in the ANSI code page, encoded rows in UTF-8.
      UINT cp = r.kind == "plain" ? CP_ACP : CP_UTF8;
      if (eq != std::string::npos)
        r.items[CodePageToWide(PercentDecode(item.substr(0, eq)), cp)] =
            CodePageToWide(PercentDecode(item.substr(eq + 1)), cp);
      p = amp + 1;
    }
    out.push_back(r);
  }
  return out;
}

}  // namespace statstest
