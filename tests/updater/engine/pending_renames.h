// The replacements scheduled for the next system start, read back from
// PendingFileRenameOperations (tests save the value first and put it back after).
#pragma once
#include <windows.h>

#include <string>
#include <utility>
#include <vector>

#include "scoped_handle.h"

namespace install_test {

inline constexpr wchar_t kSessionManagerKey[] =
    L"SYSTEM\\CurrentControlSet\\Control\\Session Manager";

// Source/target pairs, "\??\" and the replace mark '!' removed.
inline std::vector<std::pair<std::wstring, std::wstring>> PendingRenames() {
  auto strip = [](std::wstring s) {
    if (!s.empty() && s[0] == L'!') s.erase(0, 1);
    if (s.compare(0, 4, L"\\??\\") == 0) s.erase(0, 4);
    return s;
  };
  std::vector<std::pair<std::wstring, std::wstring>> pairs;
  platform::ScopedRegKey owner;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSessionManagerKey, 0, KEY_READ, owner.receive()) !=
      ERROR_SUCCESS)
    return pairs;
  const HKEY key = owner.get();
  DWORD type = 0, size = 0;
  if (RegQueryValueExW(key, L"PendingFileRenameOperations", nullptr, &type, nullptr, &size) ==
      ERROR_SUCCESS) {
    std::vector<wchar_t> data(size / sizeof(wchar_t) + 2, 0);
    if (RegQueryValueExW(key, L"PendingFileRenameOperations", nullptr, &type,
                         reinterpret_cast<BYTE*>(data.data()), &size) == ERROR_SUCCESS) {
      std::vector<std::wstring> strings;
      for (size_t i = 0; i < size / sizeof(wchar_t);) {
        std::wstring s(data.data() + i);
        i += s.size() + 1;
        strings.push_back(s);
      }
      for (size_t i = 0; i + 1 < strings.size(); i += 2)
        if (!strings[i].empty()) pairs.emplace_back(strip(strings[i]), strip(strings[i + 1]));
    }
  }
  return pairs;
}

// True when a replacement of `to` by `from` is scheduled (letter case ignored).
inline bool HasPendingRename(const std::wstring& from, const std::wstring& to) {
  for (const auto& p : PendingRenames())
    if (lstrcmpiW(p.first.c_str(), from.c_str()) == 0 &&
        lstrcmpiW(p.second.c_str(), to.c_str()) == 0)
      return true;
  return false;
}

}  // namespace install_test
