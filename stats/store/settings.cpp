// Folders, the statcad flag, statc.dat and the small text helpers of the store.
#include "statc_store.h"

#include <shlobj.h>

#include <cwchar>
#include <cwctype>
#include <map>
#include <memory>

#include "base64.h"
#include "files.h"
#include "module_folder.h"

namespace {

// Finds the folders and files the store works with and reads its settings. The module folder leads
// to statc.dat, and the statcad flag picks which product section of it is loaded. GetTableName
// ties these together, loading the settings on first need and then turning table numbers into
// names. The module folder and the flag are kept once known, while a failed lookup is tried again
// on the next call. The text helpers and the timing serve the database code as well.
std::wstring g_moduleFolder;  // first non-empty result, kept for the process
int g_statcadFlag = 0;        // 0 until known
std::wstring g_commonDataOverride;
time_t (*g_clock)() = nullptr;
std::unique_ptr<KCollectSettings> g_settings;

// Indexed by the statcad flag: 1 without statcad.dat, 2 with it.
const wchar_t* const kSections[3] = {L"", L"Collect_Probability", L"CollectAd_Probability"};
const wchar_t kPublicSection[] = L"Collect_Public";

// One section of statc.dat, read with one profile call: the file has dozens of keys and
// a profile call per key costs a file open each.
class ProfileSection {
 public:
  ProfileSection(const std::wstring& section, const std::wstring& path) {
    std::vector<wchar_t> buf(32768);
    DWORD n;
    // A section that does not fit comes back cut, with the size less two: read it again
    // into more room.
    while ((n = GetPrivateProfileSectionW(section.c_str(), buf.data(),
                                          static_cast<DWORD>(buf.size()), path.c_str())) ==
               buf.size() - 2 &&
           buf.size() < (1u << 24))
      buf.resize(buf.size() * 2);
    // The buffer holds key=value texts, each ended by a null, with an empty one at the end; p
    // steps over one text and its null at a time.
    for (const wchar_t* p = buf.data(); p < buf.data() + n && *p; p += wcslen(p) + 1) {
      std::wstring line = p;
      size_t eq = line.find(L'=');
      if (eq == std::wstring::npos) continue;
      std::wstring key = Upper(TrimWs(line.substr(0, eq)));
      // The first of duplicate keys wins. Keys are upper-cased here and in the lookups, so case
      // does not matter.
      if (!values_.count(key)) values_[key] = TrimWs(line.substr(eq + 1));
    }
  }
  // As GetPrivateProfileInt: the leading decimal number, 0 by default.
  int Int(const std::wstring& key) const {
    auto it = values_.find(Upper(key));
    return it == values_.end() ? 0 : static_cast<int>(wcstol(it->second.c_str(), nullptr, 10));
  }
  // As GetPrivateProfileString into 500 characters: enclosing quotes dropped.
  std::wstring Text(const std::wstring& key) const {
    auto it = values_.find(Upper(key));
    if (it == values_.end()) return std::wstring();
    std::wstring v = it->second;
    if (v.size() >= 2 && (v[0] == L'"' || v[0] == L'\'') && v.back() == v[0])
      v = v.substr(1, v.size() - 2);
    if (v.size() > 499) v.resize(499);
    return v;
  }

 private:
  static std::wstring Upper(std::wstring s) {
    for (auto& c : s) c = static_cast<wchar_t>(towupper(c));
    return s;
  }
  std::map<std::wstring, std::wstring> values_;
};

int ProfileInt(const std::wstring& section, const std::wstring& key, const std::wstring& path) {
  return static_cast<int>(GetPrivateProfileIntW(section.c_str(), key.c_str(), 0, path.c_str()));
}

std::wstring Numbered(const wchar_t* key, int i) {
  return key + std::to_wstring(i);
}

// Decodes a URL setting; false leaves the caller's value untouched.
bool DecodeUrl(const std::wstring& text, std::wstring* url) {
  std::string ansi = WideToCodePage(TrimWs(text), CP_ACP);
  std::string bytes;
  if (!Base64DecodeToString(ansi.data(), ansi.size(), 1024, &bytes, kBase64Strict)) return false;
  *url = CodePageToWide(bytes, CP_ACP);
  return true;
}

}  // namespace

// --- text helpers -------------------------------------------------------------

// The text between two quote characters, each inner one doubled.
static std::wstring Quoted(const std::wstring& text, wchar_t quote) {
  std::wstring out(1, quote);
  for (wchar_t c : text) {
    out += c;
    if (c == quote) out += c;
  }
  return out + quote;
}

std::wstring SqlIdent(const std::wstring& name) {
  return Quoted(name, L'"');
}

