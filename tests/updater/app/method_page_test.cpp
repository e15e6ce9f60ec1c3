// The method page in a real frame (the run state of each choice, the restart after a
// self-update that repeats the stored choice and moves on once), the small dialogs (the
// waiting box, the reboot question in the shared record, the index-failure tip) and
// language strings used as formats from an outside language file.
#include <gtest/gtest.h>

#include <windows.h>

#include <memory>
#include <string>

#include "app_resource.h"
#include "app_testkit.h"
#include "byte_files.h"
#include "lang_format.h"
#include "pending_page.h"
#include "registry_fixture.h"
#include "run_testkit.h"
#include "registry_path.h"
#include "scoped_handle.h"
#include "select_method_dlg.h"
#include "shared_wizard_state.h"
#include "small_dialogs.h"
#include "suite_paths.h"
#include "update_app.h"
#include "update_data.h"
#include "update_dlg.h"
#include "update_item.h"
#include "vqlang.h"
#include "wizard_messages.h"

using app_test::PumpUntil;

namespace {

const wchar_t kUpdaterKey[] = L"SOFTWARE\\Solvanta\\VUpdate";

class MethodPage : public app_test::WizardTest {
 protected:
  void SetUp() override {
    WizardTest::SetUp();
    RegDeleteTreeW(HKEY_CURRENT_USER, kUpdaterKey);
    // The choice is stored for a restart only while this is set, as the row with custom 0 further
    // down shows.
    g_UpdateData.bCustom = 1;
  }
  void TearDown() override {
    if (frame_ && frame_->IsWindow()) frame_->DestroyWindow();
    frame_.reset();
    RegDeleteTreeW(HKEY_CURRENT_USER, kUpdaterKey);
    WizardTest::TearDown();
  }
  CUpdateDlg& Frame() {
    frame_ = std::make_unique<CUpdateDlg>();
    for (int id : CUpdateDlg::kPageIds)
      if (id != 255) frame_->ReplacePage(id, std::make_unique<CPendingPage>(id));
    EXPECT_TRUE(frame_->Create(nullptr));
    return *frame_;
  }
  CSelectMethodDlg* Page() { return dynamic_cast<CSelectMethodDlg*>(frame_->GetPage(255)); }

  std::unique_ptr<CUpdateDlg> frame_;
};

}  // namespace

TEST_F(MethodPage, EachChoiceSetsTheSourceOfTheRun) {
  // Saved first, because choosing Windows sync overwrites the global download folder and the
  // Internet choice needs the original back.
  const std::wstring copy = g_szDownloadDir;
  const std::wstring product = L"D:\\Solvanta\\Antivirus\\";
  SelectWindowsSyncSource(product);
  EXPECT_EQ(g_UpdateData.nSourceMode, SOURCE_LOCAL_FOLDER);
  EXPECT_EQ(std::wstring(g_UpdateData.szLocalPath), product + L"update\\");
  EXPECT_EQ(std::wstring(g_szDownloadDir), product + L"update\\");
  EXPECT_EQ(std::wstring(g_UpdateData.szLocalSourceBase), product);
  EXPECT_EQ(g_UpdateData.bInstalledProductSource, 1);

  // A local folder after Windows sync is a plain local run from that folder.
  SelectLocalSource(1, L"E:\\updates");
  EXPECT_EQ(g_UpdateData.nSourceMode, SOURCE_LOCAL_FOLDER);
  EXPECT_EQ(std::wstring(g_UpdateData.szLocalPath), L"E:\\updates\\");
  EXPECT_EQ(std::wstring(g_szDownloadDir), L"E:\\updates\\");
  EXPECT_EQ(g_UpdateData.bInstalledProductSource, 0);
  EXPECT_EQ(std::wstring(g_UpdateData.szLocalSourceBase), L"");
  // Without a folder text the folders stay.
  SelectLocalSource(1, L"");
  EXPECT_EQ(std::wstring(g_UpdateData.szLocalPath), L"E:\\updates\\");

  // The Internet after Windows sync: the page's own download folder again.
  SelectWindowsSyncSource(product);
  SelectInternetSource(0, copy);
  EXPECT_EQ(g_UpdateData.nSourceMode, SOURCE_INTERNET);
  EXPECT_EQ(std::wstring(g_szDownloadDir), copy);
  EXPECT_EQ(g_UpdateData.bInstalledProductSource, 0);
  EXPECT_EQ(std::wstring(g_UpdateData.szLocalSourceBase), L"");

  // Either kind of slash counts as a separator: E:\a gains a backslash, while a drive root and a
  // share ending in a forward slash stay as they are.
  const struct {
    const wchar_t* in;
    const wchar_t* out;
  } folders[] = {{L"E:\\", L"E:\\"}, {L"E:\\a", L"E:\\a\\"}, {L"\\\\h\\s/", L"\\\\h\\s/"}};
  for (const auto& f : folders) EXPECT_EQ(WithTrailingSeparator(f.in), f.out) << f.in;
}

