// The 24-byte record that every instance of the updater shares through a named
// mapping: the running wizard's window, its silent and closed flags, its module
// instance and the reboot prompt's window. Each access maps the view, copies the
// record whole and, when writing, writes it back whole; nothing is locked.
#pragma once
#include <windows.h>

#include <cstdint>

struct SharedWizardState {
  uint32_t wizardWindow;    // the running wizard's frame
  uint32_t silent;          // 1 when it runs with AutoRun
  uint32_t reserved;        // always 0
  uint32_t closed;          // 1 once the wizard has begun to close
  uint32_t moduleInstance;  // module instance of the running updater
  uint32_t rebootPrompt;    // the reboot prompt while it is shown, else 0
};
static_assert(sizeof(SharedWizardState) == 24, "the record other instances read");

// Names of the objects the updater's instances and outside programs share.
constexpr wchar_t kSharedStateMappingName[] = L"{3841285C-54DB-4d61-9511-D6D6D539D93F}";
constexpr wchar_t kInstanceMutexName[] = L"{3D460DAB-BEA8-403b-B4D9-B6DC2CA5E974}";
constexpr wchar_t kStopName[] = L"{F3159833-54AB-45c9-8A34-8C2F2EDCADBE}";

// Window handles as the record keeps them (32-bit values).
inline uint32_t WindowField(HWND window) {
  return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(window));
}
inline HWND WindowOfField(uint32_t field) {
  return reinterpret_cast<HWND>(static_cast<uintptr_t>(field));
}

// Reads or writes the record through the mapping; false without a mapping or view.
bool ReadSharedWizardState(HANDLE mapping, SharedWizardState* state);
bool WriteSharedWizardState(HANDLE mapping, const SharedWizardState& state);
// Copies the record, changes one field (a member pointer) and writes it back.
bool SetSharedWizardField(HANDLE mapping, uint32_t SharedWizardState::*field, uint32_t value);
