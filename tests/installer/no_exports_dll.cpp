// A DLL with none of the exports the front-ends look for: stands in for an
// nwalsetup.dll or a dump.DLL without its entry points.
#include <windows.h>

#include "export_guard.h"

extern "C" __declspec(dllexport) int __stdcall NothingUseful() {
  return platform::GuardedExport(0, [] { return 0; });
}
