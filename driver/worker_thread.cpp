/*
 * Runs one system thread that sleeps in Wait until it is signalled, timed out or stopped. Stop and
 * Signal set the same event, and StopFlag tells the two wake-ups apart.
 */
#include "worker_thread.h"

bool KWorkerThread::Start(Routine routine, PVOID context) {
  // Set up before the thread is created, since the routine may call Wait at once. Signals sent
  // before a Wait merge into one wake-up.
  KeInitializeEvent(&Event, SynchronizationEvent, FALSE);
  StopFlag = 0;
  Thread = NULL;
  HANDLE handle = NULL;
  NTSTATUS status =
      PsCreateSystemThread(&handle, THREAD_ALL_ACCESS, NULL, NULL, NULL, routine, context);
  if (!NT_SUCCESS(status)) return false;
  PVOID object = NULL;
  status = ObReferenceObjectByHandle(handle, THREAD_ALL_ACCESS, NULL, KernelMode, &object, NULL);
  ZwClose(handle);
  if (!NT_SUCCESS(status)) {
    // The thread runs but cannot be waited for: stop it and give up on it.
    InterlockedExchange(&StopFlag, 1);
    KeSetEvent(&Event, IO_NO_INCREMENT, FALSE);
    return false;
  }
  Thread = object;
  return true;
}

void KWorkerThread::Stop() {
  if (!Thread) return;
  // The flag goes first; a thread woken before it was set would carry on.
  InterlockedExchange(&StopFlag, 1);
  KeSetEvent(&Event, IO_NO_INCREMENT, FALSE);
  KeWaitForSingleObject(Thread, Executive, KernelMode, FALSE, NULL);
  ObDereferenceObject(Thread);
  Thread = NULL;
}

bool KWorkerThread::Wait(ULONG ms) {
  LARGE_INTEGER timeout;
  // Negative means relative, in 100 ns units: 50 ms gives -500000.
  timeout.QuadPart = -(LONGLONG)ms * 10000;
  NTSTATUS status = KeWaitForSingleObject(&Event, Executive, KernelMode, FALSE, &timeout);
  if (status == STATUS_TIMEOUT) return false;
  return StopFlag != 0;
}

void KWorkerThread::Signal() {
  KeSetEvent(&Event, IO_NO_INCREMENT, FALSE);
}
