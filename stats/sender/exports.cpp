// The exported functions of statcs.
#include "sender.h"

namespace {
int g_finished = 0;  // 0 at load and during a run, 1 after a run has ended
}

extern "C" {

int __stdcall SendStatc(void) {
  g_finished = 0;
  {
    KSendTask task;
    int reachable = 0;
    if (task.Open()) {
      task.TestConnection(&reachable);
      if (reachable) task.SendAllTables();
    }
    task.Close();
  }
  g_finished = 1;
  return 1;
}

int __stdcall SendFinished(void) {
  return g_finished;
}

int __stdcall SendDataOneTable(int tableNo, int deleteRows) {
  KSendTask task;
  return task.SendOneTable(tableNo, deleteRows);
}

void __stdcall UnitDllData(void) {
  KCollectSettings* s = KCollectSettings::Get();
  if (s && s->loaded) KCollectSettings::Free();
}

int __stdcall IsStatcUrlEnable(void) {
  return ReadStatcEnabled();
}

}  // extern "C"
