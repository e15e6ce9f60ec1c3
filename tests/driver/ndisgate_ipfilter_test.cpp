// The IP rule filter: rule kinds and their match order, directions, the ping marker,
// headers with options, fragments, PPPoE, reported hits and malformed packets.
#include <algorithm>

#include "harness.h"
#include "rules.h"

using namespace frames;
using rules::Addr;
using rules::Port;

namespace {

// The two ends used by the frames here: kHost is the local side and kPeer the remote side.
// Addresses are plain 32-bit numbers, which is what lets the range conditions below be written as
// a low and a high end.
const uint32_t kHost = Ip(192, 168, 1, 10);
const uint32_t kPeer = Ip(93, 184, 216, 34);

// Gives each test a driver whose module mask holds MODULE_IP alone, plus builders for frames of
// one host and peer pair. A test adds rules with Add, sends frames with Out or In, and compares
// the verdict: VERDICT_NONE means no rule decided, which is different from a rule that matched and
// passed.
class IpFilterTest : public BoundTest {
 protected:
  // The base fixture goes first, since the mask is set by an ioctl. A failed ASSERT here ends the
  // setup before a test can run with the wrong modules on.
  void SetUp() override {
    BoundTest::SetUp();
    ASSERT_EQ(SetValue(IOCTL_NDISGATE_SET_MODULE_MASK, MODULE_IP), 0);
  }
  // Hands back the raw status instead of asserting, so tests can also expect an error such as
  // 0xC000009A.
  NTSTATUS Add(const KIpRule& r) { return Ioctl(IOCTL_NDISGATE_ADD_IP_RULE, &r, sizeof(r)); }
  // The host talking to the peer: out from host to peer, in from peer to host.
  static Ipv4 OutIp() {
    Ipv4 ip;
    ip.src = kHost;
    ip.dst = kPeer;
    return ip;
  }
  static Ipv4 InIp() {
    Ipv4 ip;
    ip.src = kPeer;
    ip.dst = kHost;
    return ip;
  }
  // The ports are in wire order, not local and remote order. For an incoming frame the local port
  // is therefore the second argument: In with TcpPorts(80, 49152) has remote port 80. The default
  // flags 0x18 are PSH and ACK, an ordinary data segment.
  static Tcp TcpPorts(uint16_t src, uint16_t dst, uint8_t flags = 0x18) {
    Tcp t;
    t.srcPort = src;
    t.dstPort = dst;
    t.flags = flags;
    return t;
  }
  // Wire order as well: source first, destination second.
  static Udp UdpPorts(uint16_t src, uint16_t dst) {
    Udp u;
    u.srcPort = src;
    u.dstPort = dst;
    return u;
  }
  // Adds up the engine's lists, so a rule that sits on several lists counts once for each. One
  // rule can give 10, which makes this a check on where rules were filed and not on how many were
  // added.
  ULONG Rules() {
    ULONG n = 0;
    for (ULONG i = 0; i < KIpFilter::LIST_COUNT; ++i) n += Engine()->IpFilter->RuleCount(i);
    return n;
  }
};

// A TCP rule on the remote port 80 in both directions, with each kind of action.
TEST_F(IpFilterTest, ActionDecidesDropAndReport) {
  // Bit 0x4 decides the verdict and other bits decide the report. 0x1 and 0x84 both report, the
  // first passing and the second dropping, while 0x104 drops silently, so a bit above the low byte
  // neither reports nor hides the drop.
  struct Case {
    uint32_t action;
    int verdict;
    bool reported;
  } cases[] = {{0x4, VERDICT_DROP, false},   {0x5, VERDICT_DROP, true},
               {0x1, VERDICT_PASS, true},    {0x0, VERDICT_PASS, false},
               {0x104, VERDICT_DROP, false}, {0x84, VERDICT_DROP, true}};
  // Reports are checked by fetching queued events, so the client side with its NOTIFY_IP bit has
  // to be in place before the first frame.
  semaphore_ = AttachClientSemaphore(NOTIFY_IP);
  for (auto& c : cases) {
    // Rules match in the order they were added. Without the clearing, the first case's rule would
    // decide every later case too.
    ASSERT_EQ(Ioctl(IOCTL_NDISGATE_CLEAR_IP_RULES), 0);
    KIpRule r = rules::IpRule(1, IPRULE_CLASS_TCP, NDISGATE_DIR_BOTH, c.action);
    r.remotePort = Port(IPRULE_MODE_EQUAL, 80);
    ASSERT_EQ(Add(r), 0);
    // A dropping rule behind the tested one. If matching went on after the first hit, the passing
    // actions 0x1 and 0x0 would come out as drops.
    KIpRule later = rules::IpRule(2, IPRULE_CLASS_TCP, NDISGATE_DIR_BOTH, IPRULE_ACTION_DROP);
    ASSERT_EQ(Add(later), 0);  // never consulted once the first matches
    EXPECT_EQ(Out(TcpFrame(OutIp(), TcpPorts(49152, 80))), c.verdict) << c.action;
    EXPECT_EQ(In(TcpFrame(InIp(), TcpPorts(80, 49152))), c.verdict) << c.action;
    // Two events, because the outgoing and the incoming frame each hit the rule once.
    EXPECT_EQ(FetchEvents().size(), c.reported ? 2u : 0u) << c.action;
    // Remote port 8080 misses the first rule; the second drops.
    EXPECT_EQ(Out(TcpFrame(OutIp(), TcpPorts(49152, 8080))), VERDICT_DROP) << c.action;
    // Empties the queue whatever the second rule did, so that the next case counts its own events
    // from zero.
    FetchEvents();
  }
}

// Checks the event record field by field for an incoming TCP hit, then for an outgoing ICMP hit,
// and last that the notify mask can silence the report without changing the verdict.
TEST_F(IpFilterTest, ReportedHitCarriesTheFlow) {
  semaphore_ = AttachClientSemaphore(NOTIFY_IP);
  KIpRule r = rules::IpRule(7, IPRULE_CLASS_TCP, NDISGATE_DIR_IN, 0x5);
  ASSERT_EQ(Add(r), 0);
  ASSERT_EQ(In(TcpFrame(InIp(), TcpPorts(443, 50000, 0x12))), VERDICT_DROP);
  auto events = FetchEvents();
  ASSERT_EQ(events.size(), 1u);
  const KFilterEvent& e = events[0];
  EXPECT_EQ(0, std::memcmp(e.id, r.id, 16));
  EXPECT_EQ(e.reserved, 0u);
  EXPECT_EQ(e.ruleClass, IPRULE_CLASS_TCP);
  // For an incoming frame the local side is the destination, so localIp is the frame's dst, and
  // below localPort is 50000 although 443 comes first on the wire.
  EXPECT_EQ(e.localIp, kHost);
  EXPECT_EQ(e.remoteIp, kPeer);
  // Direction is 2 for incoming and, in the ICMP half of the test, 1 for outgoing.
  EXPECT_EQ(e.direction, 2u);
  // The event carries the rule's whole action value, report bit included, and not just the
  // verdict.
  EXPECT_EQ(e.action, 0x5u);
  EXPECT_EQ(e.reason, 0u);
  EXPECT_EQ(e.detail.ip.localPort, 50000);
  EXPECT_EQ(e.detail.ip.remotePort, 443);
  EXPECT_EQ(e.detail.ip.tcpFlags, 0x12);
  // Bytes 46 to 72 lie past the TCP details and must be zero, so that no leftover memory goes to
  // the client with the event.
  for (int i = 46; i < 73; ++i) EXPECT_EQ(((const uint8_t*)&e)[i], 0) << i;

  // ICMP: type and code; UDP: ports; without the notify bit nothing is queued.
  ASSERT_EQ(Ioctl(IOCTL_NDISGATE_CLEAR_IP_RULES), 0);
  // Action 0x3 has the 0x4 bit clear, so the frame passes, yet the hit is reported.
  KIpRule icmp = rules::IpRule(8, IPRULE_CLASS_ICMP, NDISGATE_DIR_OUT, 0x3);
  // An ICMP rule has no ports; its type and code travel in the localPort condition, and 0xFF in
  // either place matches any value.
  icmp.localPort = rules::Icmp(0xFF, 0xFF);
  ASSERT_EQ(Add(icmp), 0);
  EXPECT_EQ(Out(IcmpFrame(OutIp(), 8, 0)), VERDICT_PASS);
  events = FetchEvents();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].ruleClass, IPRULE_CLASS_ICMP);
  EXPECT_EQ(events[0].detail.icmp.type, 8);
  EXPECT_EQ(events[0].detail.icmp.code, 0);
  EXPECT_EQ(events[0].direction, 1u);
  // The new mask leaves out NOTIFY_IP. The rule still matches and gives VERDICT_PASS, but no event
  // is queued.
  ASSERT_EQ(SetValue(IOCTL_NDISGATE_SET_NOTIFY_MASK, NOTIFY_ARP | NOTIFY_ADV), 0);
  EXPECT_EQ(Out(IcmpFrame(OutIp(), 8, 0)), VERDICT_PASS);
  EXPECT_TRUE(FetchEvents().empty());
}

