// The updater's side of a self-update: the replacement list Update.inf and the
// self-update program RivloSelf.DAT written into {program folder}VUpdate\, and the
// start of that program when the updater exits.
#pragma once
#include <windows.h>

#include <string>

// Writes Update.inf and RivloSelf.DAT for the run's (self-update) list. True when the
// helper is ready to run at exit; false when no self-update is pending, a download of
// the run failed, an item is not verified or no longer matches its CRC, the old list
// cannot be deleted, a value does not fit the helper's buffers or a write fails.
bool PrepareSelfUpdate();
// Writes the helper's image (CREATE_ALWAYS); true only when every byte was written.
bool WriteSelfUpdater(const wchar_t* path);
// When PrepareSelfUpdate succeeded in this process: starts "{folder}RivloSelf.DAT" and
// does not wait. True when the process was started.
bool StartSelfUpdater();
// The updater's own executable file name (after the last '\' of its module path).
bool GetModuleFileNamePart(std::wstring* name);

// {program folder}VUpdate\, where both files go whatever the run's source.
std::wstring SelfUpdateFolder();
