// The statistics store shared by statcc and statcs: the settings file statc.dat,
// numbered-table access to the SQLite database statc.db, and the one routine that
// runs writing statements (named event, busy/locked retries, first-error record).
#pragma once

#include <windows.h>

#include <ctime>
#include <string>
#include <utility>
#include <vector>

#include "text.h"

struct sqlite3;

// Fixed table numbers.
enum {
  kUserInfoTable = 1,
  kSendPlanTable = 2,
  kConnectFailTable = 3,
  kSendErrorTable = 4,
  kSqlErrorTable = 24,
};

struct KCollectTableEntry {
  int switchOn = 0;  // "Switch%d"
  int tableNo = 0;
  std::wstring name;  // SQL table name
  int probability = 0;
  int sendMode = 0;
};

// The process's settings read from statc.dat; one per process (Get/Free).
class KCollectSettings {
 public:
  int mac = 0;
  int mact = 0;
  int entryCount = 0;
  int firstProductIndex = 0;
  int loaded = 0;
  std::wstring serverUrl;
  std::wstring plainUrl;
  std::wstring settingsPath;
  std::vector<KCollectTableEntry> entries;

  // Created empty on first use (std::bad_alloc when it cannot be had, which the
  // libraries' export guards turn into their failure results).
  static KCollectSettings* Get();
  // Destroys the process's object (when there is one); the next Get makes a new one.
  static void Free();

  // Reads statc.dat; 1 on success. A missing file leaves the object as it was.
  int Load(const std::wstring& path, const std::wstring& productSection);

  const KCollectTableEntry* Find(int tableNo) const;
  const KCollectTableEntry* FindByName(const std::wstring& name) const;
};

typedef std::pair<std::wstring, std::wstring> KResultPair;

// Numbered-table access to statc.db. Names given to it are bare; it writes them as
// quoted identifiers itself. Values arrive already written as SQL string literals
// (SqlLiteral). A columns text of exactly "*" selects every column.
struct IOperData {
  virtual int Open() = 0;
  virtual int Close() = 0;
  virtual int Select(int tableNo, const std::wstring& columns, const std::wstring& condition,
                     int* rows, int* cols) = 0;
  virtual int SelectJoined(int tableNo, const std::wstring& columns, const std::wstring& condition,
                           std::wstring* joined, int* rows, int* cols) = 0;
  virtual int First() = 0;
  virtual KResultPair Next() = 0;
  virtual int IsEnd() = 0;
  virtual int Update(int tableNo, const std::wstring& assignments,
                     const std::wstring& condition) = 0;
  virtual int CreateTable(int tableNo, const std::wstring& columns) = 0;
  virtual int TableExists(int tableNo) = 0;
  virtual int AddColumn(int tableNo, const std::wstring& column) = 0;
  virtual int ColumnExists(int tableNo, const std::wstring& column) = 0;
  virtual int Insert(int tableNo, const std::wstring& columns, const std::wstring& values) = 0;
  virtual int DeleteRow(int tableNo, int no) = 0;
  virtual int DeleteAll(int tableNo) = 0;
};

class KOperDB final : public IOperData {
 public:
  KOperDB() = default;
  ~KOperDB();
  KOperDB(const KOperDB&) = delete;
  KOperDB& operator=(const KOperDB&) = delete;

  int Open() override;
  int Close() override;
  int Select(int tableNo, const std::wstring& columns, const std::wstring& condition, int* rows,
             int* cols) override;
  int SelectJoined(int tableNo, const std::wstring& columns, const std::wstring& condition,
                   std::wstring* joined, int* rows, int* cols) override;
  int First() override;
  KResultPair Next() override;
  int IsEnd() override;
  int Update(int tableNo, const std::wstring& assignments, const std::wstring& condition) override;
  int CreateTable(int tableNo, const std::wstring& columns) override;
  int TableExists(int tableNo) override;
  int AddColumn(int tableNo, const std::wstring& column) override;
  int ColumnExists(int tableNo, const std::wstring& column) override;
  int Insert(int tableNo, const std::wstring& columns, const std::wstring& values) override;
  int DeleteRow(int tableNo, int no) override;
  int DeleteAll(int tableNo) override;

  // SelectJoined of exactly one column, named by the whole text (a comma or a * in it
  // is part of the name); the header cell is that text.
  int SelectJoinedColumn(int tableNo, const std::wstring& column, const std::wstring& condition,
                         std::wstring* joined, int* rows, int* cols);

  sqlite3* Connection() const { return db_; }

  // While one lives, reads on the connection wait for a busy database as long as a
  // write would: they decide how a row is stored, and a busy answer taken as "missing"
  // or as a failure loses the row.
  class StoringRow {
   public:
    explicit StoringRow(KOperDB* db) : db_(db) { ++db_->storing_; }
    ~StoringRow() { --db_->storing_; }
    StoringRow(const StoringRow&) = delete;
    StoringRow& operator=(const StoringRow&) = delete;

   private:
    KOperDB* db_;
  };

 private:
  // Runs a read with the read retries; cells are UTF-16, NULL cells flagged.
  struct Table {
    int rows = 0;
    int cols = 0;
    std::vector<std::wstring> cells;  // (rows + 1) * cols, header first
    std::vector<bool> nulls;
  };
  int RunRead(const std::wstring& sql, Table* out);
  // SELECT columnsSql (already quoted) FROM the table WHERE condition.
  int ReadTable(const std::wstring& table, const std::wstring& columnsSql,
                const std::wstring& condition, Table* out);
  int SelectJoinedSql(int tableNo, const std::wstring& columnsSql, const std::wstring& condition,
                      std::wstring* joined, int* rows, int* cols);

  std::vector<KResultPair> pairs_;
  size_t cursor_ = 0;
  sqlite3* db_ = nullptr;
  int storing_ = 0;  // live StoringRow scopes
};

// --- helpers shared by both libraries --------------------------------------------

// "name" with inner double quotes doubled.
std::wstring SqlIdent(const std::wstring& name);
// 'value' with inner single quotes doubled.
std::wstring SqlLiteral(const std::wstring& value);
// Splits at every comma (no quoting rules): the form of column lists.
std::vector<std::wstring> SplitCommas(const std::wstring& text);
std::wstring TrimWs(const std::wstring& text);

int GetStatcModuleFolder(std::wstring* folder);
int GetStatcDataFolder(std::wstring* folder);
int GetStatcadFlag(int* flag);
// The product section for a statcad flag ("" for 0).
const wchar_t* ProductSectionForFlag(int flag);
int GetTableName(int tableNo, std::wstring* name);
int ExecuteSql(KOperDB* db, const std::wstring& statement);
// The "IOD" value of section "Statc" of the module folder's statc.dat (0 when absent).
int ReadStatcEnabled();

// --- seams (tests and benchmarks set them; the libraries use the defaults) ------------
namespace statc_seams {

struct StoreTiming {
  DWORD eventWaitMs = 20000;
  DWORD preStatementSleepMs = 10;
  DWORD retrySleepMs = 10;
  int writeRetries = 1501;
  int readRetries = 101;
};
StoreTiming& Timing();

// The clock behind every "now" of the libraries (collection time, SendTime, the
// plan's day, the connection-failure days). Null restores time().
void SetClock(time_t (*now)());
time_t Now();

// Replaces the common application-data folder (the parent of "Solvanta"); empty
// restores the shell's folder.
void SetCommonDataFolder(const std::wstring& folder);
// Forgets the module folder, the statcad flag and re-arms the one error record.
void ResetProcessState();

}  // namespace statc_seams