// Local and remote are roles, not header positions: the source is local for outgoing frames and
// the destination for incoming ones. Each half of the test sends the ports swapped as well, which
// would match if the filter mixed up the two sides.
TEST_F(IpFilterTest, DirectionsChooseTheListsAndTheLocalSide) {
  // Outgoing only, local port 1000..2000.
  KIpRule r = rules::IpRule(1, IPRULE_CLASS_UDP, NDISGATE_DIR_OUT, IPRULE_ACTION_DROP);
  // 999 and 2001 sit one step outside the range on either side, so an off-by-one in either
  // comparison shows up.
  r.localPort = Port(IPRULE_MODE_RANGE, 1000, 2000);
  ASSERT_EQ(Add(r), 0);
  EXPECT_EQ(Out(UdpFrame(OutIp(), UdpPorts(1500, 53))), VERDICT_DROP);
  EXPECT_EQ(Out(UdpFrame(OutIp(), UdpPorts(999, 53))), VERDICT_NONE);
  EXPECT_EQ(Out(UdpFrame(OutIp(), UdpPorts(2001, 53))), VERDICT_NONE);
  EXPECT_EQ(Out(UdpFrame(OutIp(), UdpPorts(53, 1500))), VERDICT_NONE) << "remote port in range";
  EXPECT_EQ(In(UdpFrame(InIp(), UdpPorts(53, 1500))), VERDICT_NONE) << "the rule is outgoing only";
  // Incoming: the destination is the local side.
  KIpRule in = rules::IpRule(2, IPRULE_CLASS_UDP, NDISGATE_DIR_IN, IPRULE_ACTION_DROP);
  // Three conditions on one rule, and all must hold. Swapping the ports breaks just the local
  // port, and the changed source below breaks just the remote address; either is enough for no
  // match.
  in.localAddr = Addr(IPRULE_MODE_EQUAL, kHost);
  in.remoteAddr = Addr(IPRULE_MODE_EQUAL, kPeer);
  in.localPort = Port(IPRULE_MODE_EQUAL, 1500);
  ASSERT_EQ(Add(in), 0);
  EXPECT_EQ(In(UdpFrame(InIp(), UdpPorts(53, 1500))), VERDICT_DROP);
  EXPECT_EQ(In(UdpFrame(InIp(), UdpPorts(1500, 53))), VERDICT_NONE);
  Ipv4 other = InIp();
  other.src = Ip(93, 184, 216, 35);
  EXPECT_EQ(In(UdpFrame(other, UdpPorts(53, 1500))), VERDICT_NONE);
}

