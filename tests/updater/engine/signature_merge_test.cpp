// The signature merge, module refresh and hot fix against the doubles of VQGMerge.DLL,
// vdevmgr.dll and VAHotFix.VHF: what each call receives, how the merge's answer changes
// the list and the type mask, an unknown required package, the local source's packages,
// the accounting of items, and a component built with another calling convention.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "core_fixture.h"
#include "double_journal.h"
#include "install.h"
#include "install_fixture.h"
#include "signature_index.h"
#include "signature_merge.h"
#include "signature_test_util.h"
#include "files.h"
#include "update_data.h"
#include "update_item.h"

using namespace install_test;
using namespace signature_test;
using core_test::Bytes;
using core_test::Decimal;
using core_test::MakeFolders;
using core_test::WriteBytes;

namespace {

// Keeps the order of the lines, which lets callers index the calls. A line shorter than the prefix
// compares unequal and is left out.
std::vector<std::wstring> Matching(const std::vector<std::wstring>& lines, const wchar_t* prefix) {
  std::vector<std::wstring> out;
  for (const auto& l : lines)
    if (l.compare(0, wcslen(prefix), prefix) == 0) out.push_back(l);
  return out;
}

}  // namespace

// The merge state and the update data are globals, so each test starts from known values. Tests
// script the doubles through Script and read back the calls they received through Journal.
class SignatureMerge : public InstallRun {
 protected:
  void SetUp() override {
    InstallRun::SetUp();
    g_UpdateData.nSourceMode = SOURCE_LOCAL_FOLDER;
    // The local source and the download folder are the same folder here, so a package written
    // below dl_ is seen as both.
    lstrcpynW(g_UpdateData.szLocalPath, dl_.path().c_str(), MAX_PATH);
    g_UpdateData.strSignIndexFolder = L"vqg/";
    // Starting with the program type alone makes it visible when a merge adds the signature bit to
    // the mask.
    g_UpdateData.dwTypeMask = kTypeProgram;
    // The flag stops a second application within one process, so a test that applied a merge would
    // otherwise block the next one.
    g_SignMerge.applied = false;
  }
  // Reads a signature index of the given packages (all outdated), with signs.ini and
  // FileList.ini items in vqg/ctl/ when asked.
  void ReadIndex(const std::vector<std::wstring>& packages, bool controlFiles) {
    std::wstring text = L"[SignStat]\r\nSignVirusCount=1\r\n";
    // Each name serves as section and file name. Nothing is installed under these names, so the
    // packages are read as outdated.
    for (const auto& p : packages) text += PackageSection(p, p, L"Ver=1\r\n");
    if (controlFiles) {
      text += PackageSection(L"signs", L"signs.ini", L"Ver=1\r\nRP=ctl/\r\n");
      text += PackageSection(L"list", L"FileList.ini", L"Ver=1\r\nRP=ctl/\r\n");
    }
    const std::wstring path = dl_ / L"sig.txt";
    ASSERT_TRUE(core_test::WriteIniUtf16(path, text));
    ASSERT_TRUE(ReadSignatureIndex(true, path.c_str(), kTypeSignature));
  }
  // Items are added at the head, so the expected lists in the tests name the newest item first.
  std::vector<std::wstring> ListNames() const { return Names(g_UpdateItemList.head); }
};

TEST_F(SignatureMerge, WithoutTheLibraryNothingIsMerged) {
  EXPECT_EQ(PrepareSignatureMerge(), kMergeNoLibrary);
  EXPECT_FALSE(g_SignMerge.libraryPresent);
  ApplySignatureMergeResult();
  EXPECT_FALSE(g_SignMerge.applied);
  EXPECT_EQ(g_UpdateData.dwTypeMask, static_cast<uint32_t>(kTypeProgram));
}

