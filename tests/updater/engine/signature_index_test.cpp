// The signature-package index of a local source: the folder named by indexvqg.txt and
// what is refused there, the two index names, the section rules, the control files,
// names that try to leave the download folder, and the pause event.
#include <gtest/gtest.h>
#include <windows.h>
#include <zlib.h>

#include <string>

#include "core_fixture.h"
#include "install_fixture.h"
#include "scoped_handle.h"
#include "signature_index.h"
#include "signature_test_util.h"
#include "update_data.h"
#include "update_item.h"

using namespace install_test;
using namespace signature_test;
using core_test::Bytes;
using core_test::Decimal;
using core_test::Exists;
using core_test::ReadBytes;
using core_test::WriteBytes;

namespace {

// Runs the reader on its own thread so that a test can watch it wait. The path is only borrowed:
// the caller's string must live until the thread has ended.
DWORD WINAPI ReadIndexThread(void* path) {
  return ReadSignatureIndex(true, static_cast<const wchar_t*>(path), kTypeSignature);
}

}  // namespace

// g_UpdateData is global and outlives a test, so the folder is emptied here. A test that needs one
// sets it directly or goes through ReadVqgIndexFolder.
class SignatureIndex : public InstallRun {
 protected:
  void SetUp() override {
    InstallRun::SetUp();
    g_UpdateData.nSourceMode = SOURCE_LOCAL_FOLDER;
    g_UpdateData.strSignIndexFolder.clear();
  }
};

// An accepted name keeps its own trailing slash and gets a backslash only when it has none: "vqg"
// becomes "vqg\", while "vqg/" stays as written. A ".." is refused in the middle of a path as well
// as at its start.
TEST_F(SignatureIndex, OnlyAFolderBelowTheSourceIsTaken) {
  const struct {
    const wchar_t* p0;
    bool ok;
    const wchar_t* folder;
  } cases[] = {
      {L"vqg/", true, L"vqg/"},
      {L"vqg", true, L"vqg\\"},
      {L"sig\\pkg\\", true, L"sig\\pkg\\"},
      {L"..\\x\\", false, L""},
      {L"vqg/../../x/", false, L""},
      {L".", false, L""},
      {L"", false, L""},
      {L"C:\\x\\", false, L""},
      {L"\\x\\", true, L"\\x\\"},  // the same folder as "x\"
  };
  for (const auto& c : cases) {
    // Each round overwrites indexvqg.txt but not the global folder, so a refused name must also
    // clear what the round before stored: "..\x\" follows "sig\pkg\" and still has to end with an
    // empty folder.
    WriteIndexVqg(dl_.path(), c.p0);
    EXPECT_EQ(ReadVqgIndexFolder(), c.ok) << c.p0;
    EXPECT_EQ(g_UpdateData.strSignIndexFolder, c.folder) << c.p0;
  }
  DeleteFileW((dl_ / L"indexvqg.txt").c_str());
  // The stale value is planted so that the empty result below proves a missing file clears the
  // folder, not merely that nothing was written.
  g_UpdateData.strSignIndexFolder = L"stale\\";
  EXPECT_FALSE(ReadVqgIndexFolder());
  EXPECT_EQ(g_UpdateData.strSignIndexFolder, L"");
}

TEST_F(SignatureIndex, WithoutAFolderTheMainIndexIsNeverRead) {
  // The source's own index.dat beside a main index.txt that must stay as it is.
  const std::wstring text = L"[pkg]\r\nFN=a.vqg\r\nFS=1\r\nSFS=1\r\nVer=1\r\nC=1\r\nSFN=a.vqg\r\n";
  ASSERT_TRUE(PackIndex(dl_ / L"index.dat", text));
  // Unpacking writes the text beside the packed index under the same base name, so index.dat in
  // this folder would land on this very file.
  WriteBytes(dl_ / L"index.txt", "main index");
  EXPECT_FALSE(ReadVqgIndexFolder());
  EXPECT_FALSE(UnpackLocalIndex((dl_ / L"index.dat").c_str(), kTypeSignature));
  EXPECT_EQ(ReadBytes(dl_ / L"index.txt"), "main index");
  EXPECT_EQ(g_VqgIndexState.candidates, nullptr);
  EXPECT_EQ(g_UpdateItemList.head, nullptr);
}

