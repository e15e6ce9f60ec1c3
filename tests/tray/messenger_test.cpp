// The messenger settings: whether the messenger shell is installed (per-user path first,
// then the machine's; a value that fills its buffer without an end is still read safely)
// and showmsnpop, which counts only as a 4-byte REG_DWORD.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "messenger.h"
#include "module_folder.h"
#include "registry_fixture.h"
#include "tray_testkit.h"

using namespace traytest;

namespace {

const wchar_t kShellKey[] = L"SOFTWARE\\MSNShell";

class Messenger : public ::testing::Test {
 protected:
  void SetUp() override { Clear(); }
  void TearDown() override { Clear(); }
  static void Clear() {
    RegDeleteKeyW(HKEY_CURRENT_USER, kShellKey);
    RegDeleteKeyW(HKEY_LOCAL_MACHINE, kShellKey);
    RegDeleteKeyW(HKEY_CURRENT_USER, kTraySettingsKey);
  }
  static void SetPath(HKEY root, const std::wstring& path) {
    testsupport::SetRegValue(root, kShellKey, L"ShellSetupPath", REG_SZ, path.c_str(),
                             DWORD((path.size() + 1) * sizeof(wchar_t)));
  }
};

}  // namespace

TEST_F(Messenger, TheShellCountsAsInstalledOnlyWhereItsPathExists) {
  std::wstring exists = GetModuleFolder() + L"nwalfrm.exe";
  EXPECT_EQ(IsMsnShellInstalled(), 0);
  SetPath(HKEY_CURRENT_USER, L"C:\\no\\such\\shell.exe");
  EXPECT_EQ(IsMsnShellInstalled(), 0);
  SetPath(HKEY_LOCAL_MACHINE, exists);
  EXPECT_EQ(IsMsnShellInstalled(), 1);  // the machine's path, after the user's failed
  SetPath(HKEY_CURRENT_USER, exists);
  RegDeleteKeyW(HKEY_LOCAL_MACHINE, kShellKey);
  EXPECT_EQ(IsMsnShellInstalled(), 1);
}

// 260 units and no terminator fill the 520 bytes read; one byte more does not fit.
TEST_F(Messenger, AFullUnterminatedPathIsReadWithinItsBuffer) {
  std::wstring units(300, L'x');
  units.replace(0, 3, L"C:\\");
  testsupport::SetRegValue(HKEY_CURRENT_USER, kShellKey, L"ShellSetupPath", REG_SZ, units.c_str(),
                           520);
  EXPECT_EQ(IsMsnShellInstalled(), 0);
  testsupport::SetRegValue(HKEY_CURRENT_USER, kShellKey, L"ShellSetupPath", REG_SZ, units.c_str(),
                           522);
  EXPECT_EQ(IsMsnShellInstalled(), 0);
}

TEST_F(Messenger, ShowMsnPopIsAFourByteDwordOrOne) {
  struct Case {
    DWORD type;
    std::vector<uint8_t> bytes;
    int expected;
  } cases[] = {
      {REG_DWORD, {0, 0, 0, 0}, 0},
      {REG_DWORD, {1, 0, 0, 0}, 1},
      {REG_DWORD, {7, 0, 0, 0}, 7},
      {REG_BINARY, {0, 0, 0, 0}, 1},
      {REG_QWORD, {0, 0, 0, 0, 0, 0, 0, 0}, 1},
      {REG_SZ, {'0', 0}, 1},
  };
  EXPECT_EQ(ReadShowMsnPop(), 1);  // absent
  for (const Case& c : cases) {
    testsupport::SetRegValue(HKEY_CURRENT_USER, kTraySettingsKey, L"showmsnpop", c.type,
                             c.bytes.data(), DWORD(c.bytes.size()));
    EXPECT_EQ(ReadShowMsnPop(), c.expected) << c.type;
  }
  ASSERT_TRUE(WriteShowMsnPop(0));
  EXPECT_EQ(ReadShowMsnPop(), 0);
}
