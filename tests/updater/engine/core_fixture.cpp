/*
 * Makes test inputs with known content and turns engine output back into comparable values.
 * WriteIniUtf16 and LogLines are the two ends of the same text form: one puts a two-byte mark
 * before the UTF-16 text, the other drops it. Bytes supplies repeatable data, and Crc gives a
 * checksum straight from zlib to compare with. No helper keeps state between calls, but
 * SetFileDate needs a file that already exists.
 */
#include "core_fixture.h"

#include <shellapi.h>
#include <zlib.h>

#include <cstdio>
#include <cwchar>

namespace core_test {

bool WriteIniUtf16(const std::wstring& path, const std::wstring& text) {
  std::string bytes("\xFF\xFE", 2);
  bytes.append(reinterpret_cast<const char*>(text.data()), text.size() * sizeof(wchar_t));
  return WriteBytes(path, bytes);
}

bool SetFileDate(const std::wstring& path, int year, int month, int day) {
  SYSTEMTIME st = {};
  st.wYear = static_cast<WORD>(year);
  st.wMonth = static_cast<WORD>(month);
  st.wDay = static_cast<WORD>(day);
  // At noon, a daylight-saving shift of an hour in the conversion cannot move the file to another
  // day.
  st.wHour = 12;
  FILETIME local, utc;
  if (!SystemTimeToFileTime(&st, &local) || !LocalFileTimeToFileTime(&local, &utc)) return false;
  HANDLE h = CreateFileW(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  BOOL ok = SetFileTime(h, nullptr, nullptr, &utc);
  CloseHandle(h);
  return ok != FALSE;
}

std::string Bytes(size_t count, uint32_t seed) {
  std::string out(count, '\0');
  // Seed 0 gives the same bytes as seed 1.
  uint32_t x = seed ? seed : 1;
  for (size_t i = 0; i < count; ++i) {
    x = x * 1103515245u + 12345u;
    // The low bits of such a generator repeat after short periods, so bits 16 to 23 are used.
    out[i] = static_cast<char>(x >> 16);
  }
  return out;
}

uint32_t Crc(const std::string& bytes) {
  return static_cast<uint32_t>(
      crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
}

std::wstring Decimal(uint32_t value) {
  wchar_t b[16];
  _snwprintf(b, 16, L"%u", value);
  b[15] = 0;
  return b;
}

std::wstring TreePath(const wchar_t* name) {
  std::wstring p = L"Z:" CORE_TREES_DIR L"\\";
  p += name;
  p += L"\\";
  for (auto& c : p)
    if (c == L'/') c = L'\\';
  return p;
}

std::vector<std::wstring> LogLines(const std::wstring& path) {
  std::string raw = ReadBytes(path);
  std::vector<std::wstring> lines;
  if (raw.size() < 2) return lines;
  std::wstring text(reinterpret_cast<const wchar_t*>(raw.data() + 2), (raw.size() - 2) / 2);
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find(L"\r\n", at);
    // A last line without a line break still counts, while a final line break adds no empty line.
    if (end == std::wstring::npos) end = text.size();
    std::wstring line = text.substr(at, end - at);
    // The prefix is 10 + 1 + 8 + 1 = 20 characters. Shorter lines are kept whole.
    if (line.size() >= 20) line = line.substr(20);  // "yyyy-mm-dd hh:mm:ss "
    lines.push_back(line);
    at = end + 2;
  }
  return lines;
}

std::wstring TestText(unsigned id) {
  return L"T" + Decimal(id);
}

}  // namespace core_test
