/*
 * Saves and loads one dial-up account as a set of interlocking registry values. A save hashes the
 * record key text to find where to split it, enciphers the user name and the password under the
 * two parts, computes a check value over the results, and enciphers the key text itself under a
 * fixed key. A load runs the same steps backwards: the record key text must come out first,
 * because the check value and both halves depend on it. The caller's account is filled only after
 * the whole record has passed.
 */
#include "account_store.h"

#include <objbase.h>

#include <cstring>
#include <utility>

#include "app_config.h"
#include "scoped_handle.h"

namespace {

// Values of the record.
const wchar_t kRememberValue[] = L"5";
const wchar_t kUserValue[] = L"3";
const wchar_t kPasswordValue[] = L"1";
const wchar_t kCheckValue[] = L"4";
const wchar_t kRecordKeyValue[] = L"2";

// 38 characters of 2 bytes, each byte written as 2 digits: 152 bytes. A stored key text of another
// length is refused on load.
constexpr size_t kRecordKeyHexBytes = kRecordKeyChars * 2 * 2;

// A view of key bytes that owns nothing. The string it points into must stay alive and unchanged
// while the key is in use.
struct ByteKey {
  const uint8_t* bytes;
  size_t length;
};

// The terminating NUL is not part of the key, hence the minus one before the count is turned into
// bytes.
ByteKey StoreKey() {
  return {reinterpret_cast<const uint8_t*>(kAccountStoreKey),
          (sizeof(kAccountStoreKey) / sizeof(wchar_t) - 1) * sizeof(wchar_t)};
}

// The user-name key is G's first d characters, the password key the rest of G.
ByteKey UserKey(const std::wstring& recordKey, size_t split) {
  return {reinterpret_cast<const uint8_t*>(recordKey.data()), split * sizeof(wchar_t)};
}
// The two halves share no character. With a split of 17 the user key is characters 0 to 16 (34
// bytes) and this one is characters 17 to 37 (42 bytes). It relies on a text of exactly 38
// characters and a split below 38.
ByteKey PasswordKey(const std::wstring& recordKey, size_t split) {
  return {reinterpret_cast<const uint8_t*>(recordKey.data() + split),
          (kRecordKeyChars - split) * sizeof(wchar_t)};
}

// Minus one marks a character that is no hexadecimal digit; DecipherFromHex tests for it before
// combining digits.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Creates the key when it is missing, so a load can create it too. Write access is requested for
// both directions because LoadAdslAccount may have to write the default flag.
bool OpenStore(platform::ScopedRegKey* key) {
  return RegCreateKeyExW(HKEY_CLASSES_ROOT, kAccountStorePath, 0, nullptr, 0, KEY_READ | KEY_WRITE,
                         nullptr, key->receive(), nullptr) == ERROR_SUCCESS;
}

bool WriteDword(HKEY key, const wchar_t* name, DWORD value) {
  return RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value),
                        sizeof(value)) == ERROR_SUCCESS;
}

bool WriteHex(HKEY key, const wchar_t* name, const std::string& hex) {
  return RegSetValueExW(key, name, 0, REG_BINARY, reinterpret_cast<const BYTE*>(hex.data()),
                        static_cast<DWORD>(hex.size())) == ERROR_SUCCESS;
}

bool DeleteIfPresent(HKEY key, const wchar_t* name) {
  const LONG result = RegDeleteValueW(key, name);
  return result == ERROR_SUCCESS || result == ERROR_FILE_NOT_FOUND;
}

// `status` receives the registry's own result, so a caller can tell a missing value
// (ERROR_FILE_NOT_FOUND) from one that exists with the wrong type or size. Both return false.
bool ReadDword(HKEY key, const wchar_t* name, DWORD* value, LONG* status = nullptr) {
  DWORD type = 0, size = sizeof(*value);
  const LONG result =
      RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(value), &size);
  if (status) *status = result;
  return result == ERROR_SUCCESS && type == REG_DWORD && size == sizeof(*value);
}

// A REG_BINARY value of at most `maxBytes` bytes.
bool ReadBinary(HKEY key, const wchar_t* name, size_t maxBytes, std::string* bytes) {
  DWORD type = 0, size = 0;
  // The first call asks only for type and size, so an oversized value is refused before memory is
  // taken for it.
  if (RegQueryValueExW(key, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS ||
      type != REG_BINARY || size > maxBytes)
    return false;
  bytes->assign(size, '\0');
  // An empty user name or password is stored as a value of no bytes, so this counts as success.
  if (size == 0) return true;
  if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&(*bytes)[0]), &size) !=
          ERROR_SUCCESS ||
      type != REG_BINARY)
    return false;
  // The second call reports the size again; a value that shrank between the two calls must not
  // keep trailing zero bytes.
  bytes->resize(size);
  return true;
}

