// The install step: copies and their check, files in use and their replacement at the
// next start (read back from PendingFileRenameOperations), the locked-application
// probe, driver folders, the step's result over several items, which items are
// touched, the pause between copy attempts, the replacement method and the reboot.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "core_fixture.h"
#include "index_file.h"
#include "install.h"
#include "install_fixture.h"
#include "scoped_handle.h"
#include "files.h"
#include "system.h"
#include "update_data.h"
#include "update_item.h"

using namespace install_test;
using core_test::Bytes;
using core_test::Decimal;
using core_test::ReadBytes;
using core_test::WriteBytes;

namespace {

// Holds a file open without sharing, as a running program holds its own file.
class HeldOpen {
 public:
  // OPEN_ALWAYS creates the file when it is absent, so ok() can be true without an earlier file at
  // the path. The share mode 0 makes every other open for reading, writing or deleting fail until
  // this object goes out of scope and closes its handle.
  explicit HeldOpen(const std::wstring& path)
      : handle_(CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr)) {}
  bool ok() const { return handle_.valid(); }

 private:
  platform::ScopedKernelHandle handle_;
};

bool HasPending(const std::wstring& from, const std::wstring& to) {
  return HasPendingRename(from, to);
}

// Looks at the target alone, so a test can show that nothing was scheduled for it under any source
// name. Letter case is ignored, as file names need.
bool AnyPendingTo(const std::wstring& to) {
  for (const auto& p : PendingRenames())
    if (lstrcmpiW(p.second.c_str(), to.c_str()) == 0) return true;
  return false;
}

// Starts at 0, which differs from EWX_REBOOT, so the reboot test passes only when RecordExit was
// really reached.
UINT g_exitFlags = 0;
// Stands in for the system's exit call with the same signature. Returning TRUE lets RebootSystem
// go through its success path while the machine keeps running.
BOOL WINAPI RecordExit(UINT flags, DWORD) {
  g_exitFlags = flags;
  return TRUE;
}

// Has the signature of MoveFileExW and fails every request, which is how a system without the
// right to schedule a rename looks to the install step.
BOOL WINAPI RefuseMove(const wchar_t*, const wchar_t*, DWORD) {
  return FALSE;
}

}  // namespace

class Install : public InstallRun {};

TEST_F(Install, AVerifiedCopyReplacesItsTarget) {
  const std::string bytes = Bytes(5000, 3);
  UpdateItem* item = AddItem(L"a.dll", bytes);
  WriteBytes(Target(L"a.dll"), "old");
  // CopyFile does not overwrite a read-only target, so the copy below can succeed only if
  // ReplaceFile deals with the attribute first.
  SetFileAttributesW(Target(L"a.dll").c_str(), FILE_ATTRIBUTE_READONLY);
  // Starts at a value that is neither 0 nor 1, so the 0 expected below must have been written by
  // ReplaceFile itself.
  int scheduled = 7;
  EXPECT_EQ(ReplaceFile(item, false, &scheduled), 1);
  EXPECT_EQ(scheduled, 0);
  EXPECT_EQ(ReadBytes(Target(L"a.dll")), bytes);
  EXPECT_TRUE(LogHas(L"T31 a.dll " + Target(L"a.dll")));
  EXPECT_EQ(g_UpdateData.bRebootNeeded, 0);
  // No recorded pause means the first copy attempt was enough.
  EXPECT_TRUE(sleeps_.empty());
}

TEST_F(Install, RebootFlagsAndCounts) {
  // The last two rows spell the same name in different case and both set the VQA flag, so the name
  // is matched without regard to case. With include 0 the file is still copied and logged, but the
  // installed count stays 0.
  const struct {
    const wchar_t* fn;
    int Rb;
    int include;
    unsigned text;
    int rebootNeeded;
    int installed;
    int vqaData;
  } cases[] = {
      {L"plain.dll", 0, 1, 31, 0, 1, 0},
      {L"boot.sys", 1, 1, 30, 1, 1, 0},
      {L"VQAData.DAT", 0, 1, 31, 0, 1, 1},
      {L"vqadata.dat", 0, 0, 31, 0, 0, 1},
  };
  for (const auto& c : cases) {
    // Each row starts from a fresh fixture state. The framework also calls SetUp before the body
    // and TearDown after it, so both must bear being run again on top of these calls.
    SetUp();
    UpdateItem* item = AddItem(c.fn, Bytes(100, 1));
    item->Rb = c.Rb;
    item->include = c.include;
    EXPECT_EQ(ReplaceUpdatedFiles(&g_UpdateItemList), 1) << c.fn;
    EXPECT_TRUE(LogHas(L"T" + Decimal(c.text) + L" " + c.fn + L" " + Target(c.fn))) << c.fn;
    EXPECT_EQ(g_UpdateData.bRebootNeeded, c.rebootNeeded) << c.fn;
    EXPECT_EQ(g_UpdateData.nInstalledCounts[0], c.installed) << c.fn;
    EXPECT_EQ(g_UpdateData.bVQADataInstalled, c.vqaData) << c.fn;
    TearDown();
  }
}