TEST_F(MethodPage, ThePageShowsTheMethodsAndLeadsToTheIndexPage) {
  CUpdateDlg& f = Frame();
  ASSERT_EQ(f.GetActivePageId(), 255);
  // No product on this machine: Windows sync cannot be chosen.
  EXPECT_FALSE(IsWindowEnabled(Page()->GetDlgItem(CSelectMethodDlg::kWindowsSyncRadio)));
  EXPECT_TRUE(IsWindowEnabled(f.GetDlgItem(IDC_NEXT_BTN)));
  // The page keeps its own copy of the download folder, the one that SelectInternetSource takes to
  // restore it.
  EXPECT_EQ(Page()->folderCopy(), install_->DownloadFolder());
  run_test::Shoot(f.GetSafeHwnd(), L"method_page");
  f.SendMessage(WM_COMMAND, MAKEWPARAM(IDC_NEXT_BTN, BN_CLICKED), 0);
  EXPECT_EQ(f.GetActivePageId(), 130);
}

TEST_F(MethodPage, TheRestartAfterASelfUpdateRepeatsTheChoiceAndMovesOnOnce) {
  const struct {
    bool silent;
    bool stored;
    DWORD method;
    int source;
  } cases[] = {
      {true, true, 0, SOURCE_INTERNET},
      {false, true, 0, SOURCE_INTERNET},
      {true, true, 1, SOURCE_LOCAL_FOLDER},
      {true, false, 0, SOURCE_INTERNET},
  };
  for (const auto& c : cases) {
    RegDeleteTreeW(HKEY_CURRENT_USER, kUpdaterKey);
    if (c.stored)
      testsupport::SetRegDword(HKEY_CURRENT_USER, kUpdaterKey, L"UpdateMethod", c.method);
    // The case with method 1 leaves a local source behind, which would falsify the case after it.
    g_UpdateData.nSourceMode = SOURCE_INTERNET;
    g_UpdateData.bContinue = 1;
    g_UpdateData.bAutoRun = c.silent ? 1 : 0;
    // An empty list: from 130 one more move would reach 133.
    ClearUpdateItemList(&g_UpdateItemList);
    CUpdateDlg& f = Frame();
    // Time for a wrong second move to happen; checking straight after the creation could miss it.
    app_test::Pump(300);
    EXPECT_EQ(g_UpdateData.nSourceMode, c.source) << c.method;
    // A repeated Internet choice stops at the index page, a repeated local one at 133.
    EXPECT_EQ(f.GetActivePageId(), c.source == SOURCE_INTERNET ? 130 : 133) << c.method;
    frame_->DestroyWindow();
  }
}

