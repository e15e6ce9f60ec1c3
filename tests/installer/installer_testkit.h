// What the front-end tests share: a temporary folder that removes itself, copying the
// built programs and doubles into it, and a started program whose windows the tests
// find by its process id (other test programs run their own at the same time).
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "scoped_handle.h"

namespace installer_test {

// The folder of the running test program, where every built program and double lies.
std::wstring BinFolder();

class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::wstring& path() const { return path_; }
  std::wstring File(const std::wstring& name) const { return path_ + L"\\" + name; }
  // Copies the built file `builtName` (from BinFolder) in as `asName`.
  bool Put(const std::wstring& builtName, const std::wstring& asName) const;

 private:
  std::wstring path_;
};

// Puts `folder` first on this process's PATH (which started programs inherit) until
// the end of the scope.
class ScopedPathPrefix {
 public:
  explicit ScopedPathPrefix(const std::wstring& folder);
  ~ScopedPathPrefix();
  ScopedPathPrefix(const ScopedPathPrefix&) = delete;
  ScopedPathPrefix& operator=(const ScopedPathPrefix&) = delete;

 private:
  std::wstring saved_;
};

// A started program. The destructor ends it when it still runs.
class Program {
 public:
  // commandLine holds the arguments after the program's own quoted path.
  bool Start(const std::wstring& exe, const std::wstring& arguments, const std::wstring& folder);
  ~Program();
  DWORD id() const { return id_; }
  // The exit code, or STILL_ACTIVE when it has not ended within timeoutMs.
  DWORD WaitExit(DWORD timeoutMs);
  bool Running() const;

 private:
  platform::ScopedKernelHandle process_;
  DWORD id_ = 0;
};

// The program's visible top-level window that `match` accepts, waiting up to timeoutMs.
HWND WaitForWindow(DWORD processId, const std::function<bool(HWND)>& match,
                   DWORD timeoutMs = 10000);
// Polls `condition` every 10 ms until it holds or timeoutMs runs out; its last answer.
bool WaitFor(const std::function<bool()>& condition, DWORD timeoutMs = 10000);

std::wstring ClassOf(HWND window);
std::wstring TextOf(HWND window);
// The texts of a window's static children (a message box's message, for example).
std::vector<std::wstring> StaticTexts(HWND window);

}  // namespace installer_test

namespace installer_test {

// The manifest embedded in a program (resource 1 of type RT_MANIFEST), as text.
std::string EmbeddedManifest(const std::wstring& exe);
// The names of the DLLs a program imports from, as its import table has them.
std::vector<std::string> ImportedDlls(const std::wstring& exe);

}  // namespace installer_test
