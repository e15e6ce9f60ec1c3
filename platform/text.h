// Text conversion between wide strings and 8-bit code pages (UTF-8, the ANSI code
// page), and the leading-digits reader.
#pragma once
#include <windows.h>

#include <cstdint>
#include <string>

// Empty for empty input and for text the code page cannot convert.
std::string WideToCodePage(const std::wstring& text, UINT codePage);
std::wstring CodePageToWide(const std::string& text, UINT codePage);

// Pointer forms: the text ends at its first NUL; nullptr reads as empty.
inline std::string WideToCodePage(const wchar_t* text, UINT codePage) {
  return text ? WideToCodePage(std::wstring(text), codePage) : std::string();
}
inline std::wstring CodePageToWide(const char* text, UINT codePage) {
  return text ? CodePageToWide(std::string(text), codePage) : std::wstring();
}

inline std::wstring Utf8ToWide(const std::string& text) {
  return CodePageToWide(text, CP_UTF8);
}
inline std::wstring Utf8ToWide(const char* text) {
  return CodePageToWide(text, CP_UTF8);
}
inline std::string WideToUtf8(const std::wstring& text) {
  return WideToCodePage(text, CP_UTF8);
}
inline std::wstring AcpToWide(const char* text) {
  return CodePageToWide(text, CP_ACP);
}
inline std::string WideToAcp(const wchar_t* text) {
  return WideToCodePage(text, CP_ACP);
}

// Decimal value of the leading digits; 0 when the text does not begin with a digit.
// Values past 32 bits stay at 0xFFFFFFFF.
uint32_t ParseDecimalPrefix(const wchar_t* text);
