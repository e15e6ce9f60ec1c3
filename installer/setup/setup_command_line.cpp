/*
 * Picks the setup mode from the command line: the string is split into arguments, which are then
 * scanned for the two switches.
 */
#include "setup_command_line.h"

#include <windows.h>
#include <shellapi.h>

#include "scoped_handle.h"
#include "setup_texts.h"

namespace setup {

namespace {

bool SameIgnoringCase(const wchar_t* a, const wchar_t* b) {
  return ::CompareStringOrdinal(a, -1, b, -1, TRUE) == CSTR_EQUAL;
}

}  // namespace

int ModeFromArguments(int argc, const wchar_t* const* argv) {
  int mode = kModeUnset;
  for (int i = 0; i < argc; ++i) {
    if (!argv[i]) continue;
    if (SameIgnoringCase(argv[i], L"-i")) mode = kModeInstall;
    // No early exit, so the last switch wins: "-i -u" gives kModeUninstall.
    if (SameIgnoringCase(argv[i], L"-u")) mode = kModeUninstall;
  }
  return mode;
}

int ModeFromCommandLine(const wchar_t* commandLine) {
  int argc = 0;
  LPWSTR* argv = ::CommandLineToArgvW(commandLine, &argc);
  platform::ScopedLocalMemory owner(argv);
  // A failed split counts as no switch given.
  if (!argv) return kModeUnset;
  return ModeFromArguments(argc, argv);
}

}  // namespace setup