TEST_F(IpFilterTest, ConditionModes) {
  // Both conditions must match for the drop. A range includes its ends, as 80 to 80 matches port
  // 80. Port 80 misses 1 to 79 even though the address fits. A range whose low end is above its
  // high end matches nothing, and unknown modes such as 3 and 7 match nothing rather than
  // everything.
  struct Case {
    KIpAddrCond remote;
    KIpPortCond port;
    int verdict;
  } cases[] = {
      {Addr(IPRULE_MODE_ANY, 0), Port(IPRULE_MODE_ANY, 0), VERDICT_DROP},
      {Addr(IPRULE_MODE_EQUAL, kPeer), Port(IPRULE_MODE_EQUAL, 80), VERDICT_DROP},
      {Addr(IPRULE_MODE_EQUAL, kPeer + 1), Port(IPRULE_MODE_ANY, 0), VERDICT_NONE},
      {Addr(IPRULE_MODE_RANGE, kPeer, kPeer), Port(IPRULE_MODE_RANGE, 80, 80), VERDICT_DROP},
      {Addr(IPRULE_MODE_RANGE, Ip(93, 0, 0, 0), Ip(93, 255, 255, 255)),
       Port(IPRULE_MODE_RANGE, 1, 79), VERDICT_NONE},
      {Addr(IPRULE_MODE_RANGE, Ip(94, 0, 0, 0), Ip(93, 0, 0, 0)), Port(IPRULE_MODE_ANY, 0),
       VERDICT_NONE},
      {Addr(3, 0), Port(IPRULE_MODE_ANY, 0), VERDICT_NONE},
      {Addr(IPRULE_MODE_ANY, 0), Port(7, 80), VERDICT_NONE},
  };
  int n = 0;
  for (auto& c : cases) {
    ASSERT_EQ(Ioctl(IOCTL_NDISGATE_CLEAR_IP_RULES), 0);
    KIpRule r = rules::IpRule(1, IPRULE_CLASS_TCP, NDISGATE_DIR_OUT, IPRULE_ACTION_DROP);
    r.remoteAddr = c.remote;
    r.remotePort = c.port;
    // Adding succeeds for the unknown modes and the reversed range too: the driver accepts such
    // rules, and they simply never match.
    ASSERT_EQ(Add(r), 0);
    EXPECT_EQ(Out(TcpFrame(OutIp(), TcpPorts(49152, 80))), c.verdict) << n++;
  }
}