// Deciphered UTF-16LE bytes as text, ending at the first NUL.
std::wstring TextOfBytes(const std::vector<uint8_t>& bytes) {
  // Integer division drops an odd last byte: 7 bytes give 3 characters.
  std::wstring text(bytes.size() / sizeof(wchar_t), L'\0');
  if (!text.empty()) std::memcpy(&text[0], bytes.data(), text.size() * sizeof(wchar_t));
  const size_t end = text.find(L'\0');
  if (end != std::wstring::npos) text.resize(end);
  return text;
}

std::wstring NewRecordKey() {
  GUID guid = {};
  if (FAILED(CoCreateGuid(&guid))) return std::wstring();
  wchar_t text[kRecordKeyChars + 1] = {};
  // StringFromGUID2 counts the NUL in its result, so a full text returns 39. Failure yields an
  // empty string, which SaveAdslAccount recognises by its length.
  if (StringFromGUID2(guid, text, static_cast<int>(kRecordKeyChars + 1)) !=
      static_cast<int>(kRecordKeyChars + 1))
    return std::wstring();
  return text;
}

}  // namespace

// Unsigned arithmetic wraps, which gives the mod 2^32. From h = 0 the single unit 'A' (65) gives
// 0xFFFFFFBF. Stored check values and split points depend on this exact result, so changing it
// makes existing records unreadable.
uint32_t AccountTextHash(const wchar_t* units, size_t count) {
  uint32_t h = 0;
  for (size_t i = 0; i < count && units[i] != L'\0'; ++i)
    h = kAccountHashMultiplier * h - static_cast<uint32_t>(static_cast<uint16_t>(units[i]));
  return h;
}

size_t AccountSplitPoint(const std::wstring& recordKey) {
  const size_t d = AccountTextHash(recordKey.c_str(), recordKey.size()) % kRecordKeyChars;
  // The result lies between 1 and 37, so both halves hold at least one character. A split of 0
  // would give an empty user key, and Rc4Apply leaves data unchanged for an empty key.
  return d == 0 ? 17 : d;
}

// The same call enciphers and deciphers, since the key stream is combined by XOR. The state is
// rebuilt on each call, so a text must be processed in one piece.
void Rc4Apply(const uint8_t* key, size_t keyLength, uint8_t* data, size_t length) {
  if (!key || keyLength == 0 || !data) return;
  uint8_t s[256];
  for (int i = 0; i < 256; ++i) s[i] = static_cast<uint8_t>(i);
  for (size_t i = 0, j = 0; i < 256; ++i) {
    j = (j + s[i] + key[i % keyLength]) & 0xFF;
    std::swap(s[i], s[j]);
  }
  for (size_t n = 0, i = 0, j = 0; n < length; ++n) {
    i = (i + 1) & 0xFF;
    j = (j + s[i]) & 0xFF;
    std::swap(s[i], s[j]);
    data[n] ^= s[(s[i] + s[j]) & 0xFF];
  }
}

std::string EncipherToHex(const void* data, size_t length, const uint8_t* key, size_t keyLength) {
  std::vector<uint8_t> bytes(static_cast<const uint8_t*>(data),
                             static_cast<const uint8_t*>(data) + length);
  Rc4Apply(key, keyLength, bytes.data(), bytes.size());
  static const char kDigits[] = "0123456789ABCDEF";
  std::string hex;
  hex.reserve(bytes.size() * 2);
  for (uint8_t b : bytes) {
    hex.push_back(kDigits[b >> 4]);
    hex.push_back(kDigits[b & 0x0F]);
  }
  return hex;
}

bool DecipherFromHex(const std::string& hex, const uint8_t* key, size_t keyLength,
                     std::vector<uint8_t>* bytes) {
  // `*bytes` is assigned only at the end, so a failed call leaves it as it was. As an example,
  // "4F" gives high 4 and low 15, hence the byte 0x4F.
  if (hex.size() % 2 != 0) return false;
  std::vector<uint8_t> out(hex.size() / 2);
  for (size_t i = 0; i < out.size(); ++i) {
    const int high = HexValue(hex[2 * i]), low = HexValue(hex[2 * i + 1]);
    if (high < 0 || low < 0) return false;
    out[i] = static_cast<uint8_t>(high << 4 | low);
  }
  Rc4Apply(key, keyLength, out.data(), out.size());
  *bytes = std::move(out);
  return true;
}

uint32_t AccountCheckValue(const std::wstring& recordKey, const std::string& userHex,
                           const std::string& passwordHex) {
  std::wstring text = recordKey;
  for (const std::string* part : {&userHex, &passwordHex}) {
    for (size_t i = 0; i + 1 < part->size(); i += 2) {
      // The digits are hashed as stored, not deciphered. The pair "41" is the bytes 0x34 and 0x31
      // and becomes the unit 0x3134. Save and load must therefore use identical text, including
      // the case of the digits.
      const uint16_t unit = static_cast<uint8_t>((*part)[i]) |
                            static_cast<uint16_t>(static_cast<uint8_t>((*part)[i + 1]) << 8);
      text.push_back(static_cast<wchar_t>(unit));
    }
  }
  return AccountTextHash(text.c_str(), text.size());
}

