// Update items read from index files: every key and rejection rule, names that try
// to leave their folders, the ITEM rule and patch notes, the control section, the
// pause event, the progress message, the pause between sections, the download
// filter, the finished list, the two-pass mode and the path macros.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <thread>
#include <vector>

#include "base64.h"
#include "core_fixture.h"
#include "run_state.h"
#include "index_file.h"
#include "path_macros.h"
#include "suite_paths.h"
#include "update_data.h"
#include "update_item.h"
#include "update_log.h"
#include "version_compare.h"

using namespace core_test;

namespace {

// A valid item section that is always outdated (CV 4).
std::wstring Section(const std::wstring& name, const std::wstring& extra = L"",
                     const std::wstring& fn = L"") {
  // With fn empty, the section name doubles as FN and as the stem of SFN, so Section(L"a.dll")
  // fetches "a.dll.z". Pass fn when the section name must differ from the file name.
  return L"[" + name + L"]\r\nFN=" + (fn.empty() ? name : fn) +
         L"\r\nFS=10\r\nSFS=20\r\nCV=4\r\nC=12345\r\nSFN=" + (fn.empty() ? name : fn) + L".z\r\n" +
         extra;
}

// The pointers are borrowed from the global list and become invalid once it is reset or cleared.
std::vector<UpdateItem*> Items() {
  std::vector<UpdateItem*> v;
  for (UpdateItem* i = g_UpdateItemList.head; i; i = i->next) v.push_back(i);
  return v;
}

// Reports section names in list order, which is the reverse of index order because new items go to
// the head.
std::vector<std::wstring> Names() {
  std::vector<std::wstring> v;
  for (UpdateItem* i = g_UpdateItemList.head; i; i = i->next) v.push_back(i->section);
  return v;
}

// Packs two version parts the way versionHigh and versionLow hold them: High(10000, 20000) is
// 10000 * 65536 + 20000 = 655380000.
uint32_t High(int a, int b) {
  return uint32_t(a) << 16 | uint32_t(b);
}

// The pacing hooks are plain functions with no context argument, so the tests feed the tick and
// collect the sleeps through these globals. Each test sets or clears them itself before use.
std::vector<DWORD> g_sleeps;
void RecordSleep(DWORD ms) {
  g_sleeps.push_back(ms);
}
uint32_t g_tick = 15;
uint32_t InjectedTick() {
  return g_tick;
}

}  // namespace

// Gives each test a download folder, an install folder and a folder for index files and the log.
// The reader works on global state, so SetUp points that state at the new folders and TearDown
// empties the list and removes the injected pacing; otherwise one test's items or hooks would
// reach the next.
class IndexFile : public ::testing::Test {
 protected:
  IndexFile() : dl_(L"dl"), inst_(L"inst"), idx_(L"idx") {}
  void SetUp() override {
    testsupport::ResetRunState(dl_.path(), inst_.path());
    log_ = idx_ / L"UpdateLog.txt";
    GetUpdateLog().Open(log_.c_str());
  }
  void TearDown() override {
    // The log lies in idx_, so it is closed before the fixture's folders are destroyed; an open
    // file could block their removal.
    GetUpdateLog().Close();
    ResetUpdateItemList(&g_UpdateItemList);
    SetIndexSectionPacing(nullptr, nullptr);
  }
  std::wstring Index(const std::wstring& text) {
    // The counter gives each index its own file, so several can exist side by side within one
    // test.
    std::wstring p = idx_ / (L"index" + Decimal(++n_) + L".txt");
    EXPECT_TRUE(WriteIniUtf16(p, text));
    return p;
  }
  // Parses one section of a fresh index into `item`.
  bool Parse(const std::wstring& text, const wchar_t* section, UpdateItem* item,
             const wchar_t* leaf = L"bin/") {
    std::wstring p = Index(text);
    // InitUpdateItem puts the defaults in place first, and the section name is set afterwards
    // because ParseUpdateItem gets no separate section argument and looks its keys up under
    // item->section.
    InitUpdateItem(item);
    SetItemText(item->section, section);
    return ParseUpdateItem(p.c_str(), item, g_UpdateData.szLocalPath, leaf);
  }
  // Reads a whole index into the global list. Source mode and local path are taken from
  // g_UpdateData at the moment of the call, so a test that needs a local folder sets them
  // beforehand.
  bool Leaf(const std::wstring& text, const wchar_t* leaf = L"bin/") {
    std::wstring p = Index(text);
    return ReadLeafIndexItems(p.c_str(), g_UpdateData.nSourceMode, g_UpdateData.szLocalPath, leaf);
  }
  std::vector<std::wstring> Log() { return LogLines(log_); }

  TempFolder dl_, inst_, idx_;
  std::wstring log_;
  int n_ = 0;
};

// --- keys ------------------------------------------------------------------------

TEST_F(IndexFile, SectionsMissingRequiredKeysAreSkipped) {
  // Each bad section lacks exactly one thing: a non-zero FS, FS, SFS, C or SFN. The last one is
  // complete but switched off by UF=0. The leaf still reads as successful, since a bad section
  // costs only itself.
  ASSERT_TRUE(Leaf(Section(L"good.dll") +
                   L"[fs0.dll]\r\nFN=fs0.dll\r\nFS=0\r\nSFS=1\r\nCV=4\r\nC=1\r\nSFN=x\r\n"
                   L"[nofs.dll]\r\nFN=nofs.dll\r\nSFS=1\r\nCV=4\r\nC=1\r\nSFN=x\r\n"
                   L"[nosfs.dll]\r\nFN=nosfs.dll\r\nFS=1\r\nCV=4\r\nC=1\r\nSFN=x\r\n"
                   L"[noc.dll]\r\nFN=noc.dll\r\nFS=1\r\nSFS=1\r\nCV=4\r\nSFN=x\r\n"
                   L"[nosfn.dll]\r\nFN=nosfn.dll\r\nFS=1\r\nSFS=1\r\nCV=4\r\nC=1\r\n" +
                   Section(L"uf0.dll", L"UF=0\r\n")));
  EXPECT_EQ(Names(), std::vector<std::wstring>({L"good.dll"}));
}

// ProcessIndexItem returns true for a section skipped through UF=0, as that is a valid outcome,
// and false for one that is incomplete. Neither adds an item.
TEST_F(IndexFile, UfZeroSkipsBeforeAnythingIsRead) {
  std::wstring p = Index(Section(L"a.dll", L"UF=0\r\n"));
  EXPECT_TRUE(ProcessIndexItem(L"a.dll", p.c_str(), 0, L"", L"bin/"));
  EXPECT_TRUE(Items().empty());
  std::wstring bad = Index(L"[b.dll]\r\nFN=b.dll\r\n");
  EXPECT_FALSE(ProcessIndexItem(L"b.dll", bad.c_str(), 0, L"", L"bin/"));
}