TEST_F(IpFilterTest, TcpFlagsAreCheckedOnlyWithTheCheckBit) {
  KIpRule r = rules::IpRule(1, IPRULE_CLASS_TCP, NDISGATE_DIR_IN, IPRULE_ACTION_DROP);
  // 0x12 is SYN and ACK, but the 0x80 bit that asks for the comparison is missing, so a frame with
  // ACK alone (0x10) is dropped all the same.
  r.tcpFlags = 0x12;  // check bit clear: flags ignored
  ASSERT_EQ(Add(r), 0);
  EXPECT_EQ(In(TcpFrame(InIp(), TcpPorts(80, 5000, 0x10))), VERDICT_DROP);
  ASSERT_EQ(Ioctl(IOCTL_NDISGATE_CLEAR_IP_RULES), 0);
  // 0x92 is the check bit 0x80 plus 0x12. The frame's flags are cut to their low six bits and must
  // then equal 0x12: 0x52 & 0x3F gives 0x12 and matches.
  r.tcpFlags = 0x92;  // SYN+ACK only
  ASSERT_EQ(Add(r), 0);
  EXPECT_EQ(In(TcpFrame(InIp(), TcpPorts(80, 5000, 0x12))), VERDICT_DROP);
  EXPECT_EQ(In(TcpFrame(InIp(), TcpPorts(80, 5000, 0x52))), VERDICT_DROP)
      << "bits above the six are not flags";
  // The comparison is for equality, not for a subset. 0x02 and 0x10 each lack one flag, and 0x13
  // has both but adds FIN, so none of the three match.
  EXPECT_EQ(In(TcpFrame(InIp(), TcpPorts(80, 5000, 0x02))), VERDICT_NONE);
  EXPECT_EQ(In(TcpFrame(InIp(), TcpPorts(80, 5000, 0x10))), VERDICT_NONE);
  EXPECT_EQ(In(TcpFrame(InIp(), TcpPorts(80, 5000, 0x13))), VERDICT_NONE);
}

TEST_F(IpFilterTest, IcmpTypeAndCodeWithWildcards) {
  // Each rule meets an echo request (8/0) and a port unreachable (3/3). Type and code are tested
  // separately: for the rule 0xFF/3 the first frame fails on its code, 0 against 3, and the second
  // matches. For 3/1 the type fits 3/3 but the code does not.
  struct Case {
    uint8_t type, code;
    int echoRequest, unreachablePort;
  } cases[] = {{0xFF, 0xFF, VERDICT_DROP, VERDICT_DROP},
               {8, 0xFF, VERDICT_DROP, VERDICT_NONE},
               {3, 3, VERDICT_NONE, VERDICT_DROP},
               {0xFF, 3, VERDICT_NONE, VERDICT_DROP},
               {3, 1, VERDICT_NONE, VERDICT_NONE}};
  for (auto& c : cases) {
    ASSERT_EQ(Ioctl(IOCTL_NDISGATE_CLEAR_IP_RULES), 0);
    KIpRule r = rules::IpRule(1, IPRULE_CLASS_ICMP, NDISGATE_DIR_BOTH, IPRULE_ACTION_DROP);
    r.localPort = rules::Icmp(c.type, c.code);
    ASSERT_EQ(Add(r), 0);
    EXPECT_EQ(In(IcmpFrame(InIp(), 8, 0)), c.echoRequest) << (int)c.type << "/" << (int)c.code;
    EXPECT_EQ(In(IcmpFrame(InIp(), 3, 3)), c.unreachablePort) << (int)c.type << "/" << (int)c.code;
  }
}

TEST_F(IpFilterTest, AddressRuleCoversEveryProtocolAndGoesWithOneRemoval) {
  KIpRule r = rules::IpRule(5, IPRULE_CLASS_ANY, NDISGATE_DIR_BOTH, IPRULE_ACTION_DROP);
  r.remoteAddr = Addr(IPRULE_MODE_RANGE, Ip(93, 184, 0, 0), Ip(93, 184, 255, 255));
  ASSERT_EQ(Add(r), 0);
  // One ANY rule in both directions is filed ten times, once on each list it applies to. The
  // removal below has to find all ten.
  EXPECT_EQ(Rules(), 10u);
  Ipv4 gre = OutIp();
  // Protocol 47 is GRE, which has no rule class in these tests. It shows that an ANY rule also
  // reaches protocols other than TCP, UDP, ICMP and IGMP.
  gre.protocol = 47;
  std::vector<Bytes> out = {TcpFrame(OutIp(), {}), UdpFrame(OutIp(), {}), IcmpFrame(OutIp(), 8, 0),
                            IgmpFrame(OutIp(), 0x16, Ip(224, 1, 1, 1)),
                            RawIpFrame(gre, Bytes(24, 0))};
  for (auto& f : out) EXPECT_EQ(Out(f), VERDICT_DROP);
  Ipv4 inGre = InIp();
  inGre.protocol = 47;
  EXPECT_EQ(In(RawIpFrame(inGre, Bytes(24, 0))), VERDICT_DROP);
  EXPECT_EQ(In(TcpFrame(InIp(), {})), VERDICT_DROP);
  Ipv4 elsewhere = OutIp();
  elsewhere.dst = Ip(8, 8, 8, 8);
  EXPECT_EQ(Out(TcpFrame(elsewhere, {})), VERDICT_NONE);

  // The id alone, 16 bytes, names the rule. A single call must take every copy off, otherwise the
  // rule would live on for some protocols or for one direction.
  ASSERT_EQ(Ioctl(IOCTL_NDISGATE_REMOVE_IP_RULE, r.id, 16), 0);
  EXPECT_EQ(Rules(), 0u);
  for (auto& f : out) EXPECT_EQ(Out(f), VERDICT_NONE);
}

