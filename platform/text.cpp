/*
 * Converts text in two passes, one to measure and one to fill, and reads leading decimal digits
 * with a ceiling.
 */
#include "text.h"

std::string WideToCodePage(const std::wstring& text, UINT codePage) {
  if (text.empty()) return std::string();
  // The length is passed explicitly, so embedded NULs are converted and no terminator is counted
  // in n.
  int n = WideCharToMultiByte(codePage, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                              nullptr, nullptr);
  if (n <= 0) return std::string();
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(codePage, 0, text.data(), static_cast<int>(text.size()), &out[0], n, nullptr,
                      nullptr);
  return out;
}

std::wstring CodePageToWide(const std::string& text, UINT codePage) {
  if (text.empty()) return std::wstring();
  int n = MultiByteToWideChar(codePage, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  if (n <= 0) return std::wstring();
  std::wstring out(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(codePage, 0, text.data(), static_cast<int>(text.size()), &out[0], n);
  return out;
}

uint32_t ParseDecimalPrefix(const wchar_t* text) {
  if (!text) return 0;
  uint64_t v = 0;
  for (; *text >= L'0' && *text <= L'9'; ++text) {
    v = v * 10 + static_cast<unsigned>(*text - L'0');
    // Checked after each digit, so v never nears the 64-bit limit: 4294967295 passes, 4294967296
    // stops here.
    if (v > 0xFFFFFFFFull) return 0xFFFFFFFFu;
  }
  return static_cast<uint32_t>(v);
}
