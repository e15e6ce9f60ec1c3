// The update page in a real frame: an Internet run from the download page to the
// installed files (one of them in use, so it waits for the next start), local-folder and
// Windows-sync runs from folders built here, the two-pass mode, download failures, the
// report's rows (patch notes, summary, new signatures) and what a click on a link may do.
#include <gtest/gtest.h>

#include <windows.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app_resource.h"
#include "app_testkit.h"
#include "byte_files.h"
#include "core_fixture.h"
#include "download_files_dlg.h"
#include "index_file.h"
#include "pending_page.h"
#include "pending_renames.h"
#include "registry_fixture.h"
#include "registry_path.h"
#include "run_testkit.h"
#include "scoped_handle.h"
#include "signature_index.h"
#include "signature_test_util.h"
#include "suite_paths.h"
#include "text.h"
#include "update_app.h"
#include "update_data.h"
#include "update_dlg.h"
#include "update_file_dlg.h"
#include "update_item.h"
#include "update_log.h"
#include "update_run.h"
#include "vqlang.h"

using app_test::PumpUntil;
using run_test::ItemNamed;
using run_test::Items;
using run_test::TreeFolder;

namespace {

// Fixture that runs the update page inside a real wizard frame. Tests choose which pages are real,
// start a run by activating a page, pump messages until the page finishes or the frame closes, and
// then look at the report, the item states and the install folder.
class UpdatePage : public app_test::WizardTest {
 protected:
  void SetUp() override {
    WizardTest::SetUp();
    // These counters are global and would carry failed attempts from one test into the next; one
    // test sets them on purpose.
    g_DownloadRunCounters = DownloadRunCounters{};
    // Installing over a file in use adds to this machine-wide value, so the fixture holds it for
    // the length of a test.
    pending_ = std::make_unique<testsupport::SavedRegValue>(
        HKEY_LOCAL_MACHINE, install_test::kSessionManagerKey, L"PendingFileRenameOperations");
  }
  void TearDown() override {
    // The window may already be gone because the wizard closed itself, and frame_ is null in tests
    // that call RunLocalCopy without a frame. The window is destroyed before the object that owns
    // it.
    if (frame_ && frame_->IsWindow()) frame_->DestroyWindow();
    frame_.reset();
    pending_.reset();
    WizardTest::TearDown();
  }

