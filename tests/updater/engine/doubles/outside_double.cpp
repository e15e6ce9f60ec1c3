/*
 * Looks up the script's path anew for each question, so every answer follows the environment as it
 * stands at that moment, and hands journal lines on unchanged.
 */
#include "outside_double.h"

#include "double_journal.h"

namespace outside_double {

int ScriptInt(const wchar_t* section, const wchar_t* key, int def) {
  const std::wstring script = doubles::Environment(kScriptVariable);
  if (script.empty()) return def;
  return static_cast<int>(GetPrivateProfileIntW(section, key, def, script.c_str()));
}

std::wstring ScriptText(const wchar_t* section, const wchar_t* key) {
  const std::wstring script = doubles::Environment(kScriptVariable);
  if (script.empty()) return std::wstring();
  wchar_t text[4096];
  // A value longer than 4095 characters comes back cut, still null-terminated.
  GetPrivateProfileStringW(section, key, L"", text, 4096, script.c_str());
  return text;
}

std::wstring Text(const wchar_t* text) {
  return text ? std::wstring(text) : std::wstring(L"(null)");
}

void Record(const std::wstring& line) {
  doubles::Journal(line);
}

}  // namespace outside_double
