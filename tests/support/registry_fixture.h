// Registry fixtures: values set and removed in one call, a value kept as it was and
// put back, and a sandbox key of the test's own that is deleted with its sub-keys.
#pragma once
#include <windows.h>

#include <string>
#include <vector>

namespace testsupport {

// Sets a value, creating the key when missing.
void SetRegValue(HKEY root, const wchar_t* key, const wchar_t* name, DWORD type, const void* data,
                 DWORD size);
void SetRegString(HKEY root, const wchar_t* key, const wchar_t* name, const wchar_t* text);
void SetRegDword(HKEY root, const wchar_t* key, const wchar_t* name, DWORD value);
void DeleteRegValue(HKEY root, const wchar_t* key, const wchar_t* name);

// Keeps a registry value as it was and puts it back (or removes it) at the end.
class SavedRegValue {
 public:
  SavedRegValue(HKEY root, const wchar_t* key, const wchar_t* name);
  ~SavedRegValue();
  SavedRegValue(const SavedRegValue&) = delete;
  SavedRegValue& operator=(const SavedRegValue&) = delete;

 private:
  HKEY root_;
  std::wstring key_, name_;
  DWORD type_ = 0;
  std::vector<BYTE> data_;
  bool had_ = false;
};

// A fresh key HKEY_CURRENT_USER\Software\RivloTests\<tag>-<process>-<counter>, deleted
// with everything below it by the destructor.
class RegistrySandbox {
 public:
  explicit RegistrySandbox(const wchar_t* tag = L"test");
  ~RegistrySandbox();
  RegistrySandbox(const RegistrySandbox&) = delete;
  RegistrySandbox& operator=(const RegistrySandbox&) = delete;

  // The key's path below HKEY_CURRENT_USER (no trailing '\').
  const std::wstring& path() const { return path_; }
  // "HKEY_CURRENT_USER\<path>", the form of the registry-path routines.
  std::wstring fullPath() const { return L"HKEY_CURRENT_USER\\" + path_; }

 private:
  std::wstring path_;
};

}  // namespace testsupport
