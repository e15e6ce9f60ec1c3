// statcc's exports and its collecting interface with every allocation they make failing
// in turn: each call returns its failure value, no exception leaves it, and the library
// goes on working normally afterwards.
#include <gtest/gtest.h>

#include <functional>

#include "alloc_failure.h"
#include "collector.h"
#include "fresh_store.h"
#include "stats_testkit.h"

using namespace statstest;
using testsupport::AllocationSweep;
using testsupport::Sweep;

namespace {

// Longer than a string keeps in place, so making its registry key allocates.
const wchar_t kLongId[] = L"an-identifier-of-some-length";

time_t FixedClock() {
  return 1234567890;
}

class CollectorGuard : public ::testing::Test {
 protected:
  void SetUp() override {
    StartFreshStore(Settings());
    statc_seams::SetClock(FixedClock);
    SetVersionTypes(-1);
  }
  void TearDown() override {
    ReleaseInstance(39);
    ReleaseInstanceByID(40, kLongId);
    statc_seams::SetClock(nullptr);
    statc_seams::Timing() = statc_seams::StoreTiming();
    KCollectSettings::Free();
    RemoveSettings();
  }

  // Sweeps `call`. A run in which an allocation failed returns `failure`, or `normal`
  // where the failing step is one the library's own rules pass over (a SetData that
  // fails leaves Commit nothing to store, which it reports as done); the failure value
  // must come back at least once, from the export's guard. Then `call` runs unarmed.
  template <class R>
  void Expect(const char* name, const std::function<R()>& call, R failure, R normal,
              const std::function<void()>& before = nullptr) {
    R got{};
    int failures = 0;
    AllocationSweep sweep;
    sweep.before = before;
    sweep.call = [&] { got = call(); };
    sweep.failed = [&](int nth) {
      if (got == failure) ++failures;
      EXPECT_TRUE(got == failure || got == normal)
          << name << " with allocation " << nth << " failing";
    };
    EXPECT_GT(Sweep(sweep), 0) << name << " makes no allocation to fail";
    EXPECT_GT(failures, 0) << name << " never returned its failure value";
    EXPECT_EQ(got, normal) << name << " once no allocation failed";
    if (before) before();
    EXPECT_EQ(call(), normal) << name << " afterwards";
  }
};

TEST_F(CollectorGuard, ExportsReturnTheirFailureValue) {
  struct Case {
    const char* name;
    std::function<int()> call;
  };
  const Case cases[] = {
      {"AddAllData", [] { return AddAllData(1, 39, L"nwstart=1,type=3"); }},
      {"AddAllDataByID", [] { return AddAllDataByID(1, 40, L"id7", L"choice=2"); }},
      {"IsStatcUrlEnable", [] { return IsStatcUrlEnable(); }},
  };
  for (const auto& c : cases) Expect<int>(c.name, c.call, 0, 1);
  EXPECT_GE(Count(L"TrayStartTable"), 2);  // the completed runs stored their rows

  // A new instance each run: the registry keeps none between them.
  Expect<int>(
      "GetStatcInstance", [] { return GetStatcInstance(39) ? 1 : 0; }, 0, 1,
      [] { ReleaseInstance(39); });
  Expect<int>(
      "GetStatcInstanceByID", [] { return GetStatcInstanceByID(40, kLongId) ? 1 : 0; }, 0, 1,
      [] { ReleaseInstanceByID(40, kLongId); });
}

TEST_F(CollectorGuard, ExportsWithoutAResultLetNothingEscape) {
  ASSERT_EQ(AddAllData(1, 39, L"nwstart=1"), 1);
  struct Case {
    const char* name;
    std::function<void()> call;
  };
  // Each run finds an instance to release and a settings object to make.
  const auto prepare = [] {
    GetStatcInstanceByID(40, kLongId);
    KCollectSettings::Free();
  };
  const Case cases[] = {
      {"ReleaseInstanceByID", [] { ReleaseInstanceByID(40, kLongId); }},
      {"Updata", [] { Updata(); }},
      {"UnitDllData", [] { UnitDllData(); }},
      {"UnitDllDataAndSave", [] { UnitDllDataAndSave(); }},
  };
  for (const auto& c : cases) {
    AllocationSweep sweep;
    sweep.before = prepare;
    sweep.call = c.call;
    EXPECT_GT(Sweep(sweep), 0) << c.name << " makes no allocation to fail";
  }
  EXPECT_EQ(AddAllData(1, 39, L"nwstart=2"), 1);
  EXPECT_EQ(Count(L"TrayStartTable"), 2);
}

TEST_F(CollectorGuard, InterfaceMethodsReturnTheirFailureValue) {
  ASSERT_EQ(AddAllData(1, 39, L"nwstart=1"), 1);
  IStatcCollect* c = GetStatcInstance(39);
  ASSERT_NE(c, nullptr);
  wchar_t buffer[64];
  int size = 0, count = 0;
  const auto begun = [c] { c->Begin(1); };
  const auto filled = [c] {
    c->Begin(1);
    c->SetData(L"nwstart=7");
  };
  Expect<int>(
      "Begin", [c] { return c->Begin(1); }, 0, 1);
  Expect<int>(
      "SetData", [c] { return c->SetData(L"nwstart=7"); }, 0, 1);
  Expect<int>(
      "Commit", [c] { return c->Commit(); }, 0, 1, filled);
  Expect<int>(
      "GetValue",
      [&] {
        size = 64;
        return c->GetValue(L"nwstart", buffer, &size, &count);
      },
      0, 1, begun);
  Expect<int>(
      "SetValue", [c] { return c->SetValue(L"nwstart", L"9"); }, 0, 1, begun);
  c->Begin(1);
  size = 64;
  ASSERT_EQ(c->GetValue(L"nwstart", buffer, &size, &count), 1);
  std::wstring nines = L"9";  // SetValue set the column of every row
  for (int i = 1; i < count; ++i) nines += L",9";
  EXPECT_EQ(buffer, nines);
  EXPECT_EQ(count, Count(L"TrayStartTable"));
}

}  // namespace
