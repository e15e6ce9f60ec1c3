// The ARP guard: outgoing and incoming checks, gateway learning, the client's table, ARP
// events, the announce thread, and the adapters' addresses read from the TCP/IP settings.
#include "harness.h"
#include "rules.h"

using namespace frames;

namespace {

// The engine's two system threads (the address thread and the announce thread) wait on
// the shim's manual clock here: time moves only when a test moves it, and a test waits
// for the threads to settle instead of sleeping.
class ManualClock : public ::testing::Environment {
 public:
  // A global environment is set up before the first test and torn down after the last, so no
  // engine thread of a test starts on the real clock.
  void SetUp() override { shim::SetManualClock(true); }
  void TearDown() override { shim::SetManualClock(false); }
};
// Registration has to happen before RUN_ALL_TESTS, which the initializer of a namespace-scope
// variable ensures. googletest takes ownership of the object and deletes it, so nothing here may
// do so.
const ::testing::Environment* const g_manualClock =
    ::testing::AddGlobalTestEnvironment(new ManualClock);

// Has to equal the number of engine threads that wait on the clock. Change it together with the
// engine's threads, or Settle waits for the wrong number of them.
constexpr int kSystemThreads = 2;

// Both system threads have done what the last change asked of them and wait again.
void Settle() {
  // A failed ASSERT returns from Settle alone. The calling test is marked as failed but goes on
  // running.
  ASSERT_TRUE(shim::SettleTimedWaits(kSystemThreads)) << "a system thread does not settle";
}

// Moves the clock on by `ms` in steps of `step` ms, the threads settling after each.
void RunFor(DWORD ms, DWORD step = 5) {
  // The steps are small so that a thread with a short wait can wake, work and wait again many
  // times; one jump of 500 ms could pass for a single wake-up. A time that is not a multiple of
  // `step` is rounded up: 7 ms in steps of 5 moves the clock by 10.
  for (DWORD t = 0; t < ms; t += step) {
    shim::AdvanceClock(step);
    Settle();
  }
}

// The addresses here are in host order. The engine and the client's table hold them in network
// order, so they go through Net on the way in.
const uint32_t kLocal = Ip(192, 168, 1, 10);
const uint32_t kLocal2 = Ip(169, 254, 7, 7);
const uint32_t kGateway = Ip(192, 168, 1, 1);
const uint32_t kHostB = Ip(192, 168, 1, 20);
const Mac kGatewayMac = MacOf({0x00, 0x11, 0x22, 0x33, 0x44, 0x55});
// Differs from the gateway's MAC in the last byte alone, so a comparison that stops early would
// take the two for equal.
const Mac kOtherMac = MacOf({0x00, 0x11, 0x22, 0x33, 0x44, 0x66});
// A zero MAC stands for "not known" in an adapter's block and for the unanswered question in a
// normal ARP request.
const Mac kZero = MacOf({0, 0, 0, 0, 0, 0});

// Runs each test on a bound adapter with the ARP module as the one enabled module. Tests set
// addresses, flags and table and then judge frames. VERDICT_PASS means the guard has decided and
// later filters are not asked; VERDICT_NONE means it has no opinion.
class ArpTest : public BoundTest {
 protected:
  void SetUp() override {
    BoundTest::SetUp();
    ASSERT_EQ(SetValue(IOCTL_NDISGATE_SET_MODULE_MASK, MODULE_ARP), 0);
    // The adapter exists only after the base SetUp, so its MAC can be copied no earlier than here.
    own_ = Mac(adapter_->mac, adapter_->mac + 6);
  }
  // Hands the addresses straight to the engine, without going through the registry. Zero means
  // that there is no such address.
  void SetAddresses(uint32_t local1, uint32_t local2, uint32_t gateway) {
    ULONG local[2] = {Net(local1), Net(local2)};
    Engine()->SetAdapterIp(Block(adapter_), local, Net(gateway));
  }
  Mac GatewayMac() { return Mac(Block(adapter_)->GatewayMac, Block(adapter_)->GatewayMac + 6); }
  // The driver gets the records as one array and learns their number from the byte length. A table
  // that is accepted replaces the previous one as a whole.
  NTSTATUS SetTable(const std::vector<KArpEntry>& table) {
    return Ioctl(IOCTL_NDISGATE_SET_ARP_TABLE, table.data(),
                 (ULONG)(table.size() * sizeof(KArpEntry)));
  }
  // A reply arriving from `ip` with `mac`.
  Bytes Reply(uint32_t ip, const Mac& mac) {
    // An ordinary reply addressed to this host: opcode 2, with the adapter's MAC both as ARP
    // target and as Ethernet destination. Tests vary the sender pair, which is what the incoming
    // checks look at.
    Arp a;
    a.op = 2;
    a.senderMac = mac;
    a.senderIp = ip;
    a.targetMac = own_;
    a.targetIp = kLocal;
    a.ethDst = own_;
    return ArpFrame(a);
  }
  // A request the host sends for `ip`.
  Bytes Request(uint32_t ip, const Mac& targetMac = kZero) {
    // A zero target MAC makes this an ordinary question. Any other value makes it a directed
    // request, whose MAC the outgoing checks compare with what they know.
    Arp a;
    a.op = 1;
    a.senderMac = own_;
    a.senderIp = kLocal;
    a.targetMac = targetMac;
    a.targetIp = ip;
    return ArpFrame(a);
  }
  Mac own_;
};

TEST_F(ArpTest, TableHostWithAnotherMacIsBlocked) {
  SetAddresses(kLocal, 0, kGateway);
  ASSERT_EQ(SetValue(IOCTL_NDISGATE_SET_ARP_FLAGS, ARP_CHECK_INCOMING), 0);
  // The table ties host B to kGatewayMac. The value is just a MAC here and has nothing to do with
  // the gateway's address.
  ASSERT_EQ(SetTable({rules::ArpEntry(kGatewayMac, Net(kHostB))}), 0);
  semaphore_ = AttachClientSemaphore(NOTIFY_ARP);
  EXPECT_EQ(In(Reply(kHostB, kOtherMac)), VERDICT_DROP);
  EXPECT_EQ(In(Reply(kHostB, kGatewayMac)), VERDICT_PASS);
  EXPECT_EQ(In(Reply(kHostB, kZero)), VERDICT_DROP) << "a zero sender MAC never agrees";
  EXPECT_EQ(In(Reply(Ip(192, 168, 1, 99), kOtherMac)), VERDICT_NONE)
      << "not in the table, not strict";
  auto events = FetchEvents();
  // The two drops are reported. The frame that passed and the one left undecided give no event.
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].reason, ARP_REASON_IN_TABLE);
  EXPECT_EQ(events[1].reason, ARP_REASON_IN_TABLE);
}

