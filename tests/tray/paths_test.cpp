// Paths and program start: the normalised path forms, the tray's and the main window
// program's paths, the command lines of a start (quoted where white space would split
// them), a real start through a folder with a blank, and the autorun value.
#include <gtest/gtest.h>

#include <windows.h>
#include <sddl.h>

#include <string>
#include <vector>

#include "autorun.h"
#include "module_folder.h"
#include "scoped_handle.h"
#include "tray_paths.h"
#include "registry_fixture.h"
#include "temp_folder.h"
#include "tray_testkit.h"

// Checks how paths are normalised, turned into command lines and put to use. The first tests
// compare plain strings. The later ones start a helper program through a path with a blank and
// read its journal, or write the autorun value in the registry and read back its raw bytes. The
// autorun tests touch the current user's Run key, so one fixture holds a guard object for the
// value, and the read-only case redirects the user's registry root to a sandbox.
TEST(NormalizedPath, TrimsUnquotesCanonicalisesAndDropsLongPathPrefixes) {
  // In the first case the outer blanks go, then the quotes, then the blanks inside them, and the
  // dot folder is folded away. The long-path prefix is dropped only where an ordinary drive or
  // share path remains, so a volume name keeps it. A single quote mark is not a pair and stays.
  struct Case {
    const wchar_t* in;
    const wchar_t* out;
  } cases[] = {
      {L"  \" C:\\a\\.\\b.exe \"  ", L"C:\\a\\b.exe"},
      {L"C:\\a\\..\\b\\c.exe", L"C:\\b\\c.exe"},
      {L"\\\\?\\C:\\x", L"C:\\x"},
      {L"\\\\?\\UNC\\srv\\share\\f", L"\\\\srv\\share\\f"},
      {L"\\\\?\\unc\\srv\\share", L"\\\\srv\\share"},
      {L"\\\\?\\Volume{12345678-1234-1234-1234-123456789abc}\\x",
       L"\\\\?\\Volume{12345678-1234-1234-1234-123456789abc}\\x"},
      {L"\\\\?\\C:", L"C:"},
      {L"\\\\?\\CC", L"\\\\?\\CC"},  // no drive after the prefix
      {L"\"", L"\""},
      {L"", L""},
  };
  for (const Case& c : cases) EXPECT_EQ(NormalizedPath(c.in).str(), c.out) << c.in;
}

TEST(NormalizedPath, FolderBackslashAndAppend) {
  EXPECT_EQ(NormalizedPath(L"C:\\a\\b.exe").Folder().str(), L"C:\\a\\");
  // A path that already ends in a backslash is its own folder, and adding a backslash twice gives
  // one. Appending nothing still adds the backslash, while appending a path with a drive replaces
  // the base.
  EXPECT_EQ(NormalizedPath(L"C:\\a\\").Folder().str(), L"C:\\a\\");
  NormalizedPath p(L"C:\\a");
  EXPECT_EQ(p.AddBackslash().str(), L"C:\\a\\");
  EXPECT_EQ(p.AddBackslash().str(), L"C:\\a\\");
  EXPECT_EQ(NormalizedPath(L"C:\\a").Append(L"").str(), L"C:\\a\\");
  EXPECT_EQ(NormalizedPath(L"C:\\a").Append(L"b.exe").str(), L"C:\\a\\b.exe");
  EXPECT_EQ(NormalizedPath(L"C:\\a").Append(L"D:\\z.exe").str(), L"D:\\z.exe");
}

TEST(ProgramPaths, AreSiblingsOfTheRunningProgram) {
  // The folder is joined directly to the file names, so it has to end in a backslash.
  std::wstring folder = GetModuleFolder();
  EXPECT_EQ(GetTrayExePath(), folder + L"nwaltray.exe");
  EXPECT_EQ(GetMainWindowProgramPath(), folder + L"nwalfrm.exe");
}

