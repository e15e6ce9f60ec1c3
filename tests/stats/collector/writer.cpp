// A program of the suite that stores rows through statcc.dll, as the tray does:
//   stats_writer <writer-id> <rows> [start-event-name]
// Exit code: the number of rows AddAllData did not store (0 when all were stored).
#include <windows.h>

#include <string>

#include "statc_api.h"

int wmain(int argc, wchar_t** argv) {
  if (argc < 3) return 1000;
  HMODULE m = LoadLibraryW(L"statcc.dll");
  StatccExports api;
  if (!m || !api.Bind(m)) return 1001;
  if (argc > 3) {
    HANDLE go = OpenEventW(SYNCHRONIZE, FALSE, argv[3]);
    if (go) WaitForSingleObject(go, 30000), CloseHandle(go);
  }
  int rows = _wtoi(argv[2]);
  int failed = 0;
  for (int i = 0; i < rows; ++i) {
    std::wstring data =
        L"writer=" + std::wstring(argv[1]) + L",seq=" + std::to_wstring(i) + L",type=1";
    if (api.AddAllData(0, 39, data.c_str()) != 1) ++failed;
  }
  api.UnitDllData();
  FreeLibrary(m);
  return failed;
}