TEST_F(ArpTest, BlockEventCarriesTheFrame) {
  SetAddresses(kLocal, 0, kGateway);
  ASSERT_EQ(SetValue(IOCTL_NDISGATE_SET_ARP_FLAGS, ARP_CHECK_INCOMING), 0);
  ASSERT_EQ(SetTable({rules::ArpEntry(kGatewayMac, Net(kHostB))}), 0);
  semaphore_ = AttachClientSemaphore(NOTIFY_ARP);
  Bytes frame = Reply(kHostB, kOtherMac);
  ASSERT_EQ(In(frame), VERDICT_DROP);
  auto events = FetchEvents();
  ASSERT_EQ(events.size(), 1u);
  const uint8_t* e = (const uint8_t*)&events[0];
  const uint8_t id[16] = NDISGATE_ARP_EVENT_ID;
  // An ARP block comes from no client rule, so the event carries a fixed id where a pattern block
  // carries its rule's id.
  EXPECT_EQ(0, std::memcmp(e, id, 16));
  // Direction 2 is incoming; outgoing blocks carry 1, as
  // StrictFlagBlocksAddressesMissingFromTheTable shows.
  EXPECT_EQ(events[0].direction, 2u);
  EXPECT_EQ(events[0].action, 1u);
  EXPECT_EQ(events[0].reason, ARP_REASON_IN_TABLE);
  EXPECT_EQ(0, std::memcmp(e + 41, frame.data(), 6)) << "Ethernet destination";
  // Frame byte 22 is 14 bytes of Ethernet header plus 8 of fixed ARP fields. From there, sender
  // MAC and address and target MAC and address take 6 + 4 + 6 + 4 = 20 bytes and fill the event up
  // to its last byte, 72.
  EXPECT_EQ(0, std::memcmp(e + 53, frame.data() + 22, 20)) << "sender and target of the frame";
  for (int i : {16, 17, 18, 19, 20, 21, 24, 25, 28, 47, 52}) EXPECT_EQ(e[i], 0) << i;
  EXPECT_EQ(events[0].detail.arp.senderIp, Net(kHostB));
  EXPECT_EQ(events[0].detail.arp.targetIp, Net(kLocal));
}

TEST_F(ArpTest, FirstArpFromTheGatewayTeachesItsMac) {
  SetAddresses(kLocal, 0, kGateway);
  ASSERT_EQ(SetValue(IOCTL_NDISGATE_SET_ARP_FLAGS, ARP_CHECK_INCOMING), 0);
  // This frame comes first, while no MAC is known. Had the zero been stored, the gateway would
  // still count as unknown or be tied to a MAC that no host has.
  EXPECT_EQ(In(Reply(kGateway, kZero)), VERDICT_DROP) << "a zero MAC is never learned";
  EXPECT_EQ(GatewayMac(), kZero);
  // The first usable MAC is taken on trust, so the frame that brings it gets no verdict. From the
  // next frame on, the gateway has to show the same MAC.
  EXPECT_EQ(In(Reply(kGateway, kGatewayMac)), VERDICT_NONE) << "the learning frame is not judged";
  EXPECT_EQ(GatewayMac(), kGatewayMac);
  EXPECT_EQ(In(Reply(kGateway, kGatewayMac)), VERDICT_PASS);
  // Attached only now, so the drop of the zero MAC above is not among the events counted at the
  // end.
  semaphore_ = AttachClientSemaphore(NOTIFY_ARP);
  EXPECT_EQ(In(Reply(kGateway, kOtherMac)), VERDICT_DROP);
  EXPECT_EQ(GatewayMac(), kGatewayMac) << "learning never replaces a known MAC";
  // The strict flag without ARP_CHECK_INCOMING is enough to have incoming frames checked against
  // the gateway's MAC.
  ASSERT_EQ(SetValue(IOCTL_NDISGATE_SET_ARP_FLAGS, ARP_CHECK_STRICT), 0);
  EXPECT_EQ(In(Reply(kGateway, kOtherMac)), VERDICT_DROP);
  ASSERT_EQ(SetValue(IOCTL_NDISGATE_SET_ARP_FLAGS, 0), 0);
  EXPECT_EQ(In(Reply(kGateway, kOtherMac)), VERDICT_PASS) << "no incoming checks";
  auto events = FetchEvents();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].reason, ARP_REASON_IN_GATEWAY);
}

TEST_F(ArpTest, LearningWorksWithTheModuleOff) {
  SetAddresses(kLocal, 0, kGateway);
  // With the module bit cleared, the flags set next have no effect on verdicts. The guard still
  // watches incoming ARP for the gateway's MAC, so the MAC is already known when the module is
  // switched on.
  ASSERT_EQ(SetValue(IOCTL_NDISGATE_SET_MODULE_MASK, 0), 0);
  ASSERT_EQ(SetValue(IOCTL_NDISGATE_SET_ARP_FLAGS, 0x1F), 0);
  EXPECT_EQ(In(Reply(kGateway, kGatewayMac)), VERDICT_NONE);
  EXPECT_EQ(GatewayMac(), kGatewayMac);
  EXPECT_EQ(In(Reply(kGateway, kOtherMac)), VERDICT_PASS) << "decided, later filters not asked";
  EXPECT_EQ(Out(Request(kGateway, kOtherMac)), VERDICT_PASS);
}

