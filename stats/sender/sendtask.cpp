// The upload run: connection test and its failure bookkeeping, the day's plan, one
// request per row, and the report of failed requests.
#include <windows.h>
#include <wininet.h>

#include <cstdlib>
#include <cwchar>
#include <new>

#include "sender.h"

namespace {

// Uploads stored statistics rows and keeps the counters that decide what happens when that fails.
// Open must succeed first: it creates the store and borrows the shared settings that the later
// steps rely on. A normal run then tests the connection, settles which tables are due today, sends
// their rows one by one and finally reports failed requests. Query results live in the store as
// one current list, so pairs still needed are copied before another query is made. SendOneTable is
// a separate path that opens and closes by itself and ignores the day's plan.
BOOL (*g_connectionCheck)(const wchar_t*) = nullptr;

BOOL DefaultConnectionCheck(const wchar_t* url) {
  return InternetCheckConnectionW(url, FLAG_ICC_FORCE_CONNECTION, 0);
}

std::wstring DayText(const struct tm& t) {
  wchar_t buf[32];
  // Pads month and day with blanks, not zeros: 5 March 2024 gives "2024 3 5". The width stays at
  // eight, which LimitReached depends on when it cuts the text at 4 and 6.
  _snwprintf(buf, 32, L"%4d%2d%2d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday);
  buf[31] = 0;
  return buf;
}

const wchar_t kUserColumns[] = L"UUID,PID,VerType,Passp,LeftTime,Status";

}  // namespace

namespace statc_seams {
void SetConnectionCheck(BOOL (*check)(const wchar_t* url)) {
  g_connectionCheck = check;
}
}  // namespace statc_seams

// --- settings look-ups ----------------------------------------------------------------------

int KSendTask::GetTableSwitch(int tableNo) {
  const KCollectTableEntry* e = settings_ ? settings_->Find(tableNo) : nullptr;
  return e ? e->switchOn : 0;
}

int KSendTask::GetTableProbability(int tableNo, int* probability) {
  const KCollectTableEntry* e = settings_ ? settings_->Find(tableNo) : nullptr;
  if (!e) return 0;
  *probability = e->probability;
  return 1;
}

int KSendTask::GetTableSendMode(int tableNo, int* sendMode) {
  const KCollectTableEntry* e = settings_ ? settings_->Find(tableNo) : nullptr;
  if (!e) return 0;
  *sendMode = e->sendMode;
  return 1;
}

int KSendTask::GetTableNameByNo(int tableNo, std::wstring* name) {
  const KCollectTableEntry* e = settings_ ? settings_->Find(tableNo) : nullptr;
  if (!e) return 0;
  *name = e->name;
  return 1;
}

int KSendTask::GetTableNoByName(const std::wstring& name, int* tableNo) {
  const KCollectTableEntry* e = settings_ ? settings_->FindByName(name) : nullptr;
  if (!e) return 0;
  *tableNo = e->tableNo;
  return 1;
}

std::wstring KSendTask::Today() {
  time_t now = statc_seams::Now();
  struct tm* lt = localtime(&now);
  return lt ? DayText(*lt) : std::wstring();
}

// --- open and close ------------------------------------------------------------------------------

int KSendTask::Open() {
  // Drops the plan, failure codes and store of an earlier run first. A failure further down leaves
  // the new store in place for Close or the destructor.
  Close();
  store_ = std::make_unique<KOperDB>();
  if (!store_->Open()) return 0;
  settings_ = KCollectSettings::Get();
  if (!settings_) return 0;
  std::wstring folder;
  int flag = 0;
  if (!GetStatcModuleFolder(&folder) || !GetStatcadFlag(&flag)) return 0;
  if (!settings_->Load(folder + L"statc.dat", ProductSectionForFlag(flag))) return 0;
  firstProductIndex_ = settings_->firstProductIndex;
  return 1;
}

// May be called repeatedly. settings_ is kept, as that object is shared and not owned here.
int KSendTask::Close() {
  if (store_) {
    store_->Close();
    store_.reset();
  }
  plan_.clear();
  errorPairs_.clear();
  failureCodes_.clear();
  return 1;
}

// --- connection test and its failures
// --------------------------------------------------------------

int KSendTask::TestConnection(int* reachable) {
  *reachable = 0;
  if (!settings_ || settings_->serverUrl.empty()) return 0;
  BOOL (*check)(const wchar_t*) = g_connectionCheck ? g_connectionCheck : DefaultConnectionCheck;
  if (check(settings_->serverUrl.c_str())) {
    // A success erases the failure record, so its count and first date cover an unbroken series of
    // failures.
    store_->DeleteAll(kConnectFailTable);
    *reachable = 1;
    return 1;
  }
  return RecordConnectFailure();
}

int KSendTask::RecordFirstFailure() {
  return store_->Insert(kConnectFailTable, L"Cannot_Connect_Count,Cannot_Connect_FirstTime",
                        SqlLiteral(L"1") + L"," + SqlLiteral(Today()));
}

int KSendTask::RecordConnectFailure() {
  int rows = 0, cols = 0;
  if (!store_->TableExists(kConnectFailTable) ||
      (store_->Select(kConnectFailTable, L"*", L"1", &rows, &cols) && rows == 0))
    return RecordFirstFailure();
  if (!store_->Select(kConnectFailTable, L"*", L"1", &rows, &cols)) return 0;
  std::wstring count, firstTime;
  store_->First();
  for (int c = 0; c < cols && !store_->IsEnd(); ++c) {
    KResultPair p = store_->Next();
    if (p.first == L"Cannot_Connect_Count")
      count = p.second;
    else if (p.first == L"Cannot_Connect_FirstTime")
      firstTime = p.second;
  }
  // The stored count does not yet include this failure. With mac = 3, and the day limit not met
  // earlier, the fourth failure in a row finds 3 and purges; the emptied record then lets the next
  // one start at 1 again.
  if (LimitReached(count, firstTime)) {
    PurgeTable(kConnectFailTable);
    return PurgeProductTables();
  }
  return store_->Update(
      kConnectFailTable,
      L"Cannot_Connect_Count=" + SqlLiteral(std::to_wstring(_wtoi(count.c_str()) + 1)), L"1");
}

// Reached by number of failures or by age, whichever comes first. Missing settings give a limit of
// 0, which the count test meets at once.
bool KSendTask::LimitReached(const std::wstring& count, const std::wstring& firstTime) {
  const int mac = settings_ ? settings_->mac : 0;
  if (_wtoi(count.c_str()) >= mac) return true;
  // substr(6) would throw on a text shorter than six characters.
  if (firstTime.size() < 6) return false;
  struct tm t = {};
  t.tm_year = _wtoi(firstTime.substr(0, 4).c_str()) - 1900;
  t.tm_mon = _wtoi(firstTime.substr(4, 2).c_str()) - 1;
  t.tm_mday = _wtoi(firstTime.substr(6).c_str());
  t.tm_isdst = -1;
  time_t first = mktime(&t);
  if (first == static_cast<time_t>(-1)) return false;
  // Blocks of 86400 seconds since local midnight of the first day, with the remainder dropped. For
  // "2024 3 5" the parts are "2024", " 3" and " 5"; _wtoi skips the blanks.
  long long days = static_cast<long long>(statc_seams::Now() - first) / 86400;
  return days >= mac;
}

int KSendTask::PurgeTable(int tableNo) {
  int rows = 0, cols = 0;
  if (!store_->Select(tableNo, L"*", L"1", &rows, &cols)) return 0;
  return rows >= 1 ? store_->DeleteAll(tableNo) : 1;
}

int KSendTask::PurgeProductTables() {
  int result = 1;
  for (int t = firstProductIndex_; settings_ && t <= settings_->entryCount; ++t)
    result = PurgeTable(t);
  return result;
}

// --- the day's plan
// ------------------------------------------------------------------------------------

int KSendTask::PrepareTodayPlan() {
  // A plan drawn earlier today is loaded again, so several runs on one day share the same draw; a
  // missing, empty or older one is replaced.
  int result;
  if (!store_->TableExists(kSendPlanTable)) {
    result = DrawPlan();
  } else {
    std::wstring joined;
    int rows = 0, cols = 0;
    if (!store_->SelectJoined(kSendPlanTable, L"RecordTime", L"1", &joined, &rows, &cols)) {
      result = 0;
    } else if (joined.empty() || rows == 0 || cols == 0) {
      result = DrawPlan();
    } else {
      // The date is taken as what follows the first comma of the joined text. Without a comma it
      // is empty, which matches no real day, and a new plan is drawn.
      size_t comma = joined.find(L',');
      std::wstring recorded =
          comma == std::wstring::npos ? std::wstring() : joined.substr(comma + 1);
      if (recorded != Today()) {
        result = DrawPlan();
      } else if (!store_->Select(kSendPlanTable, L"*", L"1", &rows, &cols)) {
        result = 0;
      } else {
        result = LoadPlan(rows, cols);
      }
    }
  }
  // Runs whatever the result, and changes plan_ in memory but not the stored draw.
  ApplySwitchesAndPurge();
  return result;
}

int KSendTask::LoadPlan(int rows, int cols) {
  if (rows > 1) return 0;
  if (rows == 1 || cols == 0) {
    store_->First();
    while (!store_->IsEnd()) {
      KResultPair p = store_->Next();
      if (p.first == L"No" || p.first == L"RecordTime") continue;
      plan_[p.first] = _wtoi(p.second.c_str());
    }
  }
  return 1;
}

int KSendTask::DrawPlan() {
  // The old row has to go first, because LoadPlan refuses a table with more than one.
  store_->DeleteAll(kSendPlanTable);
  std::wstring columns = L"RecordTime";
  std::wstring values = SqlLiteral(Today());
  srand(static_cast<unsigned>(statc_seams::Now()));
  for (int t = firstProductIndex_; t <= settings_->entryCount; ++t) {
    std::wstring name;
    int probability = 0;
    if (!GetTableNameByNo(t, &name) || !GetTableProbability(t, &probability)) return 0;
    // r lies in 1 to 100, so a probability of 30 plans the table on the draws 1 to 30, 0 never
    // plans it and 100 always does.
    unsigned r = static_cast<unsigned>(rand() % 100 + 1);
    int planned = r <= static_cast<unsigned>(probability) ? 1 : 0;
    columns += L"," + name;
    values += L"," + SqlLiteral(std::to_wstring(planned));
    plan_[name] = planned;
  }
  return store_->Insert(kSendPlanTable, columns, values);
}

int KSendTask::ApplySwitchesAndPurge() {
  for (auto& entry : plan_) {
    int tableNo = 0;
    if (!GetTableNoByName(entry.first, &tableNo)) return 0;
    // A switch that is off overrides the draw. Rows of an unplanned table are then dropped if its
    // send mode is 0; with another mode they wait for a later day.
    if (GetTableSwitch(tableNo) == 0) entry.second = 0;
    int sendMode = 0;
    if (entry.second == 0 && GetTableSendMode(tableNo, &sendMode) && sendMode == 0)
      PurgeTable(tableNo);
  }
  return 1;
}

int KSendTask::IsPlanned(const std::wstring& name, int* planned) {
  if (name.empty() || plan_.empty()) return 0;
  auto it = plan_.find(name);
  *planned = it == plan_.end() ? 0 : it->second;
  return 1;
}

// --- sending
// --------------------------------------------------------------------------------------------

int KSendTask::SendAllTables() {
  if (!PrepareTodayPlan()) return 0;
  for (int t = firstProductIndex_; t <= settings_->entryCount; ++t) {
    std::wstring name;
    int planned = 0;
    if (!GetTableNameByNo(t, &name) || !IsPlanned(name, &planned)) return 0;
    // A planned table that was never written has no rows; it must not end the run.
    if (!planned || !store_->TableExists(t)) continue;
    int rows = 0, cols = 0;
    if (!store_->Select(t, L"*", L"1", &rows, &cols)) return 0;
    if (rows && !SendTable(t, name, rows, cols)) return 0;
  }
  // CountFailures also succeeds with nothing to count, so counts left from earlier runs are
  // reported too. An early return above skips this step.
  if (CountFailures()) SendErrorReport();
  return 1;
}

int KSendTask::SendTable(int tableNo, const std::wstring& name, int rows, int cols) {
  std::wstring sendTime = GetSendTime();
  const std::wstring url = settings_->serverUrl;
  if (url.empty()) return 0;
  // The rows are copied first: the requests use the store, which owns the pair list.
  std::vector<KResultPair> pairs;
  store_->First();
  while (!store_->IsEnd()) pairs.push_back(store_->Next());
  size_t at = 0;
  for (int r = 0; r < rows; ++r) {
    IStatcDataEncoder* enc = nullptr;
    if (CreateStatcDataEncoder(&enc) != S_OK || !enc) return 1;
    // Added before the columns because AddItem keeps the first value of a name, so a column called
    // ActionName or SendTime cannot replace these.
    enc->AddItem(0, L"ActionName", 0, name.c_str());
    enc->AddItem(0, L"SendTime", 0, sendTime.c_str());
    int rowNo = 0;
    // The pairs form one flat list and the index runs on across rows: with 3 columns, row 0 takes
    // pairs 0 to 2 and row 1 takes 3 to 5.
    for (int c = 0; c < cols && at < pairs.size(); ++c, ++at) {
      const KResultPair& p = pairs[at];
      // No is not sent; it names the row to delete once the server has accepted it.
      if (p.first == L"No")
        rowNo = _wtoi(p.second.c_str());
      else if (!p.second.empty())
        enc->AddItem(0, p.first.c_str(), 0, p.second.c_str());
    }
    // A failed request still returns nonzero and the next row is tried; 0 means that a row was
    // delivered but could not be deleted.
    if (!EncodeAndSend(enc, tableNo, rowNo, url)) return 0;
  }
  return 1;
}

// Takes over the encoder and releases it on the way out, so callers must not touch it afterwards.
int KSendTask::EncodeAndSend(IStatcDataEncoder* encoder, int tableNo, int rowNo,
                             const std::wstring& url) {
  unsigned char payload[520] = {};
  unsigned size = 519;  // the terminator always stays
  int result = 1;
  // A row that cannot be encoded is kept for a later run and no request is made.
  if (encoder->Encode(&size, payload) == S_OK && payload[0])
    result = SendRequest(reinterpret_cast<const char*>(payload), tableNo, rowNo, url, 0, 0,
                         nullptr) != 0;
  encoder->Release();
  return result;
}

int KSendTask::SendPlainRow(const std::string& text, int tableNo, int rowNo,
                            const std::wstring& url, int deleteRows, int* httpResult) {
  if (httpResult) *httpResult = -1;
  char payload[520] = {};
  if (text.empty() || text.size() > 519) return 1;  // not sent; the row stays
  memcpy(payload, text.data(), text.size());
  return SendRequest(payload, tableNo, rowNo, url, deleteRows, 1, httpResult);
}

// The return value tells whether the run may go on, not whether the server accepted the row; that
// goes to httpResult.
int KSendTask::SendRequest(const char* payload, int tableNo, int rowNo, const std::wstring& url,
                           int deleteRows, int plain, int* httpResult) {
  if (httpResult) *httpResult = -1;
  if (!payload || !*payload) return 0;
  std::string ansiUrl = WideToCodePage(url, CP_ACP);
  int r = HttpGet(ansiUrl.c_str(), plain ? "" : "param=", payload);
  if (httpResult) *httpResult = r;
  // An encoded row is deleted after a 200 answer, a plain one only if the caller asked for it.
  bool remove = r == 0 && (!plain || deleteRows);
  if (!remove) {
    // A result of -1 is left out, as no request was made, so the counts cover requests that were
    // really tried.
    if (r > 0) failureCodes_.push_back(r);
    return 1;
  }
  if (!store_) return 0;
  return store_->DeleteRow(tableNo, rowNo) ? 1 : 0;
}

// --- failure counts and their report
// ------------------------------------------------------------------

int KSendTask::CountFailures() {
  for (int c : failureCodes_)
    if (c == 0 || !CountFailure(c)) return 0;
  failureCodes_.clear();
  return 1;
}

int KSendTask::CountFailure(int code) {
  // The code itself names the column: 1404 holds how often a 404 answer came. One row carries the
  // counts of the different codes.
  std::wstring column = std::to_wstring(code);
  int rows = 0, cols = 0;
  if (!store_->TableExists(kSendErrorTable) ||
      (store_->Select(kSendErrorTable, L"*", L"1", &rows, &cols) && rows == 0))
    return store_->Insert(kSendErrorTable, column + L",type",
                          SqlLiteral(L"1") + L"," + SqlLiteral(L"1"));
  // A code seen for the first time has no column yet and starts at 1; a stored 4 becomes 5.
  int count = 1;
  if (store_->ColumnExists(kSendErrorTable, column) &&
      store_->Select(kSendErrorTable, column, L"1", &rows, &cols) && rows > 0) {
    store_->First();
    count = _wtoi(store_->Next().second.c_str()) + 1;
  }
  return store_->Update(
      kSendErrorTable,
      column + L"=" + SqlLiteral(std::to_wstring(count)) + L",type=" + SqlLiteral(L"1"),
      L"\"No\"='1'");
}

int KSendTask::SendErrorReport() {
  if (!store_->TableExists(kSendErrorTable)) return 1;
  int rows = 0, cols = 0;
  if (!store_->Select(kSendErrorTable, L"*", L"1", &rows, &cols)) return 0;
  if (rows == 0) return 1;
  errorPairs_.clear();
  store_->First();
  while (!store_->IsEnd()) {
    KResultPair p = store_->Next();
    if (!p.second.empty()) errorPairs_.push_back(p);
  }
  std::wstring name;
  const std::wstring url = settings_->serverUrl;
  if (!GetTableNameByNo(kSendErrorTable, &name) || url.empty()) return 0;
  int userRows = 0, userCols = 0;
  // Without a user row no report goes out, and the counts stay for a later run.
  if (!store_->Select(kUserInfoTable, kUserColumns, L"1", &userRows, &userCols) || userRows == 0)
    return 1;
  std::vector<KResultPair> user;
  store_->First();
  for (int c = 0; c < userCols && !store_->IsEnd(); ++c) {
    KResultPair p = store_->Next();
    if (!p.second.empty()) user.push_back(p);
  }
  // Each row of table 4 begins with its No, which is never empty.
  size_t at = 0;
  while (at < errorPairs_.size()) {
    IStatcDataEncoder* enc = nullptr;
    if (CreateStatcDataEncoder(&enc) != S_OK || !enc) return 1;
    enc->AddItem(0, L"ActionName", 0, name.c_str());
    for (const auto& p : user) enc->AddItem(0, p.first.c_str(), 0, p.second.c_str());
    int rowNo = 0;
    bool started = false;
    for (; at < errorPairs_.size(); ++at) {
      const KResultPair& p = errorPairs_[at];
      if (p.first == L"No") {
        // Stops on the next row's No without stepping past it, so the outer loop begins the next
        // request there.
        if (started) break;
        started = true;
        rowNo = _wtoi(p.second.c_str());
        continue;
      }
      enc->AddItem(0, p.first.c_str(), 0, p.second.c_str());
    }
    if (!EncodeAndSend(enc, kSendErrorTable, rowNo, url)) return 0;
  }
  // Counts a failure of the report itself, whose row was kept, for the next report.
  return CountFailures();
}

// --- plain upload of one table
// ------------------------------------------------------------------------------

int KSendTask::SendOneTable(int tableNo, int deleteRows) {
  int result = 0;
  std::wstring name;
  int rows = 0, cols = 0;
  // The order matters: store_ and settings_ are ready for use only after Open has succeeded. The
  // switch is tested here, the day's plan is not.
  if (Open() && GetTableSwitch(tableNo) != 0 && GetTableNameByNo(tableNo, &name) &&
      store_->Select(tableNo, L"*", L"1", &rows, &cols)) {
    result = rows ? SendTablePlain(tableNo, name, rows, cols, deleteRows) : 1;
  }
  Close();
  return result;
}

int KSendTask::SendTablePlain(int tableNo, const std::wstring& name, int rows, int cols,
                              int deleteRows) {
  std::wstring sendTime = GetSendTime();
  const std::wstring url = settings_->plainUrl;
  if (url.empty()) return 0;
  std::vector<KResultPair> pairs;
  store_->First();
  while (!store_->IsEnd()) pairs.push_back(store_->Next());
  bool complete = true;
  size_t at = 0;
  for (int r = 0; r < rows; ++r) {
    std::string text =
        "ActionName=" + PlainQueryEncode(name) + "&SendTime=" + PlainQueryEncode(sendTime);
    int rowNo = 0;
    for (int c = 0; c < cols && at < pairs.size(); ++c, ++at) {
      const KResultPair& p = pairs[at];
      if (p.first == L"No") {
        rowNo = _wtoi(p.second.c_str());
      } else if (!p.second.empty()) {
        text += "&" + PlainQueryEncode(p.first) + "=" + PlainQueryEncode(p.second);
      }
    }
    // Kept apart from the return value: 0 from SendPlainRow ends the table at once, while a row
    // that failed or was too long lets the next one go and turns the final result to 0.
    int http = -1;
    if (!SendPlainRow(text, tableNo, rowNo, url, deleteRows, &http)) return 0;
    if (http != 0) complete = false;  // failed, or too long to send: the row stays
  }
  return complete ? 1 : 0;
}
