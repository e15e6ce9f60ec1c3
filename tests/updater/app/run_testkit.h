// What the tests of the download and update steps share: the release trees built from
// trees/*.json (served by tools/serve_release.py, which also stores each file under its
// own name for byte comparisons), an Internet run's item list read from such a tree,
// the server's faults, and a window that takes a download worker's reports the way the
// download page does.
#pragma once
#include <windows.h>

#include <string>
#include <vector>

#include "download_run.h"

struct UpdateItem;

namespace run_test {

// Folder of a built tree ("Z:..."), trailing '\'.
std::wstring TreeFolder(const std::wstring& tree);
// "http://127.0.0.1:<port>/<tree>/".
std::wstring TreeServer(const std::wstring& tree);
// The release's copy of a file under its own name (RP + FN below the tree).
std::string ReleaseBytes(const std::wstring& tree, const UpdateItem& item);

// An Internet run of `tree` read from its index files, as the index page leaves it: the
// items outdated against the installation, the type mask, the kind-0 server.
void LoadRelease(const std::wstring& tree);
std::vector<UpdateItem*> Items();
UpdateItem* ItemNamed(const std::wstring& fileName);

// The server's faults (serve_release.py's /control) and its request log.
void ServerControl(const std::string& query);
// Log lines of file requests whose path holds `part`.
std::vector<std::string> RequestsFor(const std::string& part);
// The small drive the server mounted ("R:\"), empty when it could not.
std::wstring SmallDrive();

// One report of the worker as the page saw it.
struct Report {
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  UpdateItem* item;  // the worker's current item when the report came
};

// A hidden window that takes the worker's reports the way the download page does (the
// per-item report sets the item's state) and records them.
class ReportWindow {
 public:
  ReportWindow();
  ~ReportWindow();
  ReportWindow(const ReportWindow&) = delete;
  ReportWindow& operator=(const ReportWindow&) = delete;

  HWND hwnd() const { return hwnd_; }
  void Attach(DownloadRun* run) { run_ = run; }
  std::vector<Report> reports;  // WM_DOWNLOAD_ITEM_DONE only
  int progressMessages = 0;

 private:
  static LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
  HWND hwnd_ = nullptr;
  DownloadRun* run_ = nullptr;
};

// Saves a screenshot of the window (see app_test::SaveScreenshot) once it has drawn
// itself and its children; with `pump`, after handling the messages that wait.
bool Shoot(HWND window, const std::wstring& name, bool pump = true);

// Runs the worker on its own thread until it ends, handling this thread's messages
// meanwhile; false when it did not end within `ms`.
bool RunWorker(DownloadRun* run, DWORD ms = 60000);

}  // namespace run_test
