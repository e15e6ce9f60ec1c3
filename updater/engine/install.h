// The install step of an update run: the verified copies in the download folder
// replace the installed files, at the next system start where a file is in use; driver
// files also go to the drivers folder and beside the program; afterwards the module
// manager reloads its modules and a ready signature merge is committed, or, with a
// self-update pending, the self-update is prepared instead. Also the reboot itself.
#pragma once
#include <windows.h>

#include <cstdint>

struct UpdateItem;
struct UpdateItemList;

// The whole step on the run's list (the install worker's call). 0 for an empty list or
// a failed replacement; with a self-update pending, PrepareSelfUpdate's result.
int InstallUpdates();
// False for an empty list and when any item is verified (state 3), of the run's types
// and outdated; else true.
bool NothingToInstall();

// Probes the locked applications when needed, then replaces the items' files. 1 when
// nothing is to be installed afterwards, else ReplaceItemFiles' result.
int ReplaceUpdatedFiles(UpdateItemList* list);
// Every verified, outdated item of the run's types with an application id (NUA) whose
// target cannot be opened for exclusive writing adds its id to the locked-application
// list. True when any target was in use.
bool CollectLockedApps(UpdateItemList* list);
// Replaces the files of every verified, outdated item of the run's types that this pass
// does not skip; items of a locked application are replaced at the next start when
// `lockedMode` is set. 0 when any item failed (a CRC mismatch after copying, a failed
// delayed replacement or driver copy), else 1. *rebootScheduled is set when a
// replacement was left to the next start.
int ReplaceItemFiles(UpdateItemList* list, bool lockedMode, int* rebootScheduled);
// One item: its folder made, its target's attributes cleared, the driver copies, then
// the copy or (delayed) the replacement at the next start.
int ReplaceFile(UpdateItem* item, bool delayed, int* scheduled);
// Three copy attempts with a check of the copy's CRC; then the delayed replacement.
int CopyItemFile(UpdateItem* item, int* scheduled);
// The replacement of the item's target at the next start, with its log line and flags.
int ReplaceOnRebootItem(UpdateItem* item, int* scheduled);
// Copies `source` to a free {target}{n} and schedules its move onto `target` at the next
// start. False when that copy or the scheduling failed; true without doing anything on
// platforms other than NT.
bool ReplaceOnReboot(const wchar_t* target, const wchar_t* source);
// For items with SDF 1: the downloaded copy also goes to {System folder}drivers\ and to
// the program folder; a copy that fails there is replaced at the next start like the
// item's own target.
void CopyToDriverFolders(UpdateItem* item, int* scheduled);
// Counts an installed file of the run and notes VQAData.DAT.
void NoteInstalledFile(UpdateItem* item);

// Enables the shutdown privilege and restarts Windows; true when both succeeded.
bool RebootSystem();

// Replacement methods.
enum : int {
  kReplaceUnknown = -1,
  kReplaceOtherPlatform = 0,
  kReplaceWin9xOld = 1,
  kReplaceWinMe = 2,
  kReplaceNt = 3,
};
// The method of this system (cached in the run state until ResetUpdateData).
int GetReplaceMethod();
// The method for a platform id and build number (9x: high word against 0x45A).
int ReplaceMethodForVersion(DWORD platformId, DWORD buildNumber);

// The locked-application list of the process (it only grows).
bool IsLockedApplication(uint32_t nua);
// Empties it, for tests and tools that run several installs in one process.
void ClearLockedApplications();

// Seams for what a test cannot provoke or must not do: the scheduling of a move at the
// next start (Wine runs as an administrator, so it never fails there), the pause
// between copy attempts and the restart of Windows. nullptr restores the real call.
typedef BOOL(WINAPI* DelayedMoveFunction)(const wchar_t* from, const wchar_t* to, DWORD flags);
void SetDelayedMoveFunction(DelayedMoveFunction function);
typedef void (*InstallSleepFunction)(DWORD ms);
void SetInstallSleepFunction(InstallSleepFunction function);
typedef BOOL(WINAPI* ExitWindowsFunction)(UINT flags, DWORD reason);
void SetExitWindowsFunction(ExitWindowsFunction function);
