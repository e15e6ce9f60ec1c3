// setupnwal.exe run for real beside the doubles: the wizard is driven with window
// messages from this process (keys, clicks, the boxes' answers), the doubles' journal
// shows every call the program made.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>
#include <prsht.h>

#include <string>
#include <vector>

#include "double_journal.h"
#include "installer_testkit.h"

namespace {

using installer_test::Program;
using installer_test::TempFolder;
using installer_test::TextOf;
using Lines = std::vector<std::wstring>;

// The sheet and its quit question share this caption; the start-up failure boxes carry the product
// caption instead.
constexpr wchar_t kSheetCaption[] = L"岚石铁闸2010 预览版 安装程序";
constexpr wchar_t kProductCaption[] = L"岚石铁闸2010 预览版";
// These buttons are children of the sheet itself, while the controls numbered on the next line sit
// on its pages.
constexpr int kBack = 12323, kNext = 12324, kFinish = 12325;
constexpr int kProgressBar = 1000, kProgressText = 1003, kFinishText = 1009;

// The caption alone is not enough, because the quit question has the same one; only the sheet has
// a Next button. WaitBox uses the opposite test.
bool IsSheet(HWND w) {
  return TextOf(w) == kSheetCaption && ::GetDlgItem(w, kNext);
}

// One run of the program in a folder of its own. The folder is declared first because the journal
// path is built from it, and because members are destroyed in reverse order, so the program object
// goes before the folder. Call Start, then FindSheet; the helpers that read pages or buttons need
// the sheet handle it stores.
struct SetupRun {
  TempFolder folder;
  Program program;
  std::wstring journal = folder.File(L"journal.txt");
  HWND sheet = nullptr;

  // Copies the files, sets the variables, then starts the program, in that order, because a new
  // process gets its environment when it is created. `installer` names the file copied in as
  // nwalsetup.dll, and null leaves the DLL out. False means a copy or the start failed.
  bool Start(const std::wstring& arguments, const std::wstring& script,
             const wchar_t* installer = L"nwalsetup.dll") {
    if (!folder.Put(L"setupnwal.exe", L"setupnwal.exe") || !folder.Put(L"dump.DLL", L"dump.DLL"))
      return false;
    if (installer && !folder.Put(installer, L"nwalsetup.dll")) return false;
    ::SetEnvironmentVariableW(doubles::kJournalVariable, journal.c_str());
    ::SetEnvironmentVariableW(doubles::kScriptVariable, script.c_str());
    return program.Start(folder.File(L"setupnwal.exe"), arguments, folder.path());
  }

  bool FindSheet() {
    sheet = installer_test::WaitForWindow(program.id(), IsSheet);
    return sheet != nullptr;
  }

  // Window handles are valid across processes, so the handle the sheet answers with can be used
  // here directly.
  HWND Page() const {
    return reinterpret_cast<HWND>(::SendMessageW(sheet, PSM_GETCURRENTPAGEHWND, 0, 0));
  }
  HWND Item(int id) const { return ::GetDlgItem(sheet, id); }
  // The progress page exists from the start (it is the first page shown).
  HWND ProgressPage() const {
    // Searches the sheet's children by content instead of using Page(), because tests still read
    // the bar and text after the finish page has become the current one. Null if no child holds
    // the text control.
    HWND page = nullptr;
    for (HWND c = ::GetWindow(sheet, GW_CHILD); c; c = ::GetWindow(c, GW_HWNDNEXT))
      if (::GetDlgItem(c, kProgressText)) page = c;
    return page;
  }
  std::wstring ProgressText() const { return TextOf(::GetDlgItem(ProgressPage(), kProgressText)); }
  int ProgressPos() const {
    // The position comes back as the message's result, so no pointer has to cross the process
    // boundary.
    return static_cast<int>(
        ::SendMessageW(::GetDlgItem(ProgressPage(), kProgressBar), PBM_GETPOS, 0, 0));
  }
  // Recognised by its text control, since the current page is the only thing asked about.
  bool OnFinishPage() const { return ::GetDlgItem(Page(), kFinishText) != nullptr; }
  bool WaitFinishPage() {
    return installer_test::WaitFor([&] { return OnFinishPage(); });
  }
  std::wstring FinishText() const { return TextOf(::GetDlgItem(Page(), kFinishText)); }
  // Both checks are needed: a wizard button can be hidden yet enabled, or shown yet greyed.
  bool ButtonUsable(int id) const {
    return ::IsWindowVisible(Item(id)) && ::IsWindowEnabled(Item(id));
  }

