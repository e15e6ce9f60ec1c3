// Walks of index trees built by tools/make_index_tree.py: the edition and language
// folders, the engine tree, leaves that cannot be read, child folders that try to
// leave the tree or name their own node, local copies, the child digests and the
// server files of every encoding type.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "checksums.h"
#include "core_fixture.h"
#include "run_state.h"
#include "decode.h"
#include "index_file.h"
#include "index_walk.h"
#include "suite_paths.h"
#include "update_data.h"
#include "update_item.h"
#include "update_log.h"

using namespace core_test;

namespace {

// Machine-wide key under HKLM, so creating or changing values here needs elevated rights, and a
// change would outlive the test process if it were not put back.
const wchar_t kAntivirusKey[] = L"Software\\Solvanta\\Antivirus";

// Sets or removes HKLM VersionTypes for one test and puts the old state back.
class VersionTypesScope {
 public:
  // A missing key, a missing value and a value that is not a DWORD all leave had_ false, and the
  // destructor then removes the value instead of writing old_ back.
  VersionTypesScope() {
    DWORD size = sizeof(old_);
    had_ = RegGetValueW(HKEY_LOCAL_MACHINE, kAntivirusKey, L"VersionTypes", RRF_RT_REG_DWORD,
                        nullptr, &old_, &size) == ERROR_SUCCESS;
  }
  ~VersionTypesScope() {
    if (had_) {
      Set(old_);
    } else {
      Remove();
    }
  }
  void Set(DWORD value) {
    HKEY key;
    // RegCreateKeyExW opens the key or creates it when it is missing, so Set also works on a
    // machine without the product. The ASSERT returns only from Set, before the uninitialised
    // handle can be used; the calling test goes on.
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, kAntivirusKey, 0, nullptr, 0, KEY_SET_VALUE,
                              nullptr, &key, nullptr),
              ERROR_SUCCESS);
    RegSetValueExW(key, L"VersionTypes", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value),
                   sizeof value);
    RegCloseKey(key);
  }
  // Deletes the value alone and leaves the key, even one that Set created.
  void Remove() { RegDeleteKeyValueW(HKEY_LOCAL_MACHINE, kAntivirusKey, L"VersionTypes"); }

 private:
  DWORD old_ = 0;
  bool had_ = false;
};

// Sorted, so the tests compare which items are listed and not their order in the linked list. A
// duplicate item would still show up as a repeated name.
std::vector<std::wstring> FileNames() {
  std::vector<std::wstring> v;
  for (UpdateItem* i = g_UpdateItemList.head; i; i = i->next) v.push_back(i->FN);
  std::sort(v.begin(), v.end());
  return v;
}

typedef std::vector<std::wstring> Names;

}  // namespace

// Each test gets its own download and install folders and a reset global run state, because the
// walk leaves its results in g_UpdateItemList and g_UpdateData.
class IndexWalk : public ::testing::Test {
 protected:
  IndexWalk() : dl_(L"wdl"), inst_(L"winst") {}
  void SetUp() override {
    testsupport::ResetRunState(dl_.path(), inst_.path());
    log_ = dl_ / L"UpdateLog.txt";
    GetUpdateLog().Open(log_.c_str());
  }
  // Runs before the TempFolder members are destroyed, so the log file inside dl_ is closed by the
  // time its folder goes away.
  void TearDown() override {
    GetUpdateLog().Close();
    ResetUpdateItemList(&g_UpdateItemList);
  }
  // Switches the run to a local folder source. lstrcpynW cuts a root longer than MAX_PATH - 1
  // characters and still terminates it.
  void LocalSource(const std::wstring& root) {
    g_UpdateData.nSourceMode = SOURCE_LOCAL_FOLDER;
    lstrcpynW(g_UpdateData.szLocalPath, root.c_str(), MAX_PATH);
  }

  TempFolder dl_, inst_;
  std::wstring log_;
};

