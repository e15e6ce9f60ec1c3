// The kernel half of the shim: pool, IRQL and spin locks, dispatcher objects, system
// threads, object references, the registry, strings, security and I/O requests.
#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "shim_control.h"
#include "shim_internal.h"

#include <sddl.h>

namespace shim {

namespace {
// Guards both hooks. RunHook takes its argument by reference and reads it under this lock, so a
// setter on another thread can't change it half-way through the copy.
std::mutex g_hookMutex;
std::function<void()> g_objectHook, g_registryHook;
// A copy runs, so that a hook may be replaced while it runs.
void RunHook(const std::function<void()>& hook) {
  std::function<void()> copy;
  {
    std::lock_guard<std::mutex> lock(g_hookMutex);
    copy = hook;
  }
  // Runs with the lock released: a hook that calls one of the setters would otherwise lock this
  // non-recursive mutex a second time.
  if (copy) copy();
}
}  // namespace
void SetObjectReferenceHook(std::function<void()> hook) {
  std::lock_guard<std::mutex> lock(g_hookMutex);
  g_objectHook = std::move(hook);
}
void SetRegistryQueryHook(std::function<void()> hook) {
  std::lock_guard<std::mutex> lock(g_hookMutex);
  g_registryHook = std::move(hook);
}

// ---------------------------------------------------------------------------------------
// Bug checks
// ---------------------------------------------------------------------------------------
namespace {
// Guards g_bugChecks. BugCheck may be called with the pool, dispatcher or another lock held, so
// code under this mutex must not take any of those.
std::mutex g_bugMutex;
std::vector<std::string> g_bugChecks;
}  // namespace

// Prints and records the message, then returns to the caller, where a real bug check would stop
// the machine. Each caller therefore has to leave a defined state and result after the report.
// Text longer than 511 characters is cut off.
void BugCheck(const char* fmt, ...) {
  char text[512];
  va_list args;
  va_start(args, fmt);
  vsnprintf(text, sizeof(text), fmt, args);
  va_end(args);
  std::fprintf(stderr, "*** BUG CHECK: %s\n", text);
  std::lock_guard<std::mutex> lock(g_bugMutex);
  g_bugChecks.push_back(text);
}

// Returns a copy, so the caller can go through it while other threads still add reports.
std::vector<std::string> BugChecks() {
  std::lock_guard<std::mutex> lock(g_bugMutex);
  return g_bugChecks;
}

void ClearBugChecks() {
  std::lock_guard<std::mutex> lock(g_bugMutex);
  g_bugChecks.clear();
}

// ---------------------------------------------------------------------------------------
// IRQL
// ---------------------------------------------------------------------------------------
namespace {
// The simulated IRQL belongs to a thread, not to a processor. Raising it doesn't stop other
// threads from running; it only changes what the checks in this shim report.
thread_local KIRQL t_irql = PASSIVE_LEVEL;
}

KIRQL Irql() {
  return t_irql;
}
void SetIrql(KIRQL irql) {
  t_irql = irql;
}

// Reports any level above PASSIVE_LEVEL, so APC_LEVEL counts as a violation too. The call that
// made the check carries on afterwards.
void RequirePassive(const char* what) {
  if (t_irql > PASSIVE_LEVEL) BugCheck("IRQL_NOT_LESS_OR_EQUAL: %s at IRQL %d", what, t_irql);
}

// Raises the calling thread for the lifetime of the object. Saving the old level lets scopes nest,
// as long as they are left on the same thread in reverse order.
AtDispatch::AtDispatch() : old_(t_irql) {
  t_irql = DISPATCH_LEVEL;
}
AtDispatch::~AtDispatch() {
  t_irql = old_;
}

// ---------------------------------------------------------------------------------------
// Pool
// ---------------------------------------------------------------------------------------
namespace {

// What PoolFree needs to know about a block. The pointer handed out is the key in g_live; base is
// what the underlying allocator returned, and the two differ in guarded mode.
struct Allocation {
  ULONG tag;
  SIZE_T size;
  void* base;
  bool guarded;
};

// Bytes with a known value placed right after each unguarded block. They are compared only when
// the block is freed, so an overrun is reported then and not when it happens.
const size_t kCanary = 8;
const uint8_t kCanaryByte = 0xFD;

std::mutex g_poolMutex;
std::unordered_map<void*, Allocation> g_live;
// Successful allocations per tag since the last ResetPool. The entry for tag 0 holds the total
// over all tags.
std::map<ULONG, size_t> g_made;
bool g_guarded = false;
// Fault injection: let skip matching allocations through, then fail the next count of them. Tag 0
// matches every tag, and a count of 0 switches the rule off.
struct FailRule {
  ULONG tag = 0;
  int skip = 0;
  int count = 0;
} g_fail;

// Uses up one step of the rule per matching allocation; other tags leave it untouched. With skip 2
// and count 1, the first two calls lower skip to 0, the third lowers count to 0 and fails, and the
// fourth succeeds. The caller must hold g_poolMutex.
bool ShouldFail(ULONG tag) {
  if (g_fail.count <= 0) return false;
  if (g_fail.tag && g_fail.tag != tag) return false;
  if (g_fail.skip > 0) {
    --g_fail.skip;
    return false;
  }
  --g_fail.count;
  return true;
}

}  // namespace

// Common path for pool and lookaside allocations. An injected failure returns null before anything
// is recorded, so it doesn't show up in LiveAllocations or AllocationsMade.
void* PoolAllocate(SIZE_T size, ULONG tag) {
  std::lock_guard<std::mutex> lock(g_poolMutex);
  if (ShouldFail(tag)) return nullptr;
  // The mode is stored with the block, because SetGuardedPool may change g_guarded before the
  // block is freed and PoolFree must use the matching release call.
  Allocation a{tag, size, nullptr, g_guarded};
  uint8_t* p;
  if (g_guarded) {
    // Rounds up to whole pages and commits one more as the guard. For 5000 bytes that is 9095 /
    // 4096 = 2 pages plus the guard page.
    SIZE_T pages = (size + 4095) / 4096;
    if (pages == 0) pages = 1;
    uint8_t* base = (uint8_t*)VirtualAlloc(nullptr, (pages + 1) * 4096, MEM_COMMIT | MEM_RESERVE,
                                           PAGE_READWRITE);
    DWORD old;
    VirtualProtect(base + pages * 4096, 4096, PAGE_NOACCESS, &old);
    // Puts the end of the block right against the guard page, so the first byte past it faults at
    // once. With 5000 bytes the block starts at base + 3192 and ends at base + 8192, where the
    // guard begins. The start is therefore aligned only as far as the size allows.
    p = base + pages * 4096 - size;
    a.base = base;
  } else {
    uint8_t* base = (uint8_t*)std::malloc(size + kCanary);
    std::memset(base + size, kCanaryByte, kCanary);
    p = base;
    a.base = base;
  }
  std::memset(p, 0xCD, size);  // never zero: code must not rely on fresh pool being clean
  g_live[p] = a;
  g_made[tag]++;
  g_made[0]++;
  return p;
}

// Checks and releases a block. The first two errors return early because there is nothing to
// release; a wrong tag is reported but the block is still freed, so one mistake doesn't also show
// up as a leak.
void PoolFree(void* p, ULONG tag, bool checkTag, const char* who) {
  if (!p) {
    BugCheck("BAD_POOL_CALLER: %s of a null pointer", who);
    return;
  }
  std::lock_guard<std::mutex> lock(g_poolMutex);
  auto it = g_live.find(p);
  // A second free ends up here as well, since the first one removed the entry.
  if (it == g_live.end()) {
    BugCheck("BAD_POOL_CALLER: %s of memory that is not allocated (%p)", who, p);
    return;
  }
  Allocation a = it->second;
  if (checkTag && a.tag != tag)
    BugCheck("BAD_POOL_CALLER: %s with tag %08lx of memory tagged %08lx", who, tag, a.tag);
  g_live.erase(it);
  if (a.guarded) {
    // Gives the address range back, so a later use of the block faults as long as nothing else has
    // been mapped there.
    VirtualFree(a.base, 0, MEM_RELEASE);
  } else {
    uint8_t* end = (uint8_t*)p + a.size;
    for (size_t i = 0; i < kCanary; ++i)
      if (end[i] != kCanaryByte) {
        BugCheck("DRIVER_CORRUPTED_POOL: write past %lu bytes tagged %08lx", (unsigned long)a.size,
                 a.tag);
        break;
      }
    // Overwrites the contents before the memory goes back to the heap, so that code still reading
    // it is likely to see the fill pattern and not plausible old data.
    std::memset(p, 0xDD, a.size);
    std::free(a.base);
  }
}

// Counts the blocks not yet freed; tag 0 counts them all. It walks the whole map under the pool
// lock.
size_t LiveAllocations(ULONG tag) {
  std::lock_guard<std::mutex> lock(g_poolMutex);
  size_t n = 0;
  for (auto& kv : g_live)
    if (!tag || kv.second.tag == tag) ++n;
  return n;
}

// Uses find rather than the index operator, so asking about an unknown tag adds no entry to the
// map.
size_t AllocationsMade(ULONG tag) {
  std::lock_guard<std::mutex> lock(g_poolMutex);
  auto it = g_made.find(tag);
  return it == g_made.end() ? 0 : it->second;
}

// Replaces the whole rule, including what was left of an earlier one. A count of 0 ends the
// injection.
void FailAllocations(ULONG tag, int skip, int count) {
  std::lock_guard<std::mutex> lock(g_poolMutex);
  g_fail.tag = tag;
  g_fail.skip = skip;
  g_fail.count = count;
}

// Affects later allocations only; existing blocks keep the mode they were made with.
void SetGuardedPool(bool on) {
  std::lock_guard<std::mutex> lock(g_poolMutex);
  g_guarded = on;
}

// Puts counters, fault injection, guarded mode and both hooks back to their defaults. Blocks still
// live stay in g_live, so they can still be freed properly and are still counted by
// LiveAllocations. The hooks are cleared first, before the pool lock is taken, so the two locks
// are never nested here.
void ResetPool() {
  SetObjectReferenceHook(nullptr);
  SetRegistryQueryHook(nullptr);
  std::lock_guard<std::mutex> lock(g_poolMutex);
  g_made.clear();
  g_fail = FailRule();
  g_guarded = false;
}

// ---------------------------------------------------------------------------------------
// Dispatcher objects: one lock and one condition variable for all waits.
// ---------------------------------------------------------------------------------------
namespace {

enum ObjectKind { kNotificationEvent = 0, kSynchronizationEvent = 1, kSemaphore = 5, kThread = 6 };

// Creates the lock on first use; initialisation of a function static is thread-safe. It is never
// deleted, so threads still running while the process exits can go on using it.
CRITICAL_SECTION* DispatcherLock() {
  static CRITICAL_SECTION* cs = [] {
    auto* c = new CRITICAL_SECTION;
    InitializeCriticalSection(c);
    return c;
  }();
  return cs;
}
// Shared by all objects and by the clock. Any change has to wake all waiters, because a single
// wake could reach a thread that waits for something else.
CONDITION_VARIABLE g_dispatcherCv = CONDITION_VARIABLE_INIT;

// The manual clock, under the dispatcher lock.
struct ClockWaiter {
  DISPATCHER_HEADER* object;
  ULONGLONG deadline;
};
bool g_manualClock = false;
ULONGLONG g_clockMs = 0;
std::vector<ClockWaiter*> g_clockWaiters;
// Only threads with this flag wait on the manual clock; other threads, such as the one that
// advances it, keep real time-outs.
thread_local bool t_systemThread = false;  // set by the start of every system thread

struct _OBJECT_TYPE_IMPL {
  const char* name;
};
// Object types are told apart by address, through the pointers below; the names take no part in
// any comparison.
_OBJECT_TYPE_IMPL g_semaphoreType{"Semaphore"}, g_eventType{"Event"}, g_threadType{"Thread"};
POBJECT_TYPE g_semaphoreTypePtr = (POBJECT_TYPE)&g_semaphoreType;
POBJECT_TYPE g_eventTypePtr = (POBJECT_TYPE)&g_eventType;
POBJECT_TYPE g_threadTypePtr = (POBJECT_TYPE)&g_threadType;

// Whether a wait is satisfied now; takes what it consumes.
bool TrySatisfy(DISPATCHER_HEADER* h) {
  switch (h->Type) {
    case kNotificationEvent:
      return h->SignalState != 0;
    case kSynchronizationEvent:
      if (h->SignalState) {
        h->SignalState = 0;
        return true;
      }
      return false;
    case kSemaphore:
      if (h->SignalState > 0) {
        --h->SignalState;
        return true;
      }
      return false;
    case kThread:
      return h->SignalState != 0;
    default:
      BugCheck("INVALID_DISPATCHER_OBJECT: wait on object of type %ld", h->Type);
      // Counts as satisfied so that the waiting loop ends after the report.
      return true;
  }
}

// Converts a relative time-out, negative and in units of 100 ns, to milliseconds. A null pointer
// means wait without limit, and zero means only look.
DWORD TimeoutMs(PLARGE_INTEGER timeout) {
  if (!timeout) return INFINITE;
  LONGLONG t = timeout->QuadPart;
  if (t > 0) {
    BugCheck("absolute time-outs are not used by the driver");
    return 0;
  }
  // Rounds up, so that a short wait doesn't turn into a mere poll: -1 gives 10000 / 10000 = 1 ms,
  // -15000 gives 24999 / 10000 = 2 ms, and 0 stays 0.
  LONGLONG ms = (-t + 9999) / 10000;
  return (DWORD)ms;
}

}  // namespace

}  // namespace shim

