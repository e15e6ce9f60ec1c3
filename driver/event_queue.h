// The queue of filter events for the user-mode client, signalled through the client's
// semaphore.
#pragma once

#include "ndisgate.h"

class KEventQueue {
 public:
  void Init();
  // Resolves the client's semaphore handle in the calling process; the semaphore held so
  // far is released whatever the outcome.
  bool AttachSemaphore(HANDLE handle, KPROCESSOR_MODE mode);
  // Queues a copy of the event; false when it was dropped.
  bool Push(const void* bytes, ULONG length);
  // Takes the oldest event when it fits into `outLength` bytes.
  bool Pop(void* out, ULONG outLength, ULONG* written);
  void Flush();
  // Releases the semaphore and discards every queued event.
  void Detach();
  ULONG Count() const { return (ULONG)Queued; }

 private:
  struct Record {
    LIST_ENTRY Link;
    PUCHAR Bytes;
    ULONG Length;
  };
  static void FreeRecord(Record* record);
  PKSEMAPHORE SwapSemaphore(PKSEMAPHORE semaphore);

  LIST_ENTRY List;  // oldest first
  KSPIN_LOCK Lock;
  volatile LONG Queued;
  PKSEMAPHORE Semaphore;
};