TEST_F(IndexWalk, EditionAndLanguageFoldersPickOneChildEach) {
  VersionTypesScope vt;
  // The low 24 bits of 0x9000031 are 0x31, which selects the e31 child, so e30.dll must not appear
  // in the list.
  vt.Set(0x9000031);
  const std::wstring root = TreePath(L"editions");
  // -1 is a value the walk does not report for a leaf: 1 means the last leaf was read, 0 that it
  // was lost, and an untouched -1 that none was reached.
  int last = -1;
  EXPECT_EQ(LoadLocalIndexTree(root.c_str(), L"", L"", true, &last), 0);  // inner node
  EXPECT_EQ(last, 1);
  EXPECT_EQ(FileNames(), Names({L"a.dll", L"chs.dll", L"e31.dll"}));
  // The top node's control section was read and the list finished.
  EXPECT_EQ(g_UpdateData.strReadme, L"line one\r\nline two");
  EXPECT_EQ(g_UpdateData.strProgramComments, L"program note\r\n");
  EXPECT_EQ(g_UpdateData.dwTypeMask, 1u);
  UpdateItem* chs = FindItemByFileName(&g_UpdateItemList, L"chs.dll");
  ASSERT_TRUE(chs);
  // RP keeps the forward slashes of the index tree, while localFile is the same relative path with
  // backslashes below the download folder.
  EXPECT_STREQ(chs->RP, L"lang/chs/");
  EXPECT_EQ(chs->localFile, dl_ / L"lang\\chs\\chs.dll");
}

TEST_F(IndexWalk, EditionFolderFallsBackOnTheProductFile) {
  VersionTypesScope vt;
  // With neither the registry value nor the product file present, the walk settles on e30.
  vt.Remove();
  const std::wstring root = TreePath(L"editions");
  LoadLocalIndexTree(root.c_str(), L"", L"", true);
  EXPECT_EQ(FileNames(), Names({L"a.dll", L"chs.dll", L"e30.dll"}));
  testsupport::ResetRunState(dl_.path(), inst_.path());
  // Two bytes hold no version information, so the existence of trvpe.exe is enough to move the
  // choice from e30 to e31.
  ASSERT_TRUE(WriteBytes(inst_ / L"trvpe.exe", "MZ"));
  LoadLocalIndexTree(root.c_str(), L"", L"", true);
  EXPECT_EQ(FileNames(), Names({L"a.dll", L"chs.dll", L"e31.dll"}));
  // Only the low 24 bits name the edition; 0 there counts as no value.
  testsupport::ResetRunState(dl_.path(), inst_.path());
  // The product file has to go first: with it in place the fallback would pick e31, and the e30
  // expected below would not come out.
  DeleteFileW((inst_ / L"trvpe.exe").c_str());
  vt.Set(0x9000000);
  LoadLocalIndexTree(root.c_str(), L"", L"", true);
  EXPECT_EQ(FileNames(), Names({L"a.dll", L"chs.dll", L"e30.dll"}));
}

TEST_F(IndexWalk, EngineTreeFollowsEveryChildAndLeavesTheListOpen) {
  VersionTypesScope vt;
  vt.Set(0x9000031);
  // A marker value. Finishing the list replaces the mask, as the editions walk shows by ending
  // with 1, so 0x40 surviving proves that this walk left the list unfinished.
  g_UpdateData.dwTypeMask = 0x40;
  const std::wstring root = TreePath(L"engine");
  LoadLocalEngineIndexTree(root.c_str(), L"", L"", true);
  // Both editions and both languages are listed although VersionTypes names 31: the engine walk
  // does not choose between children.
  EXPECT_EQ(FileNames(), Names({L"eng30.dat", L"eng31.dat", L"engchs.dat", L"engenu.dat"}));
  EXPECT_EQ(g_UpdateItemList.NewUpdateSelfFirstFlag, 0);  // no control section
  EXPECT_TRUE(g_UpdateItemList.Readme.empty());
  EXPECT_EQ(g_UpdateData.dwTypeMask, 0x40u);  // not finished
  // The plain walk does not read indexengine.txt.
  testsupport::ResetRunState(dl_.path(), inst_.path());
  LoadLocalIndexTree(root.c_str(), L"", L"", true);
  EXPECT_TRUE(FileNames().empty());
}

