// The engine's packet path: counting, the traffic switch, the flat copy of a packet, the
// order of the filters, the settings read at start and the engine's own start-up.
#include <thread>

#include "harness.h"
#include "rules.h"

using namespace frames;

namespace {

class EngineTest : public BoundTest {
 protected:
  // Runs a frame through FilterPacket as a chain of buffers cut at the lengths in split, while In
  // and Out hand over a flat frame. With unmappable set, the last buffer of the chain cannot be
  // mapped.
  int JudgePacket(const Bytes& frame, const std::vector<size_t>& split, ULONG direction,
                  bool unmappable = false) {
    PNDIS_PACKET p = shim::MakePacket(frame, split);
    if (unmappable) p->Private.Tail->Unmappable = TRUE;
    int v;
    {
      // Limits the raised level to the filter call, so the packet is freed after it has ended.
      shim::AtDispatch d;
      v = Engine()->FilterPacket(Block(adapter_), p, direction);
    }
    shim::FreePacket(p);
    return v;
  }
  ULONGLONG Sent() { return KNdisFirewall::ReadCounter(&Block(adapter_)->BytesSent); }
  ULONGLONG Received() { return KNdisFirewall::ReadCounter(&Block(adapter_)->BytesReceived); }
};

TEST_F(EngineTest, EveryFrameIsCountedByDirection) {
  Bytes tcp = TcpFrame({}, {});
  Bytes arp = ArpFrame({});
  // NONE means that no filter decided and PASS that one did. The byte counts below include both
  // kinds.
  EXPECT_EQ(Out(tcp), VERDICT_NONE);
  EXPECT_EQ(Out(arp), VERDICT_PASS) << "ARP frames pass decided while the ARP module is off";
  EXPECT_EQ(In(tcp), VERDICT_NONE);
  EXPECT_EQ(Sent(), tcp.size() + arp.size());
  EXPECT_EQ(Received(), tcp.size());
}

TEST_F(EngineTest, CounterCarriesIntoTheHighHalf) {
  // Adding 0x20 to 0xFFFFFFF0 wraps the low half to 0x10 and carries 1 into the high half. The
  // verdict on the all-zero frame does not matter here.
  Block(adapter_)->BytesReceived = 0xFFFFFFF0ull;
  Bytes frame(0x20, 0);
  In(frame);
  EXPECT_EQ(Received(), 0x100000010ull);
}

TEST_F(EngineTest, CountersAddUpUnderConcurrentFrames) {
  Bytes frame = UdpFrame({}, {});
  const int kThreads = 4, kFrames = 250000;
  KAdapterBlock* block = Block(adapter_);
  // Counted from a value just below a carry into the high half.
  block->BytesSent = 0xFFFFFF00ull;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&] {
      // Each thread needs its own guard, since the raised level belongs to the thread that runs
      // the filter.
      shim::AtDispatch d;
      for (int i = 0; i < kFrames; ++i)
        Engine()->FilterFrame(block, frame.data(), (ULONG)frame.size(), DIRECTION_SEND);
    });
  for (auto& t : threads) t.join();
  // An exact total over a million frames: a single lost addition or carry makes it differ.
  EXPECT_EQ(Sent(), 0xFFFFFF00ull + (ULONGLONG)kThreads * kFrames * frame.size());
}

TEST_F(EngineTest, ShortFramesPassWhileTrafficIsAllowed) {
  // An Ethernet header has 14 bytes, so 13 is the longest frame without a full one. Such frames
  // are left undecided on both paths instead of being parsed.
  for (size_t n : {1u, 13u}) {
    EXPECT_EQ(JudgePacket(Bytes(n, 0x08), {}, DIRECTION_RECEIVE), VERDICT_NONE) << n;
    EXPECT_EQ(In(Bytes(n, 0x08)), VERDICT_NONE) << n;
  }
}

