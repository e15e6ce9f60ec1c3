/*
 * Supports tests that run real front-end programs: it prepares a folder and PATH, starts a
 * program, and watches it from outside through its process handle and windows. Waiting is done by
 * polling a condition until a deadline, and the window search is built on that same loop. The last
 * two functions do not run a program at all but read its manifest and import table from the mapped
 * file.
 */
#include "installer_testkit.h"

#include "child_process.h"
#include "double_journal.h"
#include "module_folder.h"
#include "temp_folder.h"

namespace installer_test {

namespace {

// Without a window manager (Xvfb), Wine waits 2 s at each hide of a window it lets the
// window manager handle. The programs under test are drawn by Wine itself instead.
void DrawWindowsInWine(const std::wstring& exe) {
  // A name without a separator is kept whole, since npos + 1 is 0.
  std::wstring name = exe.substr(exe.find_last_of(L"\\/") + 1);
  std::wstring keyPath = L"Software\\Wine\\AppDefaults\\" + name + L"\\X11 Driver";
  platform::ScopedRegKey key;
  if (::RegCreateKeyExW(HKEY_CURRENT_USER, keyPath.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr,
                        key.receive(), nullptr) != ERROR_SUCCESS)
    return;
  static const wchar_t kNo[] = L"N";
  ::RegSetValueExW(key.get(), L"Managed", 0, REG_SZ, reinterpret_cast<const BYTE*>(kNo),
                   sizeof(kNo));
}

}  // namespace

std::wstring BinFolder() {
  std::wstring folder;
  QueryModuleFolder(nullptr, &folder);
  // The check matters because pop_back on an empty string is undefined.
  if (!folder.empty()) folder.pop_back();  // without the trailing '\\'
  return folder;
}

TempFolder::TempFolder() {
  wchar_t base[MAX_PATH] = {};
  ::GetTempPathW(MAX_PATH, base);
  static LONG counter = 0;
  for (;;) {
    // The process id separates test programs running at once, and the interlocked counter
    // separates folders within one. A name left over from an earlier run makes CreateDirectoryW
    // fail, and the next number is tried.
    path_ = std::wstring(base) + L"rivlo_installer_" + std::to_wstring(::GetCurrentProcessId()) +
            L"_" + std::to_wstring(InterlockedIncrement(&counter));
    if (::CreateDirectoryW(path_.c_str(), nullptr)) break;
  }
}

TempFolder::~TempFolder() {
  testsupport::RemoveTree(path_);
}

bool TempFolder::Put(const std::wstring& builtName, const std::wstring& asName) const {
  // FALSE lets the copy replace a file already there under that name.
  return ::CopyFileW((BinFolder() + L"\\" + builtName).c_str(), File(asName).c_str(), FALSE) !=
         FALSE;
}

ScopedPathPrefix::ScopedPathPrefix(const std::wstring& folder)
    : saved_(doubles::Environment(L"PATH")) {
  ::SetEnvironmentVariableW(L"PATH", (folder + L";" + saved_).c_str());
}

ScopedPathPrefix::~ScopedPathPrefix() {
  ::SetEnvironmentVariableW(L"PATH", saved_.c_str());
}

bool Program::Start(const std::wstring& exe, const std::wstring& arguments,
                    const std::wstring& folder) {
  // Comes before the start so that the setting is in place when the program creates its windows.
  DrawWindowsInWine(exe);
  // The quotes keep a path with spaces together as the program's first argument.
  std::wstring commandLine = L"\"" + exe + L"\"";
  if (!arguments.empty()) commandLine += L" " + arguments;
  testsupport::StartedProcess started = testsupport::StartProcess(exe, commandLine, folder);
  if (!started) return false;
  process_ = std::move(started.process);
  id_ = started.id;
  return true;
}

Program::~Program() {
  // Waits after the kill because termination is asynchronous and a running executable cannot be
  // deleted. Declare a Program after its TempFolder, so that it is destroyed first.
  if (Running()) {
    ::TerminateProcess(process_.get(), 255);
    ::WaitForSingleObject(process_.get(), 5000);
  }
}

DWORD Program::WaitExit(DWORD timeoutMs) {
  // A program that was never started also reports STILL_ACTIVE. So does one that exits with that
  // value, 259; Running tells them apart.
  if (!process_ || ::WaitForSingleObject(process_.get(), timeoutMs) != WAIT_OBJECT_0)
    return STILL_ACTIVE;
  DWORD code = 0;
  ::GetExitCodeProcess(process_.get(), &code);
  return code;
}

bool Program::Running() const {
  return process_ && ::WaitForSingleObject(process_.get(), 0) == WAIT_TIMEOUT;
}

bool WaitFor(const std::function<bool()>& condition, DWORD timeoutMs) {
  DWORD start = ::GetTickCount();
  for (;;) {
    if (condition()) return true;
    // Unsigned subtraction survives the tick counter's wrap: from 0xFFFFFFF0 to 0x10 is 32 ms. The
    // condition is asked once more at the deadline, so a late success still counts.
    if (::GetTickCount() - start >= timeoutMs) return condition();
    ::Sleep(10);
  }
}

namespace {

struct WindowSearch {
  DWORD processId;
  // Borrowed from WaitForWindow's caller, which is enough because EnumWindows finishes before it
  // returns.
  const std::function<bool(HWND)>* match;
  HWND found;
};

BOOL CALLBACK SearchWindow(HWND window, LPARAM lp) {
  auto* search = reinterpret_cast<WindowSearch*>(lp);
  DWORD owner = 0;
  ::GetWindowThreadProcessId(window, &owner);
  // The order spares `match` from windows that are hidden or belong to other processes. TRUE
  // continues the enumeration; FALSE below ends it at the first hit.
  if (owner != search->processId || !::IsWindowVisible(window) || !(*search->match)(window))
    return TRUE;
  search->found = window;
  return FALSE;
}

}  // namespace

HWND WaitForWindow(DWORD processId, const std::function<bool(HWND)>& match, DWORD timeoutMs) {
  WindowSearch search = {processId, &match, nullptr};
  WaitFor(
      [&] {
        // Each poll starts afresh, so a timeout returns null.
        search.found = nullptr;
        ::EnumWindows(SearchWindow, reinterpret_cast<LPARAM>(&search));
        return search.found != nullptr;
      },
      timeoutMs);
  return search.found;
}

std::wstring ClassOf(HWND window) {
  wchar_t name[256] = {};
  int n = ::GetClassNameW(window, name, 256);
  return std::wstring(name, n > 0 ? n : 0);
}

std::wstring TextOf(HWND window) {
  // Longer text is cut to 1023 characters plus the terminator. The send waits for the window's own
  // thread to answer.
  wchar_t text[1024] = {};
  // WM_GETTEXT is carried across processes, unlike GetWindowText on another's control.
  LRESULT n = ::SendMessageW(window, WM_GETTEXT, 1024, reinterpret_cast<LPARAM>(text));
  return std::wstring(text, n > 0 ? static_cast<size_t>(n) : 0);
}

std::vector<std::wstring> StaticTexts(HWND window) {
  std::vector<std::wstring> texts;
  // Walks direct children only; statics nested deeper are not seen, and empty ones are left out.
  for (HWND child = ::GetWindow(window, GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT))
    if (ClassOf(child) == L"Static" && !TextOf(child).empty()) texts.push_back(TextOf(child));
  return texts;
}

}  // namespace installer_test

