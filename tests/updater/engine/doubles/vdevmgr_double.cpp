// Double of vdevmgr.dll, the module manager: CreateModuleEx answers [vdevmgr] Create of
// the script (negative fails) for the module manager's class id only; the object
// reports Count modules.
#include <windows.h>

#include <string>

#include "export_guard.h"
#include "outside_components.h"
#include "outside_double.h"

using namespace outside_double;

namespace {

const wchar_t kSection[] = L"vdevmgr";

class ModuleManager : public IModuleManager {
 public:
  // The count is read from the script at each call. A null count is still journalled and answered
  // with 0.
  int RIVLO_OUTSIDE_CALL GetModuleCount(int* count) override {
    return platform::GuardedExport(-1, [&] {
      Record(L"vdevmgr.GetModuleCount");
      if (count) *count = ScriptInt(kSection, L"Count", 0);
      return 0;
    });
  }
  int RIVLO_OUTSIDE_CALL Reserved1() override { return Unused(1); }
  int RIVLO_OUTSIDE_CALL RefreshModule(int index, int flags) override {
    return platform::GuardedExport(-1, [&] {
      Record(L"vdevmgr.RefreshModule " + std::to_wstring(index) + L" " + std::to_wstring(flags));
      return 0;
    });
  }
  int RIVLO_OUTSIDE_CALL Reserved3() override { return Unused(3); }
  int RIVLO_OUTSIDE_CALL Reserved4() override { return Unused(4); }
  int RIVLO_OUTSIDE_CALL Reserved5() override { return Unused(5); }
  int RIVLO_OUTSIDE_CALL Reserved6() override { return Unused(6); }
  int RIVLO_OUTSIDE_CALL Reserved7() override { return Unused(7); }
  // Only journals: the object is static, so there is nothing to free and CreateModuleEx can hand
  // it out again.
  int RIVLO_OUTSIDE_CALL Release() override {
    return platform::GuardedExport(-1, [&] {
      Record(L"vdevmgr.Release");
      return 0;
    });
  }

 private:
  // Slots are numbered from 0 in declaration order, GetModuleCount being 0 and RefreshModule 2. A
  // call that lands on a reserved entry therefore shows in the journal as "vdevmgr.slot5", for
  // example.
  int Unused(int slot) {
    return platform::GuardedExport(-1, [&] {
      Record(L"vdevmgr.slot" + std::to_wstring(slot));
      return 0;
    });
  }
};

ModuleManager g_manager;

}  // namespace

extern "C" int RIVLO_OUTSIDE_CALL CreateModuleEx(GUID classId, void** object) {
  return platform::GuardedExport(-1, [&] {
    const bool known = IsEqualGUID(classId, kModuleManagerClassId) != 0;
    Record(std::wstring(L"vdevmgr.CreateModuleEx ") + (known ? L"manager" : L"other"));
    const int result = ScriptInt(kSection, L"Create", 0);
    // With Create=-5 the manager's class id gets a null object and -5. Any other id gets null and
    // -1, whatever the script says.
    if (object) *object = known && result >= 0 ? &g_manager : nullptr;
    return known ? result : -1;
  });
}
