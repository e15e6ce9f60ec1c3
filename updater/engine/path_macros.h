// Target folders of update items (index key LP), separators and path containment checks.
#pragma once
#include <string>

// Expands LP against the install folder; the result always ends with '\' (or '/'
// when LP itself ends so):
//   empty, "%P%"          install folder
//   "%T%", "%S%", "%W%"   temporary, System, Windows folder
//   contains "%P\"        install folder + the text after LP's first '\'
//   "\..." "/..." "C:\..." kept as it is
//   anything else         install folder + LP
std::wstring ExpandPathMacros(const wchar_t* lp, const wchar_t* installFolder);

// Full path (GetFullPathNameW) of a name; empty when it cannot be formed.
std::wstring FullPathOf(const std::wstring& path);

// The text with every '/' turned into '\'.
std::wstring Backslashed(std::wstring path);

// True when `path`, made full, lies strictly below the folder `base`, made full.
bool IsPathBelow(const std::wstring& base, const std::wstring& path);
