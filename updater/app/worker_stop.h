// Ending a page worker from the user-interface thread: wait for it to end by itself,
// answering the messages it sends meanwhile, and terminate it only when the time is up.
#pragma once
#include <windows.h>

// Exit code of a worker that had to be terminated.
constexpr DWORD kTerminatedWorkerExitCode = 0xFFFFFFFF;

// Waits up to `timeoutMs` for `thread` to end, dispatching the messages other threads
// send to this one (a worker blocked in SendMessage can go on). True when the thread
// ended by itself; false when it had to be terminated (or the wait failed).
bool WaitWorkerThenTerminate(HANDLE thread, DWORD timeoutMs);
