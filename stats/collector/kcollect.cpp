// The collecting instance, its registry and the data-text parser.
#include <cwchar>
#include <cwctype>

#include "collector.h"
#include "export_guard.h"

namespace {

// The registry holds one reference on each instance it lists.
std::map<std::wstring, KCollect*>& Registry() {
  // Built on first use. Keys sort as text, so "10" comes before "2" when the instances are
  // committed in order.
  static std::map<std::wstring, KCollect*> r;
  return r;
}

std::wstring Lower(std::wstring s) {
  for (auto& c : s) c = static_cast<wchar_t>(towlower(c));
  return s;
}

}  // namespace

// --- parser ----------------------------------------------------------------------------

bool ParseCollectData(const std::wstring& text, std::map<std::wstring, std::wstring>* pairs,
                      std::wstring* columns, std::wstring* values) {
  std::wstring rest = TrimWs(text);
  int flag = 0;
  if (!GetStatcadFlag(&flag)) return false;
  const int typeOffset = flag == 2 ? 60 : 0;
  // Works on a copy, so a refused text changes nothing. The copy starts with the pairs already
  // held: "a=1" followed by "b=2" in a later call gives the columns a,b, and a repeated name takes
  // the newer value.
  std::map<std::wstring, std::wstring> parsed = *pairs;
  for (;;) {
    size_t eq = rest.find(L'=');
    std::wstring name = eq == std::wstring::npos ? std::wstring() : rest.substr(0, eq);
    // ",,", a trailing comma or an item without "=" leaves an empty item: refused.
    if (name.find(L',') != std::wstring::npos) return false;
    name = Lower(TrimWs(name));
    if (name.empty()) return false;
    // Here eq is a real position, since a missing "=" gave an empty name and was refused above.
    // Only the first "=" splits, so "a=b=c" gives a the value "b=c"; a value cannot contain a
    // comma.
    rest = rest.substr(eq + 1);
    size_t comma = rest.find(L',');
    bool last = comma == std::wstring::npos;
    std::wstring value = last ? rest : rest.substr(0, comma);
    if (name == L"type") {
      // Text that is not a number counts as 0. With flag 2, "type=3" is stored as 63; with other
      // flags it stays 3. Other values keep their spaces, as only names and this number are
      // trimmed.
      long n = wcstol(TrimWs(value).c_str(), nullptr, 10);
      value = std::to_wstring(static_cast<int>(n) + typeOffset);
    }
    parsed[name] = value;
    if (last) break;
    rest = rest.substr(comma + 1);
  }
  columns->clear();
  values->clear();
  // Both lists are built in one walk over the map, so each literal stands at the same position as
  // its column.
  for (const auto& p : parsed) {
    if (!columns->empty()) {
      *columns += L',';
      *values += L',';
    }
    *columns += p.first;
    *values += SqlLiteral(p.second);
  }
  pairs->swap(parsed);
  return true;
}

std::wstring CollectTimeText() {
  time_t now = statc_seams::Now();
  struct tm* lt = localtime(&now);
  if (!lt || lt->tm_year < 0) return L"0";
  // Copied because localtime returns a shared buffer and mktime may adjust the structure it is
  // given. Every failure gives the text "0".
  struct tm local = *lt;
  time_t t = mktime(&local);
  if (t == static_cast<time_t>(-1)) return L"0";
  return std::to_wstring(static_cast<long long>(t));
}

// --- KCollect ------------------------------------------------------------------------------

KCollect::~KCollect() {
  DropStore();
  // Needed when the last Release comes from a holder and not from ReleaseInstanceByKey: otherwise
  // the registry would keep a pointer to a destroyed instance.
  UnregisterInstance(key_, this);
}

void KCollect::DropStore() {
  if (!store_) return;
  store_->Close();
  store_.reset();
}

HRESULT STDMETHODCALLTYPE KCollect::QueryInterface(REFIID riid, void** out) {
  if (!out) return E_POINTER;
  if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IStatcCollect)) {
    *out = static_cast<IStatcCollect*>(this);
    AddRef();
    return S_OK;
  }
  *out = nullptr;
  return E_NOINTERFACE;
}

ULONG STDMETHODCALLTYPE KCollect::AddRef() {
  return static_cast<ULONG>(++refCount_);
}

ULONG STDMETHODCALLTYPE KCollect::Release() {
  // The count starts at 0 and the registry's AddRef makes it 1. It is read into a local because no
  // member may be touched after the delete.
  LONG n = --refCount_;
  if (n <= 0) {
    delete this;
    return 0;
  }
  return static_cast<ULONG>(n);
}

int KCollect::DoBegin(int append) {
  DropStore();  // a store left by an earlier Begin stores nothing
  KCollectSettings* settings = KCollectSettings::Get();
  if (!settings) return 0;
  std::wstring folder;
  int flag = 0;
  if (!GetStatcModuleFolder(&folder) || !GetStatcadFlag(&flag)) return 0;
  if (!settings->Load(folder + L"statc.dat", ProductSectionForFlag(flag))) return 0;
  // The store stays local until it has opened, so any failure in this method leaves store_ null,
  // and Commit, GetValue and SetValue return 0 until a Begin succeeds.
  auto db = std::make_unique<KOperDB>();
  if (!db->Open()) return 0;
  settings_ = settings;
  store_ = std::move(db);
  append_ = append;
  return 1;
}

// Needs no open store, so it may run before Begin. Each accepted text replaces the pending lists
// with ones built from all pairs so far, including those of rows already committed, since pairs_
// is not cleared.
int KCollect::DoSetData(const wchar_t* data) {
  if (!data || !*data) return 0;
  std::wstring columns, values;
  if (!ParseCollectData(data, &pairs_, &columns, &values)) return 0;
  pendingColumns_ = columns;
  pendingValues_ = values;
  return 1;
}

