/*
 * Works through numbered source and target pairs of a list file, then starts the program the list
 * names. RunSelfUpdate makes each target's folder and copies the file; a pair that keeps failing
 * goes to ReplaceFileOnReboot, and one such pair is enough to show the error box and skip the
 * start. Waiting, the box, the start and the delayed move go through the hooks, while copying and
 * folder creation act directly.
 */
#include "self_update_program.h"

#include "files.h"
#include "scoped_handle.h"

const wchar_t kSelfUpdateDefaultTitle[] = L"Solvanta Antivirus Update";
const wchar_t kSelfUpdateDefaultMessage[] =
    L"自更新未完成，部分文件将在重新启动计算机后更新。请重新启动计算机后再运行升级程序。";

namespace {

const int kCopyTries = 5;
const DWORD kCopyPauseMs = 1000;

void RealSleep(DWORD ms) {
  Sleep(ms);
}

void RealShowError(const wchar_t* text, const wchar_t* title) {
  MessageBoxW(nullptr, text, title, MB_OK);
}

bool RealStart(wchar_t* commandLine) {
  STARTUPINFOW startup;
  ZeroMemory(&startup, sizeof(startup));
  startup.cb = sizeof(startup);
  // Hands this program's own startup settings, such as its show state, on to the new process.
  GetStartupInfoW(&startup);
  PROCESS_INFORMATION process;
  if (!CreateProcessW(nullptr, commandLine, nullptr, nullptr, FALSE, NORMAL_PRIORITY_CLASS, nullptr,
                      nullptr, &startup, &process))
    return false;
  // Closing both handles does not end the process; it runs on by itself.
  platform::ScopedKernelHandle thread(process.hThread), handle(process.hProcess);
  return true;
}

const SelfUpdateHooks kRealHooks = {RealSleep, RealShowError, RealStart, MoveFileExW};

void ReadValue(const wchar_t* section, const wchar_t* key, const wchar_t* def, wchar_t* out,
               int chars, const wchar_t* list) {
  GetPrivateProfileStringW(section, key, def, out, static_cast<DWORD>(chars), list);
}

void KeyOf(wchar_t* key, const wchar_t* name, int n) {
  wsprintfW(key, L"%s%d", name, n);
}

// Makes every folder level of the target's folder.
void PrepareTargetFolder(const wchar_t* target) {
  wchar_t folder[kSelfPathChars];
  // Works on a copy, which is cut at the last separator: "C:\App\Sub\a.dll" leaves "C:\App\Sub". A
  // bare file name needs no folder.
  lstrcpynW(folder, target, kSelfPathChars);
  wchar_t* cut = nullptr;
  for (wchar_t* p = folder; *p; ++p)
    if (*p == L'\\' || *p == L'/') cut = p;
  if (!cut) return;
  *cut = 0;
  CreateDirectoryPath(folder);
}

bool CopyWithRetries(const wchar_t* source, const wchar_t* target, const SelfUpdateHooks& hooks) {
  for (int attempt = 0; attempt < kCopyTries; ++attempt) {
    if (CopyFileW(source, target, FALSE)) return true;
    // Pauses after the last try as well, so a target that stays locked costs five seconds.
    hooks.sleep(kCopyPauseMs);
  }
  return false;
}

}  // namespace

const SelfUpdateHooks& RealSelfUpdateHooks() {
  return kRealHooks;
}

void ReplaceFileOnReboot(const wchar_t* target, const wchar_t* source,
                         const SelfUpdateHooks& hooks) {
  // Up to 259 characters of path, three of "_VD" and the NUL fill it exactly.
  wchar_t temporary[kSelfPathChars + 3];
  lstrcpynW(temporary, target, kSelfPathChars);
  lstrcatW(temporary, L"_VD");
  // The copy lies beside the target, so the later move stays on one volume, as a move without
  // MOVEFILE_COPY_ALLOWED requires.
  CopyFileW(source, temporary, FALSE);
  hooks.delayedMove(temporary, target, MOVEFILE_REPLACE_EXISTING | MOVEFILE_DELAY_UNTIL_REBOOT);
}

int RunSelfUpdate(const wchar_t* list, const SelfUpdateHooks& hooks) {
  static wchar_t parameter[kSelfParameterChars];
  ReadValue(L"UpdateSelf", L"Parameter", L"/CONTINUE", parameter, kSelfParameterChars, list);

  int read = 0, done = 0;
  for (int n = 0;; ++n) {
    wchar_t key[32], source[kSelfPathChars], target[kSelfPathChars];
    KeyOf(key, L"SrcFile", n);
    ReadValue(L"UpdateSelf", key, L"", source, kSelfPathChars, list);
    // Pairs are numbered from 0 without gaps: with only SrcFile0 and SrcFile2 present, the second
    // is never reached. A source without a target also ends the list and is not counted.
    if (!source[0]) break;
    KeyOf(key, L"DesFile", n);
    ReadValue(L"UpdateSelf", key, L"", target, kSelfPathChars, list);
    if (!target[0]) break;
    ++read;
    PrepareTargetFolder(target);
    if (CopyWithRetries(source, target, hooks)) {
      ++done;
    } else {
      ReplaceFileOnReboot(target, source, hooks);
    }
  }

  // An empty list gives 0 and 0, which passes as complete and goes on to the start.
  if (done < read) {
    wchar_t title[kSelfPathChars], message[kSelfMessageChars];
    ReadValue(L"UpdateSelfMessage", L"UpdateSelfErrorTitle", L"", title, kSelfPathChars, list);
    ReadValue(L"UpdateSelfMessage", L"UpdateSelfError", L"", message, kSelfMessageChars, list);
    hooks.showError(message[0] ? message : kSelfUpdateDefaultMessage,
                    title[0] ? title : kSelfUpdateDefaultTitle);
    return kSelfUpdateIncomplete;
  }

  wchar_t program[kSelfPathChars];
  ReadValue(L"UpdateSelf", L"FullPathName", L"", program, kSelfPathChars, list);
  // Quoted, so a folder with blanks still names the program.
  static wchar_t commandLine[kSelfPathChars + kSelfParameterChars + 4];
  // At most 1 + 259 + 2 + 1023 characters and the NUL, 1286 in all, go into a buffer of 1288.
  lstrcpyW(commandLine, L"\"");
  lstrcatW(commandLine, program);
  lstrcatW(commandLine, L"\" ");
  lstrcatW(commandLine, parameter);
  return hooks.start(commandLine) ? kSelfUpdateRestarted : kSelfUpdateStartFailed;
}

bool ListFileBesideProgram(wchar_t* path, int chars) {
  const wchar_t kName[] = L"\\Update.inf";
  const int nameChars = sizeof(kName) / sizeof(kName[0]);
  if (chars <= nameChars) return false;
  // Holds back 12 characters, enough for "\Update.inf" and its NUL, so the append below fits.
  const DWORD n = GetModuleFileNameW(nullptr, path, static_cast<DWORD>(chars - nameChars));
  // A result equal to the size passed in means the path was cut short.
  if (n == 0 || n >= static_cast<DWORD>(chars - nameChars)) return false;
  wchar_t* cut = nullptr;
  for (wchar_t* p = path; *p; ++p)
    if (*p == L'\\') cut = p;
  if (!cut) return false;
  *cut = 0;
  lstrcatW(path, kName);
  return true;
}
