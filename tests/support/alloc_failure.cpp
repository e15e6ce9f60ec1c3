#include "alloc_failure.h"

#include <cstdlib>
#include <new>

namespace {

// 0: disarmed; n > 0: the n-th allocation from now fails; -1: fired.
thread_local int t_countdown = 0;

void* Allocate(std::size_t size) {
  if (t_countdown > 0 && --t_countdown == 0) {
    t_countdown = -1;
    throw std::bad_alloc();
  }
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}

}  // namespace

// The library's operator delete gives memory back with free(), so only new is replaced.
void* operator new(std::size_t size) {
  return Allocate(size);
}
void* operator new[](std::size_t size) {
  return Allocate(size);
}

namespace testsupport {

AllocationFailure::AllocationFailure(int nth) {
  t_countdown = nth > 0 ? nth : 1;
}

AllocationFailure::~AllocationFailure() {
  t_countdown = 0;
}

bool AllocationFailure::Fired() const {
  return t_countdown == -1;
}

int Sweep(const AllocationSweep& sweep, int limit) {
  int fired = 0;
  for (int nth = 1; nth <= limit; ++nth) {
    if (sweep.before) sweep.before();
    bool hit;
    {
      AllocationFailure failure(nth);
      sweep.call();
      hit = failure.Fired();
    }
    if (!hit) return fired;
    ++fired;
    if (sweep.failed) sweep.failed(nth);
  }
  return -1;
}

}  // namespace testsupport