using namespace shim;

POBJECT_TYPE* ExSemaphoreObjectType = &g_semaphoreTypePtr;
POBJECT_TYPE* ExEventObjectType = &g_eventTypePtr;
POBJECT_TYPE* PsThreadType = &g_threadTypePtr;

// Sets up an event in memory the caller owns. With no object type and a reference count of 0 it
// doesn't take part in reference counting; CreateUserEvent fills in both for events behind a
// handle.
VOID NTAPI KeInitializeEvent(PRKEVENT event, EVENT_TYPE type, BOOLEAN state) {
  event->Header.Type = type == SynchronizationEvent ? kSynchronizationEvent : kNotificationEvent;
  event->Header.SignalState = state ? 1 : 0;
  event->Header.RefCount = 0;
  event->Header.ObjectType = nullptr;
}

// Returns the previous state. Setting an event that is already set changes nothing, so two calls
// before a wait release only one waiter of a synchronization event.
LONG NTAPI KeSetEvent(PRKEVENT event, LONG increment, BOOLEAN wait) {
  (void)increment;
  if (wait) BugCheck("KeSetEvent with Wait=TRUE is not used");
  if (Irql() > DISPATCH_LEVEL) BugCheck("KeSetEvent above DISPATCH_LEVEL");
  EnterCriticalSection(DispatcherLock());
  LONG old = event->Header.SignalState;
  event->Header.SignalState = 1;
  // Wakes everyone; each waiter calls TrySatisfy again under the lock, and for a synchronization
  // event only the first of them gets through.
  WakeAllConditionVariable(&g_dispatcherCv);
  LeaveCriticalSection(DispatcherLock());
  return old;
}

