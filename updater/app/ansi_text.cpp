/*
 * Sizes the conversion first, converts, then converts the result back and compares, so that a loss
 * at any step gives false and leaves the output empty.
 */
#include "ansi_text.h"

#include <windows.h>

bool WideToAnsiExact(const std::wstring& text, size_t roomBytes, std::string* out) {
  out->clear();
  if (text.empty()) return roomBytes == 0 || roomBytes >= 1;
  BOOL usedDefault = FALSE;
  const int n =
      WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, text.data(), static_cast<int>(text.size()),
                          nullptr, 0, nullptr, &usedDefault);
  if (n <= 0 || usedDefault) return false;
  // The room must hold the NUL too: 5 bytes of text in a room of 5 fail, since 5 + 1 > 5.
  if (roomBytes && static_cast<size_t>(n) + 1 > roomBytes) return false;
  std::string narrow(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, text.data(), static_cast<int>(text.size()),
                      &narrow[0], n, nullptr, &usedDefault);
  if (usedDefault) return false;
  const int back = MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, narrow.data(), n, nullptr, 0);
  if (back != static_cast<int>(text.size())) return false;
  std::wstring check(static_cast<size_t>(back), L'\0');
  MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, narrow.data(), n, &check[0], back);
  if (check != text) return false;
  *out = std::move(narrow);
  return true;
}