TEST_F(ArpTest, StrictFlagBlocksAddressesMissingFromTheTable) {
  // No gateway is set, so the table is the one source that can vouch for host B.
  SetAddresses(kLocal, 0, 0);
  semaphore_ = AttachClientSemaphore(NOTIFY_ARP);
  ASSERT_EQ(SetValue(IOCTL_NDISGATE_SET_ARP_FLAGS, ARP_CHECK_OUTGOING | ARP_CHECK_STRICT), 0);
  // The table is still empty here. Under the strict flag that blocks both asking for an address
  // and hearing from it, where without the flag the verdict would be VERDICT_NONE.
  EXPECT_EQ(Out(Request(kHostB)), VERDICT_DROP);
  EXPECT_EQ(In(Reply(kHostB, kOtherMac)), VERDICT_DROP);
  ASSERT_EQ(SetTable({rules::ArpEntry(kOtherMac, Net(kHostB))}), 0);
  // The request's target MAC is zero, which does not contradict the table: it is enough that the
  // address is listed.
  EXPECT_EQ(Out(Request(kHostB)), VERDICT_PASS);
  EXPECT_EQ(In(Reply(kHostB, kOtherMac)), VERDICT_PASS);
  auto events = FetchEvents();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].reason, ARP_REASON_OUT_NOT_IN_TABLE);
  EXPECT_EQ(events[0].direction, 1u);
  EXPECT_EQ(events[1].reason, ARP_REASON_IN_NOT_IN_TABLE);
}

TEST_F(ArpTest, OutgoingChecks) {
  SetAddresses(kLocal, kLocal2, kGateway);
  ASSERT_EQ(SetValue(IOCTL_NDISGATE_SET_ARP_FLAGS, ARP_CHECK_OUTGOING), 0);
  ASSERT_EQ(SetTable({rules::ArpEntry(kOtherMac, Net(kHostB))}), 0);
  Block(adapter_)->GatewayMac[0] = 0;  // unknown gateway MAC
  struct Case {
    const char* name;
    Arp arp;
    int verdict;
  };
  // Sets the four fields that the outgoing checks compare and leaves the others at the defaults of
  // Arp.
  auto request = [&](const Mac& senderMac, uint32_t senderIp, uint32_t targetIp,
                     const Mac& targetMac) {
    Arp a;
    a.senderMac = senderMac;
    a.senderIp = senderIp;
    a.targetIp = targetIp;
    a.targetMac = targetMac;
    return a;
  };
  std::vector<Case> before = {
      {"sender MAC not ours", request(kOtherMac, kLocal, kHostB, kZero), VERDICT_DROP},
      {"sender address not ours", request(own_, Ip(10, 1, 1, 1), kHostB, kZero), VERDICT_DROP},
      {"second local address", request(own_, kLocal2, kHostB, kZero), VERDICT_PASS},
      {"probe from 0.0.0.0", request(own_, 0, kHostB, kZero), VERDICT_PASS},
      {"gateway, MAC unknown, request", request(own_, kLocal, kGateway, kZero), VERDICT_PASS},
      {"gateway, MAC unknown, directed", request(own_, kLocal, kGateway, kGatewayMac),
       VERDICT_DROP},
      {"table host, its MAC", request(own_, kLocal, kHostB, kOtherMac), VERDICT_PASS},
      {"table host, another MAC", request(own_, kLocal, kHostB, kGatewayMac), VERDICT_DROP},
      {"unknown host", request(own_, kLocal, Ip(192, 168, 1, 77), kGatewayMac), VERDICT_NONE},
  };
  for (auto& c : before) EXPECT_EQ(Out(ArpFrame(c.arp)), c.verdict) << c.name;
  // Teaches the gateway's MAC for the three cases that follow. Learning works here although just
  // the outgoing checks are switched on.
  ASSERT_EQ(In(Reply(kGateway, kGatewayMac)), VERDICT_NONE);  // learned
  EXPECT_EQ(Out(ArpFrame(request(own_, kLocal, kGateway, kGatewayMac))), VERDICT_PASS);
  EXPECT_EQ(Out(ArpFrame(request(own_, kLocal, kGateway, kOtherMac))), VERDICT_DROP);
  // Asking for the gateway stays allowed after its MAC is known, since a zero target MAC claims
  // nothing.
  EXPECT_EQ(Out(ArpFrame(request(own_, kLocal, kGateway, kZero))), VERDICT_PASS);
  // Attached after the table of cases, so that the list holds just the next three blocks. Each
  // frame breaks one check, which ties every reason to its cause.
  semaphore_ = AttachClientSemaphore(NOTIFY_ARP);
  Out(ArpFrame(request(kOtherMac, kLocal, kHostB, kZero)));
  Out(ArpFrame(request(own_, kLocal, kGateway, kOtherMac)));
  Out(ArpFrame(request(own_, kLocal, kHostB, kGatewayMac)));
  auto events = FetchEvents();
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0].reason, ARP_REASON_OUT_SENDER);
  EXPECT_EQ(events[1].reason, ARP_REASON_OUT_GATEWAY);
  EXPECT_EQ(events[2].reason, ARP_REASON_OUT_TABLE);
}