LONG NTAPI KeResetEvent(PRKEVENT event) {
  EnterCriticalSection(DispatcherLock());
  LONG old = event->Header.SignalState;
  event->Header.SignalState = 0;
  LeaveCriticalSection(DispatcherLock());
  return old;
}

VOID NTAPI KeClearEvent(PRKEVENT event) {
  KeResetEvent(event);
}

// Sets the reference count to 0, as for an object embedded in the caller's memory.
// CreateUserSemaphore raises it to 1 for the handle.
VOID NTAPI KeInitializeSemaphore(PRKSEMAPHORE semaphore, LONG count, LONG limit) {
  semaphore->Header.Type = kSemaphore;
  semaphore->Header.SignalState = count;
  semaphore->Header.RefCount = 0;
  semaphore->Header.ObjectType = g_semaphoreTypePtr;
  semaphore->Limit = limit;
}

LONG NTAPI KeReadStateSemaphore(PRKSEMAPHORE semaphore) {
  EnterCriticalSection(DispatcherLock());
  LONG count = semaphore->Header.SignalState;
  LeaveCriticalSection(DispatcherLock());
  return count;
}

LONG NTAPI KeReleaseSemaphore(PRKSEMAPHORE semaphore, LONG increment, LONG adjustment,
                              BOOLEAN wait) {
  (void)increment;
  if (wait) BugCheck("KeReleaseSemaphore with Wait=TRUE is not used");
  if (Irql() > DISPATCH_LEVEL) BugCheck("KeReleaseSemaphore above DISPATCH_LEVEL");
  EnterCriticalSection(DispatcherLock());
  LONG old = semaphore->Header.SignalState;
  // The new count has to stay within the limit. With count 3, limit 4 and adjustment 2 the sum 5
  // is refused and the count stays 3; nothing is added in part.
  if (adjustment <= 0 || old + adjustment > semaphore->Limit || old + adjustment < old) {
    LeaveCriticalSection(DispatcherLock());
    // The kernel raises STATUS_SEMAPHORE_LIMIT_EXCEEDED here; unhandled, that stops
    // the machine.
    BugCheck("KMODE_EXCEPTION_NOT_HANDLED: STATUS_SEMAPHORE_LIMIT_EXCEEDED (count %ld, limit %ld)",
             old, semaphore->Limit);
    return old;
  }
  semaphore->Header.SignalState = old + adjustment;
  WakeAllConditionVariable(&g_dispatcherCv);
  LeaveCriticalSection(DispatcherLock());
  return old;
}

// Waits in one of two ways: against the manual clock for finite waits of system threads, otherwise
// against real time. In both, the object is tested before the time-out, so an object signalled at
// the last moment still gives STATUS_SUCCESS.
NTSTATUS NTAPI KeWaitForSingleObject(PVOID object, KWAIT_REASON reason, KPROCESSOR_MODE mode,
                                     BOOLEAN alertable, PLARGE_INTEGER timeout) {
  (void)reason;
  (void)mode;
  (void)alertable;
  DWORD ms = TimeoutMs(timeout);
  // A zero time-out never blocks, so it is allowed at a raised IRQL; anything else may sleep and
  // needs PASSIVE_LEVEL.
  if (ms != 0) RequirePassive("KeWaitForSingleObject with a time-out");
  DISPATCHER_HEADER* h = (DISPATCHER_HEADER*)object;
  DWORD start = GetTickCount();
  EnterCriticalSection(DispatcherLock());
  // Polls and unbounded waits don't depend on the clock and so take the ordinary path below.
  if (g_manualClock && t_systemThread && ms != 0 && ms != INFINITE) {
    // The deadline is absolute on the manual clock: a 50 ms wait begun at 200 ends when the clock
    // reaches 250. The list holds a pointer to this local, so it must be taken out, under the
    // lock, before the function returns.
    ClockWaiter self{h, g_clockMs + ms};
    g_clockWaiters.push_back(&self);
    NTSTATUS status;
    for (;;) {
      if (TrySatisfy(h)) {
        status = STATUS_SUCCESS;
        break;
      }
      // Switching the manual clock off ends the wait as a time-out, since its deadline means
      // nothing any more and no AdvanceClock may follow.
      if (!g_manualClock || g_clockMs >= self.deadline) {
        status = STATUS_TIMEOUT;
        break;
      }
      WakeAllConditionVariable(&g_dispatcherCv);  // a settling test looks again
      SleepConditionVariableCS(&g_dispatcherCv, DispatcherLock(), 100);
    }
    g_clockWaiters.erase(std::find(g_clockWaiters.begin(), g_clockWaiters.end(), &self));
    // SettleTimedWaits depends on the length of the list, so it has to look again now that a
    // waiter has left.
    WakeAllConditionVariable(&g_dispatcherCv);
    LeaveCriticalSection(DispatcherLock());
    return status;
  }
  for (;;) {
    if (TrySatisfy(h)) {
      LeaveCriticalSection(DispatcherLock());
      return STATUS_SUCCESS;
    }
    // Unsigned subtraction gives the right difference even if the tick counter wraps during the
    // wait.
    DWORD waited = GetTickCount() - start;
    // An unbounded wait is given up after 10 seconds, so a deadlock becomes a report and a failed
    // wait and not a test run that hangs.
    if (ms == INFINITE && waited >= 10000) {
      LeaveCriticalSection(DispatcherLock());
      BugCheck("DRIVER_DEADLOCK: an unbounded wait was never satisfied");
      return STATUS_TIMEOUT;
    }
    if (ms != INFINITE && waited >= ms) {
      LeaveCriticalSection(DispatcherLock());
      return STATUS_TIMEOUT;
    }
    // Sleeps at most 100 ms at a time and then checks object and time again. With 250 ms the
    // slices are about 100, 100 and 50.
    DWORD left = ms == INFINITE ? 100 : std::min<DWORD>(ms - waited, 100);
    SleepConditionVariableCS(&g_dispatcherCv, DispatcherLock(), left);
  }
}

