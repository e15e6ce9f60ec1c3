/*
 * Moves the proxy part of g_UpdateData to and from the values of a key under HKEY_CURRENT_USER.
 * ReadProxySettings clears the fields before it loads them, so an early return means no proxy;
 * WriteProxySettings stores them all, with the use flag derived from the method. The password
 * passes through ProtectPassword and UnprotectPassword and is stored as binary data, and one found
 * as plain text is protected while it is read.
 */
#include "proxy_settings.h"

#include <wincrypt.h>

#include <cstring>

#include "http_settings.h"
#include "scoped_handle.h"
#include "update_data.h"

namespace {

constexpr wchar_t kUseProxy[] = L"Update Use Proxy";
constexpr wchar_t kMethod[] = L"Update Proxy Method";
constexpr wchar_t kMode[] = L"Update Proxy Mode";
constexpr wchar_t kHost[] = L"Update Proxy Host";
constexpr wchar_t kPort[] = L"Update Proxy Port";
constexpr wchar_t kUser[] = L"Update Proxy User Name";
constexpr wchar_t kPassword[] = L"Update Proxy Password";
constexpr wchar_t kRunMode[] = L"UpdateRunMode";

// Frees what CryptProtectData/CryptUnprotectData hand out.
struct LocalBlob {
  DATA_BLOB blob = {0, nullptr};
  ~LocalBlob() {
    if (blob.pbData) {
      // The blob may hold the decrypted password, and LocalFree does not clear memory.
      SecureZeroMemory(blob.pbData, blob.cbData);
      LocalFree(blob.pbData);
    }
  }
};

// RegCreateKeyExW makes the key when it is absent, so reading settings that were never saved
// succeeds with the defaults and leaves an empty key behind.
bool OpenKey(const wchar_t* keyPath, platform::ScopedRegKey* key) {
  return keyPath && RegCreateKeyExW(HKEY_CURRENT_USER, keyPath, 0, nullptr, 0, KEY_READ | KEY_WRITE,
                                    nullptr, key->receive(), nullptr) == ERROR_SUCCESS;
}

DWORD ReadDword(HKEY key, const wchar_t* name, DWORD fallback) {
  DWORD value = 0, type = 0, size = sizeof(value);
  if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) !=
          ERROR_SUCCESS ||
      type != REG_DWORD || size != sizeof(value))
    return fallback;
  return value;
}

// A value's bytes and type; false when it is absent or unreadable.
bool ReadRaw(HKEY key, const wchar_t* name, std::vector<BYTE>* bytes, DWORD* type) {
  DWORD size = 0;
  // The first call asks only for the size, the second fills the buffer. A value that grew in
  // between makes the second call fail; one that shrank is trimmed by the last resize.
  if (RegQueryValueExW(key, name, nullptr, type, nullptr, &size) != ERROR_SUCCESS) return false;
  bytes->assign(size, 0);
  // An existing value without data counts as read; an empty stored password takes this path.
  if (size == 0) return true;
  if (RegQueryValueExW(key, name, nullptr, type, bytes->data(), &size) != ERROR_SUCCESS)
    return false;
  bytes->resize(size);
  return true;
}

// Text of a REG_SZ as it stands, without its terminators.
std::wstring TextOf(const std::vector<BYTE>& bytes) {
  // The division drops an odd last byte: 7 bytes give 3 characters.
  std::wstring text(bytes.size() / sizeof(wchar_t), L'\0');
  if (!text.empty()) std::memcpy(&text[0], bytes.data(), text.size() * sizeof(wchar_t));
  size_t nul = text.find(L'\0');
  if (nul != std::wstring::npos) text.resize(nul);
  return text;
}

// A text field of the run state; a text that does not fit reads as empty.
void ReadTextField(HKEY key, const wchar_t* name, wchar_t* field, size_t chars) {
  field[0] = 0;
  std::vector<BYTE> bytes;
  DWORD type = 0;
  if (!ReadRaw(key, name, &bytes, &type) || (type != REG_SZ && type != REG_EXPAND_SZ)) return;
  std::wstring text = TextOf(bytes);
  // Strictly less keeps room for the terminator: a field of 100 characters takes a text of at most
  // 99.
  if (text.size() < chars) CopyToField(field, chars, text.c_str());
}

bool WriteDword(HKEY key, const wchar_t* name, DWORD value) {
  return RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value),
                        sizeof(value)) == ERROR_SUCCESS;
}