int KCollect::DoCommit() {
  if (!store_) return 0;
  // Nothing pending counts as success, and then the table is not emptied even when append_ is 0.
  int result = 1;
  if (!pendingColumns_.empty()) {
    // The user-information reads decide the row as much as the insert does.
    KOperDB::StoringRow storing(store_.get());
    std::wstring userColumns, userValues;
    if (!append_ && !store_->DeleteAll(tableNo_)) {
      result = 0;
    } else if (!GetUserInfoFields(store_.get(), &userColumns, &userValues)) {
      result = 0;
    } else {
      // The two lists must keep the same order. For "a=1" the columns are
      // UUID,PID,VerType,Passp,LeftTime,Status,a,CollectTime.
      std::wstring columns = userColumns + L"," + pendingColumns_ + L",CollectTime";
      std::wstring values =
          userValues + L"," + pendingValues_ + L"," + SqlLiteral(CollectTimeText());
      if (store_->Insert(tableNo_, columns, values)) {
        // Cleared only after a successful insert, so a failed row can be tried again with a new
        // Begin and Commit.
        pendingColumns_.clear();
        pendingValues_.clear();
      } else {
        result = 0;
      }
    }
  }
  // Closed on success and failure alike, and only after the storing object, which was given the
  // store's pointer, has left its scope.
  DropStore();
  return result;
}

int KCollect::DoGetValue(const wchar_t* name, wchar_t* buffer, int* size, int* count) {
  if (!store_ || !name || !*name || !buffer || !size) return 0;
  std::wstring joined;
  int rows = 0, cols = 0;
  if (!store_->SelectJoinedColumn(tableNo_, name, L"1", &joined, &rows, &cols)) return 0;
  std::wstring value;
  if (rows > 0) {
    if (count) *count = rows;
    // For the name "hits" and the joined text "hits,7" the header is 5 characters, which leaves
    // "7". With no rows the value is empty, count is left alone and the call still succeeds.
    size_t header = wcslen(name) + 1;  // the name and its comma
    if (joined.size() > header) value = joined.substr(header);
  }
  // Strictly less, to leave room for the terminating zero: a value of 3 characters needs *size of
  // at least 4.
  if (static_cast<int>(value.size()) < *size) {
    value.copy(buffer, value.size());
    buffer[value.size()] = 0;
    *size = static_cast<int>(value.size());
    return 1;
  }
  *size = 0;
  return 0;
}

int KCollect::DoSetValue(const wchar_t* name, const wchar_t* value) {
  if (!store_ || !name || !*name) return 0;
  // A null value is stored as empty text.
  return store_->Update(tableNo_, std::wstring(name) + L"=" + SqlLiteral(value ? value : L""),
                        L"1");
}

int STDMETHODCALLTYPE KCollect::Begin(int append) {
  return platform::GuardedExport(0, [&] { return DoBegin(append); });
}

int STDMETHODCALLTYPE KCollect::SetData(const wchar_t* data) {
  return platform::GuardedExport(0, [&] { return DoSetData(data); });
}

int STDMETHODCALLTYPE KCollect::Commit() {
  return platform::GuardedExport(0, [&] { return DoCommit(); });
}

int STDMETHODCALLTYPE KCollect::GetValue(const wchar_t* name, wchar_t* buffer, int* size,
                                         int* count) {
  return platform::GuardedExport(0, [&] { return DoGetValue(name, buffer, size, count); });
}

int STDMETHODCALLTYPE KCollect::SetValue(const wchar_t* name, const wchar_t* value) {
  return platform::GuardedExport(0, [&] { return DoSetValue(name, value); });
}

// --- registry ------------------------------------------------------------------------------

std::wstring CollectKey(int tableNo, const wchar_t* id) {
  std::wstring key = std::to_wstring(tableNo);
  // Table 5 gives "5", and with the id "abc" it gives "5abc"; a null or empty id therefore names
  // the same instance as no id.
  if (id) key += id;
  return key;
}

IStatcCollect* GetInstanceByKey(int tableNo, const std::wstring& key) {
  auto& r = Registry();
  auto it = r.find(key);
  if (it != r.end()) {
    if (it->second) return it->second;
    r.erase(it);
  }
  auto c = std::make_unique<KCollect>(tableNo);
  c->setKey(key);
  // The map slot is made while the unique_ptr still owns the instance, so if the insertion throws,
  // the instance is freed and not leaked.
  KCollect*& slot = r[key];
  c->AddRef();  // the registry's reference
  slot = c.release();
  return slot;
}

void ReleaseInstanceByKey(const std::wstring& key) {
  auto& r = Registry();
  auto it = r.find(key);
  if (it == r.end()) return;
  KCollect* c = it->second;
  // Erased before Release, because the destructor looks the key up again and must not find this
  // entry.
  r.erase(it);
  if (c) c->Release();
}

void UnregisterInstance(const std::wstring& key, KCollect* instance) {
  auto& r = Registry();
  auto it = r.find(key);
  // The pointer is compared because a newer instance may by now be registered under the same key.
  if (it != r.end() && it->second == instance) r.erase(it);
}

size_t RegisteredInstanceCount() {
  return Registry().size();
}

// Commits every registered instance in key order, then forgets them all (without
// destroying them: callers may still hold their pointers).
void CommitAndForgetInstances() {
  auto& r = Registry();
  for (auto& kv : r)
    if (kv.second) kv.second->Commit();
  // The registry's references are not released, so borrowed pointers stay valid and a holder can
  // still end an instance with Release.
  r.clear();
}
