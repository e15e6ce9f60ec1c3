// Times one silent update run of Rivlox.exe (index download, selection, downloads,
// installation) and prints it beside curl's time for the same files.
//
//   bench_update_run.exe <Rivlox.exe> <installation folder> <index sections>
//   RIVLO_CURL_SECONDS        curl's time for the release's files, measured by the caller
//   RIVLO_CURL_CLOSE_SECONDS  the same with a connection for each file
//
// A silent run sleeps eight clock ticks after every index section it reads, so that an
// unattended update stays in the background; that share is printed on its own.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench.h"
#include "index_file.h"
#include "scoped_handle.h"
#include "system.h"

namespace {

double SecondsFromEnvironment(const char* name) {
  char text[64] = {};
  return GetEnvironmentVariableA(name, text, sizeof(text)) ? std::atof(text) : 0.0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 4) {
    std::fprintf(stderr,
                 "usage: bench_update_run <Rivlox.exe> <installation folder> <index sections>\n");
    return 2;
  }
  std::wstring command = L"\"" + std::wstring(argv[1]) + L"\" /AutoRun";
  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION info = {};
  const double start = bench::Now();
  if (!CreateProcessW(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, argv[2], &startup,
                      &info)) {
    std::fprintf(stderr, "bench_update_run: Rivlox.exe did not start (%lu)\n", GetLastError());
    return 1;
  }
  platform::ScopedKernelHandle process(info.hProcess);
  platform::ScopedKernelHandle thread(info.hThread);
  WaitForSingleObject(process.get(), INFINITE);
  const double seconds = bench::Now() - start;
  DWORD exitCode = 0;
  GetExitCodeProcess(process.get(), &exitCode);

  const double curlSeconds = SecondsFromEnvironment("RIVLO_CURL_SECONDS");
  const double curlCloseSeconds = SecondsFromEnvironment("RIVLO_CURL_CLOSE_SECONDS");
  const double pauses = _wtoi(argv[3]) * IndexSectionPauseMs(GetClockTickMs(), true) / 1000.0;
  std::printf("%-48s %14.2f s\n", "Rivlox.exe /AutoRun, whole update", seconds);
  std::printf("%-48s %14.2f s\n", "  of which pauses between index sections", pauses);
  std::printf("%-48s %14.2f s\n", "curl, the same files", curlSeconds);
  bench::Ratio("updater / curl (goal: at most 1.25)", seconds, curlSeconds);
  bench::Ratio("updater without the pauses / curl", seconds - pauses, curlSeconds);
  std::printf("%-48s %14.2f s\n", "curl, a connection for each file", curlCloseSeconds);
  bench::Ratio("updater without the pauses / that curl", seconds - pauses, curlCloseSeconds);
  std::printf("%-48s %14lu\n", "Rivlox.exe exit code", exitCode);
  return exitCode == 0 ? 0 : 1;
}
