// The journal the installer-side doubles (nwalsetup.dll, dump.DLL) write: one UTF-16
// line per call, appended to the file named by NWAL_DOUBLE_LOG, so a test that runs a
// real front-end reads back every call the program made, in order, from all threads.
#pragma once

#include <string>
#include <vector>

namespace doubles {

inline constexpr wchar_t kJournalVariable[] = L"NWAL_DOUBLE_LOG";
inline constexpr wchar_t kScriptVariable[] = L"NWAL_DOUBLE_SCRIPT";

// Appends one line (no line break in `line`); nothing when the variable is unset.
void Journal(const std::wstring& line);

// The value of an environment variable, empty when unset.
std::wstring Environment(const wchar_t* name);

// The lines of a journal file (test side).
std::vector<std::wstring> ReadJournal(const std::wstring& path);

}  // namespace doubles