TEST_F(IpFilterTest, IgmpRulesMatchOnAddresses) {
  KIpRule r = rules::IpRule(1, IPRULE_CLASS_IGMP, NDISGATE_DIR_OUT, IPRULE_ACTION_DROP);
  // The condition is on the IP destination. The frame below announces a different group inside the
  // IGMP message and still matches, so the group field plays no part.
  r.remoteAddr = Addr(IPRULE_MODE_EQUAL, Ip(224, 0, 0, 22));
  ASSERT_EQ(Add(r), 0);
  Ipv4 ip = OutIp();
  ip.dst = Ip(224, 0, 0, 22);
  EXPECT_EQ(Out(IgmpFrame(ip, 0x22, Ip(239, 1, 2, 3))), VERDICT_DROP);
  EXPECT_EQ(Out(TcpFrame(ip, {})), VERDICT_NONE) << "an IGMP rule is not a TCP rule";
}

// Ids need not be unique. Both the match order and the removal order go by age: the dropping rule
// decides first and is removed first, then the passing one, and a third removal finds nothing and
// fails with STATUS_INVALID_PARAMETER.
TEST_F(IpFilterTest, OneRemovalTakesTheOlderOfTwoRulesWithOneId) {
  KIpRule drop = rules::IpRule(3, IPRULE_CLASS_UDP, NDISGATE_DIR_OUT, IPRULE_ACTION_DROP);
  KIpRule pass = rules::IpRule(3, IPRULE_CLASS_UDP, NDISGATE_DIR_OUT, 0);
  ASSERT_EQ(Add(drop), 0);
  ASSERT_EQ(Add(pass), 0);
  EXPECT_EQ(Out(UdpFrame(OutIp(), {})), VERDICT_DROP);
  ASSERT_EQ(Ioctl(IOCTL_NDISGATE_REMOVE_IP_RULE, drop.id, 16), 0);
  EXPECT_EQ(Out(UdpFrame(OutIp(), {})), VERDICT_PASS) << "the younger rule stays";
  ASSERT_EQ(Ioctl(IOCTL_NDISGATE_REMOVE_IP_RULE, drop.id, 16), 0);
  EXPECT_EQ(Ioctl(IOCTL_NDISGATE_REMOVE_IP_RULE, drop.id, 16), (NTSTATUS)0xC000000DL);
}

// An unknown class or direction is not an error: the call returns 0 and files no copy. 0xFFFFFFFF
// has every direction bit set and still adds nothing, so the driver compares the whole value
// instead of testing single bits.
TEST_F(IpFilterTest, RulesOutsideTheKnownClassesAndDirectionsAddNothing) {
  for (uint32_t cls : {5u, 100u})
    EXPECT_EQ(Add(rules::IpRule(1, cls, NDISGATE_DIR_BOTH, IPRULE_ACTION_DROP)), 0);
  for (uint32_t dir : {0u, 4u, 0xFFFFFFFFu})
    EXPECT_EQ(Add(rules::IpRule(1, IPRULE_CLASS_TCP, dir, 4)), 0);
  EXPECT_EQ(Rules(), 0u);
}

// Adding an ANY rule takes many allocations, and a failure at any tried point must undo the copies
// already filed. Letting 19 succeed and failing the next is the late case, where nearly everything
// has to be rolled back.
TEST_F(IpFilterTest, FailedCopyAddsNothing) {
  KIpRule r = rules::IpRule(9, IPRULE_CLASS_ANY, NDISGATE_DIR_BOTH, IPRULE_ACTION_DROP);
  for (int skip : {0, 1, 9, 19}) {
    shim::FailAllocations(NDISGATE_TAG, skip, 1);
    EXPECT_EQ(Add(r), (NTSTATUS)0xC000009AL) << skip;
    // Turns the injected failure off before the next round, and before the last Add, which has to
    // succeed and file all ten copies.
    shim::FailAllocations(0, 0, 0);
    EXPECT_EQ(Rules(), 0u) << skip;
  }
  EXPECT_EQ(Add(r), 0);
  EXPECT_EQ(Rules(), 10u);
}

