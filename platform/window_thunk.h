// Per-window procedure thunks: a few bytes of x86 code that the system calls as a window
// or dialog procedure and that hand the call on with the window's C++ object in place of
// the window handle.
//
// The code pages are written once and then made read-and-execute only; a thunk is bound
// by writing its object and target into a separate data page, so no page is ever both
// writable and executable.
#pragma once

#include <windows.h>

#include <cstddef>

namespace platform {

class WindowThunk {
 public:
  WindowThunk() = default;
  WindowThunk(const WindowThunk&) = delete;
  WindowThunk& operator=(const WindowThunk&) = delete;
  ~WindowThunk() { Free(); }

  // Takes a slot from the pool; false (last error ERROR_OUTOFMEMORY) when none can be had.
  bool Allocate();
  bool allocated() const { return slot_ != nullptr; }
  // Calls through the thunk reach `target` with `object` in place of the window handle.
  template <class Object, class Result>
  void Bind(Object* object, Result(CALLBACK* target)(Object*, UINT, WPARAM, LPARAM)) {
    BindAddress(object, AddressOf(target));
  }
  // The address to give the system as the procedure.
  void* code() const;
  // Gives the slot back to the pool.
  void Free();
  // Rebinds the thunk for a window that outlives its C++ object; ObjectOf no longer
  // answers it.
  template <class Object, class Result>
  void Orphan(Object* object, Result(CALLBACK* target)(Object*, UINT, WPARAM, LPARAM)) {
    OrphanAddress(object, AddressOf(target));
  }
  // For a window that may still call the thunk when nothing is left to take the calls:
  // from now on it answers 0, and its slot is never handed out again.
  void Park();
  void Swap(WindowThunk& other) {
    Slot* s = slot_;
    slot_ = other.slot_;
    other.slot_ = s;
  }

  // The object bound to the thunk whose code is at `proc`; none when `proc` is not a live
  // thunk of this process. Only this process's own memory is read.
  static void* ObjectOf(const void* proc);
  // The slots taken (bound, orphaned or parked) in the process (tests).
  static size_t SlotsInUse();

  struct Slot;

 private:
  // The one place where a procedure becomes an address, the one the thunk's code jumps to.
  template <class Fn>
  static void* AddressOf(Fn procedure) {
    return reinterpret_cast<void*>(procedure);
  }
  void BindAddress(void* object, void* target);
  void OrphanAddress(void* object, void* target);

  Slot* slot_ = nullptr;
};

}  // namespace platform
