// The tray's autorun entry: the value nwal2 under the per-user Run key.
#pragma once

#include <windows.h>

#include <string>

extern const wchar_t kRunKey[];        // SOFTWARE\Microsoft\Windows\CurrentVersion\Run
extern const wchar_t kAutorunValue[];  // nwal2

// Whether the state is known; when it is, *enabled tells whether nwal2 exists (its
// content is not looked at). A key that cannot be read leaves *enabled untouched.
bool IsAutorunEnabled(bool* enabled);

// 1 on success. Off deletes nwal2; on stores the running program's folder joined with
// `path` by the shell's append rule (an absolute path replaces the folder), in double
// quotes when it holds white space.
int SetAutorun(bool enable, const wchar_t* path);