TEST_F(Install, ATargetInUseWithoutApplicationIsReplacedAtTheNextStart) {
  UpdateItem* item = AddItem(L"busy.dll", Bytes(3000, 4));
  WriteBytes(Target(L"busy.dll"), "old");
  HeldOpen held(Target(L"busy.dll"));
  ASSERT_TRUE(held.ok());
  EXPECT_EQ(ReplaceUpdatedFiles(&g_UpdateItemList), 1);
  EXPECT_EQ(sleeps_.size(), 3u);  // three copy attempts
  // The new bytes are stored beside the target under its name plus the first free number, here
  // busy.dll0, and only the rename onto busy.dll waits for the restart.
  EXPECT_TRUE(HasPending(Target(L"busy.dll0"), Target(L"busy.dll")));
  EXPECT_EQ(ReadBytes(Target(L"busy.dll0")), ReadBytes(item->localFile));
  EXPECT_TRUE(LogHas(L"T34 busy.dll " + Target(L"busy.dll")));
  EXPECT_EQ(g_UpdateData.bRebootNeeded, 1);  // SNR defaults to 1
  // A scheduled replacement counts as success, so the step returns 1 and no failure is noted.
  EXPECT_EQ(g_UpdateData.bInstallFailed, 0);
}

TEST_F(Install, EveryFileOfALockedApplicationWaitsForTheNextStart) {
  UpdateItem* busy = AddItem(L"app.exe", Bytes(2000, 5));
  UpdateItem* other = AddItem(L"app.dll", Bytes(2000, 6));
  UpdateItem* free = AddItem(L"free.dll", Bytes(2000, 7));
  // Items that share a NUA value are treated as one application. The third item keeps its default
  // and so must not be held back with the other two.
  busy->NUA = other->NUA = 7;
  // This alone changes the logged text for a delayed file: app.exe with the default of 1 gets text
  // 34, app.dll with 0 gets text 71.
  other->SNR = 0;
  // Only app.exe exists and is held. app.dll has no target and could be copied at once, so its
  // delay can come only from the group it belongs to.
  WriteBytes(Target(L"app.exe"), "old");
  HeldOpen held(Target(L"app.exe"));
  EXPECT_EQ(ReplaceUpdatedFiles(&g_UpdateItemList), 1);
  EXPECT_TRUE(IsLockedApplication(7));
  EXPECT_TRUE(sleeps_.empty());  // delayed at once, no copy attempts
  EXPECT_TRUE(HasPending(Target(L"app.exe0"), Target(L"app.exe")));
  EXPECT_TRUE(HasPending(Target(L"app.dll0"), Target(L"app.dll")));
  // Until the restart app.dll exists only as app.dll0. Placing it early would leave a new library
  // beside the old program.
  EXPECT_FALSE(IsExistingFile(Target(L"app.dll").c_str()));
  EXPECT_TRUE(LogHas(L"T34 app.exe " + Target(L"app.exe")));
  EXPECT_TRUE(LogHas(L"T71 app.dll " + Target(L"app.dll")));
  EXPECT_EQ(ReadBytes(Target(L"free.dll")), ReadBytes(free->localFile));
}