TEST(RunCommandLine, QuotesWhatWhiteSpaceWouldSplit) {
  // Quotes are added when the path holds a blank or tab, or when arguments follow, even if the
  // path alone would not need them. Null and empty arguments count the same. Without a path the
  // arguments stand alone, with no quotes or leading blank.
  struct Case {
    const wchar_t* path;
    const wchar_t* arguments;
    const wchar_t* line;
  } cases[] = {
      {L"C:\\T\\nwalfrm.exe", nullptr, L"C:\\T\\nwalfrm.exe"},
      {L"C:\\Program Files\\nwal\\nwalfrm.exe", nullptr,
       L"\"C:\\Program Files\\nwal\\nwalfrm.exe\""},
      {L"C:\\T\\a\tb.exe", L"", L"\"C:\\T\\a\tb.exe\""},
      {L"C:\\T\\nwalfrm.exe", L"-OpenDlg Log", L"\"C:\\T\\nwalfrm.exe\" -OpenDlg Log"},
      {nullptr, L"-OpenDlg Log", L"-OpenDlg Log"},
      {L"", nullptr, L""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(BuildRunCommandLine(c.path, c.arguments), c.line) << (c.path ? c.path : L"-");
}

// A folder with a blank beside a program named after the text before the blank: the
// unquoted line would start that program.
TEST(RunProgram, StartsTheProgramWhosePathHoldsABlank) {
  testsupport::TempFolder temp(L"tray_run");
  std::wstring spaced = temp.path() + L"with blank\\";
  ASSERT_TRUE(CreateDirectoryW(spaced.c_str(), nullptr));
  std::wstring helper = GetModuleFolder() + L"nwalfrm.exe";
  ASSERT_TRUE(CopyFileW(helper.c_str(), (spaced + L"nwalfrm.exe").c_str(), FALSE));
  ASSERT_TRUE(CopyFileW(helper.c_str(), (temp.path() + L"with.exe").c_str(), FALSE));
  // The variables must be set before the start, because a new process gets its copy of the
  // environment when it is created.
  std::wstring journal = temp.path() + L"starts.txt";
  traytest::ScopedEnvironment log(L"NWALFRM_DOUBLE_LOG", journal.c_str());
  traytest::ScopedEnvironment quick(L"NWALFRM_DOUBLE_EXIT", L"1");

  std::wstring program = spaced + L"nwalfrm.exe";
  ASSERT_TRUE(RunProgram(program.c_str(), nullptr));
  // Waiting for the first line before the second start fixes the order of the lines: two processes
  // running at once could write in either order.
  std::vector<std::wstring> lines = traytest::WaitForLines(journal, 1);
  ASSERT_TRUE(RunProgram(program.c_str(), L"-OpenDlg Log"));
  lines = traytest::WaitForLines(journal, 2);
  ASSERT_EQ(lines.size(), 2u);
  // A journal line holds the program's path and its arguments after "start". Without arguments the
  // last field is empty but its separator stays.
  EXPECT_EQ(lines[0], L"start|" + program + L"|");
  EXPECT_EQ(lines[1], L"start|" + program + L"|-OpenDlg Log");
  EXPECT_FALSE(RunProgram(nullptr, L"-OpenDlg Log"));
  EXPECT_FALSE(RunProgram(L"", nullptr));
  // A wrongly started program would write its line a little later, so the count is taken after a
  // pause.
  Sleep(200);
  EXPECT_EQ(traytest::ReadLines(journal).size(), 2u);  // with.exe never ran
}

class Autorun : public ::testing::Test {
 protected:
  // The fixture is built anew for each test, so this object spans the test's changes to the value
  // from before the first write to after the last.
  testsupport::SavedRegValue saved_{HKEY_CURRENT_USER, kRunKey, L"nwal2"};
};

TEST_F(Autorun, OnWritesThePathOffDeletesIt) {
  // A bare file name is completed with the folder of the running program.
  ASSERT_EQ(SetAutorun(true, L"nwaltray.exe"), 1);
  traytest::RegValue v = traytest::ReadRunValue();
  ASSERT_TRUE(v.present);
  EXPECT_EQ(v.type, DWORD(REG_SZ));
  std::wstring expected = GetModuleFolder() + L"nwaltray.exe";
  // Whether quotes are expected depends on where the tests themselves are installed.
  if (expected.find(L' ') != std::wstring::npos) expected = L"\"" + expected + L"\"";
  EXPECT_EQ(v.Text(), expected);
  bool enabled = false;
  ASSERT_TRUE(IsAutorunEnabled(&enabled));
  EXPECT_TRUE(enabled);

  ASSERT_EQ(SetAutorun(false, nullptr), 1);
  EXPECT_FALSE(traytest::ReadRunValue().present);
  // The flag is still true from the earlier query, so false can only come from this call.
  ASSERT_TRUE(IsAutorunEnabled(&enabled));
  EXPECT_FALSE(enabled);
  EXPECT_EQ(SetAutorun(false, nullptr), 0);  // nothing left to delete
}

TEST_F(Autorun, APlainPathIsStoredAsItStandsAndASpacedOneQuoted) {
  ASSERT_EQ(SetAutorun(true, L"C:\\T\\nwaltray.exe"), 1);
  traytest::RegValue plain = traytest::ReadRunValue();
  EXPECT_EQ(plain.Text(), L"C:\\T\\nwaltray.exe");
  // The stored size includes the terminator: 17 units and a NUL make 18, or 36 bytes.
  EXPECT_EQ(plain.bytes.size(), 36u);

  ASSERT_EQ(SetAutorun(true, L"C:\\Program Files\\Rivlo\\nwaltray.exe"), 1);
  traytest::RegValue spaced = traytest::ReadRunValue();
  EXPECT_EQ(spaced.Text(), L"\"C:\\Program Files\\Rivlo\\nwaltray.exe\"");
  std::wstring path = L"C:\\Program Files\\Rivlo\\nwaltray.exe";
  // The path has 35 units. Two quotes and the NUL make 38, or 76 bytes.
  EXPECT_EQ(spaced.bytes.size(), (path.size() + 2 + 1) * 2);
}

TEST_F(Autorun, AnyValueCountsAsOnWhateverItHolds) {
  traytest::WriteRunValue(REG_SZ, L"C:\\other\\program.exe");
  bool enabled = false;
  ASSERT_TRUE(IsAutorunEnabled(&enabled));
  EXPECT_TRUE(enabled);
  // The type is not even a string now, yet the value's presence alone decides. The flag is cleared
  // first so that the earlier true cannot pass for an answer.
  traytest::WriteRunValue(REG_DWORD, L"xx");
  enabled = false;
  ASSERT_TRUE(IsAutorunEnabled(&enabled));
  EXPECT_TRUE(enabled);
}

// A Run key the user may only read, behind a redirected HKEY_CURRENT_USER.
class ReadOnlyRunKey {
 public:
  // The order matters: the sandbox key is opened through the real user root, the value is written
  // while writing is still allowed, then the access list is narrowed, and the redirection comes
  // last.
  ReadOnlyRunKey() {
    RegOpenKeyExW(HKEY_CURRENT_USER, sandbox_.path().c_str(), 0, KEY_ALL_ACCESS, root_.receive());
    RegCreateKeyExW(root_.get(), kRunKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, run_.receive(),
                    nullptr);
    const wchar_t text[] = L"C:\\T\\nwaltray.exe";
    RegSetValueExW(run_.get(), L"nwal2", 0, REG_SZ, reinterpret_cast<const BYTE*>(text),
                   sizeof text);
    // Everyone may read and nobody is granted writing. The P keeps entries inherited from the
    // parent key from adding rights back.
    SetDacl(L"D:P(A;;KR;;;WD)");
    RegOverridePredefKey(HKEY_CURRENT_USER, root_.get());
  }
  ~ReadOnlyRunKey() {
    // The redirection ends before the members are destroyed, so the sandbox, declared first and
    // destroyed last, is taken down under the real user root.
    RegOverridePredefKey(HKEY_CURRENT_USER, nullptr);
    SetDacl(L"D:(A;;KA;;;WD)");  // through the handle opened before: the sandbox can go
  }
  // The constructor checks no results itself, so a test has to ask here before relying on the key.
  bool ready() const { return root_ && run_; }

 private:
  void SetDacl(const wchar_t* sddl) {
    // The conversion allocates the descriptor, and the owner object holds it until the access list
    // has been set.
    PSECURITY_DESCRIPTOR sd = nullptr;
    if (!run_ ||
        !ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1, &sd, nullptr))
      return;
    platform::ScopedLocalMemory owner(sd);
    RegSetKeySecurity(run_.get(), DACL_SECURITY_INFORMATION, sd);
  }

  testsupport::RegistrySandbox sandbox_{L"tray_run_read_only"};
  platform::ScopedRegKey root_, run_;
};

TEST(AutorunReadOnly, AReadableStateIsKnownWhereTheUserMayNotWrite) {
  ReadOnlyRunKey key;
  ASSERT_TRUE(key.ready());
  // The key really refuses writing: otherwise this test shows nothing.
  ASSERT_EQ(SetAutorun(false, nullptr), 0);
  // The refusal above returned 0, which deleting an absent value does too. Finding the value still
  // there shows that access was the reason.
  bool enabled = false;
  ASSERT_TRUE(IsAutorunEnabled(&enabled));
  EXPECT_TRUE(enabled);
}