namespace installer_test {

std::string EmbeddedManifest(const std::wstring& exe) {
  // Mapped as data, so none of the program's code runs.
  platform::ScopedModule image(::LoadLibraryExW(
      exe.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE));
  if (!image) return std::string();
  HRSRC found = ::FindResourceW(image.get(), MAKEINTRESOURCEW(1), RT_MANIFEST);
  HGLOBAL data = found ? ::LoadResource(image.get(), found) : nullptr;
  const char* bytes = data ? static_cast<const char*>(::LockResource(data)) : nullptr;
  // The resource has no terminator, so its size sets the length. The text is copied out before
  // `image` unmaps it.
  return bytes ? std::string(bytes, ::SizeofResource(image.get(), found)) : std::string();
}

std::vector<std::string> ImportedDlls(const std::wstring& exe) {
  std::vector<std::string> names;
  // Mapped as an image (sections at their addresses) without loading what it imports.
  platform::ScopedModule image(::LoadLibraryExW(exe.c_str(), nullptr, DONT_RESOLVE_DLL_REFERENCES));
  if (!image) return names;
  auto* base = reinterpret_cast<const BYTE*>(image.get());
  auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  // The headers are read with this build's own pointer size, so the program must have the same
  // bitness as the test.
  auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY& imports =
      nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  if (!imports.VirtualAddress) return names;
  // The table has no count; a descriptor whose Name is zero ends it. Names are offsets from the
  // image base and are copied before the module is released.
  for (auto* entry =
           reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress);
       entry->Name; ++entry)
    names.push_back(reinterpret_cast<const char*>(base + entry->Name));
  return names;
}

}  // namespace installer_test