TEST_F(IndexFile, EncodingAndFileTypeValuesOutsideTheirRangeReadAsZero) {
  struct {
    const wchar_t* keys;
    int et;
    uint32_t mask;
    const wchar_t* description;
  } cases[] = {
      {L"", 2, 1, L"T416"},
      {L"ET=7\r\nFT=5\r\n", 0, 1, L"T416"},
      {L"ET=4\r\nFT=1\r\n", 4, 2, L"T419"},
      {L"ET=-1\r\nFT=2\r\n", 0, 4, L"T420"},
      {L"ET=3\r\nAV=1\r\n", 3, 1, L"T417"},
      {L"AV=2\r\n", 2, 1, L"T418"},
      {L"AV=3\r\nFT=2\r\n", 2, 4, L"T420"},
  };
  // ET defaults to 2 when absent but falls to 0 when out of range, as with 7 or -1. The mask is 1
  // shifted left by FT, so FT=2 gives 4 and the rejected FT=5 counts as type 0 and gives 1. AV
  // values 1 and 2 choose their own description; AV=3 is ignored and the description follows FT
  // again.
  for (const auto& c : cases) {
    UpdateItem item;
    ASSERT_TRUE(Parse(Section(L"a.dll", c.keys), L"a.dll", &item)) << c.keys;
    EXPECT_EQ(item.ET, c.et) << c.keys;
    EXPECT_EQ(item.typeMask, c.mask) << c.keys;
    EXPECT_EQ(item.description, c.description) << c.keys;
  }
}

TEST_F(IndexFile, FieldsDefaultsAndVersion) {
  UpdateItem item;
  ASSERT_TRUE(
      Parse(L"[s]\r\nFN=a.dll\r\nFS=10\r\nSFS=20\r\nCV=0\r\nC=  77\r\nSFN=a.dl_\r\n"
            L"Ver=10000.20000.30000.40000xyzxyz\r\nFU=1\r\nNUA=7\r\nRb=1\r\nUR=1\r\n"
            L"SDF=1\r\n",
            L"s", &item));
  EXPECT_STREQ(item.FN, L"a.dll");
  EXPECT_EQ(item.FS, 10u);
  EXPECT_EQ(item.SFS, 20u);
  // The kept text ends inside the fourth part: "10000.20000.30000." takes 18 characters, leaving
  // room for the single "4". Comparing versions through this text would therefore go wrong for
  // long numbers, which is why the packed values below are checked separately.
  EXPECT_STREQ(item.Ver, L"10000.20000.30000.4");   // 19 characters kept
  EXPECT_EQ(item.versionHigh, High(10000, 20000));  // the whole text is parsed
  EXPECT_EQ(item.versionLow, High(30000, 40000));
  EXPECT_EQ(item.FU, 1);
  EXPECT_EQ(item.NUA, 7);
  EXPECT_EQ(item.Rb, 1);
  EXPECT_EQ(item.UR, 1);
  EXPECT_EQ(item.SDF, 1);
  EXPECT_EQ(item.SNR, 1);  // default
  EXPECT_EQ(item.AV, 0);
  EXPECT_EQ(item.state, kItemNew);
  EXPECT_STREQ(item.LP, inst_.path().c_str());  // default %P%
  for (int cv : {3, 4, 5}) {
    UpdateItem other;
    ASSERT_TRUE(Parse(Section(L"v", L"Ver=2.3.4.5\r\nCV=" + Decimal(cv) + L"\r\n", L"v.dll"), L"v",
                      &other));
    EXPECT_EQ(other.versionHigh | other.versionLow, 0u) << cv;
    EXPECT_STREQ(other.Ver, L"2.3.4.5");
  }
}

// RP is appended to the leaf's folder as written, mixed slashes included, and "." or an empty RP
// adds nothing. The full paths use backslashes and gain a missing separator, so "sub" and "sub\"
// both lead into sub. A ".." stays in the path text: bin\..\x is accepted because it still ends
// below the download folder.
TEST_F(IndexFile, RelativeFolderOfTheLeafPrefixesRp) {
  struct {
    const wchar_t* rp;
    const wchar_t* leaf;
    std::wstring itemRp, local, server;
  } cases[] = {
      {L".", L"bin/", L"bin/", dl_ / L"bin\\a.dll", dl_ / L"bin\\a.dll.z"},
      {L"", L"bin/", L"bin/", dl_ / L"bin\\a.dll", dl_ / L"bin\\a.dll.z"},
      {L"sub\\", L"bin/", L"bin/sub\\", dl_ / L"bin\\sub\\a.dll", dl_ / L"bin\\sub\\a.dll.z"},
      {L"sub", L"lang/chs/", L"lang/chs/sub", dl_ / L"lang\\chs\\sub\\a.dll",
       dl_ / L"lang\\chs\\sub\\a.dll.z"},
      {L"..\\x\\", L"bin/", L"bin/..\\x\\", dl_ / L"bin\\..\\x\\a.dll",
       dl_ / L"bin\\..\\x\\a.dll.z"},
  };
  for (const auto& c : cases) {
    UpdateItem item;
    std::wstring keys = std::wstring(L"RP=") + c.rp + L"\r\n";
    ASSERT_TRUE(Parse(Section(L"a.dll", keys), L"a.dll", &item, c.leaf)) << c.rp;
    EXPECT_EQ(std::wstring(item.RP), c.itemRp);
    EXPECT_EQ(item.localFile, c.local);
    EXPECT_EQ(item.serverFile, c.server);
  }
}

// The download path and the target path must each stay within their base. RP=..\..\x climbs from
// bin past the download folder. FN=..\a.dll would still be inside it, but FN is also joined to the
// LP folder, and there it would leave. A colon in the middle of a name is refused as well.
TEST_F(IndexFile, NamesThatLeaveTheirFolderRejectTheItem) {
  const wchar_t* rejected[] = {
      L"RP=..\\..\\x\r\n",
      L"RP=..\\..\\..\\..\\..\\..\\..\\..\\x\\\r\n",
      L"RP=C:\\x\\\r\n",
      L"FN=..\\a.dll\r\n",
      L"FN=..\\..\\a.dll\r\n",
      L"FN=C:\\a.dll\r\n",
      L"SFN=a:b\r\n",
      L"SFN=..\\..\\s.z\r\n",
      L"FN=sub\\..\\..\\a.dll\r\n",
      L"LP=C:\\Data\r\nFN=..\\win.ini\r\n",
  };
  for (const wchar_t* keys : rejected) {
    UpdateItem item;
    // The keys under test come first because the profile functions return the first of two equal
    // keys. An FN or SFN from the table thus wins over the ordinary one that follows.
    std::wstring text = std::wstring(L"[a]\r\n") + keys +
                        L"FN=a.dll\r\nFS=1\r\nSFS=1\r\nCV=4\r\nC=1\r\nSFN=a.z\r\n";
    EXPECT_FALSE(Parse(text, L"a", &item)) << keys;
  }
  // A leading '\' is joined to the folder before it, so these stay inside.
  const wchar_t* accepted[] = {L"RP=sub\\\r\n",        L"FN=sub\\a.dll\r\n", L"SFN=z\\a.z\r\n",
                               L"LP=C:\\Data\r\n",     L"LP=%W%\r\n",        L"RP=\\abs\\\r\n",
                               L"RP=\\\\srv\\s\\\r\n", L"FN=\\a.dll\r\n"};
  for (const wchar_t* keys : accepted) {
    UpdateItem item;
    std::wstring text = std::wstring(L"[a]\r\n") + keys +
                        L"FN=a.dll\r\nFS=1\r\nSFS=1\r\nCV=4\r\nC=1\r\nSFN=a.z\r\n";
    ASSERT_TRUE(Parse(text, L"a", &item)) << keys;
    // LP may point anywhere, such as C:\Data or %W%, since it only sets where the file is
    // installed. The fetched copies must be below the download folder regardless.
    EXPECT_TRUE(IsPathBelow(dl_.path(), item.localFile)) << keys;
    EXPECT_TRUE(IsPathBelow(dl_.path(), item.serverFile)) << keys;
  }
  // The local source base bounds a local-folder run.
  g_UpdateData.nSourceMode = SOURCE_LOCAL_FOLDER;
  // With a local source, szLocalPath takes the place of the download folder as the base. Nothing
  // has to exist there, since parsing just composes and checks the names.
  lstrcpynW(g_UpdateData.szLocalPath, (idx_ / L"src").c_str(), MAX_PATH);
  UpdateItem local;
  ASSERT_TRUE(Parse(Section(L"a.dll"), L"a.dll", &local));
  EXPECT_EQ(local.localFile, idx_ / L"src\\bin\\a.dll");
  // src\bin\..\.. is the parent of src, one level above the base.
  EXPECT_FALSE(Parse(Section(L"a.dll", L"RP=..\\..\\\r\n"), L"a.dll", &local));
}

