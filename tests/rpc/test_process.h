// Starting the test doubles (programs beside the test program) and waiting for them.
#pragma once
#include <windows.h>

#include <string>

#include "child_process.h"
#include "module_folder.h"
#include "scoped_handle.h"

namespace rpctest {

// A name no other test program uses at the same time.
inline std::wstring UniqueName(const wchar_t* prefix) {
  static LONG counter = 0;
  wchar_t text[128];
  _snwprintf(text, 127, L"%s-%lu-%ld-%lu", prefix, GetCurrentProcessId(),
             InterlockedIncrement(&counter), GetTickCount());
  text[127] = 0;
  return text;
}

class ChildProcess {
 public:
  ChildProcess() = default;
  ~ChildProcess() { Kill(); }
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Starts <program folder>\exe with the argument text; when readyEvent is given,
  // waits until the child signals it (or ends).
  bool Start(const std::wstring& exe, const std::wstring& arguments,
             const std::wstring& readyEvent = L"", DWORD readyTimeoutMs = 15000) {
    platform::ScopedKernelHandle ready;
    if (!readyEvent.empty()) ready.reset(CreateEventW(nullptr, TRUE, FALSE, readyEvent.c_str()));
    std::wstring path = GetModuleFolder() + exe;
    testsupport::StartedProcess started =
        testsupport::StartProcess(path, L"\"" + path + L"\" " + arguments);
    if (!started) return false;
    process_ = std::move(started.process);
    if (!ready) return true;
    HANDLE waits[2] = {ready.get(), process_.get()};
    return WaitForMultipleObjects(2, waits, FALSE, readyTimeoutMs) == WAIT_OBJECT_0;
  }

  // The exit code, or STILL_ACTIVE when it has not ended within the time.
  DWORD Wait(DWORD timeoutMs) {
    if (!process_) return STILL_ACTIVE;
    WaitForSingleObject(process_.get(), timeoutMs);
    DWORD code = STILL_ACTIVE;
    GetExitCodeProcess(process_.get(), &code);
    return code;
  }

  void Kill() {
    if (!process_) return;
    if (Wait(0) == STILL_ACTIVE) {
      TerminateProcess(process_.get(), 99);
      WaitForSingleObject(process_.get(), 5000);
    }
    process_.reset();
  }

  HANDLE handle() const { return process_.get(); }

 private:
  platform::ScopedKernelHandle process_;
};

}  // namespace rpctest