// The three scripts fail one step later each time: creating the object, Init, then Prepare. Each
// Script call replaces the one before, so the earlier failure no longer applies.
TEST_F(SignatureMerge, NoObjectOrAFailedInitFails) {
  InstallDouble(L"VQGMerge.DLL", L"VQGMerge.DLL");
  Script(L"[VQGMerge]\r\nCreate=0\r\n");
  EXPECT_EQ(PrepareSignatureMerge(), kMergeFailed);
  EXPECT_TRUE(g_SignMerge.libraryPresent);
  Script(L"[VQGMerge]\r\nInit=5\r\n");
  EXPECT_EQ(PrepareSignatureMerge(), kMergeFailed);
  EXPECT_FALSE(g_SignMerge.prepared);
  Script(L"[VQGMerge]\r\nPrepare=5\r\n");
  EXPECT_EQ(PrepareSignatureMerge(), kMergeFailed);
  // The flag is already set when Prepare fails, as it follows Init. It can't stand for a
  // successful merge; the return value has to be looked at.
  EXPECT_TRUE(g_SignMerge.prepared);
}

TEST_F(SignatureMerge, InitGetsTheFoldersAndOnlyTheControlFilesThatExist) {
  InstallDouble(L"VQGMerge.DLL", L"VQGMerge.DLL");
  ReadIndex({}, true);
  // The control folder comes from the index, "vqg/" plus "ctl/", with its slashes turned into
  // backslashes.
  const std::wstring folder = dl_ / L"vqg\\ctl\\";
  // This run comes before the control files are written. The index lists them, but Init must get
  // null for a file that isn't on disk.
  EXPECT_EQ(PrepareSignatureMerge(), kMergePrepared);
  MakeFolders(folder);
  WriteBytes(folder + L"signs.ini", "[x]\r\n");
  WriteBytes(folder + L"FileList.ini", "[x]\r\n");
  EXPECT_EQ(PrepareSignatureMerge(), kMergePrepared);
  const auto inits = Matching(Journal(), L"VQGMerge.Init");
  ASSERT_EQ(inits.size(), 2u);
  // The work folder is a "vqg\" below the control folder, not the package folder itself.
  const std::wstring common =
      L"VQGMerge.Init install=" + inst_.path() + L" work=" + folder + L"vqg\\ zero=0 ";
  EXPECT_EQ(inits[0], common + L"signs=(null) list=(null)");
  EXPECT_EQ(inits[1], common + L"signs=" + folder + L"signs.ini list=" + folder + L"FileList.ini");
  EXPECT_TRUE(core_test::Exists(folder + L"vqg"));
}

// The required names are taken in order: r1.vqg joins the list, zz.vqg is in no index and ends the
// walk, and r3.vqg is never reached although the index has it. The item already added stays, but
// the merge object is dropped.
TEST_F(SignatureMerge, AnUnknownRequiredPackageDropsTheMergeForGood) {
  InstallDouble(L"VQGMerge.DLL", L"VQGMerge.DLL");
  InstallDouble(L"vdevmgr.dll", L"vdevmgr.dll");
  Script(L"[VQGMerge]\r\nRequired=r1.vqg,zz.vqg,r3.vqg\r\n[vdevmgr]\r\nCount=1\r\n");
  ReadIndex({L"r1.vqg", L"r3.vqg"}, false);
  EXPECT_EQ(PrepareSignatureMerge(), kMergeUnknownFile);
  EXPECT_EQ(ListNames(), std::vector<std::wstring>{L"r1.vqg"});  // the first copy stays
  EXPECT_FALSE(g_SignMerge.prepared);
  EXPECT_EQ(g_SignMerge.object, nullptr);
  EXPECT_FALSE(SignatureMergeRequiresFiles());
  EXPECT_FALSE(IsSignatureMergeReady());

  // Giving up the merge must not stop the rest: the program item is still installed, and the
  // install step asks nothing of the merge.
  AddItem(L"prog.dll", Bytes(10, 1));
  EXPECT_EQ(InstallUpdates(), 1);
  ReleaseSignatureMerge();
  const auto calls = Matching(Journal(), L"VQGMerge.");
  EXPECT_TRUE(Matching(calls, L"VQGMerge.IsReady").empty());
  EXPECT_TRUE(Matching(calls, L"VQGMerge.Commit").empty());
  // The object was released when the unknown package was met. The later ReleaseSignatureMerge must
  // find nothing left to release, so the journal holds a single call.
  EXPECT_EQ(Matching(calls, L"VQGMerge.Release").size(), 1u);
}

