// Start-up clean-up of the updater's folders: leftovers of a finished self-update in
// the download folder, and *_VD files below the program folder, except those that a
// pending reboot replacement still has to move.
#pragma once
#include <windows.h>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// True when the name holds a '.' and the text after its last '.' ends with "_VD"
// (letter case ignored).
bool IsVdFile(const wchar_t* name);

struct CleanupOptions {
  // Full paths that pending reboot replacements will move; empty: read them from
  // PendingFileRenameOperations. No list (nullopt) means the pending moves could not
  // be read, and then no *_VD file is deleted.
  std::function<std::optional<std::vector<std::wstring>>()> pendingRenameSources;
  // Wait before starting, in milliseconds (thread form only).
  DWORD startDelayMs = 0;
};

// Deletes {folder}VUpdate\Update.inf and {folder}VUpdate\RivloSelf.DAT, then every
// *_VD file below `folder` that is no pending replacement source (none at all when the
// pending replacements cannot be read). True when `folder` could be listed. Failures
// are ignored.
bool CleanUpdateFolder(const wchar_t* folder);
bool CleanUpdateFolder(const wchar_t* folder, const CleanupOptions& options);

// Runs CleanUpdateFolder on a thread of its own; returns the thread handle (the
// caller closes it) or nullptr when the thread could not be started.
HANDLE StartUpdateFolderCleanup(const wchar_t* folder, const CleanupOptions& options = {});

// Sources of PendingFileRenameOperations (HKEY_LOCAL_MACHINE
// SYSTEM\CurrentControlSet\Control\Session Manager), each without "\??\". An absent
// value is an empty list; nullopt when the value exists but cannot be read.
std::optional<std::vector<std::wstring>> ReadPendingRenameSources();
// The sources of a REG_MULTI_SZ of source/destination pairs (`chars` characters).
std::vector<std::wstring> ParsePendingRenameSources(const wchar_t* data, size_t chars);
