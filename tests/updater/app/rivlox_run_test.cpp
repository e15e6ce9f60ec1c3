// Rivlox.exe itself in an installation of its own, against the loopback server: a
// silent run to the download step, the second start, the hard and the soft stop, the
// programs it ends and starts, runs that fail on the way, and screenshots of what a
// person sees.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "app_testkit.h"
#include "child_process.h"
#include "core_fixture.h"
#include "product_data.h"
#include "scoped_handle.h"
#include "shared_wizard_state.h"
#include "update_log.h"
#include "vqlang.h"

using app_test::HasLine;
using app_test::PumpUntil;
using app_test::RequestsTo;

namespace {

// Serve writes this into the [admission] section of the index tree as its checkword, next to the
// server address.
const wchar_t kWord[] = L"Rivlo-check-0001";

// The folder of the running test program with its trailing backslash, so a file name can be
// appended directly: "C:\b\t.exe" gives "C:\b\". Rivlox.exe and the program double are copied from
// there.
std::wstring BinFolder() {
  wchar_t path[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring full = path;
  return full.substr(0, full.find_last_of(L'\\') + 1);
}

// Polls every 20 ms without handling window messages, which is enough because the windows watched
// belong to other processes. The condition is asked once more after the time is up, so a change
// during the last sleep still counts.
bool WaitFor(const std::function<bool()>& condition, DWORD ms = 20000) {
  const DWORD start = GetTickCount();
  while (!condition()) {
    // Unsigned subtraction stays right when the tick count wraps: start 0xFFFFFFF0 and now 0x10
    // give 32 ms.
    if (GetTickCount() - start > ms) return condition();
    Sleep(20);
  }
  return true;
}

// Owns one started program. As a local of a test it is destroyed before TearDown, so a run left
// over by a failed ASSERT is terminated before the registry key is deleted.
class Process {
 public:
  bool Start(const std::wstring& exe, const std::wstring& arguments) {
    const std::wstring folder = exe.substr(0, exe.find_last_of(L'\\'));
    // The quoted path is the program's own first argument, so a folder with spaces does not split
    // it; the program starts in its own folder.
    testsupport::StartedProcess started =
        testsupport::StartProcess(exe, L"\"" + exe + L"\" " + arguments, folder);
    if (!started) return false;
    process_ = std::move(started.process);
    id_ = started.id;
    return true;
  }
  ~Process() {
    // 99 is none of the exit codes the tests expect, so this kill cannot pass for a normal end.
    if (Running()) TerminateProcess(process_.get(), 99);
  }
  bool Running() const {
    return process_ && WaitForSingleObject(process_.get(), 0) == WAIT_TIMEOUT;
  }
  // The exit code, STILL_ACTIVE when it runs on after `ms`.
  DWORD Wait(DWORD ms = 30000) {
    // A program that was never started gives STILL_ACTIVE too. That is 259, which matches neither
    // 0 nor 1128, so a hang shows up as a failed comparison.
    if (!process_ || WaitForSingleObject(process_.get(), ms) != WAIT_OBJECT_0) return STILL_ACTIVE;
    DWORD code = STILL_ACTIVE;
    GetExitCodeProcess(process_.get(), &code);
    return code;
  }
  DWORD id() const { return id_; }

 private:
  platform::ScopedKernelHandle process_;
  DWORD id_ = 0;
};

// Each test has its own installation folder, but the loopback server, the registry key, the shared
// mapping and the stop event go by fixed names. Two of these tests must therefore not run at the
// same time. Within a test, Serve and Rule come before Start, because the program asks for the
// index as soon as it runs.
class Rivlox : public ::testing::Test {
 protected:
  void SetUp() override {
    app_test::ServerReset();
    exe_ = install_ / L"Rivlox.exe";
    ASSERT_TRUE(CopyFileW((BinFolder() + L"Rivlox.exe").c_str(), exe_.c_str(), FALSE));
    app_test::DrawWindowsInWine(L"Rivlox.exe");
    // Proxy settings or speeds left by an earlier test would change how this run connects. A key
    // that does not exist only gives an error, which is ignored.
    RegDeleteTreeW(HKEY_CURRENT_USER, L"SOFTWARE\\Solvanta\\VUpdate");
    const std::vector<uint8_t> data = BuildProductDataFile({{93, 1}, {94, 1}});
    core_test::WriteBytes(install_ / L"lang\\chs\\zeb.dat", data);
  }
  // The installation is a member and still exists here, so the log of a failed test can be read
  // before its folder goes.
  void TearDown() override {
    if (HasFailure())
      for (const std::wstring& line : Log()) std::printf("  log: %s\n", Utf8(line).c_str());
    RegDeleteTreeW(HKEY_CURRENT_USER, L"SOFTWARE\\Solvanta\\VUpdate");
  }
  // Passing -1 makes the count include the terminator, which the resize drops: "ab" gets a 9-byte
  // buffer, n is 3 and the result has 2 bytes. Four bytes per UTF-16 unit is more than UTF-8
  // needs; a failed conversion gives an empty string.
  static std::string Utf8(const std::wstring& text) {
    std::string out(text.size() * 4 + 1, '\0');
    int n = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, &out[0], static_cast<int>(out.size()),
                                nullptr, nullptr);
    out.resize(n > 0 ? n - 1 : 0);
    return out;
  }
  // The index tree and the admission server (which answers `reply`).
  void Serve(const std::wstring& tree, const std::string& reply = "<r a=\"1\"/>") {
    const std::string adm = app_test::AdmissionUrl(1);
    // The program learns the admission server from the index tree. Copying the URL char by char
    // into wide characters works because it is plain ASCII.
    install_.ServeTree(tree, L"[admission]\r\nserver1=" + std::wstring(adm.begin(), adm.end()) +
                                 L"\r\ncheckword=" + kWord + L"\r\n");
    // The reply holds quotes, '=' and '<', so it has to be encoded to travel as one query value.
    app_test::ServerGet("/control?adm=1&status=200&body=" + app_test::UrlEncode(reply));
  }
  // Sets how the server treats one path, such as a status or a stall; the tests pass an empty rule
  // to lift it again.
  void Rule(const std::string& path, const std::string& rule) {
    app_test::ServerGet("/control?path=" + app_test::UrlEncode(path) + "&" + rule);
  }
  std::vector<std::wstring> Log() { return app_test::LogLines(install_); }
  bool Logged(unsigned id) {
    // The log's texts are those of the program's own language resource, which this
    // program carries too.
    return HasLine(Log(), app_test::Logged(id));
  }
  // A snapshot, all zero while no run has made the mapping, which lets WaitFor poll from before
  // the program is up. View and mapping are closed on return; a handle kept here would keep the
  // named mapping alive after the program's exit.
  static SharedWizardState State() {
    SharedWizardState state = {};
    platform::ScopedKernelHandle mapping(
        OpenFileMappingW(FILE_MAP_READ, FALSE, kSharedStateMappingName));
    if (mapping) {
      platform::ScopedMappedView view(
          MapViewOfFile(mapping.get(), FILE_MAP_READ, 0, 0, sizeof(state)));
      if (view) std::memcpy(&state, view.get(), sizeof(state));
    }
    return state;
  }
  static HWND Wizard() { return WindowOfField(State().wizardWindow); }
  // The page windows made so far (hidden pages keep theirs), or only the visible one.
  static int PageWindows(HWND frame, bool visibleOnly = false) {
    int n = 0;
    for (HWND child = GetWindow(frame, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
      wchar_t name[16] = {};
      GetClassNameW(child, name, 16);
      // "#32770" is the window class of dialogs, so the frame's buttons and labels are not
      // counted. Longer class names are cut to 15 characters and still cannot match.
      if (wcscmp(name, L"#32770") == 0 && (!visibleOnly || IsWindowVisible(child))) ++n;
    }
    return n;
  }
  // Windows gives the same number to every process that registers the same name, so the wizard
  // recognises the message. The hard stop's event goes by this name too.
  static UINT StopMessage() { return RegisterWindowMessageW(kStopName); }

  app_test::Installation install_;
  std::wstring exe_;
};

TEST_F(Rivlox, ASilentRunReachesTheDownloadStepWithoutAQuestion) {
  Serve(L"basic");
  Process run;
  ASSERT_TRUE(run.Start(exe_, L"/AutoRun"));
  ASSERT_TRUE(WaitFor([] { return Wizard() != nullptr; }));
  // Kept in a variable because the shared state reads as zero once the program has ended.
  const HWND wizard = Wizard();
  EXPECT_EQ(State().silent, 1u);
  // Index page, then the download page: two page windows.
  ASSERT_TRUE(WaitFor([&] { return PageWindows(wizard) == 2; }));
  // Exact counts, so that a repeated index request or a second admission request would show.
  EXPECT_EQ(RequestsTo("/tree/basic/").size(), 3u);
  const auto asked = RequestsTo("/adm/1/demand?c=");
  EXPECT_EQ(asked.size(), 1u);
  EXPECT_FALSE(IsWindowVisible(wizard));
  // Only the wizard: no message box, no other window of the run.
  EXPECT_EQ(GetWindow(wizard, GW_ENABLEDPOPUP), nullptr);
  // The soft stop: the normal close.
  PostMessageW(wizard, StopMessage(), 0, 0);
  EXPECT_EQ(run.Wait(), 0u);
  EXPECT_TRUE(Logged(32778));
  EXPECT_TRUE(Logged(408));
  // The failing runs are expected to log 190 as well: it shows that the run came to its end, not
  // that it succeeded.
  EXPECT_TRUE(Logged(190));
  // This is the text a failed index leaves in the log.
  EXPECT_FALSE(Logged(32885));
}

// The first run's mode decides, not the second's: the second is started with /AutoRun and must
// still restore the first one's visible window.
TEST_F(Rivlox, ASecondStartBringsTheRunningWizardToTheFrontAndEnds) {
  Serve(L"basic");
  // Holds the first run at its index file, so it is still there when the second one starts.
  Rule("/tree/basic/index.dat", "stall=60");
  Process first;
  ASSERT_TRUE(first.Start(exe_, L""));
  ASSERT_TRUE(WaitFor([] { return Wizard() && IsWindowVisible(Wizard()); }));
  const HWND wizard = Wizard();
  // Minimized first, so that bringing it to the front has an effect to look for.
  ShowWindow(wizard, SW_MINIMIZE);
  ASSERT_TRUE(WaitFor([&] { return IsIconic(wizard) != FALSE; }, 5000));
  Process second;
  ASSERT_TRUE(second.Start(exe_, L"/AutoRun"));
  EXPECT_EQ(second.Wait(), 0u);
  EXPECT_TRUE(WaitFor([&] { return !IsIconic(wizard); }, 5000));
  EXPECT_TRUE(WaitFor([&] { return GetForegroundWindow() == wizard; }, 5000));
  EXPECT_TRUE(first.Running());

  // The hard stop of outside programs: at once, with its own exit code.
  platform::ScopedKernelHandle stop(OpenEventW(EVENT_MODIFY_STATE, FALSE, kStopName));
  ASSERT_TRUE(stop);
  SetEvent(stop.get());
  EXPECT_EQ(first.Wait(), 1128u);
  // The handle held here keeps the event in existence after the first run's exit, and a run that
  // opened it while signalled could be stopped at once.
  ResetEvent(stop.get());
  Rule("/tree/basic/index.dat", "");
}

TEST_F(Rivlox, ASecondStartLeavesTheMeasuredSpeedAlone) {
  {
    platform::ScopedRegKey key;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, L"SOFTWARE\\Solvanta\\VUpdate", 0, nullptr, 0,
                              KEY_WRITE, nullptr, key.receive(), nullptr),
              ERROR_SUCCESS);
    // make_pair turns both names into plain pointers, which gives the list a single element type
    // although the names are separate arrays.
    for (auto value : {std::make_pair(L"Avgbandwidth", 4321u), std::make_pair(L"Watchaccount", 7u)})
      RegSetValueExW(key.get(), value.first, 0, REG_DWORD,
                     reinterpret_cast<const BYTE*>(&value.second), sizeof(DWORD));
  }
  // A missing value, or one of another type, reads as 0xFFFFFFFF and so fails the comparison with
  // 4321 or 7.
  auto stored = [](const wchar_t* name) {
    DWORD value = 0, size = sizeof(value);
    if (RegGetValueW(HKEY_CURRENT_USER, L"SOFTWARE\\Solvanta\\VUpdate", name, RRF_RT_REG_DWORD,
                     nullptr, &value, &size) != ERROR_SUCCESS)
      return 0xFFFFFFFFu;
    // Both returns of the lambda must have one type, and DWORD is unsigned long, not unsigned int.
    return static_cast<unsigned>(value);
  };
  Serve(L"basic");
  Rule("/tree/basic/index.dat", "stall=60");
  Process first;
  ASSERT_TRUE(first.Start(exe_, L""));
  ASSERT_TRUE(WaitFor([] { return Wizard() != nullptr; }));
  Process second;
  ASSERT_TRUE(second.Start(exe_, L"/AutoRun"));
  EXPECT_EQ(second.Wait(), 0u);
  // The second start never read the speed: it has none to store.
  EXPECT_EQ(stored(L"Avgbandwidth"), 4321u);
  EXPECT_EQ(stored(L"Watchaccount"), 7u);

