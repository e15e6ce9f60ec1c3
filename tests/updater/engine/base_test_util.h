// Fixtures shared by the engine base tests: temporary folder trees and small file
// and registry helpers.
#pragma once
#include <windows.h>
#include <cstdint>
#include <string>
#include <vector>

namespace basetest {

// Deletes from the bottom up, because RemoveDirectoryW removes only an empty folder. The path must
// come without a trailing backslash. Errors are ignored, so a file that cannot be deleted stays
// behind together with the folders above it.
inline void RemoveTree(const std::wstring& dir) {
  WIN32_FIND_DATAW fd;
  HANDLE h = FindFirstFileW((dir + L"\\*").c_str(), &fd);
  if (h != INVALID_HANDLE_VALUE) {
    do {
      std::wstring name = fd.cFileName;
      // Without this test the recursion would climb through ".." and delete the siblings of the
      // folder. The continue still runs FindNextFileW, as it stands in the loop condition.
      if (name == L"." || name == L"..") continue;
      std::wstring p = dir + L"\\" + name;
      // DeleteFileW refuses a read-only file, so the attribute goes first. The directory test
      // below uses the attributes already held in fd and is not affected.
      SetFileAttributesW(p.c_str(), FILE_ATTRIBUTE_NORMAL);
      if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
        RemoveTree(p);
      else
        DeleteFileW(p.c_str());
    } while (FindNextFileW(h, &fd));
    // An open search handle would keep the folder from being removed below.
    FindClose(h);
  }
  RemoveDirectoryW(dir.c_str());
}

// A fresh folder under the temporary folder, removed with everything in it.
class TempTree {
 public:
  explicit TempTree(const wchar_t* tag = L"eb") {
    wchar_t base[MAX_PATH];
    GetTempPathW(MAX_PATH, base);
    static LONG seq = 0;
    wchar_t name[64];
    // The process id keeps test programs running at the same time apart, and the counter separates
    // the trees of one process, as in eb1234_1 and eb1234_2. A name that fills the buffer gets no
    // terminator from _snwprintf, hence the next line.
    _snwprintf(name, 64, L"%s%lu_%ld", tag, GetCurrentProcessId(), InterlockedIncrement(&seq));
    name[63] = 0;
    root_ = std::wstring(base) + name;
    // Process ids are reused, so a run that ended early may have left a folder of this name.
    RemoveTree(root_);
    CreateDirectoryW(root_.c_str(), nullptr);
    root_ += L"\\";
  }
  // RemoveTree adds its own separator, so the trailing backslash is cut off again.
  ~TempTree() { RemoveTree(root_.substr(0, root_.size() - 1)); }
  // The folder with a trailing '\'.
  const std::wstring& Root() const { return root_; }
  std::wstring Path(const std::wstring& rel) const { return root_ + rel; }

  void MakeDir(const std::wstring& rel) const {
    // Creates each prefix in turn: "a\b" stops at 1 for "a" and at 3 for "a\b". A folder that
    // already exists just makes its call fail, which is harmless.
    for (size_t i = 0; i <= rel.size(); ++i) {
      if (i == rel.size() || rel[i] == L'\\') {
        CreateDirectoryW((root_ + rel.substr(0, i)).c_str(), nullptr);
      }
    }
  }
  void WriteFile(const std::wstring& rel, const std::string& bytes) const {
    size_t slash = rel.rfind(L'\\');
    // CreateFileW does not create missing folders, so the parents must exist first.
    if (slash != std::wstring::npos) MakeDir(rel.substr(0, slash));
    WriteBytes(Path(rel), bytes.data(), bytes.size());
  }
  void WriteFile(const std::wstring& rel, const std::vector<uint8_t>& bytes) const {
    size_t slash = rel.rfind(L'\\');
    if (slash != std::wstring::npos) MakeDir(rel.substr(0, slash));
    WriteBytes(Path(rel), bytes.data(), bytes.size());
  }
  bool Exists(const std::wstring& rel) const {
    return GetFileAttributesW(Path(rel).c_str()) != INVALID_FILE_ATTRIBUTES;
  }

