#include "crash_report.h"

#include "crash_report_host.h"
#include "library_loader.h"
#include "proc_address.h"
#include "scoped_handle.h"

namespace platform {

const char* CrashReportUrl() {
  static constexpr char kUrl[] = "http://" NWAL_DUMP_HOST "/pagetracer/nwal20/dump/__utm.gif";
  return kUrl;
}

bool HookCrashReporter() {
  ScopedModule library = LoadTrustedLibrary(kCrashReportLibrary);
  if (!library) return false;
  if (auto setAddress =
          GetProcAddressAs<SetPostServerAddressFn>(library.get(), kSetPostServerAddressName))
    setAddress(CrashReportUrl());
  if (auto open = GetProcAddressAs<OpenSolvantaDumpFn>(library.get(), kOpenSolvantaDumpName))
    open();
  // Kept loaded on purpose: the reporter's handlers live in it until the process ends.
  library.release();
  return true;
}

}  // namespace platform
