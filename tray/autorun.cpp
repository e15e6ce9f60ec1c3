/*
 * Reads and writes one value under the current user's Run key, whose entries Windows starts at
 * logon. Both functions open the key afresh and hand it to a scoped owner that closes it. The
 * reader tells a missing value from a failed read, while the writer turns any failure into 0.
 */
#include "autorun.h"

#include <shlwapi.h>

#include <cwchar>
#include <vector>

#include "scoped_handle.h"
#include "tray_paths.h"

const wchar_t kRunKey[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
const wchar_t kAutorunValue[] = L"nwal2";

namespace {

constexpr DWORD kValueUnits = 520;

}  // namespace

bool IsAutorunEnabled(bool* enabled) {
  HKEY raw = nullptr;
  // Reading needs no more: a user who may not write the key still sees the state.
  if (RegOpenKeyExW(HKEY_CURRENT_USER, kRunKey, 0, KEY_QUERY_VALUE, &raw) != ERROR_SUCCESS)
    return false;
  platform::ScopedRegKey key(raw);
  std::vector<wchar_t> value(kValueUnits, L'\0');
  DWORD bytes = kValueUnits * sizeof(wchar_t);
  LONG r = RegQueryValueExW(key.get(), kAutorunValue, nullptr, nullptr,
                            reinterpret_cast<BYTE*>(value.data()), &bytes);
  // A value larger than the 1040-byte buffer gives ERROR_MORE_DATA and so counts as unknown.
  if (r == ERROR_SUCCESS) {
    *enabled = true;
    return true;
  }
  if (r == ERROR_FILE_NOT_FOUND) {
    *enabled = false;
    return true;
  }
  return false;
}

int SetAutorun(bool enable, const wchar_t* path) {
  HKEY raw = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, kRunKey, 0, KEY_READ | KEY_SET_VALUE | KEY_CREATE_SUB_KEY,
                    &raw) != ERROR_SUCCESS)
    return 0;
  platform::ScopedRegKey key(raw);
  // Deleting an absent value fails too: turning off twice gives 1, then 0.
  if (!enable) return RegDeleteValueW(key.get(), kAutorunValue) == ERROR_SUCCESS ? 1 : 0;

  std::vector<wchar_t> target(kValueUnits, L'\0');
  DWORD n = GetModuleFileNameW(nullptr, target.data(), kValueUnits);
  // A returned length of 520 means the path was cut.
  if (n == 0 || n >= kValueUnits) return 0;
  PathRemoveFileSpecW(target.data());
  if (!PathAppendW(target.data(), path ? path : L"")) return 0;
  // A path with a blank, unquoted, would start "C:\Program.exe" when that file exists.
  std::wstring value = QuotePathIfSpaced(target.data());
  // REG_SZ data includes its terminator: ten characters are stored as 22 bytes.
  DWORD bytes = static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t));
  return RegSetValueExW(key.get(), kAutorunValue, 0, REG_SZ,
                        reinterpret_cast<const BYTE*>(value.c_str()), bytes) == ERROR_SUCCESS
             ? 1
             : 0;
}