TEST_F(MethodPage, TheChoiceIsStoredForTheRestartOnlyWhenASelfUpdateIsReady) {
  // The first row is the only one that stores. Each other row changes exactly one flag of it, so
  // every condition is shown to be needed by itself.
  const struct {
    int pending, failed, ready, custom;
    bool stored;
  } cases[] = {
      {1, 0, 1, 1, true},  {0, 0, 1, 1, false}, {1, 1, 1, 1, false},
      {1, 0, 0, 1, false}, {1, 0, 1, 0, false},
  };
  for (const auto& c : cases) {
    RegDeleteTreeW(HKEY_CURRENT_USER, kUpdaterKey);
    CUpdateDlg& f = Frame();
    // Set after the frame exists and before it is destroyed, since the destruction is what reads
    // these values and writes the choice.
    g_UpdateData.nSourceMode = SOURCE_LOCAL_FOLDER;
    g_UpdateData.bSelfUpdatePending = c.pending;
    g_UpdateData.bDownloadFailed = c.failed;
    g_UpdateData.bSelfUpdaterReady = c.ready;
    g_UpdateData.bCustom = c.custom;
    f.DestroyWindow();
    // Neither choice is stored as 7, so a read that left the variable alone could not pass for a
    // stored method.
    DWORD method = 7;
    const bool stored =
        RegReadDwordByPath(L"HKEY_CURRENT_USER\\SOFTWARE\\Solvanta\\VUpdate\\UpdateMethod",
                           &method) == 0;
    EXPECT_EQ(stored, c.stored);
    if (stored) {
      EXPECT_EQ(method, 1u);
    }
  }
}

TEST_F(MethodPage, TheWaitingBoxCannotBeClosedAndShowsItsText) {
  CUpdateDlg& f = Frame();
  CPatchNoteDlg box;
  ASSERT_TRUE(box.CreateOver(Page()->GetSafeHwnd()));
  box.SetText(L"正在分析升级信息文件，请稍等...");
  box.ShowCentred();
  app_test::Pump(50);
  wchar_t text[128] = {};
  GetDlgItemTextW(box.GetSafeHwnd(), IDC_PATCH_NOTE_TEXT, text, 128);
  EXPECT_EQ(std::wstring(text), L"正在分析升级信息文件，请稍等...");
  // The box outlives a close request; the program takes it away itself with DestroyWindow.
  box.SendMessage(WM_CLOSE);
  app_test::Pump(50);
  EXPECT_TRUE(box.IsWindow());
  run_test::Shoot(f.GetSafeHwnd(), L"patch_note_box");
  box.DestroyWindow();
}

namespace {
// A timer callback has no parameter for user data, so the action waits in this global. It holds
// one action at a time.
std::function<void(HWND)> g_drive;
// Runs inside the modal dialog's own message loop, every 30 ms until the active window is a
// visible one of the standard dialog class #32770. Until then it returns and leaves the timer
// running.
void CALLBACK DriveTimer(HWND, UINT, UINT_PTR id, DWORD) {
  HWND dialog = GetActiveWindow();
  wchar_t name[16] = {};
  GetClassNameW(dialog, name, 16);
  if (!dialog || wcscmp(name, L"#32770") != 0 || !IsWindowVisible(dialog)) return;
  // The timer stops and the action leaves the global before it is called, because the action may
  // dispatch messages and a further tick must not run it twice.
  KillTimer(nullptr, id);
  auto drive = std::move(g_drive);
  if (drive) drive(dialog);
}
// To be called just before the blocking call and on the same thread, as that call's message loop
// delivers the ticks.
void DriveModal(std::function<void(HWND)> drive) {
  g_drive = std::move(drive);
  SetTimer(nullptr, 0, 30, &DriveTimer);
}
HWND RebootPromptField(HANDLE mapping) {
  SharedWizardState state = {};
  ReadSharedWizardState(mapping, &state);
  return WindowOfField(state.rebootPrompt);
}
}  // namespace

TEST_F(MethodPage, TheRebootQuestionStandsInTheSharedRecordWhileItIsShown) {
  // The record other instances read, as the start-up makes it.
  platform::ScopedKernelHandle mapping(
      CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                         sizeof(SharedWizardState), kSharedStateMappingName));
  ASSERT_TRUE(mapping);
  for (int button : {IDOK, IDCANCEL}) {
    HWND shown = nullptr;
    std::wstring message, ok, cancel;
    DriveModal([&](HWND dialog) {
      // Read before the button is pressed, since the field is cleared once the question is closed.
      // The comparison with the dialog itself comes at the end of this callback.
      shown = RebootPromptField(mapping.get());
      wchar_t text[256] = {};
      GetDlgItemTextW(dialog, IDC_REBOOT_MESSAGE, text, 256);
      message = text;
      GetDlgItemTextW(dialog, IDOK, text, 256);
      ok = text;
      GetDlgItemTextW(dialog, IDCANCEL, text, 256);
      cancel = text;
      if (button == IDOK) run_test::Shoot(dialog, L"reboot_prompt");
      SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED), 0);
      EXPECT_EQ(shown, dialog);
    });
    EXPECT_EQ(ShowRebootPrompt(LangString(32819), LangString(300), LangString(301)), button);
    EXPECT_NE(shown, nullptr);
    EXPECT_EQ(message, LangString(32819));
    EXPECT_EQ(ok, LangString(300));
    EXPECT_EQ(cancel, LangString(301));
    EXPECT_EQ(RebootPromptField(mapping.get()), nullptr);
  }
}

