/*
 * Builds and clears the files, folders and registry keys that tests work on. The fixture classes
 * do their setup in the constructor and their cleanup in the destructor, so a test that ends early
 * through an assertion still leaves the machine as it was. TempFolder rests on RemoveTree,
 * MakeFolders and WriteBytes, and SavedRegValue on SetRegValue and DeleteRegValue. Cleanup and the
 * registry helpers report no errors.
 */
#include <cwchar>

#include "byte_files.h"
#include "registry_fixture.h"
#include "scoped_handle.h"
#include "temp_folder.h"

namespace testsupport {

// --- folders ----------------------------------------------------------------------

void RemoveTree(const std::wstring& folder) {
  // Trailing separators go first so that the search pattern gets exactly one. A path made of
  // separators alone becomes empty and is left alone.
  std::wstring dir = folder;
  while (!dir.empty() && (dir.back() == L'\\' || dir.back() == L'/')) dir.pop_back();
  if (dir.empty()) return;
  WIN32_FIND_DATAW entry;
  {
    // The search handle lives in its own block so that it is closed before RemoveDirectoryW below;
    // an open search can keep the folder from going away.
    platform::ScopedFindHandle find(FindFirstFileW((dir + L"\\*").c_str(), &entry));
    if (find) {
      do {
        std::wstring name = entry.cFileName;
        if (name == L"." || name == L"..") continue;
        std::wstring path = dir + L"\\" + name;
        const DWORD attributes = entry.dwFileAttributes;
        // Clears read-only, which would make DeleteFileW fail. The decision below uses the
        // attributes saved before this call.
        SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
        // Tested before the directory flag because a junction carries both; recursing into it
        // would empty the folder it points at.
        if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
          // A link goes, never what it points at.
          if (!RemoveDirectoryW(path.c_str())) DeleteFileW(path.c_str());
        } else if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
          RemoveTree(path);
        } else {
          DeleteFileW(path.c_str());
        }
      } while (FindNextFileW(find.get(), &entry));
    }
  }
  RemoveDirectoryW(dir.c_str());
}

void MakeFolders(const std::wstring& folder) {
  std::wstring f = folder;
  for (auto& c : f)
    if (c == L'/') c = L'\\';
  // Runs one past the last character so that a folder without a trailing separator is created too.
  // For C:\a\b, i = 2 gives "C:" (skipped), i = 4 gives "C:\a" and i = 6 gives "C:\a\b".
  for (size_t i = 1; i <= f.size(); ++i) {
    if (i < f.size() && f[i] != L'\\') continue;
    std::wstring level = f.substr(0, i);
    // Skips drive names, leading or doubled separators and the end of a path with a trailing one.
    if (level.empty() || level.back() == L':' || level.back() == L'\\') continue;
    CreateDirectoryW(level.c_str(), nullptr);
  }
}

// The counter separates folders within one process and the process id separates programs running
// at once. Ids are reused, so a folder left by an earlier run is removed before the new one is
// made.
TempFolder::TempFolder(const wchar_t* tag) {
  static LONG counter = 0;
  wchar_t base[MAX_PATH] = {};
  GetTempPathW(MAX_PATH, base);
  wchar_t name[MAX_PATH];
  _snwprintf(name, MAX_PATH, L"%srivlo_%s_%lu_%ld\\", base, tag ? tag : L"test",
             static_cast<unsigned long>(GetCurrentProcessId()), InterlockedIncrement(&counter));
  // _snwprintf writes no terminator when the text fills the buffer.
  name[MAX_PATH - 1] = 0;
  path_ = name;
  RemoveTree(path_);
  MakeFolders(path_);
}

TempFolder::~TempFolder() {
  RemoveTree(path_);
}

bool TempFolder::Write(const std::wstring& relative, const std::string& bytes) const {
  std::wstring path = path_ + relative;
  size_t slash = path.find_last_of(L"\\/");
  // path_ ends in a separator, so for "a\b.txt" this creates the temporary folder, if it is gone,
  // and "a" below it.
  if (slash != std::wstring::npos) MakeFolders(path.substr(0, slash));
  return WriteBytes(path, bytes);
}

bool TempFolder::Write(const std::wstring& relative,
                       const std::vector<unsigned char>& bytes) const {
  return Write(relative, std::string(bytes.begin(), bytes.end()));
}

bool TempFolder::Exists(const std::wstring& relative) const {
  // Qualified because the plain name would find this member, which takes a relative path.
  return testsupport::Exists(path_ + relative);
}

// --- byte files ---------------------------------------------------------------------

