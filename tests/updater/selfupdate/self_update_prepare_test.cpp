// The updater's preparation of a self-update: the list and the helper land in the
// program's own VUpdate folder whatever the source, the list's pairs and values, every
// reason to refuse, paths outside the ANSI code page, the install step's hand-over, and
// the helper's image (size, subsystem, imports).
#include <gtest/gtest.h>
#include <windows.h>

#include <set>
#include <string>

#include "checksums.h"
#include "core_fixture.h"
#include "run_state.h"
#include "install.h"
#include "rivloself_image.h"
#include "self_update.h"
#include "suite_paths.h"
#include "update_data.h"
#include "update_item.h"
#include "update_log.h"

using core_test::Bytes;
using core_test::Crc;
using core_test::Decimal;
using core_test::Exists;
using core_test::ReadBytes;
using core_test::TempFolder;
using core_test::WriteBytes;

namespace {

std::wstring Value(const std::wstring& list, const wchar_t* key) {
  wchar_t text[2048];
  GetPrivateProfileStringW(L"UpdateSelf", key, L"<none>", text, 2048, list.c_str());
  return text;
}

// Built from pointer and length, because a program image holds zero bytes that would end a plain C
// string early.
std::string Image() {
  return std::string(reinterpret_cast<const char*>(RivloSelfImageBytes()), RivloSelfImageSize());
}

// The DLL names of a 32-bit image's import table.
std::set<std::string> ImportedDlls(const std::string& image) {
  std::set<std::string> names;
  auto at = [&](size_t offset) { return image.data() + offset; };
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(at(0));
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS32*>(at(dos->e_lfanew));
  const auto* sections = IMAGE_FIRST_SECTION(nt);
  // The image is the raw file, not a loaded module, so each RVA has to be turned into a file
  // offset through the section that covers it. With VirtualAddress 0x2000 and PointerToRawData
  // 0x600, RVA 0x2010 becomes 0x610. An RVA outside every section gives 0, the start of the file.
  auto offsetOf = [&](DWORD rva) -> size_t {
    for (int i = 0; i < nt->FileHeader.NumberOfSections; ++i) {
      const auto& s = sections[i];
      if (rva >= s.VirtualAddress && rva < s.VirtualAddress + s.SizeOfRawData)
        return rva - s.VirtualAddress + s.PointerToRawData;
    }
    return 0;
  };
  const DWORD importRva =
      nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT].VirtualAddress;
  // The import table carries no count; a descriptor whose Name is 0 ends it.
  for (auto* d = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(at(offsetOf(importRva))); d->Name;
       ++d) {
    std::string name = at(offsetOf(d->Name));
    // DLL names in an import table may be in either case, while the allowed set is lower case. The
    // cast to unsigned char is needed because tolower is undefined for negative values.
    for (auto& c : name) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    names.insert(name);
  }
  return names;
}

}  // namespace