TEST_F(IndexFile, RejectedNamesNeverCreateFolders) {
  // From bin, this RP resolves to a sibling of the download folder. The leaf succeeds without the
  // item, and the check below proves that the rejection comes before any folder is made.
  ASSERT_TRUE(Leaf(Section(L"a.dll", L"RP=..\\..\\escaped\\\r\n")));
  EXPECT_TRUE(Items().empty());
  EXPECT_FALSE(Exists(dl_ / L"..\\escaped"));
}

TEST_F(IndexFile, CommentsAndProgramComments) {
  UpdateItem item;
  // Comments are read from Comment1 upward until the first gap, so Comment4 is not reached. Each
  // line ends in CR LF and goes both to the item and to the list's shared text.
  ASSERT_TRUE(Parse(Section(L"a.dll", L"Comment1=one\r\nComment2=two\r\nComment4=four\r\n"),
                    L"a.dll", &item));
  EXPECT_EQ(item.comments, L"one\r\ntwo\r\n");
  EXPECT_EQ(g_UpdateItemList.programComments, L"one\r\ntwo\r\n");
  struct {
    const wchar_t* fn;
    bool collected;
  } cases[] = {{L"TRV00123.DAT", false}, {L"trv00123.upd", false}, {L"VAExtend.DAT", false},
               {L"TRV0012.DAT", true},   {L"TRV001234.DAT", true}, {L"TRV0012X.DAT", true},
               {L"TRV00123.EXE", true}};
  // Kept out of the shared text are VAExtend.DAT and names made of TRV, exactly five digits and
  // .DAT or .UPD, in either case. Four digits, six digits, a letter among them or another
  // extension miss the pattern. The item's own comments are filled either way.
  for (const auto& c : cases) {
    // The shared text grows with each parsed item, so it is emptied before every case.
    g_UpdateItemList.programComments.clear();
    UpdateItem other;
    ASSERT_TRUE(Parse(Section(L"s", L"Comment1=note\r\n", c.fn), L"s", &other)) << c.fn;
    EXPECT_EQ(other.comments, L"note\r\n");
    EXPECT_EQ(g_UpdateItemList.programComments.empty(), !c.collected) << c.fn;
  }
}

TEST_F(IndexFile, AVerifiedCopyInTheDownloadFolderIsDone) {
  MakeFolders(dl_ / L"bin");
  ASSERT_TRUE(WriteBytes(dl_ / L"bin\\a.dll", "fetched"));
  UpdateItem item;
  // The match rests on the checksum alone: the file holds 7 bytes although the section says FS=1.
  // In the second parse the same file is measured against C=12345 and the item stays new.
  std::wstring keys = L"C=" + Decimal(Crc("fetched")) + L"\r\n";
  ASSERT_TRUE(
      Parse(L"[a.dll]\r\n" + keys + L"FN=a.dll\r\nFS=1\r\nSFS=1\r\nSFN=a.z\r\n", L"a.dll", &item));
  EXPECT_EQ(item.state, kItemDone);
  ASSERT_TRUE(Parse(Section(L"a.dll"), L"a.dll", &item));
  EXPECT_EQ(item.state, kItemNew);
}

TEST_F(IndexFile, LongSectionNamesAreReadUnderTheirCutName) {
  // The name is cut before its keys are looked up, and no section exists under the cut name. The
  // required keys are therefore missing and the section is skipped, while the next one is read
  // normally.
  std::wstring longName(120, L'n');
  ASSERT_TRUE(Leaf(Section(longName) + Section(L"short.dll")));
  EXPECT_EQ(Names(), std::vector<std::wstring>({L"short.dll"}));
}

// --- the leaf loop -------------------------------------------------------------------

TEST_F(IndexFile, ItemSectionsRaiseTheMaximumAndFeedThePatchNotes) {
  std::wstring text =
      L"[ITEM3]\r\n[Item0]\r\nCaption=c0\r\nLink=Http://x\r\nTip=t0\r\nIcon=3\r\n"
      L"Color=2\r\n[Item1]\r\nCaption=c1\r\n[Item2]\r\nCaption=c2\r\n"
      L"[ITEMS]\r\nFN=s\r\nFS=1\r\nSFS=1\r\nCV=4\r\nC=1\r\nSFN=s\r\n" +
      Section(L"ITEM") + Section(L"Item9x", L"", L"nine.dll");
  std::wstring p = Index(text);
  // This call stores the index path in the list. ReadNextPatchNote receives no path of its own, so
  // it has to come first.
  ReadIndexControlSection(p.c_str());
  ASSERT_TRUE(ReadLeafIndexItems(p.c_str(), 0, L"", L"bin/"));
  // Names longer than "ITEM" that start with it, in any case, give a number instead of an item.
  // The highest wins: 3 from ITEM3, unchanged by 0 to 2, then 9 from Item9x. ITEMS has no number
  // and is not taken as an item even though its keys are complete.
  EXPECT_EQ(g_UpdateItemList.itemMaximum, 9);
  EXPECT_EQ(Names(), std::vector<std::wstring>({L"ITEM"}));  // exactly four: an item

  // The maximum is exclusive, so 3 allows Item0 to Item2 and the fourth call returns false.
  g_UpdateItemList.itemMaximum = 3;
  PatchNote note;
  ASSERT_TRUE(ReadNextPatchNote(&note));
  EXPECT_STREQ(note.caption, L"c0");
  EXPECT_STREQ(note.link, L"Http://x");
  EXPECT_STREQ(note.tip, L"t0");
  EXPECT_EQ(note.icon, 3);
  EXPECT_EQ(note.color, 2);
  ASSERT_TRUE(ReadNextPatchNote(&note));
  EXPECT_STREQ(note.caption, L"c1");
  EXPECT_EQ(note.icon, 10);  // default
  ASSERT_TRUE(ReadNextPatchNote(&note));
  EXPECT_STREQ(note.caption, L"c2");
  EXPECT_FALSE(ReadNextPatchNote(&note));
  // Rewinding the cursor makes notes available again, so the refusal below can only come from the
  // inactive run.
  g_UpdateItemList.patchNoteCursor = 0;
  g_UpdateItemList.runActive = 0;
  EXPECT_FALSE(ReadNextPatchNote(&note));
}