TEST_F(SignatureMerge, RequiredPackagesJoinTheRun) {
  InstallDouble(L"VQGMerge.DLL", L"VQGMerge.DLL");
  Script(L"[VQGMerge]\r\nRequired=r1.vqg,r3.vqg\r\n");
  ReadIndex({L"r1.vqg", L"r3.vqg", L"other.vqg"}, false);
  // r3's downloaded copy is already current.
  UpdateItem* r3 = FindItemInChain(g_VqgIndexState.candidates, L"r3.vqg");
  const std::string bytes = Bytes(200, 5);
  MakeFolders(dl_ / L"vqg\\");
  WriteBytes(r3->localFile, bytes);
  SetItemText(r3->C, Decimal(Crc(bytes)).c_str());
  // The fixture may have counted items already, so the test compares with this value instead of a
  // fixed number.
  const int counted = g_UpdateData.nIncludedCounts[0];

  EXPECT_EQ(PrepareSignatureMerge(), kMergePrepared);
  // other.vqg is a candidate that the merge didn't ask for, so it stays out of the list.
  EXPECT_EQ(ListNames(), (std::vector<std::wstring>{L"r3.vqg", L"r1.vqg"}));
  EXPECT_EQ(FindItemByFileName(&g_UpdateItemList, L"r3.vqg")->state, kItemDone);
  EXPECT_EQ(FindItemByFileName(&g_UpdateItemList, L"r1.vqg")->state, kItemNew);
  EXPECT_EQ(g_UpdateData.dwTypeMask, static_cast<uint32_t>(kTypeProgram | kTypeSignature));
  EXPECT_EQ(g_UpdateData.nIncludedCounts[0], counted + 2);
  EXPECT_EQ(g_UpdateItemList.fileTypes[2].total, 40u);
  EXPECT_TRUE(SignatureMergeRequiresFiles());
}

// An offered path is matched to the index by its file name. m1.vqg is found and joins, gone.vqg is
// in no section and is skipped, and m2.vqg is known but not offered. The listed old.vqg is taken
// out.
TEST_F(SignatureMerge, AReadyMergeReplacesThePackagesByWhatItOffers) {
  InstallDouble(L"VQGMerge.DLL", L"VQGMerge.DLL");
  Script(L"[VQGMerge]\r\nAvailable=X:\\merged\\m1.vqg|X:\\merged\\gone.vqg\r\n");
  ReadIndex({L"m1.vqg", L"m2.vqg"}, true);
  // A package item of the index that the merge makes unnecessary.
  UpdateItem* listed = AddItem(L"old.vqg", Bytes(10, 1));
  listed->typeMask = kTypeSignature;
  EXPECT_EQ(PrepareSignatureMerge(), kMergePrepared);  // nothing required: applied at once
  EXPECT_TRUE(g_SignMerge.applied);
  EXPECT_EQ(ListNames(), (std::vector<std::wstring>{L"signs.ini", L"FileList.ini", L"m1.vqg"}));
  // The merged package and the control files need no download, so they enter as done, yet as
  // outdated so that they still count as changes.
  for (const UpdateItem* i = g_UpdateItemList.head; i; i = i->next) {
    EXPECT_EQ(i->state, kItemDone) << i->FN;
    EXPECT_EQ(i->outdated, 1) << i->FN;
  }
  EXPECT_EQ(g_UpdateData.dwTypeMask, static_cast<uint32_t>(kTypeProgram | kTypeSignature));

  // Applied once per process.
  ApplySignatureMergeResult();
  EXPECT_EQ(ListNames().size(), 3u);
  EXPECT_TRUE(IsSignatureMergeReady());
}

