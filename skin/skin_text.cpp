/*
 * Reads a signed decimal from the start of a text, clamping at the type's limits; ReadDecimal
 * narrows what ReadDecimal64 returns.
 */
#include "skin_text.h"

#include <climits>

namespace VQGUI {

long long ReadDecimal64(const wchar_t* text) {
  if (!text) return 0;
  const wchar_t* p = text;
  while (IsBlank(*p)) ++p;
  bool negative = false;
  if (*p == L'+' || *p == L'-') negative = *p++ == L'-';
  // Accumulate towards the sign so LLONG_MIN is reachable.
  long long value = 0;
  for (; *p >= L'0' && *p <= L'9'; ++p) {
    int digit = *p - L'0';
    if (negative) {
      value = value < (LLONG_MIN + digit) / 10 ? LLONG_MIN : value * 10 - digit;
    } else {
      // Testing before multiplying avoids overflow: at 922337203685477580 a digit 7 gives exactly
      // LLONG_MAX, while 8 saturates, and later digits keep it there.
      value = value > (LLONG_MAX - digit) / 10 ? LLONG_MAX : value * 10 + digit;
    }
  }
  return value;
}

int ReadDecimal(const wchar_t* text) {
  long long value = ReadDecimal64(text);
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return static_cast<int>(value);
}

}  // namespace VQGUI