TEST_F(Install, AFailingItemFailsTheStepWhereverItStands) {
  // Both orders are needed: a loop that keeps just the last item's result would hide a failure at
  // the head, and one that keeps just the first would hide a failure at the tail.
  for (bool failingFirst : {true, false}) {
    SetUp();
    // The double writes its calls to the journal and is scripted with two modules, so a refresh
    // that should not happen would leave entries there.
    InstallDouble(L"vdevmgr.dll", L"vdevmgr.dll");
    Script(L"[vdevmgr]\r\nCount=2\r\n");
    // Added in reverse: the head of the list is looked at first.
    UpdateItem* bad = nullptr;
    if (!failingFirst) bad = AddItem(L"bad.dll", Bytes(100, 8));
    AddItem(L"good.dll", Bytes(100, 9));
    if (failingFirst) bad = AddItem(L"bad.dll", Bytes(100, 8));
    // With its downloaded copy gone the item still looks installable in the list, and the failure
    // comes up only when the file is copied.
    DeleteFileW(bad->localFile.c_str());
    EXPECT_EQ(ReplaceItemFiles(&g_UpdateItemList, false, nullptr), 0) << failingFirst;
    EXPECT_EQ(InstallUpdates(), 0) << failingFirst;
    // No module refresh after a failed step.
    EXPECT_TRUE(Journal().empty()) << failingFirst;
    EXPECT_EQ(g_UpdateData.bInstallFailed, 1);
    TearDown();
  }
}

TEST_F(Install, AMissingCopySchedulesNothing) {
  UpdateItem* item = AddItem(L"gone.dll", Bytes(100, 1));
  DeleteFileW(item->localFile.c_str());
  int scheduled = 0;
  EXPECT_EQ(ReplaceFile(item, false, &scheduled), 0);
  // A pause is recorded for each of the three attempts, the last one included.
  EXPECT_EQ(sleeps_.size(), 3u);
  EXPECT_EQ(scheduled, 0);
  // The numbered name is left out of the check on purpose: whichever number was tried, a missing
  // source must not leave a rename that would act on nothing or on a stale file at the next start.
  EXPECT_FALSE(AnyPendingTo(Target(L"gone.dll")));
  EXPECT_TRUE(LogHas(L"T33 gone.dll " + Target(L"gone.dll")));
  EXPECT_EQ(g_UpdateData.bInstallFailed, 1);
}

TEST_F(Install, ACopyThatFailsItsCheckIsReported) {
  UpdateItem* item = AddItem(L"crc.dll", Bytes(100, 1));
  SetItemText(item->C, L"12345");
  EXPECT_EQ(ReplaceItemFiles(&g_UpdateItemList, false, nullptr), 0);
  EXPECT_TRUE(LogHas(L"T32800 crc.dll " + Target(L"crc.dll")));
  EXPECT_EQ(g_UpdateData.bInstallFailed, 1);
  // The installed count goes up only for items that passed, so a copy that fails its check is
  // reported without being counted.
  EXPECT_EQ(g_UpdateData.nInstalledCounts[0], 0);
}

TEST_F(Install, TheRetryPauseIsOneTickLessOrAFixedPauseWhenSilent) {
  for (int silent : {0, 1}) {
    SetUp();
    g_UpdateData.bAutoRun = silent;
    UpdateItem* item = AddItem(L"p.dll", Bytes(10, 1));
    // Without a source every attempt fails, so the full series of pauses is recorded in both
    // modes.
    DeleteFileW(item->localFile.c_str());
    ReplaceFile(item, false, nullptr);
    // In silent mode the pause is a fixed 100 ms. Otherwise the expected value comes from the same
    // helper and clock tick as in the engine, because the tick length depends on the machine.
    const DWORD want = silent ? 100 : IndexSectionPauseMs(GetClockTickMs(), false);
    ASSERT_EQ(sleeps_.size(), 3u);
    for (DWORD ms : sleeps_) EXPECT_EQ(ms, want) << silent;
    EXPECT_LT(want, 1000u);
    TearDown();
  }
  // The last pass set this global to 1; it is put back so silent mode does not outlast the loop.
  g_UpdateData.bAutoRun = 0;
}

TEST_F(Install, LeftoverNumberedCopiesAreDeletedAndTheFirstNumberUsedAgain) {
  const std::wstring target = Target(L"x.dat");
  WriteBytes(target, "old");
  WriteBytes(target + L"0", "stale0");
  WriteBytes(target + L"1", "stale1");
  WriteBytes(dl_ / L"new.dat", "new");
  // Had the stale copies been kept, the first free number would have been 2 and the new bytes
  // would have gone to x.dat2. Instead numbers 0 and 1 are cleared and 0 is taken again.
  EXPECT_TRUE(ReplaceOnReboot(target.c_str(), (dl_ / L"new.dat").c_str()));
  EXPECT_EQ(ReadBytes(target + L"0"), "new");
  EXPECT_FALSE(IsExistingFile((target + L"1").c_str()));
  EXPECT_TRUE(HasPending(target + L"0", target));
}