TEST_F(IndexFile, AHugeItemNumberReadsOnlyTheNotesTheIndexHolds) {
  // Only the Item{n} sections present are read, in order, however large the ITEM
  // number; the ITEM section itself (Item{maximum} to the profile functions) is none.
  std::wstring p = Index(
      L"[ITEM2000000000]\r\n[Item0]\r\nCaption=c0\r\n[Item2]\r\nCaption=c2\r\n"
      L"[Item07]\r\nCaption=not Item7\r\n[Item3x]\r\nCaption=not a note\r\n");
  ReadIndexControlSection(p.c_str());
  ASSERT_TRUE(ReadLeafIndexItems(p.c_str(), 0, L"", L"bin/"));
  EXPECT_EQ(g_UpdateItemList.itemMaximum, 2000000000);
  // The bound of 100 in the loop ends the test with a failed comparison, rather than a hang, if
  // notes kept coming. Item1 is absent and is passed over without ending the sequence.
  std::vector<std::wstring> captions;
  PatchNote note;
  while (ReadNextPatchNote(&note) && captions.size() < 100) captions.push_back(note.caption);
  EXPECT_EQ(captions, std::vector<std::wstring>({L"c0", L"c2"}));
}

TEST_F(IndexFile, ControlSection) {
  std::wstring p = Index(
      L"[COMMENT]\r\nReadme=a#b##c\r\nNewUpdateSelfFirstFlag=1\r\n"
      L"SecondUpdateMode=2\r\n");
  // In Readme each '#' becomes CR LF, so "##" leaves an empty line between b and c. The path is
  // kept in indexFile for the later patch note calls.
  EXPECT_EQ(ReadIndexControlSection(p.c_str()), 1);
  EXPECT_EQ(g_UpdateItemList.Readme, L"a\r\nb\r\n\r\nc");
  EXPECT_EQ(g_UpdateItemList.NewUpdateSelfFirstFlag, 1);
  EXPECT_EQ(g_UpdateItemList.SecondUpdateMode, 2);
  EXPECT_EQ(g_UpdateItemList.indexFile, p);
}

TEST_F(IndexFile, ChineseTextIsReadAsWritten) {
  UpdateItem item;
  // The escapes keep the expected text independent of the encoding in which this source is
  // compiled.
  ASSERT_TRUE(Parse(Section(L"a.dll", L"Comment1=\u75c5\u6bd2\u5e93\r\n"), L"a.dll", &item));
  EXPECT_EQ(item.comments, L"\u75c5\u6bd2\u5e93\r\n");
}

TEST_F(IndexFile, ManySectionNamesAreAllRead) {
  std::wstring text;
  // The names take 25 characters plus digits and a terminator, 43890 characters in total. That is
  // beyond 32767, so a buffer of that fixed size would lose the last sections.
  for (int i = 0; i < 1500; ++i)
    text += L"[section_with_a_long_name_" + Decimal(i) + L"]\r\nk=v\r\n";
  std::vector<wchar_t> names;
  ASSERT_TRUE(ReadIndexSectionNames(Index(text).c_str(), &names));
  int count = 0;
  // The names lie one after another, each with its terminator, and an empty name marks the end.
  for (const wchar_t* s = names.data(); *s; s += wcslen(s) + 1) ++count;
  EXPECT_EQ(count, 1500);
  // A missing file and a file without sections are both reported as failure, not as an empty list.
  EXPECT_FALSE(ReadIndexSectionNames((idx_ / L"missing.txt").c_str(), &names));
  EXPECT_FALSE(ReadIndexSectionNames(Index(L"").c_str(), &names));
}

TEST_F(IndexFile, PauseEventHoldsTheReaderBetweenSections) {
  // The event is manual-reset and starts unset, which means paused. Once set it stays set, so the
  // reader passes every later wait; an auto-reset event would let it through only once.
  HANDLE pause = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  g_UpdateItemList.pauseEvent = pause;
  std::wstring p = Index(Section(L"a.dll") + Section(L"b.dll"));
  HANDLE done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  std::thread reader([&] {
    ReadLeafIndexItems(p.c_str(), 0, L"", L"bin/");
    SetEvent(done);
  });
  // The 200 ms wait must time out with nothing in the list, which shows that the reader stops
  // before the first section and not just after it.
  EXPECT_EQ(WaitForSingleObject(done, 200), static_cast<DWORD>(WAIT_TIMEOUT));
  EXPECT_TRUE(Items().empty());
  SetEvent(pause);
  EXPECT_EQ(WaitForSingleObject(done, 5000), WAIT_OBJECT_0);
  // The reader has to be finished before this thread walks the list, and before the events it uses
  // are closed.
  reader.join();
  EXPECT_EQ(Items().size(), 2u);
  g_UpdateItemList.pauseEvent = nullptr;
  CloseHandle(pause);
  CloseHandle(done);
}

namespace {

std::vector<IndexProgressRecord> g_progress;

LRESULT CALLBACK ProgressProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  if (m == WM_INDEX_PROGRESS) {
    // wp points to a record owned by the sender, so it is copied while the message is being
    // handled.
    g_progress.push_back(*reinterpret_cast<const IndexProgressRecord*>(wp));
    return 0;
  }
  return DefWindowProcW(w, m, wp, lp);
}

}  // namespace

TEST_F(IndexFile, ProgressIsSentWithTheRecordOfTheLeafBeingRead) {
  WNDCLASSW wc = {};
  wc.lpfnWndProc = ProgressProc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = L"CoreProgressTest";
  RegisterClassW(&wc);
  // A message-only window is enough here. It belongs to the thread that runs the reader, so a sent
  // message calls ProgressProc directly.
  HWND wnd = CreateWindowW(L"CoreProgressTest", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                           wc.hInstance, nullptr);
  ASSERT_TRUE(wnd);
  g_UpdateItemList.progressWindow = wnd;
  g_progress.clear();
  const std::wstring comment = L"[COMMENT]\r\nUpdateItemCount=";
  ASSERT_TRUE(Leaf(comment + L"3\r\n" + Section(L"a.dll") + Section(L"b.dll"), L"bin/"));
  // Received while the reader ran (sent, not posted): no message loop ran here.
  ASSERT_EQ(g_progress.size(), 3u);  // COMMENT, a.dll, b.dll
  // Phase is 1 for a leaf under bin and 2 for one under lang. The count comes from
  // UpdateItemCount, not from the number of sections seen, as the second leaf shows with 7 for two
  // sections.
  EXPECT_EQ(g_progress[0].phase, 1);
  EXPECT_EQ(g_progress[0].count, 3u);
  ASSERT_TRUE(Leaf(comment + L"7\r\n" + Section(L"c.dll"), L"lang/chs/"));
  // Three messages from the first leaf plus COMMENT and c.dll from this one make five, so indexes
  // 3 and 4 belong to the second leaf.
  ASSERT_EQ(g_progress.size(), 5u);
  EXPECT_EQ(g_progress[3].phase, 2);
  EXPECT_EQ(g_progress[4].count, 7u);
  ASSERT_TRUE(Leaf(comment + L"1\r\n" + Section(L"d.dll"), L"oem/0x00000031/"));
  EXPECT_EQ(g_progress.size(), 5u);  // neither bin nor lang
  g_UpdateItemList.progressWindow = nullptr;
  ASSERT_TRUE(Leaf(Section(L"e.dll"), L"bin/"));
  EXPECT_EQ(g_progress.size(), 5u);
  DestroyWindow(wnd);
}