TEST_F(ArpTest, ConflictCheckGuardsOurAddresses) {
  SetAddresses(kLocal, kLocal2, kGateway);
  ASSERT_EQ(SetValue(IOCTL_NDISGATE_SET_ARP_FLAGS, ARP_CHECK_CONFLICT), 0);
  semaphore_ = AttachClientSemaphore(NOTIFY_ARP);
  // Another machine claims one of this host's addresses. Both local addresses are guarded, the
  // second one as well as the first.
  EXPECT_EQ(In(Reply(kLocal, kOtherMac)), VERDICT_DROP);
  EXPECT_EQ(In(Reply(kLocal2, kOtherMac)), VERDICT_DROP);
  // The sender address is ours, but so is the MAC, so this is no conflict.
  EXPECT_EQ(In(Reply(kLocal, own_)), VERDICT_PASS) << "our own frame coming back";
  EXPECT_EQ(In(Reply(kHostB, kOtherMac)), VERDICT_PASS) << "no gateway or table checks";
  auto events = FetchEvents();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].reason, ARP_REASON_IN_CONFLICT);
}

TEST_F(ArpTest, TableWithTwoRecordsForOneAddressKeepsTheSecond) {
  SetAddresses(kLocal, 0, kGateway);
  ASSERT_EQ(SetValue(IOCTL_NDISGATE_SET_ARP_FLAGS, ARP_CHECK_INCOMING), 0);
  // Both records name host B. The later one wins, so a client that appends a correction to its
  // table gets the corrected MAC.
  ASSERT_EQ(SetTable({rules::ArpEntry(kGatewayMac, Net(kHostB)),
                      rules::ArpEntry(kOtherMac, Net(kHostB))}),
            0);
  EXPECT_EQ(In(Reply(kHostB, kOtherMac)), VERDICT_PASS);
  EXPECT_EQ(In(Reply(kHostB, kGatewayMac)), VERDICT_DROP);
}

TEST_F(ArpTest, AddressesSharingABucketAreKeptApart) {
  uint32_t a = Ip(10, 0, 0, 1), b = Ip(11, 0, 0, 1);
  // The test means something only while both addresses fall into one bucket. If the hash changes,
  // this fails first and shows that another pair is needed.
  ASSERT_EQ(KArpFilter::Bucket(Net(a)), KArpFilter::Bucket(Net(b)));
  SetAddresses(kLocal, 0, 0);
  ASSERT_EQ(SetValue(IOCTL_NDISGATE_SET_ARP_FLAGS, ARP_CHECK_INCOMING), 0);
  ASSERT_EQ(SetTable({rules::ArpEntry(kGatewayMac, Net(a)), rules::ArpEntry(kOtherMac, Net(b))}),
            0);
  EXPECT_EQ(In(Reply(a, kGatewayMac)), VERDICT_PASS);
  EXPECT_EQ(In(Reply(b, kOtherMac)), VERDICT_PASS);
  // The MAC belongs to the other address in the bucket. Accepting it would mean that the lookup
  // stopped at the bucket without comparing the whole address.
  EXPECT_EQ(In(Reply(b, kGatewayMac)), VERDICT_DROP);
}

TEST_F(ArpTest, TableSetsAndClearsTheGatewayMac) {
  SetAddresses(kLocal, 0, kGateway);
  // The table names the gateway itself, so the adapter gets its MAC at once, without waiting for a
  // frame to learn it from.
  ASSERT_EQ(SetTable({rules::ArpEntry(kOtherMac, Net(kGateway))}), 0);
  EXPECT_EQ(GatewayMac(), kOtherMac) << "the client pins the gateway";
  ASSERT_EQ(In(Reply(kGateway, kGatewayMac)), VERDICT_PASS)
      << "module on, no flags: passes, nothing learned";
  EXPECT_EQ(GatewayMac(), kOtherMac);
  // Clearing the table also forgets the gateway's MAC, so a pinned value does not outlive the
  // table it came from.
  ASSERT_EQ(Ioctl(IOCTL_NDISGATE_CLEAR_ARP_TABLE), 0);
  EXPECT_EQ(GatewayMac(), kZero);
  EXPECT_EQ(Engine()->ArpFilter->EntryCount(), 0u);

  // A new gateway address takes its MAC from the table, or none.
  ASSERT_EQ(SetTable({rules::ArpEntry(kGatewayMac, Net(Ip(192, 168, 1, 254)))}), 0);
  // The gateway's address changes after the table was loaded, so here the lookup is started by the
  // address change and not by a new table.
  SetAddresses(kLocal, 0, Ip(192, 168, 1, 254));
  EXPECT_EQ(GatewayMac(), kGatewayMac);
  SetAddresses(kLocal, 0, Ip(192, 168, 1, 254));
  EXPECT_EQ(GatewayMac(), kGatewayMac) << "the same gateway keeps its MAC";
  // The new gateway is missing from the table. Keeping the old gateway's MAC would tie it to the
  // wrong machine, so it goes back to zero.
  SetAddresses(kLocal, 0, Ip(192, 168, 1, 253));
  EXPECT_EQ(GatewayMac(), kZero);
}

TEST_F(ArpTest, TableThatCannotBeTakenWholeKeepsTheOldOne) {
  SetAddresses(kLocal, 0, kGateway);
  ASSERT_EQ(SetValue(IOCTL_NDISGATE_SET_ARP_FLAGS, ARP_CHECK_INCOMING), 0);
  ASSERT_EQ(SetTable({rules::ArpEntry(kOtherMac, Net(kHostB))}), 0);
  // Lets two allocations succeed and fails the third, so the refusal comes after work on the new
  // table has begun. The status expected below is STATUS_INSUFFICIENT_RESOURCES.
  shim::FailAllocations(NDISGATE_TAG, 2, 1);
  EXPECT_EQ(SetTable({rules::ArpEntry(kGatewayMac, Net(kHostB)),
                      rules::ArpEntry(kGatewayMac, Net(kGateway)),
                      rules::ArpEntry(kGatewayMac, Net(Ip(1, 2, 3, 4)))}),
            (NTSTATUS)0xC000009AL);
  shim::FailAllocations(0, 0, 0);
  // One entry is the old table. Three, two or none would mean that the swap happened before the
  // new table was complete.
  EXPECT_EQ(Engine()->ArpFilter->EntryCount(), 1u);
  EXPECT_EQ(In(Reply(kHostB, kOtherMac)), VERDICT_PASS) << "the old table still decides";
  EXPECT_EQ(GatewayMac(), kZero) << "no gateway refresh from a table that was refused";
}

