/*
 * Holds copies of filter events in a bounded list, oldest first, until the client fetches them.
 * Push accepts an event only while a semaphore is attached, and releases that semaphore to wake
 * the client; Pop hands the events out in order. One spin lock guards the list and the semaphore
 * pointer, while memory is allocated, copied and freed outside it. Init must run before any other
 * method, and Detach before the queue's memory is freed.
 */
#include "event_queue.h"

void KEventQueue::Init() {
  InitializeListHead(&List);
  KeInitializeSpinLock(&Lock);
  Queued = 0;
  Semaphore = NULL;
}

// The queue's object reference moves with the pointer: it takes over the new one, and the caller
// must dereference the one returned.
PKSEMAPHORE KEventQueue::SwapSemaphore(PKSEMAPHORE semaphore) {
  KIRQL irql;
  KeAcquireSpinLock(&Lock, &irql);
  PKSEMAPHORE old = Semaphore;
  Semaphore = semaphore;
  KeReleaseSpinLock(&Lock, irql);
  return old;
}

bool KEventQueue::AttachSemaphore(HANDLE handle, KPROCESSOR_MODE mode) {
  PVOID object = NULL;
  if (handle) {
    // Passing the semaphore type rejects handles to other kinds of object. The reference gained
    // keeps the semaphore alive even if the client closes its handle.
    NTSTATUS status = ObReferenceObjectByHandle(handle, SEMAPHORE_MODIFY_STATE,
                                                *ExSemaphoreObjectType, mode, &object, NULL);
    if (!NT_SUCCESS(status)) object = NULL;
  }
  // The old semaphore is dereferenced only after the lock is gone: a push holding the lock
  // may still be releasing it.
  PKSEMAPHORE old = SwapSemaphore((PKSEMAPHORE)object);
  if (old) ObDereferenceObject(old);
  return object != NULL;
}

// Accepts a half-built record whose Bytes is NULL, which Push relies on when its second allocation
// fails.
void KEventQueue::FreeRecord(Record* record) {
  if (record->Bytes) ExFreePoolWithTag(record->Bytes, NDISGATE_TAG);
  ExFreePoolWithTag(record, NDISGATE_TAG);
}

bool KEventQueue::Push(const void* bytes, ULONG length) {
  // Cheap test first; the decision is taken again under the lock.
  if (!Semaphore || (ULONG)Queued >= NDISGATE_MAX_EVENTS) return false;

  Record* record = (Record*)ExAllocatePoolWithTag(NonPagedPool, sizeof(Record), NDISGATE_TAG);
  if (!record) return false;
  // An empty event still gets one byte, so NULL can only mean failure.
  record->Bytes = (PUCHAR)ExAllocatePoolWithTag(NonPagedPool, length ? length : 1, NDISGATE_TAG);
  if (!record->Bytes) {
    FreeRecord(record);
    return false;
  }
  RtlCopyMemory(record->Bytes, bytes, length);
  record->Length = length;

  bool queued = false;
  KIRQL irql;
  KeAcquireSpinLock(&Lock, &irql);
  PKSEMAPHORE semaphore = Semaphore;
  if (semaphore && (ULONG)Queued < NDISGATE_MAX_EVENTS) {
    InsertTailList(&List, &record->Link);
    InterlockedIncrement(&Queued);
    queued = true;
    // Releasing past the maximum raises an exception in the kernel; leave the event queued
    // without a release instead.
    if (KeReadStateSemaphore(semaphore) < semaphore->Limit)
      KeReleaseSemaphore(semaphore, IO_NO_INCREMENT, 1, FALSE);
  }
  KeReleaseSpinLock(&Lock, irql);

  if (!queued) FreeRecord(record);
  return queued;
}

bool KEventQueue::Pop(void* out, ULONG outLength, ULONG* written) {
  Record* record = NULL;
  KIRQL irql;
  KeAcquireSpinLock(&Lock, &irql);
  if (!IsListEmpty(&List)) {
    Record* oldest = CONTAINING_RECORD(List.Flink, Record, Link);
    // An event that does not fit stays at the head, so later ones wait behind it until a larger
    // buffer is offered.
    if (out && oldest->Length <= outLength) {
      RemoveEntryList(&oldest->Link);
      InterlockedDecrement(&Queued);
      record = oldest;
    }
  }
  KeReleaseSpinLock(&Lock, irql);
  if (!record) return false;
  RtlCopyMemory(out, record->Bytes, record->Length);
  if (written) *written = record->Length;
  FreeRecord(record);
  return true;
}

// Moves the records to a local list under the lock and frees them after it, which keeps the lock
// hold short.
void KEventQueue::Flush() {
  LIST_ENTRY taken;
  InitializeListHead(&taken);
  KIRQL irql;
  KeAcquireSpinLock(&Lock, &irql);
  while (!IsListEmpty(&List)) InsertTailList(&taken, RemoveHeadList(&List));
  InterlockedExchange(&Queued, 0);
  KeReleaseSpinLock(&Lock, irql);
  while (!IsListEmpty(&taken)) FreeRecord(CONTAINING_RECORD(RemoveHeadList(&taken), Record, Link));
}

void KEventQueue::Detach() {
  // The semaphore goes first, so that Push refuses new events before the flush; in the other order
  // one could slip in and remain.
  PKSEMAPHORE old = SwapSemaphore(NULL);
  if (old) ObDereferenceObject(old);
  Flush();
}