TEST_F(EngineTest, BlockingTrafficDropsEverythingOnBothPaths) {
  ASSERT_EQ(Ioctl(IOCTL_NDISGATE_BLOCK_TRAFFIC), 0);
  // Includes an ARP frame, which otherwise passes, and a 5-byte stub too short to parse: the
  // switch is applied before the content is looked at.
  std::vector<Bytes> all = {TcpFrame({}, {}), ArpFrame({}), Bytes(5, 0), IcmpFrame({}, 8, 0)};
  for (auto& f : all) {
    EXPECT_EQ(JudgePacket(f, {}, DIRECTION_SEND), VERDICT_DROP);
    EXPECT_EQ(JudgePacket(f, {}, DIRECTION_RECEIVE), VERDICT_DROP);
  }
  EXPECT_EQ(Sent(), 0u) << "a packet dropped before its copy is not counted";
  // Out reaches FilterFrame, which counts before it looks at the switch; FilterPacket looks at the
  // switch first and never gets to the count.
  for (auto& f : all) EXPECT_EQ(Out(f), VERDICT_DROP);
  EXPECT_GT(Sent(), 0u) << "a frame dropped by FilterFrame is counted";
  ASSERT_EQ(Ioctl(IOCTL_NDISGATE_ALLOW_TRAFFIC), 0);
  EXPECT_EQ(JudgePacket(TcpFrame({}, {}), {}, DIRECTION_SEND), VERDICT_NONE);
  EXPECT_EQ(Out(ArpFrame({})), VERDICT_PASS);
}

TEST_F(EngineTest, PacketSplitOverBuffersIsJudgedWhole) {
  ASSERT_EQ(SetValue(IOCTL_NDISGATE_SET_MODULE_MASK, MODULE_ADV), 0);
  rules::AdvRule rule(1, ADVRULE_PROTO_TCP, NDISGATE_DIR_BOTH);
  // Six bytes expected at the very start of the TCP payload.
  rule.String(0, {'G', 'E', 'T', ' ', '/', 'x'});
  ASSERT_EQ(Ioctl(IOCTL_NDISGATE_ADD_ADV_RULE, rule.bytes().data(), (ULONG)rule.bytes().size()), 0);
  Tcp tcp;
  tcp.payload = {'G', 'E', 'T', ' ', '/', 'x', 'y'};
  Bytes frame = TcpFrame({}, tcp);
  shim::SetGuardedPool(true);  // the flat copy ends at a page end
  // With minimal headers the payload starts at byte 54 of 61. The cuts fall between headers, after
  // single bytes, just before the payload and, with 56, inside the pattern after two of its
  // characters. A filter that saw only one buffer would miss some of these.
  for (auto split :
       std::vector<std::vector<size_t>>{{}, {14}, {14, 20, 20}, {1, 1, 1, 1}, {50, 3}, {56}})
    EXPECT_EQ(JudgePacket(frame, split, DIRECTION_SEND), VERDICT_DROP) << split.size();
  // Changes the pattern's last character. As a failed copy also ends in a drop, this pass shows
  // that the drops above came from a match.
  tcp.payload[5] = 'z';
  EXPECT_EQ(JudgePacket(TcpFrame({}, tcp), {20, 20}, DIRECTION_SEND), VERDICT_NONE);
}

TEST_F(EngineTest, UnjudgedPacketIsDropped) {
  Bytes frame = TcpFrame({}, {});
  EXPECT_EQ(JudgePacket(frame, {20, 20}, DIRECTION_RECEIVE, /*unmappable=*/true), VERDICT_DROP)
      << "a buffer that cannot be mapped";
  // Skips no allocation and fails one, so only the next packet is affected and the one after it is
  // judged normally again.
  shim::FailAllocations(NDISGATE_TAG, 0, 1);
  EXPECT_EQ(JudgePacket(frame, {}, DIRECTION_RECEIVE), VERDICT_DROP)
      << "no memory for the flat copy";
  EXPECT_EQ(JudgePacket(frame, {}, DIRECTION_RECEIVE), VERDICT_NONE);
}