// IsReady answers like a status code: 0 means ready, so the 1 here means not ready. The package
// item is still dropped, but nothing offered takes its place and neither control file is added.
TEST_F(SignatureMerge, AMergeThatIsNotReadyOnlyDropsThePackages) {
  InstallDouble(L"VQGMerge.DLL", L"VQGMerge.DLL");
  Script(L"[VQGMerge]\r\nIsReady=1\r\nAvailable=X:\\m1.vqg\r\n");
  ReadIndex({L"m1.vqg"}, true);
  // The upper-case extension shows that package names are matched without regard to case.
  UpdateItem* listed = AddItem(L"old.VQG", Bytes(10, 1));
  listed->typeMask = kTypeSignature;
  // This item has the signature type but no package name, so the merge leaves it in the list.
  AddItem(L"keep.dat", Bytes(10, 2))->typeMask = kTypeSignature;
  EXPECT_EQ(PrepareSignatureMerge(), kMergePrepared);
  EXPECT_FALSE(g_SignMerge.applied);
  EXPECT_EQ(ListNames(), std::vector<std::wstring>{L"keep.dat"});
  EXPECT_FALSE(IsSignatureMergeReady());
}

TEST_F(SignatureMerge, TheInstallStepCommitsOnlyAReadyMerge) {
  for (int ready : {0, 1}) {
    // Each round gets a fresh fixture by hand, on top of the SetUp and TearDown that the framework
    // runs itself. Both must therefore stand being called twice in a row.
    SetUp();
    InstallDouble(L"VQGMerge.DLL", L"VQGMerge.DLL");
    InstallDouble(L"vdevmgr.dll", L"vdevmgr.dll");
    Script(L"[VQGMerge]\r\nIsReady=" + Decimal(ready) + L"\r\n[vdevmgr]\r\nCount=1\r\n");
    ReadIndex({}, false);
    ASSERT_EQ(PrepareSignatureMerge(), kMergePrepared);
    AddItem(L"prog.dll", Bytes(10, 1));
    EXPECT_EQ(InstallUpdates(), 1);
    const auto journal = Journal();
    const auto commits = Matching(journal, L"VQGMerge.Commit");
    EXPECT_EQ(commits.size(), ready == 0 ? 1u : 0u) << ready;
    // The modules are refreshed before the commit.
    if (ready == 0) {
      // The commit has to be the very last call, after the module manager was released.
      EXPECT_EQ(journal.back(), L"VQGMerge.Commit");
    }
    TearDown();
    // The journal would otherwise carry the first round's commit into the second, where none is
    // expected.
    DeleteFileW(journal_.c_str());
  }
}