  // The frame with the real pages of `real` and stand-ins for the others.
  CUpdateDlg& Frame(std::set<int> real = {133}) {
    // Calling this again in one test replaces the previous frame, so references and page pointers
    // taken from the old one must not be used afterwards.
    frame_ = std::make_unique<CUpdateDlg>();
    for (int id : CUpdateDlg::kPageIds)
      if (!real.count(id)) frame_->ReplacePage(id, std::make_unique<CPendingPage>(id));
    EXPECT_TRUE(frame_->Create(nullptr));
    return *frame_;
  }
  CUpdateFileDlg* Page() { return dynamic_cast<CUpdateFileDlg*>(frame_->GetPage(133)); }
  bool Closed() const { return !frame_->IsWindow(); }
  // The page in its finish state (Next reads "完成" and is enabled).
  bool Finished() {
    // A closed frame also ends the wait with true, because its buttons can no longer be asked. A
    // true result therefore does not prove that the page is still there.
    return PumpUntil([&] {
      return Closed() ||
             (GetUpdateApp().MayClose() && IsWindowEnabled(frame_->GetDlgItem(IDC_NEXT_BTN)) &&
              IsWindowVisible(frame_->GetDlgItem(IDC_REPORT_BTN)));
    });
  }
  std::vector<std::wstring> Rows() {
    std::vector<std::wstring> rows;
    CTagTextList& list = Page()->report();
    const int n = list.GetCount();
    for (int i = 0; i < n; ++i) {
      // LB_GETTEXT is not told the buffer size, so a report row has to be shorter than 1024
      // characters. The text comes back with its link and colour tags, which is why expected rows
      // spell them out.
      wchar_t text[1024] = {};
      list.SendMessage(LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
      rows.push_back(text);
    }
    return rows;
  }
  // Compares whole rows, tags included; a row that merely contains the text does not count.
  bool HasRow(const std::wstring& row) {
    for (const std::wstring& r : Rows())
      if (r == row) return true;
    return false;
  }
  std::wstring Installed(const std::wstring& relative) { return (*install_) / relative; }
  // A local-folder run of a tree with its files beside the index.
  void LocalRun(const std::wstring& tree) {
    // The folder with the index and the download folder are set to the same tree, so the files are
    // found where a download would have put them.
    g_UpdateData.nSourceMode = SOURCE_LOCAL_FOLDER;
    CopyToField(g_UpdateData.szLocalPath, TreeFolder(tree).c_str());
    CopyToField(g_szDownloadDir, TreeFolder(tree).c_str());
  }

  std::unique_ptr<CUpdateDlg> frame_;
  std::unique_ptr<testsupport::SavedRegValue> pending_;
};

// An empty release counts as a mismatch. Without that check, unreadable files on both sides would
// compare as two equal empty strings.
bool SameAsRelease(const std::wstring& installed, const std::wstring& tree,
                   const UpdateItem* item) {
  const std::string release = run_test::ReleaseBytes(tree, *item);
  return !release.empty() && testsupport::ReadBytes(installed) == release;
}

}  // namespace

TEST_F(UpdatePage, AnInternetRunInstallsEveryFileAndLeavesTheOneInUseForTheNextStart) {
  run_test::LoadRelease(L"dl_release");
  std::vector<std::pair<std::wstring, const UpdateItem*>> targets;
  // The target paths are taken before the run, while the item pointers still refer to the loaded
  // list and are used again after the run for the comparison.
  for (UpdateItem* item : Items()) targets.push_back({std::wstring(item->LP) + item->FN, item});
  // plain.dat is in use while the run installs.
  const std::wstring busy = Installed(L"plain.dat");
  ASSERT_TRUE(testsupport::WriteBytes(busy, "the old plain.dat"));
  // Share mode 0 denies other opens of the file, so the run cannot replace it and has to schedule
  // the replacement.
  platform::ScopedKernelHandle held(
      CreateFileW(busy.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
  ASSERT_TRUE(held);

  CUpdateDlg& f = Frame({134, 133});
  ASSERT_EQ(f.SetActivePageById(134), 1);
  // The test does not switch pages itself: the download page moves on to 133 when it is done, and
  // up to 30 seconds are allowed for that.
  ASSERT_TRUE(PumpUntil([&] { return f.GetActivePageId() == 133; }, 30000));
  ASSERT_TRUE(Finished());
  // The exclusive handle must be closed first, or reading plain.dat back below would fail as well.
  held.reset();

  for (const auto& t : targets) {
    if (t.first == busy) continue;
    EXPECT_TRUE(SameAsRelease(t.first, L"dl_release", t.second)) << t.first;
  }
  EXPECT_EQ(testsupport::ReadBytes(busy), "the old plain.dat");
  bool scheduled = false;
  // The second part of a pending rename is its destination. Paths are compared without regard to
  // case, as Windows treats them.
  for (const auto& pair : install_test::PendingRenames())
    if (_wcsicmp(pair.second.c_str(), busy.c_str()) == 0) scheduled = true;
  EXPECT_TRUE(scheduled);
  EXPECT_EQ(g_UpdateData.bRebootNeeded, 1);
  EXPECT_EQ(Page()->status(), LangString(64));
  EXPECT_TRUE(HasRow(LangString(257)));
  // The summary counts 5 installed files, so the one waiting for the next start is included.
  EXPECT_TRUE(HasRow(FormatLangText(LangString(133), LangString(176), 5)));
  EXPECT_EQ(Page()->resultFlag(), 1);
  // Next in the finish state closes the wizard through the hot fix.
  f.SendMessage(WM_COMMAND, MAKEWPARAM(IDC_NEXT_BTN, BN_CLICKED), 0);
  ASSERT_TRUE(PumpUntil([&] { return Closed(); }));
  EXPECT_EQ(calls_.hotFix, 1);
}

TEST_F(UpdatePage, AFailedDownloadInstallsNothing) {
  // Both failures show the same status text; the last download error only selects the row in the
  // report, 32805 for 0 and 198 for 1.
  const struct {
    int lastError;
    UINT row;
  } cases[] = {{0, 32805}, {1, 198}};
  for (const auto& c : cases) {
    run_test::LoadRelease(L"dl_release");
    g_UpdateData.bDownloadFailed = 1;
    GetUpdateApp().SetLastDownloadError(c.lastError);
    CUpdateDlg& f = Frame();
    ASSERT_EQ(f.SetActivePageById(133), 1);
    // There is no event to wait for, since the page is expected to stay as it is. The short pump
    // lets messages already posted take effect.
    app_test::Pump(100);
    EXPECT_EQ(Page()->status(), LangString(32806));
    EXPECT_TRUE(HasRow(LangString(c.row)));
    EXPECT_TRUE(IsWindowEnabled(f.GetDlgItem(IDC_NEXT_BTN)));
    EXPECT_FALSE(testsupport::Exists(Installed(L"packed.dll")));
    // In an attended run the page stays open after a failure, so the test closes it before it
    // builds the next frame.
    frame_->DestroyWindow();
  }
  // Unattended, the run ends there.
  run_test::LoadRelease(L"dl_release");
  g_UpdateData.bDownloadFailed = 1;
  g_UpdateData.bAutoRun = 1;
  // Counting starts again here, so the 1 expected below belongs to the unattended run alone.
  calls_.hotFix = 0;
  CUpdateDlg& f = Frame();
  f.SetActivePageById(133);
  EXPECT_TRUE(PumpUntil([&] { return Closed(); }));
  EXPECT_EQ(calls_.hotFix, 1);
}

TEST_F(UpdatePage, AFileThatFailsItsCheckLeavesEveryInstalledFileAsItWas) {
  // The installed files are older than the release; one release file arrives damaged
  // after the run's retries are spent.
  const wchar_t* names[] = {L"packed.dll", L"plain.dat", L"small.txt", L"engine.dat", L"sign.vqg"};
  // Old contents are written first so that the test can tell an untouched file from one that was
  // replaced or removed.
  for (const wchar_t* name : names)
    ASSERT_TRUE(testsupport::WriteBytes(Installed(name), "the old " + WideToUtf8(name)));
  run_test::LoadRelease(L"dl_release");
  ASSERT_EQ(Items().size(), 5u);
  run_test::ServerControl("corrupt=/dl_release/bin/small.txt.z");
  g_DownloadRunCounters.failedAttempts = 3;

  CUpdateDlg& f = Frame({134, 133});
  ASSERT_EQ(f.SetActivePageById(134), 1);
  ASSERT_TRUE(PumpUntil([&] { return f.GetActivePageId() == 133; }, 30000));
  ASSERT_TRUE(Finished());
  // The states show that packed.dll came through its own check and only small.txt failed. Even so,
  // the good files are not installed: one failure holds back the whole set.
  EXPECT_EQ(ItemNamed(L"small.txt")->state, kItemFailed);
  EXPECT_EQ(ItemNamed(L"packed.dll")->state, kItemDone);
  EXPECT_EQ(Page()->status(), LangString(32806));
  EXPECT_TRUE(HasRow(LangString(32805)));
  for (const wchar_t* name : names)
    EXPECT_EQ(testsupport::ReadBytes(Installed(name)), "the old " + WideToUtf8(name))
        << WideToUtf8(name);
  // Holding back also means that no replacement is left scheduled, which would otherwise mix old
  // and new files at the next start.
  EXPECT_TRUE(install_test::PendingRenames().empty());
}

TEST_F(UpdatePage, ALocalFolderRunInstallsFromTheFolderWithoutTheInstalledProduct) {
  LocalRun(L"dl_release");
  // A plain folder run takes its files from szLocalPath, so it must succeed without another
  // installation being found.
  g_UpdateData.bInstalledProductFound = 0;
  CUpdateDlg& f = Frame();
  ASSERT_EQ(f.SetActivePageById(133), 1);
  ASSERT_TRUE(Finished());
  ASSERT_EQ(Items().size(), 5u);
  for (UpdateItem* item : Items())
    EXPECT_TRUE(SameAsRelease(std::wstring(item->LP) + item->FN, L"dl_release", item)) << item->FN;
  // The log line is recognised by the part of its text before the first placeholder, since the
  // rest is filled in at run time. Without a placeholder the whole text would be the prefix.
  const std::wstring prefix = LangString(32777).substr(0, LangString(32777).find(L'%'));
  bool logged = false;
  for (const std::wstring& line : app_test::LogLines(*install_))
    if (line.compare(0, prefix.size(), prefix) == 0) logged = true;
  EXPECT_TRUE(logged);
  EXPECT_EQ(Page()->status(), LangString(64));
  EXPECT_EQ(g_UpdateData.bDownloadFailed, 0);
}

TEST_F(UpdatePage, TheVulnerabilityFixIsOfferedOnlyAfterItsDataWasInstalled) {
  const wchar_t kUpdateKey[] = L"Software\\Solvanta\\antivirus\\update";
  testsupport::SavedRegValue user(HKEY_CURRENT_USER, kUpdateKey, L"AutoCheckSASolution");
  testsupport::SavedRegValue machine(HKEY_LOCAL_MACHINE, kUpdateKey, L"AutoCheckSASolution");
  // With the machine's value removed, the user's value is the only stored setting, and deleting
  // that one later really leaves none.
  testsupport::DeleteRegValue(HKEY_LOCAL_MACHINE, kUpdateKey, L"AutoCheckSASolution");
  LocalRun(L"dl_release");
  CUpdateDlg& f = Frame();
  ASSERT_EQ(f.SetActivePageById(133), 1);
  ASSERT_TRUE(Finished());
  // The run ended well but installed none of the data that the fix needs, so the finish alone
  // makes no offer.
  EXPECT_FALSE(CUpdateFileDlg::VulnerabilityFixOffered());
  // A setting other than 0 or 1 makes no offer; the default (none stored) does.
  g_UpdateData.bVQADataInstalled = 1;
  testsupport::SetRegDword(HKEY_CURRENT_USER, kUpdateKey, L"AutoCheckSASolution", 2);
  // Sending the finish message again makes the page decide anew with the changed flag and setting,
  // without a second run.
  Page()->SendMessage(WM_UPDATE_FINISH, 0, 0);
  EXPECT_FALSE(CUpdateFileDlg::VulnerabilityFixOffered());
  testsupport::DeleteRegValue(HKEY_CURRENT_USER, kUpdateKey, L"AutoCheckSASolution");
  Page()->SendMessage(WM_UPDATE_FINISH, 0, 0);
  EXPECT_TRUE(CUpdateFileDlg::VulnerabilityFixOffered());
}

TEST_F(UpdatePage, ASilentLocalRunOverAnEmptyIndexEndsOnce) {
  LocalRun(L"empty");
  g_UpdateData.bAutoRun = 1;
  CUpdateDlg& f = Frame();
  f.SetActivePageById(133);
  ASSERT_TRUE(PumpUntil([&] { return Closed(); }));
  // Pumps on after the close so that a second finish still in the queue would show up as a hot fix
  // count of 2.
  app_test::Pump(200);
  EXPECT_EQ(calls_.hotFix, 1);
}

TEST_F(UpdatePage, TheProcessingRowGoesAndThePatchNotesStay) {
  // The notes of an index read before the page shows come first, then the "processing"
  // row of the local walk, which goes again when the walk is done.
  run_test::LoadRelease(L"dl_notes");
  // Activating the page starts the local walk over this tree, while the notes come from the index
  // loaded just before.
  LocalRun(L"dl_notes");
  CUpdateDlg& f = Frame();
  ASSERT_EQ(f.SetActivePageById(133), 1);
  ASSERT_TRUE(Finished());
  const std::vector<std::wstring> rows = Rows();
  // A fatal check, because the first three rows are read by index below.
  ASSERT_GE(rows.size(), 3u);
  // Item0 (a web link; its colour 7 becomes the link colour), Item1 (a jump), Item3
  // (plain); Item2's file link is not a note that shows.
  EXPECT_EQ(rows[0],
            L"<LINK HTTP://notes.example/a><TIP HTTP://notes.example/a><CHF 0xFF0000>更新说明<>");
  EXPECT_EQ(rows[1], L"<LINK Line:5><TIP 跳到摘要><CHF 0xFF0000>跳到摘要<>");
  EXPECT_EQ(rows[2], L"纯文字");
  for (const std::wstring& row : rows) EXPECT_NE(row, LangString(75));
  // The page keeps its own row count. It has to agree with the list box after the processing row
  // was taken out, or later rows would be counted wrongly.
  EXPECT_EQ(Page()->rowCount(), static_cast<int>(rows.size()));
  run_test::Shoot(f.GetSafeHwnd(), L"update_page_notes");
}

TEST_F(UpdatePage, OnlyWebLinksOpenAndLineLinksScroll) {
  LocalRun(L"dl_release");
  CUpdateDlg& f = Frame();
  ASSERT_EQ(f.SetActivePageById(133), 1);
  ASSERT_TRUE(Finished());
  // Makes the list long enough to scroll: row 7 can only become the top row if enough rows follow
  // it.
  for (int i = 0; i < 12; ++i) Page()->AddReportLine(0, L"row " + std::to_wstring(i), 10);
  const struct {
    const wchar_t* link;
    WPARAM buttons;
    LRESULT handled;
    bool opens;
  } cases[] = {
      {L"C:\\Windows\\notepad.exe", 1, 0, false},
      {L"file:///c:/x.exe", 1, 0, false},
      {L"\\\\h\\s\\x.exe", 1, 0, false},
      {L"http://a/b", 1, 1, true},
      {L"HTTPS://a", 16, 1, true},
      {L"http://a/b", 4, 0, false},
      {L"Line:", 1, 0, false},
      {L"line:7", 2, 1, false},
  };
  for (const auto& c : cases) {
    calls_.opened.clear();
    EXPECT_EQ(Page()->SendMessage(WM_TAGLINK_CLICK, c.buttons, reinterpret_cast<LPARAM>(c.link)),
              c.handled)
        << c.link;
    EXPECT_EQ(calls_.opened.size(), c.opens ? 1u : 0u) << c.link;
  }
  // Relies on line:7 being the last case, as nothing scrolls the list after it.
  EXPECT_EQ(Page()->report().GetTopIndex(), 7);
  // A web address of 7 + 254 = 261 characters is refused although its scheme is allowed.
  const std::wstring tooLong = L"http://" + std::wstring(254, L'a');
  EXPECT_EQ(Page()->SendMessage(WM_TAGLINK_CLICK, 1, reinterpret_cast<LPARAM>(tooLong.c_str())), 0);

  // Real clicks: a caption that carries its own link to a program starts nothing, while
  // a web link beside it opens once.
  const struct {
    const wchar_t* row;
    size_t opened;
  } rows[] = {{L"<LINK C:\\Windows\\notepad.exe>xxxxxxxx<>", 0},
              {L"<LINK http://a/>xxxxxxxx<>", 1}};
  for (const auto& r : rows) {
    calls_.opened.clear();
    CTagTextList& list = Page()->report();
    const int row = Page()->AddReportLine(0, r.row, 10);
    ASSERT_GE(row, 0);
    // Brings the new row into view, so that the rectangle fetched next lies inside the visible
    // list and the click lands on the row.
    list.SendMessage(LB_SETTOPINDEX, static_cast<WPARAM>(row));
    app_test::Pump(50);
    RECT rect = {};
    list.SendMessage(LB_GETITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&rect));
    // The point is 30 pixels in, within the caption of eight letters, and halfway down the row.
    // Move, press and release all use it.
    const LPARAM at = MAKELPARAM(30, (rect.top + rect.bottom) / 2);
    list.SendMessage(WM_MOUSEMOVE, 0, at);
    list.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, at);
    list.SendMessage(WM_LBUTTONUP, 0, at);
    app_test::Pump(50);
    EXPECT_EQ(calls_.opened.size(), r.opened) << r.row;
  }
}

TEST_F(UpdatePage, TheSecondPassOfATwoPassRunGoesBackToTheIndexPage) {
  LocalRun(L"dl_twopass");
  CUpdateDlg& f = Frame();
  ASSERT_EQ(f.SetActivePageById(133), 1);
  // The page itself goes back to 130 after its pass, so the test waits for that page and not for
  // the finish state.
  ASSERT_TRUE(PumpUntil([&] { return f.GetActivePageId() == 130; }, 20000));
  EXPECT_EQ(g_UpdateData.nTwoPassState, 2);
  EXPECT_TRUE(testsupport::Exists(Installed(L"first.dll")));
  // second.dll belongs to the later pass. Its absence shows that the run stopped after the first
  // set and did not install both at once.
  EXPECT_FALSE(testsupport::Exists(Installed(L"second.dll")));
}

TEST_F(UpdatePage, WindowsSyncCopiesTheOtherInstallationsFilesWhenTheyPassTheirCheck) {
  run_test::LoadRelease(L"dl_release");  // only to learn the names and checksums
  const std::vector<UpdateItem*> offered = Items();
  testsupport::TempFolder product(L"product");
  // The other installation's update folder holds the index but no copies, its own folder
  // a good copy of two files and a damaged one of a third.
  const std::wstring source = TreeFolder(L"dl_release");
  // The index is spread over the root and three subfolders, and the run needs each of these files
  // to find its items.
  for (const wchar_t* node : {L"", L"bin\\", L"engine\\", L"sig\\"}) {
    const std::string index = testsupport::ReadBytes(source + node + L"index.txt");
    ASSERT_TRUE(product.Write(std::wstring(L"update\\") + node + L"index.txt", index));
  }
  // The release bytes are looked up through the loaded items, so the copies have to be written
  // before the list is cleared.
  ASSERT_TRUE(product.Write(L"packed.dll",
                            run_test::ReleaseBytes(L"dl_release", *ItemNamed(L"packed.dll"))));
  ASSERT_TRUE(product.Write(L"engine.dat",
                            run_test::ReleaseBytes(L"dl_release", *ItemNamed(L"engine.dat"))));
  ASSERT_TRUE(product.Write(L"small.txt", "a damaged copy"));
  // Emptied so that the run builds its list from the other installation's index. Item pointers
  // taken earlier must not be used from here on; the checks look the items up again by name.
  ClearUpdateItemList(&g_UpdateItemList);

  g_UpdateData.nSourceMode = SOURCE_LOCAL_FOLDER;
  g_UpdateData.bInstalledProductSource = 1;
  g_UpdateData.bInstalledProductFound = 1;
  // The base is the other installation's own folder, where the copies lie; szLocalPath is its
  // update folder with the index.
  CopyToField(g_UpdateData.szLocalSourceBase, product.path().c_str());
  CopyToField(g_UpdateData.szLocalPath, (product / L"update\\").c_str());
  CopyToField(g_szDownloadDir, (product / L"update\\").c_str());
  // Called directly, without a frame, so only the copying and checking are tested, not the
  // installation that the page would start afterwards.
  RunLocalCopy();
  EXPECT_EQ(ItemNamed(L"packed.dll")->state, kItemDone);
  EXPECT_EQ(ItemNamed(L"engine.dat")->state, kItemDone);
  // The damaged copy is not kept, and the item is not installed.
  EXPECT_NE(ItemNamed(L"small.txt")->state, kItemDone);
  EXPECT_FALSE(testsupport::Exists(ItemNamed(L"small.txt")->localFile));
  // Two good files do not outweigh the damaged one: the run as a whole counts as failed, the flag
  // that makes the page install nothing.
  EXPECT_EQ(g_UpdateData.bDownloadFailed, 1);
}

TEST_F(UpdatePage, SignatureControlFilesAreCopiedOnlyFromAnotherInstallation) {
  testsupport::TempFolder product(L"product");
  const std::wstring update = product / L"update\\";
  core_test::MakeFolders(update + L"vqg\\");
  // Lists no ordinary files, so what the run copies can only come from the signature index.
  ASSERT_TRUE(product.Write(L"update\\index.txt", "[info]\r\nc=0\r\n"));
  signature_test::WriteIndexVqg(update, L"vqg/");
  ASSERT_TRUE(signature_test::PackIndex(
      update + L"vqg\\index.dat",
      signature_test::PackageSection(L"signs", L"signs.ini", L"Ver=1\r\nLP=%P%\r\n") +
          signature_test::PackageSection(L"list", L"FileList.ini", L"Ver=1\r\nLP=%P%\r\n")));
  ASSERT_TRUE(product.Write(L"signs.ini", "[signs of the other installation]"));
  ASSERT_TRUE(product.Write(L"FileList.ini", "[files of the other installation]"));

  // A plain local run: the base is empty, so nothing is copied from anywhere.
  g_UpdateData.nSourceMode = SOURCE_LOCAL_FOLDER;
  // szLocalSourceBase is left unset here, and this is what separates the first run from the
  // second. The signature index and the files are the same in both.
  CopyToField(g_UpdateData.szLocalPath, update.c_str());
  CopyToField(g_szDownloadDir, update.c_str());
  RunLocalCopy();
  EXPECT_FALSE(testsupport::Exists(update + L"vqg\\signs.ini"));
  EXPECT_FALSE(testsupport::Exists(Installed(L"signs.ini")));

  // Windows sync: copied (not moved) into the update folder, then over the install's.
  FreeVqgIndexState();
  // From here the same folder is treated as another installation, with the base pointing at the
  // folder that holds signs.ini and FileList.ini.
  g_UpdateData.bInstalledProductSource = 1;
  g_UpdateData.bInstalledProductFound = 1;
  CopyToField(g_UpdateData.szLocalSourceBase, product.path().c_str());
  RunLocalCopy();
  // The source must still be there after the run, which tells a copy from a move.
  EXPECT_EQ(testsupport::ReadBytes(product / L"signs.ini"), "[signs of the other installation]");
  EXPECT_EQ(testsupport::ReadBytes(update + L"vqg\\signs.ini"),
            "[signs of the other installation]");
  EXPECT_EQ(testsupport::ReadBytes(update + L"vqg\\FileList.ini"),
            "[files of the other installation]");
  EXPECT_EQ(testsupport::ReadBytes(Installed(L"signs.ini")), "[signs of the other installation]");
  EXPECT_EQ(testsupport::ReadBytes(Installed(L"FileList.ini")),
            "[files of the other installation]");
  // The signature index state outlives RunLocalCopy, so it is freed here before another test can
  // meet it.
  FreeVqgIndexState();
}

TEST(UpdateReport, PatchNotesBecomeRowsByTheirLink) {
  // Plain notes keep colour 1, while -1 and 3 fall back to 0. Web links take colour 2 whatever was
  // given, and the jump takes 0. An empty tip is replaced by the address for a web link and by the
  // caption for a jump. An https note gives no row.
  const struct {
    const wchar_t* caption;
    const wchar_t* link;
    const wchar_t* tip;
    int icon, color;
    bool row;
    const wchar_t* text;
    int colour;
  } cases[] = {
      {L"plain", L"", L"", 3, 1, true, L"plain", 1},
      {L"plain", L"", L"", 3, -1, true, L"plain", 0},
      {L"plain", L"", L"", 3, 3, true, L"plain", 0},
      {L"web", L"http://x/", L"", 10, 0, true,
       L"<LINK http://x/><TIP http://x/><CHF 0xFF0000>web<>", 2},
      {L"web", L"hTTp://x/", L"tip", 10, 1, true, L"<LINK hTTp://x/><TIP tip><CHF 0xFF0000>web<>",
       2},
      {L"jump", L"LINE:3", L"", 10, 2, true, L"<LINK LINE:3><TIP jump><CHF 0xFF0000>jump<>", 0},
      {L"x", L"https://x/", L"", 10, 0, false, L"", 0},
      {L"x", L"C:\\x.exe", L"", 10, 0, false, L"", 0},
  };
  for (const auto& c : cases) {
    PatchNote note = {};
    // The limit of 300 includes the terminating null, so a caption, link or tip keeps at most 299
    // characters.
    lstrcpynW(note.caption, c.caption, 300);
    lstrcpynW(note.link, c.link, 300);
    lstrcpynW(note.tip, c.tip, 300);
    note.icon = c.icon;
    note.color = c.color;
    ReportRow row;
    EXPECT_EQ(PatchNoteRow(note, &row), c.row) << c.link;
    if (!c.row) continue;
    EXPECT_EQ(row.text, c.text) << c.link;
    EXPECT_EQ(row.colour, c.colour) << c.link;
    EXPECT_EQ(row.icon, c.icon) << c.link;
  }
}

TEST_F(UpdatePage, TheSummaryRowAndTheNewSignatureNotice) {
  const std::wstring product = LangString(176);
  // The texts follow from due and installed: with 5 due and 3 installed the row names 3 done and 2
  // left. More installed than due, as with 3 and 5, gives the general text 257 and no negative
  // remainder.
  const struct {
    int due, installed;
    std::wstring row;
  } rows[] = {
      {0, 0, FormatLangText(LangString(132), product)},
      {5, 5, FormatLangText(LangString(133), product, 5)},
      {5, 3, FormatLangText(LangString(141), product, 3, 2)},
      {3, 5, LangString(257)},
  };
  for (const auto& r : rows) EXPECT_EQ(SummaryRowText(r.due, r.installed), r.row) << r.due;
  EXPECT_EQ(UpToDateText(), FormatLangText(LangString(137), LangString(181)) + L"  ");

  const wchar_t kKey[] = L"SOFTWARE\\Solvanta\\VUpdate";
  testsupport::SavedRegValue saved(HKEY_CURRENT_USER, kKey, L"LastVirusCount");
  // A rise from 1000 to 1100 is 100 and gives the notice; a rise of 99 still returns true but
  // stays silent. A lower count, or no stored count to compare with, returns false.
  const struct {
    bool stored;
    DWORD last, count;
    bool result;
    const wchar_t* notice;  // none: no notice
    DWORD after;
  } cases[] = {
      {true, 1000, 1100, true, L"100", 1100},
      {true, 1000, 1099, true, nullptr, 1099},
      {true, 1000, 900, false, nullptr, 900},
      {false, 0, 5000, false, nullptr, 5000},
  };
  for (const auto& c : cases) {
    if (c.stored)
      testsupport::SetRegDword(HKEY_CURRENT_USER, kKey, L"LastVirusCount", c.last);
    else
      testsupport::DeleteRegValue(HKEY_CURRENT_USER, kKey, L"LastVirusCount");
    std::wstring notice;
    EXPECT_EQ(LastVirusCountNotice(&notice, c.count, true), c.result) << c.count;
    EXPECT_EQ(notice, c.notice ? FormatLangText(LangString(204), 100) : L"") << c.count;
    // The new count is stored in all four cases, even when the call returns false, so the next
    // comparison starts from it. Starting at 0 keeps a failed read from passing.
    DWORD after = 0;
    RegReadDwordByPath(L"HKEY_CURRENT_USER\\SOFTWARE\\Solvanta\\VUpdate\\LastVirusCount", &after);
    EXPECT_EQ(after, c.after) << c.count;
  }
}