// Sleeps in real time even while the manual clock is on, so AdvanceClock doesn't shorten it.
NTSTATUS NTAPI KeDelayExecutionThread(KPROCESSOR_MODE mode, BOOLEAN alertable,
                                      PLARGE_INTEGER interval) {
  (void)mode;
  (void)alertable;
  RequirePassive("KeDelayExecutionThread");
  DWORD ms = TimeoutMs(interval);
  Sleep(ms ? ms : 0);
  return STATUS_SUCCESS;
}

// ---------------------------------------------------------------------------------------
// Spin locks
// ---------------------------------------------------------------------------------------
VOID NTAPI KeInitializeSpinLock(PKSPIN_LOCK lock) {
  *lock = 0;
}

// The lock word holds the id of the owning thread, or 0 when free. That lets acquisition detect
// recursion and release detect the wrong thread.
VOID NTAPI KeAcquireSpinLock(PKSPIN_LOCK lock, PKIRQL oldIrql) {
  KIRQL old = Irql();
  if (old > DISPATCH_LEVEL) BugCheck("IRQL_NOT_LESS_OR_EQUAL: spin lock above DISPATCH_LEVEL");
  ULONG_PTR self = GetCurrentThreadId();
  // Only the current thread ever stores its own id here, so this test needs no lock. Without it a
  // recursive acquisition would spin for ever.
  if (*(volatile ULONG_PTR*)lock == self) {
    BugCheck("SPIN_LOCK_ALREADY_OWNED: recursive acquisition");
    return;
  }
  SetIrql(DISPATCH_LEVEL);
  unsigned spins = 0;
  // Swaps only the low 32 bits, which is enough for a thread id; KeInitializeSpinLock has cleared
  // the rest, so the full-width comparisons with the id hold as well.
  while (InterlockedCompareExchange((volatile LONG*)lock, (LONG)self, 0) != 0) {
    // After 64 failed attempts it gives up its time slice: the owner is an ordinary thread here
    // and may need the processor to reach its release.
    if (++spins > 64) SwitchToThread();
  }
  *oldIrql = old;
}

VOID NTAPI KeReleaseSpinLock(PKSPIN_LOCK lock, KIRQL oldIrql) {
  ULONG_PTR self = GetCurrentThreadId();
  if (*(volatile ULONG_PTR*)lock != self)
    BugCheck("SPIN_LOCK_NOT_OWNED: release by another thread");
  // Frees the lock before lowering the IRQL, so the thread is never below DISPATCH_LEVEL while it
  // still owns the lock.
  InterlockedExchange((volatile LONG*)lock, 0);
  SetIrql(oldIrql);
}

KIRQL NTAPI KeGetCurrentIrql(VOID) {
  return Irql();
}
ULONG NTAPI KeGetCurrentProcessorNumber(VOID) {
  return 0;
}

// ---------------------------------------------------------------------------------------
// Pool calls
// ---------------------------------------------------------------------------------------
PVOID NTAPI ExAllocatePoolWithTag(POOL_TYPE type, SIZE_T size, ULONG tag) {
  // Pool types other than NonPagedPool are treated as paged, which may only be allocated at low
  // IRQL.
  if (type != NonPagedPool) RequirePassive("paged pool allocation");
  if (Irql() > DISPATCH_LEVEL) BugCheck("pool allocation above DISPATCH_LEVEL");
  if (size == 0) BugCheck("BAD_POOL_CALLER: zero-byte allocation");
  return PoolAllocate(size, tag);
}

VOID NTAPI ExFreePoolWithTag(PVOID p, ULONG tag) {
  PoolFree(p, tag, true, "ExFreePoolWithTag");
}
VOID NTAPI ExFreePool(PVOID p) {
  // The tag is not checked on this path, so the 0 passed here has no meaning.
  PoolFree(p, 0, false, "ExFreePool");
}

VOID NTAPI ExInitializeNPagedLookasideList(PNPAGED_LOOKASIDE_LIST list, PALLOCATE_FUNCTION allocate,
                                           PFREE_FUNCTION free, ULONG flags, SIZE_T size, ULONG tag,
                                           USHORT depth) {
  (void)flags;
  (void)depth;
  if (allocate || free) BugCheck("lookaside lists with own allocators are not used");
  list->Size = size;
  list->Tag = tag;
  list->Outstanding = 0;
  list->Initialized = 1;
}

// Nothing is cached: every entry is a pool block of its own, so the canary, the guard page, the
// tag check and FailAllocations work for lookaside entries too. Only successful allocations count
// as outstanding.
PVOID NTAPI ExAllocateFromNPagedLookasideList(PNPAGED_LOOKASIDE_LIST list) {
  if (!list->Initialized) BugCheck("allocation from a lookaside list that is not initialised");
  if (Irql() > DISPATCH_LEVEL) BugCheck("lookaside allocation above DISPATCH_LEVEL");
  PVOID p = PoolAllocate(list->Size, list->Tag);
  if (p) InterlockedIncrement(&list->Outstanding);
  return p;
}

VOID NTAPI ExFreeToNPagedLookasideList(PNPAGED_LOOKASIDE_LIST list, PVOID entry) {
  if (!list->Initialized) BugCheck("free to a lookaside list that is not initialised");
  InterlockedDecrement(&list->Outstanding);
  PoolFree(entry, list->Tag, true, "ExFreeToNPagedLookasideList");
}

// Entries still outstanding are reported but not freed; they stay in the pool's list of live
// blocks under the list's tag.
VOID NTAPI ExDeleteNPagedLookasideList(PNPAGED_LOOKASIDE_LIST list) {
  if (!list->Initialized) BugCheck("deleting a lookaside list that is not initialised");
  if (list->Outstanding)
    BugCheck("lookaside list deleted with %ld entries outstanding", list->Outstanding);
  list->Initialized = 0;
}