// The pause is tick - 1, or tick * 8 - 1 when silent: 15 gives 14 or 119. Zero stays zero instead
// of wrapping round to a huge value. The largest tick is capped one below INFINITE, because a
// sleep of INFINITE would never return.
TEST(SectionPause, TicksMinusOneAndNeverInfinite) {
  struct {
    uint32_t tick;
    bool silent;
    DWORD ms;
  } cases[] = {{15, false, 14},
               {15, true, 119},
               {0, false, 0},
               {0, true, 0},
               {1, false, 0},
               {1, true, 7},
               {0xFFFFFFFFu, true, INFINITE - 1}};
  for (const auto& c : cases)
    EXPECT_EQ(IndexSectionPauseMs(c.tick, c.silent), c.ms) << c.tick << " " << c.silent;
}

TEST_F(IndexFile, ATickOfZeroSleepsZeroAfterEachSection) {
  SetIndexSectionPacing(InjectedTick, RecordSleep);
  g_tick = 0;
  g_sleeps.clear();
  ASSERT_TRUE(Leaf(Section(L"a.dll") + Section(L"b.dll")));
  // There is one sleep per section, the last one included.
  EXPECT_EQ(g_sleeps, std::vector<DWORD>({0, 0}));
  g_tick = 16;
  g_sleeps.clear();
  // bAutoRun selects the silent formula: 16 * 8 - 1 = 127.
  g_UpdateData.bAutoRun = 1;
  ASSERT_TRUE(Leaf(Section(L"c.dll")));
  EXPECT_EQ(g_sleeps, std::vector<DWORD>({127}));
  g_UpdateData.bAutoRun = 0;
}

// --- download filter -----------------------------------------------------------------

namespace {

std::string Base64Of(const std::string& text) {
  // Each started group of three bytes needs four characters, plus one for a terminator: 4 bytes
  // give 2 * 4 + 1 = 9. The resize then cuts the string to the length the encoder reported.
  std::string out((text.size() + 2) / 3 * 4 + 1, '\0');
  size_t n = 0;
  Base64Encode(&out[0], text.data(), text.size(), out.size(), &n);
  out.resize(n);
  return out;
}

}  // namespace

TEST_F(IndexFile, DownloadFilterKeepsOnlyListedSections) {
  // The list is an ini text in Base64. A section passes only if it is listed with a value other
  // than zero, so zero.dll is dropped just like the unlisted other.dll.
  ASSERT_TRUE(WriteBytes(inst_ / L"BinFileForDownload.dat",
                         Base64Of("[DOWNLOADFILE]\r\nwanted.dll=1\r\nzero.dll=0\r\n")));
  ASSERT_TRUE(Leaf(Section(L"wanted.dll") + Section(L"zero.dll") + Section(L"other.dll")));
  EXPECT_EQ(Names(), std::vector<std::wstring>({L"wanted.dll"}));
  EXPECT_FALSE(Exists(inst_ / L"BinFileForDownload.ini"));  // removed after the leaf
  bool logged = false;
  for (const auto& l : Log()) logged = logged || l == L"t402";
  EXPECT_TRUE(logged);
}

TEST_F(IndexFile, EditionListIsPreferredToTheGeneralOne) {
  MakeFolders(inst_ / L"oem\\0x00000031");
  ASSERT_TRUE(WriteBytes(inst_ / L"oem\\0x00000031\\binfilefordownload.dat",
                         Base64Of("[DOWNLOADFILE]\r\nedition.dll=1\r\n")));
  ASSERT_TRUE(WriteBytes(inst_ / L"BinFileForDownload.dat",
                         Base64Of("[DOWNLOADFILE]\r\ngeneral.dll=1\r\n")));
  const std::wstring both = Section(L"edition.dll") + Section(L"general.dll");
  // The three values lead to the same folder: 150994993 is 0x9000031 in decimal, and the high part
  // of the number does not count, so 0x31 matches too.
  for (const wchar_t* vt : {L"0x9000031", L"150994993", L"0x31"}) {
    // Emptying the list makes the names below come from this vt alone. The run is marked active
    // again after the reset.
    ResetUpdateItemList(&g_UpdateItemList);
    g_UpdateItemList.runActive = 1;
    ASSERT_TRUE(WriteIniUtf16(inst_ / L"trvpe.ini", std::wstring(L"[info]\r\nvt=") + vt + L"\r\n"));
    ASSERT_TRUE(Leaf(both));
    EXPECT_EQ(Names(), std::vector<std::wstring>({L"edition.dll"})) << vt;
  }
  ResetUpdateItemList(&g_UpdateItemList);
  g_UpdateItemList.runActive = 1;
  // No folder exists for this edition, so the general list applies.
  ASSERT_TRUE(WriteIniUtf16(inst_ / L"trvpe.ini", L"[info]\r\nvt=0x9000039\r\n"));
  ASSERT_TRUE(Leaf(both));
  EXPECT_EQ(Names(), std::vector<std::wstring>({L"general.dll"}));
}

TEST_F(IndexFile, AnUndecodableListLetsNothingThrough) {
  // '*' is not a Base64 character. A list that is present but unreadable blocks every section,
  // unlike an absent list, which filters nothing.
  ASSERT_TRUE(WriteBytes(inst_ / L"BinFileForDownload.dat", "not*base64"));
  ASSERT_TRUE(Leaf(Section(L"a.dll")));
  EXPECT_TRUE(Items().empty());
  EXPECT_FALSE(
      DecodeBinFileList((inst_ / L"x.ini").c_str(), (inst_ / L"BinFileForDownload.dat").c_str()));
}

// --- leaves that cannot be read ------------------------------------------------------

TEST_F(IndexFile, ALostLeafEndsTheRunForEveryLaterLeaf) {
  const std::wstring good = Index(Section(L"a.dll"));
  const std::wstring broken = Index(L"");
  const std::wstring later = Index(Section(L"b.dll"));
  EXPECT_EQ(ReadLeafIndex(good.c_str(), L"a/"), 1);
  EXPECT_EQ(Items().size(), 1u);
  // Losing one leaf empties the list, including items from earlier leaves, and clears runActive.
  // That flag is why the later, perfectly readable index is refused as well.
  EXPECT_EQ(ReadLeafIndex(broken.c_str(), L"b/"), 0);
  EXPECT_TRUE(Items().empty());
  EXPECT_EQ(g_UpdateItemList.runActive, 0);
  EXPECT_EQ(ReadLeafIndex(later.c_str(), L"c/"), 0);
  EXPECT_TRUE(Items().empty());
  std::vector<std::wstring> log = Log();
  ASSERT_GE(log.size(), 2u);
  // The first line is the general message and the second names the index and its folder, with the
  // slash of "b/" turned into a backslash.
  EXPECT_EQ(log[0], L"t74");
  EXPECT_EQ(log[1].find(L"strindex: "), 0u);
  EXPECT_NE(log[1].find(L"strparent: b\\"), std::wstring::npos);
}

