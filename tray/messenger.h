// The messenger add-on of the component runtime and the per-user settings around its
// suggestion: whether the messenger shell is installed and whether the user has
// answered the suggestion before (showmsnpop).
#pragma once

#include <windows.h>

#include "lumo_runtime.h"

// HKEY_CURRENT_USER key of the tray's own settings.
extern const wchar_t kTraySettingsKey[];  // SOFTWARE\Solvanta\nwal\nwaltray

struct MessengerState {
  IMsnComponent* component = nullptr;  // owned reference; none when unavailable
  int msnShellInstalled = 0;
  int showMsnPop = 1;
};

// Makes the add-on through the component runtime and keeps it when it says it is
// available; then reads the two settings. S_OK, or E_FAIL with no object.
HRESULT CreateMsnComponent(MessengerState& state);
// Releases the object, when there is one.
void ReleaseMsnComponent(MessengerState& state);

// 1 when ShellSetupPath under SOFTWARE\MSNShell (per-user, then machine) names a path
// that exists.
int IsMsnShellInstalled();
// showmsnpop as a 4-byte REG_DWORD; 1 when absent or of another form.
int ReadShowMsnPop();
// Stores showmsnpop, creating the key when missing; whether it was stored.
bool WriteShowMsnPop(DWORD value);