// Keeps downloads (dl_), the program's folder (inst_) and the log (work_) apart, so a test can
// tell which folder a file landed in. The engine works on globals, so SetUp and TearDown have to
// put them back around each run.
class PrepareSelfUpdateTest : public ::testing::Test {
 protected:
  PrepareSelfUpdateTest() : dl_(L"sdl"), inst_(L"sinst"), work_(L"swork") {}
  void SetUp() override {
    testsupport::ResetRunState(dl_.path(), inst_.path());
    GetUpdateLog().Open((work_ / L"UpdateLog.txt").c_str());
    UpdateData& d = g_UpdateData;
    // The state in which a preparation may succeed: a self-update is pending and no download has
    // failed. The ready flag starts at 0, so a 1 seen later was set by the preparation itself.
    d.bSelfUpdatePending = 1;
    d.bDownloadFailed = 0;
    d.bSelfUpdaterReady = 0;
    CopyToField(d.szCommandLine, L"/AutoRun /custom");
    list_ = inst_ / L"VUpdate\\Update.inf";
    helper_ = inst_ / L"VUpdate\\RivloSelf.DAT";
  }
  void TearDown() override {
    GetUpdateLog().Close();
    ResetUpdateItemList(&g_UpdateItemList);
    g_UpdateData.bSelfUpdatePending = 0;
    // One test switches the source mode to a local folder; as a global it would carry over into
    // the next test.
    g_UpdateData.nSourceMode = SOURCE_INTERNET;
  }
  // Puts the item at the head of the list, so the list runs in reverse order of the calls. The
  // returned pointer lets a test spoil one field after a valid item has been built.
  UpdateItem* AddItem(const std::wstring& fn, const std::string& bytes, int ur = 1) {
    UpdateItem* item = NewUpdateItem();
    SetItemText(item->FN, fn.c_str());
    SetItemText(item->LP, inst_.path().c_str());
    // The checksum comes from the bytes passed in, not from the file, so a file rewritten later no
    // longer matches it.
    SetItemText(item->C, Decimal(Crc(bytes)).c_str());
    item->localFile = dl_ / fn;
    WriteBytes(item->localFile, bytes);
    item->state = kItemDone;
    item->UR = ur;
    item->outdated = 1;
    item->typeMask = kTypeProgram;
    item->next = g_UpdateItemList.head;
    g_UpdateItemList.head = item;
    return item;
  }
  TempFolder dl_, inst_, work_;
  std::wstring list_, helper_;
};

TEST_F(PrepareSelfUpdateTest, WritesTheListAndTheHelperIntoTheProgramsFolder) {
  AddItem(L"Rivlox.exe", Bytes(1000, 1));
  AddItem(L"lang.dll", Bytes(500, 2));
  ASSERT_TRUE(PrepareSelfUpdate());
  EXPECT_EQ(g_UpdateData.bSelfUpdaterReady, 1);
  EXPECT_EQ(ReadBytes(list_).substr(0, 2), "\xFF\xFE");  // kept Unicode
  // Pairs in list order.
  EXPECT_EQ(Value(list_, L"SrcFile0"), dl_ / L"lang.dll");
  // lang.dll was added last and therefore heads the list, which makes it pair 0 and Rivlox.exe
  // pair 1.
  EXPECT_EQ(Value(list_, L"DesFile0"), inst_ / L"lang.dll");
  EXPECT_EQ(Value(list_, L"SrcFile1"), dl_ / L"Rivlox.exe");
  EXPECT_EQ(Value(list_, L"DesFile1"), inst_ / L"Rivlox.exe");
  // Pairs are numbered from 0 without a gap, so two items end at index 1 and the absent SrcFile2
  // marks the end.
  EXPECT_EQ(Value(list_, L"SrcFile2"), L"<none>");
  // The kept command line from SetUp follows "/CONTINUE ", so the restarted program sees that it
  // is resuming and still gets its own switches.
  EXPECT_EQ(Value(list_, L"Parameter"), L"/CONTINUE /AutoRun /custom");
  std::wstring exe;
  // The program to restart is named after the running module, here the test's own executable, and
  // not after an item in the list.
  ASSERT_TRUE(GetModuleFileNamePart(&exe));
  EXPECT_EQ(exe, L"selfupdate_prepare_test.exe");
  EXPECT_EQ(Value(list_, L"FullPathName"), inst_ / exe);
  EXPECT_EQ(ReadBytes(helper_), Image());
}

TEST_F(PrepareSelfUpdateTest, ALocalSourceIsNeverWrittenTo) {
  TempFolder source(L"ssrc");
  g_UpdateData.nSourceMode = SOURCE_LOCAL_FOLDER;
  // Download folder and local path both point at the source, so anything written relative to
  // either of them would show up there.
  lstrcpynW(g_szDownloadDir, source.path().c_str(), MAX_PATH);
  lstrcpynW(g_UpdateData.szLocalPath, source.path().c_str(), MAX_PATH);
  AddItem(L"Rivlox.exe", Bytes(100, 1));
  AddItem(L"notes.txt", Bytes(100, 2), 0);
  ASSERT_TRUE(PrepareSelfUpdate());
  EXPECT_TRUE(Exists(list_));
  EXPECT_TRUE(Exists(helper_));
  EXPECT_FALSE(Exists(source / L"Update.inf"));
  EXPECT_FALSE(Exists(source / L"RivloSelf.DAT"));
  EXPECT_FALSE(Exists(source / L"VUpdate"));
  // A local run logs the list of the updater's own files.
  bool logged = false;
  // The comparison is exact, including the lower case and the two trailing blanks. notes.txt was
  // added with UR 0 and does not appear in the expected line.
  for (const auto& line : core_test::LogLines(work_ / L"UpdateLog.txt"))
    logged |= line == L"t332rivlox.exe  ";
  EXPECT_TRUE(logged);
}

