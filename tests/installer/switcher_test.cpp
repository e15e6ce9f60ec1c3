// switcher.exe run for real beside the installer double: its dialog is driven with
// window messages from this process, the double's journal shows what it was asked.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "double_journal.h"
#include "installer_testkit.h"

namespace {

using installer_test::Program;
using installer_test::TempFolder;
using Lines = std::vector<std::wstring>;

// Both the dialog and the boxes that report a switch carry this text, so it cannot tell one from
// the other. The box shown when the installer fails to load has another caption.
constexpr wchar_t kCaption[] = L"铁闸2010 切换程序";
// This id doubles as the mark of the switcher's own dialog: Dialog() wants a window that has such
// a child, and BoxesUntilExit() wants one that has none.
constexpr int kToNewVersion = 1001;
constexpr int kToOldVersion = 1002;

// Member order matters: `journal` is built from `folder`, so it must come after it, and `program`
// is destroyed before the folder that its executable was copied into.
struct SwitcherRun {
  TempFolder folder;
  Program program;
  std::wstring journal = folder.File(L"journal.txt");

  // Copies the switcher and `installer` (as nwalsetup.dll; none when null) in, and
  // starts it with `script` for the double.
  bool Start(const wchar_t* installer, const std::wstring& script) {
    if (!folder.Put(L"switcher.exe", L"switcher.exe")) return false;
    if (installer && !folder.Put(installer, L"nwalsetup.dll")) return false;
    ::SetEnvironmentVariableW(doubles::kJournalVariable, journal.c_str());
    ::SetEnvironmentVariableW(doubles::kScriptVariable, script.c_str());
    // The two variables have to be set before this call, because a new process by default takes
    // its copy of the environment when it is created. The last argument is the current folder,
    // here the same as the program's own.
    return program.Start(folder.File(L"switcher.exe"), L"", folder.path());
  }

  HWND Dialog() {
    return installer_test::WaitForWindow(program.id(), [](HWND w) {
      return installer_test::TextOf(w) == kCaption && ::GetDlgItem(w, kToNewVersion);
    });
  }

  // Answers every message box with OK until the program ends; their texts in order,
  // each as "caption|text". Every box must be owned by `owner`.
  Lines BoxesUntilExit(HWND owner = nullptr) {
    // Polls for a box while the program runs, notes it, presses OK and waits for it to close. The
    // journal is best read after this returns, when the program has stopped writing to it.
    Lines boxes;
    while (program.Running()) {
      HWND box = installer_test::WaitForWindow(
          program.id(),
          [](HWND w) {
            // #32770 is the system's class for dialogs and message boxes alike, so the switcher's
            // own dialog, which may still be open, is kept out by its button.
            return installer_test::ClassOf(w) == L"#32770" && !::GetDlgItem(w, kToNewVersion);
          },
          200);
      // No box within the short wait is normal: the loop goes back to Running(), so a program that
      // ends without a further box is noticed soon.
      if (!box) continue;
      Lines texts = installer_test::StaticTexts(box);
      // A box without static text is recorded as "caption|", so it still counts and shows up in
      // the comparison.
      boxes.push_back(installer_test::TextOf(box) + L"|" + (texts.empty() ? L"" : texts[0]));
      // An EXPECT, not an ASSERT: after a wrong owner the box must still be answered below, or the
      // program would stay open behind it.
      EXPECT_EQ(::GetWindow(box, GW_OWNER), owner) << boxes.back();
      ::PostMessageW(box, WM_COMMAND, IDOK, 0);
      // Without this wait the next round could find the same box while it is closing and record it
      // twice.
      installer_test::WaitFor([&] { return !::IsWindow(box); }, 5000);
    }
    return boxes;
  }

