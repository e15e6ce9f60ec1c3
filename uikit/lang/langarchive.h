// Language archives (".ar"): zip files read with minizip through its wide-path Win32
// I/O, entry by entry, into memory.
#pragma once

#include <string>

namespace langarchive {

// No entry (and no language file) is read beyond this size.
constexpr size_t kMaxEntryBytes = 64u << 20;

// Reads the entry whose name equals `entryName` without regard to case. When several
// match, the last one wins; an entry that fails to read (inflate or CRC error, short
// data) ends the search and the last entry read completely stays the answer. False
// when the archive cannot be opened or no matching entry was read completely.
bool ReadEntry(const std::wstring& archivePath, const std::wstring& entryName, std::string* bytes);

}  // namespace langarchive
