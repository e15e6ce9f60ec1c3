/*
 * Starts a program without waiting for it, and converts the system clock increment to whole
 * milliseconds.
 */
#include "system.h"

#include "scoped_handle.h"

uint32_t LaunchProgram(const wchar_t* path) {
  if (!path) return ERROR_INVALID_PARAMETER;
  STARTUPINFOW si = {};
  si.cb = sizeof(si);
  PROCESS_INFORMATION pi = {};
  if (!CreateProcessW(path, nullptr, nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi))
    return GetLastError();
  // Closing these handles at scope end does not stop the new process.
  platform::ScopedKernelHandle thread(pi.hThread), process(pi.hProcess);
  return 0;
}

uint32_t GetClockTickMs() {
  DWORD adjustment = 0, increment = 0;
  BOOL disabled = FALSE;
  if (!GetSystemTimeAdjustment(&adjustment, &increment, &disabled)) return 15;
  // The increment is in 100 ns units: 156250 gives 15, while 5000 gives 0 and becomes 15.
  uint32_t ms = increment / 10000;
  return ms ? ms : 15;
}
