// Starting another program from a test: one CreateProcessW for every test's child
// programs, the thread handle let go and the process handle owned.
#pragma once
#include <windows.h>

#include <string>

#include "scoped_handle.h"

namespace testsupport {

struct StartedProcess {
  platform::ScopedKernelHandle process;
  DWORD id = 0;
  explicit operator bool() const { return static_cast<bool>(process); }
};

// With no application name the command line's first token names the program; with no
// folder the child starts in the caller's current folder. On failure nothing is owned
// and GetLastError says why.
inline StartedProcess StartProcess(const std::wstring& application, std::wstring commandLine,
                                   const std::wstring& folder = L"", bool inheritHandles = false) {
  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION info = {};
  StartedProcess started;
  if (!CreateProcessW(application.empty() ? nullptr : application.c_str(), &commandLine[0], nullptr,
                      nullptr, inheritHandles, 0, nullptr,
                      folder.empty() ? nullptr : folder.c_str(), &startup, &info))
    return started;
  platform::ScopedKernelHandle thread(info.hThread);
  started.process.reset(info.hProcess);
  started.id = info.dwProcessId;
  return started;
}

}  // namespace testsupport