  // Ended by the hard stop, the first run stores nothing either: the values stay.
  platform::ScopedKernelHandle stop(OpenEventW(EVENT_MODIFY_STATE, FALSE, kStopName));
  ASSERT_TRUE(stop);
  SetEvent(stop.get());
  EXPECT_EQ(first.Wait(), 1128u);
  ResetEvent(stop.get());
  EXPECT_EQ(stored(L"Avgbandwidth"), 4321u);
  Rule("/tree/basic/index.dat", "");
}

TEST_F(Rivlox, ASecondStartBesideASilentRunLeavesItAlone) {
  Serve(L"basic");
  Rule("/tree/basic/index.dat", "stall=60");
  Process first;
  ASSERT_TRUE(first.Start(exe_, L"/AutoRun"));
  ASSERT_TRUE(WaitFor([] { return Wizard() != nullptr; }));
  // Tried silently and with a window, since neither kind may show or end the silent run.
  for (const wchar_t* arguments : {L"/AutoRun", L""}) {
    Process second;
    ASSERT_TRUE(second.Start(exe_, arguments));
    EXPECT_EQ(second.Wait(), 0u) << arguments;
  }
  EXPECT_TRUE(first.Running());
  EXPECT_FALSE(IsWindowVisible(Wizard()));
  // The soft stop gives exit code 0 even while the index transfer is stalled, where the hard stop
  // gives 1128.
  PostMessageW(Wizard(), StopMessage(), 0, 0);
  EXPECT_EQ(first.Wait(), 0u);
  Rule("/tree/basic/index.dat", "");
}