bool WriteText(HKEY key, const wchar_t* name, const wchar_t* text) {
  return RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text),
                        static_cast<DWORD>((wcslen(text) + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
}

bool WritePassword(HKEY key, const wchar_t* password) {
  std::vector<BYTE> blob;
  // An empty password is stored as an empty binary value, without encryption. When protection
  // fails nothing is written, and the earlier value stays.
  if (*password && !ProtectPassword(password, &blob)) return false;
  const bool ok = RegSetValueExW(key, kPassword, 0, REG_BINARY, blob.data(),
                                 static_cast<DWORD>(blob.size())) == ERROR_SUCCESS;
  SecureZeroMemory(blob.data(), blob.size());
  return ok;
}

void ReadPassword(HKEY key) {
  UpdateData& d = g_UpdateData;
  d.szProxyPassword[0] = 0;
  std::vector<BYTE> bytes;
  DWORD type = 0;
  if (!ReadRaw(key, kPassword, &bytes, &type)) return;
  std::wstring plain;
  if (type == REG_BINARY) {
    // An empty value means an empty password and is not decrypted; a blob that cannot be decrypted
    // reads as empty too.
    if (!bytes.empty() &&
        !UnprotectPassword(bytes.data(), static_cast<DWORD>(bytes.size()), &plain))
      plain.clear();
  } else if (type == REG_SZ || type == REG_EXPAND_SZ) {
    // Left in clear by an older save: protect it now; without that, go on with it.
    plain = TextOf(bytes);
    // The same value is rewritten as REG_BINARY, so the next read takes the branch above. The
    // result is ignored: if the write fails, the next read tries again.
    if (plain.size() < kProxyFieldChars) WritePassword(key, plain.c_str());
  }
  SecureZeroMemory(bytes.data(), bytes.size());
  if (plain.size() < kProxyFieldChars) CopyToField(d.szProxyPassword, plain.c_str());
  SecureZeroMemory(&plain[0], plain.size() * sizeof(wchar_t));
}

}  // namespace

bool ProtectPassword(const std::wstring& password, std::vector<BYTE>* blob) {
  DATA_BLOB in;
  in.cbData = static_cast<DWORD>(password.size() * sizeof(wchar_t));
  in.pbData = reinterpret_cast<BYTE*>(const_cast<wchar_t*>(password.data()));
  LocalBlob out;
  // Without the machine flag the blob is tied to the current user's account.
  // CRYPTPROTECT_UI_FORBIDDEN makes the call fail rather than show a prompt.
  if (!CryptProtectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN,
                        &out.blob))
    return false;
  blob->assign(out.blob.pbData, out.blob.pbData + out.blob.cbData);
  return true;
}

bool UnprotectPassword(const BYTE* blob, DWORD size, std::wstring* password) {
  password->clear();
  DATA_BLOB in;
  in.cbData = size;
  in.pbData = const_cast<BYTE*>(blob);
  LocalBlob out;
  if (!CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN,
                          &out.blob))
    return false;
  // Decrypted data of an odd length cannot be whole wide characters; it is refused and the
  // password stays empty.
  if (out.blob.cbData % sizeof(wchar_t)) return false;
  password->assign(reinterpret_cast<const wchar_t*>(out.blob.pbData),
                   out.blob.cbData / sizeof(wchar_t));
  // One trailing NUL is removed, so blobs made with and without a terminator give the same text;
  // ProtectPassword adds none.
  if (!password->empty() && password->back() == L'\0') password->pop_back();
  return true;
}

int ReadProxySettings(const wchar_t* keyPath) {
  UpdateData& d = g_UpdateData;
  d.nProxyMethod = 0;
  d.nProxyMode = 0;
  d.nProxyPort = 0;
  d.szProxyHost[0] = 0;
  d.szProxyUser[0] = 0;
  SecureZeroMemory(d.szProxyPassword, sizeof(d.szProxyPassword));
  platform::ScopedRegKey key;
  if (!OpenKey(keyPath, &key)) return 0;
  // With the flag at 0 or absent the other values are not looked at: the result is still 1, and
  // the method stays 0.
  if (ReadDword(key.get(), kUseProxy, 0) == 0) return 1;
  d.nProxyMethod = static_cast<int>(ReadDword(key.get(), kMethod, 0));
  // Only the loaded method drops to 0; the stored one is untouched, so a later read gives method 1
  // again once the proxy is enabled, unless the settings were saved in between.
  if (d.nProxyMethod == 1 && GetIEProxyEnable() != 1) d.nProxyMethod = 0;
  d.nProxyMode = static_cast<int>(ReadDword(key.get(), kMode, 0));
  ReadTextField(key.get(), kHost, d.szProxyHost, kProxyFieldChars);
  ReadTextField(key.get(), kUser, d.szProxyUser, kProxyFieldChars);
  ReadPassword(key.get());
  d.nProxyPort = static_cast<int>(ReadDword(key.get(), kPort, 0));
  return 1;
}

int WriteProxySettings(const wchar_t* keyPath) {
  const UpdateData& d = g_UpdateData;
  platform::ScopedRegKey key;
  if (!OpenKey(keyPath, &key)) return 0;
  bool ok = WriteDword(key.get(), kMethod, static_cast<DWORD>(d.nProxyMethod));
  // Each write stands before "&& ok", so one failure does not skip the rest but still makes the
  // result 0. Method 1 or 2 stores the flag as 1, method 0 as 0.
  ok = WriteDword(key.get(), kUseProxy, d.nProxyMethod != 0 ? 1 : 0) && ok;
  ok = WriteDword(key.get(), kMode, static_cast<DWORD>(d.nProxyMode)) && ok;
  ok = WriteText(key.get(), kHost, d.szProxyHost) && ok;
  ok = WriteDword(key.get(), kPort, static_cast<DWORD>(d.nProxyPort)) && ok;
  ok = WriteText(key.get(), kUser, d.szProxyUser) && ok;
  ok = WritePassword(key.get(), d.szProxyPassword) && ok;
  ok = WriteDword(key.get(), kRunMode, 0) && ok;
  return ok ? 1 : 0;
}