TEST_F(SignatureMerge, LocalPackagesThatDifferFromTheInstalledOnesBecomeItems) {
  const std::string same = Bytes(300, 1);
  // A CRC below 10^9, so its ten-character form starts with a blank.
  std::string changed;
  // The loop condition also fills the variable, so the body is empty. About one CRC in four is
  // below 10^9, so a fitting seed is soon found.
  for (uint32_t seed = 2; Crc(changed = Bytes(400, seed)) >= 1000000000u; ++seed) {
  }
  // The first "vqg" is the index folder, the second the package folder below it.
  MakeFolders(dl_ / L"vqg\\vqg\\");
  MakeFolders(inst_ / L"vqg\\");
  WriteBytes(dl_ / L"vqg\\vqg\\a.vqg", same);
  WriteBytes(inst_ / L"vqg\\a.vqg", same);
  WriteBytes(dl_ / L"vqg\\vqg\\b.vqg", changed);
  WriteBytes(inst_ / L"vqg\\b.vqg", same);
  WriteBytes(dl_ / L"vqg\\vqg\\readme.txt", "not a package");

  // Collecting is tied to a signature item that still waits. Without one the call does nothing,
  // even though b.vqg differs from the installed copy.
  EXPECT_FALSE(CollectLocalVqgFiles());  // no signature item waits
  UpdateItem* waiting = AddItem(L"sig.dat", Bytes(10, 3));
  waiting->typeMask = kTypeSignature;
  waiting->state = kItemNew;
  // The item is accounted before the call because collecting removes it again. The row total of
  // 400 below is b.vqg alone, with these 10 bytes taken back out.
  AccountItem(waiting, true);
  EXPECT_TRUE(CollectLocalVqgFiles());
  ASSERT_EQ(ListNames(), std::vector<std::wstring>{L"b.vqg"});
  const UpdateItem* b = g_UpdateItemList.head;
  wchar_t c[20];
  _snwprintf(c, 20, L"%10u", Crc(changed));
  // _snwprintf writes no terminator when the text fills the buffer.
  c[19] = 0;
  EXPECT_EQ(std::wstring(b->C), c);
  EXPECT_EQ(b->C[0], L' ');
  // Both sizes are the plain file size, as a package from the local source is used as it lies
  // there.
  EXPECT_EQ(b->FS, 400u);
  EXPECT_EQ(b->SFS, 400u);
  EXPECT_EQ(b->state, kItemDone);
  EXPECT_EQ(b->CV, 3);
  EXPECT_EQ(b->NUA, 2);
  EXPECT_EQ(std::wstring(b->RP), L"vqg\\vqg\\");
  EXPECT_EQ(std::wstring(b->LP), inst_ / L"vqg\\");
  EXPECT_EQ(b->localFile, dl_ / L"vqg\\vqg\\b.vqg");
  EXPECT_EQ(g_UpdateItemList.fileTypes[2].total, 400u);

  // Installing it checks the copy against C.
  g_UpdateData.dwTypeMask = kTypeSignature;
  EXPECT_EQ(ReplaceItemFiles(&g_UpdateItemList, false, nullptr), 1);
  EXPECT_EQ(core_test::ReadBytes(inst_ / L"vqg\\b.vqg"), changed);
}

// The size goes to the row of the item's type even when the item isn't included, as the engine
// case shows. Type 0x80 has no row, so only the count moves.
TEST_F(SignatureMerge, AccountingFollowsTheItemsTypeAndProductFlags) {
  const struct {
    uint32_t mask;
    int product;
    int AV;
    int include;
    int row;  // file-type row that gets the size, -1 none
  } cases[] = {
      {kTypeProgram, 1, 0, 1, 0}, {kTypeSignature, 1, 0, 1, 2}, {kTypeEngine, 0, 0, 0, 1},
      {kTypeProgram, 1, 2, 0, 0}, {0x80, 1, 0, 1, -1},
  };
  for (const auto& c : cases) {
    UpdateItem item;
    InitUpdateItem(&item);
    item.typeMask = c.mask;
    item.AV = c.AV;
    item.SFS = 1000;
    g_UpdateData.nProductFlags[0] = c.product;
    g_UpdateData.nIncludedCounts[0] = 5;
    // With rows at 100 and a size of 1000, the matching row reads 1100 after adding. Taking the
    // item back must restore 100 and a count of 5, or repeated changes would drift.
    for (auto& row : g_UpdateItemList.fileTypes) row.total = 100;
    AccountItem(&item, true);
    EXPECT_EQ(item.include, c.include);
    EXPECT_EQ(g_UpdateData.nIncludedCounts[0], 6);
    for (int r = 0; r < 3; ++r)
      EXPECT_EQ(g_UpdateItemList.fileTypes[r].total, r == c.row ? 1100u : 100u) << c.mask;
    AccountItem(&item, false);
    EXPECT_EQ(g_UpdateData.nIncludedCounts[0], 5);
    for (int r = 0; r < 3; ++r) EXPECT_EQ(g_UpdateItemList.fileTypes[r].total, 100u);
  }
  // The flag is global, so it is put back for the tests that follow.
  g_UpdateData.nProductFlags[0] = 1;
}

