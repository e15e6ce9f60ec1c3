// The OS version class: the suite's numbering of the Windows versions it tells apart.
#pragma once
#include <windows.h>

// OS version classes.
enum OSVersionClass {
  OSCLASS_UNKNOWN = 0,
  OSCLASS_OTHER_PLATFORM = 1,
  OSCLASS_WIN95 = 2,
  OSCLASS_WIN98 = 3,
  OSCLASS_WINME = 4,
  OSCLASS_NT4 = 5,
  OSCLASS_WIN2000 = 6,
  OSCLASS_WINXP = 7,
  OSCLASS_XP_X64 = 8,
  OSCLASS_WIN2003 = 9,
  OSCLASS_WIN2003_R2 = 10,
  OSCLASS_VISTA = 11,
  OSCLASS_WIN7 = 12,
  OSCLASS_NT6_SERVER = 13
};
// 1 when the version was read (class set), 0 when both version queries failed (class 0).
int GetOSVersionClass(int* osClass);
// The class table on given version facts; classes not in the table leave 0.
int ClassifyOSVersion(const OSVERSIONINFOEXW& version, bool serverR2, bool nativeAmd64);
// NT major version above 5.
bool IsVistaOrLater();
