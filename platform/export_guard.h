// The export guard: every function a DLL of the suite exports runs its body through
// GuardedExport, so no C++ exception (std::bad_alloc above all) unwinds into a
// caller that is not C++ or not built with this compiler.
#pragma once

#include <utility>

namespace platform {

// Runs body() and returns its result; any exception gives `failure` instead.
template <class R, class Body>
R GuardedExport(R failure, Body&& body) noexcept {
  try {
    return std::forward<Body>(body)();
  } catch (...) {
    return failure;
  }
}

// For exports that return nothing: an exception is swallowed.
template <class Body>
void GuardedExportVoid(Body&& body) noexcept {
  try {
    std::forward<Body>(body)();
  } catch (...) {
  }
}

}  // namespace platform
