/*
 * Puts the run's verified, outdated items into place, by direct copy where possible and otherwise
 * by a replacement at the next Windows start. InstallUpdates leads to ReplaceUpdatedFiles, which
 * notes applications whose files are in use before ReplaceItemFiles passes the items one by one to
 * ReplaceFile. A failing item does not stop the others: failures add up in g_failures, and reboot
 * needs are flagged in g_UpdateData. The sleep, delayed move and reboot calls can be swapped
 * through the setters at the end.
 */
#include "install.h"

#include <algorithm>
#include <string>
#include <vector>

#include "checksums.h"
#include "index_file.h"
#include "scoped_handle.h"
#include "self_update.h"
#include "signature_merge.h"
#include "files.h"
#include "system.h"
#include "suite_paths.h"
#include "update_data.h"
#include "update_item.h"
#include "update_log.h"

namespace {

// Language texts of the log lines (each with the file name and its target).
const unsigned kTextUpdated = 31;         // "更新 %s 到 %s 成功"
const unsigned kTextUpdatedReboot = 30;   // ... 成功，需要重新启动
const unsigned kTextCheckFailed = 32800;  // ... 失败！请重新升级！
const unsigned kTextDelayedReboot = 34;   // ... 成功：文件冲突，需要重新启动
const unsigned kTextDelayed = 71;         // ... 需要重新启动后才能完成更新
const unsigned kTextDelayFailed = 33;     // ... 失败：处理冲突文件失败

const int kCopyAttempts = 3;

DelayedMoveFunction g_delayedMove = nullptr;
InstallSleepFunction g_sleep = nullptr;
ExitWindowsFunction g_exitWindows = nullptr;

platform::CriticalSection g_lockedLock;
// NUA values without duplicates, accessed only under g_lockedLock. Entries stay until
// ClearLockedApplications, even across install steps.
std::vector<uint32_t> g_lockedApps;

// Failures of this process's installs; a rise during ReplaceItemFiles fails it.
unsigned g_failures = 0;

void MarkInstallFailed() {
  g_UpdateData.bInstallFailed = 1;
  ++g_failures;
}

// No separator is added, so LP must already end in one.
std::wstring TargetOf(const UpdateItem* item) {
  return std::wstring(item->LP) + item->FN;
}

// The masks are compared bit by bit: a run mask of 5 selects items with mask 1 or 4 and leaves out
// mask 2.
bool InTypeMask(const UpdateItem* item) {
  return (item->typeMask & g_UpdateData.dwTypeMask) != 0;
}

// Verified, of the run's types and outdated: the items the step works on.
bool IsInstallable(const UpdateItem* item) {
  return item->state == kItemDone && InTypeMask(item) && item->outdated;
}

void PauseBeforeRetry() {
  // An automatic run waits a fixed 100 ms; otherwise the wait is one clock tick minus 1 ms, such
  // as 15 ms for a tick of 16.
  const DWORD ms = g_UpdateData.bAutoRun ? 100 : IndexSectionPauseMs(GetClockTickMs(), false);
  if (g_sleep) {
    g_sleep(ms);
  } else {
    Sleep(ms);
  }
}

void AddLockedApplication(uint32_t nua) {
  platform::ScopedLock lock(g_lockedLock);
  if (std::find(g_lockedApps.begin(), g_lockedApps.end(), nua) == g_lockedApps.end())
    g_lockedApps.push_back(nua);
}

// The delayed replacement of one target with its log line and flags.
int ReplaceTargetOnReboot(const UpdateItem* item, const std::wstring& target, int* scheduled) {
  if (ReplaceOnReboot(target.c_str(), item->localFile.c_str())) {
    if (scheduled) *scheduled = 1;
    // Either key turns the delayed replacement into a reboot request. With both at 0 the file
    // still waits for the next start, but no reboot flag is raised.
    if (item->SNR || item->Rb) {
      g_UpdateData.bRebootNeeded = 1;
      LogFormat(kTextDelayedReboot, item->FN, target);
    } else {
      LogFormat(kTextDelayed, item->FN, target);
    }
    return 1;
  }
  MarkInstallFailed();
  LogFormat(kTextDelayFailed, item->FN, target);
  return 0;
}

}  // namespace

int InstallUpdates() {
  if (IsUpdateListEmpty(&g_UpdateItemList)) return 0;
  // A pending self-update takes the place of the normal install, so no list items are copied in
  // this call.
  if (g_UpdateData.bSelfUpdatePending) return PrepareSelfUpdate() ? 1 : 0;
  const int result = ReplaceUpdatedFiles(&g_UpdateItemList);
  // Stops before the refresh and the signature merge, so neither follows a step in which an item
  // failed.
  if (result == 0) return 0;
  RefreshModules();
  CommitSignatureMergeIfReady();
  return result;
}

bool NothingToInstall() {
  // An empty list answers false: true means that items exist but none of them is verified,
  // selected and outdated.
  if (IsUpdateListEmpty(&g_UpdateItemList)) return false;
  for (const UpdateItem* item = g_UpdateItemList.head; item; item = item->next)
    if (IsInstallable(item)) return false;
  return true;
}