// Both known names fill the candidates, but only index.dat also fills the outdated list. Any other
// name is refused before either list is touched.
TEST_F(SignatureIndex, TheIndexNameDecidesWhetherOutdatedCopiesAreCollected) {
  WriteIndexVqg(dl_.path(), L"vqg/");
  ASSERT_TRUE(ReadVqgIndexFolder());
  core_test::MakeFolders(dl_ / L"vqg\\");
  const std::wstring text = PackageSection(L"a", L"a.vqg", L"Ver=1\r\n");
  for (const wchar_t* name : {L"index.dat", L"indexall.dat", L"other.dat"}) {
    // The state is global: without this, candidates from the indexall.dat round would still be
    // there when other.dat is expected to leave none.
    FreeVqgIndexState();
    ASSERT_TRUE(PackIndex(dl_ / (std::wstring(L"vqg\\") + name), text));
    const bool known = std::wstring(name) != L"other.dat";
    EXPECT_EQ(UnpackLocalIndex((dl_ / (std::wstring(L"vqg\\") + name)).c_str(), kTypeSignature),
              known)
        << name;
    const bool collect = std::wstring(name) == L"index.dat";
    EXPECT_EQ(g_VqgIndexState.outdatedCount, collect ? 1 : 0) << name;
    EXPECT_EQ(g_VqgIndexState.outdated != nullptr, collect) << name;
    EXPECT_EQ(g_VqgIndexState.candidates != nullptr, known) << name;
  }
  EXPECT_TRUE(Exists(dl_ / L"vqg\\index.txt"));
  EXPECT_TRUE(Exists(dl_ / L"vqg\\indexall.txt"));
}

TEST_F(SignatureIndex, SectionRules) {
  g_UpdateData.strSignIndexFolder = L"vqg/";
  // These bytes serve as the installed same.vqg and signs.ini, and their CRC goes into both
  // sections, so the two files count as current.
  const std::string current = Bytes(300, 9);
  core_test::MakeFolders(inst_ / L"vqg\\");
  WriteBytes(inst_ / L"vqg\\same.vqg", current);
  const std::wstring text =
      L"[SignStat]\r\nSignVirusCount=123456\r\n" +
      PackageSection(L"et3", L"et3.vqg", L"Ver=1\r\nET=3\r\n") +
      PackageSection(L"et2", L"et2.vqg", L"Ver=1\r\nET=2\r\n") +
      PackageSection(L"nover", L"nover.vqg", L"") + PackageSection(L"nofn", L"", L"Ver=1\r\n") +
      PackageSection(L"uf0", L"uf0.vqg", L"Ver=1\r\nUF=0\r\n") +
      PackageSection(L"same", L"same.vqg", L"Ver=1\r\nLP=%P\\vqg\\\r\n", Crc(current)) +
      PackageSection(L"signs", L"signs.ini", L"Ver=1\r\nRP=ctl/\r\nLP=%P\\vqg\\\r\n",
                     Crc(current)) +
      PackageSection(L"list", L"FileList.ini", L"Ver=1\r\nRP=ctl/\r\n");
  const std::wstring path = dl_ / L"sig.txt";
  ASSERT_TRUE(core_test::WriteIniUtf16(path, text));
  // signs.ini here is current: it is dropped but still names the control folder.
  WriteBytes(inst_ / L"vqg\\signs.ini", current);
  // The first argument asks for the outdated list, and the last is the type mask stamped on each
  // item, checked below on et3.
  ASSERT_TRUE(ReadSignatureIndex(true, path.c_str(), 0x40));
  VqgIndexState& s = g_VqgIndexState;
  EXPECT_EQ(s.SignVirusCount, 123456);
  // Items are put at the head of the list, so names come out in reverse order of the text. The
  // sections without a version, without a file name or with UF=0 are gone, and the control files
  // are no candidates.
  EXPECT_EQ(Names(s.candidates), (std::vector<std::wstring>{L"same.vqg", L"et2.vqg", L"et3.vqg"}));
  // same.vqg is a candidate but matches its installed copy, so it is missing here. FileList.ini is
  // the reverse case: outdated, yet not a candidate.
  EXPECT_EQ(Names(s.outdated),
            (std::vector<std::wstring>{L"FileList.ini", L"et2.vqg", L"et3.vqg"}));
  EXPECT_EQ(s.outdatedCount, 3);
  EXPECT_EQ(s.changed, 1);
  // The control folder is the index folder plus the section's RP: "vqg/" and "ctl/". It is kept
  // although signs.ini itself is current and leaves no item.
  EXPECT_EQ(s.signsFolder, L"vqg/ctl/");
  EXPECT_FALSE(s.signsItem);
  ASSERT_TRUE(s.fileListItem);
  const UpdateItem* et3 = FindItemInChain(s.candidates, L"et3.vqg");
  const UpdateItem* et2 = FindItemInChain(s.candidates, L"et2.vqg");
  // An ET of 3 is stored as 0, while 2 is kept.
  EXPECT_EQ(et3->ET, 0);
  EXPECT_EQ(et2->ET, 2);
  EXPECT_EQ(et3->typeMask, 0x40u);
  EXPECT_EQ(et3->RP, std::wstring(L"vqg/"));
  // The packages' files lie in the download folder whatever the source mode.
  EXPECT_EQ(et3->localFile, dl_ / L"vqg\\et3.vqg");
  EXPECT_EQ(et3->description, L"T420 %s %s");
  EXPECT_EQ(FindItemInChain(s.candidates, L"same.vqg")->outdated, 0);
  EXPECT_EQ(et3->outdated, 1);
}

