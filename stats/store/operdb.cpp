// KOperDB over SQLite and ExecuteSql, the one way writing statements run.
#include <aclapi.h>
#include <sqlite3.h>

#include "statc_store.h"

#include "files.h"
#include "scoped_handle.h"

namespace {

// Keeps the statistics in SQLite: GetTableName turns table numbers into names, statements are
// built as text with quoted names, reads go through RunRead and writes through ExecuteSql. Open
// has to succeed first, since both paths refuse to work without a connection. Insert and Update
// look at the schema before they write and add what is missing through further ExecuteSql calls.
// Select leaves its cells in pairs_ for First, Next and IsEnd, while the joined reads hand back
// one text.
bool g_errorRecordArmed = true;  // the first failed statement of the process is recorded

// Holds for statements and the database path alike, in bytes, not characters: 500 two-byte letters
// make 1000 and are refused.
const size_t kSqlLimit = 999;  // UTF-8 bytes of a statement, without its terminator

// UTF-8 form of a statement; false when empty or longer than the limit.
bool ToSqlUtf8(const std::wstring& text, std::string* out) {
  if (text.empty()) return false;
  *out = WideToCodePage(text, CP_UTF8);
  return !out->empty() && out->size() <= kSqlLimit;
}

bool IsBusy(int rc) {
  return rc == SQLITE_BUSY || rc == SQLITE_LOCKED;
}

// "a","b","c" from a bare comma-separated column list.
std::wstring QuotedColumns(const std::wstring& columns) {
  if (columns == L"*") return columns;
  std::wstring out;
  for (const auto& c : SplitCommas(columns)) {
    if (!out.empty()) out += L',';
    out += SqlIdent(c);
  }
  return out;
}

// Items of an assignments text "name=literal,...": the name runs to the first "=",
// and only commas outside the '...' literal end an item (a doubled '' stays inside).
std::vector<std::wstring> SplitAssignments(const std::wstring& text) {
  std::vector<std::wstring> out;
  std::wstring cur;
  bool inName = true, inLiteral = false;
  // In a name just the "=" matters; in a value the quotes decide what a comma means. For
  // a='1,2',b='it''s' the comma in 1,2 is kept, the two quotes in it''s switch inLiteral off and
  // on again, and two items result.
  for (wchar_t c : text) {
    if (inName) {
      if (c == L'=') inName = false;
    } else if (c == L'\'') {
      inLiteral = !inLiteral;
    } else if (c == L',' && !inLiteral) {
      out.push_back(cur);
      cur.clear();
      inName = true;
      continue;
    }
    cur += c;
  }
  out.push_back(cur);
  return out;
}

// 'text' with every inner single quote doubled: the one form a value takes in an
// assignment, so nothing after the "=" can reach the statement as SQL.
bool IsSqlLiteral(const std::wstring& v) {
  if (v.size() < 2 || v.front() != L'\'' || v.back() != L'\'') return false;
  for (size_t i = 1; i + 1 < v.size(); ++i) {
    if (v[i] != L'\'') continue;
    // An inner quote needs a partner other than the closing one: '''' passes, while ''' fails
    // because i + 2 reaches the size, 3.
    if (i + 2 >= v.size() || v[i + 1] != L'\'') return false;
    ++i;
  }
  return true;
}

// A path that does not exist counts as plain, so Open can ask before the folders and the file are
// made.
bool HasReparsePoint(const std::wstring& path) {
  DWORD a = GetFileAttributesW(path.c_str());
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_REPARSE_POINT);
}

std::wstring WithoutTrailingSlash(std::wstring p) {
  while (!p.empty() && p.back() == L'\\') p.pop_back();
  return p;
}

// Neither folder of the database nor the file itself may be a link or junction.
bool PathIsPlain(const std::wstring& dataFolder, const std::wstring& dbPath) {
  std::wstring zeb = WithoutTrailingSlash(dataFolder);
  size_t slash = zeb.find_last_of(L'\\');
  std::wstring solvanta = slash == std::wstring::npos ? zeb : zeb.substr(0, slash);
  return !HasReparsePoint(solvanta) && !HasReparsePoint(zeb) && !HasReparsePoint(dbPath);
}