// ---------------------------------------------------------------------------------------
// Handles, objects and system threads
// ---------------------------------------------------------------------------------------
namespace shim {
namespace {

// What a handle stands for. An Object entry uses object and owns one reference to it; a
// RegistryKey entry uses key, the lower-case path, and has no object. The kernel flag marks
// handles that user mode may not reference.
struct HandleEntry {
  enum Kind { Object, RegistryKey } kind;
  DISPATCHER_HEADER* object;
  std::wstring key;
  ACCESS_MASK granted;
  bool kernel;
};

std::mutex g_handleMutex;
std::map<HANDLE, HandleEntry> g_handles;
ULONG_PTR g_nextHandle = 0x100;

// The first handle is 0x104 and each one after it is 4 higher. Values are not reused, so a handle
// used after it was closed is seen as unknown and doesn't hit a newer object.
HANDLE NewHandle(const HandleEntry& entry) {
  std::lock_guard<std::mutex> lock(g_handleMutex);
  g_nextHandle += 4;
  HANDLE h = (HANDLE)g_nextHandle;
  g_handles[h] = entry;
  return h;
}

// Copies the entry out so that the caller works without the handle lock. This takes no reference;
// the object lives only as long as the handle or another reference keeps it.
bool FindHandle(HANDLE h, HandleEntry* out) {
  std::lock_guard<std::mutex> lock(g_handleMutex);
  auto it = g_handles.find(h);
  if (it == g_handles.end()) return false;
  *out = it->second;
  return true;
}

// Finds and removes in one locked step, so if two threads close the same handle only one gets the
// entry and gives up its reference.
bool DropHandle(HANDLE h, HandleEntry* out) {
  std::lock_guard<std::mutex> lock(g_handleMutex);
  auto it = g_handles.find(h);
  if (it == g_handles.end()) return false;
  *out = it->second;
  g_handles.erase(it);
  return true;
}

// Header has to stay the first member: waits, handles and reference counts work with a
// DISPATCHER_HEADER pointer, and DestroyObject casts it back to this type.
struct ShimThread {
  DISPATCHER_HEADER Header;  // signalled when the thread has ended
  HANDLE win32;
  PKSTART_ROUTINE routine;
  PVOID context;
};

struct ShimSemaphore {
  KSEMAPHORE semaphore;
};
struct ShimEvent {
  KEVENT event;
};

std::atomic<int> g_liveThreads{0};
thread_local ShimThread* t_thread = nullptr;

// Picks the type to delete by ObjectType. The else branch catches an object without one of the
// known types, such as an event set up in place by KeInitializeEvent.
void DestroyObject(DISPATCHER_HEADER* h) {
  if (h->ObjectType == g_threadTypePtr) {
    ShimThread* t = (ShimThread*)h;
    CloseHandle(t->win32);
    delete t;
  } else if (h->ObjectType == g_semaphoreTypePtr) {
    delete (ShimSemaphore*)h;
  } else if (h->ObjectType == g_eventTypePtr) {
    delete (ShimEvent*)h;
  } else {
    BugCheck("dereference of an object that came from no handle");
  }
}

// Gives up one reference and destroys the object with the last. An object in the driver's own
// memory starts at 0, so a stray call gives -1, which is reported and deletes nothing.
void Release(DISPATCHER_HEADER* h) {
  LONG left = InterlockedDecrement(&h->RefCount);
  if (left < 0) BugCheck("REFERENCE_BY_POINTER: object dereferenced once too often");
  if (left == 0) DestroyObject(h);
}

// Runs on the ending thread itself, and the order matters. The thread is noted as leaving before
// the signal, so whoever is woken by it and then calls WaitLeavingThreads finds it in the list.
// The signal comes before the release, because the release may delete t; t must not be used
// afterwards.
void ThreadEnded(ShimThread* t) {
  NoteThreadLeaving();
  --g_liveThreads;  // before anyone waiting for the end can look
  EnterCriticalSection(DispatcherLock());
  t->Header.SignalState = 1;
  WakeAllConditionVariable(&g_dispatcherCv);
  LeaveCriticalSection(DispatcherLock());
  Release(&t->Header);  // the running thread's own reference
}

// Entry point of each system thread. It sets the thread-local state the other functions rely on
// before the routine runs. A routine that returns ends here; one that calls
// PsTerminateSystemThread never comes back.
DWORD WINAPI ThreadStart(LPVOID p) {
  ShimThread* t = (ShimThread*)p;
  t_thread = t;
  t_systemThread = true;
  SetIrql(PASSIVE_LEVEL);
  t->routine(t->context);
  if (Irql() != PASSIVE_LEVEL) BugCheck("system thread ended at IRQL %d", Irql());
  ThreadEnded(t);
  return 0;
}

}  // namespace

// The single reference belongs to the handle. The entry is marked as a user handle, so its granted
// access is checked in ObReferenceObjectByHandle and it doesn't count in OpenKernelHandles.
HANDLE CreateUserSemaphore(LONG initial, LONG limit, ACCESS_MASK access) {
  ShimSemaphore* s = new ShimSemaphore;
  KeInitializeSemaphore(&s->semaphore, initial, limit);
  s->semaphore.Header.RefCount = 1;
  return NewHandle({HandleEntry::Object, &s->semaphore.Header, L"", access, false});
}

HANDLE CreateUserEvent(ACCESS_MASK access) {
  ShimEvent* e = new ShimEvent;
  KeInitializeEvent(&e->event, NotificationEvent, FALSE);
  // Must follow KeInitializeEvent, which clears the type and the count; without them the last
  // release could not delete the event.
  e->event.Header.ObjectType = g_eventTypePtr;
  e->event.Header.RefCount = 1;
  return NewHandle({HandleEntry::Object, &e->event.Header, L"", access, false});
}

// Returns -1 for an unknown handle, a value no valid count can have.
LONG SemaphoreCount(HANDLE semaphore) {
  HandleEntry e;
  if (!FindHandle(semaphore, &e)) return -1;
  return KeReadStateSemaphore((PKSEMAPHORE)e.object);
}

// Polls with a zero time-out, so it never blocks and works at any IRQL. On success it has taken
// one count.
bool TryTakeSemaphore(HANDLE semaphore) {
  HandleEntry e;
  if (!FindHandle(semaphore, &e)) return false;
  LARGE_INTEGER zero;
  zero.QuadPart = 0;
  return KeWaitForSingleObject(e.object, Executive, UserMode, FALSE, &zero) == STATUS_SUCCESS;
}

// The count includes the handle's own reference: a new semaphore or event gives 1, and 2 after one
// ObReferenceObjectByHandle.
LONG ObjectReferences(HANDLE handle) {
  HandleEntry e;
  if (!FindHandle(handle, &e) || e.kind != HandleEntry::Object) return -1;
  return e.object->RefCount;
}

// Gives up only the handle's reference; the object lives on while someone else still holds one.
void CloseUserHandle(HANDLE handle) {
  HandleEntry e;
  if (!DropHandle(handle, &e)) {
    BugCheck("closing an unknown handle");
    return;
  }
  if (e.kind == HandleEntry::Object) Release(e.object);
}

int LiveSystemThreads() {
  return g_liveThreads.load();
}

namespace {
std::mutex g_leavingMutex;
std::vector<HANDLE> g_leaving;  // threads that said they are done, until they have exited
}  // namespace

// GetCurrentThread returns a pseudo handle that means the calling thread wherever it is used, so
// it has to be duplicated before another thread can wait on it. If that fails, the thread is just
// not waited for.
void NoteThreadLeaving() {
  HANDLE self = nullptr;
  if (!DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &self,
                       SYNCHRONIZE, FALSE, 0))
    return;
  std::lock_guard<std::mutex> lock(g_leavingMutex);
  g_leaving.push_back(self);
}

void WaitLeavingThreads() {
  std::vector<HANDLE> leaving;
  {
    std::lock_guard<std::mutex> lock(g_leavingMutex);
    // Takes the list over in one step and waits without the lock, so that threads can still note
    // themselves meanwhile. Those are left for the next call.
    leaving.swap(g_leaving);
  }
  for (HANDLE h : leaving) {
    if (WaitForSingleObject(h, 10000) != WAIT_OBJECT_0) BugCheck("a thread never finished leaving");
    CloseHandle(h);
  }
}