// Both signs.ini sections are outdated because no copy is installed. The second must replace the
// item and its folder together, or the folder would point to the other file's place.
TEST_F(SignatureIndex, ALaterOutdatedControlFileReplacesTheKeptOne) {
  g_UpdateData.strSignIndexFolder = L"vqg/";
  const std::wstring text = PackageSection(L"s1", L"signs.ini", L"Ver=1\r\nRP=one/\r\n") +
                            PackageSection(L"s2", L"signs.ini", L"Ver=1\r\nRP=two/\r\n");
  const std::wstring path = dl_ / L"sig.txt";
  ASSERT_TRUE(core_test::WriteIniUtf16(path, text));
  // With false no outdated list is built, so the count stays 0, but the control files are still
  // picked up.
  ASSERT_TRUE(ReadSignatureIndex(false, path.c_str(), kTypeSignature));
  ASSERT_TRUE(g_VqgIndexState.signsItem);
  EXPECT_EQ(g_VqgIndexState.signsItem->section, std::wstring(L"s2"));
  EXPECT_EQ(g_VqgIndexState.signsFolder, L"vqg/two/");
  EXPECT_EQ(g_VqgIndexState.outdatedCount, 0);
}

// Each section tries one way out: RP, a drive letter, SFN or FN. In the last, "..\g.vqg" joined to
// "vqg\a\b\" would still lie inside the download folder, and it is refused all the same.
TEST_F(SignatureIndex, NamesThatLeaveTheDownloadFolderRejectTheSection) {
  g_UpdateData.strSignIndexFolder = L"vqg/";
  const std::wstring text =
      PackageSection(L"signs", L"signs.ini", L"Ver=1\r\nRP=..\\..\\x\\\r\n") +
      PackageSection(L"drive", L"d.vqg", L"Ver=1\r\nRP=C:\\x\\\r\n") +
      PackageSection(L"sfn", L"e.vqg", L"Ver=1\r\n", 1, L"..\\..\\..\\e.vqg") +
      PackageSection(L"fn", L"..\\..\\f.vqg", L"Ver=1\r\n") +
      PackageSection(L"lp", L"..\\g.vqg", L"Ver=1\r\nLP=%P\\vqg\\\r\nRP=a/b/\r\n");
  const std::wstring path = dl_ / L"sig.txt";
  ASSERT_TRUE(core_test::WriteIniUtf16(path, text));
  // A bad name costs only its own section; the read as a whole still succeeds.
  ASSERT_TRUE(ReadSignatureIndex(true, path.c_str(), kTypeSignature));
  EXPECT_EQ(g_VqgIndexState.candidates, nullptr);
  EXPECT_EQ(g_VqgIndexState.signsFolder, L"");
  EXPECT_FALSE(g_VqgIndexState.signsItem);
  EXPECT_EQ(g_VqgIndexState.outdatedCount, 0);
}

