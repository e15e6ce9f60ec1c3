// The six user-information columns kept in table 1 and copied into every row.
#include <cstdio>
#include <cstdlib>

#include "collector.h"
#include "scoped_handle.h"

// WriteUserInfoRow lists its values in this order and GetUserInfoFields expects six cells, so a
// change here must be made in both.
const wchar_t kUserInfoColumns[] = L"UUID,PID,VerType,Passp,LeftTime,Status";

namespace {

struct EmptyUserInfo : IUserInfoProvider {
  void GetUserTexts(std::wstring* uuid, std::wstring* passp, std::wstring* leftTime) override {
    uuid->clear();
    passp->clear();
    leftTime->clear();
  }
};

EmptyUserInfo g_emptyProvider;
// Never null, as SetUserInfoProvider turns null into the default, so it is called without a check.
// The object is not owned and must outlive its use here.
IUserInfoProvider* g_provider = &g_emptyProvider;

// Pads with zeros to eight characters, sign included: 123 gives "00000123" and -5 gives
// "-0000005". Longer numbers are not cut.
std::wstring Format08(int n) {
  wchar_t buf[32];
  _snwprintf(buf, 32, L"%08d", n);
  buf[31] = 0;
  return buf;
}

// The User.DAT key: exactly 42 ASCII characters from statc.dat, else none.
bool ReadUserKey(std::string* key) {
  std::wstring folder;
  if (!GetStatcModuleFolder(&folder)) return false;
  std::wstring path = folder + L"statc.dat";
  wchar_t buf[500];
  buf[0] = 0;
  GetPrivateProfileStringW(L"Statc", L"UserKey", L"", buf, 500, path.c_str());
  std::wstring k = buf;
  // The buffer is much longer than 42, so a key that is too long is seen as such and not cut to a
  // length that fits.
  if (k.size() != 42) return false;
  key->clear();
  for (wchar_t c : k) {
    if (c == 0 || c > 0x7f) return false;
    key->push_back(static_cast<char>(c));
  }
  return true;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

void SetUserInfoProvider(IUserInfoProvider* provider) {
  g_provider = provider ? provider : &g_emptyProvider;
}

unsigned long StatcCrc32(const void* data, size_t n) {
  const unsigned char* p = static_cast<const unsigned char*>(data);
  unsigned long crc = 0xFFFFFFFFul;
  for (size_t i = 0; i < n; ++i) {
    crc ^= p[i];
    // The mask is all ones when the low bit is set and zero otherwise, which applies the
    // polynomial without a branch. This is the common reflected CRC-32: "123456789" gives CBF43926
    // in hexadecimal, and empty input gives 0.
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320ul & (0ul - (crc & 1ul)));
  }
  return crc ^ 0xFFFFFFFFul;
}

// --- User.DAT ----------------------------------------------------------------------------

KUserDataFile::KUserDataFile() {
  std::wstring folder;
  if (!GetStatcDataFolder(&folder)) return;
  std::string p = WideToCodePage(folder + L"User.DAT", CP_ACP);
  // On this and the other early return path_ stays empty, which makes ReadInt return 0.
  if (p.empty() || p.size() >= 260) return;
  // Creates the missing parent folders from the top down. For C:\Data\App\User.DAT it skips "C:"
  // and then makes C:\Data and C:\Data\App; the file name has no backslash after it, so it is
  // never made a folder. A folder that already exists just makes the call fail, which is ignored.
  for (size_t i = p.find('\\'); i != std::string::npos; i = p.find('\\', i + 1)) {
    if (i == 0 || p[i - 1] == ':') continue;
    CreateDirectoryA(p.substr(0, i).c_str(), nullptr);
  }
  path_ = p;
}

int KUserDataFile::ReadInt(const char* name, const std::string& key, int* value) {
  if (path_.empty() || !name || static_cast<int>(key.size()) != keyLength_) return 0;
  char keyName[16];
  // Entries are filed under the decimal CRC of their name, at most ten digits, which fits the
  // buffer.
  _snprintf(keyName, sizeof keyName, "%lu", StatcCrc32(name, strlen(name)));
  keyName[15] = 0;
  char stored[260];
  stored[0] = 0;
  GetPrivateProfileStringA("USER", keyName, nullptr, stored, 260, path_.c_str());
  size_t n = strlen(stored);
  // A missing entry reads as empty. The even length also guarantees that each digit below has its
  // partner.
  if (n == 0 || n % 2) return 0;
  std::string plain;
  for (size_t i = 0; i < n; i += 2) {
    int hi = HexDigit(stored[i]), lo = HexDigit(stored[i + 1]);
    if (hi < 0 || lo < 0) return 0;
    // Each pair of hex digits is one byte, XORed with the key character at the same position,
    // starting over after keyLength_ bytes. The pair "3A" with a key byte of 0x0B gives 0x31, the
    // digit 1.
    plain.push_back(static_cast<char>((hi << 4 | lo) ^ key[(i / 2) % keyLength_]));
  }
  int v = 0;
  // The decoded text must begin with a number; on failure *value is left as it was.
  if (sscanf(plain.c_str(), "%d", &v) != 1) return 0;
  *value = v;
  return 1;
}

int ReadUserPid(std::wstring* pid) {
  pid->clear();
  std::string key;
  if (!ReadUserKey(&key)) return 0;
  KUserDataFile file;
  int v = 0;
  int ok = file.ReadInt("IID", key, &v);
  key.assign(key.size(), '\0');
  if (!ok) return 0;
  *pid = Format08(v);
  return 1;
}

int ReadVersionType(std::wstring* verType) {
  verType->clear();
  platform::ScopedRegKey k;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Solvanta\\Antivirus", 0, KEY_QUERY_VALUE,
                    k.receive()) != ERROR_SUCCESS)
    return 0;
  DWORD v = 0, size = sizeof v, type = 0;
  LONG rc = RegQueryValueExW(k.get(), L"VersionTypes", nullptr, &type, reinterpret_cast<BYTE*>(&v),
                             &size);
  // Only a value of exactly four bytes is accepted; otherwise verType stays empty.
  if (rc != ERROR_SUCCESS || size != sizeof v) return 0;
  *verType = Format08(static_cast<int>(v));
  return 1;
}

