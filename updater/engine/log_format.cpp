#include "log_format.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

namespace {

enum class Size { None, H, HH, L, LL, BigL, W, I, I32, I64 };

// Widths and precisions written into a language string stay below this: a text from
// outside must not make one line megabytes long or ask for more memory than exists.
constexpr unsigned kMaxFieldValue = 1024;

// Skips the digits of a width or precision; false when their value passes the bound.
bool SkipFieldDigits(const wchar_t*& p) {
  unsigned value = 0;
  for (; *p >= L'0' && *p <= L'9'; ++p) {
    value = value * 10 + static_cast<unsigned>(*p - L'0');
    if (value > kMaxFieldValue) return false;
  }
  return true;
}

// Reads one conversion after its '%'. Returns false for an unknown or refused one;
// otherwise appends the kinds it takes.
bool ScanConversion(const wchar_t*& p, std::vector<FormatArgKind>& kinds) {
  while (*p == L'-' || *p == L'+' || *p == L' ' || *p == L'#' || *p == L'0') ++p;
  if (*p == L'*') {
    kinds.push_back(FormatArgKind::Int32);
    ++p;
  } else if (!SkipFieldDigits(p)) {
    return false;
  }
  if (*p == L'.') {
    ++p;
    if (*p == L'*') {
      kinds.push_back(FormatArgKind::Int32);
      ++p;
    } else if (!SkipFieldDigits(p)) {
      return false;
    }
  }
  Size size = Size::None;
  switch (*p) {
    case L'h':
      ++p;
      if (*p == L'h') {
        ++p;
        size = Size::HH;
      } else
        size = Size::H;
      break;
    case L'l':
      ++p;
      if (*p == L'l') {
        ++p;
        size = Size::LL;
      } else
        size = Size::L;
      break;
    case L'L':
      ++p;
      size = Size::BigL;
      break;
    case L'w':
      ++p;
      size = Size::W;
      break;
    case L'I':
      ++p;
      if (p[0] == L'3' && p[1] == L'2') {
        p += 2;
        size = Size::I32;
      } else if (p[0] == L'6' && p[1] == L'4') {
        p += 2;
        size = Size::I64;
      } else
        size = Size::I;
      break;
    default:
      break;
  }
  const wchar_t type = *p;
  if (!type) return false;
  ++p;
  switch (type) {
    case L'd':
    case L'i':
    case L'o':
    case L'u':
    case L'x':
    case L'X':
      if (size == Size::None || size == Size::H || size == Size::L || size == Size::I ||
          size == Size::I32) {
        kinds.push_back(FormatArgKind::Int32);
        return true;
      }
      if (size == Size::LL || size == Size::I64) {
        kinds.push_back(FormatArgKind::Int64);
        return true;
      }
      return false;
    case L'c':
    case L'C':
      if (size == Size::None || size == Size::H || size == Size::L || size == Size::W) {
        kinds.push_back(FormatArgKind::Int32);
        return true;
      }
      return false;
    case L'e':
    case L'E':
    case L'f':
    case L'g':
    case L'G':
    case L'a':
    case L'A':
      if (size == Size::None || size == Size::L || size == Size::BigL) {
        kinds.push_back(FormatArgKind::Double);
        return true;
      }
      return false;
    case L's':  // wide format: %s and %ls/%ws are wide, %hs narrow
      if (size == Size::None || size == Size::L || size == Size::W) {
        kinds.push_back(FormatArgKind::WideString);
        return true;
      }
      if (size == Size::H) {
        kinds.push_back(FormatArgKind::NarrowString);
        return true;
      }
      return false;
    case L'S':  // %S and %hS narrow, %lS/%wS wide
      if (size == Size::None || size == Size::H) {
        kinds.push_back(FormatArgKind::NarrowString);
        return true;
      }
      if (size == Size::L || size == Size::W) {
        kinds.push_back(FormatArgKind::WideString);
        return true;
      }
      return false;
    case L'p':
      if (size == Size::None) {
        kinds.push_back(FormatArgKind::Pointer);
        return true;
      }
      return false;
    default:  // %n writes through an argument; anything else is unknown
      return false;
  }
}

}  // namespace

bool FormatMatchesArguments(const wchar_t* format, const FormatArgKind* kinds, size_t count) {
  if (!format) return false;
  std::vector<FormatArgKind> wanted;
  for (const wchar_t* p = format; *p;) {
    if (*p != L'%') {
      ++p;
      continue;
    }
    ++p;
    if (*p == L'%') {
      ++p;
      continue;
    }
    if (!ScanConversion(p, wanted)) return false;
    if (wanted.size() > count) return false;
  }
  if (wanted.size() != count) return false;
  for (size_t i = 0; i < count; ++i)
    if (wanted[i] != kinds[i]) return false;
  return true;
}

std::wstring FormatRuntimeVarargs(const wchar_t* format, ...) {
  va_list ap;
  va_start(ap, format);
  int n = _vscwprintf(format, ap);
  va_end(ap);
  if (n < 0) return std::wstring(format);
  std::vector<wchar_t> buf(static_cast<size_t>(n) + 1, 0);
  va_start(ap, format);
  int written = _vsnwprintf(buf.data(), buf.size(), format, ap);
  va_end(ap);
  if (written < 0) return std::wstring(format);
  return std::wstring(buf.data(), static_cast<size_t>(written));
}