int OpenKernelHandles() {
  std::lock_guard<std::mutex> lock(g_handleMutex);
  int n = 0;
  for (auto& kv : g_handles)
    if (kv.second.kernel) ++n;
  return n;
}

}  // namespace shim

NTSTATUS NTAPI PsCreateSystemThread(PHANDLE handle, ULONG access, POBJECT_ATTRIBUTES attributes,
                                    HANDLE process, PVOID clientId, PKSTART_ROUTINE routine,
                                    PVOID context) {
  (void)attributes;
  (void)process;
  (void)clientId;
  RequirePassive("PsCreateSystemThread");
  ShimThread* t = new ShimThread;
  t->Header.Type = kThread;
  t->Header.SignalState = 0;
  // Each reference is given up separately, by ZwClose and by ThreadEnded, so the object survives
  // whichever comes first.
  t->Header.RefCount = 2;  // the handle and the running thread
  t->Header.ObjectType = g_threadTypePtr;
  t->routine = routine;
  t->context = context;
  ++g_liveThreads;
  // Starts suspended so that win32 and the caller's handle are stored before the routine runs. A
  // thread that ended at once could otherwise reach DestroyObject before win32 was set.
  t->win32 = CreateThread(nullptr, 0, ThreadStart, t, CREATE_SUSPENDED, nullptr);
  if (!t->win32) {
    --g_liveThreads;
    delete t;
    return STATUS_INSUFFICIENT_RESOURCES;
  }
  *handle = NewHandle({HandleEntry::Object, &t->Header, L"", access, true});
  ResumeThread(t->win32);
  return STATUS_SUCCESS;
}

NTSTATUS NTAPI PsTerminateSystemThread(NTSTATUS status) {
  (void)status;
  if (!t_thread) {
    BugCheck("PsTerminateSystemThread outside a system thread");
    return STATUS_INVALID_PARAMETER;
  }
  if (Irql() != PASSIVE_LEVEL) BugCheck("system thread ended at IRQL %d", Irql());
  // Does the bookkeeping here because ExitThread doesn't return to ThreadStart, whose own call to
  // ThreadEnded is therefore never reached.
  ThreadEnded(t_thread);
  ExitThread(0);
}

// Turns a handle into a counted pointer, which the caller gives back with ObfDereferenceObject.
// The access mask and the ban on kernel handles apply to UserMode only; the type is checked in
// both modes whenever one is given.
NTSTATUS NTAPI ObReferenceObjectByHandle(HANDLE handle, ACCESS_MASK access, POBJECT_TYPE type,
                                         KPROCESSOR_MODE mode, PVOID* object, PVOID information) {
  (void)information;
  RequirePassive("ObReferenceObjectByHandle");
  // Runs before the lookup, so a hook can close or replace the handle at that moment and the code
  // below sees the result. Calls made from system threads don't trigger it.
  if (!t_thread) RunHook(g_objectHook);
  HandleEntry e;
  if (!FindHandle(handle, &e) || e.kind != HandleEntry::Object) return STATUS_INVALID_HANDLE;
  if (mode == UserMode && e.kernel) return STATUS_INVALID_HANDLE;
  if (type && e.object->ObjectType != type) return STATUS_OBJECT_TYPE_MISMATCH;
  if (mode == UserMode && (e.granted & access) != access) return STATUS_ACCESS_DENIED;
  InterlockedIncrement(&e.object->RefCount);
  *object = e.object;
  return STATUS_SUCCESS;
}

LONG_PTR NTAPI ObfDereferenceObject(PVOID object) {
  DISPATCHER_HEADER* h = (DISPATCHER_HEADER*)object;
  LONG left = h->RefCount - 1;
  Release(h);
  return left;
}

// ---------------------------------------------------------------------------------------
// Registry
// ---------------------------------------------------------------------------------------
namespace shim {
namespace {

struct Value {
  ULONG type;
  Bytes data;
};
std::mutex g_regMutex;
// Maps a full key path to its values, with both names in lower case so that lookups ignore case.
// The paths are flat: creating a key does not create its parents.
std::map<std::wstring, std::map<std::wstring, Value>> g_registry;

std::wstring Lower(const std::wstring& s) {
  std::wstring r = s;
  for (auto& c : r) c = (wchar_t)towlower(c);
  return r;
}

}  // namespace

void RegClear() {
  std::lock_guard<std::mutex> lock(g_regMutex);
  g_registry.clear();
}

void RegCreateKey(const std::wstring& key) {
  std::lock_guard<std::mutex> lock(g_regMutex);
  // The index operator adds the key with no values, or leaves an existing key as it is.
  g_registry[Lower(key)];
}

// Stores the bytes unchecked under any type, so a value whose data doesn't fit its type can be set
// up as well. The key is created if needed, and an old value is replaced.
void RegSetRaw(const std::wstring& key, const std::wstring& name, ULONG type, const Bytes& data) {
  std::lock_guard<std::mutex> lock(g_regMutex);
  g_registry[Lower(key)][Lower(name)] = Value{type, data};
}

void RegSetDword(const std::wstring& key, const std::wstring& name, DWORD value) {
  Bytes b(4);
  std::memcpy(b.data(), &value, 4);
  RegSetRaw(key, name, REG_DWORD, b);
}

void RegSetString(const std::wstring& key, const std::wstring& name, const std::wstring& text) {
  // The stored size includes the terminating zero: L"ab" takes (2 + 1) * 2 = 6 bytes.
  Bytes b((text.size() + 1) * 2);
  std::memcpy(b.data(), text.c_str(), b.size());
  RegSetRaw(key, name, REG_SZ, b);
}

// Each text gets its own terminator and the list one more. "a" and "bc" become a, 0, b, c, 0, 0,
// which is 6 characters or 12 bytes; an empty list is a single zero.
void RegSetMultiString(const std::wstring& key, const std::wstring& name,
                       const std::vector<std::wstring>& texts) {
  std::wstring all;
  for (auto& t : texts) {
    all += t;
    all.push_back(0);
  }
  all.push_back(0);
  Bytes b(all.size() * 2);
  std::memcpy(b.data(), all.data(), b.size());
  RegSetRaw(key, name, REG_MULTI_SZ, b);
}

void RegDeleteValue(const std::wstring& key, const std::wstring& name) {
  std::lock_guard<std::mutex> lock(g_regMutex);
  auto it = g_registry.find(Lower(key));
  if (it != g_registry.end()) it->second.erase(Lower(name));
}

}  // namespace shim

NTSTATUS NTAPI ZwOpenKey(PHANDLE key, ACCESS_MASK access, POBJECT_ATTRIBUTES attributes) {
  RequirePassive("ZwOpenKey");
  if (!attributes || !attributes->ObjectName || !attributes->ObjectName->Buffer)
    return STATUS_INVALID_PARAMETER;
  if (!(attributes->Attributes & OBJ_KERNEL_HANDLE))
    BugCheck("registry key opened without OBJ_KERNEL_HANDLE");
  // Length counts bytes, hence the division, and the buffer need not end with a zero.
  std::wstring path(attributes->ObjectName->Buffer, attributes->ObjectName->Length / 2);
  {
    std::lock_guard<std::mutex> lock(g_regMutex);
    if (!g_registry.count(Lower(path))) return STATUS_OBJECT_NAME_NOT_FOUND;
  }
  *key = NewHandle({HandleEntry::RegistryKey, nullptr, Lower(path), access, true});
  return STATUS_SUCCESS;
}

