/*
 * Waits in slices against one deadline, so each wake-up for a sent message shortens the remaining
 * wait instead of restarting it.
 */
#include "worker_stop.h"

bool WaitWorkerThenTerminate(HANDLE thread, DWORD timeoutMs) {
  if (!thread) return true;
  const DWORD start = GetTickCount();
  for (;;) {
    const DWORD spent = GetTickCount() - start;
    const DWORD left = spent >= timeoutMs ? 0 : timeoutMs - spent;
    DWORD r = MsgWaitForMultipleObjects(1, &thread, FALSE, left, QS_SENDMESSAGE);
    if (r == WAIT_OBJECT_0) return true;
    if (r == WAIT_OBJECT_0 + 1) {
      // Peeking lets the system deliver the sent messages; nothing is taken off the queue.
      MSG msg;
      PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);
      if (left) continue;
    }
    break;
  }
  // The thread may have ended while messages were being delivered, so look once more before
  // terminating it.
  if (WaitForSingleObject(thread, 0) == WAIT_OBJECT_0) return true;
  TerminateThread(thread, kTerminatedWorkerExitCode);
  WaitForSingleObject(thread, INFINITE);
  return false;
}
