/*
 * Turns the process's command line into run settings in steps: cut off the program's name, shorten
 * the rest to its field, read the switches into flags, then write those flags to the run state.
 * Switches only turn settings on there, before the allowed features narrow them.
 */
#include "command_line.h"

#include <windows.h>

#include "update_data.h"

std::wstring CommandLineArguments(const wchar_t* fullCommandLine) {
  if (!fullCommandLine) return std::wstring();
  const wchar_t* p = fullCommandLine;
  // The program's name: quoted, or up to the first blank or tab.
  if (*p == L'"') {
    ++p;
    while (*p && *p != L'"') ++p;
    if (*p == L'"') ++p;
  } else {
    while (*p && *p != L' ' && *p != L'\t') ++p;
  }
  while (*p == L' ' || *p == L'\t') ++p;
  return std::wstring(p);
}

// For "-custom -connect" with a limit of 10, the search goes back from index 10 to the blank at 7
// and keeps "-custom". A first token longer than the limit leaves an empty text.
std::wstring KeepCommandLine(const std::wstring& arguments, size_t maxUnits) {
  if (arguments.size() <= maxUnits) return arguments;
  // The last token end at or before the limit: a blank follows it there.
  size_t cut = maxUnits;
  while (cut > 0 && arguments[cut] != L' ') --cut;
  while (cut > 0 && arguments[cut - 1] == L' ') --cut;
  return arguments.substr(0, cut);
}

CommandSwitches ParseSwitches(const std::wstring& text) {
  CommandSwitches s;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find(L' ', start);
    if (end == std::wstring::npos) end = text.size();
    // Doubled blanks give empty tokens, which this length test drops along with a lone dash or
    // slash.
    if (end - start >= 2 && (text[start] == L'-' || text[start] == L'/')) {
      const std::wstring name = text.substr(start + 1, end - start - 1);
      auto is = [&](const wchar_t* word) { return lstrcmpiW(name.c_str(), word) == 0; };
      if (is(L"CONTINUE")) s.cont = true;
      if (is(L"AutoRun")) s.autoRun = true;
      if (is(L"runtrvpe")) s.runTrvpe = true;
      if (is(L"custom")) s.custom = true;
      if (is(L"winsyn")) s.winsyn = true;
      if (is(L"connect")) s.connect = true;
    }
    start = end + 1;
  }
  return s;
}

void ApplySwitches(const CommandSwitches& switches, UpdateData* data) {
  if (switches.cont) data->bContinue = 1;
  if (switches.autoRun) data->bAutoRun = 1;
  if (switches.runTrvpe) data->bRunTrvpe = 1;
  if (switches.custom) data->bCustom = 1;
  if (switches.winsyn) data->nSourceMode = SOURCE_INSTALLED_PRODUCT;
  if (switches.connect) {
    data->bConnect = 1;
    data->bConnectionSetup = 1;
  }
  // Runs after the switches, so -custom without network permission ends with bCustom 0 and the
  // installed product as source.
  if (!data->bNetworkUpdateAllowed) {
    data->nSourceMode = SOURCE_INSTALLED_PRODUCT;
    data->bCustom = 0;
    data->bConnect = 0;
    data->bConnectionSetup = 0;
  }
  if (!data->bConnectionSetupAllowed) {
    data->bConnect = 0;
    data->bConnectionSetup = 0;
  }
}
