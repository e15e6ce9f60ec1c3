// Shared between the shim's own files.
#pragma once

#include "kernel_api.h"

namespace shim {

KIRQL Irql();
void SetIrql(KIRQL irql);
void RequirePassive(const char* what);
void* PoolAllocate(SIZE_T size, ULONG tag);
void PoolFree(void* p, ULONG tag, bool checkTag, const char* who);
void ResetPool();
void ResetTokens();
void ResetNdis();
// Called by a thread of the shim's own that is done but still has to exit (its waiters
// go on at once); WaitLeavingThreads waits until such threads have exited.
void NoteThreadLeaving();

// Runs a scope at PASSIVE_LEVEL (binding, initialisation, unload, control requests).
class AtPassive {
 public:
  AtPassive() : old_(Irql()) { SetIrql(PASSIVE_LEVEL); }
  ~AtPassive() { SetIrql(old_); }

 private:
  KIRQL old_;
};

}  // namespace shim
