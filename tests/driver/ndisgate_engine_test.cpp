// The engine's packet path: counting, the traffic switch and the order of the filters.
#include "harness.h"

using namespace frames;

class EngineTest : public DriverTest {};

TEST_F(EngineTest, FirstBindingCreatesTheEngine) {
  EXPECT_EQ(Engine(), nullptr);
  shim::LowerAdapter* a = AddBound(L"{11111111-2222-3333-4444-555555555555}");
  ASSERT_NE(Engine(), nullptr);
  EXPECT_EQ(Judge(a, TcpFrame({}, {}), DIRECTION_SEND), VERDICT_NONE);
}
