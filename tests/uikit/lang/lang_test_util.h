// Fixtures of the language-object tests: a private installation tree that the suite
// folders point at, and zip archives made on the spot (files and folders come from
// the shared fixtures of tests/support).
#pragma once

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include <zip.h>
#include <iowin32.h>

#include "byte_files.h"
#include "lang_host.h"
#include "module_folder.h"
#include "settings_rows.h"
#include "suite_paths.h"
#include "temp_folder.h"
#include "update_log.h"

namespace langtest {

// Hands the updater's suite folders, language code and log to the language kit, as
// the updater does at start-up.
inline void UseUpdaterHost() {
  LangHost host;
  host.suiteFolder = &GetProductPathString;
  host.languageCode = &GetCurrentLanguageCode;
  host.textsReady = &SetLogTextSource;
  SetLangHost(host);
}

// A zip entry name for a wide file name, optionally in upper case.
inline std::string WideToUtf8ForTest(const std::wstring& name, bool upper) {
  std::string out;
  for (wchar_t c : name) {
    char a = static_cast<char>(c);  // file names of the tests are ASCII
    if (upper && a >= 'a' && a <= 'z') a = static_cast<char>(a - 'a' + 'A');
    out.push_back(a);
  }
  return out;
}

struct ZipEntry {
  std::string name;
  std::string data;
  bool stored = false;  // kept uncompressed, so a test can damage its bytes in place
};

// Writes a zip archive through minizip's wide-path I/O.
inline bool MakeZip(const std::wstring& path, const std::vector<ZipEntry>& entries) {
  zlib_filefunc64_def io;
  fill_win32_filefunc64W(&io);
  zipFile z = zipOpen2_64(path.c_str(), APPEND_STATUS_CREATE, nullptr, &io);
  if (!z) return false;
  bool ok = true;
  for (const ZipEntry& e : entries) {
    zip_fileinfo info = {};
    ok = ok && zipOpenNewFileInZip64(z, e.name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr,
                                     e.stored ? 0 : Z_DEFLATED,
                                     e.stored ? 0 : Z_DEFAULT_COMPRESSION, 0) == ZIP_OK;
    ok =
        ok && zipWriteInFileInZip(z, e.data.data(), static_cast<unsigned>(e.data.size())) == ZIP_OK;
    ok = ok && zipCloseFileInZip(z) == ZIP_OK;
  }
  return zipClose(z, nullptr) == ZIP_OK && ok;
}

// Changes the first byte of the first occurrence of `marker` in the file.
inline bool DamageFile(const std::wstring& path, const std::string& marker) {
  std::string bytes = testsupport::ReadBytes(path);
  size_t at = bytes.find(marker);
  if (at == std::string::npos) return false;
  bytes[at] ^= 0x20;
  return testsupport::WriteBytes(path, bytes);
}

inline std::vector<std::wstring> ListFiles(const std::wstring& folder) {
  std::vector<std::wstring> names;
  WIN32_FIND_DATAW fd;
  HANDLE h = FindFirstFileW((folder + L"*").c_str(), &fd);
  if (h == INVALID_HANDLE_VALUE) return names;
  do {
    std::wstring name = fd.cFileName;
    if (name != L"." && name != L"..") names.push_back(name);
  } while (FindNextFileW(h, &fd));
  FindClose(h);
  return names;
}

// The test program's file title with ".xml": the name of its external language file.
inline std::wstring ProgramLanguageFileName() {
  wchar_t path[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring name = path;
  name.erase(0, name.find_last_of(L'\\') + 1);
  name.erase(name.rfind(L'.'));
  return name + L".xml";
}

// An installation tree of its own under the temporary folder: the suite folders point
// into it for the test's lifetime, and the process's temporary folder is a private
// one inside it, so every file the language object makes can be seen.
class InstallTree : public ::testing::Test {
 protected:
  void SetUp() override {
    wchar_t temp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temp);
    static int serial = 0;
    root_ = std::wstring(temp) + L"langtest_" + std::to_wstring(GetCurrentProcessId()) + L"_" +
            std::to_wstring(++serial) + RootSuffix() + L"\\";
    testsupport::RemoveTree(root_);
    ASSERT_TRUE(CreateDirectoryW(root_.c_str(), nullptr));
    UseUpdaterHost();
    SetModuleFolderOverride(root_.c_str());
    ResetLanguageCodeCache();
    code_ = GetCurrentLanguageCode();
    edition_ = GetProductPathString(SUITE_FOLDER_EDITION);
    langRoot_ = GetProductPathString(SUITE_FOLDER_LANG_ROOT);
    langFolder_ = GetProductPathString(SUITE_FOLDER_LANG);
    ASSERT_EQ(langRoot_, root_ + L"lang\\");
    testsupport::MakeFolders(edition_);
    testsupport::MakeFolders(langFolder_);
    privateTemp_ = root_ + L"tmp\\";
    CreateDirectoryW(privateTemp_.c_str(), nullptr);
    wchar_t old[MAX_PATH] = {};
    oldTmp_ = GetEnvironmentVariableW(L"TMP", old, MAX_PATH) ? old : L"";
    SetEnvironmentVariableW(L"TMP", privateTemp_.c_str());
    fileName_ = ProgramLanguageFileName();
  }

  void TearDown() override {
    SetEnvironmentVariableW(L"TMP", oldTmp_.empty() ? nullptr : oldTmp_.c_str());
    SetModuleFolderOverride(nullptr);
    ResetLanguageCodeCache();
    testsupport::RemoveTree(root_);
  }

  // Appended to the tree's folder name.
  virtual std::wstring RootSuffix() const { return std::wstring(); }

  // The external language file of pass 2 ({exe}lang\{lc}\{program}.xml).
  std::wstring LangFile() const { return langFolder_ + fileName_; }
  // The external language file of pass 1 (the edition folder, a doubled separator).
  std::wstring EditionFile() const { return edition_ + L"\\" + fileName_; }
  // The archives of the two passes.
  std::wstring LangArchive() const { return langRoot_ + code_ + L".ar"; }
  std::wstring EditionArchive() const { return edition_ + L".ar"; }

  std::wstring root_, code_, edition_, langRoot_, langFolder_, privateTemp_, oldTmp_, fileName_;
};

}  // namespace langtest
