// The start-up clean-up on temporary trees: which names go, which stay, the
// self-update leftovers, pending reboot replacements and the thread form.
#include <gtest/gtest.h>

#include "registry_fixture.h"
#include "temp_folder.h"
#include "download_cleanup.h"
#include "suite_paths.h"

namespace {

// The last extension decides, in any letter case: "._VD" counts although nothing precedes the dot,
// "name_VD" has no dot, "a.VD" lacks the underscore, and in "a_vd.txt" the ending stands before
// the dot.
TEST(VdNames, TextAfterTheLastDotEndsInVd) {
  struct Case {
    const wchar_t* name;
    bool vd;
  };
  const Case cases[] = {
      {L"Rivlox.exe_VD", true}, {L"x.dll_vd", true}, {L"a.b.sys_Vd", true}, {L"._VD", true},
      {L"a_vd.txt", false},     {L"name_VD", false}, {L"a.VD", false},      {L"a._V", false},
      {L"a.exe_VDX", false},    {L"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsVdFile(c.name), c.vd) << std::wstring(c.name).size();
  EXPECT_FALSE(IsVdFile(nullptr));
}

TEST(PendingRenames, SourcesOfEachPair) {
  const wchar_t data[] =
      L"\\??\\C:\\Suite\\Rivlox.exe_VD\0\\??\\C:\\Suite\\Rivlox.exe\0"
      L"\\??\\C:\\Suite\\old.dll\0\0"  // a delete: empty destination
      L"C:\\plain_VD\0!\\??\\C:\\dest\0\0";
  // The 1 taken off is the null the compiler adds to the literal; the nulls written out in it stay
  // in the count.
  std::vector<std::wstring> s = ParsePendingRenameSources(data, sizeof(data) / sizeof(wchar_t) - 1);
  std::vector<std::wstring> want = {L"C:\\Suite\\Rivlox.exe_VD", L"C:\\Suite\\old.dll",
                                    L"C:\\plain_VD"};
  EXPECT_EQ(s, want);
  EXPECT_TRUE(ParsePendingRenameSources(nullptr, 10).empty());
  EXPECT_TRUE(ParsePendingRenameSources(L"", 0).empty());
}

class CleanTree : public ::testing::Test {
 protected:
  // Files that must go stand beside look-alikes that must stay, at several depths. old_VD.bak is a
  // folder: its name must not get it removed, yet the leftover inside it must go.
  CleanTree() {
    for (const wchar_t* f :
         {L"Rivlox.exe_VD", L"sub\\deep\\x.dll_vd", L"a_vd.txt", L"name_VD",
          L"old_VD.bak\\y.sys_VD", L"old_VD.bak\\keep.txt", L"VUpdate\\Update.inf",
          L"VUpdate\\RivloSelf.DAT", L"VUpdate\\index.txt", L"VUpdate\\z.ini_VD", L"pending.exe_VD",
          L"sub\\Pending2.DLL_VD"})
      t_.Write(f, std::string("x"));
  }
  CleanupOptions KeepPending() {
    CleanupOptions o;
    std::wstring a = (t_ / L"PENDING.EXE_vd");  // case differs from the file's
    std::wstring b = (t_ / L"sub\\pending2.dll_VD");
    // The strings are captured by value because the clean-up calls this after KeepPending has
    // returned, possibly on another thread.
    o.pendingRenameSources = [a, b] { return std::vector<std::wstring>{a, b}; };
    return o;
  }
  // What a full clean-up leaves behind. Within VUpdate only the two self-update files and the _VD
  // file go; index.txt stays.
  void ExpectCleaned() {
    EXPECT_FALSE(t_.Exists(L"Rivlox.exe_VD"));
    EXPECT_FALSE(t_.Exists(L"sub\\deep\\x.dll_vd"));
    EXPECT_FALSE(t_.Exists(L"old_VD.bak\\y.sys_VD"));
    EXPECT_FALSE(t_.Exists(L"VUpdate\\z.ini_VD"));
    EXPECT_FALSE(t_.Exists(L"VUpdate\\Update.inf"));
    EXPECT_FALSE(t_.Exists(L"VUpdate\\RivloSelf.DAT"));
    EXPECT_TRUE(t_.Exists(L"a_vd.txt"));
    EXPECT_TRUE(t_.Exists(L"name_VD"));
    EXPECT_TRUE(t_.Exists(L"old_VD.bak"));
    EXPECT_TRUE(t_.Exists(L"old_VD.bak\\keep.txt"));
    EXPECT_TRUE(t_.Exists(L"VUpdate\\index.txt"));
    EXPECT_TRUE(t_.Exists(L"pending.exe_VD"));
    EXPECT_TRUE(t_.Exists(L"sub\\Pending2.DLL_VD"));
  }
  testsupport::TempFolder t_;
};

TEST_F(CleanTree, DeletesLeftoversAndKeepsPendingSources) {
  EXPECT_TRUE(CleanUpdateFolder(t_.path().c_str(), KeepPending()));
  ExpectCleaned();
}

TEST_F(CleanTree, FolderWithoutTrailingBackslash) {
  // Cuts the last character of the path, the backslash.
  std::wstring folder = t_.path().substr(0, t_.path().size() - 1);
  EXPECT_TRUE(CleanUpdateFolder(folder.c_str(), KeepPending()));
  ExpectCleaned();
}

TEST_F(CleanTree, RunDownloadFolderIsNotWhereLeftoversAreLooked) {
  // The wizard may already point the run's download folder at a local source.
  testsupport::TempFolder source;
  source.Write(L"Update.inf", std::string("x"));
  source.Write(L"RivloSelf.DAT", std::string("x"));
  wcscpy(g_szDownloadDir, source.path().c_str());
  EXPECT_TRUE(CleanUpdateFolder(t_.path().c_str(), KeepPending()));
  // Put back before the checks, since the global outlives this test.
  g_szDownloadDir[0] = 0;
  EXPECT_TRUE(source.Exists(L"Update.inf"));
  EXPECT_TRUE(source.Exists(L"RivloSelf.DAT"));
  ExpectCleaned();
}

TEST_F(CleanTree, RunsOnAThreadOfItsOwn) {
  CleanupOptions o = KeepPending();
  o.startDelayMs = 20;
  HANDLE h = StartUpdateFolderCleanup(t_.path().c_str(), o);
  ASSERT_NE(h, nullptr);
  // The wait has to come first: the exit code of a running thread reads as STILL_ACTIVE, not as a
  // result.
  ASSERT_EQ(WaitForSingleObject(h, 10000), static_cast<DWORD>(WAIT_OBJECT_0));
  DWORD code = 0;
  GetExitCodeThread(h, &code);
  CloseHandle(h);
  // The thread's exit code carries the result of the clean-up, 1 for true.
  EXPECT_EQ(code, 1u);
  ExpectCleaned();
}

TEST_F(CleanTree, FilesInUseAreLeftWithoutFailing) {
  // Share mode 0 makes any deletion fail while the handle is open. The clean-up must pass over
  // this file, go on to the others and still answer true.
  HANDLE busy = CreateFileW((t_ / L"Rivlox.exe_VD").c_str(), GENERIC_READ, 0, nullptr,
                            OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(busy, INVALID_HANDLE_VALUE);
  EXPECT_TRUE(CleanUpdateFolder(t_.path().c_str(), KeepPending()));
  CloseHandle(busy);
  EXPECT_TRUE(t_.Exists(L"Rivlox.exe_VD"));
  EXPECT_FALSE(t_.Exists(L"sub\\deep\\x.dll_vd"));
}

// When the pending replacements cannot be read, no _VD file is taken for a leftover.
TEST_F(CleanTree, UnreadablePendingListKeepsEveryVdFile) {
  CleanupOptions o;
  // An empty optional says the list could not be read; an empty vector, as in
  // UnlistableFolderIsFalse, says nothing is pending.
  o.pendingRenameSources = [] { return std::optional<std::vector<std::wstring>>(); };
  EXPECT_TRUE(CleanUpdateFolder(t_.path().c_str(), o));
  EXPECT_TRUE(t_.Exists(L"Rivlox.exe_VD"));
  EXPECT_TRUE(t_.Exists(L"sub\\deep\\x.dll_vd"));
  EXPECT_TRUE(t_.Exists(L"VUpdate\\z.ini_VD"));
  // The self-update files go by their names, so the unreadable list does not protect them.
  EXPECT_FALSE(t_.Exists(L"VUpdate\\Update.inf"));
  EXPECT_FALSE(t_.Exists(L"VUpdate\\RivloSelf.DAT"));
}

TEST(CleanMissing, UnlistableFolderIsFalse) {
  testsupport::TempFolder t;
  CleanupOptions none;
  // An empty list of its own keeps the machine's registry out of this test.
  none.pendingRenameSources = [] { return std::vector<std::wstring>(); };
  EXPECT_FALSE(CleanUpdateFolder((t / L"not-there").c_str(), none));
  EXPECT_FALSE(CleanUpdateFolder(L"", none));
  EXPECT_FALSE(CleanUpdateFolder(nullptr, none));
  EXPECT_EQ(StartUpdateFolderCleanup(nullptr), nullptr);
}

// A replacement scheduled for the next restart keeps its source through the clean-up.
TEST(CleanWithRegistry, ScheduledReplacementSurvives) {
  const wchar_t kKey[] = L"SYSTEM\\CurrentControlSet\\Control\\Session Manager";
  // Must stand before MoveFileExW, which adds its pair to this machine-wide value.
  testsupport::SavedRegValue saved(HKEY_LOCAL_MACHINE, kKey, L"PendingFileRenameOperations");
  testsupport::TempFolder t;
  t.Write(L"Rivlox.exe_VD", std::string("new program"));
  t.Write(L"Rivlox.exe", std::string("old program"));
  t.Write(L"stale.dll_VD", std::string("left over"));
  ASSERT_TRUE(MoveFileExW((t / L"Rivlox.exe_VD").c_str(), (t / L"Rivlox.exe").c_str(),
                          MOVEFILE_DELAY_UNTIL_REBOOT | MOVEFILE_REPLACE_EXISTING));
  std::optional<std::vector<std::wstring>> sources = ReadPendingRenameSources();
  ASSERT_TRUE(sources.has_value());
  // The machine may have replacements of its own pending, so the test looks for its entry instead
  // of comparing the whole list.
  bool listed = false;
  for (const auto& s : *sources)
    if (CompareStringOrdinal(s.c_str(), -1, (t / L"Rivlox.exe_VD").c_str(), -1, TRUE) == CSTR_EQUAL)
      listed = true;
  EXPECT_TRUE(listed);
  // No options are passed here, so the pending list comes from the registry and not from a test's
  // function.
  EXPECT_TRUE(CleanUpdateFolder(t.path().c_str()));
  EXPECT_TRUE(t.Exists(L"Rivlox.exe_VD"));
  EXPECT_FALSE(t.Exists(L"stale.dll_VD"));
}

}  // namespace