TEST_F(Install, OtherPlatformsReportSuccessWithoutScheduling) {
  for (int method : {kReplaceOtherPlatform, kReplaceWin9xOld, kReplaceWinMe}) {
    g_UpdateData.nReplaceMethod = method;
    const std::wstring target = Target(L"9x" + Decimal(method) + L".dat");
    // The source does not exist, so a real copy or move would have failed. TRUE together with no
    // pending entry and no numbered copy shows that these methods return before touching a file.
    EXPECT_TRUE(ReplaceOnReboot(target.c_str(), (dl_ / L"none").c_str())) << method;
    EXPECT_FALSE(AnyPendingTo(target)) << method;
    EXPECT_FALSE(IsExistingFile((target + L"0").c_str())) << method;
  }
}

TEST_F(Install, AMoveTheSystemRefusesFailsTheItem) {
  SetDelayedMoveFunction(RefuseMove);
  UpdateItem* item = AddItem(L"deny.dll", Bytes(100, 1));
  int scheduled = 0;
  // Passing true asks for the delayed replacement straight away. Nothing holds the target, so a
  // plain copy would have worked and the 0 can only come from the refused move.
  EXPECT_EQ(ReplaceFile(item, true, &scheduled), 0);
  EXPECT_EQ(scheduled, 0);
  EXPECT_TRUE(LogHas(L"T33 deny.dll " + Target(L"deny.dll")));
  EXPECT_EQ(g_UpdateData.bInstallFailed, 1);
}

TEST_F(Install, DriverFilesAlsoGoToTheDriversFolderAndBesideTheProgram) {
  const std::string bytes = Bytes(4000, 2);
  UpdateItem* item = AddItem(L"flt.sys", bytes);
  SetItemText(item->LP, (inst_ / L"sub\\").c_str());
  // With this set one item has three destinations, and all of them must receive the same bytes for
  // the step to succeed.
  item->SDF = 1;
  EXPECT_EQ(ReplaceItemFiles(&g_UpdateItemList, false, nullptr), 1);
  EXPECT_EQ(ReadBytes(sys_ / L"drivers\\flt.sys"), bytes);
  EXPECT_EQ(ReadBytes(inst_ / L"flt.sys"), bytes);
  EXPECT_EQ(ReadBytes(inst_ / L"sub\\flt.sys"), bytes);
}

TEST_F(Install, ADriverInUseIsReplacedAtTheNextStart) {
  UpdateItem* item = AddItem(L"x.dll", Bytes(4000, 2));
  SetItemText(item->LP, (inst_ / L"sub\\").c_str());
  item->SDF = 1;
  const std::wstring driver = sys_ / L"drivers\\x.dll";
  WriteBytes(driver, "old");
  // Only the copy in the drivers folder is blocked. The other destinations are free, so the one
  // scheduled replacement belongs to the driver.
  HeldOpen held(driver);
  int scheduled = 0;
  EXPECT_EQ(ReplaceItemFiles(&g_UpdateItemList, false, &scheduled), 1);
  // The result and the out value are separate: 1 as the result says nothing failed, while 1 here
  // says that part of the work waits for a restart.
  EXPECT_EQ(scheduled, 1);
  EXPECT_TRUE(HasPending(driver + L"0", driver));
  EXPECT_TRUE(LogHas(L"T34 x.dll " + driver));
}