  // Esc, as a key pressed in the sheet.
  void PressEscape() {
    ::PostMessageW(sheet, WM_KEYDOWN, VK_ESCAPE, 0x00010001);
    ::PostMessageW(sheet, WM_KEYUP, VK_ESCAPE, 0xC0010001);
  }
  // Posted, not sent, so the test goes on while the program handles the click, even if that opens
  // a box or ends the process.
  void Click(int id) { ::PostMessageW(Item(id), BM_CLICK, 0, 0); }

  // The next message box of the program; its caption, text and the box itself.
  HWND WaitBox(DWORD timeoutMs = 10000) {
    // Message boxes and the sheet share the dialog class #32770, so the sheet is ruled out by its
    // Next button. Requiring a static text also skips a box whose controls have not been created
    // yet.
    return installer_test::WaitForWindow(
        program.id(),
        [](HWND w) {
          return installer_test::ClassOf(w) == L"#32770" && !::GetDlgItem(w, kNext) &&
                 !installer_test::StaticTexts(w).empty();
        },
        timeoutMs);
  }
  // Joins the caption and the first static text with a bar, so one comparison checks both; a box
  // without texts gives the caption and a bare bar.
  static std::wstring Describe(HWND box) {
    Lines texts = installer_test::StaticTexts(box);
    return TextOf(box) + L"|" + (texts.empty() ? L"" : texts[0]);
  }
  // A zero high word makes this the same command a click on that button sends, so the box closes
  // with `button` as its result.
  static void Answer(HWND box, int button) {
    ::PostMessageW(box, WM_COMMAND, static_cast<WPARAM>(button), 0);
  }

  // Esc, then the quit question answered with `answer` (IDYES or IDNO).
  bool AnswerQuitQuestion(int answer) {
    PressEscape();
    // Waits up to the default ten seconds. If no box comes, or it says something else, the result
    // is false and nothing is answered, so a box that did open stays open.
    HWND box = WaitBox();
    if (!box || Describe(box) != std::wstring(kSheetCaption) + L"|确定要退出安装?") return false;
    Answer(box, answer);
    return true;
  }

