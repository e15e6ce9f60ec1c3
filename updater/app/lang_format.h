// Report and status texts made from a language string used as a format. The strings
// can come from language files outside the program, so the format goes through the
// engine's checked formatter: it is filled only when its conversions match the given
// arguments, and otherwise the text is the string as it stands.
#pragma once
#include <windows.h>

#include <string>

#include "log_format.h"
#include "vqlang.h"

// 0 and `out` unchanged when the string is empty; else 1 with the formatted text (the
// string itself when the arguments do not fit it).
template <typename... Args>
int FormatLangString(std::wstring* out, UINT id, const Args&... args) {
  const std::wstring format = LangString(id);
  if (format.empty()) return 0;
  *out = FormatLangText(format, args...);
  return 1;
}
