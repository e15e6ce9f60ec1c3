// A system thread with a wake-up event and a stop flag.
#pragma once

#include "ndisgate.h"

class KWorkerThread {
 public:
  typedef VOID(NTAPI* Routine)(PVOID context);

  // Creates the thread; returns whether it runs. The routine ends with
  // PsTerminateSystemThread when Wait reports a stop.
  bool Start(Routine routine, PVOID context);
  // Sets the stop flag, wakes the thread, waits for it to end.
  void Stop();
  // Waits up to `ms` for a signal: false on time-out (go on), else the stop flag.
  bool Wait(ULONG ms);
  void Signal();
  bool Running() const { return Thread != NULL; }

 private:
  KEVENT Event;
  PVOID Thread;  // referenced thread object
  volatile LONG StopFlag;
};