  Lines Journal() const { return doubles::ReadJournal(journal); }
  // The journal holds `line` (waiting for it up to timeoutMs).
  bool JournalHas(const std::wstring& line, DWORD timeoutMs = 10000) const {
    // Reads the journal afresh on each try and compares whole lines. A line written before the
    // call counts too, so this shows that something happened, not that it happened just now.
    return installer_test::WaitFor(
        [&] {
          for (const std::wstring& l : Journal())
            if (l == line) return true;
          return false;
        },
        timeoutMs);
  }
  // The journal after the start-up calls (crash hook, installer load, callback).
  Lines JobJournal() const {
    Lines all = Journal(), job;
    bool seen = false;
    for (const std::wstring& l : all) {
      // Tested before `seen` is set, so the SetCallback line itself is left out:
      // DllGetClassObject, SetCallback, SetMode 1, Start gives SetMode 1, Start. Without a
      // SetCallback line the result is empty.
      if (seen) job.push_back(l);
      if (l == L"SetCallback") seen = true;
    }
    return job;
  }
};

// ---- result codes -------------------------------------------------------------------------

struct ResultCase {
  // Becomes the suffix of the test's name, so it may hold only letters, digits and underscores and
  // must be unique within its instantiation.
  const char* name;
  const wchar_t* arguments;
  const wchar_t* script;
  const wchar_t* text;
};

class ResultCode : public testing::TestWithParam<ResultCase> {};

TEST_P(ResultCode, FinishPageShowsItsTextAndFinishEndsTheJob) {
  const ResultCase& c = GetParam();
  SetupRun run;
  ASSERT_TRUE(run.Start(c.arguments, c.script));
  ASSERT_TRUE(run.FindSheet());
  ASSERT_TRUE(run.WaitFinishPage());
  EXPECT_EQ(run.FinishText(), c.text);
  // The bar must be full whatever the outcome, failed jobs included.
  EXPECT_EQ(run.ProgressPos(), 100);
  EXPECT_TRUE(run.ButtonUsable(kFinish));
  EXPECT_EQ(TextOf(run.Item(kFinish)), L"完成");
  EXPECT_FALSE(::IsWindowEnabled(run.Item(IDCANCEL)));

  // The installer's thread journals its last report only after the page has handled it,
  // which may be after the finish page shows: click once the job has ended, so that
  // nothing of the job can follow Finish and Release in the journal.
  if (std::wstring(c.script).find(L"job=") != std::wstring::npos) {
    // With start=fail the double runs no job and never writes this line, so those scripts, which
    // have no job= word, must skip the wait.
    ASSERT_TRUE(run.JournalHas(L"job done"));
  }
  run.Click(kFinish);
  EXPECT_EQ(run.program.WaitExit(10000), 0u);
  Lines job = run.JobJournal();
  // SetMode, Start, Finish and Release make four lines at the least; the check also keeps the
  // indexing from the end within the list.
  ASSERT_GE(job.size(), 4u);
  EXPECT_EQ(job.end()[-2], L"Finish");
  // DllGetClassObject handed out one reference, so a count of 0 shows that the program gave back
  // exactly what it took.
  EXPECT_EQ(job.end()[-1], L"Release 0");
}

// Most jobs end with step 8, but code4 ends with step 7, which must be enough to reach the finish
// page. In last_code_counts, 3 arrives first and 8 replaces it before the job ends. For
// failreporting the double returns E_FAIL only once r3 is waiting on the program's thread, or
// after its wait runs out, so the program must still take that report before it settles on a text.
INSTANTIATE_TEST_SUITE_P(
    Install, ResultCode,
    testing::Values(
        ResultCase{"code1", L"-i", L"job=p1,r1,p8", L"注册COM组件失败! 请重新执行安装程序!"},
        ResultCase{"code2", L"-i", L"job=p1,r2,p8", L"检查铁闸服务失败! 请重新执行安装程序!"},
        ResultCase{"code3", L"-i", L"job=p1,r3,p8", L"安装铁闸服务失败! 请重新执行安装程序!"},
        ResultCase{"code4", L"-i", L"job=r4,p7", L"卸载铁闸服务失败! 请重新执行安装程序!"},
        ResultCase{"code5", L"-i", L"job=r5,p8", L"安装驱动失败! 请重新执行安装程序!"},
        ResultCase{"code6", L"-i", L"job=r6,p8", L"卸载驱动失败!"},
        ResultCase{"code7", L"-i", L"job=r7,p8", L"激活铁闸相关组件失败! 请重新执行安装程序!"},
        ResultCase{"code8", L"-i", L"job=r8,p8", L"铁闸安装成功!"},
        ResultCase{"code9", L"-i", L"job=r9,p8", L"铁闸安装失败!"},
        // No result at all: the step itself says the job is done.
        ResultCase{"no_result", L"-i", L"job=p8", L"铁闸安装成功!"},
        ResultCase{"last_code_counts", L"-i", L"job=r3,r8,p8", L"铁闸安装成功!"},
        ResultCase{"code_out_of_range", L"-i", L"job=r42,p8", L"铁闸安装失败!"},
        // Start fails and nothing reports: the job ends as failed, not waited for.
        ResultCase{"start_fails", L"-i", L"start=fail", L"铁闸安装失败!"},
        // A result still on its way when Start fails is the one shown.
        ResultCase{"start_fails_while_reporting", L"-i", L"start=failreporting job=r3",
                   L"安装铁闸服务失败! 请重新执行安装程序!"}),
    [](const testing::TestParamInfo<ResultCase>& info) { return std::string(info.param.name); });

// Codes 4 and 6 keep their own texts here, while 1 and 3, which have specific texts when
// installing, fall back to the general uninstall failure.
INSTANTIATE_TEST_SUITE_P(
    Uninstall, ResultCode,
    testing::Values(ResultCase{"code8", L"-u", L"job=p1,r8,p8", L"铁闸卸载成功, 请重启动电脑!"},
                    ResultCase{"no_result", L"-U", L"job=p8", L"铁闸卸载成功, 请重启动电脑!"},
                    ResultCase{"code4", L"-u", L"job=p1,r4,p8",
                               L"卸载铁闸服务失败! 请重新执行安装程序!"},
                    ResultCase{"code6", L"-u", L"job=r6,p7", L"卸载驱动失败!"},
                    ResultCase{"code1", L"-u", L"job=r1,p8", L"铁闸卸载失败!"},
                    ResultCase{"code3", L"-u", L"job=r3,p8", L"铁闸卸载失败!"},
                    ResultCase{"code9", L"-u", L"job=r9,p8", L"铁闸卸载失败!"},
                    ResultCase{"start_fails", L"-u", L"start=fail", L"铁闸卸载失败!"},
                    ResultCase{"start_fails_while_reporting", L"-u", L"start=failreporting job=r4",
                               L"卸载铁闸服务失败! 请重新执行安装程序!"},
                    // The last switch wins.
                    ResultCase{"last_switch", L"-i -u", L"job=r3,p8", L"铁闸卸载失败!"}),
    [](const testing::TestParamInfo<ResultCase>& info) { return std::string(info.param.name); });

TEST(Setup, WholeInstallCallsInOrder) {
  SetupRun run;
  // The result arrives between steps 6 and 7, before the step that ends the job, so the program
  // has to remember it until then.
  ASSERT_TRUE(run.Start(L"-i", L"job=p1,p2,p3,p4,p5,p6,r8,p7,p8"));
  ASSERT_TRUE(run.FindSheet());
  ASSERT_TRUE(run.WaitFinishPage());
  // Step 8 after step 7 changes nothing: the progress text stays step 7's.
  ASSERT_TRUE(run.JournalHas(L"job done"));
  EXPECT_EQ(run.ProgressText(), L"反初始化...");
  EXPECT_TRUE(run.ButtonUsable(kFinish));
  // On the last page Finish takes the place of Next.
  EXPECT_FALSE(run.ButtonUsable(kNext));
  EXPECT_EQ(run.FinishText(), L"铁闸安装成功!");
  run.Click(kFinish);
  EXPECT_EQ(run.program.WaitExit(10000), 0u);
  // The complete journal is compared, so an extra, missing or reordered call fails the test,
  // including the crash hook's two calls, which must come before the installer is loaded. The 0
  // after each arrow is the S_OK the callback returned.
  EXPECT_EQ(
      run.Journal(),
      (Lines{
          L"SetPostServerAddress http://" EXPECTED_DUMP_HOST_W L"/pagetracer/nwal20/dump/__utm.gif",
          L"OpenSolvantaDump", L"DllGetClassObject", L"SetCallback", L"SetMode 1", L"Start",
          L"OnProgress 1 -> 0", L"OnProgress 2 -> 0", L"OnProgress 3 -> 0", L"OnProgress 4 -> 0",
          L"OnProgress 5 -> 0", L"OnProgress 6 -> 0", L"OnResult 8 -> 0", L"OnProgress 7 -> 0",
          L"OnProgress 8 -> 0", L"job done", L"Finish", L"Release 0"}));
}

// ---- steps, pause and cancel --------------------------------------------------------------

TEST(Setup, StepsMoveTheBarAndNoPausesAndResumes) {
  SetupRun run;
  // The hold stops the job between steps 6 and 7 until a Resume, so the checks below look at a
  // wizard that stands still.
  ASSERT_TRUE(run.Start(L"-i", L"job=p1,p2,p3,p4,p5,p6,hold,p7,p8"));
  ASSERT_TRUE(run.FindSheet());
  ASSERT_TRUE(installer_test::WaitFor([&] { return run.ProgressText() == L"开启铁闸..."; }));
  // The page shows a step before the installer's thread journals that its report
  // returned: Esc only after that, so that Pause follows the step in the journal.
  ASSERT_TRUE(run.JournalHas(L"OnProgress 6 -> 0"));
  EXPECT_EQ(run.ProgressPos(), 90);
  // During the job nothing may cut it off.
  for (int id : {kBack, kNext, IDCANCEL}) EXPECT_FALSE(::IsWindowEnabled(run.Item(id))) << id;
  EXPECT_EQ(TextOf(run.Item(kBack)), L"上一步");
  EXPECT_EQ(TextOf(run.Item(kNext)), L"下一步");
  EXPECT_EQ(TextOf(run.Item(IDCANCEL)), L"取消");

  run.PressEscape();
  HWND box = run.WaitBox();
  ASSERT_TRUE(box);
  EXPECT_EQ(SetupRun::Describe(box), std::wstring(kSheetCaption) + L"|确定要退出安装?");
  // Owned by the sheet, so the wizard is blocked while the question is open; the start-up boxes
  // have no owner.
  EXPECT_EQ(::GetWindow(box, GW_OWNER), run.sheet);
  // Checked before the answer is given: the job must already be paused while the question is open.
  EXPECT_TRUE(run.JournalHas(L"Pause"));
  // No leads to Resume, which raises the double's resume count and so ends the hold; steps 7 and 8
  // follow.
  SetupRun::Answer(box, IDNO);
  ASSERT_TRUE(run.WaitFinishPage());
  EXPECT_EQ(run.FinishText(), L"铁闸安装成功!");
  ASSERT_TRUE(run.JournalHas(L"job done"));
  run.Click(kFinish);
  EXPECT_EQ(run.program.WaitExit(10000), 0u);
  Lines job = run.JobJournal();
  Lines expected = {L"SetMode 1",
                    L"Start",
                    L"OnProgress 1 -> 0",
                    L"OnProgress 2 -> 0",
                    L"OnProgress 3 -> 0",
                    L"OnProgress 4 -> 0",
                    L"OnProgress 5 -> 0",
                    L"OnProgress 6 -> 0",
                    L"Pause",
                    L"Resume",
                    L"OnProgress 7 -> 0",
                    L"OnProgress 8 -> 0",
                    L"job done",
                    L"Finish",
                    L"Release 0"};
  EXPECT_EQ(job, expected);
}

TEST(Setup, YesCancelsTheJobAndEndsTheProgram) {
  SetupRun run;
  // The job waits at the hold when Yes arrives. Cancel wakes it, the double writes "job cancelled"
  // and drops the rest, so steps 3 and 8 must not show up in the journal.
  ASSERT_TRUE(run.Start(L"-u", L"job=p2,hold,p3,p8"));
  ASSERT_TRUE(run.FindSheet());
  ASSERT_TRUE(installer_test::WaitFor([&] { return run.ProgressText() == L"检查相关服务..."; }));
  ASSERT_TRUE(run.JournalHas(L"OnProgress 2 -> 0"));  // as above: the report has returned
  ASSERT_TRUE(run.AnswerQuitQuestion(IDYES));
  EXPECT_EQ(run.program.WaitExit(10000), 0u);
  ASSERT_TRUE(run.JournalHas(L"job cancelled"));
  // A cancelled installer is neither finished nor released.
  EXPECT_EQ(run.JobJournal(), (Lines{L"SetMode 2", L"Start", L"OnProgress 2 -> 0", L"Pause",
                                     L"Cancel", L"job cancelled"}));
}

struct SilentCase {
  const char* name;
  const wchar_t* arguments;
  const wchar_t* progressText;
};

class SilentInstaller : public testing::TestWithParam<SilentCase> {};

// With an empty script Start succeeds and the double's job ends at once without a single report.
// The program is told nothing, so it has to stay on the progress page, and the quit question is
// the only way out.
TEST_P(SilentInstaller, WaitsOnTheProgressPageAndCanStillBeLeftThroughTheQuestion) {
  SetupRun run;
  ASSERT_TRUE(run.Start(GetParam().arguments, L""));
  ASSERT_TRUE(run.FindSheet());
  // Written by the double's own thread; it shows that no report can follow, so the state checked
  // below is final.
  ASSERT_TRUE(run.JournalHas(L"job done"));
  EXPECT_EQ(run.ProgressText(), GetParam().progressText);
  EXPECT_EQ(run.ProgressPos(), 0);
  EXPECT_FALSE(run.OnFinishPage());
  // From the start of the job nothing may cut it off.
  for (int id : {kBack, kNext, IDCANCEL}) EXPECT_FALSE(::IsWindowEnabled(run.Item(id))) << id;
  ASSERT_TRUE(run.AnswerQuitQuestion(IDYES));
  EXPECT_EQ(run.program.WaitExit(10000), 0u);
}

INSTANTIATE_TEST_SUITE_P(Modes, SilentInstaller,
                         testing::Values(SilentCase{"install", L"-i", L"安装进度..."},
                                         SilentCase{"uninstall", L"-u", L"卸载进度..."}),
                         [](const testing::TestParamInfo<SilentCase>& info) {
                           return std::string(info.param.name);
                         });

TEST(Setup, StepsOutsideOneToEightChangeNothing) {
  SetupRun run;
  // Step 3 sets a known text and position, and the three steps after it must leave both alone. The
  // hold then keeps step 8 from ending the job before the checks.
  ASSERT_TRUE(run.Start(L"-i", L"job=p3,p9,p0,p-1,hold,p8"));
  ASSERT_TRUE(run.FindSheet());
  // The last report before the hold; once it has returned, 3, 9 and 0 have been handled as well.
  // The 0 shows that a step out of range is still answered with S_OK.
  ASSERT_TRUE(run.JournalHas(L"OnProgress -1 -> 0"));
  EXPECT_EQ(run.ProgressText(), L"注册COM组件...");
  EXPECT_EQ(run.ProgressPos(), 15);
  EXPECT_FALSE(run.OnFinishPage());
  // No resumes the job, and the hold gives way to step 8, which must finish the wizard although
  // step 7 never came.
  ASSERT_TRUE(run.AnswerQuitQuestion(IDNO));
  ASSERT_TRUE(run.WaitFinishPage());
  run.Click(kFinish);
  EXPECT_EQ(run.program.WaitExit(10000), 0u);
}

// ---- start-up -----------------------------------------------------------------------------

struct StartCase {
  const char* name;
  const wchar_t* arguments;
  const wchar_t* installer;  // copied in as nwalsetup.dll; null: none
  const wchar_t* script;
  // The text of the message box, without its caption.
  const wchar_t* box;
};

class StartUp : public testing::TestWithParam<StartCase> {};

TEST_P(StartUp, ShowsTheBoxAndNoWizard) {
  const StartCase& c = GetParam();
  SetupRun run;
  ASSERT_TRUE(run.Start(c.arguments, c.script, c.installer));
  HWND box = run.WaitBox();
  ASSERT_TRUE(box);
  EXPECT_EQ(SetupRun::Describe(box), std::wstring(kProductCaption) + L"|" + c.box);
  // The box has no owner because there is no wizard window at this point.
  EXPECT_EQ(::GetWindow(box, GW_OWNER), nullptr);
  SetupRun::Answer(box, IDOK);
  EXPECT_EQ(run.program.WaitExit(10000), 0u);
  // In none of these cases may the program get as far as handing over its callback.
  for (const std::wstring& line : run.Journal()) EXPECT_NE(line, L"SetCallback");
}

// The first two rows have a working installer, so only the arguments can be at fault. The others
// fail at successive stages: no DLL, a DLL without the entry point, an entry point that returns
// E_FAIL, and one that returns S_OK with a null object, which must count as a failure too.
INSTANTIATE_TEST_SUITE_P(
    Failures, StartUp,
    testing::Values(StartCase{"no_argument", L"", L"nwalsetup.dll", L"", L"无效参数!"},
                    StartCase{"slash_i", L"/i", L"nwalsetup.dll", L"", L"无效参数!"},
                    StartCase{"missing", L"-i", nullptr, L"", L"获取安装接口失败!"},
                    StartCase{"no_export", L"-i", L"no_exports.dll", L"", L"获取安装接口失败!"},
                    StartCase{"fails", L"-i", L"nwalsetup.dll", L"get=fail", L"获取安装接口失败!"},
                    StartCase{"null", L"-u", L"nwalsetup.dll", L"get=null", L"获取安装接口失败!"}),
    [](const testing::TestParamInfo<StartCase>& info) { return std::string(info.param.name); });

// Working copies of both DLLs lie in the current folder, which is also on PATH, while the
// program's own folder holds nothing but the exe. The program must report the installer as missing
// instead of picking up either copy.
TEST(Setup, LibrariesOnlyInTheCurrentFolderOrOnPathAreNotLoaded) {
  SetupRun run;
  TempFolder current;
  ASSERT_TRUE(current.Put(L"nwalsetup.dll", L"nwalsetup.dll"));
  ASSERT_TRUE(current.Put(L"dump.DLL", L"dump.DLL"));
  // The normal search order ends with PATH, which outlasts the current folder's removal.
  installer_test::ScopedPathPrefix onPath(current.path());
  // Done by hand because SetupRun::Start would put the DLLs beside the exe and use that folder as
  // the current one.
  ASSERT_TRUE(run.folder.Put(L"setupnwal.exe", L"setupnwal.exe"));
  ::SetEnvironmentVariableW(doubles::kJournalVariable, run.journal.c_str());
  ::SetEnvironmentVariableW(doubles::kScriptVariable, L"");
  ASSERT_TRUE(run.program.Start(run.folder.File(L"setupnwal.exe"), L"-i", current.path()));
  HWND box = run.WaitBox();
  ASSERT_TRUE(box);
  EXPECT_EQ(SetupRun::Describe(box), std::wstring(kProductCaption) + L"|获取安装接口失败!");
  SetupRun::Answer(box, IDOK);
  EXPECT_EQ(run.program.WaitExit(10000), 0u);
  // Both doubles write to this journal as soon as they are called, so an empty one shows that
  // neither the crash hook nor the installer was used.
  EXPECT_TRUE(run.Journal().empty());
}

TEST(Setup, AsksForNoElevationAndNeedsNoRuntimeDll) {
  std::wstring exe = installer_test::BinFolder() + L"\\setupnwal.exe";
  std::string manifest = installer_test::EmbeddedManifest(exe);
  // Also proves that a manifest was read; on an empty string the two absence checks below would
  // pass by themselves.
  EXPECT_NE(manifest.find("Microsoft.Windows.Common-Controls"), std::string::npos);
  // No trustInfo at all: an explicit asInvoker would turn installer detection off.
  EXPECT_EQ(manifest.find("<trustInfo"), std::string::npos);
  EXPECT_EQ(manifest.find("requestedExecutionLevel"), std::string::npos);
  std::vector<std::string> imports = installer_test::ImportedDlls(exe);
  // An empty list would let the loop below pass without checking anything.
  EXPECT_FALSE(imports.empty());
  // rfind with position 0 matches only at the start, so this is a prefix test: libstdc++-6.dll
  // would fail, KERNEL32.dll passes.
  for (const std::string& name : imports) EXPECT_NE(name.rfind("lib", 0), 0u) << name;
}

}  // namespace