// --- table 1 ---------------------------------------------------------------------------------

int WriteUserInfoRow(KOperDB* db, const std::wstring& uuid, const std::wstring& pid,
                     const std::wstring& verType, const std::wstring& passp,
                     const std::wstring& leftTime, const std::wstring& status) {
  if (!db || !db->Connection()) return 0;
  // The result is ignored on purpose of the first write: GetUserInfoFields also leads here when
  // the table does not exist yet. Only the insert decides the outcome.
  db->DeleteAll(kUserInfoTable);
  std::wstring values = SqlLiteral(uuid) + L"," + SqlLiteral(pid) + L"," + SqlLiteral(verType) +
                        L"," + SqlLiteral(passp) + L"," + SqlLiteral(leftTime) + L"," +
                        SqlLiteral(status);
  return db->Insert(kUserInfoTable, kUserInfoColumns, values);
}

int RefreshUserInfoRow(KOperDB* db) {
  int flag = 0;
  GetStatcadFlag(&flag);
  std::wstring status = std::to_wstring(flag);
  std::wstring pid, verType;
  // Failed reads are tolerated: pid or verType is then empty and the row is still written.
  ReadUserPid(&pid);
  ReadVersionType(&verType);
  std::wstring uuid, passp, leftTime;
  g_provider->GetUserTexts(&uuid, &passp, &leftTime);
  return WriteUserInfoRow(db, uuid, pid, verType, passp, leftTime, status);
}

int GetUserInfoFields(KOperDB* db, std::wstring* columns, std::wstring* values) {
  if (!db || !db->Connection()) return 0;
  if (!db->TableExists(kUserInfoTable) && !RefreshUserInfoRow(db)) return 0;
  // Another process may rewrite the row between the steps (two first commits at once):
  // try again until one reading sees the row.
  for (int attempt = 0; attempt < 20; ++attempt) {
    int rows = 0, cols = 0;
    if (!db->SelectJoined(kUserInfoTable, L"No", L"1", nullptr, &rows, &cols)) return 0;
    // Any count other than one, none or several, is repaired by writing the row anew.
    if (rows != 1 && !RefreshUserInfoRow(db)) return 0;
    if (!db->Select(kUserInfoTable, kUserInfoColumns, L"\"No\"='1'", &rows, &cols)) return 0;
    // The row vanished after it was counted, so the next attempt starts from the count again;
    // after 20 attempts the call gives up with 0.
    if (rows < 1 || cols != 6) continue;
    db->First();
    std::wstring list;
    for (int c = 0; c < cols; ++c) {
      if (c) list += L',';
      // The cells become literals in column order, ready for DoCommit to place in its insert. The
      // outputs are set only once the whole list is complete.
      list += SqlLiteral(db->Next().second);  // a NULL cell reads as ''
    }
    *columns = kUserInfoColumns;
    *values = list;
    return 1;
  }
  return 0;
}