std::wstring SqlLiteral(const std::wstring& value) {
  return Quoted(value, L'\'');
}

std::vector<std::wstring> SplitCommas(const std::wstring& text) {
  // a,,b gives a, an empty item and b; an empty text gives one empty item, not none, so callers
  // test for emptiness first.
  std::vector<std::wstring> out;
  size_t start = 0;
  for (;;) {
    size_t comma = text.find(L',', start);
    if (comma == std::wstring::npos) {
      out.push_back(text.substr(start));
      return out;
    }
    out.push_back(text.substr(start, comma - start));
    start = comma + 1;
  }
}

std::wstring TrimWs(const std::wstring& text) {
  const wchar_t* ws = L" \t\r\n\v\f";
  size_t b = text.find_first_not_of(ws);
  if (b == std::wstring::npos) return std::wstring();
  size_t e = text.find_last_not_of(ws);
  return text.substr(b, e - b + 1);
}

// --- folders and flag --------------------------------------------------------------

int GetStatcModuleFolder(std::wstring* folder) {
  // A failure is not kept, so a later call looks for the libraries again. Callers append file
  // names directly and so count on a trailing backslash.
  if (g_moduleFolder.empty()) {
    HMODULE m = GetModuleHandleW(L"statcc.dll");
    if (!m) m = GetModuleHandleW(L"statcs.dll");
    std::wstring found;
    if (!QueryModuleFolder(m, &found) || found.empty() || found.size() >= 260) return 0;
    g_moduleFolder = found;
  }
  *folder = g_moduleFolder;
  return 1;
}

static int CommonDataFolder(std::wstring* folder) {
  if (!g_commonDataOverride.empty()) {
    *folder = g_commonDataOverride;
    return 1;
  }
  wchar_t buf[MAX_PATH];
  buf[0] = 0;
  if (SUCCEEDED(
          SHGetFolderPathW(nullptr, CSIDL_COMMON_APPDATA | CSIDL_FLAG_CREATE, nullptr, 0, buf)) &&
      buf[0]) {
    *folder = buf;
    return 1;
  }
  UINT n = GetWindowsDirectoryW(buf, MAX_PATH);
  // A result of MAX_PATH or more is the size needed, with no path in buf.
  if (n == 0 || n >= MAX_PATH) return 0;
  *folder = std::wstring(buf) + L"\\All Users\\Application Data";
  return 1;
}

int GetStatcDataFolder(std::wstring* folder) {
  std::wstring base;
  if (!CommonDataFolder(&base)) return 0;
  // With or without its trailing backslash, C:\ProgramData gives C:\ProgramData\Solvanta\ZEB\.
  // KOperDB::Open puts the file name straight after it and creates the folders itself.
  if (!base.empty() && base.back() == L'\\') base.pop_back();
  std::wstring f = base + L"\\Solvanta\\ZEB\\";
  if (f.size() >= 260) return 0;
  *folder = f;
  return 1;
}

int GetStatcadFlag(int* flag) {
  // Once the flag is known the file is not looked for again: a statcad.dat added later goes
  // unnoticed until ResetProcessState.
  if (g_statcadFlag == 0) {
    std::wstring folder;
    if (!GetStatcModuleFolder(&folder)) {
      *flag = 0;
      return 0;
    }
    g_statcadFlag = IsExistingFile((folder + L"statcad.dat").c_str()) ? 2 : 1;
  }
  *flag = g_statcadFlag;
  return 1;
}

const wchar_t* ProductSectionForFlag(int flag) {
  return (flag >= 0 && flag <= 2) ? kSections[flag] : kSections[0];
}

// The value is asked for anew on each call and passed on as it stands; 0 also covers an unknown
// folder or a missing file.
int ReadStatcEnabled() {
  std::wstring folder;
  if (!GetStatcModuleFolder(&folder)) return 0;
  std::wstring path = folder + L"statc.dat";
  if (!IsExistingFile(path.c_str())) return 0;
  return ProfileInt(L"Statc", L"IOD", path);
}

// --- settings ------------------------------------------------------------------------

KCollectSettings* KCollectSettings::Get() {
  if (!g_settings) g_settings = std::make_unique<KCollectSettings>();
  return g_settings.get();
}

void KCollectSettings::Free() {
  g_settings.reset();
}

