// dump.DLL as a test double: journals each call (NWAL_DOUBLE_LOG) and does nothing
// else. Its .def file chooses which of the two exports a build has.
#include <windows.h>

#include <string>

#include "double_journal.h"
#include "export_guard.h"

extern "C" void __stdcall SetPostServerAddress(const char* url) {
  platform::GuardedExportVoid([&] {
    // The address is ASCII; anything else is shown as a byte value.
    std::wstring text;
    for (const char* p = url; p && *p; ++p) {
      unsigned char c = static_cast<unsigned char>(*p);
      if (c >= 0x20 && c < 0x7F)
        text += static_cast<wchar_t>(c);
      else
        text += L"\\x" + std::to_wstring(c);
    }
    doubles::Journal(url ? L"SetPostServerAddress " + text : L"SetPostServerAddress null");
  });
}

extern "C" void __stdcall OpenSolvantaDump(void) {
  platform::GuardedExportVoid([] { doubles::Journal(L"OpenSolvantaDump"); });
}
