// File, folder and registry helpers on temporary trees and a test-only registry key.
#include <gtest/gtest.h>

#include "temp_folder.h"
#include "files.h"
#include "registry_fixture.h"
#include "registry_path.h"
#include "scoped_handle.h"
#include "system.h"
#include "text.h"

namespace {

bool IsFolder(const std::wstring& p) {
  DWORD a = GetFileAttributesW(p.c_str());
  // The failure value has every bit set, the directory bit too, so it has to be ruled out before
  // the bit is tested.
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

TEST(TrailingBackslash, AddsOnlyWhenMissing) {
  struct Case {
    const wchar_t* in;
    const wchar_t* out;
  };
  // A forward slash at the end counts as a separator and gets nothing added, and an empty string
  // becomes a single backslash. Both overloads are put through each case.
  const Case cases[] = {
      {L"C:\\a", L"C:\\a\\"}, {L"C:\\a\\", L"C:\\a\\"}, {L"C:/a/", L"C:/a/"}, {L"", L"\\"}};
  for (const auto& c : cases) {
    std::wstring s = c.in;
    AddTrailingBackslash(s);
    EXPECT_EQ(s, c.out);
    wchar_t buf[MAX_PATH];
    wcscpy(buf, c.in);
    AddTrailingBackslash(buf);
    EXPECT_STREQ(buf, c.out);
  }
  // Three letters and the terminator fill the four places, so the sized overload must leave the
  // text alone instead of writing past the end.
  wchar_t small[4] = L"abc";  // no room for another character
  AddTrailingBackslash(small, 4);
  EXPECT_STREQ(small, L"abc");
}

TEST(ExistingFile, FilesOnly) {
  testsupport::TempFolder t;
  t.Write(L"f.txt", std::string("x"));
  testsupport::MakeFolders(t / L"dir");
  EXPECT_TRUE(IsExistingFile((t / L"f.txt").c_str()));
  EXPECT_FALSE(IsExistingFile((t / L"dir").c_str()));
  EXPECT_FALSE(IsExistingFile((t / L"missing").c_str()));
  // The pattern would match f.txt in a directory search, so it has to be refused as a pattern and
  // not looked up.
  EXPECT_FALSE(IsExistingFile((t / L"*.txt").c_str()));
  EXPECT_FALSE(IsExistingFile((t / L"f.tx?").c_str()));
  EXPECT_FALSE(IsExistingFile(nullptr));
}

TEST(ForceDelete, ReadOnlyAndMissingFiles) {
  testsupport::TempFolder t;
  t.Write(L"ro.txt", std::string("x"));
  // DeleteFileW refuses a read-only file, so the helper must clear that attribute before it
  // deletes.
  SetFileAttributesW((t / L"ro.txt").c_str(), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN);
  EXPECT_TRUE(ForceDeleteFile((t / L"ro.txt").c_str()));
  EXPECT_FALSE(t.Exists(L"ro.txt"));
  // Success means that the file is not there afterwards. One that is already gone counts, and so
  // does one whose folders do not exist.
  EXPECT_TRUE(ForceDeleteFile((t / L"ro.txt").c_str()));
  EXPECT_TRUE(ForceDeleteFile((t / L"no\\such\\folder\\x").c_str()));
}

TEST(ForceDelete, SlashesAreReadAsBackslashes) {
  testsupport::TempFolder t;
  t.Write(L"a\\b.txt", std::string("x"));
  std::wstring p = (t / L"a/b.txt");
  EXPECT_TRUE(ForceDeleteFile(p.c_str()));
  EXPECT_FALSE(t.Exists(L"a\\b.txt"));
}

TEST(ForceDelete, NeverTouchesFoldersOrWildcards) {
  testsupport::TempFolder t;
  t.Write(L"dir\\inner.txt", std::string("x"));
  t.Write(L"one.txt", std::string("x"));
  t.Write(L"two.txt", std::string("x"));
  EXPECT_FALSE(ForceDeleteFile((t / L"dir").c_str()));
  EXPECT_FALSE(ForceDeleteFile((t / L"dir\\").c_str()));
  EXPECT_TRUE(t.Exists(L"dir\\inner.txt"));
  EXPECT_FALSE(ForceDeleteFile((t / L"*.txt").c_str()));
  EXPECT_FALSE(ForceDeleteFile((t / L"o?e.txt").c_str()));
  EXPECT_TRUE(t.Exists(L"one.txt"));
  EXPECT_TRUE(t.Exists(L"two.txt"));
  // The added letters alone are as many as MAX_PATH, so the path is too long. It is answered with
  // FALSE, although a missing file of ordinary length counts as deleted.
  std::wstring longPath = t.path() + std::wstring(MAX_PATH, L'a');
  EXPECT_FALSE(ForceDeleteFile(longPath.c_str()));
  EXPECT_FALSE(ForceDeleteFile(nullptr));
}

TEST(ForceDelete, FileInUseIsReportedAsNotDeleted) {
  testsupport::TempFolder t;
  t.Write(L"busy.dat", std::string("x"));
  // Share mode 0 lets nobody else open the file, for deletion either, until this handle is closed.
  HANDLE h =
      CreateFileW((t / L"busy.dat").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_FALSE(ForceDeleteFile((t / L"busy.dat").c_str()));
  CloseHandle(h);
  EXPECT_TRUE(t.Exists(L"busy.dat"));
  EXPECT_TRUE(ForceDeleteFile((t / L"busy.dat").c_str()));
  EXPECT_FALSE(t.Exists(L"busy.dat"));
}

TEST(Folders, CreateDirectoryPathMakesEveryLevelAndClearsFilesInTheWay) {
  testsupport::TempFolder t;
  // The path asked for below needs a folder at a\b, where this file lies. CreateDirectoryPath
  // removes it, unlike CreateDirectoryChain, which fails and keeps the file.
  t.Write(L"a\\b", std::string("a plain file where a folder is needed"));
  std::wstring p = t.path() + L"a/b/c/d";
  EXPECT_TRUE(CreateDirectoryPath(p.c_str()));
  EXPECT_TRUE(IsFolder((t / L"a\\b\\c\\d")));
  EXPECT_TRUE(CreateDirectoryPath(p.c_str()));  // already there
  EXPECT_FALSE(CreateDirectoryPath(L""));
}

TEST(Folders, PrepareFolderReplacesAFile) {
  testsupport::TempFolder t;
  t.Write(L"x", std::string("file"));
  // A trailing backslash is accepted, and the file called x gives way to a folder of that name.
  EXPECT_TRUE(PrepareFolder(((t / L"x") + L"\\").c_str()));
  EXPECT_TRUE(IsFolder((t / L"x")));
  t.Write(L"x\\keep.txt", std::string("k"));
  EXPECT_TRUE(PrepareFolder((t / L"x").c_str()));  // an existing folder stays as it is
  EXPECT_TRUE(t.Exists(L"x\\keep.txt"));
}

TEST(Folders, CreateDirectoryChainLeavesFilesAlone) {
  testsupport::TempFolder t;
  EXPECT_TRUE(CreateDirectoryChain((t / L"p\\q\\r").c_str()));
  EXPECT_TRUE(IsFolder((t / L"p\\q\\r")));
  t.Write(L"file", std::string("f"));
  EXPECT_FALSE(CreateDirectoryChain((t / L"file\\sub").c_str()));
  EXPECT_TRUE(IsExistingFile((t / L"file").c_str()));
  // A name that exists already is reported as success without a look at what it is, so TRUE does
  // not promise a folder.
  EXPECT_TRUE(CreateDirectoryChain((t / L"file").c_str()));  // exists (as a file)
}

TEST(Folders, CreateFolderLevelsNeedsARoot) {
  testsupport::TempFolder t;
  EXPECT_EQ(CreateFolderLevels((t.path() + L"m/n/o").c_str()), 1);
  EXPECT_TRUE(IsFolder((t / L"m\\n\\o")));
  // The result is 1 for a relative path and for null as well, so it says nothing about success;
  // the check for the folder does.
  EXPECT_EQ(CreateFolderLevels(L"relative\\x"), 1);
  EXPECT_FALSE(IsFolder(L"relative"));
  EXPECT_EQ(CreateFolderLevels(nullptr), 1);
}

class RegistryByPath : public ::testing::Test {
 protected:
  // key_ is the path below HKEY_CURRENT_USER for the plain registry API, and base_ the full path
  // with the root's name for the ByPath functions. Both read sandbox_, which must stay declared
  // before them.
  RegistryByPath() : key_(sandbox_.path()), base_(sandbox_.fullPath() + L"\\") {}
  testsupport::RegistrySandbox sandbox_{L"registry_path"};
  std::wstring key_, base_;
};

TEST_F(RegistryByPath, WritesAndReadsDwords) {
  EXPECT_EQ(RegWriteDwordByPath(1234, (base_ + L"Count").c_str()), 0);
  DWORD v = 0;
  EXPECT_EQ(RegReadDwordByPath((base_ + L"Count").c_str(), &v), 0);
  EXPECT_EQ(v, 1234u);
  // The keys "deeper" and "key" do not exist yet: a write creates the missing ones on its way.
  EXPECT_EQ(RegWriteDwordByPath(7, (base_ + L"deeper\\key\\Val").c_str()), 0);
  EXPECT_EQ(RegReadDwordByPath((base_ + L"deeper\\key\\Val").c_str(), &v), 0);
  EXPECT_EQ(v, 7u);
}

// 0 is success, 1 a bad argument or path, 2 a value of another type, and otherwise the system's
// error. ERROR_FILE_NOT_FOUND is itself 2, so a caller cannot tell a missing value from one of the
// wrong type.
TEST_F(RegistryByPath, ResultCodes) {
  const uint8_t bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  EXPECT_EQ(RegWriteBinaryByPath((base_ + L"Servers").c_str(), bytes, 8), 0);
  DWORD v = 99;
  EXPECT_EQ(RegReadDwordByPath((base_ + L"Servers").c_str(), &v), 2);  // not a REG_DWORD
  EXPECT_EQ(v, 99u);
  // Four bytes are exactly the size of a DWORD, so the type and not the size must cause the
  // refusal.
  EXPECT_EQ(RegWriteBinaryByPath((base_ + L"Four").c_str(), bytes, 4), 0);
  EXPECT_EQ(RegReadDwordByPath((base_ + L"Four").c_str(), &v), 2);
  EXPECT_EQ(RegReadDwordByPath((base_ + L"Missing").c_str(), &v), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegReadDwordByPath(L"HKEY_NOWHERE\\a\\b", &v), 1);
  EXPECT_EQ(RegReadDwordByPath(nullptr, &v), 1);
  EXPECT_EQ(RegReadDwordByPath((base_ + L"Four").c_str(), nullptr), 1);
  EXPECT_EQ(RegWriteDwordByPath(1, L"HKEY_NOWHERE\\a\\b"), 1);
  EXPECT_EQ(RegWriteBinaryByPath((base_ + L"X").c_str(), nullptr, 4), 1);
  // A root alone names neither a key below it nor a value.
  EXPECT_EQ(RegWriteDwordByPath(1, L"HKEY_CURRENT_USER"), 1);

  platform::ScopedRegKey k;
  // Read back through the plain API, so that the stored type and size are checked independently of
  // the ByPath functions.
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, key_.c_str(), 0, KEY_READ, k.receive()),
            ERROR_SUCCESS);
  BYTE got[16] = {};
  DWORD size = sizeof(got), type = 0;
  EXPECT_EQ(RegQueryValueExW(k.get(), L"Servers", nullptr, &type, got, &size), ERROR_SUCCESS);
  EXPECT_EQ(type, static_cast<DWORD>(REG_BINARY));
  EXPECT_EQ(size, 8u);
  EXPECT_EQ(memcmp(got, bytes, 8), 0);
}

TEST(Process, LaunchProgramReportsTheSystemError) {
  testsupport::TempFolder t;
  EXPECT_EQ(LaunchProgram((t / L"missing.exe").c_str()),
            static_cast<uint32_t>(ERROR_FILE_NOT_FOUND));
  wchar_t sys[MAX_PATH];
  GetSystemDirectoryW(sys, MAX_PATH);
  std::wstring hostname = std::wstring(sys) + L"\\hostname.exe";
  // The launch that must succeed needs a program that is there; the check is skipped where the
  // system folder has no hostname.exe.
  if (GetFileAttributesW(hostname.c_str()) != INVALID_FILE_ATTRIBUTES) {
    EXPECT_EQ(LaunchProgram(hostname.c_str()), 0u);
  }
}

// The value lies between 1 and 999, so a caller may take 0 to mean that no time was noted.
TEST(Clock, TickIsNeverZero) {
  uint32_t ms = GetClockTickMs();
  EXPECT_GT(ms, 0u);
  EXPECT_LT(ms, 1000u);
}

TEST(DecimalPrefix, LeadingDigitsOnly) {
  struct Case {
    const wchar_t* text;
    uint32_t value;
  };
  // Reading stops at the first character that is no digit, so a blank or a sign in front gives 0.
  // 4294967295 is the largest value that fits, and 99999999999 is held at that limit instead of
  // wrapping round.
  const Case cases[] = {{L"123abc", 123},
                        {L"0", 0},
                        {L"abc", 0},
                        {L" 12", 0},
                        {L"-5", 0},
                        {L"", 0},
                        {L"4294967295", 0xFFFFFFFFu},
                        {L"99999999999", 0xFFFFFFFFu},
                        {L"007.5", 7}};
  for (const auto& c : cases) EXPECT_EQ(ParseDecimalPrefix(c.text), c.value) << c.text;
  EXPECT_EQ(ParseDecimalPrefix(nullptr), 0u);
}

}  // namespace