TEST_F(IpFilterTest, PingMarkerExemptsTheClientsOwnPings) {
  KIpRule r = rules::IpRule(1, IPRULE_CLASS_ICMP, NDISGATE_DIR_BOTH, IPRULE_ACTION_DROP);
  // Type and code are both wildcards, so every judged ICMP frame is dropped. VERDICT_NONE below
  // can then only come from the exemption.
  r.localPort = rules::Icmp(0xFF, 0xFF);
  ASSERT_EQ(Add(r), 0);
  Bytes marker = {'n', 'd', 'i', 's', 'g', 'a', 't', 'e', '-', 'p', 'i', 'n', 'g', '!', '0', '1'};
  // The marker stands at the very start of the echo data; the 16 further bytes show that what
  // follows it is not compared.
  Bytes data = marker;
  data.insert(data.end(), 16, 'x');
  EXPECT_EQ(Out(IcmpFrame(OutIp(), 8, 0, data)), VERDICT_DROP) << "no marker set: judged";
  ASSERT_EQ(Ioctl(IOCTL_NDISGATE_SET_PING_MARKER, marker.data(), 16), 0);
  EXPECT_EQ(Out(IcmpFrame(OutIp(), 8, 0, data)), VERDICT_NONE);
  // The exemption works for the reply too: type 0, coming in, with the same data echoed back.
  EXPECT_EQ(In(IcmpFrame(InIp(), 0, 0, data)), VERDICT_NONE);
  // The shortest packet that can hold the marker: 20 bytes of IP header, 8 of ICMP header and 16
  // of marker make 44.
  EXPECT_EQ(Out(IcmpFrame(OutIp(), 8, 0, marker)), VERDICT_NONE) << "exactly 44 bytes of IPv4";
  Bytes shortData(marker.begin(), marker.begin() + 15);
  EXPECT_EQ(Out(IcmpFrame(OutIp(), 8, 0, shortData)), VERDICT_DROP) << "43 bytes cannot carry it";
  Bytes other = data;
  // A single flipped bit within the 16 bytes is enough to lose the exemption.
  other[3] ^= 1;
  EXPECT_EQ(Out(IcmpFrame(OutIp(), 8, 0, other)), VERDICT_DROP);
  // With IP options the marker sits after the longer header.
  Ipv4 opt = OutIp();
  // Two option words lengthen the header to 28 bytes, so the marker begins at byte 36 of the
  // packet instead of 28.
  opt.optionWords = 2;
  EXPECT_EQ(Out(IcmpFrame(opt, 8, 0, data)), VERDICT_NONE);
  Bytes zero(16, 0);
  ASSERT_EQ(Ioctl(IOCTL_NDISGATE_SET_PING_MARKER, zero.data(), 16), 0);
  EXPECT_EQ(Out(IcmpFrame(OutIp(), 8, 0, data)), VERDICT_DROP) << "a zero marker means none";
}

// IP options no longer carry a packet past the rules.
TEST_F(IpFilterTest, HeadersWithOptionsAreJudged) {
  KIpRule r = rules::IpRule(1, IPRULE_CLASS_TCP, NDISGATE_DIR_OUT, IPRULE_ACTION_DROP);
  r.remotePort = Port(IPRULE_MODE_EQUAL, 25);
  ASSERT_EQ(Add(r), 0);
  // Option words of 4 bytes each: 0 to 10 of them give headers of 20 to 60 bytes, the largest IPv4
  // allows.
  for (uint8_t words : {0, 1, 5, 10}) {
    Ipv4 ip = OutIp();
    ip.optionWords = words;
    EXPECT_EQ(Out(TcpFrame(ip, TcpPorts(40000, 25))), VERDICT_DROP) << (int)words;
    // Swapped ports must miss at each header length. This proves that the ports are read right
    // after the options, not from a fixed offset.
    EXPECT_EQ(Out(TcpFrame(ip, TcpPorts(25, 40000))), VERDICT_NONE) << (int)words;
  }
  KIpRule u = rules::IpRule(2, IPRULE_CLASS_UDP, NDISGATE_DIR_OUT, IPRULE_ACTION_DROP);
  u.remotePort = Port(IPRULE_MODE_EQUAL, 69);
  ASSERT_EQ(Add(u), 0);
  Ipv4 ip = OutIp();
  ip.optionWords = 3;
  EXPECT_EQ(Out(UdpFrame(ip, UdpPorts(5000, 69))), VERDICT_DROP);
}

TEST_F(IpFilterTest, HeaderLengthBelowTwentyOrBeyondTheFrameIsNotJudged) {
  // This rule fits any outgoing packet, so VERDICT_NONE in this test means the packet was never
  // put to the rules at all.
  KIpRule r = rules::IpRule(1, IPRULE_CLASS_ANY, NDISGATE_DIR_OUT, IPRULE_ACTION_DROP);
  ASSERT_EQ(Add(r), 0);
  // The field counts 4-byte words, so these claim headers of 4, 8 and 16 bytes, all below the
  // 20-byte minimum.
  for (uint8_t ihl : {1, 2, 4}) {
    Ipv4 ip = OutIp();
    ip.ihlOverride = ihl;
    EXPECT_EQ(Out(TcpFrame(ip, {})), VERDICT_NONE) << (int)ihl;
  }
  Ipv4 ip = OutIp();
  ip.ihlOverride = 15;  // 60 bytes of header in a 40-byte packet
  Bytes f = RawIpFrame(ip, {});
  EXPECT_EQ(Out(f), VERDICT_NONE);
}