// Gives Everyone and Administrators full access to a file this process just created,
// so that the statistics of every account go into one database.
bool GrantAccess(HANDLE file) {
  SID_IDENTIFIER_AUTHORITY world = SECURITY_WORLD_SID_AUTHORITY;
  SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
  platform::ScopedSid everyone, admins;
  if (!AllocateAndInitializeSid(&world, 1, SECURITY_WORLD_RID, 0, 0, 0, 0, 0, 0, 0,
                                everyone.receive()) ||
      !AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0,
                                0, 0, 0, 0, admins.receive()))
    return false;
  EXPLICIT_ACCESSW ea[2] = {};
  const PSID sids[2] = {everyone.get(), admins.get()};
  for (int i = 0; i < 2; ++i) {
    ea[i].grfAccessPermissions = GENERIC_ALL;
    ea[i].grfAccessMode = SET_ACCESS;
    ea[i].grfInheritance = NO_INHERITANCE;
    ea[i].Trustee.TrusteeForm = TRUSTEE_IS_SID;
    ea[i].Trustee.TrusteeType = TRUSTEE_IS_WELL_KNOWN_GROUP;
    ea[i].Trustee.ptstrName = static_cast<LPWSTR>(sids[i]);
  }
  PACL acl = nullptr;
  // No old list is passed in, so the new one holds just these two entries. Setting it needs a
  // handle opened with WRITE_DAC.
  if (SetEntriesInAclW(2, ea, nullptr, &acl) != ERROR_SUCCESS) return false;
  platform::ScopedLocalMemory aclOwner(acl);
  return SetSecurityInfo(file, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, acl,
                         nullptr) == ERROR_SUCCESS;
}

// Creates the database file when missing. Only a file created here gets the grant;
// an existing file, of any size, is used as it is.
bool EnsureDatabaseFile(const std::wstring& path) {
  // CREATE_NEW lets just one of several processes create the file, and that one makes the grant.
  // DELETE access is needed for the removal after a failed grant.
  platform::ScopedKernelHandle h(CreateFileW(path.c_str(),
                                             GENERIC_READ | GENERIC_WRITE | WRITE_DAC | DELETE,
                                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                             nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!h) {
    DWORD e = GetLastError();
    return e == ERROR_FILE_EXISTS || e == ERROR_ALREADY_EXISTS;
  }
  bool ok = GrantAccess(h.get());
  if (!ok) {
    // Leave no file without the grant behind: the next open creates it again.
    FILE_DISPOSITION_INFO del = {TRUE};
    SetFileInformationByHandle(h.get(), FileDispositionInfo, &del, sizeof del);
  }
  return ok;
}

}  // namespace

namespace statc_seams {
void ResetProcessStateInternal() {
  g_errorRecordArmed = true;
}
}  // namespace statc_seams

// --- ExecuteSql ----------------------------------------------------------------------

int ExecuteSql(KOperDB* db, const std::wstring& statement) {
  // 1 means that SQLite ran the statement, not that a row changed. A blank or overlong text, a
  // null db or a closed connection gives 0 before any waiting.
  std::wstring text = TrimWs(statement);
  std::string sql;
  if (!ToSqlUtf8(text, &sql)) return 0;
  if (!db || !db->Connection()) return 0;
  const statc_seams::StoreTiming& t = statc_seams::Timing();
  platform::ScopedKernelHandle ev(CreateEventW(nullptr, TRUE, TRUE, L"Statc_DB_Locker"));
  if (!ev) return 0;
  WaitForSingleObject(ev.get(), t.eventWaitMs);  // a time-out still runs the statement
  Sleep(t.preStatementSleepMs);
  char* err = nullptr;
  int rc = sqlite3_exec(db->Connection(), sql.c_str(), nullptr, nullptr, &err);
  // By default up to 1501 pauses of 10 ms, about 15 seconds, before a busy database becomes a
  // failure. The old message is freed first because the next call overwrites err.
  for (int retry = 0; IsBusy(rc) && retry < t.writeRetries; ++retry) {
    if (err) sqlite3_free(err), err = nullptr;
    Sleep(t.retrySleepMs);
    rc = sqlite3_exec(db->Connection(), sql.c_str(), nullptr, nullptr, &err);
  }
  SetEvent(ev.get());
  ev.reset();
  if (rc == SQLITE_OK) {
    if (err) sqlite3_free(err);
    return 1;
  }
  if (g_errorRecordArmed) {
    // Disarmed before the Insert, which comes back into ExecuteSql for its own statements: if one
    // of them failed while still armed, it would try to record itself in turn.
    g_errorRecordArmed = false;
    if (err) {
      std::wstring noQuotes;
      for (wchar_t c : text)
        if (c != L'\'') noQuotes += c;
      std::wstring values = SqlLiteral(L"1") + L"," + SqlLiteral(noQuotes) + L"," +
                            SqlLiteral(std::to_wstring(rc)) + L"," + SqlLiteral(Utf8ToWide(err));
      db->Insert(kSqlErrorTable, L"type,errorsql,errorrc,errorresult", values);
    }
  }
  if (err) sqlite3_free(err);
  return 0;
}