TEST_F(MethodPage, TheIndexFailureTipShowsItsMessageAndOpensNoUnsetAddress) {
  std::wstring shown;
  bool linkHidden = false;
  DriveModal([&](HWND dialog) {
    wchar_t text[512] = {};
    GetDlgItemTextW(dialog, CDownloadIndexFailedTip::kMessageText, text, 512);
    shown = text;
    linkHidden = !IsWindowVisible(GetDlgItem(dialog, CDownloadIndexFailedTip::kOfflineLink));
    run_test::Shoot(dialog, L"index_failed_tip");
    // The link is hidden, but its message can still arrive; with no address set, nothing may be
    // opened.
    SendMessageW(dialog, WM_TIPLINK_CLICK, 0, 0);
    SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(CDownloadIndexFailedTip::kOkButton, BN_CLICKED), 0);
  });
  CDownloadIndexFailedTip tip(nullptr, L"下载升级索引文件失败。");
  // The result is IDCANCEL even though the tip was closed with its OK button, so callers cannot
  // tell the two apart by it.
  EXPECT_EQ(tip.DoModal(), IDCANCEL);
  EXPECT_EQ(shown, L"下载升级索引文件失败。");
  EXPECT_TRUE(linkHidden);
  EXPECT_TRUE(calls_.opened.empty());
}

TEST_F(MethodPage, LanguageStringsAreFormatsOnlyForArgumentsThatFitThem) {
  // An outside language file with formats that do not fit what the program passes.
  wchar_t exe[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, exe, MAX_PATH);
  // The language file is found by the program's name without folder and extension: D:\t\app_x.exe
  // gives app_x.
  std::wstring title = exe;
  title = title.substr(title.find_last_of(L'\\') + 1);
  title = title.substr(0, title.find_last_of(L'.'));
  const std::string xml =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<VQLang><Strings>"
      "<Item ID=\"133\" Text=\" %s，%d个文件更新。\"/>"
      "<Item ID=\"204\" Text=\"new %s\"/>"
      "<Item ID=\"60\" Text=\"(%dK %n)\"/>"
      "<Item ID=\"137\" Text=\"\"/>"
      "</Strings></VQLang>\n";
  const std::wstring path = install_->folder() + L"lang\\chs\\" + title + L".xml";
  ASSERT_TRUE(testsupport::WriteBytes(path, xml));
  ReleaseLangMain();
  ASSERT_TRUE(CreateLangMain());
  // Proves that the outside file was really loaded; without it the checks below could run against
  // other strings.
  ASSERT_EQ(LangString(204), L"new %s");

  std::wstring out = L"unchanged";
  EXPECT_EQ(FormatLangString(&out, 133, std::wstring(L"岚石"), 5), 1);
  EXPECT_EQ(out, L" 岚石，5个文件更新。");
  // A conversion that does not fit is no failure: the result is still 1 and the string comes out
  // as written, with %s left in it.
  EXPECT_EQ(FormatLangString(&out, 204, 100), 1);  // %s given an integer
  EXPECT_EQ(out, L"new %s");
  EXPECT_EQ(FormatLangString(&out, 60, 4), 1);  // %n is never used
  EXPECT_EQ(out, L"(%dK %n)");
  out = L"unchanged";
  // With the result 0 the output is not touched, which the marker text set just before makes
  // visible.
  EXPECT_EQ(FormatLangString(&out, 137, std::wstring(L"x")), 0);
  EXPECT_EQ(out, L"unchanged");
  // The file is deleted between release and reload, so later tests get the usual strings back.
  ReleaseLangMain();
  DeleteFileW(path.c_str());
  ASSERT_TRUE(CreateLangMain());
}
