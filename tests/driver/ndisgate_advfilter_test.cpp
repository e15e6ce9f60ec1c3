// The payload-pattern filter: every condition type, ports and minimum payload, where the
// payload really starts, rule validation and allocation failures, and reported blocks.
#include "harness.h"
#include "rules.h"

using namespace frames;
using rules::AdvRule;

namespace {

// This is STATUS_INVALID_PARAMETER. The tests below expect it for a malformed record, for a rule
// whose memory cannot be allocated, and for a removal that finds no rule with the id.
const NTSTATUS kInvalid = (NTSTATUS)0xC000000DL;

// Runs each test on a bound adapter with the payload-pattern module as the one enabled module.
// Tests add rules through the ioctl, as a client does, and then judge hand-built frames with In
// and Out.
class AdvFilterTest : public BoundTest {
 protected:
  void SetUp() override {
    // The base fixture has to run first: SetValue needs the driver and device it prepares.
    BoundTest::SetUp();
    ASSERT_EQ(SetValue(IOCTL_NDISGATE_SET_MODULE_MASK, MODULE_ADV), 0);
  }
  NTSTATUS Add(const AdvRule& r) { return Add(r.bytes()); }
  NTSTATUS Add(const Bytes& b) {
    return Ioctl(IOCTL_NDISGATE_ADD_ADV_RULE, b.data(), (ULONG)b.size());
  }
  // Counts list entries, not client rules. A rule for both directions is stored once per
  // direction, so one such Add raises the sum by 2, and a rule with direction 0 raises it by
  // nothing.
  ULONG Rules() {
    ULONG n = 0;
    for (ULONG i = 0; i < KAdvIpFilter::LIST_COUNT; ++i) n += Engine()->AdvFilter->RuleCount(i);
    return n;
  }
  // The default ports, 5000 to 9000, serve tests whose rules name no port. With a plain 20-byte IP
  // header the payload starts at frame byte 14 + 20 + 8 = 42.
  static Bytes UdpWith(const Bytes& payload, uint16_t src = 5000, uint16_t dst = 9000,
                       Ipv4 ip = {}) {
    Udp u;
    u.srcPort = src;
    u.dstPort = dst;
    u.payload = payload;
    return UdpFrame(ip, u);
  }
  // An option word is 4 bytes, so `optionWords` = 3 makes a 32-byte TCP header and moves the
  // payload 12 bytes further into the frame.
  static Bytes TcpWith(const Bytes& payload, uint8_t optionWords = 0, Ipv4 ip = {}) {
    Tcp t;
    t.payload = payload;
    t.optionWords = optionWords;
    return TcpFrame(ip, t);
  }
};

// A standard DNS query asking for recursion: flags word 0x0100 at payload offset 2.
TEST_F(AdvFilterTest, DnsRecursionQueriesAreDroppedBothWaysAndReported) {
  // Attached before the first frame is judged, because blocks made earlier would not show up in
  // FetchEvents.
  semaphore_ = AttachClientSemaphore(NOTIFY_ADV);
  AdvRule r(4, ADVRULE_PROTO_UDP, NDISGATE_DIR_BOTH);
  // Port 0 stands for any port, so source ports 53001 and 40000 both fit. The value is compared in
  // network order: 0x0100 at offset 2 means the bytes 01 00.
  r.Ports(0, 53).MinPayload(12).Value(ADVCOND_EQ16, 2, 0x0100);
  ASSERT_EQ(Add(r), 0);
  Bytes query = {0x12, 0x34, 0x01, 0x00, 0, 1, 0, 0, 0, 0, 0, 0, 3, 'w', 'w', 'w', 0, 0, 1, 0, 1};
  EXPECT_EQ(Out(UdpWith(query, 53001, 53)), VERDICT_DROP);
  EXPECT_EQ(In(UdpWith(query, 40000, 53)), VERDICT_DROP) << "a query arriving for a local server";
  Bytes answer = query;
  answer[2] = 0x81;
  answer[3] = 0x80;
  EXPECT_EQ(Out(UdpWith(answer, 53001, 53)), VERDICT_NONE);
  EXPECT_EQ(Out(UdpWith(query, 53001, 5353)), VERDICT_NONE) << "another destination port";
  // Eleven bytes still hold the flags word at offset 2, so the condition itself would match. The
  // minimum of 12 is what keeps the rule from applying.
  Bytes shortQuery(query.begin(), query.begin() + 11);
  EXPECT_EQ(Out(UdpWith(shortQuery, 53001, 53)), VERDICT_NONE) << "below the minimum payload";
  auto events = FetchEvents();
  ASSERT_EQ(events.size(), 2u);
  for (auto& e : events) {
    EXPECT_EQ(0, std::memcmp(e.id, r.head()->id, 16));
    EXPECT_EQ(e.reason, ADV_REASON_PATTERN);
    // After the 16-byte id, bytes 37 to 40 hold the reason and the rest of the 73-byte record must
    // be zero. A field filled in by mistake, or left over from an earlier event, fails here.
    for (int i = 16; i < 73; ++i)
      if (i < 37 || i > 40) {
        EXPECT_EQ(((const uint8_t*)&e)[i], 0) << i;
      }
  }
}

TEST_F(AdvFilterTest, ConditionTypes) {
  // `build` puts the conditions on an otherwise empty rule. `match` must then be dropped and
  // `miss` left undecided, and the two payloads differ as little as the condition allows, so that
  // one property is tested at a time.
  struct Case {
    const char* name;
    std::function<void(AdvRule&)> build;
    Bytes match, miss;
  };
  // Rule values are written as numbers and payloads as network-order bytes, so 0xBEEF matches BE
  // EF and not EF BE. In the last case a 32-bit value at offset 2 needs bytes 2 to 5. The 5-byte
  // payload ends at byte 4, so the condition must fail even though the value sought is zero.
  std::vector<Case> cases = {
      {"byte equal", [](AdvRule& r) { r.Value(ADVCOND_EQ8, 1, 0xFF); }, {0, 0xFF}, {0, 0xFE}},
      {"16 bits equal",
       [](AdvRule& r) { r.Value(ADVCOND_EQ16, 0, 0xBEEF); },
       {0xBE, 0xEF},
       {0xEF, 0xBE}},
      {"32 bits equal",
       [](AdvRule& r) { r.Value(ADVCOND_EQ32, 1, 0x01020304); },
       {9, 1, 2, 3, 4},
       {9, 4, 3, 2, 1}},
      {"64 bits equal",
       [](AdvRule& r) { r.Value(ADVCOND_EQ64, 0, 0x0102030405060708ull); },
       {1, 2, 3, 4, 5, 6, 7, 8},
       {1, 2, 3, 4, 5, 6, 7, 9}},
      {"byte range", [](AdvRule& r) { r.Value(ADVCOND_RANGE8, 0, 0x80, 0xFF); }, {0x80}, {0x7F}},
      {"byte range top",
       [](AdvRule& r) { r.Value(ADVCOND_RANGE8, 0, 0x80, 0xFF); },
       {0xFF},
       {0x00}},
      {"16-bit range",
       [](AdvRule& r) { r.Value(ADVCOND_RANGE16, 0, 0x0100, 0x01FF); },
       {0x01, 0x80},
       {0x02, 0x00}},
      {"32-bit range",
       [](AdvRule& r) { r.Value(ADVCOND_RANGE32, 0, 0x10000000, 0x1FFFFFFF); },
       {0x10, 0, 0, 0},
       {0x0F, 0xFF, 0xFF, 0xFF}},
      {"64-bit range",
       [](AdvRule& r) {
         // The match is the low bound itself and the miss is one less, so the bound is inclusive
         // and all eight bytes count. Read in little-endian order, the miss would be
         // 0xFFFFFFFFFFFFFF7F and fall inside the range.
         r.Value(ADVCOND_RANGE64, 0, 0x8000000000000000ull, 0xFFFFFFFFFFFFFFFFull);
       },
       {0x80, 0, 0, 0, 0, 0, 0, 0},
       {0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
      {"byte string",
       [](AdvRule& r) {
         // The string is compared byte for byte and with case: "GEt" at the same offset is a miss.
         r.String(2, {'G', 'E', 'T'});
       },
       {0, 0, 'G', 'E', 'T'},
       {0, 0, 'G', 'E', 't'}},
      {"all conditions",
       [](AdvRule& r) { r.Value(ADVCOND_EQ8, 0, 0x16).Value(ADVCOND_EQ16, 1, 0x0301); },
       {0x16, 0x03, 0x01},
       {0x16, 0x03, 0x02}},
      {"untested after a holding one",
       [](AdvRule& r) { r.Value(ADVCOND_EQ8, 0, 0x16).Untested(9).Untested(13); },
       {0x16},
       {0x17}},
      {"value beyond the payload",
       [](AdvRule& r) { r.Value(ADVCOND_EQ32, 2, 0); },
       {1, 1, 0, 0, 0, 0},
       {1, 1, 0, 0, 0}},
  };
  uint8_t id = 1;
  for (auto& c : cases) {
    // Without the clearing, an earlier rule could decide a later case. The "byte range" rule, for
    // example, would already drop the 0xFF that "byte range top" is meant to test.
    ASSERT_EQ(Ioctl(IOCTL_NDISGATE_CLEAR_ADV_RULES), 0);
    AdvRule r(id++, ADVRULE_PROTO_UDP, NDISGATE_DIR_OUT);
    c.build(r);
    ASSERT_EQ(Add(r), 0) << c.name;
    EXPECT_EQ(Out(UdpWith(c.match)), VERDICT_DROP) << c.name;
    EXPECT_EQ(Out(UdpWith(c.miss)), VERDICT_NONE) << c.name;
    // The same payload arriving from the network must stay undecided, since the rule was added for
    // outgoing frames.
    EXPECT_EQ(In(UdpWith(c.match)), VERDICT_NONE) << c.name << ": outgoing rule";
  }
}

// Both records are well formed and accepted, yet they match nothing. A condition of an untested
// type does no harm after one that holds, as ConditionTypes shows, but as the first condition it
// keeps the rule from matching. The order of conditions therefore matters.
TEST_F(AdvFilterTest, RulesThatCanNeverMatch) {
  AdvRule first(1, ADVRULE_PROTO_UDP, NDISGATE_DIR_BOTH);
  first.Untested(9).Value(ADVCOND_EQ8, 0, 1);
  ASSERT_EQ(Add(first), 0);
  AdvRule none(2, ADVRULE_PROTO_UDP, NDISGATE_DIR_BOTH);  // no conditions
  ASSERT_EQ(Add(none), 0);
  // The payload starts with 1, so the EQ8 condition of the first rule would hold if it were
  // evaluated on its own.
  EXPECT_EQ(Out(UdpWith({1, 2, 3})), VERDICT_NONE);
  EXPECT_EQ(Out(UdpWith({})), VERDICT_NONE) << "no payload";
}

TEST_F(AdvFilterTest, PortsAndProtocols) {
  AdvRule r(1, ADVRULE_PROTO_TCP, NDISGATE_DIR_OUT);
  r.Ports(49152, 80).Value(ADVCOND_EQ8, 0, 'G');
  ASSERT_EQ(Add(r), 0);
  EXPECT_EQ(Out(TcpWith({'G'})), VERDICT_DROP);
  // The destination port keeps its default of 80, which the rule accepts, so the source port alone
  // decides this case.
  Tcp other;
  other.srcPort = 49153;
  other.payload = {'G'};
  EXPECT_EQ(Out(TcpFrame({}, other)), VERDICT_NONE);
  EXPECT_EQ(Out(UdpWith({'G'}, 49152, 80)), VERDICT_NONE) << "a TCP rule is not a UDP rule";
  // ICMP has no ports, so the first bytes of its message must not be read as a port pair, nor the
  // 'G' behind its 8-byte header as TCP payload.
  Ipv4 icmp;
  icmp.protocol = 1;
  EXPECT_EQ(Out(RawIpFrame(icmp, {8, 0, 0, 0, 0, 0, 0, 0, 'G'})), VERDICT_NONE);
}

// Ports and payload are found through the header lengths.
TEST_F(AdvFilterTest, PayloadStartsAfterTheRealHeaders) {
  AdvRule r(1, ADVRULE_PROTO_TCP, NDISGATE_DIR_BOTH);
  r.Ports(0, 80).Value(ADVCOND_EQ32, 0, 0x47455420);  // "GET "
  ASSERT_EQ(Add(r), 0);
  Bytes get = {'G', 'E', 'T', ' ', '/'};
  EXPECT_EQ(Out(TcpWith(get, 0)), VERDICT_DROP);
  EXPECT_EQ(Out(TcpWith(get, 3)), VERDICT_DROP) << "TCP options are not payload";
  Ipv4 opt;
  // Two option words make the IP header 28 bytes long. The TCP header then starts at frame byte 42
  // and, with its own option word, the payload at 42 + 24 = 66. Code assuming a 20-byte IP header
  // would take the ports from the IP options.
  opt.optionWords = 2;
  EXPECT_EQ(Out(TcpWith(get, 1, opt)), VERDICT_DROP) << "IP options move the ports";
  // Options that look like the pattern are not matched as payload.
  Tcp t;
  // The option word lies at frame bytes 54 to 57 and the payload starts at 58. Code assuming a
  // 20-byte TCP header would find "GET " at 54 and drop the frame.
  t.optionWords = 1;
  t.payload = {'x', 'x', 'x', 'x'};
  Bytes f = TcpFrame({}, t);
  std::memcpy(&f[14 + 20 + 20], "GET ", 4);
  EXPECT_EQ(Out(f), VERDICT_NONE);
}

TEST_F(AdvFilterTest, EthernetPaddingIsNotPayload) {
  AdvRule r(1, ADVRULE_PROTO_UDP, NDISGATE_DIR_IN);
  r.Value(ADVCOND_EQ8, 3, 0x00);  // would match the padding
  ASSERT_EQ(Add(r), 0);
  // The frame is 14 + 20 + 8 + 2 = 44 bytes long before it is padded to Ethernet's 60. Payload
  // offset 3 is frame byte 45, a padding zero, so the payload's end has to come from the headers
  // and not from the frame length.
  Bytes f = UdpWith({0xAA, 0xBB});
  f.resize(60, 0);
  EXPECT_EQ(In(f), VERDICT_NONE);
  EXPECT_EQ(In(UdpWith({0xAA, 0xBB, 0xCC, 0x00})), VERDICT_DROP);
}

TEST_F(AdvFilterTest, MalformedHeadersAndLaterFragmentsAreNotJudged) {
  AdvRule r(1, ADVRULE_PROTO_TCP, NDISGATE_DIR_OUT);
  // This rule drops any TCP frame with at least one payload byte. Each VERDICT_NONE below
  // therefore means that the filter found no valid payload, not that a pattern differed.
  r.Value(ADVCOND_RANGE8, 0, 0, 0xFF);  // any payload byte
  ASSERT_EQ(Add(r), 0);
  Bytes good = TcpWith({1, 2, 3});
  EXPECT_EQ(Out(good), VERDICT_DROP);
  Bytes lowOffset = good;
  // The high four bits of this byte give the TCP header length in 4-byte words. Four words are 16
  // bytes, less than the 20 a TCP header needs.
  lowOffset[14 + 20 + 12] = 0x40;  // data offset 4
  EXPECT_EQ(Out(lowOffset), VERDICT_NONE);
  Bytes bigOffset = good;
  bigOffset[14 + 20 + 12] = 0xF0;  // 60 bytes of TCP header in 23
  EXPECT_EQ(Out(bigOffset), VERDICT_NONE);
  Bytes lowIhl = good;
  // Version 4 with a header length of 4 words, again 16 bytes where 20 is the least an IPv4 header
  // can have.
  lowIhl[14] = 0x44;
  EXPECT_EQ(Out(lowIhl), VERDICT_NONE);
  Ipv4 frag;
  // A later fragment starts in the middle of the segment. The bytes where a TCP header would be
  // are data, and ports or lengths read from them would mean nothing.
  frag.fragmentOffset = 10;
  EXPECT_EQ(Out(TcpWith({1, 2, 3}, 0, frag)), VERDICT_NONE);
  Bytes headerOnly = TcpWith({});
  EXPECT_EQ(Out(headerOnly), VERDICT_NONE);
}

TEST_F(AdvFilterTest, ValidationOfTheRecord) {
  AdvRule good(1, ADVRULE_PROTO_UDP, NDISGATE_DIR_BOTH);
  // The fields patched below follow this layout: a 70-byte head, then the conditions one after
  // another. Within a condition the 2-byte size is at 7 and the value at 9. A string has a 4-byte
  // length at 9 and its characters from 13.
  good.Value(ADVCOND_EQ16, 0, 1).String(4, {'a', 'b', 'c'});
  EXPECT_EQ(Add(good), 0);

  Bytes b = good.bytes();
  b.pop_back();  // the string's last byte is missing
  EXPECT_EQ(Add(b), kInvalid) << "string past the end";

  AdvRule more = good;
  more.head()->conditionCount = 3;  // one condition more than there is
  EXPECT_EQ(Add(more), kInvalid);

  AdvRule huge(2, ADVRULE_PROTO_UDP, NDISGATE_DIR_BOTH);
  huge.String(0, {'x'});
  // The record is 84 bytes long. In 32 bits, 70 + 13 + 0xFFFFFFFF comes to 82, which would seem to
  // fit, so a plain check of the sum would let it through.
  uint32_t n = 0xFFFFFFFF;  // offset + 13 + n would wrap
  std::memcpy(&huge.bytes()[70 + 9], &n, 4);
  EXPECT_EQ(Add(huge), kInvalid);
  // Here 13 + n is exactly 2^32 and becomes 0, so the string would seem to end where its condition
  // begins.
  n = 0xFFFFFFF3;
  std::memcpy(&huge.bytes()[70 + 9], &n, 4);
  EXPECT_EQ(Add(huge), kInvalid);

  AdvRule oversize(3, ADVRULE_PROTO_UDP, NDISGATE_DIR_BOTH);
  oversize.Value(ADVCOND_EQ8, 0, 1);
  // An 8-bit condition takes 9 + 1 = 10 bytes, so a size of 11 reaches one byte past the record.
  uint16_t size = 11;  // claims more bytes than the record holds
  std::memcpy(&oversize.bytes()[70 + 7], &size, 2);
  EXPECT_EQ(Add(oversize), kInvalid);

  AdvRule range(4, ADVRULE_PROTO_UDP, NDISGATE_DIR_BOTH);
  range.Value(ADVCOND_RANGE64, 0, 1, 2);
  Bytes cut = range.bytes();
  cut.resize(cut.size() - 1);
  // A 64-bit range takes 9 + 8 + 8 = 25 bytes. The size is lowered to 24 to agree with the
  // shortened record, so the refusal has to come from checking that both bounds fit.
  std::memcpy(&cut[70 + 7], "\x18\x00", 2);
  EXPECT_EQ(Add(cut), kInvalid) << "high bound cut";

  AdvRule headOnly(5, ADVRULE_PROTO_UDP, NDISGATE_DIR_BOTH);
  headOnly.head()->conditionCount = 1;
  EXPECT_EQ(Add(headOnly), kInvalid) << "a count with no condition bytes";
  Bytes eight = headOnly.bytes();
  eight.resize(70 + 8, 0);
  EXPECT_EQ(Add(eight), kInvalid) << "condition shorter than its head";

  AdvRule proto(6, 2, NDISGATE_DIR_OUT);
  proto.Value(ADVCOND_EQ8, 0, 1);
  EXPECT_EQ(Add(proto), kInvalid) << "protocol 2";
  AdvRule dir0(7, ADVRULE_PROTO_TCP, 0);
  dir0.Value(ADVCOND_EQ8, 0, 1);
  EXPECT_EQ(Add(dir0), 0) << "direction 0 is accepted";
  // Protocol 5 is accepted here although protocol 2 was refused above: with direction 0 the rule
  // enters no list, and its protocol does not get it refused.
  AdvRule dir0proto(8, 5, 0);
  EXPECT_EQ(Add(dir0proto), 0);
  EXPECT_EQ(Rules(), 2u) << "only the good rule, in both directions";
}

TEST_F(AdvFilterTest, BothWaysRuleThatCannotBeCopiedAddsNothing) {
  AdvRule r(1, ADVRULE_PROTO_TCP, NDISGATE_DIR_BOTH);
  r.Value(ADVCOND_EQ8, 0, 1);
  // Makes the first, second, third and fourth allocation fail in turn. Whichever one fails,
  // neither direction may keep its half of the rule, or the client would have a rule in force that
  // it was told was refused.
  for (int skip = 0; skip < 4; ++skip) {
    shim::FailAllocations(NDISGATE_TAG, skip, 1);
    EXPECT_EQ(Add(r), kInvalid) << skip;
    shim::FailAllocations(0, 0, 0);
    EXPECT_EQ(Rules(), 0u) << skip;
  }
  // With allocations working again the same record goes in, so the refused attempts left nothing
  // behind that stands in its way.
  EXPECT_EQ(Add(r), 0);
  EXPECT_EQ(Rules(), 2u);
}

TEST_F(AdvFilterTest, RemovalTakesTheFirstCopyFromEachList) {
  AdvRule r(1, ADVRULE_PROTO_UDP, NDISGATE_DIR_BOTH);
  r.Value(ADVCOND_EQ8, 0, 7);
  ASSERT_EQ(Add(r), 0);
  // Adding the same id twice is allowed and makes a second copy: two lists with two entries each.
  ASSERT_EQ(Add(r), 0);
  EXPECT_EQ(Rules(), 4u);
  // Removal takes the bare 16-byte id and takes out one entry per list, so a client that added a
  // rule twice has to remove it twice.
  EXPECT_EQ(Ioctl(IOCTL_NDISGATE_REMOVE_ADV_RULE, r.head()->id, 16), 0);
  EXPECT_EQ(Rules(), 2u);
  EXPECT_EQ(Out(UdpWith({7})), VERDICT_DROP);
  EXPECT_EQ(Ioctl(IOCTL_NDISGATE_REMOVE_ADV_RULE, r.head()->id, 16), 0);
  EXPECT_EQ(Ioctl(IOCTL_NDISGATE_REMOVE_ADV_RULE, r.head()->id, 16), kInvalid);
  EXPECT_EQ(Out(UdpWith({7})), VERDICT_NONE);
}

TEST_F(AdvFilterTest, ModuleBitOff) {
  AdvRule r(1, ADVRULE_PROTO_UDP, NDISGATE_DIR_BOTH);
  r.Value(ADVCOND_EQ8, 0, 7);
  ASSERT_EQ(Add(r), 0);
  // The new mask replaces the old one and leaves the rule stored. The frame goes undecided because
  // the module is no longer asked.
  ASSERT_EQ(SetValue(IOCTL_NDISGATE_SET_MODULE_MASK, MODULE_IP | MODULE_ARP), 0);
  EXPECT_EQ(Out(UdpWith({7})), VERDICT_NONE);
}

// Every prefix of frames whose rules read near the end of the payload.
TEST_F(AdvFilterTest, TruncatedFramesNeverReadPastTheirEnd) {
  AdvRule u(1, ADVRULE_PROTO_UDP, NDISGATE_DIR_OUT);
  u.String(0, Bytes(40, 'q'));
  ASSERT_EQ(Add(u), 0);
  AdvRule t(2, ADVRULE_PROTO_TCP, NDISGATE_DIR_OUT);
  // Reads payload bytes 30 to 37, the last eight of the 38-byte TCP payload, so a cut anywhere in
  // the frame takes away something the rule needs.
  t.Value(ADVCOND_EQ64, 30, 0);
  ASSERT_EQ(Add(t), 0);
  Ipv4 opt;
  opt.optionWords = 3;
  std::vector<Bytes> all = {UdpWith(Bytes(40, 'q')), TcpWith(Bytes(38, 0), 2, opt),
                            PppoeFrame(IpPacket({}, TcpSegment({})))};
  for (auto& full : all)
    for (size_t n = 0; n <= full.size(); ++n) {
      Bytes prefix(full.begin(), full.begin() + n);
      int v = Out(prefix);
      // Either verdict will do for a prefix: what matters is that judging it stays within its n
      // bytes, the empty frame included.
      EXPECT_TRUE(v == VERDICT_NONE || v == VERDICT_DROP) << n;
    }
  // The whole frames are dropped, which shows that both rules really do reach the end of their
  // payloads. The PPPoE frame has no expected verdict.
  EXPECT_EQ(Out(all[0]), VERDICT_DROP);
  EXPECT_EQ(Out(all[1]), VERDICT_DROP);
}

}  // namespace