// --- KOperDB ---------------------------------------------------------------------------

KOperDB::~KOperDB() {
  if (db_) sqlite3_close(db_);
}

// A second call keeps the connection it has. db_ is set only at the end, so a failed Open leaves
// the object closed and can be tried again.
int KOperDB::Open() {
  if (db_) return 1;
  std::wstring folder;
  if (!GetStatcDataFolder(&folder)) return 0;
  std::wstring path = folder + L"statc.db";
  if (!PathIsPlain(folder, path)) return 0;
  DWORD attrs = GetFileAttributesW(path.c_str());
  if (attrs == INVALID_FILE_ATTRIBUTES) CreateDirectoryChain(WithoutTrailingSlash(folder).c_str());
  std::string utf8;
  if (!ToSqlUtf8(path, &utf8)) return 0;
  if (attrs == INVALID_FILE_ATTRIBUTES && !EnsureDatabaseFile(path)) return 0;
  if (!PathIsPlain(folder, path)) return 0;  // checked again: the folders may be new
  // SQLite falls back to reading only when the file cannot be opened for writing at
  // this moment (another process is just creating it): open again, briefly.
  sqlite3* db = nullptr;
  const statc_seams::StoreTiming& t = statc_seams::Timing();
  for (int attempt = 0;; ++attempt) {
    // SQLITE_OPEN_CREATE is left out: a file made by SQLite itself would lack the access that
    // EnsureDatabaseFile grants.
    int rc = sqlite3_open_v2(utf8.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
    if (rc == SQLITE_OK && sqlite3_db_readonly(db, "main") == 0) break;
    if (db) sqlite3_close(db);
    db = nullptr;
    // An open error ends the loop at once; just the read-only answer is retried, by default 101
    // times with about one second of pauses.
    if (rc != SQLITE_OK || attempt >= t.readRetries) return 0;
    Sleep(t.retrySleepMs);
  }
  // A double-quoted name that matches no column must be an error, not a text.
  sqlite3_db_config(db, SQLITE_DBCONFIG_DQS_DML, 0, static_cast<int*>(nullptr));
  sqlite3_db_config(db, SQLITE_DBCONFIG_DQS_DDL, 0, static_cast<int*>(nullptr));
  db_ = db;
  return 1;
}

// Gives 0 when nothing was open or statements were still pending. Either way db_ ends up null, so
// Open can follow.
int KOperDB::Close() {
  if (!db_) return 0;
  int rc = sqlite3_close(db_);
  if (rc != SQLITE_OK) sqlite3_close_v2(db_);  // let it go once statements end
  db_ = nullptr;
  return rc == SQLITE_OK ? 1 : 0;
}

// Callers pass a fresh Table: resize would keep the texts of a reused one, and NULL cells, which
// are flagged but not written, would show them.
int KOperDB::RunRead(const std::wstring& sql, Table* out) {
  std::string utf8;
  if (!ToSqlUtf8(sql, &utf8) || !db_) return 0;
  const statc_seams::StoreTiming& t = statc_seams::Timing();
  char** result = nullptr;
  int rows = 0, cols = 0;
  // A live StoringRow raises the default pauses from about 1 second to about 15.
  const int retries = storing_ ? t.writeRetries : t.readRetries;
  int rc = sqlite3_get_table(db_, utf8.c_str(), &result, &rows, &cols, nullptr);
  for (int retry = 0; IsBusy(rc) && retry < retries; ++retry) {
    if (result) sqlite3_free_table(result), result = nullptr;
    Sleep(t.retrySleepMs);
    rc = sqlite3_get_table(db_, utf8.c_str(), &result, &rows, &cols, nullptr);
  }
  if (rc != SQLITE_OK) {
    if (result) sqlite3_free_table(result);
    return 0;
  }
  out->rows = rows;
  out->cols = cols;
  // The header row counts too: 2 rows of 3 columns make (2 + 1) * 3 = 9 cells. A query without
  // rows reports no columns either, hence no cells.
  size_t n = static_cast<size_t>(rows + 1) * static_cast<size_t>(cols);
  out->cells.resize(n);
  out->nulls.assign(n, false);
  for (size_t i = 0; i < n; ++i) {
    if (result[i])
      out->cells[i] = Utf8ToWide(result[i]);
    else
      out->nulls[i] = true;
  }
  sqlite3_free_table(result);
  return 1;
}

int KOperDB::ReadTable(const std::wstring& table, const std::wstring& columnsSql,
                       const std::wstring& condition, Table* out) {
  // The condition enters the statement as SQL, so callers quote its values themselves. An empty
  // one is refused; 1 matches all rows.
  if (columnsSql.empty() || condition.empty() || !db_) return 0;
  return RunRead(L"SELECT " + columnsSql + L" FROM " + SqlIdent(table) + L" WHERE " + condition,
                 out);
}

int KOperDB::Select(int tableNo, const std::wstring& columns, const std::wstring& condition,
                    int* rows, int* cols) {
  std::wstring name;
  if (!GetTableName(tableNo, &name)) return 0;
  pairs_.clear();
  cursor_ = 0;
  Table t;
  // columns is tested before quoting, because QuotedColumns turns an empty text into "", which
  // ReadTable would not see as empty.
  if (columns.empty() || !ReadTable(name, QuotedColumns(columns), condition, &t)) return 0;
  if (rows) *rows = t.rows;
  if (cols) *cols = t.cols;
  if (t.rows && t.cols) {
    // Pairs run row by row, header with value: for a,b and the rows 1,2 and 3,4 they are
    // (a,1),(b,2),(a,3),(b,4). The 3 is found at 2 * 2 + 0 = 4, behind the header and the first
    // row.
    for (int r = 1; r <= t.rows; ++r)
      for (int c = 0; c < t.cols; ++c)
        pairs_.emplace_back(t.cells[c], t.cells[static_cast<size_t>(r) * t.cols + c]);
  }
  return 1;
}

int KOperDB::SelectJoinedSql(int tableNo, const std::wstring& columnsSql,
                             const std::wstring& condition, std::wstring* joined, int* rows,
                             int* cols) {
  std::wstring name;
  if (!GetTableName(tableNo, &name)) return 0;
  Table t;
  if (!ReadTable(name, columnsSql, condition, &t)) return 0;
  if (rows) *rows = t.rows;
  if (cols) *cols = t.cols;
  if (joined) {
    joined->clear();
    if (t.rows && t.cols) {
      // Header and rows form one run: a,b with the row 1,NULL gives "a,b,1, ", a blank standing
      // for NULL. rows and cols tell where a row ends.
      for (size_t i = 0; i < t.cells.size(); ++i) {
        *joined += t.nulls[i] ? std::wstring(L" ") : t.cells[i];
        *joined += L',';
      }
      joined->pop_back();
    }
  }
  return 1;
}

int KOperDB::SelectJoined(int tableNo, const std::wstring& columns, const std::wstring& condition,
                          std::wstring* joined, int* rows, int* cols) {
  if (columns.empty()) return 0;
  return SelectJoinedSql(tableNo, QuotedColumns(columns), condition, joined, rows, cols);
}

int KOperDB::SelectJoinedColumn(int tableNo, const std::wstring& column,
                                const std::wstring& condition, std::wstring* joined, int* rows,
                                int* cols) {
  if (column.empty()) return 0;
  std::wstring ident = SqlIdent(column);
  return SelectJoinedSql(tableNo, ident + L" AS " + ident, condition, joined, rows, cols);
}

int KOperDB::First() {
  cursor_ = 0;
  return 1;
}

KResultPair KOperDB::Next() {
  // Past the end the answer is a pair of empty texts, so a loop has to test IsEnd first.
  if (cursor_ >= pairs_.size()) return KResultPair();
  return pairs_[cursor_++];
}

int KOperDB::IsEnd() {
  return cursor_ >= pairs_.size() ? 1 : 0;
}

int KOperDB::Update(int tableNo, const std::wstring& assignments, const std::wstring& condition) {
  // Scopes nest, as AddColumn opens its own, which is why storing_ is a counter and not a flag.
  StoringRow storing(this);
  std::wstring name;
  if (!GetTableName(tableNo, &name)) return 0;
  if (assignments.empty() || condition.empty()) return 0;
  // All items are checked before the first column is added, so one malformed assignment leaves the
  // schema untouched.
  std::vector<std::pair<std::wstring, std::wstring>> items;
  for (const auto& item : SplitAssignments(assignments)) {
    size_t eq = item.find(L'=');
    if (eq == std::wstring::npos || eq == 0 || !IsSqlLiteral(item.substr(eq + 1))) return 0;
    items.emplace_back(item.substr(0, eq), item.substr(eq + 1));
  }
  std::wstring set;
  for (const auto& item : items) {
    if (!ColumnExists(tableNo, item.first) && !AddColumn(tableNo, item.first)) return 0;
    if (!set.empty()) set += L',';
    set += SqlIdent(item.first) + L"=" + item.second;
  }
  return ExecuteSql(this, L"UPDATE " + SqlIdent(name) + L" SET " + set + L" WHERE " + condition);
}

int KOperDB::CreateTable(int tableNo, const std::wstring& columns) {
  std::wstring name;
  if (!GetTableName(tableNo, &name) || columns.empty()) return 0;
  std::wstring sql = L"CREATE TABLE IF NOT EXISTS " + SqlIdent(name) + L"(\"No\" INTEGER";
  // SQLite does not enforce the 255; the type just gives the column text affinity.
  for (const auto& c : SplitCommas(columns)) sql += L"," + SqlIdent(c) + L" char(255)";
  return ExecuteSql(this, sql + L")");
}

int KOperDB::TableExists(int tableNo) {
  std::wstring name;
  if (!GetTableName(tableNo, &name)) return 0;
  Table t;
  if (!RunRead(L"SELECT COUNT(*) FROM sqlite_master WHERE name=" + SqlLiteral(name), &t)) return 0;
  // cells[t.cols] is the first cell below the header, here cells[1] with the count. A failed read
  // also gives 0.
  return (t.rows >= 1 && t.cols >= 1 && _wtoi(t.cells[t.cols].c_str()) >= 1) ? 1 : 0;
}

int KOperDB::AddColumn(int tableNo, const std::wstring& column) {
  StoringRow storing(this);
  std::wstring name;
  if (!GetTableName(tableNo, &name) || column.empty()) return 0;
  if (ExecuteSql(this, L"ALTER TABLE " + SqlIdent(name) + L" ADD COLUMN " + SqlIdent(column) +
                           L" char(255)"))
    return 1;
  // Another process may have added the same column in the meantime.
  return ColumnExists(tableNo, column);
}

// Asks by selecting the column, so an empty table answers 1 too: what counts is that the statement
// ran. This depends on Open turning off double-quoted texts; otherwise a missing "x" would be read
// as the text x and seem to exist.
int KOperDB::ColumnExists(int tableNo, const std::wstring& column) {
  return SelectJoinedColumn(tableNo, column, L"1", nullptr, nullptr, nullptr);
}

int KOperDB::Insert(int tableNo, const std::wstring& columns, const std::wstring& values) {
  StoringRow storing(this);
  std::wstring name;
  if (!GetTableName(tableNo, &name)) return 0;
  if (tableNo == 0 || columns.empty() || values.empty()) return 0;
  if (!TableExists(tableNo)) {
    // A star names no columns to create a table from. For named columns the condition 0 checks the
    // names without fetching rows, and the column-by-column search runs just when that fails.
    if (columns == L"*" || !CreateTable(tableNo, columns)) return 0;
  } else if (columns != L"*" && !SelectJoined(tableNo, columns, L"0", nullptr, nullptr, nullptr)) {
    // Some column is missing (one read answers for all of them when none is).
    for (const auto& c : SplitCommas(columns))
      if (!ColumnExists(tableNo, c) && !AddColumn(tableNo, c)) return 0;
  }
  // The number is taken inside the statement, so concurrent writers never share one.
  std::wstring table = SqlIdent(name);
  std::wstring target =
      columns == L"*" ? table : table + L"(\"No\"," + QuotedColumns(columns) + L")";
  // MAX without GROUP BY yields one row even from an empty table, where COALESCE turns its NULL
  // into 0 and the number becomes 1; after a highest 7 it is 8. Deleting the highest row frees its
  // number again.
  return ExecuteSql(this, L"INSERT INTO " + target + L" SELECT COALESCE(MAX(\"No\"),0)+1," +
                              values + L" FROM " + table);
}

// The number is sent as text, and the INTEGER affinity of "No" makes SQLite compare it as a
// number. A row that is not there still gives 1.
int KOperDB::DeleteRow(int tableNo, int no) {
  std::wstring name;
  if (!GetTableName(tableNo, &name)) return 0;
  return ExecuteSql(
      this, L"DELETE FROM " + SqlIdent(name) + L" WHERE \"No\"=" + SqlLiteral(std::to_wstring(no)));
}

int KOperDB::DeleteAll(int tableNo) {
  // A missing table counts as emptied, so the longer wait matters: a busy answer taken as
  // "missing" would report success with the rows still there.
  StoringRow storing(this);
  std::wstring name;
  if (!GetTableName(tableNo, &name)) return 0;
  if (!TableExists(tableNo)) return 1;
  return ExecuteSql(this, L"DELETE FROM " + SqlIdent(name) + L" WHERE 1");
}