// Both runs exit with 0, so only the log tells them apart. A null path sets no server rule, and a
// `logged` of 0 means that text 32885 must be absent.
TEST_F(Rivlox, FailedRunsEndTheWayTheLogTells) {
  const struct {
    const char* what;
    const char* path;
    const char* rule;
    const char* reply;
    unsigned logged;
  } cases[] = {
      {"mid-tree failure", "/tree/basic/sig/index.dat", "status=404", "<r a=\"1\"/>", 32885},
      {"busy admission server", nullptr, nullptr, "<r a=\"0\"/>", 0},
  };
  for (const auto& c : cases) {
    // Clears the 404 rule of the case before. Serve has to follow, because it sets the admission
    // reply of this case.
    app_test::ServerReset();
    Serve(L"basic", c.reply);
    if (c.path) Rule(c.path, c.rule);
    // The whole log is searched, so the 32885 written by the first case would fail the second
    // one's check.
    DeleteFileW(install_.LogPath().c_str());
    Process run;
    ASSERT_TRUE(run.Start(exe_, L"/AutoRun"));
    EXPECT_EQ(run.Wait(), 0u) << c.what;
    if (c.logged) {
      EXPECT_TRUE(Logged(c.logged)) << c.what;
    } else {
      EXPECT_FALSE(Logged(32885)) << c.what;
    }
    EXPECT_TRUE(Logged(190)) << c.what;
  }
}

