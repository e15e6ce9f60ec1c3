// Keeps a file open without sharing, as a running program keeps its module, until
// "holdfile --release" is run or a minute has passed. The demo uses it to show a file
// that is in use while the update replaces the others.
#include <windows.h>

#include <cwchar>

#include "scoped_handle.h"

namespace {
const wchar_t kReleaseEvent[] = L"RivloDemoReleaseFile";
}

int wmain(int argc, wchar_t** argv) {
  if (argc != 2) return 2;
  platform::ScopedKernelHandle release(CreateEventW(nullptr, TRUE, FALSE, kReleaseEvent));
  if (wcscmp(argv[1], L"--release") == 0) return SetEvent(release.get()) ? 0 : 1;
  platform::ScopedKernelHandle file(
      CreateFileW(argv[1], GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
  if (!file) return 1;
  // The demo waits for this line before it starts the update.
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), "held\r\n", 6, &written, nullptr);
  WaitForSingleObject(release.get(), 60000);
  return 0;
}
