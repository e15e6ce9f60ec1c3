// What the language kit asks of the program that uses it: the suite folders its
// language files lie in, the selected language code, and who else takes the kit's
// texts once they are loaded (the updater's log). The program hands them in before
// CreateLangMain, so the kit never links the program's own libraries.
#pragma once
#include <string>

// The suite folders the kit reads, by the ids of the updater's folder table.
enum LangSuiteFolder {
  kLangRootFolder = 1,      // lang\ beside the program
  kLangCodeFolder = 2,      // lang\{language code}\ beside the program
  kLangEditionFolder = 14,  // oem\{edition}\ beside the program, read anew each time
};

typedef std::wstring (*LangTextLookup)(unsigned id);

struct LangHost {
  // A suite folder with a trailing '\' (the updater: GetProductPathString). Unset, or
  // empty for a folder, the kit reads no external language file from there.
  std::wstring (*suiteFolder)(int id) = nullptr;
  // The selected language code (the updater: GetCurrentLanguageCode); unset: "chs".
  const std::wstring& (*languageCode)() = nullptr;
  // Given the kit's text look-up once CreateLangMain made the language object, and
  // nullptr when ReleaseLangMain releases it (the updater: SetLogTextSource).
  void (*textsReady)(LangTextLookup lookup) = nullptr;
};

// Replaces the host; a default LangHost clears it.
void SetLangHost(const LangHost& host);
const LangHost& GetLangHost();

// The host's answers, with the defaults above.
std::wstring LangSuiteFolderPath(LangSuiteFolder folder);
const std::wstring& LangLanguageCode();