TEST_F(PrepareSelfUpdateTest, EveryReasonToRefuse) {
  const struct {
    const char* what;
    int pending;
    int downloadFailed;
    int state;
    bool changeCopy;
    size_t folderChars;  // length of a sub-folder name in LP
  } cases[] = {
      {"no self-update pending", 0, 0, kItemDone, false, 0},
      {"a download failed", 1, 1, kItemDone, false, 0},
      {"an item not downloaded", 1, 0, kItemNew, false, 0},
      {"a copy that no longer matches", 1, 0, kItemDone, true, 0},
      {"a target the helper would read cut", 1, 0, kItemDone, false, 240},
  };
  for (const auto& c : cases) {
    // The framework calls SetUp and TearDown once around the whole test, so the loop calls them
    // itself to give each case fresh globals and an empty item list.
    SetUp();
    // A helper left behind by an earlier case would make the Exists check below fail for the wrong
    // reason.
    DeleteFileW(helper_.c_str());
    g_UpdateData.bSelfUpdatePending = c.pending;
    g_UpdateData.bDownloadFailed = c.downloadFailed;
    UpdateItem* item = AddItem(L"Rivlox.exe", Bytes(100, 1));
    item->state = c.state;
    // Only the file changes; item->C still holds the checksum of the original 100 bytes.
    if (c.changeCopy) WriteBytes(item->localFile, "changed");
    // The sub-folder name, its backslash and "Rivlox.exe" add 240 + 1 + 10 = 251 characters to the
    // path of inst_.
    if (c.folderChars)
      SetItemText(item->LP, (inst_.path() + std::wstring(c.folderChars, L'd') + L"\\").c_str());
    EXPECT_FALSE(PrepareSelfUpdate()) << c.what;
    EXPECT_EQ(g_UpdateData.bSelfUpdaterReady, 0) << c.what;
    EXPECT_FALSE(Exists(helper_)) << c.what;
    // A refused preparation has to stop the later start step too, since the program's exit path
    // calls it regardless of the result.
    EXPECT_FALSE(StartSelfUpdater()) << c.what;
    TearDown();
  }
}

TEST_F(PrepareSelfUpdateTest, AnOldListThatCannotBeDeletedStopsThePreparation) {
  AddItem(L"Rivlox.exe", Bytes(100, 1));
  core_test::MakeFolders(inst_ / L"VUpdate\\");
  core_test::WriteIniUtf16(list_, L"[UpdateSelf]\r\nSrcFile0=X:\\stale\r\nDesFile0=X:\\old\r\n");
  // Windows refuses to delete a read-only file, which forces the failure this test needs.
  SetFileAttributesW(list_.c_str(), FILE_ATTRIBUTE_READONLY);
  EXPECT_FALSE(PrepareSelfUpdate());
  EXPECT_FALSE(Exists(helper_));
  // The stale list is still there, so the missing helper is what shows that the preparation
  // stopped before its end.
  EXPECT_EQ(Value(list_, L"SrcFile0"), L"X:\\stale");
  // The attribute has to go again, or the list could not be deleted along with its folder.
  SetFileAttributesW(list_.c_str(), FILE_ATTRIBUTE_NORMAL);
}

