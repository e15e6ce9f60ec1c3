/*
 * Maps fixed row numbers to registry keys and reads typed settings through them. ReadSettingsValue
 * opens a row and returns an allocated copy of a value, which the language and auto-check readers
 * turn into text or a number. GetLanguageCode tries row 0, then its fallback row, then the
 * built-in default. GetCurrentLanguageCode caches that answer under a mutex until the module
 * folder generation changes or ResetLanguageCodeCache is called.
 */
#include "settings_rows.h"

#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <cwctype>
#include <mutex>

#include "engine_config.h"
#include "module_folder.h"
#include "scoped_handle.h"

namespace {

// The position is the row number and the third field is the position of the machine-wide
// counterpart, or -1: row 0 leads to row 6, row 13 to row 14. Inserting a row in the middle would
// break these links and the literal rows 0 and 4 used below. A null subkey means the root key
// itself.
const SettingsRow kRows[kSettingsRowCount] = {
    {HKEY_CURRENT_USER, L"Software\\Solvanta\\antivirus", 6},
    {HKEY_CURRENT_USER, L"Software\\Solvanta\\antivirus\\trv32", 7},
    {HKEY_CURRENT_USER, L"Software\\Solvanta\\antivirus\\nwal", 8},
    {HKEY_CURRENT_USER, L"Software\\Solvanta\\antivirus\\mail", 9},
    {HKEY_CURRENT_USER, L"Software\\Solvanta\\antivirus\\update", 10},
    {HKEY_CURRENT_USER, nullptr, 11},
    {HKEY_LOCAL_MACHINE, L"Software\\Solvanta\\antivirus", -1},
    {HKEY_LOCAL_MACHINE, L"Software\\Solvanta\\antivirus\\trv32", -1},
    {HKEY_LOCAL_MACHINE, L"Software\\Solvanta\\antivirus\\nwal", -1},
    {HKEY_LOCAL_MACHINE, L"Software\\Solvanta\\antivirus\\mail", -1},
    {HKEY_LOCAL_MACHINE, L"Software\\Solvanta\\antivirus\\update", -1},
    {HKEY_LOCAL_MACHINE, nullptr, -1},
    {HKEY_CLASSES_ROOT, nullptr, -1},
    {HKEY_CURRENT_USER, L"Software\\Solvanta\\antivirus\\union", 14},
    {HKEY_LOCAL_MACHINE, L"Software\\Solvanta\\antivirus\\union", -1},
};

// Kept for the process; a change of the module folder (tools and tests that work on
// another installation) drops it with the suite folders.
struct LanguageCache {
  std::mutex lock;
  bool have = false;
  unsigned moduleGeneration = 0;
  std::wstring code;
};

LanguageCache& LangCache() {
  static LanguageCache c;
  return c;
}

}  // namespace

const SettingsRow* GetSettingsRow(int row) {
  if (row < 0 || row >= kSettingsRowCount) return nullptr;
  return &kRows[row];
}