TEST_F(ArpTest, FramesThatAreNotEthernetIpv4ArpAreNotJudged) {
  SetAddresses(kLocal, 0, kGateway);
  ASSERT_EQ(SetValue(IOCTL_NDISGATE_SET_ARP_FLAGS, 0x1F), 0);
  Arp bad;
  bad.senderMac = kOtherMac;
  // The MAC and address fields sit at fixed places only for 6-byte hardware and 4-byte protocol
  // addresses. With other lengths the guard would compare the wrong bytes, so it leaves the frame
  // alone.
  bad.hlen = 8;
  EXPECT_EQ(Out(ArpFrame(bad)), VERDICT_NONE);
  bad.hlen = 6;
  bad.plen = 16;
  EXPECT_EQ(Out(ArpFrame(bad)), VERDICT_NONE);
  Bytes full = ArpFrame(Arp{});
  // A complete frame is 14 + 28 = 42 bytes, and each shorter prefix, from 0 to 41 bytes, must be
  // left undecided.
  for (size_t n = 0; n < 42; ++n)
    EXPECT_EQ(Out(Bytes(full.begin(), full.begin() + n)), VERDICT_NONE) << n;
  Bytes padded = ArpFrame(Arp{});
  // Padding to Ethernet's minimum must not count as a malformed frame: the verdict is a decision
  // again, not VERDICT_NONE.
  padded.resize(60, 0);
  EXPECT_EQ(Out(padded), VERDICT_PASS);
}

// ---- the announce thread
// --------------------------------------------------------------------------

class AnnounceTest : public ArpTest {
 protected:
  // Picks the announcements out of everything the adapter sent: 42 bytes long with EtherType
  // 0x0806 at bytes 12 and 13. The frames are copied, so a test can keep its list while more are
  // sent.
  std::vector<shim::SentFrame> Announcements() {
    std::vector<shim::SentFrame> out;
    for (auto& s : adapter_->sent)
      if (s.bytes.size() == 42 && s.bytes[12] == 0x08 && s.bytes[13] == 0x06) out.push_back(s);
    return out;
  }
  // Runs the clock for up to `ms` until `n` announcements were sent.
  bool WaitFor(size_t n, DWORD ms) {
    // Lets the threads take up the settings just made before the clock moves. The clock then stops
    // soon after the n-th frame, so a test does not collect more rounds than it needs.
    Settle();
    for (DWORD t = 0; t < ms && Announcements().size() < n; t += 5) RunFor(5);
    return Announcements().size() >= n;
  }
};

TEST_F(AnnounceTest, AnnouncesEachAddressToTheGateway) {
  SetAddresses(kLocal, kLocal2, kGateway);
  // The table supplies the gateway's MAC, without which nothing is announced.
  ASSERT_EQ(SetTable({rules::ArpEntry(kGatewayMac, Net(kGateway))}), 0);
  ASSERT_EQ(SetValue(IOCTL_NDISGATE_SET_ARP_INTERVAL, 10), 0);
  ASSERT_EQ(SetValue(IOCTL_NDISGATE_SET_ARP_FLAGS, ARP_ANNOUNCE), 0);
  // The first round sends one frame per local address, so two frames cover kLocal and kLocal2.
  ASSERT_TRUE(WaitFor(2, 4000)) << "no announcement";
  auto first = Announcements();
  const Bytes& f = first[0].bytes;
  // The frame goes to the gateway's own MAC, not to the broadcast address.
  EXPECT_EQ(Mac(f.begin(), f.begin() + 6), kGatewayMac);
  EXPECT_EQ(Mac(f.begin() + 6, f.begin() + 12), own_);
  // EtherType ARP, hardware type 1, protocol 0x0800, address lengths 6 and 4, and opcode 2: the
  // announcement has the form of a reply.
  Bytes arpHead = {0x08, 0x06, 0x00, 0x01, 0x08, 0x00, 6, 4, 0x00, 0x02};
  EXPECT_EQ(Bytes(f.begin() + 12, f.begin() + 22), arpHead);
  EXPECT_EQ(Mac(f.begin() + 22, f.begin() + 28), own_);
  EXPECT_EQ(Mac(f.begin() + 32, f.begin() + 38), kGatewayMac);
  EXPECT_EQ(Bytes(f.begin() + 28, f.begin() + 32), Bytes({192, 168, 1, 10}));
  EXPECT_EQ(Bytes(f.begin() + 38, f.begin() + 42), Bytes({192, 168, 1, 1}));
  EXPECT_EQ(Bytes(first[1].bytes.begin() + 28, first[1].bytes.begin() + 32),
            Bytes({169, 254, 7, 7}));
  // Asks NDIS not to hand the driver's own frame back to the protocols bound on this machine.
  EXPECT_TRUE(first[0].flags & NDIS_FLAGS_DONT_LOOPBACK);

  // An interval of 10 ms waits 50 ms between rounds: about ten rounds in half a second,
  // never fifty.
  size_t before = Announcements().size();
  RunFor(500);
  // Each round sends two frames, one per address. At 50 ms a round, 500 ms give about 10 rounds,
  // and the wide bounds leave room for where the first wait happened to stand.
  size_t rounds = (Announcements().size() - before) / 2;
  EXPECT_GE(rounds, 3u);
  EXPECT_LE(rounds, 15u);
}