TEST_F(Install, OnlyVerifiedOutdatedItemsOfTheRunsTypesAreTouched) {
  // Every row after the first differs from it in a single column, so each refusal is tied to one
  // condition: the type, the outdated flag or the state.
  const struct {
    const wchar_t* what;
    int state;
    uint32_t mask;
    int outdated;
    bool installed;
  } cases[] = {
      {L"installable", kItemDone, kTypeProgram, 1, true},
      {L"other type", kItemDone, kTypeEngine, 1, false},
      {L"not outdated", kItemDone, kTypeProgram, 0, false},
      {L"state 0", kItemNew, kTypeProgram, 1, false},
      {L"state 1", kItemDownloading, kTypeProgram, 1, false},
      {L"state 2", kItemFailed, kTypeProgram, 1, false},
  };
  g_UpdateData.dwTypeMask = kTypeProgram | kTypeSignature;
  for (const auto& c : cases) {
    const std::wstring fn = std::wstring(c.what) + L".bin";
    UpdateItem* item = AddItem(fn, Bytes(50, 1));
    item->state = c.state;
    item->typeMask = c.mask;
    item->outdated = c.outdated;
  }
  // One installable item among the six is enough for this answer.
  EXPECT_FALSE(NothingToInstall());
  // Skipped items are not failures, so the result is 1 although only one of the six files is
  // copied.
  EXPECT_EQ(ReplaceUpdatedFiles(&g_UpdateItemList), 1);
  for (const auto& c : cases)
    EXPECT_EQ(IsExistingFile(Target(std::wstring(c.what) + L".bin").c_str()), c.installed)
        << c.what;
}

TEST_F(Install, NothingToInstallNeedsAnInstallableItem) {
  EXPECT_FALSE(NothingToInstall());  // empty list
  UpdateItem* item = AddItem(L"n.bin", Bytes(10, 1));
  item->outdated = 0;
  EXPECT_TRUE(NothingToInstall());
  item->outdated = 1;
  EXPECT_FALSE(NothingToInstall());
  EXPECT_EQ(InstallUpdates(), 1);
}

TEST_F(Install, AnEmptyListInstallsNothing) {
  // The result is 0 although NothingToInstall answers false for an empty list, so a caller cannot
  // tell this case apart by that function alone.
  EXPECT_EQ(InstallUpdates(), 0);
}

TEST_F(Install, ASuccessfulStepRefreshesTheModules) {
  InstallDouble(L"vdevmgr.dll", L"vdevmgr.dll");
  Script(L"[vdevmgr]\r\nCount=2\r\n");
  AddItem(L"m.dll", Bytes(10, 1));
  EXPECT_EQ(InstallUpdates(), 1);
  // The order matters as well as the calls: the manager is created, asked for its count, each
  // index below the count is refreshed, here 0 and 1, and the manager is released last.
  EXPECT_EQ(Journal(),
            (std::vector<std::wstring>{L"vdevmgr.CreateModuleEx manager", L"vdevmgr.GetModuleCount",
                                       L"vdevmgr.RefreshModule 0 0", L"vdevmgr.RefreshModule 1 0",
                                       L"vdevmgr.Release"}));
}

TEST(ReplaceMethod, FromThePlatformAndBuild) {
  EXPECT_EQ(ReplaceMethodForVersion(VER_PLATFORM_WIN32_NT, 7601), kReplaceNt);
  // On the Windows 9x line the high word of the build number repeats the version, one byte each
  // for major and minor: 0x0400 is 4.0, 0x040A is 4.10 and 0x045A is 4.90. The last of these
  // selects the separate method.
  EXPECT_EQ(ReplaceMethodForVersion(VER_PLATFORM_WIN32_WINDOWS, 0x04000000 | 950),
            kReplaceWin9xOld);
  EXPECT_EQ(ReplaceMethodForVersion(VER_PLATFORM_WIN32_WINDOWS, 0x040A0000 | 2222),
            kReplaceWin9xOld);
  EXPECT_EQ(ReplaceMethodForVersion(VER_PLATFORM_WIN32_WINDOWS, 0x045A0000 | 3000), kReplaceWinMe);
  EXPECT_EQ(ReplaceMethodForVersion(VER_PLATFORM_WIN32s, 0), kReplaceOtherPlatform);
  EXPECT_EQ(GetReplaceMethod(), kReplaceNt);
}

TEST(Reboot, EnablesTheShutdownPrivilegeAndRestarts) {
  // Must come before RebootSystem, or the test would restart the machine it runs on. Passing
  // nullptr at the end takes the recorder out again.
  SetExitWindowsFunction(RecordExit);
  EXPECT_TRUE(RebootSystem());
  EXPECT_EQ(g_exitFlags, static_cast<UINT>(EWX_REBOOT));
  SetExitWindowsFunction(nullptr);
}