TEST_F(IndexFile, ALocalFolderKeepsItsListAfterALostLeaf) {
  g_UpdateData.nSourceMode = SOURCE_LOCAL_FOLDER;
  lstrcpynW(g_UpdateData.szLocalPath, dl_.path().c_str(), MAX_PATH);
  MakeFolders(dl_ / L"a");
  ASSERT_TRUE(WriteBytes(dl_ / L"a\\a.dll", "x"));
  EXPECT_EQ(ReadLeafIndex(Index(Section(L"a.dll")).c_str(), L"a/"), 1);
  // With a local folder as source the lost leaf still returns 0, but earlier items stay and the
  // run remains active. A different message, t44, is logged.
  EXPECT_EQ(ReadLeafIndex(Index(L"").c_str(), L"b/"), 0);
  EXPECT_EQ(Items().size(), 1u);
  EXPECT_EQ(g_UpdateItemList.runActive, 1);
  bool logged = false;
  for (const auto& l : Log()) logged = logged || l == L"t44";
  EXPECT_TRUE(logged);
}

TEST_F(IndexFile, InstalledProductLeavesWithoutSectionsCountAsRead) {
  g_UpdateData.bInstalledProductSource = 1;
  std::wstring edition;
  GetEditionIndexFolder(&edition);
  MakeFolders(idx_ / L"lang\\chs");
  MakeFolders(idx_ / (L"oem\\" + edition));
  std::wstring chs = idx_.path() + L"lang/chs/index.txt";
  // The edition folder name already ends with a slash, so index.txt is joined to it directly.
  std::wstring ed = idx_.path() + L"oem/" + edition + L"index.txt";
  std::wstring other = idx_.path() + L"lang/enu/index.txt";
  for (const auto& p : {chs, ed}) ASSERT_TRUE(WriteBytes(p, ""));
  // Empty index files are accepted for the chs language folder and the edition's folder while the
  // installed product is the source. Another language still fails, and without the flag so does
  // chs.
  EXPECT_TRUE(ReadLeafIndexItems(chs.c_str(), 2, L"", L"lang/chs/"));
  EXPECT_TRUE(ReadLeafIndexItems(ed.c_str(), 2, L"", L"oem/"));
  EXPECT_FALSE(ReadLeafIndexItems(other.c_str(), 2, L"", L"lang/enu/"));
  g_UpdateData.bInstalledProductSource = 0;
  EXPECT_FALSE(ReadLeafIndexItems(chs.c_str(), 2, L"", L"lang/chs/"));
}

// --- outdated items --------------------------------------------------------------------

TEST_F(IndexFile, LocalCopiesAreCheckedAgainstC) {
  g_UpdateData.nSourceMode = SOURCE_LOCAL_FOLDER;
  lstrcpynW(g_UpdateData.szLocalPath, idx_.path().c_str(), MAX_PATH);
  MakeFolders(idx_ / L"bin");
  ASSERT_TRUE(WriteBytes(idx_ / L"bin\\good.dll", "good"));
  ASSERT_TRUE(WriteBytes(idx_ / L"bin\\bad.dll", "bad"));
  // Both sections expect the checksum of "good", so the same check passes one file and fails the
  // other.
  std::wstring c = L"C=" + Decimal(Crc("good")) + L"\r\n";
  ASSERT_TRUE(Leaf(L"[good.dll]\r\n" + c +
                   L"FN=good.dll\r\nFS=1\r\nSFS=1\r\nCV=4\r\nSFN=g\r\n"
                   L"[bad.dll]\r\n" +
                   c + L"FN=bad.dll\r\nFS=1\r\nSFS=1\r\nCV=4\r\nSFN=b\r\n"));
  UpdateItem* good = FindItemByFileName(&g_UpdateItemList, L"GOOD.DLL");
  UpdateItem* bad = FindItemByFileName(&g_UpdateItemList, L"bad.dll");
  ASSERT_TRUE(good && bad);
  EXPECT_EQ(good->state, kItemDone);
  // A failed copy stays in the list with its state instead of being dropped, and localCopyFailed
  // records the failure for the whole list.
  EXPECT_EQ(bad->state, kItemFailed);
  EXPECT_EQ(g_UpdateItemList.localCopyFailed, 1);
  EXPECT_EQ(Log().back(), L"bad.dll t407");
  // Lookup ignores case, as GOOD.DLL shows, but an empty name finds nothing.
  EXPECT_EQ(FindItemByFileName(&g_UpdateItemList, L""), nullptr);
}

TEST_F(IndexFile, InternetItemsGetTheirDownloadFolderAndKeepIndexOrderReversed) {
  ASSERT_TRUE(Leaf(Section(L"a.dll", L"RP=deep\\er\\\r\n") + Section(L"b.dll") +
                   Section(L"c.dll", L"CV=3\r\n")));  // CV 3 with a missing file: outdated
  // Each new item is placed at the head of the list, so the last section read comes first.
  EXPECT_EQ(Names(), std::vector<std::wstring>({L"c.dll", L"b.dll", L"a.dll"}));
  // The folders for a download are created while the index is read, before any file is fetched.
  EXPECT_TRUE(Exists(dl_ / L"bin\\deep\\er"));
  UpdateItem* a = FindItemByFileName(&g_UpdateItemList, L"a.dll");
  EXPECT_EQ(a->outdated, 1);
  EXPECT_EQ(a->include, 1);
  EXPECT_EQ(g_UpdateData.nIncludedCounts[0], 3);
}

TEST_F(IndexFile, NotOutdatedItemsAreDropped) {
  ASSERT_TRUE(WriteBytes(inst_ / L"same.dll", "same"));
  // The installed file already has the checksum the index asks for, so same.dll needs no update.
  // av.dll differs from a plain, always outdated section just by AV=1, and that is enough to drop
  // it.
  std::wstring c = L"C=" + Decimal(Crc("same")) + L"\r\n";
  ASSERT_TRUE(Leaf(L"[same.dll]\r\n" + c + L"FN=same.dll\r\nFS=1\r\nSFS=1\r\nCV=3\r\nSFN=s\r\n" +
                   Section(L"av.dll", L"AV=1\r\n")));
  EXPECT_TRUE(Items().empty());
}

TEST_F(IndexFile, FirstPassItemsSwitchTheTwoPassMode) {
  ASSERT_TRUE(Leaf(Section(L"a.dll")));
  EXPECT_EQ(g_UpdateData.nTwoPassState, 0);
  ASSERT_TRUE(Leaf(Section(L"b.dll", L"FU=1\r\n")));
  EXPECT_EQ(g_UpdateData.nTwoPassState, 1);
  // An FU item moves the state from 0 to 1 but must not pull a run that is already in its second
  // pass back to the first.
  g_UpdateData.nTwoPassState = 2;
  ASSERT_TRUE(Leaf(Section(L"c.dll", L"FU=1\r\n")));
  EXPECT_EQ(g_UpdateData.nTwoPassState, 2);
}

