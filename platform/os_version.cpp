/*
 * Reads the Windows version and maps it to the suite's class numbers. GetOSVersionClass gathers
 * the facts and hands them to ClassifyOSVersion, which makes no system calls, so its answer
 * depends on its arguments alone. IsVistaOrLater reads the version afresh and skips the table.
 */
#include "os_version.h"

#include "proc_address.h"

int ClassifyOSVersion(const OSVERSIONINFOEXW& v, bool serverR2, bool nativeAmd64) {
  if (v.dwPlatformId == VER_PLATFORM_WIN32_WINDOWS) {
    if (v.dwMajorVersion == 4 && v.dwMinorVersion == 0) return OSCLASS_WIN95;
    if (v.dwMajorVersion == 4 && v.dwMinorVersion == 10) return OSCLASS_WIN98;
    if (v.dwMajorVersion == 4 && v.dwMinorVersion == 90) return OSCLASS_WINME;
    return OSCLASS_UNKNOWN;
  }
  if (v.dwPlatformId != VER_PLATFORM_WIN32_NT) return OSCLASS_OTHER_PLATFORM;
  bool workstation = v.wProductType == VER_NT_WORKSTATION;
  if (v.dwMajorVersion <= 4) return OSCLASS_NT4;
  if (v.dwMajorVersion == 5) {
    if (v.dwMinorVersion == 0) return OSCLASS_WIN2000;
    if (v.dwMinorVersion == 1) return OSCLASS_WINXP;
    if (v.dwMinorVersion == 2) {
      // Version 5.2 is shared by three classes, so the order decides: R2 wins, then a workstation
      // on AMD64 is XP x64, and the rest is Server 2003.
      if (serverR2) return OSCLASS_WIN2003_R2;
      if (workstation && nativeAmd64) return OSCLASS_XP_X64;
      return OSCLASS_WIN2003;
    }
    return OSCLASS_UNKNOWN;
  }
  // Servers leave here whatever their minor version, so 6.1 means Windows 7 only on a workstation.
  if (!workstation) return OSCLASS_NT6_SERVER;
  if (v.dwMajorVersion == 6 && v.dwMinorVersion == 0) return OSCLASS_VISTA;
  if (v.dwMajorVersion == 6 && v.dwMinorVersion == 1) return OSCLASS_WIN7;
  return OSCLASS_UNKNOWN;
}

namespace {

bool QueryVersion(OSVERSIONINFOEXW& v) {
  ZeroMemory(&v, sizeof(v));
  v.dwOSVersionInfoSize = sizeof(v);
  if (GetVersionExW(reinterpret_cast<OSVERSIONINFOW*>(&v))) return true;
  // Older systems reject the extended size, so the basic one is tried. The product type then stays
  // zero, which ClassifyOSVersion reads as not a workstation.
  ZeroMemory(&v, sizeof(v));
  v.dwOSVersionInfoSize = sizeof(OSVERSIONINFOW);
  return GetVersionExW(reinterpret_cast<OSVERSIONINFOW*>(&v)) != 0;
}

bool NativeIsAmd64() {
  typedef void(WINAPI * NativeInfoFn)(LPSYSTEM_INFO);
  HMODULE k32 = GetModuleHandleW(L"kernel32.dll");
  if (!k32) return false;
  // Looked up at run time because Windows 2000 lacks this export and a static import would stop
  // the program loading there.
  auto fn = platform::GetProcAddressAs<NativeInfoFn>(k32, "GetNativeSystemInfo");
  if (!fn) return false;
  SYSTEM_INFO si = {};
  fn(&si);
  return si.wProcessorArchitecture == PROCESSOR_ARCHITECTURE_AMD64;
}

}  // namespace

int GetOSVersionClass(int* osClass) {
  int cls = OSCLASS_UNKNOWN;
  OSVERSIONINFOEXW v;
  bool ok = QueryVersion(v);
  if (ok) {
    bool r2 = v.dwPlatformId == VER_PLATFORM_WIN32_NT && v.dwMajorVersion == 5 &&
              v.dwMinorVersion == 2 && GetSystemMetrics(SM_SERVERR2) != 0;
    cls = ClassifyOSVersion(v, r2, NativeIsAmd64());
  }
  if (osClass) *osClass = cls;
  return ok ? 1 : 0;
}

bool IsVistaOrLater() {
  OSVERSIONINFOEXW v;
  if (!QueryVersion(v)) return false;
  return v.dwPlatformId == VER_PLATFORM_WIN32_NT && v.dwMajorVersion > 5;
}
