// The crash-report hook, run in a program of its own beside each dump.DLL double.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "crash_report.h"
#include "double_journal.h"
#include "installer_testkit.h"

namespace {

using installer_test::Program;
using installer_test::TempFolder;

// Turns each char into one wchar_t, which is right for ASCII text such as the report address.
std::wstring Widen(const char* ascii) {
  return std::wstring(ascii, ascii + strlen(ascii));
}

TEST(CrashReportUrl, IsTheBuildsHostOnTheReportPath) {
  EXPECT_STREQ(platform::CrashReportUrl(),
               "http://" EXPECTED_DUMP_HOST "/pagetracer/nwal20/dump/__utm.gif");
}

struct HookCase {
  const char* name;
  const wchar_t* library;  // built double copied in as dump.DLL; null: none
  bool loaded;
  // The expected journal lines in order. The word "address" stands for the line with the report
  // address, which the test fills in.
  std::vector<std::wstring> calls;
};

class CrashHook : public testing::TestWithParam<HookCase> {};

TEST_P(CrashHook, CallsWhatTheLibraryExportsInOrder) {
  const HookCase& c = GetParam();
  TempFolder folder;
  ASSERT_TRUE(folder.Put(L"crash_hook_runner.exe", L"runner.exe"));
  // With null no DLL is copied in, and the runner starts without one beside it.
  if (c.library) {
    ASSERT_TRUE(folder.Put(c.library, L"dump.DLL"));
  }
  std::wstring journal = folder.File(L"journal.txt");
  ::SetEnvironmentVariableW(doubles::kJournalVariable, journal.c_str());

  Program runner;
  ASSERT_TRUE(runner.Start(folder.File(L"runner.exe"), L"", folder.path()));
  // The runner answers 1 for a library that was loaded, whether or not it exports anything:
  // "no_exports" expects 1 and an empty journal.
  EXPECT_EQ(runner.WaitExit(30000), c.loaded ? 1u : 0u);
  std::vector<std::wstring> expected;
  // For "both" this yields "SetPostServerAddress " plus the address and then "OpenSolvantaDump";
  // the other lines are taken as they stand.
  for (const std::wstring& call : c.calls)
    expected.push_back(
        call == L"address" ? L"SetPostServerAddress " + Widen(platform::CrashReportUrl()) : call);
  EXPECT_EQ(doubles::ReadJournal(journal), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Libraries, CrashHook,
    testing::Values(HookCase{"both", L"dump.DLL", true, {L"address", L"OpenSolvantaDump"}},
                    // The reporter still starts without an address to post to.
                    HookCase{"open_only", L"dump_open_only.dll", true, {L"OpenSolvantaDump"}},
                    HookCase{"no_exports", L"no_exports.dll", true, {}},
                    HookCase{"missing", nullptr, false, {}}),
    [](const testing::TestParamInfo<HookCase>& info) { return std::string(info.param.name); });

TEST(CrashHook, LibraryOnlyInTheCurrentFolderIsNotLoaded) {
  TempFolder programFolder, currentFolder;
  ASSERT_TRUE(programFolder.Put(L"crash_hook_runner.exe", L"runner.exe"));
  ASSERT_TRUE(currentFolder.Put(L"dump.DLL", L"dump.DLL"));
  std::wstring journal = programFolder.File(L"journal.txt");
  ::SetEnvironmentVariableW(doubles::kJournalVariable, journal.c_str());

  Program runner;
  // The current folder is the one holding the double, while the runner lies in a folder without
  // one.
  ASSERT_TRUE(runner.Start(programFolder.File(L"runner.exe"), L"", currentFolder.path()));
  EXPECT_EQ(runner.WaitExit(30000), 0u);
  // Together with exit code 0 this shows that the double was neither kept loaded nor called on the
  // way.
  EXPECT_TRUE(doubles::ReadJournal(journal).empty());
}

}  // namespace
