/*
 * Copies the shared record out of and into the mapping through one helper, which the read and
 * write functions call with one direction each.
 */
#include "shared_wizard_state.h"

#include <cstring>

#include "scoped_handle.h"

namespace {

// A null read or write pointer skips that direction. The view lasts only for this call.
bool CopyView(HANDLE mapping, SharedWizardState* read, const SharedWizardState* write) {
  if (!mapping) return false;
  platform::ScopedMappedView view(
      MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, sizeof(SharedWizardState)));
  if (!view) return false;
  if (read) std::memcpy(read, view.get(), sizeof(SharedWizardState));
  if (write) std::memcpy(view.get(), write, sizeof(SharedWizardState));
  return true;
}

}  // namespace

bool ReadSharedWizardState(HANDLE mapping, SharedWizardState* state) {
  return state && CopyView(mapping, state, nullptr);
}

bool WriteSharedWizardState(HANDLE mapping, const SharedWizardState& state) {
  return CopyView(mapping, nullptr, &state);
}

bool SetSharedWizardField(HANDLE mapping, uint32_t SharedWizardState::*field, uint32_t value) {
  SharedWizardState state;
  if (!ReadSharedWizardState(mapping, &state)) return false;
  // The other five fields go back as they were just read.
  state.*field = value;
  return WriteSharedWizardState(mapping, state);
}
