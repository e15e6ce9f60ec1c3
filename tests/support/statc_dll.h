// A statistics library (statcc.dll or statcs.dll) as its callers see it: loaded from
// the test programs' folder and bound by name; on destruction its settings are let go
// (UnitDllData) and it is unloaded.
#pragma once
#include <windows.h>

#include <string>

#include "module_folder.h"
#include "scoped_handle.h"
#include "statc_api.h"

namespace testsupport {

// Exports: StatccExports or StatcsExports.
template <class Exports>
class StatcDll {
 public:
  explicit StatcDll(const wchar_t* fileName) {
    std::wstring folder;
    QueryModuleFolder(nullptr, &folder);
    module_.reset(LoadLibraryW((folder + fileName).c_str()));
    bound_ = module_ && api_.Bind(module_.get());
  }
  ~StatcDll() {
    if (bound_) api_.UnitDllData();
  }
  StatcDll(const StatcDll&) = delete;
  StatcDll& operator=(const StatcDll&) = delete;

  // Loaded and every export bound.
  bool ok() const { return bound_; }
  HMODULE module() const { return module_.get(); }
  const Exports& api() const { return api_; }

 private:
  platform::ScopedModule module_;
  Exports api_;
  bool bound_ = false;
};

using StatccDll = StatcDll<StatccExports>;
using StatcsDll = StatcDll<StatcsExports>;

}  // namespace testsupport
