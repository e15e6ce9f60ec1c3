// Paths and program start of the tray: NormalizedPath, the tray's own path and the
// main window program's beside it, the command line of a program start and the start
// itself.
#pragma once

#include <windows.h>

#include <string>

// A text path kept in a normalised form: trimmed, unquoted, canonicalised when it holds
// "\.", and without the long-path prefix "\\?\" (before a drive) or "\\?\UNC\".
class NormalizedPath {
 public:
  NormalizedPath() = default;
  explicit NormalizedPath(const wchar_t* text);
  explicit NormalizedPath(const std::wstring& text) : NormalizedPath(text.c_str()) {}

  // Appends "\" unless the text already ends with one.
  NormalizedPath& AddBackslash();
  // An empty part adds a backslash; otherwise the shell's append rules (an absolute
  // part replaces the text).
  NormalizedPath& Append(const wchar_t* part);
  // Everything up to the file name, or the whole text when it ends with "\".
  NormalizedPath Folder() const;

  const std::wstring& str() const { return text_; }
  const wchar_t* c_str() const { return text_.c_str(); }
  bool empty() const { return text_.empty(); }

 private:
  std::wstring text_;
};

// <folder of the running program>\nwaltray.exe; empty when the module path is unknown.
std::wstring GetTrayExePath();
// <folder of the running program>\nwalfrm.exe; empty when the module path is unknown.
std::wstring GetMainWindowProgramPath();

// A path with a blank or a tab in double quotes, any other path as it stands.
std::wstring QuotePathIfSpaced(const std::wstring& path);

// The command line RunProgram hands CreateProcessW: "\"path\" arguments" with both,
// the path alone (quoted when it holds white space) without arguments, the arguments
// alone without a path.
std::wstring BuildRunCommandLine(const wchar_t* path, const wchar_t* arguments);

// Starts the program and does not wait; CreateProcessW's result. Without a path
// nothing is started and the result is 0.
BOOL RunProgram(const wchar_t* path, const wchar_t* arguments);

// Starts the firewall's main window program without arguments.
void OpenMainWindow();