  static void WriteBytes(const std::wstring& path, const void* data, size_t size) {
    HANDLE f = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f == INVALID_HANDLE_VALUE) return;
    DWORD done = 0;
    // The "::" is needed because the WriteFile members hide the Windows function.
    if (size) ::WriteFile(f, data, static_cast<DWORD>(size), &done, nullptr);
    CloseHandle(f);
  }

 private:
  std::wstring root_;
};

inline std::vector<uint8_t> ReadAll(const std::wstring& path) {
  std::vector<uint8_t> out;
  HANDLE f = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, 0, nullptr);
  // A file that cannot be opened gives the same empty result as an empty file.
  if (f == INVALID_HANDLE_VALUE) return out;
  DWORD size = GetFileSize(f, nullptr);
  out.resize(size);
  DWORD got = 0;
  if (size) ReadFile(f, out.data(), size, &got, nullptr);
  // Cuts the buffer to what was really read, so a failed read leaves no zero bytes that look like
  // content.
  out.resize(got);
  CloseHandle(f);
  return out;
}

// Registry value helpers; a missing key is created.
inline void SetRegValue(HKEY root, const wchar_t* key, const wchar_t* name, DWORD type,
                        const void* data, DWORD size) {
  HKEY k = nullptr;
  if (RegCreateKeyExW(root, key, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr) ==
      ERROR_SUCCESS) {
    RegSetValueExW(k, name, 0, type, static_cast<const BYTE*>(data), size);
    RegCloseKey(k);
  }
}
inline void SetRegString(HKEY root, const wchar_t* key, const wchar_t* name, const wchar_t* text) {
  // Registry sizes are in bytes and count the terminator: "ab" gives (2 + 1) * 2 = 6.
  SetRegValue(root, key, name, REG_SZ, text, static_cast<DWORD>((wcslen(text) + 1) * 2));
}
inline void SetRegDword(HKEY root, const wchar_t* key, const wchar_t* name, DWORD v) {
  SetRegValue(root, key, name, REG_DWORD, &v, sizeof(v));
}
inline void DeleteRegValue(HKEY root, const wchar_t* key, const wchar_t* name) {
  HKEY k = nullptr;
  if (RegOpenKeyExW(root, key, 0, KEY_ALL_ACCESS, &k) == ERROR_SUCCESS) {
    RegDeleteValueW(k, name);
    RegCloseKey(k);
  }
}

// Keeps a registry value as it was and puts it back (or removes it) at the end.
class SavedRegValue {
 public:
  SavedRegValue(HKEY root, const wchar_t* key, const wchar_t* name)
      : root_(root), key_(key), name_(name) {
    HKEY k = nullptr;
    if (RegOpenKeyExW(root, key, 0, KEY_READ, &k) == ERROR_SUCCESS) {
      DWORD size = 0;
      // The first query passes no buffer and yields only the type and size, and the second fetches
      // the data.
      if (RegQueryValueExW(k, name, nullptr, &type_, nullptr, &size) == ERROR_SUCCESS) {
        data_.resize(size);
        if (RegQueryValueExW(k, name, nullptr, &type_, data_.data(), &size) == ERROR_SUCCESS)
          had_ = true;
        data_.resize(size);
      }
      RegCloseKey(k);
    }
  }
  ~SavedRegValue() {
    // A value that was absent is deleted again, but a key created in the meantime stays.
    if (had_)
      SetRegValue(root_, key_.c_str(), name_.c_str(), type_, data_.data(),
                  static_cast<DWORD>(data_.size()));
    else
      DeleteRegValue(root_, key_.c_str(), name_.c_str());
  }

 private:
  HKEY root_;
  std::wstring key_, name_;
  DWORD type_ = 0;
  std::vector<BYTE> data_;
  bool had_ = false;
};

}  // namespace basetest