int SaveAdslAccount(const AdslAccount& account) {
  // The empty key text is acceptable here because the declined branch returns before looking at
  // it.
  if (!account.remember) return SaveAdslAccountWithKey(account, std::wstring());
  const std::wstring recordKey = NewRecordKey();
  if (recordKey.size() != kRecordKeyChars) return 0;
  return SaveAdslAccountWithKey(account, recordKey);
}

int SaveAdslAccountWithKey(const AdslAccount& account, const std::wstring& recordKey) {
  platform::ScopedRegKey key;
  if (!OpenStore(&key)) return 0;
  if (!account.remember) {
    // Declined: nothing of the account stays behind.
    if (!WriteDword(key.get(), kRememberValue, 0)) return 0;
    for (const wchar_t* name : {kUserValue, kPasswordValue, kCheckValue, kRecordKeyValue})
      DeleteIfPresent(key.get(), name);
    return 1;
  }
  // Checked before the first write, so a bad key text leaves an existing record intact.
  if (recordKey.size() != kRecordKeyChars) return 0;
  bool written = WriteDword(key.get(), kRememberValue, 1);
  const size_t split = AccountSplitPoint(recordKey);
  const ByteKey userKey = UserKey(recordKey, split), passwordKey = PasswordKey(recordKey, split);
  const std::string userHex = EncipherToHex(
      account.user.data(), account.user.size() * sizeof(wchar_t), userKey.bytes, userKey.length);
  const std::string passwordHex =
      EncipherToHex(account.password.data(), account.password.size() * sizeof(wchar_t),
                    passwordKey.bytes, passwordKey.length);
  // The write stands left of `&& written`, so it is still attempted after an earlier one has
  // failed. The other way round, short-circuiting would skip it.
  written = WriteHex(key.get(), kUserValue, userHex) && written;
  written = WriteHex(key.get(), kPasswordValue, passwordHex) && written;
  written =
      WriteDword(key.get(), kCheckValue, AccountCheckValue(recordKey, userHex, passwordHex)) &&
      written;
  const ByteKey storeKey = StoreKey();
  written = WriteHex(key.get(), kRecordKeyValue,
                     EncipherToHex(recordKey.data(), kRecordKeyChars * sizeof(wchar_t),
                                   storeKey.bytes, storeKey.length)) &&
            written;
  return written ? 1 : 0;
}

int LoadAdslAccount(AdslAccount* account) {
  if (!account) return 0;
  platform::ScopedRegKey key;
  if (!OpenStore(&key)) return 0;
  DWORD remember = 0;
  LONG status = ERROR_SUCCESS;
  if (!ReadDword(key.get(), kRememberValue, &remember, &status)) {
    // Only a missing flag gets the default. A flag of the wrong type is left alone, and the load
    // just fails.
    if (status == ERROR_FILE_NOT_FOUND) WriteDword(key.get(), kRememberValue, 0);
    return 0;
  }
  // Any non-zero flag goes on, and its value is handed to the caller unchanged.
  if (remember == 0) return 0;

  std::string recordHex, userHex, passwordHex;
  if (!ReadBinary(key.get(), kRecordKeyValue, kRecordKeyHexBytes, &recordHex) ||
      recordHex.size() != kRecordKeyHexBytes ||
      !ReadBinary(key.get(), kUserValue, kAccountValueMaxBytes, &userHex) ||
      !ReadBinary(key.get(), kPasswordValue, kAccountValueMaxBytes, &passwordHex))
    return 0;
  const ByteKey storeKey = StoreKey();
  std::vector<uint8_t> recordBytes;
  if (!DecipherFromHex(recordHex, storeKey.bytes, storeKey.length, &recordBytes)) return 0;
  std::wstring recordKey(kRecordKeyChars, L'\0');
  // The exact length test on recordHex guarantees 76 deciphered bytes, just what this copy reads.
  std::memcpy(&recordKey[0], recordBytes.data(), kRecordKeyChars * sizeof(wchar_t));

  DWORD check = 0;
  // Catches a record whose values come from different saves, such as one interrupted midway,
  // before its halves are used as keys.
  if (!ReadDword(key.get(), kCheckValue, &check) ||
      check != AccountCheckValue(recordKey, userHex, passwordHex))
    return 0;

  const size_t split = AccountSplitPoint(recordKey);
  const ByteKey userKey = UserKey(recordKey, split), passwordKey = PasswordKey(recordKey, split);
  std::vector<uint8_t> userBytes, passwordBytes;
  if (!DecipherFromHex(userHex, userKey.bytes, userKey.length, &userBytes) ||
      !DecipherFromHex(passwordHex, passwordKey.bytes, passwordKey.length, &passwordBytes))
    return 0;
  account->remember = static_cast<int>(remember);
  account->user = TextOfBytes(userBytes);
  account->password = TextOfBytes(passwordBytes);
  return 1;
}