TEST_F(AnnounceTest, FramesInFlightBelongToTheDriverUntilTheyComplete) {
  // Sends now stay pending until CompleteSends, as with a real adapter that completes them later.
  adapter_->holdSends = true;
  SetAddresses(kLocal, 0, kGateway);
  ASSERT_EQ(SetTable({rules::ArpEntry(kGatewayMac, Net(kGateway))}), 0);
  ASSERT_EQ(SetValue(IOCTL_NDISGATE_SET_ARP_INTERVAL, 10), 0);
  // Taken after the table and the interval are set, so what comes on top of it later is
  // announcement frames.
  size_t pool = shim::LiveAllocations(NDISGATE_TAG);
  ASSERT_EQ(SetValue(IOCTL_NDISGATE_SET_ARP_FLAGS, ARP_ANNOUNCE), 0);
  ASSERT_TRUE(WaitFor(3, 4000));
  // Announcing stops before anything is counted. Otherwise another round could add frames between
  // reading `held` and comparing the allocations.
  ASSERT_EQ(SetValue(IOCTL_NDISGATE_SET_ARP_FLAGS, 0), 0);
  Settle();  // the round in progress ends
  size_t held = adapter_->pendingSends.size();
  EXPECT_GE(held, 3u);
  EXPECT_EQ(shim::LiveAllocations(NDISGATE_TAG), pool + held) << "one frame per send in flight";
  // The frames stay intact while in flight.
  for (auto* p : adapter_->pendingSends) {
    PVOID va;
    UINT n;
    NdisQueryBufferSafe(p->Private.Head, &va, &n, 0);
    ASSERT_EQ(n, 42u);
    // The first six bytes are the frame's Ethernet destination. Had the driver freed or reused the
    // memory while the send was pending, they could have changed.
    EXPECT_EQ(0, std::memcmp(va, kGatewayMac.data(), 6));
  }
  // Completion is where a frame's ownership ends: its memory is released and OutstandingSends goes
  // back to zero.
  adapter_->CompleteSends();
  EXPECT_EQ(shim::LiveAllocations(NDISGATE_TAG), pool) << "completion frees every frame";
  EXPECT_EQ(Block(adapter_)->OutstandingSends, 0u);
}

TEST_F(AnnounceTest, NothingIsAnnouncedWithoutWhatItNeeds) {
  ASSERT_EQ(SetValue(IOCTL_NDISGATE_SET_ARP_INTERVAL, 10), 0);
  ASSERT_EQ(SetValue(IOCTL_NDISGATE_SET_ARP_FLAGS, ARP_ANNOUNCE), 0);
  SetAddresses(kLocal, 0, kGateway);  // gateway MAC unknown
  // Many times the announce interval, so there was ample time for a frame if one were going to be
  // sent.
  RunFor(2300);
  EXPECT_TRUE(Announcements().empty());
  // The module goes off before the table supplies the MAC. The other way round, a frame could go
  // out between the two calls and spoil the next check.
  ASSERT_EQ(SetValue(IOCTL_NDISGATE_SET_MODULE_MASK, 0), 0);
  ASSERT_EQ(SetTable({rules::ArpEntry(kGatewayMac, Net(kGateway))}), 0);
  RunFor(200);
  EXPECT_TRUE(Announcements().empty()) << "the ARP module is off";
  // A send that cannot start leaves no frame behind.
  ASSERT_EQ(SetValue(IOCTL_NDISGATE_SET_MODULE_MASK, MODULE_ARP), 0);
  // Makes packet allocation fail from the first call and for far more calls than 200 ms can bring.
  // The frame is then given up before it is sent, and neither the list of sends nor the
  // outstanding count may show it.
  shim::ndis().FailPackets(Block(adapter_)->SendPacketPool, 0, 1000000);
  RunFor(200);
  shim::ndis().FailPackets(nullptr, 0, 0);
  EXPECT_TRUE(Announcements().empty());
  EXPECT_EQ(Block(adapter_)->OutstandingSends, 0u);
  // With packets available again the thread carries on by itself, so the failures did not stop it.
  ASSERT_TRUE(WaitFor(1, 1000));
}

// A gratuitous ARP the host sends while its adapter has no address yet wakes the address
// thread at once instead of after its three seconds.
TEST_F(DriverTest, HostAnnouncingANewAddressWakesTheAddressThread) {
  const std::wstring guid = L"{6B29FC40-CA47-1067-B31D-00DD010662DB}";
  const std::wstring key = kInterfacesKey + guid;
  shim::RegSetDword(key, L"EnableDHCP", 0);  // nothing to read yet
  volatile LONG queries = 0;
  // The count is raised with an interlocked operation because the queries run on the engine's
  // thread while the test reads it.
  shim::SetRegistryQueryHook([&] { InterlockedIncrement(&queries); });
  shim::LowerAdapter* a = AddBound(guid);
  ASSERT_NE(Engine(), nullptr);
  // The engine's start read LoadModule, Enable and ArpBlock; the address round that follows
  // reads EnableDHCP, IPAddress and DefaultGateway.
  Settle();
  ASSERT_GE(queries, 6);
  // The hook refers to a local variable, and it is no longer needed once the first round of reads
  // is known to be over.
  shim::SetRegistryQueryHook(nullptr);
  // The settings change only after the thread has read the old ones. The clock stands still, so
  // its timer cannot fire, and the block still has no address when the ARP frame is sent.
  shim::RegSetDword(key, L"EnableDHCP", 1);
  shim::RegSetString(key, L"DhcpIPAddress", L"10.20.30.40");
  shim::RegSetString(key, L"DhcpDefaultGateway", L"10.20.30.1");
  ASSERT_EQ(Block(a)->LocalIp1, 0u);
  OpenDevice();
  ASSERT_EQ(SetValue(IOCTL_NDISGATE_SET_MODULE_MASK, MODULE_ARP), 0);
  Arp announce;
  // Sender and target address are the same, which is what makes the ARP gratuitous.
  announce.senderMac = Mac(a->mac, a->mac + 6);
  announce.senderIp = Ip(10, 20, 30, 40);
  announce.targetIp = Ip(10, 20, 30, 40);
  const ULONGLONG start = shim::ClockMs();
  ASSERT_EQ(Judge(a, ArpFrame(announce), DIRECTION_SEND), VERDICT_PASS);
  // Waits for the threads without moving the clock, so the new address can only come from the
  // wake-up that the frame caused.
  Settle();
  EXPECT_EQ(Block(a)->LocalIp1, Net(Ip(10, 20, 30, 40)));
  EXPECT_EQ(Block(a)->GatewayIp, Net(Ip(10, 20, 30, 1)));
  EXPECT_LT(shim::ClockMs() - start, 2500u) << "woken, not the next round of the timer";
}

