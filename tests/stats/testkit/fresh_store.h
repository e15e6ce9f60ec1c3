// For the tests that link the statistics libraries in: each test starts afresh, with
// the libraries' process state forgotten, the store's timing at its defaults but no
// pause before statements, no settings object, no database, no statcad.dat, and
// statc.dat written from `settings`.
#pragma once

#include "statc_store.h"
#include "stats_testkit.h"

namespace statstest {

inline void StartFreshStore(const Settings& settings) {
  statc_seams::ResetProcessState();
  statc_seams::Timing() = statc_seams::StoreTiming();
  statc_seams::Timing().preStatementSleepMs = 0;
  KCollectSettings::Free();
  RemoveDatabase();
  SetStatcad(false);
  WriteSettings(settings);
}

}  // namespace statstest