// --- the finished list -----------------------------------------------------------------

TEST_F(IndexFile, SelfUpdateFirstKeepsOnlyTheUpdatersFiles) {
  std::wstring p =
      Index(L"[COMMENT]\r\nNewUpdateSelfFirstFlag=1\r\nReadme=r#s\r\n" +
            Section(L"self.exe", L"UR=1\r\n") + Section(L"eng.dll", L"FT=1\r\n") +
            Section(L"sig.dat", L"FT=2\r\nComment1=c\r\n") + Section(L"first.dll", L"FU=1\r\n"));
  ReadIndexControlSection(p.c_str());
  ASSERT_TRUE(ReadLeafIndexItems(p.c_str(), 0, L"", L"bin/"));
  // Pending needs both the index flag and an item with UR=1. FU=1 on first.dll has switched on the
  // two-pass mode by this point.
  EXPECT_EQ(g_UpdateItemList.selfUpdatePending, 1);
  EXPECT_EQ(g_UpdateData.nTwoPassState, 1);
  FinalizeUpdateList(&g_UpdateItemList);
  // Finalizing removes the items without UR=1 and turns the two-pass mode off, since what is left
  // is handled in one go.
  EXPECT_EQ(Names(), std::vector<std::wstring>({L"self.exe"}));
  // 7 is 1 + 2 + 4, so the types of the removed items still count. The comment of the removed
  // sig.dat survives in the same way.
  EXPECT_EQ(g_UpdateData.dwTypeMask, 7u);
  EXPECT_EQ(g_UpdateData.bSelfUpdatePending, 1);
  EXPECT_EQ(g_UpdateData.nTwoPassState, 0);
  EXPECT_EQ(g_UpdateData.strReadme, L"r\r\ns");
  EXPECT_EQ(g_UpdateData.strProgramComments, L"c\r\n");
  EXPECT_FALSE(SkipItemInPass(g_UpdateItemList.head));
}

// UR=1 alone is not enough; without NewUpdateSelfFirstFlag the file is an ordinary item.
TEST_F(IndexFile, UpdaterFilesWithoutTheFlagDoNotPend) {
  ASSERT_TRUE(Leaf(Section(L"self.exe", L"UR=1\r\n")));
  EXPECT_EQ(g_UpdateItemList.selfUpdatePending, 0);
}

TEST_F(IndexFile, FinishedListSumsServerSizesByType) {
  ASSERT_TRUE(Leaf(Section(L"a.dll") + Section(L"b.dll") + Section(L"s.dat", L"FT=2\r\n")));
  FinalizeUpdateList(&g_UpdateItemList);
  // Totals add up SFS, which is 20 per section, and not FS: two files of type 0 make 40. The mask
  // 5 is 1 + 4, for types 0 and 2.
  EXPECT_EQ(g_UpdateItemList.fileTypes[0].total, 40u);
  EXPECT_EQ(g_UpdateItemList.fileTypes[1].total, 0u);
  EXPECT_EQ(g_UpdateItemList.fileTypes[2].total, 20u);
  EXPECT_EQ(g_UpdateData.dwTypeMask, 5u);
  EXPECT_EQ(g_UpdateData.bSelfUpdatePending, 0);
  // An inactive run leaves the type mask alone.
  g_UpdateItemList.runActive = 0;
  g_UpdateData.dwTypeMask = 0x80;
  FinalizeUpdateList(&g_UpdateItemList);
  EXPECT_EQ(g_UpdateData.dwTypeMask, 0x80u);
}

TEST_F(IndexFile, TwoPassSkipsAndEmptiness) {
  ASSERT_TRUE(Leaf(Section(L"plain.dll") + Section(L"first.dll", L"FU=1\r\n")));
  UpdateItem* plain = FindItemByFileName(&g_UpdateItemList, L"plain.dll");
  UpdateItem* first = FindItemByFileName(&g_UpdateItemList, L"first.dll");
  // State 0 takes every item, state 1 passes over those without FU, and state 2 passes over those
  // with it.
  struct {
    int state;
    bool skipPlain, skipFirst;
  } cases[] = {{0, false, false}, {1, true, false}, {2, false, true}};
  for (const auto& c : cases) {
    g_UpdateData.nTwoPassState = c.state;
    EXPECT_EQ(SkipItemInPass(plain), c.skipPlain) << c.state;
    EXPECT_EQ(SkipItemInPass(first), c.skipFirst) << c.state;
  }
  g_UpdateData.nTwoPassState = 2;
  EXPECT_FALSE(IsUpdateListEmpty(&g_UpdateItemList));
  // Only first-pass items left: pass 2 has nothing to do, pass 0 still has.
  ASSERT_EQ(g_UpdateItemList.head, first);
  ASSERT_EQ(first->next, plain);
  first->next = nullptr;
  FreeUpdateItem(plain);
  // Emptiness is judged by what the current pass would handle, not by whether the list has a head.
  EXPECT_TRUE(IsUpdateListEmpty(&g_UpdateItemList));
  g_UpdateData.nTwoPassState = 0;
  EXPECT_FALSE(IsUpdateListEmpty(&g_UpdateItemList));
  ClearUpdateItemList(&g_UpdateItemList);
  EXPECT_TRUE(IsUpdateListEmpty(&g_UpdateItemList));
  g_UpdateData.nTwoPassState = 0;
  EXPECT_TRUE(IsUpdateListEmpty(&g_UpdateItemList));
}

TEST_F(IndexFile, FileTypeNamesOnlyWhileTheRunIsActive) {
  std::wstring names;
  // The bits of 5 select types 0 and 2, and each name is followed by a space, the last one too.
  EXPECT_TRUE(GetFileTypeNames(&names, 5));
  EXPECT_EQ(names, L"program signature ");
  g_UpdateItemList.runActive = 0;
  // The string still holds the earlier names, so this also shows that a refused call clears its
  // output.
  EXPECT_FALSE(GetFileTypeNames(&names, 7));
  EXPECT_TRUE(names.empty());
}

TEST(UpdateItemRecords, InitCopyAndAssign) {
  UpdateItem a;
  InitUpdateItem(&a);
  EXPECT_EQ(a.CV, 3);
  EXPECT_EQ(a.ET, 2);
  EXPECT_EQ(a.SNR, 1);
  EXPECT_EQ(a.state, 0);
  EXPECT_EQ(a.next, nullptr);
  SetItemText(a.FN, L"a.dll");
  a.serverFile = L"srv";
  a.comments = L"c";
  a.SDF = 1;
  // A non-null next is set on purpose, so that the null in the copy proves the link is not carried
  // over.
  a.next = &a;
  UpdateItem* copy = CopyUpdateItem(&a);
  ASSERT_TRUE(copy);
  EXPECT_STREQ(copy->FN, L"a.dll");
  EXPECT_EQ(copy->next, nullptr);
  SetItemText(a.FN, L"changed");
  EXPECT_STREQ(copy->FN, L"a.dll");  // texts duplicated
  UpdateItem b;
  InitUpdateItem(&b);
  b.SDF = 0;
  b.next = copy;
  // Assignment replaces the contents but leaves next and SDF of the destination as they were, so
  // an item can be refreshed without losing its place in a list.
  AssignUpdateItem(&b, &a);
  EXPECT_STREQ(b.FN, L"changed");
  EXPECT_EQ(b.serverFile, L"srv");
  EXPECT_EQ(b.comments, L"c");
  EXPECT_EQ(b.SDF, 0);  // keeps its own
  EXPECT_EQ(b.next, copy);
  FreeUpdateItem(copy);
}