TEST_F(Rivlox, AProxyThatWantsCredentialsEndsASilentRun) {
  Serve(L"basic");
  app_test::ServerGet("/control?proxy=rivlo:pw");
  platform::ScopedRegKey key;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, L"SOFTWARE\\Solvanta\\VUpdate", 0, nullptr, 0,
                            KEY_ALL_ACCESS, nullptr, key.receive(), nullptr),
            ERROR_SUCCESS);
  // The loopback server plays the proxy on its own port. No user name or password is among the
  // values, so its demand cannot be met, and a silent run has nobody to ask.
  const std::map<std::wstring, DWORD> values = {
      {L"Update Use Proxy", 1},
      {L"Update Proxy Method", 2},
      {L"Update Proxy Mode", 1},
      {L"Update Proxy Port", static_cast<DWORD>(app_test::ServerPort())}};
  for (const auto& v : values)
    RegSetValueExW(key.get(), v.first.c_str(), 0, REG_DWORD,
                   reinterpret_cast<const BYTE*>(&v.second), 4);
  const wchar_t host[] = L"127.0.0.1";
  // The size is in bytes and includes the terminator: 10 characters of 2 bytes, 20 in all.
  RegSetValueExW(key.get(), L"Update Proxy Host", 0, REG_SZ, reinterpret_cast<const BYTE*>(host),
                 sizeof(host));
  Process run;
  ASSERT_TRUE(run.Start(exe_, L"/AutoRun"));
  EXPECT_EQ(run.Wait(), 0u);
  EXPECT_TRUE(Logged(1306));
  EXPECT_TRUE(Logged(32885));
  const auto requests = RequestsTo("/tree/basic/index.dat");
  // Stops the test before requests[0] is read from an empty list.
  ASSERT_FALSE(requests.empty());
  EXPECT_NE(requests[0].find("\t1\t"), std::string::npos);  // through the proxy
}