// ---- addresses from the TCP/IP settings
// -------------------------------------------------------------

TEST(Ipv4Text, Parsing) {
  struct Case {
    const wchar_t* text;
    bool ok;
    uint32_t host;
  } cases[] = {
      {L"10.0.0.1", true, Ip(10, 0, 0, 1)},
      {L"10.1", true, Ip(10, 0, 0, 1)},
      {L"1.2.3", true, Ip(1, 2, 0, 3)},
      {L"7", true, Ip(0, 0, 0, 7)},
      {L"255.255.255.255", true, 0xFFFFFFFF},
      {L"001.002.003.004", true, Ip(1, 2, 3, 4)},
      {L"10.0.0.1 trailing", true, Ip(10, 0, 0, 1)},
      {L"1.2.3.4.5", false, 0},
      {L"1..2", false, 0},
      {L"1.2a", false, 0},
      {L"300.1.1.1", false, 0},
      {L"1.2.3.256", false, 0},
      {L"", false, 0},
      {L"1.", false, 0},
      {L".1", false, 0},
      {L" 1.2.3.4", false, 0},
      {L"-1.2.3.4", false, 0},
      {L"99999999999.1", false, 0},
  };
  for (auto& c : cases) {
    ULONG address = 0xDEADBEEF;
    // The length is in characters and includes the terminating zero.
    bool ok = KNdisFirewall::ParseIpv4Text(c.text, (ULONG)wcslen(c.text) + 1, &address);
    EXPECT_EQ(ok, c.ok) << std::string(c.text, c.text + wcslen(c.text));
    if (c.ok) {
      EXPECT_EQ(address, Net(c.host)) << std::string(c.text, c.text + wcslen(c.text));
    }
  }
  // The end of the data ends the text even without a zero.
  const wchar_t unterminated[] = {L'1', L'.', L'2', L'.', L'3', L'.', L'4', L'9'};
  ULONG address = 0;
  // The length of 7 leaves out the final '9'. Reading one character too far would give 1.2.3.49.
  EXPECT_TRUE(KNdisFirewall::ParseIpv4Text(unterminated, 7, &address));
  EXPECT_EQ(address, Net(Ip(1, 2, 3, 4)));
}

class TcpipConfigTest : public DriverTest {
 protected:
  struct Result {
    bool opened;
    uint32_t local1, local2, gateway;  // host order
  };
  // The outputs start at 1, so a slot that ReadTcpipAddresses does not write shows up as a wrong
  // address and cannot pass for "none".
  Result Read(shim::LowerAdapter* a) {
    ULONG local[2] = {1, 1};
    ULONG gw = 1;
    bool ok = KNdisFirewall::ReadTcpipAddresses(Block(a), local, &gw);
    return {ok, Net(local[0]), Net(local[1]), Net(gw)};
  }
  std::wstring Key(const std::wstring& guid) { return kInterfacesKey + guid; }
};

TEST_F(TcpipConfigTest, StaticAndDhcpSettings) {
  const std::wstring g1 = L"{00000001-0000-0000-0000-000000000000}";
  const std::wstring g2 = L"{00000002-0000-0000-0000-000000000000}";
  const std::wstring g3 = L"{00000003-0000-0000-0000-000000000000}";
  const std::wstring g4 = L"{00000004-0000-0000-0000-000000000000}";
  shim::RegSetDword(Key(g1), L"EnableDHCP", 0);
  // The second string is not taken as a second local address: `local2` is expected to stay 0.
  shim::RegSetMultiString(Key(g1), L"IPAddress", {L"10.0.0.5", L"10.0.0.6"});
  shim::RegSetMultiString(Key(g1), L"DefaultGateway", {L"10.0.0.1"});
  shim::RegSetString(Key(g1), L"DhcpIPAddress", L"99.99.99.99");  // not used without DHCP

  shim::RegSetDword(Key(g2), L"EnableDHCP", 1);
  shim::RegSetString(Key(g2), L"DhcpIPAddress", L"192.168.0.7");
  shim::RegSetMultiString(Key(g2), L"DhcpDefaultGateway", {L"192.168.0.1"});
  // With DHCP on, the autoconfiguration address fills the second slot. The static DefaultGateway
  // below is ignored, because DhcpDefaultGateway is present.
  shim::RegSetString(Key(g2), L"IPAutoconfigurationAddress", L"169.254.1.2");
  shim::RegSetMultiString(Key(g2), L"DefaultGateway", {L"1.1.1.1"});

  shim::RegSetDword(Key(g3), L"EnableDHCP", 1);
  // The text does not parse, so the first slot stays free and the autoconfiguration address moves
  // into it.
  shim::RegSetString(Key(g3), L"DhcpIPAddress", L"0.0.0.x");
  shim::RegSetString(Key(g3), L"IPAutoconfigurationAddress", L"169.254.9.9");
  shim::RegSetMultiString(Key(g3), L"DefaultGateway", {L"172.16.0.1"});

  shim::RegSetString(Key(g4), L"EnableDHCP", L"1");  // not a DWORD: DHCP off
  shim::RegSetMultiString(Key(g4), L"IPAddress", {L"10.9.8.7"});
  shim::RegSetString(Key(g4), L"DhcpIPAddress", L"99.99.99.99");

  Result r1 = Read(AddBound(g1));
  EXPECT_TRUE(r1.opened);
  EXPECT_EQ(r1.local1, Ip(10, 0, 0, 5)) << "a multi-string gives its first string";
  EXPECT_EQ(r1.local2, 0u);
  EXPECT_EQ(r1.gateway, Ip(10, 0, 0, 1));

  Result r2 = Read(AddBound(g2));
  EXPECT_EQ(r2.local1, Ip(192, 168, 0, 7));
  EXPECT_EQ(r2.local2, Ip(169, 254, 1, 2));
  EXPECT_EQ(r2.gateway, Ip(192, 168, 0, 1));

  Result r3 = Read(AddBound(g3));
  EXPECT_EQ(r3.local1, Ip(169, 254, 9, 9)) << "the autoconfiguration address takes the free slot";
  EXPECT_EQ(r3.local2, 0u);
  EXPECT_EQ(r3.gateway, Ip(172, 16, 0, 1)) << "DefaultGateway when DhcpDefaultGateway is missing";

  Result r4 = Read(AddBound(g4));
  EXPECT_EQ(r4.local1, Ip(10, 9, 8, 7));
  EXPECT_EQ(r4.gateway, 0u);
}

