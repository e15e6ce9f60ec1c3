// Shared by the doubles of the suite's outside components (VQGMerge.DLL, vdevmgr.dll,
// VAHotFix.VHF): every call they receive is journalled (one line each, to the file named
// by NWAL_DOUBLE_LOG), and what they answer comes from the INI file named by
// RIVLO_DOUBLE_SCRIPT, one section per component.
#pragma once
#include <windows.h>

#include <string>

namespace outside_double {

inline constexpr wchar_t kScriptVariable[] = L"RIVLO_DOUBLE_SCRIPT";

// An integer of the script ([section] key), `def` without a script or key.
int ScriptInt(const wchar_t* section, const wchar_t* key, int def);
// A text of the script, empty without one.
std::wstring ScriptText(const wchar_t* section, const wchar_t* key);
// "(null)" for a null pointer, else the text.
std::wstring Text(const wchar_t* text);
// Appends one line to the journal.
void Record(const std::wstring& line);

}  // namespace outside_double