TEST_F(Rivlox, TheRecycleProgramIsEndedAndTrvpeStartsAtExit) {
  // This tree leaves nothing to update, so the run ends by itself and needs no stop.
  Serve(L"empty");
  // The same double plays both programs under their names. This one must be running before Rivlox
  // starts, so that there is something to end.
  const std::wstring recycle = install_ / L"vrecycle.exe";
  ASSERT_TRUE(
      CopyFileW((BinFolder() + L"suite_program_double.exe").c_str(), recycle.c_str(), FALSE));
  ASSERT_TRUE(CopyFileW((BinFolder() + L"suite_program_double.exe").c_str(),
                        (install_ / L"trvpe.exe").c_str(), FALSE));
  Process vrecycle;
  ASSERT_TRUE(vrecycle.Start(recycle, L""));
  Process run;
  ASSERT_TRUE(run.Start(exe_, L"/AutoRun /runtrvpe"));
  EXPECT_EQ(run.Wait(), 0u);
  // The kill in ~Process would have given 99.
  EXPECT_EQ(vrecycle.Wait(5000), 0u);  // ended with exit code 0
  EXPECT_TRUE(Logged(43));             // nothing to update
  // trvpe is started as the run exits, so its mark may appear only after Wait has returned.
  EXPECT_TRUE(WaitFor([&] { return core_test::Exists(install_ / L"trvpe.exe.ran"); }, 10000));
}

// ---- what a person sees ---------------------------------------------------------------

struct BoxSearch {
  // The process and the text are what to look for; `found` stays null until a window matches.
  DWORD process;
  std::wstring text;
  HWND found;
};

