// statcs's exports with every allocation they make failing in turn: each call returns
// its failure value, no exception leaves it, and the library goes on working normally
// afterwards.
#include <gtest/gtest.h>

#include <functional>

#include "alloc_failure.h"
#include "fresh_store.h"
#include "sender.h"
#include "stats_testkit.h"

using namespace statstest;
using testsupport::AllocationSweep;
using testsupport::Sweep;

namespace {

BOOL Unreachable(const wchar_t*) {
  return FALSE;
}

class SenderGuard : public ::testing::Test {
 protected:
  void SetUp() override {
    Settings settings;
    settings.sas = "http://127.0.0.1:9/stats";
    settings.sasq = "http://127.0.0.1:9/plain";
    StartFreshStore(settings);
    statc_seams::SetConnectionCheck(Unreachable);
    // An empty table 39: a one-table upload has nothing to send and succeeds.
    KOperDB db;
    ASSERT_EQ(db.Open(), 1);
    ASSERT_EQ(db.CreateTable(39, L"nwstart"), 1);
  }
  void TearDown() override {
    UnitDllData();
    statc_seams::SetConnectionCheck(nullptr);
    statc_seams::Timing() = statc_seams::StoreTiming();
    RemoveSettings();
  }
};

TEST_F(SenderGuard, ExportsReturnTheirFailureValue) {
  struct Case {
    const char* name;
    std::function<int()> call;
    int failure, normal;
  };
  const Case cases[] = {
      {"SendDataOneTable", [] { return SendDataOneTable(39, 1); }, 0, 1},
      {"IsStatcUrlEnable", [] { return IsStatcUrlEnable(); }, 0, 1},
      // A run reports 1 whatever happened in it, and has always finished afterwards.
      {"SendStatc", [] { return SendStatc() * 10 + SendFinished(); }, 11, 11},
  };
  // A run in which an allocation failed returns the failure value, or the normal one
  // where the failing step is one the upload's own rules pass over; the failure value
  // must come back at least once, from the export's guard.
  for (const auto& c : cases) {
    int got = 0, failures = 0;
    AllocationSweep sweep;
    sweep.call = [&] { got = c.call(); };
    sweep.failed = [&](int nth) {
      if (got == c.failure) ++failures;
      EXPECT_TRUE(got == c.failure || got == c.normal)
          << c.name << " with allocation " << nth << " failing";
    };
    EXPECT_GT(Sweep(sweep), 0) << c.name << " makes no allocation to fail";
    EXPECT_GT(failures, 0) << c.name << " never returned its failure value";
    EXPECT_EQ(got, c.normal) << c.name << " once no allocation failed";
    EXPECT_EQ(c.call(), c.normal) << c.name << " afterwards";
  }
}

TEST_F(SenderGuard, UnitDllDataLetsNothingEscape) {
  AllocationSweep sweep;
  sweep.before = [] { KCollectSettings::Free(); };  // the export makes the object again
  sweep.call = [] { UnitDllData(); };
  EXPECT_GT(Sweep(sweep), 0);
  EXPECT_EQ(SendDataOneTable(39, 1), 1);
}

}  // namespace