TEST_F(TcpipConfigTest, ValuesThatCannotBeUsed) {
  const std::wstring g = L"{00000005-0000-0000-0000-000000000000}";
  shim::RegSetDword(Key(g), L"EnableDHCP", 0);
  std::wstring longText =
      L"10.1.1.1" + std::wstring(70, L' ');  // 158 bytes: too long for the buffer
  shim::RegSetString(Key(g), L"IPAddress", longText);
  // The eight bytes are the UTF-16 text "10.2" without a terminating zero. The parser has to stop
  // at the length of the data, and the two parts give 10.0.0.2.
  shim::RegSetRaw(Key(g), L"DefaultGateway", REG_SZ,
                  {'1', 0, '0', 0, '.', 0, '2', 0});  // no terminator
  shim::LowerAdapter* a = AddBound(g);
  Result r = Read(a);
  EXPECT_TRUE(r.opened);
  EXPECT_EQ(r.local1, 0u);
  EXPECT_EQ(r.gateway, Ip(10, 0, 0, 2)) << "the data's end ends the text";
  // 8 + 55 characters and the zero make 64, or 128 bytes: the longest value that still fits. With
  // the 158 bytes above, this pins the buffer from both sides.
  std::wstring exact = L"10.1.1.1" + std::wstring(55, L' ');  // 128 bytes with its zero
  shim::RegSetString(Key(g), L"IPAddress", exact);
  EXPECT_EQ(Read(a).local1, Ip(10, 1, 1, 1));
}

TEST_F(TcpipConfigTest, KeysThatCannotBeOpened) {
  // Nothing was written to the registry for this GUID, so its key does not exist.
  shim::LowerAdapter* missing = AddBound(L"{00000006-0000-0000-0000-000000000000}");
  EXPECT_FALSE(Read(missing).opened);

  shim::LowerAdapter* shortName = shim::ndis().AddAdapter(L"");
  // The device name is the bare prefix with nothing after it. The key set below does exist, so the
  // refusal has to come from the name being too short and not from a failed open.
  shortName->deviceName = L"\\DEVICE\\";
  shortName->upperName = L"\\DEVICE\\NdisGateMP_short";
  shim::RegSetDword(std::wstring(kInterfacesKey), L"EnableDHCP",
                    0);  // the key the bare prefix would give
  ASSERT_EQ(shim::ndis().Bind(shortName), 0);
  // Bound by hand, because the adapter needs names that AddBound would not give it, so it is also
  // entered in the fixture's list by hand.
  bound_.push_back(shortName);
  EXPECT_FALSE(Read(shortName).opened);

  // A name whose key path does not fit 128 characters.
  std::wstring guid = L"{" + std::wstring(60, L'A') + L"}";
  // The key exists, so here too the refusal has to come from the length check and not from a
  // missing key.
  shim::RegSetDword(Key(guid), L"EnableDHCP", 0);
  shim::LowerAdapter* longName = AddBound(guid);
  EXPECT_FALSE(Read(longName).opened);
}

// The address thread writes what it reads; values that do not parse clear an address.
TEST_F(TcpipConfigTest, AddressThreadKeepsAdaptersCurrent) {
  const std::wstring g = L"{00000007-0000-0000-0000-000000000000}";
  shim::RegSetDword(Key(g), L"EnableDHCP", 0);
  shim::RegSetMultiString(Key(g), L"IPAddress", {L"10.7.7.7"});
  shim::RegSetMultiString(Key(g), L"DefaultGateway", {L"10.7.7.1"});
  shim::LowerAdapter* a = AddBound(g);
  Settle();
  EXPECT_EQ(Block(a)->LocalIp1, Net(Ip(10, 7, 7, 7)));
  EXPECT_EQ(Block(a)->GatewayIp, Net(Ip(10, 7, 7, 1)));
  // The value is present but is not an address. The old one must not stay in force, since the
  // guard would go on defending an address the host may no longer have.
  shim::RegSetMultiString(Key(g), L"IPAddress", {L"bad"});
  // Starts the next round at once, so the clock need not be moved through the thread's
  // three-second wait.
  Engine()->WakeAddressThread();
  Settle();
  EXPECT_EQ(Block(a)->LocalIp1, 0u);
  // The gateway's value still parses, so it stays: each address is judged on its own value.
  EXPECT_EQ(Block(a)->GatewayIp, Net(Ip(10, 7, 7, 1)));
}

}  // namespace
