/*
 * Turns a location text, which may be a macro, a full path or a relative path, into a folder path,
 * and tests whether one path lies below another. Both work on path text only and do not check that
 * anything exists on disk.
 */
#include "path_macros.h"

#include <windows.h>
#include <shlwapi.h>

#include <vector>

#include "files.h"
#include "suite_paths.h"

namespace {

bool Is(const wchar_t* a, const wchar_t* b) {
  return lstrcmpiW(a, b) == 0;
}

bool EndsWithSlash(const std::wstring& s) {
  return !s.empty() && (s.back() == L'\\' || s.back() == L'/');
}

}  // namespace

std::wstring ExpandPathMacros(const wchar_t* lp, const wchar_t* installFolder) {
  std::wstring install = installFolder ? installFolder : L"";
  std::wstring text = lp ? lp : L"";
  std::wstring result;
  // A null or empty text means the install folder, just like the macro. These macros must be the
  // whole text; case is ignored.
  if (text.empty() || Is(text.c_str(), L"%P%")) {
    result = install;
  } else if (Is(text.c_str(), L"%T%")) {
    result = g_szTempDir;
  } else if (Is(text.c_str(), L"%S%")) {
    result = g_szSystemDir;
  } else if (Is(text.c_str(), L"%W%")) {
    result = g_szWindowsDir;
  } else if (StrStrIW(text.c_str(), L"%P\\")) {
    // This form has no closing percent sign: in "%P\bin" the first backslash is at index 2, so
    // `rest` is "bin".
    std::wstring rest = text.substr(text.find(L'\\') + 1);
    // Only a closing slash is dropped: "%P\bin" and "%P\bin\" both name {P}bin\.
    if (EndsWithSlash(rest)) rest.pop_back();
    result = install;
    AddTrailingBackslash(result);
    result += rest;
  } else if (text[0] == L'\\' || text[0] == L'/') {
    result = text;
  } else if (text.size() >= 3 && iswalpha(text[0]) && text[1] == L':' &&
             (text[2] == L'\\' || text[2] == L'/')) {
    result = text;
  } else {
    result = install;
    AddTrailingBackslash(result);
    result += text;
  }
  AddTrailingBackslash(result);
  return result;
}

std::wstring FullPathOf(const std::wstring& path) {
  if (path.empty()) return std::wstring();
  // With no buffer the call returns the size including the NUL, on success with one the length
  // without it: 5, then 4 for "C:\a". A larger second value means the path no longer fits.
  DWORD n = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (!n) return std::wstring();
  std::vector<wchar_t> buf(n + 1);
  DWORD got = GetFullPathNameW(path.c_str(), n + 1, buf.data(), nullptr);
  if (!got || got > n) return std::wstring();
  return std::wstring(buf.data(), got);
}

// Strictly below: a path equal to `base` gives false, as does one that cannot be resolved. Both
// sides are made full first, so ".." parts are gone before the comparison.
bool IsPathBelow(const std::wstring& base, const std::wstring& path) {
  std::wstring b = FullPathOf(base);
  std::wstring p = FullPathOf(path);
  if (b.empty() || p.empty()) return false;
  while (!b.empty() && (b.back() == L'\\' || b.back() == L'/')) b.pop_back();
  while (!p.empty() && (p.back() == L'\\' || p.back() == L'/')) p.pop_back();
  if (p.size() <= b.size() + 1) return false;
  if (CompareStringOrdinal(p.c_str(), static_cast<int>(b.size()), b.c_str(),
                           static_cast<int>(b.size()), TRUE) != CSTR_EQUAL)
    return false;
  // A matching prefix is not enough: "C:\apps\x" begins with "C:\app", but its character at index
  // 6 is "s", not a separator.
  return p[b.size()] == L'\\';
}

std::wstring Backslashed(std::wstring path) {
  for (auto& c : path)
    if (c == L'/') c = L'\\';
  return path;
}
