// A DLL that says where it was loaded from: the library loader's tests copy it into
// the places the loader must and must not look.
#include <windows.h>

extern "C" __declspec(dllexport) int __stdcall ProbeAnswer() {
  return 42;
}
