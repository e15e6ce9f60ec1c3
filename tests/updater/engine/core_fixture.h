// Shared helpers of the engine core's tests: private temporary folders, file
// bytes, the index trees built by tools/make_index_tree.py, and a clean run state.
#pragma once
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "module_folder.h"

namespace core_test {

// A new empty folder under the temporary folder, with a trailing '\'. Removed by
// the destructor.
class TempFolder {
 public:
  explicit TempFolder(const wchar_t* tag);
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::wstring& path() const { return path_; }
  std::wstring operator/(const std::wstring& name) const { return path_ + name; }

 private:
  std::wstring path_;
};

void RemoveTree(const std::wstring& folder);
bool WriteBytes(const std::wstring& path, const std::string& bytes);
bool WriteBytes(const std::wstring& path, const std::vector<unsigned char>& bytes);
std::string ReadBytes(const std::wstring& path);
bool Exists(const std::wstring& path);
// An INI text written as UTF-16LE with a byte-order mark (read as Unicode by the
// profile functions whatever the code page).
bool WriteIniUtf16(const std::wstring& path, const std::wstring& text);
// Creates every folder level of `folder`.
void MakeFolders(const std::wstring& folder);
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