// --- folders of the tree -----------------------------------------------------------------

TEST(IndexFolders, ClassifyResolveAndChildRule) {
  // The name is matched without regard to case but needs its trailing slash, so "oem" is an
  // ordinary folder.
  EXPECT_EQ(ClassifyIndexFolder(L"lang/"), 3);
  EXPECT_EQ(ClassifyIndexFolder(L"OEM/"), 4);
  EXPECT_EQ(ClassifyIndexFolder(L"oem"), 0);
  EXPECT_EQ(ClassifyIndexFolder(L"bin/"), 0);
  std::wstring f;
  ResolveIndexFolder(3, &f);
  EXPECT_EQ(f, L"chs/");
  ResolveIndexFolder(0, &f);
  EXPECT_TRUE(f.empty());

  TempFolder t(L"child");
  const std::wstring node = t.path() + L"a/";
  struct {
    const wchar_t* child;
    bool followed;
  } cases[] = {{L"bin/", true},
               {L"0x00000031/", true},
               {L"x/../y/", true},
               {L"", false},
               {L"./", false},
               {L".", false},
               {L"../", false},
               {L"..\\", false},
               {L"x/../../", false},
               {L"C:/", false},
               {L"c:\\windows\\", false},
               {L"x/../", false},
               // joined to the node's folder, a leading slash names a subfolder
               {L"\\rooted\\", true},
               {L"/rooted/", true}};
  // A child must end strictly below its node after ".." is resolved: x/../y/ is a/y and passes,
  // x/../ is the node itself and fails, x/../../ is its parent and fails. Following the node
  // itself would lead back to the same index.
  for (const auto& c : cases)
    EXPECT_EQ(IsFollowableIndexChild(node, c.child), c.followed) << c.child;
}

TEST(IndexFolders, ChildSlotsAreBoundedByTheKeysPresent) {
  TempFolder t(L"slots");
  std::wstring p = t / L"index.txt";
  ASSERT_TRUE(WriteIniUtf16(p, L"[info]\r\nc=2000000000\r\np0=a/\r\nP3=b/\r\nm0=x\r\n"));
  EXPECT_EQ(GetIndexChildCount(p.c_str()), 2000000000);
  // The slot count is the highest p number plus one, limited by the claimed count. P3 gives 4,
  // with the gaps at 1 and 2 included, so a loop over slots does not run two billion times. With
  // no p keys it is 0 whatever c says.
  EXPECT_EQ(GetIndexChildSlots(p.c_str(), 2000000000), 4);
  EXPECT_EQ(GetIndexChildSlots(p.c_str(), 2), 2);
  EXPECT_EQ(GetIndexChildSlots(p.c_str(), 0), 0);
  ASSERT_TRUE(WriteIniUtf16(p, L"[info]\r\nc=5\r\n"));
  EXPECT_EQ(GetIndexChildSlots(p.c_str(), 5), 0);
}

TEST(IndexFolders, ChildDigestOfAnIndexText) {
  TempFolder t(L"digest");
  ASSERT_TRUE(WriteBytes(t / L"index.txt", "abc"));
  std::wstring d;
  ASSERT_TRUE(GetIndexFileDigest((t / L"index.txt").c_str(), &d));
  // The digest is returned as 32 lower-case hex digits. Empty and missing files both fail, so
  // neither can match a digest.
  EXPECT_EQ(d, L"f432f141873bb206f5d6ff33b651af8a");
  ASSERT_TRUE(WriteBytes(t / L"empty.txt", ""));
  EXPECT_FALSE(GetIndexFileDigest((t / L"empty.txt").c_str(), &d));
  EXPECT_FALSE(GetIndexFileDigest((t / L"missing.txt").c_str(), &d));
}

// --- target folders ------------------------------------------------------------------------

TEST(PathMacros, TargetFolders) {
  // The macro values are globals and each is set with a trailing backslash, as the expected
  // results require.
  lstrcpynW(g_szTempDir, L"C:\\Temp\\", MAX_PATH);
  lstrcpynW(g_szSystemDir, L"C:\\windows\\system32\\", MAX_PATH);
  lstrcpynW(g_szWindowsDir, L"C:\\windows\\", MAX_PATH);
  const wchar_t* P = L"C:\\Prog\\";
  struct {
    const wchar_t* lp;
    const wchar_t* result;
  } cases[] = {
      {L"", L"C:\\Prog\\"},
      {L"%P%", L"C:\\Prog\\"},
      {L"%p%", L"C:\\Prog\\"},
      {L"%T%", L"C:\\Temp\\"},
      {L"%S%", L"C:\\windows\\system32\\"},
      {L"%W%", L"C:\\windows\\"},
      {L"%P\\bin\\", L"C:\\Prog\\bin\\"},
      {L"%P\\bin", L"C:\\Prog\\bin\\"},
      {L"%P\\", L"C:\\Prog\\"},
      {L"%P\\a\\b/", L"C:\\Prog\\a\\b\\"},
      {L"\\\\srv\\share", L"\\\\srv\\share\\"},
      {L"/abs/dir/", L"/abs/dir/"},
      {L"C:\\Data", L"C:\\Data\\"},
      {L"d:/data/", L"d:/data/"},
      {L"sub\\dir", L"C:\\Prog\\sub\\dir\\"},
      {L"..\\up", L"C:\\Prog\\..\\up\\"},
  };
  // An empty LP means the program folder, and a relative one is joined to it. "%P\" needs no
  // closing percent sign. A missing trailing separator is added, while an absolute path keeps the
  // slash it has. ".." is not resolved here; keeping a path inside its folder is the job of
  // IsPathBelow.
  for (const auto& c : cases) EXPECT_EQ(ExpandPathMacros(c.lp, P), c.result) << c.lp;
}

TEST(PathMacros, Containment) {
  // Case and a trailing separator on the base make no difference. The base is not below itself,
  // C:\ab shares just the leading text, and C:\a\b\..\..\c resolves to C:\c, which is outside. An
  // empty base contains nothing.
  EXPECT_TRUE(IsPathBelow(L"C:\\a\\", L"C:\\a\\b"));
  EXPECT_TRUE(IsPathBelow(L"C:\\a", L"c:\\A\\b\\c.txt"));
  EXPECT_FALSE(IsPathBelow(L"C:\\a\\", L"C:\\a\\"));
  EXPECT_FALSE(IsPathBelow(L"C:\\a\\", L"C:\\ab"));
  EXPECT_FALSE(IsPathBelow(L"C:\\a\\", L"C:\\a\\b\\..\\..\\c"));
  EXPECT_TRUE(IsPathBelow(L"C:\\", L"C:\\x"));
  EXPECT_FALSE(IsPathBelow(L"", L"C:\\x"));
}