bool WriteBytes(const std::wstring& path, const void* data, size_t size) {
  platform::ScopedKernelHandle file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr,
                                                CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return false;
  DWORD done = 0;
  // CREATE_ALWAYS has already left an empty file, so there is nothing to write.
  if (size == 0) return true;
  return WriteFile(file.get(), data, static_cast<DWORD>(size), &done, nullptr) && done == size;
}

bool WriteBytes(const std::wstring& path, const std::string& bytes) {
  return WriteBytes(path, bytes.data(), bytes.size());
}

bool WriteBytes(const std::wstring& path, const std::vector<unsigned char>& bytes) {
  return WriteBytes(path, bytes.data(), bytes.size());
}

std::string ReadBytes(const std::wstring& path) {
  // Sharing for writing lets a test read a file that another program still holds open, such as a
  // log. A read error later ends the loop and returns what was read until then.
  platform::ScopedKernelHandle file(CreateFileW(path.c_str(), GENERIC_READ,
                                                FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  std::string out;
  if (!file) return out;
  char buffer[65536];
  DWORD got = 0;
  while (ReadFile(file.get(), buffer, sizeof buffer, &got, nullptr) && got) out.append(buffer, got);
  return out;
}

bool Exists(const std::wstring& path) {
  return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// --- registry -------------------------------------------------------------------------

void SetRegValue(HKEY root, const wchar_t* key, const wchar_t* name, DWORD type, const void* data,
                 DWORD size) {
  platform::ScopedRegKey k;
  if (RegCreateKeyExW(root, key, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, k.receive(), nullptr) ==
      ERROR_SUCCESS)
    RegSetValueExW(k.get(), name, 0, type, static_cast<const BYTE*>(data), size);
}

void SetRegString(HKEY root, const wchar_t* key, const wchar_t* name, const wchar_t* text) {
  // The size is in bytes and includes the terminator: "7" is stored as 4 bytes.
  SetRegValue(root, key, name, REG_SZ, text, static_cast<DWORD>((wcslen(text) + 1) * 2));
}

void SetRegDword(HKEY root, const wchar_t* key, const wchar_t* name, DWORD value) {
  SetRegValue(root, key, name, REG_DWORD, &value, sizeof(value));
}

void DeleteRegValue(HKEY root, const wchar_t* key, const wchar_t* name) {
  platform::ScopedRegKey k;
  // Opens rather than creates, so removing a value from a missing key does not leave an empty key
  // behind.
  if (RegOpenKeyExW(root, key, 0, KEY_ALL_ACCESS, k.receive()) == ERROR_SUCCESS)
    RegDeleteValueW(k.get(), name);
}

// Must be constructed before the test changes the value. The first query gets type and size, the
// second the data; had_ turns true only when both succeed, and otherwise the destructor deletes
// the value.
SavedRegValue::SavedRegValue(HKEY root, const wchar_t* key, const wchar_t* name)
    : root_(root), key_(key), name_(name) {
  platform::ScopedRegKey k;
  if (RegOpenKeyExW(root, key, 0, KEY_READ, k.receive()) != ERROR_SUCCESS) return;
  DWORD size = 0;
  if (RegQueryValueExW(k.get(), name, nullptr, &type_, nullptr, &size) != ERROR_SUCCESS) return;
  data_.resize(size);
  if (RegQueryValueExW(k.get(), name, nullptr, &type_, data_.data(), &size) == ERROR_SUCCESS)
    had_ = true;
  data_.resize(size);
}

SavedRegValue::~SavedRegValue() {
  if (had_)
    SetRegValue(root_, key_.c_str(), name_.c_str(), type_, data_.data(),
                static_cast<DWORD>(data_.size()));
  else
    DeleteRegValue(root_, key_.c_str(), name_.c_str());
}

RegistrySandbox::RegistrySandbox(const wchar_t* tag) {
  static LONG counter = 0;
  path_ = std::wstring(L"Software\\RivloTests\\") + (tag ? tag : L"test") + L"-" +
          std::to_wstring(GetCurrentProcessId()) + L"-" +
          std::to_wstring(InterlockedIncrement(&counter));
  // A key left by an earlier process with the same id would bring old values into the sandbox.
  RegDeleteTreeW(HKEY_CURRENT_USER, path_.c_str());
  platform::ScopedRegKey k;
  RegCreateKeyExW(HKEY_CURRENT_USER, path_.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                  k.receive(), nullptr);
}

RegistrySandbox::~RegistrySandbox() {
  RegDeleteTreeW(HKEY_CURRENT_USER, path_.c_str());
}

}  // namespace testsupport