// The first call goes by type alone and takes s.dat, leaving p.vqg because it is a program item.
// The second goes by name and takes p.vqg.
TEST_F(SignatureMerge, RemovalBySignatureTypeOrPackageName) {
  AddItem(L"p.vqg", Bytes(10, 1));  // a program item named like a package
  AddItem(L"s.dat", Bytes(10, 2))->typeMask = kTypeSignature;
  AddItem(L"prog.dll", Bytes(10, 3));
  EXPECT_EQ(RemoveSignatureItems(), 1);
  EXPECT_EQ(ListNames(), (std::vector<std::wstring>{L"prog.dll", L"p.vqg"}));
  EXPECT_TRUE(RemovePackageItems());
  EXPECT_EQ(ListNames(), std::vector<std::wstring>{L"prog.dll"});
}

TEST_F(SignatureMerge, ModuleRefresh) {
  RefreshModules();  // no module manager: nothing happens
  EXPECT_TRUE(Journal().empty());
  InstallDouble(L"vdevmgr.dll", L"vdevmgr.dll");
  // The number is E_FAIL. With no manager created, there must be no module call and no Release
  // either.
  Script(L"[vdevmgr]\r\nCreate=-2147467259\r\nCount=3\r\n");
  RefreshModules();
  EXPECT_EQ(Journal(), std::vector<std::wstring>{L"vdevmgr.CreateModuleEx manager"});
  // Starts a new journal, so the next check sees the calls of the second run only.
  DeleteFileW(journal_.c_str());
  Script(L"[vdevmgr]\r\nCount=3\r\n");
  RefreshModules();
  EXPECT_EQ(Journal(),
            (std::vector<std::wstring>{L"vdevmgr.CreateModuleEx manager", L"vdevmgr.GetModuleCount",
                                       L"vdevmgr.RefreshModule 0 0", L"vdevmgr.RefreshModule 1 0",
                                       L"vdevmgr.RefreshModule 2 0", L"vdevmgr.Release"}));
}

// Walks through the outcomes in the order they can occur: no file, a file that can't be loaded, a
// module without the entry point, a call that succeeds and a call that answers 0.
TEST_F(SignatureMerge, HotFixResults) {
  EXPECT_EQ(RunHotFix(), kHotFixNotLoaded);
  EXPECT_TRUE(Journal().empty());
  WriteBytes(inst_ / L"VAHotFix.VHF", "not a module");
  EXPECT_EQ(RunHotFix(), kHotFixNotLoaded);
  // Another double put under the hot fix's name is a loadable module that lacks the export.
  InstallDouble(L"vdevmgr.dll", L"VAHotFix.VHF");
  EXPECT_EQ(RunHotFix(), kHotFixNoExport);
  InstallDouble(L"VAHotFix.VHF", L"VAHotFix.VHF");
  EXPECT_EQ(RunHotFix(), kHotFixRan);
  Script(L"[VAHotFix]\r\nResult=0\r\n");
  EXPECT_EQ(RunHotFix(), kHotFixFailed);
  // Only the last two runs reached the entry point, so the failed loads left no line.
  EXPECT_EQ(Journal(), (std::vector<std::wstring>{L"VAHotFix 0", L"VAHotFix 0"}));
}

// In 32-bit code a cdecl function leaves its arguments for the caller to remove, while a stdcall
// function removes them itself. A mismatch moves the stack pointer on each call, so a hundred
// calls make even a small shift add up.
TEST_F(SignatureMerge, AComponentOfTheOtherCallingConventionLeavesTheStackWhole) {
  InstallDouble(L"VAHotFixCdecl.VHF", L"VAHotFix.VHF");
  Script(L"[VAHotFix]\r\nResult=7\r\n");
  SetEnvironmentVariableW(doubles::kJournalVariable, nullptr);
  // volatile forces a real load and store on each round, so the sum depends on the stack frame
  // staying intact.
  volatile int sum = 0;
  for (int i = 0; i < 100; ++i) sum += RunHotFix() == kHotFixRan ? 1 : 0;
  EXPECT_EQ(sum, 100);
}
