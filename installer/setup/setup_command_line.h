// Reading setupnwal's command line: "-i" installs, "-u" uninstalls.
#pragma once

namespace setup {

// kModeInstall or kModeUninstall by the last argument that is "-i" or "-u" (any case;
// the program's own path is looked at too); kModeUnset when none is.
int ModeFromArguments(int argc, const wchar_t* const* argv);

// The same for the process's command line, as CommandLineToArgvW splits it.
int ModeFromCommandLine(const wchar_t* commandLine);

}  // namespace setup