TEST_F(IpFilterTest, LaterFragmentsMeetOnlyAddressRules) {
  KIpRule port = rules::IpRule(1, IPRULE_CLASS_TCP, NDISGATE_DIR_OUT, IPRULE_ACTION_DROP);
  port.remotePort = Port(IPRULE_MODE_EQUAL, 80);
  ASSERT_EQ(Add(port), 0);
  Ipv4 frag = OutIp();
  // Any offset other than zero makes this a later fragment, whose payload does not begin with a
  // TCP, UDP or ICMP header.
  frag.fragmentOffset = 3;
  // The payload of a later fragment that happens to look like port 80.
  Bytes payload = TcpSegment(TcpPorts(49152, 80));
  EXPECT_EQ(Out(RawIpFrame(
                [&] {
                  Ipv4 i = frag;
                  i.protocol = 6;
                  return i;
                }(),
                payload)),
            VERDICT_NONE);
  KIpRule addr = rules::IpRule(2, IPRULE_CLASS_ANY, NDISGATE_DIR_OUT, IPRULE_ACTION_DROP);
  addr.remoteAddr = Addr(IPRULE_MODE_EQUAL, kPeer);
  ASSERT_EQ(Add(addr), 0);
  // TCP, UDP, ICMP, IGMP and GRE. The port rule from above is still first on the TCP list and must
  // be stepped over, so that the address rule behind it decides.
  for (uint8_t proto : {6, 17, 1, 2, 47}) {
    Ipv4 i = frag;
    i.protocol = proto;
    EXPECT_EQ(Out(RawIpFrame(i, Bytes(16, 0))), VERDICT_DROP) << (int)proto;
  }
  // No marker exemption for a later ICMP fragment.
  ASSERT_EQ(Ioctl(IOCTL_NDISGATE_CLEAR_IP_RULES), 0);
  ASSERT_EQ(Add(addr), 0);
  Bytes marker(16, 0x5A);
  ASSERT_EQ(Ioctl(IOCTL_NDISGATE_SET_PING_MARKER, marker.data(), 16), 0);
  Ipv4 icmp = frag;
  icmp.protocol = 1;
  // Puts the marker 8 bytes into the payload, where it would stand in a whole echo request. In a
  // later fragment those bytes are plain data, so the address rule still drops it.
  Bytes body(8 + marker.size(), 0);
  std::copy(marker.begin(), marker.end(), body.begin() + 8);
  EXPECT_EQ(Out(RawIpFrame(icmp, body)), VERDICT_DROP);
}

TEST_F(IpFilterTest, TinyFirstTcpFragmentIsDropped) {
  Ipv4 ip = OutIp();
  ip.protocol = 6;
  ip.moreFragments = true;
  Bytes head = TcpSegment(TcpPorts(49152, 80));
  // All three are shorter than the 20-byte fixed TCP header. No rule has been added in this test,
  // so the drop comes from the fragment's size alone.
  for (size_t n : {0u, 8u, 19u}) {
    Bytes part(head.begin(), head.begin() + n);
    EXPECT_EQ(Out(RawIpFrame(ip, part)), VERDICT_DROP) << n;
  }
  // On the wire such a frame is padded to 60 bytes; the padding is not TCP header.
  Bytes padded = RawIpFrame(ip, Bytes(head.begin(), head.begin() + 8));
  // The frame has 14 + 20 + 8 = 42 bytes and gains 18 of padding. Counted by frame length, the
  // segment would seem to have 26 bytes and pass for a whole header; the length in the IP header
  // is what must limit it.
  padded.resize(60, 0);
  EXPECT_EQ(Out(padded), VERDICT_DROP) << "padded to the Ethernet minimum";
  EXPECT_EQ(Out(RawIpFrame(ip, head)), VERDICT_NONE) << "a whole TCP header is judged as usual";
  ip.moreFragments = false;
  Bytes part(head.begin(), head.begin() + 8);
  EXPECT_EQ(Out(RawIpFrame(ip, part)), VERDICT_NONE)
      << "an unfragmented short segment is not judged";
}