TEST_F(PrepareSelfUpdateTest, AnOldListIsReplacedWhole) {
  core_test::MakeFolders(inst_ / L"VUpdate\\");
  // The old list has two pairs and the new one has one. Overwriting key by key would leave
  // SrcFile1 and DesFile1 behind, and the helper would take them as a second pair to copy.
  core_test::WriteIniUtf16(list_,
                           L"[UpdateSelf]\r\nSrcFile0=X:\\a\r\nDesFile0=X:\\b\r\n"
                           L"SrcFile1=X:\\stale\r\nDesFile1=X:\\old\r\n");
  AddItem(L"Rivlox.exe", Bytes(100, 1));
  ASSERT_TRUE(PrepareSelfUpdate());
  EXPECT_EQ(Value(list_, L"SrcFile0"), dl_ / L"Rivlox.exe");
  EXPECT_EQ(Value(list_, L"SrcFile1"), L"<none>");
}

TEST_F(PrepareSelfUpdateTest, PathsOutsideTheAnsiCodePageSurvive) {
  // Where the ANSI code page lacks these characters, a list stored as ANSI would turn them into
  // question marks and both paths would point nowhere.
  AddItem(L"升级程序.exe", Bytes(100, 1));
  ASSERT_TRUE(PrepareSelfUpdate());
  EXPECT_EQ(Value(list_, L"DesFile0"), inst_ / L"升级程序.exe");
  EXPECT_EQ(Value(list_, L"SrcFile0"), dl_ / L"升级程序.exe");
}

TEST_F(PrepareSelfUpdateTest, TheInstallStepHandsOverToTheSelfUpdate) {
  AddItem(L"Rivlox.exe", Bytes(100, 1));
  // Matches the typeMask AddItem gives its items, so the install step takes this one into account.
  g_UpdateData.dwTypeMask = kTypeProgram;
  EXPECT_EQ(InstallUpdates(), 1);
  EXPECT_FALSE(Exists(inst_ / L"Rivlox.exe"));  // nothing installed directly
  EXPECT_TRUE(Exists(helper_));
  // The item is still in the list as done, but its downloaded copy is gone, so the second call
  // cannot prepare it and reports 0.
  DeleteFileW((dl_ / L"Rivlox.exe").c_str());
  EXPECT_EQ(InstallUpdates(), 0);
}

TEST(SelfUpdaterImage, AWindowsProgramOfTheFixedSizeThatImportsOnlySystemDlls) {
  const std::string image = Image();
  ASSERT_EQ(image.size(), 53248u);
  // The embedded bytes must equal the RivloSelf.exe lying beside the test program; an embedded
  // copy left over from another build fails here.
  EXPECT_EQ(image, ReadBytes(core_test::ProgramFolder() + L"RivloSelf.exe"));
  ASSERT_EQ(image.substr(0, 2), "MZ");
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(image.data());
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS32*>(image.data() + dos->e_lfanew);
  EXPECT_EQ(nt->Signature, static_cast<DWORD>(IMAGE_NT_SIGNATURE));
  EXPECT_EQ(nt->FileHeader.Machine, IMAGE_FILE_MACHINE_I386);
  // A GUI program gets no console window when it is started.
  EXPECT_EQ(nt->OptionalHeader.Subsystem, IMAGE_SUBSYSTEM_WINDOWS_GUI);
  const std::set<std::string> allowed = {"kernel32.dll", "user32.dll",  "advapi32.dll",
                                         "shell32.dll",  "shlwapi.dll", "msvcrt.dll"};
  const std::set<std::string> imports = ImportedDlls(image);
  // Without this check an import table read wrongly as empty would pass the loop below without
  // testing anything.
  EXPECT_FALSE(imports.empty());
  for (const auto& dll : imports) EXPECT_TRUE(allowed.count(dll)) << dll;

  TempFolder out(L"simg");
  ASSERT_TRUE(WriteSelfUpdater((out / L"RivloSelf.DAT").c_str()));
  EXPECT_EQ(ReadBytes(out / L"RivloSelf.DAT"), image);
  // The folders in this path do not exist, so the file cannot be created and the failure has to
  // reach the caller.
  EXPECT_FALSE(WriteSelfUpdater((out / L"no\\such\\RivloSelf.DAT").c_str()));
}