HKEY OpenSettingsRow(int row) {
  const SettingsRow* r = GetSettingsRow(row);
  if (!r) return nullptr;
  HKEY key = nullptr;
  if (RegOpenKeyExW(r->root, r->subKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return nullptr;
  return key;  // the caller's
}

// Asks for the size first, then for the data. Null means a bad row, a missing key or value, no
// memory, or a value that grew between the two queries; `type` and `byteSize` are then left
// untouched. The result comes from calloc and is released with FreeSettingsValue.
BYTE* ReadSettingsValue(int row, const wchar_t* valueName, DWORD* type, DWORD* byteSize) {
  platform::ScopedRegKey key(OpenSettingsRow(row));
  if (!key) return nullptr;
  DWORD t = 0, size = 0;
  if (RegQueryValueExW(key.get(), valueName, nullptr, &t, nullptr, &size) != ERROR_SUCCESS)
    return nullptr;
  // At least 4 zeroed bytes, because callers copy a full DWORD out of a REG_DWORD whatever its
  // stored size. A 2-byte value is then read with two zero bytes above it.
  DWORD room = size < 4 ? 4 : size;
  // Two zero bytes past the room keep any text value terminated.
  SettingsValueOwner data(static_cast<BYTE*>(std::calloc(static_cast<size_t>(room) + 2, 1)));
  if (!data) return nullptr;
  DWORD got = room;
  if (RegQueryValueExW(key.get(), valueName, nullptr, &t, data.get(), &got) != ERROR_SUCCESS)
    return nullptr;
  if (type) *type = t;
  if (byteSize) *byteSize = got;
  return data.release();
}

void FreeSettingsValue(BYTE* value) {
  std::free(value);
}

int GetSettingsFallbackRow() {
  return kRows[0].fallbackRow;
}

// Registry text may lack its terminator, so the length is bounded by the byte size as well as by
// the first NUL. An odd last byte is dropped, and a REG_MULTI_SZ yields its first string.
std::wstring SettingsValueText(const BYTE* data, DWORD byteSize) {
  if (!data) return std::wstring();
  size_t chars = byteSize / 2;
  const wchar_t* text = reinterpret_cast<const wchar_t*>(data);
  size_t n = 0;
  while (n < chars && text[n]) ++n;
  return std::wstring(text, n);
}

// Refuses ".." and "." as names of dots and blanks alone, while dots within other text, as in
// "a.b", pass.
bool IsUsableLanguageCode(const std::wstring& code) {
  if (code.empty()) return false;
  bool onlyDotsAndBlanks = true;
  for (wchar_t c : code) {
    if (c == L'\\' || c == L'/' || c == L':' || std::iswcntrl(c) || c < 0x20) return false;
    if (c != L'.' && c != L' ') onlyDotsAndBlanks = false;
  }
  return !onlyDotsAndBlanks;
}

// Note the sense of the result: true means the default was put into `code`, false means the row
// supplied a usable code.
bool ReadLangSetting(int row, std::wstring& code) {
  DWORD type = 0, size = 0;
  SettingsValueOwner data(ReadSettingsValue(row, L"Lang", &type, &size));
  std::wstring text;
  bool read = false;
  if (data) {
    if (type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ) {
      text = SettingsValueText(data.get(), size);
      read = true;
    } else if (type == REG_DWORD) {
      DWORD v = 0;
      std::memcpy(&v, data.get(), sizeof(v));
      wchar_t buf[16];
      // Numbers are formatted as signed: 9 becomes "9", 0xFFFFFFFF becomes "-1". _snwprintf does
      // not terminate a full buffer, hence the explicit zero after it.
      _snwprintf(buf, 16, L"%d", static_cast<int>(v));
      buf[15] = 0;
      text = buf;
      read = true;
    }
  }
  // The code becomes a folder name below the program folder: anything that could
  // leave that level counts as no value.
  if (read && IsUsableLanguageCode(text)) {
    code = text;
    return false;
  }
  code = kDefaultLanguageCode;
  return true;
}

std::wstring GetLanguageCode() {
  std::wstring code = kDefaultLanguageCode;
  if (ReadLangSetting(0, code)) {
    int fallback = GetSettingsFallbackRow();
    // The result can be ignored, since `code` is set either way: to the fallback row's code or to
    // the default.
    if (fallback >= 0) ReadLangSetting(fallback, code);
  }
  return code;
}

// The returned reference is to the cached string itself, which a later reload overwrites; copy it
// to keep a value.
const std::wstring& GetCurrentLanguageCode() {
  LanguageCache& c = LangCache();
  std::lock_guard<std::mutex> g(c.lock);
  unsigned generation = ModuleFolderGeneration();
  if (!c.have || c.moduleGeneration != generation) {
    c.code = GetLanguageCode();
    c.have = true;
    c.moduleGeneration = generation;
  }
  return c.code;
}

void ResetLanguageCodeCache() {
  LanguageCache& c = LangCache();
  std::lock_guard<std::mutex> g(c.lock);
  // Just the flag is dropped. The string stays in place until the next GetCurrentLanguageCode call
  // replaces it.
  c.have = false;
}

// Reads row 4 alone, without its fallback row. A missing value or another type gives 1 with
// *usedDefault = 1, which tells it apart from a stored 1. Text that is not a number gives 0 and
// counts as stored.
int ReadAutoCheckSASolution(int* usedDefault) {
  DWORD type = 0, size = 0;
  SettingsValueOwner data(ReadSettingsValue(4, L"AutoCheckSASolution", &type, &size));
  int value = 1;
  bool dflt = true;
  if (data) {
    if (type == REG_SZ || type == REG_EXPAND_SZ) {
      value = _wtoi(SettingsValueText(data.get(), size).c_str());
      dflt = false;
    } else if (type == REG_DWORD) {
      DWORD v = 0;
      std::memcpy(&v, data.get(), sizeof(v));
      value = static_cast<int>(v);
      dflt = false;
    }
  }
  if (usedDefault) *usedDefault = dflt ? 1 : 0;
  return value;
}