// A first fragment that carries the ports and flags but leaves the TCP options to the next
// fragment: the later fragment meets only address rules, so this one must meet the port rules.
TEST_F(IpFilterTest, FirstTcpFragmentWithOptionsCutIsJudgedByItsPorts) {
  KIpRule r = rules::IpRule(1, IPRULE_CLASS_TCP, NDISGATE_DIR_OUT, IPRULE_ACTION_DROP);
  r.remotePort = Port(IPRULE_MODE_EQUAL, 80);
  ASSERT_EQ(Add(r), 0);
  Tcp tcp = TcpPorts(49152, 80);
  tcp.optionWords = 3;  // a 32-byte header
  Bytes segment = TcpSegment(tcp);
  // 24 bytes hold the 20 fixed ones, with ports and flags, and 4 of the 12 option bytes. The cut
  // lies inside the header, but everything a rule looks at is there.
  Bytes first(segment.begin(), segment.begin() + 24);
  Ipv4 ip = OutIp();
  ip.protocol = 6;
  ip.moreFragments = true;
  EXPECT_EQ(Out(RawIpFrame(ip, first)), VERDICT_DROP);
  EXPECT_EQ(Out(RawIpFrame(ip, segment)), VERDICT_DROP);
  Tcp other = tcp;
  // The same cut with another port gives no verdict, so the drop above came from the port rule and
  // not from the fragment's shape.
  other.dstPort = 443;
  Bytes otherSegment = TcpSegment(other);
  EXPECT_EQ(Out(RawIpFrame(ip, Bytes(otherSegment.begin(), otherSegment.begin() + 24))),
            VERDICT_NONE);
  ip.moreFragments = false;
  EXPECT_EQ(Out(RawIpFrame(ip, first)), VERDICT_NONE)
      << "an unfragmented segment cut short is not judged";
}

TEST_F(IpFilterTest, PppoeSessionsAreJudgedLikeEthernet) {
  KIpRule r = rules::IpRule(1, IPRULE_CLASS_UDP, NDISGATE_DIR_OUT, IPRULE_ACTION_DROP);
  r.remotePort = Port(IPRULE_MODE_EQUAL, 53);
  ASSERT_EQ(Add(r), 0);
  Ipv4 ip = OutIp();
  ip.protocol = 17;
  Bytes packet = IpPacket(ip, UdpDatagram(UdpPorts(5000, 53)));
  EXPECT_EQ(Out(PppoeFrame(packet)), VERDICT_DROP);
  Bytes lcp = PppoeFrame(packet);
  // The PPP protocol field is at bytes 20 and 21: 14 bytes of Ethernet header and 6 of PPPoE
  // header come before it. The IPv4 packet behind it is left as it was, so this field alone turns
  // the verdict.
  lcp[20] = 0xC0;  // PPP protocol 0xC021: not IPv4
  lcp[21] = 0x21;
  EXPECT_EQ(Out(lcp), VERDICT_NONE);
  Bytes vlan = UdpFrame(ip, UdpPorts(5000, 53));
  // Bytes 12 and 13 are the EtherType, now 0x8100. Nothing else in the frame changes.
  vlan[12] = 0x81;
  vlan[13] = 0x00;
  EXPECT_EQ(Out(vlan), VERDICT_NONE) << "VLAN-tagged frames are not judged";
}

// Every prefix of real frames, judged with nothing readable past its end.
TEST_F(IpFilterTest, TruncatedFramesNeverReadPastTheirEnd) {
  KIpRule any = rules::IpRule(1, IPRULE_CLASS_ANY, NDISGATE_DIR_BOTH, 0x1);
  KIpRule tcp = rules::IpRule(2, IPRULE_CLASS_TCP, NDISGATE_DIR_BOTH, 0x1);
  // An address that none of the frames use. The rule is added first, so its conditions are
  // evaluated for TCP frames before matching moves on to the ANY rule.
  tcp.remoteAddr = Addr(IPRULE_MODE_EQUAL, 1);
  ASSERT_EQ(Add(tcp), 0);
  ASSERT_EQ(Add(any), 0);
  Bytes marker(16, 0x77);
  // With a marker set, the cut ICMP frames also run through the marker comparison, which reads
  // furthest into the packet.
  ASSERT_EQ(Ioctl(IOCTL_NDISGATE_SET_PING_MARKER, marker.data(), 16), 0);
  Ipv4 opt = OutIp();
  opt.optionWords = 4;
  Tcp withOptions = TcpPorts(1, 2);
  withOptions.optionWords = 3;
  std::vector<Bytes> all = {TcpFrame(OutIp(), withOptions), UdpFrame(opt, {}),
                            IcmpFrame(opt, 8, 0, marker), IgmpFrame(OutIp(), 0x11, 0),
                            PppoeFrame(IpPacket(OutIp(), TcpSegment({})))};
  for (auto& full : all)
    for (size_t n = 0; n <= full.size(); ++n) {
      Bytes prefix(full.begin(), full.begin() + n);
      int v = Out(prefix);
      // A prefix too short to judge gives VERDICT_NONE and a judged one VERDICT_PASS, because both
      // rules have action 0x1. A drop would mean that a cut frame was misread.
      EXPECT_TRUE(v == VERDICT_NONE || v == VERDICT_PASS) << n;
    }
}

}  // namespace