TEST_F(EngineTest, FiltersAreAskedArpThenPatternThenIpRules) {
  ASSERT_EQ(SetValue(IOCTL_NDISGATE_SET_MODULE_MASK, MODULE_ADV | MODULE_IP), 0);
  // Events are fetched to learn which filter decided, so both rule filters must be allowed to
  // report.
  semaphore_ = AttachClientSemaphore(NOTIFY_IP | NOTIFY_ADV);
  // An IP rule that passes and reports every TCP frame.
  KIpRule pass = rules::IpRule(1, IPRULE_CLASS_TCP, NDISGATE_DIR_BOTH, 0x1);
  ASSERT_EQ(Ioctl(IOCTL_NDISGATE_ADD_IP_RULE, &pass, sizeof(pass)), 0);
  Tcp tcp;
  tcp.payload = {0xAB, 0xCD};
  EXPECT_EQ(Out(TcpFrame({}, tcp)), VERDICT_PASS);
  auto events = FetchEvents();
  ASSERT_EQ(events.size(), 1u);
  // Reason 0 marks the event of the IP rule here, unlike the pattern reason expected further down.
  EXPECT_EQ(events[0].reason, 0u);

  // A pattern rule drops the frame first; the IP rule is not asked.
  rules::AdvRule rule(2, ADVRULE_PROTO_TCP, NDISGATE_DIR_BOTH);
  // The payload bytes AB CD compare equal to 0xABCD, so the two bytes are read in network order.
  rule.Value(ADVCOND_EQ16, 0, 0xABCD);
  ASSERT_EQ(Ioctl(IOCTL_NDISGATE_ADD_ADV_RULE, rule.bytes().data(), (ULONG)rule.bytes().size()), 0);
  EXPECT_EQ(Out(TcpFrame({}, tcp)), VERDICT_DROP);
  // A single event with the pattern reason shows the order: had the IP rule been asked first, the
  // verdict would have been PASS and the reason 0.
  events = FetchEvents();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].reason, ADV_REASON_PATTERN);

  // An ARP frame is decided by the ARP guard whatever the other modules hold.
  EXPECT_EQ(Out(ArpFrame({})), VERDICT_PASS);
}

TEST_F(EngineTest, WithModuleMaskZeroEveryFramePasses) {
  // Rules and flags are stored although their modules are off. They are chosen to hit these
  // frames, so an undecided verdict can only come from the mask.
  KIpRule drop = rules::IpRule(1, IPRULE_CLASS_ANY, NDISGATE_DIR_BOTH, IPRULE_ACTION_DROP);
  ASSERT_EQ(Ioctl(IOCTL_NDISGATE_ADD_IP_RULE, &drop, sizeof(drop)), 0);
  rules::AdvRule rule(2, ADVRULE_PROTO_UDP, NDISGATE_DIR_BOTH);
  // The range 0 to 0xFF accepts any first payload byte, and the UDP frame below carries three
  // bytes so that there is one to test.
  rule.Untested(9).Value(ADVCOND_RANGE8, 0, 0, 0xFF);
  ASSERT_EQ(Ioctl(IOCTL_NDISGATE_ADD_ADV_RULE, rule.bytes().data(), (ULONG)rule.bytes().size()), 0);
  ASSERT_EQ(SetValue(IOCTL_NDISGATE_SET_ARP_FLAGS, 0x1F), 0);
  Udp udp;
  udp.payload = {1, 2, 3};
  for (auto& f : {TcpFrame({}, {}), UdpFrame({}, udp), IcmpFrame({}, 8, 0),
                  IgmpFrame({}, 0x16, Ip(224, 0, 0, 1))}) {
    EXPECT_EQ(Out(f), VERDICT_NONE);
    EXPECT_EQ(In(f), VERDICT_NONE);
  }
  Arp arp;
  arp.senderMac = MacOf({9, 9, 9, 9, 9, 9});  // would fail the outgoing sender check
  EXPECT_EQ(Out(ArpFrame(arp)), VERDICT_PASS);
  EXPECT_EQ(In(ArpFrame(arp)), VERDICT_PASS);
}

// ---- settings and start-up -------------------------------------------------------------------

class ConfiguredEngineTest : public DriverTest {
 protected:
  // Puts the values into the registry before the first binding, whose engine start reads them.
  void Configure() override {
    shim::RegSetDword(kServiceKey, L"Enable", MODULE_IP | MODULE_ARP);
    shim::RegSetDword(kServiceKey, L"LoadModule", 7);
    shim::RegSetDword(kServiceKey, L"ArpBlock", 3);
  }
};

