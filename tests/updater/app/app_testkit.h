// What the updater's wizard tests share: the loopback server of the tests (its trees,
// rules and request log), an updater installation in a temporary folder with the run
// state, language object, log, HTTP handle and run events set up as the start-up sets
// them, doubles of the outside calls that record what the wizard asked, message
// pumping with a deadline, and screenshots of real windows.
#pragma once
#include <windows.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app_services.h"
#include "core_fixture.h"

namespace app_test {

// ---- the loopback server -----------------------------------------------------------

int ServerPort();
// "http://127.0.0.1:<port>/tree/<name>/"
std::wstring TreeUrl(const std::wstring& tree);
// "http://127.0.0.1:<port>/adm/<n>/"
std::string AdmissionUrl(int n);
// GET of a path with its query on the server; the body ("" on failure).
std::string ServerGet(const std::string& pathAndQuery);
void ServerReset();
// The request log: "<path>?<query>\t<proxied>\t<proxy user>" per request.
std::vector<std::string> ServerLog();
// Requests whose path starts with `prefix`.
std::vector<std::string> RequestsTo(const std::string& prefix);
std::string UrlEncode(const std::string& text);

// ---- recorded outside calls --------------------------------------------------------

struct Box {
  HWND owner;
  std::wstring text;
  std::wstring caption;
  UINT type;
};

struct Calls {
  std::vector<Box> boxes;
  std::vector<std::wstring> opened;
  std::vector<std::wstring> launched;
  int hotFix = 0;
  int reboots = 0;
  int rebootPrompts = 0;
  int credentialAsks = 0;
  std::vector<std::wstring> failedTips;
  int selfUpdaterStarts = 0;
  // Answers: the box's (by default IDOK for OK/Cancel and Yes for Yes/No boxes), the
  // reboot prompt's, and the credentials (none: Cancel).
  std::function<int(const Box&)> boxAnswer;
  INT_PTR rebootAnswer = IDCANCEL;
  bool rebootWorks = true;
  bool giveCredentials = false;
  std::wstring user, password;
  bool mergeWaiting = false;
};

// Puts doubles of every outside call in place, recording into `calls`; the clock stays
// real and the pause after the index page is skipped.
void InstallDoubles(Calls* calls);

// ---- an installation in a temporary folder -----------------------------------------

class Installation {
 public:
  Installation();
  ~Installation();
  Installation(const Installation&) = delete;
  Installation& operator=(const Installation&) = delete;

  const std::wstring& folder() const { return temp_.path(); }
  std::wstring operator/(const std::wstring& name) const { return temp_.path() + name; }
  std::wstring LogPath() const { return temp_.path() + L"UpdateLog.txt"; }
  std::wstring DownloadFolder() const { return temp_.path() + L"VUpdate\\"; }
  // lang\chs\rivlo.svr with `text` (an INI).
  void WriteServerList(const std::wstring& text) const;
  // A server list of one index server on the tree, and admission servers as given.
  void ServeTree(const std::wstring& tree, const std::wstring& admission = L"") const;

 private:
  core_test::TempFolder temp_;
};

// Log lines (without their time) and a language string as the log writes it.
std::vector<std::wstring> LogLines(const Installation& install);
std::wstring Logged(unsigned id);
bool HasLine(const std::vector<std::wstring>& lines, const std::wstring& line);
int CountLines(const std::vector<std::wstring>& lines, const std::wstring& line);

// The run state, language object, log, HTTP handle and run events of an installation,
// as the application's start-up leaves them before the wizard runs.
class WizardTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Reads the server list of the installation again (after ServeTree).
  void LoadServers();

  std::unique_ptr<Installation> install_;
  Calls calls_;
};

// ---- messages and windows ----------------------------------------------------------

// Handles this thread's messages for `ms` milliseconds.
void Pump(DWORD ms);
// Handles messages until `condition` holds (true) or `ms` run out (false).
bool PumpUntil(const std::function<bool()>& condition, DWORD ms = 10000);

// Lets Wine draw this program's windows itself: without a window manager it waits at
// every hide of a window it leaves to one.
void DrawWindowsInWine(const std::wstring& exeName);

// Saves what the screen shows of `window` as <shots folder>\<name>.bmp (the folder is
// RIVLO_SHOTS_DIR, else "shots" beside the test program). False when it could not.
bool SaveScreenshot(HWND window, const std::wstring& name);

}  // namespace app_test