// Tells a box by the message it shows, not by its title. Returning FALSE ends the enumeration at
// the first match and makes EnumWindows return FALSE as well, which is why FindBox ignores that
// result.
BOOL CALLBACK FindBoxWindow(HWND h, LPARAM p) {
  auto* s = reinterpret_cast<BoxSearch*>(p);
  DWORD pid = 0;
  GetWindowThreadProcessId(h, &pid);
  if (pid != s->process || !IsWindowVisible(h)) return TRUE;
  for (HWND c = GetWindow(h, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
    // Longer texts are cut to 511 characters, so a text to look for must not exceed that.
    wchar_t buffer[512] = {};
    GetWindowTextW(c, buffer, 512);
    if (s->text == buffer) {
      s->found = h;
      return FALSE;
    }
  }
  return TRUE;
}

// The visible top-level window of the process with a child whose text is `text`.
HWND FindBox(DWORD process, const std::wstring& text) {
  BoxSearch search = {process, text, nullptr};
  EnumWindows(&FindBoxWindow, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

TEST_F(Rivlox, EveryPageAsAPersonSeesIt) {
  Serve(L"basic");
  Rule("/tree/basic/sig/index.dat", "stall=60");  // the program leaf is read by then
  Process run;
  ASSERT_TRUE(run.Start(exe_, L""));
  ASSERT_TRUE(WaitFor([] { return Wizard() && IsWindowVisible(Wizard()); }));
  const HWND wizard = Wizard();
  // The request in the server's log proves that the run has reached the stalled file, so the
  // progress page stays up for the screenshot.
  ASSERT_TRUE(WaitFor([] { return !RequestsTo("/tree/basic/sig/").empty(); }));
  Sleep(1000);  // the animation has turned and the status line is set
  EXPECT_TRUE(app_test::SaveScreenshot(wizard, L"rivlox_130_index_progress"));
  // Meant for the retry: the transfer already held still has to time out, hence the 60 seconds
  // below. Two page windows with one visible mean that the index page is hidden and the next one
  // shown.
  Rule("/tree/basic/sig/index.dat", "");
  // Once the stalled transfer gives up... the retry brings the index: page 132.
  ASSERT_TRUE(
      WaitFor([&] { return PageWindows(wizard) == 2 && PageWindows(wizard, true) == 1; }, 60000));
  Sleep(1000);  // drawn
  EXPECT_TRUE(app_test::SaveScreenshot(wizard, L"rivlox_132_select_files"));

  // Cancel: the exit question.
  PostMessageW(wizard, WM_COMMAND, MAKEWPARAM(1003, BN_CLICKED), 0);
  HWND box = nullptr;
  ASSERT_TRUE(WaitFor([&] { return (box = FindBox(run.id(), LangString(10))) != nullptr; }));
  Sleep(1000);  // drawn
  EXPECT_TRUE(app_test::SaveScreenshot(box, L"rivlox_confirm_exit"));
  PostMessageW(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
  EXPECT_EQ(run.Wait(), 0u);
  EXPECT_TRUE(Logged(1300));
}

// The counterpart of the silent failures above: with a window, the text that goes to the log is
// also shown in a box, and the run waits for its OK button.
TEST_F(Rivlox, AFailedIndexTellsThePersonWhy) {
  Serve(L"basic");
  Rule("/tree/basic/index.dat", "status=404");
  Process run;
  ASSERT_TRUE(run.Start(exe_, L""));
  HWND tip = nullptr;
  ASSERT_TRUE(WaitFor([&] { return (tip = FindBox(run.id(), LangString(32885))) != nullptr; }));
  Sleep(1000);  // drawn
  EXPECT_TRUE(app_test::SaveScreenshot(tip, L"rivlox_index_failed"));
  PostMessageW(tip, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
  EXPECT_EQ(run.Wait(), 0u);
  EXPECT_TRUE(Logged(32885));
}

}  // namespace

// The language object gives the tests the texts the program shows.
class LanguageEnvironment : public ::testing::Environment {
 public:
  // Must run before any LangString or Logged call; GoogleTest sets environments up before the
  // first test.
  void SetUp() override { CreateLangMain(); }
  void TearDown() override { ReleaseLangMain(); }
};
// The constant exists only so that the registration runs during static initialization, before the
// tests start. GoogleTest owns and deletes the object.
const ::testing::Environment* const kLanguage =
    ::testing::AddGlobalTestEnvironment(new LanguageEnvironment);