// The downloaded copy is checked against the section's CRC while the index is read. A match marks
// the item done at once; a file that isn't there leaves it new.
TEST_F(SignatureIndex, AVerifiedDownloadedCopyIsDone) {
  g_UpdateData.strSignIndexFolder = L"vqg/";
  const std::string bytes = Bytes(500, 3);
  core_test::MakeFolders(dl_ / L"vqg\\");
  WriteBytes(dl_ / L"vqg\\ok.vqg", bytes);
  const std::wstring text = PackageSection(L"ok", L"ok.vqg", L"Ver=1\r\n", Crc(bytes)) +
                            PackageSection(L"new", L"new.vqg", L"Ver=1\r\n");
  const std::wstring path = dl_ / L"sig.txt";
  ASSERT_TRUE(core_test::WriteIniUtf16(path, text));
  ASSERT_TRUE(ReadSignatureIndex(true, path.c_str(), kTypeSignature));
  EXPECT_EQ(FindItemInChain(g_VqgIndexState.candidates, L"ok.vqg")->state, kItemDone);
  EXPECT_EQ(FindItemInChain(g_VqgIndexState.candidates, L"new.vqg")->state, kItemNew);
}

// An absent file and an empty one both count as a failed read.
TEST_F(SignatureIndex, AMissingIndexLeavesNoCandidates) {
  EXPECT_FALSE(ReadSignatureIndex(true, (dl_ / L"none.txt").c_str(), kTypeSignature));
  const std::wstring empty = dl_ / L"empty.txt";
  WriteBytes(empty, "");
  EXPECT_FALSE(ReadSignatureIndex(true, empty.c_str(), kTypeSignature));
  EXPECT_EQ(g_VqgIndexState.candidates, nullptr);
}

TEST_F(SignatureIndex, ThePauseEventHoldsTheReaderBetweenSections) {
  g_UpdateData.strSignIndexFolder = L"vqg/";
  const std::wstring text =
      PackageSection(L"a", L"a.vqg", L"Ver=1\r\n") + PackageSection(L"b", L"b.vqg", L"Ver=1\r\n");
  const std::wstring path = dl_ / L"sig.txt";
  ASSERT_TRUE(core_test::WriteIniUtf16(path, text));
  // The reader finds the event by name, so it must exist before the thread starts. It is
  // manual-reset and unsignaled: one SetEvent then lets the reader pass all later sections too.
  platform::ScopedKernelHandle pause(CreateEventW(nullptr, TRUE, FALSE, kSignaturePauseEventName));
  ASSERT_TRUE(pause);
  platform::ScopedKernelHandle reader(
      CreateThread(nullptr, 0, ReadIndexThread, const_cast<wchar_t*>(path.c_str()), 0, nullptr));
  ASSERT_TRUE(reader);
  // A timeout is the wanted result here: the reader is still held after 300 ms, though two short
  // sections are all it has to read.
  EXPECT_EQ(WaitForSingleObject(reader.get(), 300), static_cast<DWORD>(WAIT_TIMEOUT));
  SetEvent(pause.get());
  // The 30 seconds are only an upper limit, as the wait returns once the thread ends. The global
  // list is looked at after that, so it needs no lock.
  EXPECT_EQ(WaitForSingleObject(reader.get(), 30000), static_cast<DWORD>(WAIT_OBJECT_0));
  EXPECT_EQ(Names(g_VqgIndexState.candidates), (std::vector<std::wstring>{L"b.vqg", L"a.vqg"}));
}
