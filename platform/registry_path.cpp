/*
 * Splits a text path into root, sub-key and value name, then reads or writes that one value. Both
 * writers go through WriteValueByPath, which creates a key that is not there yet; the reader opens
 * existing keys only. Key handles close when their owner leaves scope.
 */
#include "registry_path.h"

#include <cwchar>
#include <string>

#include "scoped_handle.h"

namespace {

struct RegPath {
  HKEY root = nullptr;
  std::wstring subKey;
  std::wstring valueName;
};

bool ParseRegPath(const wchar_t* path, RegPath& out) {
  if (!path) return false;
  static const struct {
    const wchar_t* name;
    HKEY key;
  } kRoots[] = {
      {L"HKEY_CLASSES_ROOT", HKEY_CLASSES_ROOT},
      {L"HKEY_CURRENT_CONFIG", HKEY_CURRENT_CONFIG},
      {L"HKEY_CURRENT_USER", HKEY_CURRENT_USER},
      {L"HKEY_LOCAL_MACHINE", HKEY_LOCAL_MACHINE},
      {L"HKEY_USERS", HKEY_USERS},
  };
  for (const auto& r : kRoots) {
    // The comparison is case-sensitive, so a root in lower case is unknown.
    if (std::wcsncmp(path, r.name, std::wcslen(r.name)) == 0) {
      out.root = r.key;
      break;
    }
  }
  if (!out.root) return false;
  std::wstring p(path);
  size_t first = p.find(L'\\');
  size_t last = p.rfind(L'\\');
  if (first == std::wstring::npos) return false;
  // HKEY_CURRENT_USER\A\B\C gives sub-key A\B and value C. With a single backslash first equals
  // last, so the sub-key is empty and the value sits directly under the root. A trailing backslash
  // gives an empty name, which is the key's default value.
  out.subKey = first < last ? p.substr(first + 1, last - first - 1) : std::wstring();
  out.valueName = p.substr(last + 1);
  return true;
}

int WriteValueByPath(const wchar_t* path, DWORD type, const void* bytes, DWORD count) {
  RegPath rp;
  if (!ParseRegPath(path, rp)) return 1;
  platform::ScopedRegKey key;
  LONG rc = RegCreateKeyExW(rp.root, rp.subKey.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                            key.receive(), nullptr);
  if (rc != ERROR_SUCCESS) return static_cast<int>(rc);
  return static_cast<int>(RegSetValueExW(key.get(), rp.valueName.c_str(), 0, type,
                                         static_cast<const BYTE*>(bytes), count));
}

}  // namespace

int RegWriteDwordByPath(DWORD value, const wchar_t* path) {
  return WriteValueByPath(path, REG_DWORD, &value, sizeof(value));
}

int RegWriteBinaryByPath(const wchar_t* path, const void* bytes, DWORD byteCount) {
  // Null bytes with a zero count are allowed and store an empty value.
  if (!bytes && byteCount) return 1;
  return WriteValueByPath(path, REG_BINARY, bytes, byteCount);
}

int RegReadDwordByPath(const wchar_t* path, DWORD* value) {
  if (!value) return 1;
  RegPath rp;
  if (!ParseRegPath(path, rp)) return 1;
  platform::ScopedRegKey key;
  LONG rc = RegOpenKeyExW(rp.root, rp.subKey.c_str(), 0, KEY_READ, key.receive());
  if (rc != ERROR_SUCCESS) return static_cast<int>(rc);
  DWORD type = 0, data = 0, size = sizeof(data);
  rc = RegQueryValueExW(key.get(), rp.valueName.c_str(), nullptr, &type,
                        reinterpret_cast<BYTE*>(&data), &size);
  // The buffer holds four bytes, so longer data ends here. Shorter data or another type is caught
  // below, and *value is written only on success.
  if (rc == ERROR_MORE_DATA) return 2;
  if (rc != ERROR_SUCCESS) return static_cast<int>(rc);
  if (type != REG_DWORD || size != sizeof(DWORD)) return 2;
  *value = data;
  return 0;
}
