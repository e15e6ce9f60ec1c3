/*
 * Turns formats into finished texts: built-in formats go through the C runtime under a length
 * bound, while skin formats are scanned by hand, so their content never decides which arguments
 * are read.
 */
#include "tray_format.h"

#include <cstdarg>
#include <cwchar>
#include <vector>

std::wstring FormatBounded(size_t maxUnits, const wchar_t* format, ...) {
  if (!format || maxUnits == 0) return std::wstring();
  std::vector<wchar_t> buffer(maxUnits + 1, L'\0');
  va_list args;
  va_start(args, format);
  // msvcrt's _vsnwprintf leaves a cut text unterminated; the extra unit ends it.
  _vsnwprintf(buffer.data(), maxUnits, format, args);
  va_end(args);
  buffer[maxUnits] = L'\0';
  return buffer.data();
}

std::wstring FillSkinFormat(const std::wstring& format,
                            std::initializer_list<SkinFormatValue> values) {
  std::wstring out;
  out.reserve(format.size() + 64);
  const SkinFormatValue* next = values.begin();
  for (size_t i = 0; i < format.size(); ++i) {
    wchar_t c = format[i];
    // There is no escape: "%%d" with the value 5 gives "%5", because the first % is copied and the
    // second one starts a placeholder.
    if (c == L'%' && i + 1 < format.size() && (format[i + 1] == L's' || format[i + 1] == L'd')) {
      if (next != values.end()) out += (next++)->text();
      ++i;
      continue;
    }
    out.push_back(c);
  }
  return out;
}
