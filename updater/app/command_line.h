// The updater's command line: the text kept in the run state (cut at a whole token
// when it is too long for its field) and the switches read from that text.
#pragma once
#include <string>

struct UpdateData;

// The arguments after the program's name in a full command line (as GetCommandLineW
// gives it), without the blanks that lead them.
std::wstring CommandLineArguments(const wchar_t* fullCommandLine);

// The arguments as the run keeps them: at most `maxUnits` units, cut after the last
// whole token that fits (tokens are separated by blanks).
std::wstring KeepCommandLine(const std::wstring& arguments, size_t maxUnits);

struct CommandSwitches {
  bool cont = false;      // CONTINUE: the run after a self-update
  bool autoRun = false;   // AutoRun: silent mode
  bool runTrvpe = false;  // runtrvpe: start trvpe.exe at exit
  bool custom = false;    // custom: the first page is the method page
  bool winsyn = false;    // winsyn: update from the installed product's update folder
  bool connect = false;   // connect: the first page is the connection page
};

// Tokens split at every blank; a switch is "-name" or "/name", the name compared
// without regard to case. Anything else is ignored.
CommandSwitches ParseSwitches(const std::wstring& text);

// Sets the run state's switch fields; the product's features 93 (Internet update) and
// 94 (connection set-up) as the run state holds them then narrow what is allowed.
void ApplySwitches(const CommandSwitches& switches, UpdateData* data);
