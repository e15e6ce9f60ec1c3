// Typed look-up of a DLL export: the one place where a FARPROC becomes a function
// pointer, so no call site casts function pointers itself.
#pragma once

#include <windows.h>

#include <type_traits>

namespace platform {

// A FARPROC (a looked-up export, or a cell of an entry-point table) as type Fn.
template <class Fn>
Fn ProcCast(FARPROC proc) {
  static_assert(
      std::is_pointer<Fn>::value && std::is_function<typename std::remove_pointer<Fn>::type>::value,
      "ProcCast wants a function pointer type");
  // void (*)() is the type GCC lets every function pointer pass through unwarned.
  return reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(proc));
}

// The export `name` of `module` as a pointer of type Fn (for example
// `auto f = GetProcAddressAs<int(__stdcall*)(int)>(m, "F");`), null when absent.
template <class Fn>
Fn GetProcAddressAs(HMODULE module, const char* name) {
  if (!module || !name) return nullptr;
  return ProcCast<Fn>(::GetProcAddress(module, name));
}

// The same, filling a pointer whose type is already declared.
template <class Fn>
bool BindProc(HMODULE module, const char* name, Fn* out) {
  *out = GetProcAddressAs<Fn>(module, name);
  return *out != nullptr;
}

}  // namespace platform