// Product keys are numbered on from the public ones: with counts 3 and 2 the product section is
// asked for No4 and No5, firstProductIndex is 4 and entryCount 5. Pointers from an earlier Find do
// not outlive a successful call.
int KCollectSettings::Load(const std::wstring& path, const std::wstring& productSection) {
  if (!IsExistingFile(path.c_str())) return 0;
  settingsPath = path;
  entries.clear();
  ProfileSection pub(kPublicSection, path);
  ProfileSection prod(productSection, path);
  int p = pub.Int(L"Count");
  int q = prod.Int(L"Count");
  if (p < 0) p = 0;
  if (q < 0) q = 0;
  entryCount = p + q;
  firstProductIndex = p + 1;
  mac = prod.Int(L"Mac");
  mact = prod.Int(L"Mact");
  // A URL that does not decode keeps its previous value; the load goes on.
  DecodeUrl(prod.Text(L"Sas"), &serverUrl);
  DecodeUrl(prod.Text(L"Sasq"), &plainUrl);
  for (int i = 1; i <= p; ++i) {
    KCollectTableEntry e;
    e.tableNo = pub.Int(Numbered(L"No", i));
    e.name = pub.Text(Numbered(L"Name", i));
    e.switchOn = pub.Int(Numbered(L"Switch", i));
    // Stored even when its keys are missing and read as 0 or empty, so entry i stays at entries[i
    // - 1].
    entries.push_back(e);
  }
  for (int i = p + 1; i <= p + q; ++i) {
    KCollectTableEntry e;
    e.tableNo = prod.Int(Numbered(L"No", i));
    e.name = prod.Text(Numbered(L"Name", i));
    e.switchOn = prod.Int(Numbered(L"Switch", i));
    e.probability = prod.Int(Numbered(L"Probability", i));
    e.sendMode = prod.Int(Numbered(L"SendMode", i));
    entries.push_back(e);
  }
  loaded = 1;
  return 1;
}

const KCollectTableEntry* KCollectSettings::Find(int tableNo) const {
  // 0 is what a missing number key reads as, so it must not match. With duplicates the first entry
  // wins, and the pointer lasts until the next Load or Free.
  if (tableNo == 0) return nullptr;
  for (const auto& e : entries)
    if (e.tableNo == tableNo) return &e;
  return nullptr;
}

const KCollectTableEntry* KCollectSettings::FindByName(const std::wstring& name) const {
  if (name.empty()) return nullptr;
  for (const auto& e : entries)
    if (e.name == name) return &e;
  return nullptr;
}

// Loads statc.dat on first need; a failed load leaves loaded at 0, so the next call tries again.
// An entry without a name counts as unknown, and name is written only on success.
int GetTableName(int tableNo, std::wstring* name) {
  KCollectSettings* s = KCollectSettings::Get();
  if (!s) return 0;
  if (!s->loaded) {
    std::wstring folder;
    int flag = 0;
    if (!GetStatcModuleFolder(&folder) || !GetStatcadFlag(&flag)) return 0;
    if (!s->Load(folder + L"statc.dat", ProductSectionForFlag(flag))) return 0;
  }
  const KCollectTableEntry* e = s->Find(tableNo);
  if (!e || e->name.empty()) return 0;
  *name = e->name;
  return 1;
}

// --- seams -----------------------------------------------------------------------------

namespace statc_seams {

// The pause before each statement may be shortened (never lengthened) through the
// environment, for the test programs that write thousands of rows through statcc.dll.
static StoreTiming InitialTiming() {
  StoreTiming t;
  wchar_t buf[16];
  DWORD n = GetEnvironmentVariableW(L"STATC_STATEMENT_PAUSE_MS", buf, 16);
  // A result of 16 or more means the value did not fit. 5 gives a pause of 5 ms, 20 leaves the
  // default 10, and 5x is ignored because end stops before the terminator.
  if (n > 0 && n < 16) {
    wchar_t* end = nullptr;
    unsigned long ms = wcstoul(buf, &end, 10);
    if (end != buf && !*end && ms < t.preStatementSleepMs) t.preStatementSleepMs = ms;
  }
  return t;
}

// The environment is read on first use. Through the reference callers can change values in place,
// and later statements work with them.
StoreTiming& Timing() {
  static StoreTiming t = InitialTiming();
  return t;
}

void SetClock(time_t (*now)()) {
  g_clock = now;
}

time_t Now() {
  return g_clock ? g_clock() : time(nullptr);
}

void SetCommonDataFolder(const std::wstring& folder) {
  g_commonDataOverride = folder;
}

void ResetProcessStateInternal();
void ResetProcessState() {
  // Loaded settings, the clock and the folder override stay as they are; KCollectSettings::Free
  // drops the settings.
  g_moduleFolder.clear();
  g_statcadFlag = 0;
  ResetProcessStateInternal();
}

}  // namespace statc_seams