  Lines Journal() const { return doubles::ReadJournal(journal); }
};

void Click(HWND dialog, int id) {
  // Posted: the click opens message boxes, which a sent click would wait for.
  ::PostMessageW(::GetDlgItem(dialog, id), BM_CLICK, 0, 0);
}

TEST(Switcher, DialogShowsItsCaptionAndBothButtons) {
  SwitcherRun run;
  ASSERT_TRUE(run.Start(L"nwalsetup.dll", L""));
  HWND dialog = run.Dialog();
  ASSERT_TRUE(dialog);
  EXPECT_EQ(installer_test::TextOf(::GetDlgItem(dialog, kToOldVersion)), L"切换到岚石铁闸 2009");
  EXPECT_EQ(installer_test::TextOf(::GetDlgItem(dialog, kToNewVersion)), L"切换到铁闸2010 预览版");
  // WS_EX_APPWINDOW gives the dialog a taskbar button of its own.
  EXPECT_TRUE(::GetWindowLongW(dialog, GWL_EXSTYLE) & WS_EX_APPWINDOW);
  // Before a click the double has been asked for its object, given mode 3 and handed the callback,
  // in that order. Every Switch case starts its expected journal with the same three lines.
  EXPECT_EQ(run.Journal(), (Lines{L"DllGetClassObject", L"SetMode 3", L"SetCallback"}));
  ::PostMessageW(dialog, WM_CLOSE, 0, 0);
  EXPECT_EQ(run.program.WaitExit(10000), 0u);
}

struct SwitchCase {
  const char* name;
  int button;
  // Words for the double, as the expected journals show: service=1 makes the service count as
  // installed, p1 reports progress 1, r3 reports result 3. So "service=1 switch=p1,r3" gives
  // OnProgress 1 and then OnResult 3 inside the switch call.
  const wchar_t* script;
  Lines boxes;     // "caption|text" of each box, in order
  Lines switched;  // the journal after SetCallback
};

class Switch : public testing::TestWithParam<SwitchCase> {};

TEST_P(Switch, TellsWhatTheInstallerReportedAndCloses) {
  const SwitchCase& c = GetParam();
  SwitcherRun run;
  ASSERT_TRUE(run.Start(L"nwalsetup.dll", c.script));
  HWND dialog = run.Dialog();
  ASSERT_TRUE(dialog);
  Click(dialog, c.button);
  // The boxes must belong to the dialog. Its handle is only compared here, so it does not matter
  // that the dialog is gone when the last box has been dealt with.
  EXPECT_EQ(run.BoxesUntilExit(dialog), c.boxes);
  EXPECT_EQ(run.program.WaitExit(10000), 0u);
  Lines expected = {L"DllGetClassObject", L"SetMode 3", L"SetCallback"};
  expected.insert(expected.end(), c.switched.begin(), c.switched.end());
  EXPECT_EQ(run.Journal(), expected);
}

const std::wstring kOk = std::wstring(kCaption) + L"|切换成功!";
const std::wstring kFailed = std::wstring(kCaption) + L"|切换失败!";
const std::wstring kNotInstalled = std::wstring(kCaption) + L"|没有安装铁闸2009, 无需切换!";

// Progress without a result code ends in the success box, r8 too, while r3 and r5 end in the
// failure box even after progress. No report at all means no box. The switch to the old version
// first asks for the service and stops there when it is absent.
INSTANTIATE_TEST_SUITE_P(
    Buttons, Switch,
    testing::Values(
        SwitchCase{"to_new_with_progress",
                   kToNewVersion,
                   L"switch=p1",
                   {kOk},
                   {L"SwitchToNewVersion", L"OnProgress 1 -> 0", L"SwitchToNewVersion returns"}},
        SwitchCase{"to_old_installed_with_progress",
                   kToOldVersion,
                   L"service=1 switch=p1,p2",
                   {kOk},
                   {L"IsServiceInstalled nwalsvc", L"SwitchToOldVersion", L"OnProgress 1 -> 0",
                    L"OnProgress 2 -> 0", L"SwitchToOldVersion returns"}},
        SwitchCase{"to_old_not_installed",
                   kToOldVersion,
                   L"service=0 switch=p1",
                   {kNotInstalled},
                   {L"IsServiceInstalled nwalsvc"}},
        SwitchCase{"no_report_no_box",
                   kToNewVersion,
                   L"",
                   {},
                   {L"SwitchToNewVersion", L"SwitchToNewVersion returns"}},
        // A failure code after a step is a failed switch, not a success.
        SwitchCase{"progress_then_failure",
                   kToNewVersion,
                   L"switch=p1,r3 switchthread=1",
                   {kFailed},
                   {L"SwitchToNewVersion", L"OnProgress 1 -> 0", L"OnResult 3 -> 0",
                    L"SwitchToNewVersion returns"}},
        SwitchCase{"old_progress_then_failure",
                   kToOldVersion,
                   L"service=1 switch=p1,r3",
                   {kFailed},
                   {L"IsServiceInstalled nwalsvc", L"SwitchToOldVersion", L"OnProgress 1 -> 0",
                    L"OnResult 3 -> 0", L"SwitchToOldVersion returns"}},
        SwitchCase{"progress_then_success_code",
                   kToNewVersion,
                   L"switch=p1,r8 switchthread=1",
                   {kOk},
                   {L"SwitchToNewVersion", L"OnProgress 1 -> 0", L"OnResult 8 -> 0",
                    L"SwitchToNewVersion returns"}},
        SwitchCase{"failure_code_alone",
                   kToNewVersion,
                   L"switch=r5",
                   {kFailed},
                   {L"SwitchToNewVersion", L"OnResult 5 -> 0", L"SwitchToNewVersion returns"}}),
    [](const testing::TestParamInfo<SwitchCase>& info) { return std::string(info.param.name); });

struct LoadCase {
  const char* name;
  const wchar_t* installer;  // copied in as nwalsetup.dll; null: none
  const wchar_t* script;
};

class FailedLoad : public testing::TestWithParam<LoadCase> {};

TEST_P(FailedLoad, ShowsTheBoxAndNoDialog) {
  SwitcherRun run;
  ASSERT_TRUE(run.Start(GetParam().installer, GetParam().script));
  // There is no dialog yet to own this box, hence the default null owner.
  EXPECT_EQ(run.BoxesUntilExit(), (Lines{L"岚石铁闸2010预览版|获取安装接口失败!"}));
  EXPECT_EQ(run.program.WaitExit(10000), 0u);
}

// A missing file, a DLL without the export, a failing call and a null object all lead to the same
// box and to exit code 0.
INSTANTIATE_TEST_SUITE_P(Installers, FailedLoad,
                         testing::Values(LoadCase{"missing", nullptr, L""},
                                         LoadCase{"no_export", L"no_exports.dll", L""},
                                         LoadCase{"fails", L"nwalsetup.dll", L"get=fail"},
                                         LoadCase{"null_object", L"nwalsetup.dll", L"get=null"}),
                         [](const testing::TestParamInfo<LoadCase>& info) {
                           return std::string(info.param.name);
                         });

TEST(Switcher, InstallerOnlyInTheCurrentFolderOrOnPathIsNotLoaded) {
  SwitcherRun run;
  TempFolder current;
  ASSERT_TRUE(current.Put(L"nwalsetup.dll", L"nwalsetup.dll"));
  installer_test::ScopedPathPrefix onPath(current.path());
  // The steps of SwitcherRun::Start are repeated by hand because it would make the program's
  // folder the current one, and here the two must differ.
  ASSERT_TRUE(run.folder.Put(L"switcher.exe", L"switcher.exe"));
  ::SetEnvironmentVariableW(doubles::kJournalVariable, run.journal.c_str());
  ::SetEnvironmentVariableW(doubles::kScriptVariable, L"");
  ASSERT_TRUE(run.program.Start(run.folder.File(L"switcher.exe"), L"", current.path()));
  EXPECT_EQ(run.BoxesUntilExit(), (Lines{L"岚石铁闸2010预览版|获取安装接口失败!"}));
  // The box alone would not prove the point, since a double that was loaded and then failed leads
  // to the same text. An empty journal shows that the double was not asked for anything.
  EXPECT_TRUE(run.Journal().empty());
}

TEST(Switcher, AsksForAdministratorRightsAndNeedsNoRuntimeDll) {
  std::wstring exe = installer_test::BinFolder() + L"\\switcher.exe";
  std::string manifest = installer_test::EmbeddedManifest(exe);
  // A plain text search, so the two attributes must stand in this order with one blank between
  // them.
  EXPECT_NE(manifest.find("level=\"requireAdministrator\" uiAccess=\"false\""), std::string::npos);
  EXPECT_NE(manifest.find("Microsoft.Windows.Common-Controls"), std::string::npos);
  // Linked statically: no runtime DLL is looked for before start-up narrows the search.
  std::vector<std::string> imports = installer_test::ImportedDlls(exe);
  // With an empty list the loop below would pass without having checked a name.
  EXPECT_FALSE(imports.empty());
  // rfind with position 0 matches at the start of the name alone, so it returns 0 just for names
  // such as libstdc++-6.dll, as the MinGW runtime DLLs are called.
  for (const std::string& name : imports) EXPECT_NE(name.rfind("lib", 0), 0u) << name;
}

}  // namespace