// Always reports the full size needed once the value is found, so a caller can ask first and then
// allocate. A buffer too small for the fixed part gets nothing; one that holds just that part gets
// type and length but no data, with STATUS_BUFFER_OVERFLOW.
NTSTATUS NTAPI ZwQueryValueKey(HANDLE key, PUNICODE_STRING name, KEY_VALUE_INFORMATION_CLASS kind,
                               PVOID info, ULONG length, PULONG resultLength) {
  RequirePassive("ZwQueryValueKey");
  // Runs before the lookup and without the registry lock, so a hook may change or delete the value
  // between two queries.
  RunHook(g_registryHook);
  if (kind != KeyValuePartialInformation) return STATUS_INVALID_PARAMETER;
  HandleEntry e;
  if (!FindHandle(key, &e) || e.kind != HandleEntry::RegistryKey) return STATUS_INVALID_HANDLE;
  std::wstring valueName(name->Buffer, name->Length / 2);
  Value v;
  {
    std::lock_guard<std::mutex> lock(g_regMutex);
    auto& values = g_registry[e.key];
    auto it = values.find(Lower(valueName));
    if (it == values.end()) return STATUS_OBJECT_NAME_NOT_FOUND;
    // Copies the value, so the rest works without the lock even if the value is replaced
    // meanwhile.
    v = it->second;
  }
  ULONG head = FIELD_OFFSET(KEY_VALUE_PARTIAL_INFORMATION, Data);
  // With a fixed part of 12 bytes, a DWORD value needs 12 + 4 = 16.
  ULONG needed = head + (ULONG)v.data.size();
  *resultLength = needed;
  if (length < head) return STATUS_BUFFER_TOO_SMALL;
  PKEY_VALUE_PARTIAL_INFORMATION p = (PKEY_VALUE_PARTIAL_INFORMATION)info;
  p->TitleIndex = 0;
  p->Type = v.type;
  p->DataLength = (ULONG)v.data.size();
  if (length < needed) return STATUS_BUFFER_OVERFLOW;
  if (!v.data.empty()) std::memcpy(p->Data, v.data.data(), v.data.size());
  return STATUS_SUCCESS;
}

NTSTATUS NTAPI ZwClose(HANDLE handle) {
  HandleEntry e;
  if (!DropHandle(handle, &e)) {
    BugCheck("INVALID_KERNEL_HANDLE: ZwClose of %p", handle);
    return STATUS_INVALID_HANDLE;
  }
  if (e.kind == HandleEntry::Object) Release(e.object);
  return STATUS_SUCCESS;
}

// ---------------------------------------------------------------------------------------
// Strings
// ---------------------------------------------------------------------------------------
VOID NTAPI RtlInitUnicodeString(PUNICODE_STRING s, PCWSTR text) {
  size_t n = text ? wcslen(text) : 0;
  s->Buffer = (PWSTR)text;
  s->Length = (USHORT)(n * 2);
  s->MaximumLength = (USHORT)(text ? n * 2 + 2 : 0);
}

NTSTATUS NTAPI RtlAppendUnicodeToString(PUNICODE_STRING s, PCWSTR text) {
  size_t n = text ? wcslen(text) * 2 : 0;
  // Checked before anything is written, so a failed append leaves the string as it was.
  if (s->Length + n > s->MaximumLength) return STATUS_BUFFER_TOO_SMALL;
  std::memmove((PUCHAR)s->Buffer + s->Length, text, n);
  s->Length = (USHORT)(s->Length + n);
  // The terminator is added only where it fits and is not part of Length. With Length 4,
  // MaximumLength 8 and 4 more bytes, Length becomes 8 and there is no terminator, yet the call
  // succeeds.
  if (s->Length + 2 <= s->MaximumLength) s->Buffer[s->Length / 2] = 0;
  return STATUS_SUCCESS;
}

NTSTATUS NTAPI RtlAppendUnicodeStringToString(PUNICODE_STRING s, PCUNICODE_STRING more) {
  if (s->Length + more->Length > s->MaximumLength) return STATUS_BUFFER_TOO_SMALL;
  std::memmove((PUCHAR)s->Buffer + s->Length, more->Buffer, more->Length);
  s->Length = (USHORT)(s->Length + more->Length);
  if (s->Length + 2 <= s->MaximumLength) s->Buffer[s->Length / 2] = 0;
  return STATUS_SUCCESS;
}

// ---------------------------------------------------------------------------------------
// Security
// ---------------------------------------------------------------------------------------
namespace shim {
namespace {
// Stands for the caller's identity in access checks: a set of binary SIDs, and the number of
// subject context locks currently held.
struct Token {
  std::vector<Bytes> sids;
  LONG locks = 0;
};
std::vector<std::unique_ptr<Token>> g_tokens;

bool TokenHas(Token* token, PSID sid) {
  for (auto& s : token->sids)
    if (EqualSid((PSID)s.data(), sid)) return true;
  return false;
}
}  // namespace

// The returned pointer belongs to g_tokens and stays valid until ResetTokens. Growth of the vector
// moves only the owning pointers, not the tokens themselves.
PVOID MakeToken(std::initializer_list<const wchar_t*> sids) {
  auto token = std::make_unique<Token>();
  for (const wchar_t* text : sids) {
    PSID sid = nullptr;
    if (!ConvertStringSidToSidW(text, &sid)) {
      BugCheck("bad SID text in a test");
      continue;
    }
    // Copies the SID into memory of our own, because the converted one has to be given back with
    // LocalFree.
    Bytes b(GetLengthSid(sid));
    std::memcpy(b.data(), sid, b.size());
    LocalFree(sid);
    token->sids.push_back(b);
  }
  g_tokens.push_back(std::move(token));
  return g_tokens.back().get();
}

void ResetTokens() {
  g_tokens.clear();
}

}  // namespace shim

namespace {
GENERIC_MAPPING g_fileMapping = {FILE_GENERIC_READ, FILE_GENERIC_WRITE, FILE_GENERIC_EXECUTE,
                                 FILE_ALL_ACCESS};

// Replaces the generic bits with the specific rights they stand for, then clears them; the access
// check compares specific bits only.
ACCESS_MASK MapGeneric(ACCESS_MASK m, const GENERIC_MAPPING* g) {
  if (m & GENERIC_READ) m |= g->GenericRead;
  if (m & GENERIC_WRITE) m |= g->GenericWrite;
  if (m & GENERIC_EXECUTE) m |= g->GenericExecute;
  if (m & GENERIC_ALL) m |= g->GenericAll;
  return m & ~(GENERIC_READ | GENERIC_WRITE | GENERIC_EXECUTE | GENERIC_ALL);
}
}  // namespace

PGENERIC_MAPPING NTAPI IoGetFileObjectGenericMapping(VOID) {
  return &g_fileMapping;
}

