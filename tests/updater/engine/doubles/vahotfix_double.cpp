// Double of VAHotFix.VHF, the hot-fix module: VAHotFix answers [VAHotFix] Result of
// the script (1 without one). Built a second time with HOTFIX_CDECL, an export of the
// other calling convention than the updater declares.
#include <windows.h>

#include <string>

#include "export_guard.h"
#include "outside_components.h"
#include "outside_double.h"

#ifdef HOTFIX_CDECL
#define HOTFIX_CALL __cdecl
#else
#define HOTFIX_CALL RIVLO_OUTSIDE_CALL
#endif

extern "C" int HOTFIX_CALL VAHotFix(int argument) {
  return platform::GuardedExport(-1, [&] {
    outside_double::Record(L"VAHotFix " + std::to_wstring(argument));
    return outside_double::ScriptInt(L"VAHotFix", L"Result", 1);
  });
}
