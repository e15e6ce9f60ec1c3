// The decimal reader that both the skin file and the pop-up mark-up use for their
// numbers.
#pragma once

#include <windows.h>

#include <string>

namespace VQGUI {

// Decimal as the skin texts write it: leading blanks, an optional sign, then digits up
// to the first other character; no digits gives 0. `ReadDecimal64` saturates at the
// 64-bit range, `ReadDecimal` at the int range.
long long ReadDecimal64(const wchar_t* text);
int ReadDecimal(const wchar_t* text);

// Blanks as the C runtime's isspace sees them in the ASCII range.
inline bool IsBlank(wchar_t c) {
  return c == L' ' || (c >= L'\t' && c <= L'\r');
}

}  // namespace VQGUI