TEST_F(IndexWalk, ALeafThatCannotBeReadLosesTheWholeRun) {
  // The unreadable leaf comes once after and once before a good one, so neither items already
  // listed nor items found later may survive the loss.
  for (const wchar_t* tree : {L"lost_last", L"lost_first"}) {
    testsupport::ResetRunState(dl_.path(), inst_.path());
    int last = -1;
    LoadLocalIndexTree(TreePath(tree).c_str(), L"", L"", true, &last);
    EXPECT_TRUE(FileNames().empty()) << tree;
    EXPECT_EQ(last, 0) << tree;
    EXPECT_EQ(g_UpdateItemList.runActive, 0) << tree;
    EXPECT_EQ(g_UpdateData.dwTypeMask, 0u) << tree;
  }
}

// Uses the lost_first tree of the test above with only the source mode changed. There the lost
// leaf emptied the list; here b.dll stays, and last is 1 because the leaf after the lost one was
// read.
TEST_F(IndexWalk, ALocalFolderKeepsWhatOtherLeavesGave) {
  LocalSource(TreePath(L"lost_first"));
  int last = -1;
  LoadLocalIndexTree(g_UpdateData.szLocalPath, L"", L"", true, &last);
  EXPECT_EQ(FileNames(), Names({L"b.dll"}));
  EXPECT_EQ(last, 1);
}

TEST_F(IndexWalk, ChildFoldersMustLieBelowTheirNode) {
  int last = -1;
  LoadLocalIndexTree(TreePath(L"escape").c_str(), L"", L"", true, &last);
  // Only ok/ and loop/leaf/ are walked: none of the escaping or self-naming
  // children was read (reading one would have lost the run).
  EXPECT_EQ(FileNames(), Names({L"deep.dll", L"ok.dll"}));
  EXPECT_EQ(g_UpdateItemList.runActive, 1);
  EXPECT_EQ(last, 1);
  UpdateItem* deep = FindItemByFileName(&g_UpdateItemList, L"deep.dll");
  ASSERT_TRUE(deep);
  // RP grows by one folder per level: loop/ from the top node, then leaf/ from the node below it.
  EXPECT_STREQ(deep->RP, L"loop/leaf/");
}

TEST_F(IndexWalk, AChildCountWithoutChildrenEndsTheWalk) {
  int last = -1;
  EXPECT_EQ(LoadLocalIndexTree(TreePath(L"nochild").c_str(), L"", L"", true, &last), 0);
  EXPECT_EQ(last, -1);  // no leaf was read
  EXPECT_TRUE(FileNames().empty());
}

TEST_F(IndexWalk, LocalCopiesAreVerified) {
  LocalSource(TreePath(L"local"));
  LoadLocalIndexTree(g_UpdateData.szLocalPath, L"", L"", true);
  UpdateItem* good = FindItemByFileName(&g_UpdateItemList, L"good.dll");
  UpdateItem* bad = FindItemByFileName(&g_UpdateItemList, L"bad.dll");
  UpdateItem* sub = FindItemByFileName(&g_UpdateItemList, L"sub.dll");
  ASSERT_TRUE(good && bad && sub);
  EXPECT_EQ(good->state, kItemDone);
  // A copy that fails its check keeps its place in the list as kItemFailed and raises
  // localCopyFailed, while its neighbours still reach kItemDone.
  EXPECT_EQ(bad->state, kItemFailed);
  EXPECT_EQ(sub->state, kItemDone);
  // With a local source, localFile points into the source tree itself and not into the download
  // folder.
  EXPECT_EQ(sub->localFile, TreePath(L"local") + L"bin\\sub\\sub.dll");
  EXPECT_EQ(g_UpdateItemList.localCopyFailed, 1);
}