int ReplaceUpdatedFiles(UpdateItemList* list) {
  bool locked = false;
  for (const UpdateItem* item = list->head; item; item = item->next) {
    // One installable item with an NUA is enough to start the lock check, which goes through the
    // whole list itself.
    if (IsInstallable(item) && item->NUA != 0) {
      locked = CollectLockedApps(list);
      break;
    }
  }
  int scheduled = 0;
  const int result = ReplaceItemFiles(list, locked, &scheduled);
  return NothingToInstall() ? 1 : result;
}

bool CollectLockedApps(UpdateItemList* list) {
  bool any = false;
  for (const UpdateItem* item = list->head; item; item = item->next) {
    if (!IsInstallable(item) || item->NUA == 0) continue;
    const std::wstring target = TargetOf(item);
    // Asking for write access with no sharing fails with a sharing violation while another process
    // holds the file open. OPEN_EXISTING keeps a missing target from being created by the probe.
    // The handle closes at the end of each pass, before any copying starts.
    platform::ScopedKernelHandle file(CreateFileW(target.c_str(), GENERIC_WRITE, 0, nullptr,
                                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file && GetLastError() == ERROR_SHARING_VIOLATION) {
      AddLockedApplication(static_cast<uint32_t>(item->NUA));
      any = true;
    }
  }
  return any;
}

int ReplaceItemFiles(UpdateItemList* list, bool lockedMode, int* rebootScheduled) {
  const unsigned failuresBefore = g_failures;
  for (UpdateItem* item = list->head; item; item = item->next) {
    if (!IsInstallable(item) || SkipItemInPass(item)) continue;
    // The delay applies per application: once one of its files is locked, items with the same NUA
    // wait too, so the application does not run with old and new files mixed.
    const bool delayed = lockedMode && IsLockedApplication(static_cast<uint32_t>(item->NUA));
    int scheduled = 0;
    const int result = ReplaceFile(item, delayed, &scheduled);
    if (scheduled && rebootScheduled) *rebootScheduled = 1;
    // The result speaks for the item's own target only. A driver copy that fails shows up through
    // g_failures instead.
    if (result) NoteInstalledFile(item);
  }
  // Any failed item fails the whole step, whatever its place in the list.
  return g_failures == failuresBefore ? 1 : 0;
}

int ReplaceFile(UpdateItem* item, bool delayed, int* scheduled) {
  if (scheduled) *scheduled = 0;
  const std::wstring target = TargetOf(item);
  CreateDirectoryPath(item->LP);
  // CopyFileW cannot overwrite a read-only or hidden target, so the attributes are reset first. If
  // the target does not exist yet, the call fails without consequence.
  SetFileAttributesW(target.c_str(), FILE_ATTRIBUTE_NORMAL);
  CopyToDriverFolders(item, scheduled);
  return delayed ? ReplaceOnRebootItem(item, scheduled) : CopyItemFile(item, scheduled);
}

// Tries three times with a pause after each failed copy, the third included, then falls back to
// the replacement at the next start.
int CopyItemFile(UpdateItem* item, int* scheduled) {
  const std::wstring target = TargetOf(item);
  for (int attempt = 1;; ++attempt) {
    if (CopyFileW(item->localFile.c_str(), target.c_str(), FALSE)) {
      // Checks the written target, not the source. A mismatch is an immediate failure, with
      // neither a retry nor a delayed replacement.
      if (!CheckFileCrc32(ParseCrcText(item->C), target.c_str())) {
        MarkInstallFailed();
        LogFormat(kTextCheckFailed, item->FN, target);
        return 0;
      }
      if (item->Rb) {
        g_UpdateData.bRebootNeeded = 1;
        LogFormat(kTextUpdatedReboot, item->FN, target);
      } else {
        LogFormat(kTextUpdated, item->FN, target);
      }
      return 1;
    }
    PauseBeforeRetry();
    if (attempt >= kCopyAttempts) return ReplaceOnRebootItem(item, scheduled);
  }
}

int ReplaceOnRebootItem(UpdateItem* item, int* scheduled) {
  return ReplaceTargetOnReboot(item, TargetOf(item), scheduled);
}

bool ReplaceOnReboot(const wchar_t* target, const wchar_t* source) {
  if (!target || !source) return false;
  // The method is looked up once and kept in g_UpdateData; while it stays unknown, the next call
  // asks again.
  if (g_UpdateData.nReplaceMethod == kReplaceUnknown)
    g_UpdateData.nReplaceMethod = GetReplaceMethod();
  if (g_UpdateData.nReplaceMethod != kReplaceNt) return true;

  const std::wstring to(target);
  // A missing target has no attributes to change and goes on. On an existing one read-only must be
  // cleared, or the move at startup could not replace it.
  if (GetFileAttributesW(target) != INVALID_FILE_ATTRIBUTES &&
      !SetFileAttributesW(target, FILE_ATTRIBUTE_NORMAL | FILE_ATTRIBUTE_ARCHIVE))
    return false;
  // Leftovers of earlier runs go first, so the lowest free number is used again.
  for (unsigned n = 0;; ++n) {
    const std::wstring old = to + std::to_wstring(n);
    if (GetFileAttributesW(old.c_str()) == INVALID_FILE_ATTRIBUTES) break;
    ForceDeleteFile(old.c_str());
  }
  std::wstring from;
  // Searches again because a leftover may have resisted deletion: if a.dll0 is still there, the
  // copy becomes a.dll1.
  for (unsigned n = 0;; ++n) {
    from = to + std::to_wstring(n);
    if (GetFileAttributesW(from.c_str()) == INVALID_FILE_ATTRIBUTES) break;
  }
  // Without the copy there is nothing to move: scheduling the move would report a
  // replacement that never happens.
  if (!CopyFileW(source, from.c_str(), FALSE)) return false;
  const DelayedMoveFunction move = g_delayedMove ? g_delayedMove : MoveFileExW;
  // The copy lies beside the target, so the move stays on one volume, as a delayed MoveFileExW
  // requires.
  return move(from.c_str(), target, MOVEFILE_REPLACE_EXISTING | MOVEFILE_DELAY_UNTIL_REBOOT) != 0;
}

void CopyToDriverFolders(UpdateItem* item, int* scheduled) {
  if (item->SDF != 1) return;
  std::wstring drivers = g_szSystemDir;
  AddTrailingBackslash(drivers);
  drivers += L"drivers\\";
  std::wstring program = g_szInstallDir;
  AddTrailingBackslash(program);
  // Both folders get a copy in addition to the item's own target. A locked file is delayed on its
  // own without holding up the other folder.
  for (const std::wstring& folder : {drivers, program}) {
    const std::wstring target = folder + item->FN;
    SetFileAttributesW(target.c_str(), FILE_ATTRIBUTE_NORMAL);
    // A driver in use is replaced at the next start; its item's own target is current
    // by then, so no later run would try again.
    if (!CopyFileW(item->localFile.c_str(), target.c_str(), FALSE))
      ReplaceTargetOnReboot(item, target, scheduled);
  }
}

// Also called when the replacement was only scheduled, so a file waiting for the next start
// already counts as installed.
void NoteInstalledFile(UpdateItem* item) {
  if (item->include) ++g_UpdateData.nInstalledCounts[0];
  if (lstrcmpiW(item->FN, L"VQAData.DAT") == 0) g_UpdateData.bVQADataInstalled = 1;
}

bool RebootSystem() {
  platform::ScopedKernelHandle token;
  HANDLE raw = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &raw))
    return false;
  token.reset(raw);
  // The shutdown privilege is normally present but disabled in a process token, so it must be
  // enabled before ExitWindowsEx can reboot.
  TOKEN_PRIVILEGES privileges = {};
  privileges.PrivilegeCount = 1;
  privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
  if (!LookupPrivilegeValueW(nullptr, SE_SHUTDOWN_NAME, &privileges.Privileges[0].Luid))
    return false;
  if (!AdjustTokenPrivileges(token.get(), FALSE, &privileges, 0, nullptr, nullptr)) return false;
  const ExitWindowsFunction exitWindows = g_exitWindows ? g_exitWindows : ExitWindowsEx;
  return exitWindows(EWX_REBOOT, 0) != 0;
}