TEST_F(ConfiguredEngineTest, ServiceValuesSeedTheEngine) {
  AddBound(L"{0F0F0F0F-0000-0000-0000-000000000001}");
  ASSERT_NE(Engine(), nullptr);
  EXPECT_EQ((ULONG)Engine()->ModuleMask, MODULE_IP | MODULE_ARP);
  EXPECT_EQ(Engine()->LoadModule, 7);
  EXPECT_EQ(Engine()->ArpBlock, 3u);
  // Configure sets no value for these two, so they show the engine's own defaults next to the
  // configured ones.
  EXPECT_EQ(Engine()->TrafficAllowed, 1);
  EXPECT_EQ(Engine()->NotifyMask, 0u);
}

class OddConfigEngineTest : public DriverTest {
 protected:
  void Configure() override {
    shim::RegSetString(kServiceKey, L"Enable", L"256");  // not a REG_DWORD
    // The type is right but the data has two bytes instead of four. Together with the string above
    // and the absent ArpBlock this covers a wrong type, a wrong size and a missing value.
    shim::RegSetRaw(kServiceKey, L"LoadModule", REG_DWORD, {1, 2});
  }
};

TEST_F(OddConfigEngineTest, ValuesOfTheWrongKindKeepTheDefaults) {
  AddBound(L"{0F0F0F0F-0000-0000-0000-000000000002}");
  ASSERT_NE(Engine(), nullptr);
  EXPECT_EQ(Engine()->ModuleMask, 0);
  // The default is -1 and not 0, so an engine that took over the two bytes or a zeroed buffer
  // would be noticed.
  EXPECT_EQ(Engine()->LoadModule, -1);
  EXPECT_EQ(Engine()->ArpBlock, 0u);
}

// Every allocation of the engine's start can fail: no engine then, one error-log entry,
// nothing left behind, and the next first binding tries again.
TEST_F(DriverTest, FailedEngineStartLeavesNothingAndIsRetried) {
  int failures = 0;
  // Each round lets skip allocations succeed and fails the next one, moving the failure through
  // the start until it lies beyond it and an engine exists. Starting the suffix at 10 keeps it two
  // digits long, so each GUID stays well formed.
  for (int skip = 0; skip < 40; ++skip) {
    shim::FailAllocations(NDISGATE_TAG, skip, 1);
    shim::LowerAdapter* a =
        AddBound(L"{0E0E0E0E-0000-0000-0000-0000000000" + std::to_wstring(10 + skip) + L"}");
    shim::FailAllocations(0, 0, 0);
    if (Engine()) {
      UnbindAll();
      break;
    }
    ++failures;
    EXPECT_FALSE(shim::DeviceRegistered()) << skip;
    EXPECT_EQ(shim::LiveSystemThreads(), 0) << skip;
    // An ASSERT, because back() on an empty log below would be undefined.
    ASSERT_EQ(shim::ndis().errorLog.size(), (size_t)failures) << skip;
    EXPECT_EQ(shim::ndis().errorLog.back().code, (NDIS_ERROR_CODE)NDIS_ERROR_CODE_DRIVER_FAILURE);
    EXPECT_EQ(shim::ndis().errorLog.back().handle, (NDIS_HANDLE)a->miniport);
    // Brings the number of bindings back to 0, which the next round needs for the creation to be
    // tried again.
    UnbindAll();
    EXPECT_EQ(shim::LiveAllocations(NDISGATE_TAG), 1u)
        << "only the registry path copy stays; skip " << skip;
  }
  EXPECT_GE(failures, 6) << "engine, security, queue, ARP guard, pattern and IP filter";
  // The loop unbound every adapter before it ended, so this also shows that the engine outlives
  // the last binding.
  ASSERT_NE(Engine(), nullptr) << "the creation is tried again when the count rises from 0";
}

TEST_F(DriverTest, DeviceThatCannotRegisterFailsTheStart) {
  // The engine is not kept without its device: a failed registration undoes the whole start and is
  // logged once, like a failed allocation.
  shim::ndis().registerDeviceStatus = NDIS_STATUS_RESOURCES;
  AddBound(L"{0D0D0D0D-0000-0000-0000-000000000001}");
  EXPECT_EQ(Engine(), nullptr);
  EXPECT_EQ(shim::ndis().errorLog.size(), 1u);
}

}  // namespace