VOID NTAPI SeLockSubjectContext(PSECURITY_SUBJECT_CONTEXT context) {
  ((Token*)context->PrimaryToken)->locks++;
}

VOID NTAPI SeUnlockSubjectContext(PSECURITY_SUBJECT_CONTEXT context) {
  if (--((Token*)context->PrimaryToken)->locks < 0) BugCheck("subject context unlocked twice");
}

// Decides from the DACL alone whether the token gets all the rights it wants; a partial grant
// counts as a refusal. The caller must hold PASSIVE_LEVEL, and the subject context lock if it
// claims to.
BOOLEAN NTAPI SeAccessCheck(PSECURITY_DESCRIPTOR descriptor, PSECURITY_SUBJECT_CONTEXT subject,
                            BOOLEAN subjectLocked, ACCESS_MASK desired,
                            ACCESS_MASK previouslyGranted, PPRIVILEGE_SET* privileges,
                            PGENERIC_MAPPING mapping, KPROCESSOR_MODE mode, PACCESS_MASK granted,
                            PNTSTATUS accessStatus) {
  RequirePassive("SeAccessCheck");
  if (privileges) *privileges = nullptr;
  Token* token = (Token*)subject->PrimaryToken;
  if (subjectLocked && token->locks <= 0)
    BugCheck("SeAccessCheck: subject context claimed locked is not");
  if (!mapping) BugCheck("SeAccessCheck without a generic mapping");
  ACCESS_MASK wanted = MapGeneric(desired, mapping) & ~previouslyGranted;
  // Kernel mode gets what it asks for without a look at the descriptor.
  if (mode == KernelMode) {
    *granted = wanted | previouslyGranted;
    *accessStatus = STATUS_SUCCESS;
    return TRUE;
  }
  BOOL present = FALSE, defaulted = FALSE;
  PACL dacl = nullptr;
  if (!GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted)) {
    BugCheck("SeAccessCheck: not a security descriptor");
    *accessStatus = STATUS_ACCESS_DENIED;
    return FALSE;
  }
  ACCESS_MASK allowed = 0, denied = 0;
  // A missing DACL grants everything, while an empty one has no entries to go through and grants
  // nothing.
  if (!present || !dacl) {
    allowed = wanted;  // no DACL: everyone
  } else {
    for (DWORD i = 0; i < dacl->AceCount; ++i) {
      LPVOID ace;
      if (!GetAce(dacl, i, &ace)) break;
      ACE_HEADER* header = (ACE_HEADER*)ace;
      if (header->AceType == ACCESS_ALLOWED_ACE_TYPE) {
        ACCESS_ALLOWED_ACE* a = (ACCESS_ALLOWED_ACE*)ace;
        // The first entry to mention a right decides it. Denying 1 and then allowing 3 leaves 2
        // allowed, so a request for 3 fails; in the opposite order the later denial has no effect.
        if (TokenHas(token, (PSID)&a->SidStart)) allowed |= a->Mask & ~denied;
      } else if (header->AceType == ACCESS_DENIED_ACE_TYPE) {
        ACCESS_DENIED_ACE* d = (ACCESS_DENIED_ACE*)ace;
        if (TokenHas(token, (PSID)&d->SidStart)) denied |= d->Mask & ~allowed;
      }
    }
  }
  if ((allowed & wanted) == wanted && wanted != 0) {
    *granted = wanted | previouslyGranted;
    *accessStatus = STATUS_SUCCESS;
    return TRUE;
  }
  *granted = 0;
  *accessStatus = STATUS_ACCESS_DENIED;
  return FALSE;
}

ULONG NTAPI RtlLengthSid(PSID sid) {
  return GetLengthSid(sid);
}

NTSTATUS NTAPI RtlCreateAcl(PACL acl, ULONG length, ULONG revision) {
  // The Win32 functions used from here on return only success or failure, so each failure becomes
  // the same status.
  return InitializeAcl(acl, length, revision) ? STATUS_SUCCESS : STATUS_INVALID_PARAMETER;
}

NTSTATUS NTAPI RtlAddAccessAllowedAce(PACL acl, ULONG revision, ACCESS_MASK mask, PSID sid) {
  return AddAccessAllowedAce(acl, revision, mask, sid) ? STATUS_SUCCESS : STATUS_INVALID_PARAMETER;
}

NTSTATUS NTAPI RtlCreateSecurityDescriptor(PSECURITY_DESCRIPTOR descriptor, ULONG revision) {
  return InitializeSecurityDescriptor(descriptor, revision) ? STATUS_SUCCESS
                                                            : STATUS_INVALID_PARAMETER;
}

NTSTATUS NTAPI RtlSetDaclSecurityDescriptor(PSECURITY_DESCRIPTOR descriptor, BOOLEAN present,
                                            PACL dacl, BOOLEAN defaulted) {
  return SetSecurityDescriptorDacl(descriptor, present, dacl, defaulted) ? STATUS_SUCCESS
                                                                         : STATUS_INVALID_PARAMETER;
}

// ---------------------------------------------------------------------------------------
// I/O requests
// ---------------------------------------------------------------------------------------
VOID NTAPI IofCompleteRequest(PIRP irp, CCHAR boost) {
  (void)boost;
  if (InterlockedIncrement(&irp->Completions) > 1) BugCheck("MULTIPLE_IRP_COMPLETE_REQUESTS");
}

namespace shim {

// Sets the clock to 0 in both directions. Waits already running on the manual clock are woken:
// switched off, they time out; switched on again, they keep deadlines reckoned from the old time.
void SetManualClock(bool on) {
  EnterCriticalSection(DispatcherLock());
  g_manualClock = on;
  g_clockMs = 0;
  WakeAllConditionVariable(&g_dispatcherCv);
  LeaveCriticalSection(DispatcherLock());
}

// Moves the clock and wakes the waiters, but returns before they have run. SettleTimedWaits tells
// when they are waiting again.
void AdvanceClock(DWORD ms) {
  EnterCriticalSection(DispatcherLock());
  g_clockMs += ms;
  WakeAllConditionVariable(&g_dispatcherCv);
  LeaveCriticalSection(DispatcherLock());
}

ULONGLONG ClockMs() {
  EnterCriticalSection(DispatcherLock());
  ULONGLONG now = g_clockMs;
  LeaveCriticalSection(DispatcherLock());
  return now;
}

// Waits until exactly the given number of threads sit in manual clock waits with nothing left to
// wake them. Returns false if that isn't reached within guardMs of real time.
bool SettleTimedWaits(int threads, DWORD guardMs) {
  const DWORD start = GetTickCount();
  EnterCriticalSection(DispatcherLock());
  for (;;) {
    bool settled = static_cast<int>(g_clockWaiters.size()) == threads;
    for (const ClockWaiter* w : g_clockWaiters)
      if (w->deadline <= g_clockMs || w->object->SignalState > 0) settled = false;
    if (settled || GetTickCount() - start >= guardMs) {
      LeaveCriticalSection(DispatcherLock());
      return settled;
    }
    SleepConditionVariableCS(&g_dispatcherCv, DispatcherLock(), 20);
  }
}

}  // namespace shim
