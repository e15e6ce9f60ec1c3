// Starting the test doubles (programs beside the test program) and waiting for them.
#pragma once
#include <windows.h>

#include <string>

#include "module_folder.h"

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
    HANDLE ready = nullptr;
    if (!readyEvent.empty()) ready = CreateEventW(nullptr, TRUE, FALSE, readyEvent.c_str());
    std::wstring path = GetModuleFolder() + exe;
    std::wstring command = L"\"" + path + L"\" " + arguments;
    STARTUPINFOW si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi = {};
    if (!CreateProcessW(path.c_str(), &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &si, &pi)) {
      if (ready) CloseHandle(ready);
      return false;
    }
    CloseHandle(pi.hThread);
    process_ = pi.hProcess;
    bool ok = true;
    if (ready) {
      HANDLE waits[2] = {ready, process_};
      ok = WaitForMultipleObjects(2, waits, FALSE, readyTimeoutMs) == WAIT_OBJECT_0;
      CloseHandle(ready);
    }
    return ok;
  }

  // The exit code, or STILL_ACTIVE when it has not ended within the time.
  DWORD Wait(DWORD timeoutMs) {
    if (!process_) return STILL_ACTIVE;
    WaitForSingleObject(process_, timeoutMs);
    DWORD code = STILL_ACTIVE;
    GetExitCodeProcess(process_, &code);
    return code;
  }

  void Kill() {
    if (!process_) return;
    if (Wait(0) == STILL_ACTIVE) {
      TerminateProcess(process_, 99);
      WaitForSingleObject(process_, 5000);
    }
    CloseHandle(process_);
    process_ = nullptr;
  }

  HANDLE handle() const { return process_; }

 private:
  HANDLE process_ = nullptr;
};

}  // namespace rpctest
