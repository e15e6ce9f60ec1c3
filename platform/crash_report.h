// The suite's optional crash reporter, dump.DLL: its two exports, the report server's
// address, and HookCrashReporter, the one start-up routine that hooks it. The setup
// wizard (setupnwal) and the firewall tray both call HookCrashReporter early at start;
// nothing in the suite loads dump.DLL any other way.
#pragma once

#include <windows.h>

namespace platform {

// dump.DLL's exports: __stdcall, undecorated names. Both are optional.
using SetPostServerAddressFn = void(__stdcall*)(const char* url);
using OpenSolvantaDumpFn = void(__stdcall*)(void);

inline constexpr wchar_t kCrashReportLibrary[] = L"dump.DLL";
inline constexpr char kSetPostServerAddressName[] = "SetPostServerAddress";
inline constexpr char kOpenSolvantaDumpName[] = "OpenSolvantaDump";

// "http://<host>/pagetracer/nwal20/dump/__utm.gif" in ASCII, the host being the build's
// NWAL_DUMP_HOST (host[:port]).
const char* CrashReportUrl();

// Loads dump.DLL through LoadTrustedLibrary (beside the program, then the System
// folder, never the bare name), hands it the server's URL when it exports
// SetPostServerAddress, then starts it when it exports OpenSolvantaDump. The library
// stays loaded for the life of the process, since it catches the process's crashes.
// Returns false when no dump.DLL was loaded; that is not an error.
bool HookCrashReporter();

}  // namespace platform
