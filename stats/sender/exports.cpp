// The exported functions of statcs. Each runs its body through the export guard: the
// caller is outside this library, so no exception may reach it.
#include "export_guard.h"
#include "sender.h"

using platform::GuardedExport;
using platform::GuardedExportVoid;

namespace {
int g_finished = 0;  // 0 at load and during a run, 1 after a run has ended
}

extern "C" {

// A run that fails still reports 1, as every run does, and still ends as finished.
int __stdcall SendStatc(void) {
  g_finished = 0;
  int result = GuardedExport(1, [] {
    KSendTask task;
    int reachable = 0;
    if (task.Open()) {
      task.TestConnection(&reachable);
      if (reachable) task.SendAllTables();
    }
    task.Close();
    return 1;
  });
  g_finished = 1;
  return result;
}

int __stdcall SendFinished(void) {
  return GuardedExport(0, [] { return g_finished; });
}

int __stdcall SendDataOneTable(int tableNo, int deleteRows) {
  return GuardedExport(0, [&] {
    KSendTask task;
    return task.SendOneTable(tableNo, deleteRows);
  });
}

void __stdcall UnitDllData(void) {
  GuardedExportVoid([] {
    KCollectSettings* s = KCollectSettings::Get();
    if (s->loaded) KCollectSettings::Free();
  });
}

int __stdcall IsStatcUrlEnable(void) {
  return GuardedExport(0, [] { return ReadStatcEnabled(); });
}

}  // extern "C"
