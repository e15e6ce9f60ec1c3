// RivloSelf, the self-update program: it copies each file pair of Update.inf over its
// target (five tries a second apart, else a replacement at the next system start) and,
// when every pair was copied, starts the updater again with the list's parameters.
//
// Written without the C++ library and with fixed buffers: the program must fit its
// 53,248-byte image, so everything here (and the file routines it shares with the
// updater) sticks to Win32 and the C runtime.
#pragma once
#include <windows.h>

// Buffers of the list's values (characters, NUL included).
enum : int {
  kSelfPathChars = 260,        // SrcFile{n}, DesFile{n}, FullPathName, UpdateSelfErrorTitle
  kSelfParameterChars = 1024,  // Parameter: "/CONTINUE " and up to 779 characters of arguments
  kSelfMessageChars = 520,     // UpdateSelfError
};

// What the program does to the world besides copying, replaceable by the tests.
struct SelfUpdateHooks {
  void (*sleep)(DWORD ms);
  // The failure box.
  void (*showError)(const wchar_t* text, const wchar_t* title);
  // Starts a program by its command line; true when the process was created.
  bool (*start)(wchar_t* commandLine);
  // MoveFileExW for the replacement at the next start.
  BOOL(WINAPI* delayedMove)(const wchar_t* from, const wchar_t* to, DWORD flags);
};
// Sleep, MessageBoxW, CreateProcessW and MoveFileExW.
const SelfUpdateHooks& RealSelfUpdateHooks();

// Outcomes of RunSelfUpdate.
enum : int {
  kSelfUpdateRestarted = 0,    // every pair copied, the updater started
  kSelfUpdateStartFailed = 1,  // every pair copied, the updater could not be started
  kSelfUpdateIncomplete = 2,   // some pair waits for the next start; the box was shown
};
// The whole program on the list file `list`.
int RunSelfUpdate(const wchar_t* list, const SelfUpdateHooks& hooks);

// Copies `source` to {target}_VD and schedules its move onto `target` at the next
// start; both results are ignored (the pair counts as not done either way).
void ReplaceFileOnReboot(const wchar_t* target, const wchar_t* source,
                         const SelfUpdateHooks& hooks);

// {folder of the running program}\Update.inf; false when it does not fit `chars`.
bool ListFileBesideProgram(wchar_t* path, int chars);

// Texts of the failure box when the list gives none.
extern const wchar_t kSelfUpdateDefaultTitle[];
extern const wchar_t kSelfUpdateDefaultMessage[];
