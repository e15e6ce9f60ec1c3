/*
 * Cleans path texts, finds programs beside the running one and starts them. Every NormalizedPath
 * built from a text passes through Normalize, and ProgramSibling uses that class to cut the module
 * path to its folder and append a name. If the module path is unknown, the empty result travels on
 * to RunProgram, which then starts nothing.
 */
#include "tray_paths.h"

#include <shlwapi.h>

#include <cwchar>
#include <vector>

#include "scoped_handle.h"

namespace {

bool IsWhite(wchar_t c) {
  return c == L' ' || (c >= L'\t' && c <= L'\r');
}

void Trim(std::wstring& text) {
  if (!text.empty() && IsWhite(text.front())) {
    size_t first = 0;
    while (first < text.size() && IsWhite(text[first])) ++first;
    text.erase(0, first);
  }
  if (!text.empty() && IsWhite(text.back())) {
    size_t last = text.size();
    while (last > 0 && IsWhite(text[last - 1])) --last;
    text.erase(last);
  }
}

bool IsAsciiLetter(wchar_t c) {
  return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z');
}

// Trims before and after unquoting, since blanks may stand outside the quotes, where they would
// hide them, as well as inside.
std::wstring Normalize(std::wstring text) {
  Trim(text);
  if (text.size() >= 2 && text.front() == L'"' && text.back() == L'"')
    text = text.substr(1, text.size() - 2);
  Trim(text);
  // The output buffer holds MAX_PATH units, so longer texts skip this step; when canonicalising
  // fails, the text stays as it was.
  if (text.find(L"\\.") != std::wstring::npos && text.size() < MAX_PATH) {
    wchar_t canonical[MAX_PATH] = L"";
    if (PathCanonicalizeW(canonical, text.c_str())) text = canonical;
  }
  if (text.size() > 5 && text.compare(0, 4, L"\\\\?\\") == 0) {
    if (IsAsciiLetter(text[4]) && text[5] == L':') {
      // "\\?\C:\a" becomes "C:\a". The size test above makes positions 4 and 5 readable.
      text.erase(0, 4);
    } else if (text.size() > 7 && _wcsnicmp(text.c_str() + 4, L"UNC\\", 4) == 0) {
      text.erase(2, 6);  // \\?\UNC\server\share -> \\server\share
    }
  }
  return text;
}

// The shell's path append on a copy (MAX_PATH units, as its functions take).
std::wstring ShellAppend(const std::wstring& base, const wchar_t* part) {
  std::vector<wchar_t> buffer(MAX_PATH, L'\0');
  // At most 259 units are copied into the zeroed buffer, so PathAppendW finds a terminated text.
  wcsncpy(buffer.data(), base.c_str(), MAX_PATH - 1);
  if (!PathAppendW(buffer.data(), part)) return base;
  return buffer.data();
}

std::wstring ProgramSibling(const wchar_t* name) {
  wchar_t module[MAX_PATH] = L"";
  DWORD n = GetModuleFileNameW(nullptr, module, MAX_PATH);
  // A result of MAX_PATH means the path was cut, and a folder taken from it could be the wrong
  // one.
  if (n == 0 || n >= MAX_PATH) return std::wstring();
  NormalizedPath folder = NormalizedPath(module).Folder();
  folder.AddBackslash().Append(name);
  return folder.str();
}

}  // namespace

NormalizedPath::NormalizedPath(const wchar_t* text) : text_(Normalize(text ? text : L"")) {}

NormalizedPath& NormalizedPath::AddBackslash() {
  if (text_.empty() || text_.back() != L'\\') text_.push_back(L'\\');
  return *this;
}

NormalizedPath& NormalizedPath::Append(const wchar_t* part) {
  if (!part || !*part) return AddBackslash();
  text_ = ShellAppend(text_, part);
  return *this;
}

NormalizedPath NormalizedPath::Folder() const {
  // Must come first: for "C:\a\" PathFindFileNameW points at "a\", and the cut below would give
  // the parent folder.
  if (!text_.empty() && text_.back() == L'\\') return NormalizedPath(text_);
  const wchar_t* name = PathFindFileNameW(text_.c_str());
  // The name pointer lies inside text_, so the difference is the folder's length: "C:\a\b.exe" is
  // cut after 5 units, leaving "C:\a\".
  return NormalizedPath(text_.substr(0, static_cast<size_t>(name - text_.c_str())));
}

std::wstring GetTrayExePath() {
  return ProgramSibling(L"nwaltray.exe");
}

std::wstring GetMainWindowProgramPath() {
  return ProgramSibling(L"nwalfrm.exe");
}

std::wstring QuotePathIfSpaced(const std::wstring& path) {
  if (path.find_first_of(L" \t") == std::wstring::npos) return path;
  return L"\"" + path + L"\"";
}

std::wstring BuildRunCommandLine(const wchar_t* path, const wchar_t* arguments) {
  bool hasPath = path && *path;
  bool hasArguments = arguments && *arguments;
  // With arguments the path is quoted even without blanks, which keeps the end of the program name
  // unambiguous.
  if (hasPath && hasArguments) return L"\"" + std::wstring(path) + L"\" " + arguments;
  if (hasPath) return QuotePathIfSpaced(path);
  return hasArguments ? std::wstring(arguments) : std::wstring();
}

BOOL RunProgram(const wchar_t* path, const wchar_t* arguments) {
  std::wstring line = BuildRunCommandLine(path, arguments);
  // Without a program the arguments alone would be run as one.
  if (!path || !*path) return FALSE;
  // CreateProcessW may write into the command line, so it gets a terminated copy of its own
  // instead of the string's constant data.
  std::vector<wchar_t> writable(line.begin(), line.end());
  writable.push_back(L'\0');
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process = {};
  BOOL started = CreateProcessW(nullptr, writable.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                nullptr, &startup, &process);
  // Not waited for: both handles go at once.
  platform::ScopedKernelHandle thread(started ? process.hThread : nullptr);
  platform::ScopedKernelHandle child(started ? process.hProcess : nullptr);
  return started;
}

void OpenMainWindow() {
  std::wstring path = GetMainWindowProgramPath();
  RunProgram(path.c_str(), nullptr);
}
