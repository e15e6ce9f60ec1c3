// Calls the crash-report hook once, as a program's start-up does; exit code 1 when a
// dump.DLL was loaded, 0 when none was.
#include <windows.h>

#include "crash_report.h"

int main() {
  return platform::HookCrashReporter() ? 1 : 0;
}