int GetReplaceMethod() {
  OSVERSIONINFOEXW version = {};
  version.dwOSVersionInfoSize = sizeof(version);
  if (!GetVersionExW(reinterpret_cast<OSVERSIONINFOW*>(&version))) {
    // Systems that know only the older, shorter structure refuse the extended size, so the call is
    // repeated with the basic one.
    version.dwOSVersionInfoSize = sizeof(OSVERSIONINFOW);
    if (!GetVersionExW(reinterpret_cast<OSVERSIONINFOW*>(&version))) return kReplaceUnknown;
  }
  return ReplaceMethodForVersion(version.dwPlatformId, version.dwBuildNumber);
}

int ReplaceMethodForVersion(DWORD platformId, DWORD buildNumber) {
  if (platformId == VER_PLATFORM_WIN32_NT) return kReplaceNt;
  // On this platform the high word of the build number holds the major and minor version, so 0x45A
  // is 4.90. Lower values select the older method.
  if (platformId == VER_PLATFORM_WIN32_WINDOWS)
    return HIWORD(buildNumber) < 0x45A ? kReplaceWin9xOld : kReplaceWinMe;
  return kReplaceOtherPlatform;
}

bool IsLockedApplication(uint32_t nua) {
  platform::ScopedLock lock(g_lockedLock);
  return std::find(g_lockedApps.begin(), g_lockedApps.end(), nua) != g_lockedApps.end();
}

void ClearLockedApplications() {
  platform::ScopedLock lock(g_lockedLock);
  g_lockedApps.clear();
}

// A null function brings back MoveFileExW for delayed moves.
void SetDelayedMoveFunction(DelayedMoveFunction function) {
  g_delayedMove = function;
}

void SetInstallSleepFunction(InstallSleepFunction function) {
  g_sleep = function;
}

void SetExitWindowsFunction(ExitWindowsFunction function) {
  g_exitWindows = function;
}
