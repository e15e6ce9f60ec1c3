// Shared helpers of the engine's tests: the index trees built by
// tools/make_index_tree.py, UTF-16 INI files, file dates, deterministic bytes and log
// lines, with the shared temporary folders and byte files of tests/support.
#pragma once
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "byte_files.h"
#include "module_folder.h"
#include "temp_folder.h"

namespace core_test {

// The shared fixtures (tests/support) under the names the engine's tests use.
using testsupport::Exists;
using testsupport::MakeFolders;
using testsupport::ReadBytes;
using testsupport::RemoveTree;
using testsupport::TempFolder;
using testsupport::WriteBytes;

// An INI text written as UTF-16LE with a byte-order mark (read as Unicode by the
// profile functions whatever the code page).
bool WriteIniUtf16(const std::wstring& path, const std::wstring& text);
// Sets the file's last-write time to local noon of the given day.
bool SetFileDate(const std::wstring& path, int year, int month, int day);

// Deterministic pseudo-random bytes.
std::string Bytes(size_t count, uint32_t seed = 1);
uint32_t Crc(const std::string& bytes);
std::wstring Decimal(uint32_t value);

// Folder of a tree built at build time ("Z:" + build folder), trailing '\'.
std::wstring TreePath(const wchar_t* name);
// Folder of the test programs (bin), trailing '\'; the module folder override, which
// the runs point at their installation, does not move it.
inline std::wstring ProgramFolder() {
  std::wstring folder;
  QueryModuleFolder(nullptr, &folder);
  return folder;
}

// Lines of a UTF-16LE log file (byte-order mark skipped, time prefix removed).
std::vector<std::wstring> LogLines(const std::wstring& path);

// Language texts of the tests: "T<id>".
std::wstring TestText(unsigned id);

}  // namespace core_test