TEST_F(IndexWalk, ChildDigestsOfTheToolMatchTheUpdaters) {
  const std::wstring root = TreePath(L"editions");
  const std::wstring top = root + L"index.txt";
  const wchar_t* children[] = {L"bin\\", L"lang\\", L"oem\\"};
  for (int n = 0; n < 3; ++n) {
    wchar_t key[8], expected[64];
    wsprintfW(key, L"m%d", n);
    GetPrivateProfileStringW(L"info", key, L"", expected, 64, top.c_str());
    std::wstring digest;
    ASSERT_TRUE(GetIndexFileDigest((root + children[n] + L"index.txt").c_str(), &digest));
    // Compared without regard to case, so upper and lower case hex digits count as equal.
    EXPECT_EQ(lstrcmpiW(digest.c_str(), expected), 0) << n;
  }
  // index.dat unpacks to the same index.txt.
  std::wstring out = dl_ / L"index.txt";
  ASSERT_TRUE(UnpackIndexFile((root + L"lang\\chs\\index.dat").c_str(), out.c_str()));
  EXPECT_EQ(ReadBytes(out), ReadBytes(root + L"lang\\chs\\index.txt"));
}

TEST_F(IndexWalk, ServerFilesOfEveryEncodingDecodeToTheirCrc) {
  const std::wstring leaf = TreePath(L"encodings") + L"bin\\";
  const std::wstring index = leaf + L"index.txt";
  for (int et = 0; et <= 4; ++et) {
    std::wstring section = L"et" + Decimal(et) + L".bin";
    // The item lives on the stack and is never linked into g_UpdateItemList, so TearDown does not
    // touch it.
    UpdateItem item;
    InitUpdateItem(&item);
    SetItemText(item.section, section.c_str());
    ASSERT_TRUE(ParseUpdateItem(index.c_str(), &item, L"", L"bin/")) << et;
    EXPECT_EQ(item.ET, et);
    // The decoder deletes what it decoded: work on a copy of the server file.
    MakeFolders(dl_ / L"bin");
    ASSERT_TRUE(CopyFileW((leaf + item.SFN).c_str(), item.serverFile.c_str(), FALSE)) << et;
    EXPECT_TRUE(DecodeDownloadedFile(&item));
    EXPECT_TRUE(CheckFileCrc32(ParseCrcText(item.C), item.localFile.c_str())) << et;
    // FS is the size after decoding, so this checks the unpacked length in addition to the CRC.
    EXPECT_EQ(ReadBytes(item.localFile).size(), item.FS);
  }
}

TEST_F(IndexWalk, PeVersionsFromTheToolDecideAgainstTheInstalledFile) {
  const std::wstring root = TreePath(L"pe");
  LoadLocalIndexTree(root.c_str(), L"", L"", true);
  ASSERT_EQ(FileNames(), Names({L"ver.dll"}));  // nothing installed: outdated
  EXPECT_EQ(g_UpdateItemList.head->CV, 0);
  EXPECT_STREQ(g_UpdateItemList.head->LP, (inst_.path() + L"bin\\").c_str());
  // Clears the item left by the first walk; otherwise ver.dll would still be listed and the empty
  // list expected below could not show that the installed copy was accepted.
  testsupport::ResetRunState(dl_.path(), inst_.path());
  MakeFolders(inst_ / L"bin");
  ASSERT_TRUE(CopyFileW((ProgramFolder() + L"vres_1_2_3_4.dll").c_str(),
                        (inst_ / L"bin\\ver.dll").c_str(), FALSE));
  LoadLocalIndexTree(root.c_str(), L"", L"", true);
  EXPECT_TRUE(FileNames().empty());  // same version, same CRC
}
