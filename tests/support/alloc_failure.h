// Allocation failures on demand. A test program that compiles alloc_failure.cpp in
// has its operator new replaced: while an AllocationFailure is armed on a thread, the
// n-th allocation made on that thread throws std::bad_alloc (once); every other
// allocation, and every allocation on other threads, succeeds as usual.
#pragma once

#include <functional>

namespace testsupport {

class AllocationFailure {
 public:
  // Arms: the nth allocation from now on (1 = the next one) fails.
  explicit AllocationFailure(int nth);
  ~AllocationFailure();  // disarms
  AllocationFailure(const AllocationFailure&) = delete;
  AllocationFailure& operator=(const AllocationFailure&) = delete;

  // Whether the failure has been delivered.
  bool Fired() const;
};

// One sweep: `call` runs with its 1st, 2nd, 3rd ... allocation failing, until a run
// makes fewer allocations than the failing one (the call then completed untouched).
struct AllocationSweep {
  std::function<void()> before;         // optional, unarmed, before each run
  std::function<void()> call;           // armed
  std::function<void(int nth)> failed;  // after each run in which the failure fired
};
// The number of runs in which the failure fired; -1 when the call still allocated after
// `limit` runs.
int Sweep(const AllocationSweep& sweep, int limit = 5000);

}  // namespace testsupport
