// The notification payloads on the wire: sizes and layouts, answers carried back
// unchanged, and payloads that end early or announce more than they hold.
#include <gtest/gtest.h>

#include <cstring>

#include "pop_payloads.h"
#include "tray_wire.h"

using traytest::AppRequest;
using traytest::Bytes;
using traytest::Envelope;
using traytest::Module;

namespace {

// Compares notification payloads byte by byte with ones built by an independent writer. A payload
// is an 8-byte envelope naming its kind, followed by the object's fields. Reading takes a pointer
// and a length and fills an object, and writing turns that object into the answer, which has no
// envelope. The tests cover both directions and then damage valid payloads by cutting them or
// overstating counts and lengths, which the reader must refuse.
template <class T>
Bytes Write(T& object) {
  return WritePopAnswer(object);
}

}  // namespace

TEST(PayloadSizes, ModulesAndAnswersHaveTheirWireSizes) {
  KPopModuleInfo empty;
  // An empty string is just a length of 0, without a terminator: two of those take 8 bytes and the
  // three numbers 12, which makes 20.
  EXPECT_EQ(empty.GetSize(), 20);
  EXPECT_EQ(Write(empty), Bytes(20, 0));

  KPopModuleInfo module;
  module.path = L"C:\\a.exe";
  module.moduleState = 8;
  module.trust = 0x20000;
  module.action = 0x30000;
  rpctest::WireWriter expected;
  traytest::PutModule(expected, Module{L"C:\\a.exe", L"", 8, 0x20000, 0x30000});
  // The path has 8 units and a NUL, so 18 bytes after its 4-byte length. The empty second text
  // adds 4 and the numbers 12, for a total of 38.
  EXPECT_EQ(module.GetSize(), 4 + 18 + 4 + 12);
  EXPECT_EQ(Write(module), expected.bytes);

  KPopAppInfo app;
  // The program's module has to exist before writing. Even an empty one adds its 20 bytes to the
  // 1252 of the fixed part, giving 1272.
  app.mainModule = std::make_unique<KPopModuleInfo>();
  EXPECT_EQ(app.GetSize(), 1272);
  EXPECT_EQ(Write(app).size(), 1272u);

  KPopAreaInfo area;
  Bytes areaBytes = Write(area);
  // The object starts with 6 zero bytes, so the three numbers behind them are not aligned to 4.
  // With their 12 bytes the size is 18, with no padding.
  Bytes areaExpected(6, 0);
  rpctest::WireWriter rest;
  rest.U32(0).U32(0x30000).U32(0);
  areaExpected.insert(areaExpected.end(), rest.bytes.begin(), rest.bytes.end());
  EXPECT_EQ(area.GetSize(), 18);
  EXPECT_EQ(areaBytes, areaExpected);
}

TEST(PayloadSizes, AnAnswerWithoutItsProgramIsTheZeroedBlock) {
  KPopAppInfo app;  // no main module: nothing can be written, the block stays zero
  EXPECT_EQ(Write(app), Bytes(1252, 0));
}

TEST(AppRequestReading, ReadsEveryFieldAndCarriesTheRestBack) {
  AppRequest r;
  r.access.protocol = 1;
  r.access.processId = 4321;
  // The address is stored with its first part in the lowest byte: the bytes in memory are C0 A8 01
  // 0A, which read 192, 168, 1 and 10.
  r.access.remoteAddress = 0x0A01A8C0;  // 192.168.1.10
  r.access.remotePort = 53;
  r.access.localPort = 60000;
  // The block is taken once the access fields are set and changed afterwards, so it carries both
  // those fields and the extra byte.
  r.raw = r.access.Raw();
  r.raw[1000] = 0xAB;  // a field of the service the tray does not know
  r.main = Module{L"C:\\T\\app.exe", L"service text", 8, 0x20000, 0x40000};
  r.modules = {Module{L"C:\\T\\a.dll", L"", 0, 0x30000, 0x20000},
               Module{L"C:\\T\\b.dll", L"x", 3, 0x10005, 0x10000}};
  Bytes payload = traytest::Request(r);

  KPopAppInfo app;
  ASSERT_TRUE(ReadPopObject(payload.data(), uint32_t(payload.size()), app));
  EXPECT_EQ(app.Protocol(), 1u);
  EXPECT_EQ(app.ProcessId(), 4321u);
  EXPECT_EQ(FormatIPv4(app.RemoteAddress()), L"192.168.1.10");
  EXPECT_EQ(app.RemotePort(), 53);
  EXPECT_EQ(app.LocalPort(), 60000);
  ASSERT_TRUE(app.mainModule);
  EXPECT_EQ(app.mainModule->path, L"C:\\T\\app.exe");
  EXPECT_EQ(app.mainModule->moduleState, 8);
  ASSERT_EQ(app.modules.size(), 2u);
  EXPECT_EQ(app.modules[1]->path, L"C:\\T\\b.dll");
  // The low word of the trust value is kept on reading, although the texts shown for it depend on
  // the high word alone.
  EXPECT_EQ(app.modules[1]->trust, 0x10005);

  // The answer is the request's object with the user's choice; everything else goes
  // back as it came, the service's own fields included.
  app.choice = 2;
  app.forever = 1;
  app.modules[0]->action = 0x30000;
  // The same three changes are made to the test's own request, so the two byte strings match only
  // if nothing else was altered on the way through.
  r.choice = 2;
  r.forever = 1;
  r.modules[0].action = 0x30000;
  EXPECT_EQ(Write(app), r.Object());
}

TEST(AppRequestReading, ReadingAgainReplacesTheModules) {
  AppRequest first;
  first.modules = {Module{L"C:\\1.dll", L""}, Module{L"C:\\2.dll", L""}};
  AppRequest second;
  second.main.path = L"C:\\other.exe";
  Bytes a = traytest::Request(first), b = traytest::Request(second);
  // One object is read into twice. Modules left over from the first request would be shown, and
  // sent back, as part of the second program.
  KPopAppInfo app;
  ASSERT_TRUE(ReadPopObject(a.data(), uint32_t(a.size()), app));
  ASSERT_TRUE(ReadPopObject(b.data(), uint32_t(b.size()), app));
  EXPECT_EQ(app.MainPath(), L"C:\\other.exe");
  EXPECT_TRUE(app.modules.empty());
}

TEST(AppRequestReading, SharePathEndsAtItsNulOrAtTheEndOfTheBlock) {
  struct Case {
    std::wstring written;
    std::wstring expected;
  };
  // The block has 1240 bytes, and 1240 - 144 = 1096 bytes hold 548 units. A path of that length
  // leaves no room for a NUL, so the reader has to stop by count; searching on would run into the
  // main module that follows.
  std::wstring full(548, L'p');  // from offset 144 to the end of the block, no NUL
  const Case cases[] = {
      {L"\\\\server\\share\\dir", L"\\\\server\\share\\dir"},
      {L"", L""},
      {full, full},
      {full + L"beyond", full},
  };
  for (const Case& c : cases) {
    AppRequest r;
    r.access.protocol = 6;
    r.access.sharePath = c.written;
    Bytes payload = traytest::Request(r);
    KPopAppInfo app;
    ASSERT_TRUE(ReadPopObject(payload.data(), uint32_t(payload.size()), app));
    EXPECT_EQ(app.SharePath(), c.expected) << c.written.size();
  }
}

// Every cut of a valid request, even one whose missing bytes lie right behind it in
// memory, is refused: nothing past the given length is read.
TEST(AppRequestReading, EveryTruncationIsRefusedWithoutReadingPastTheLength) {
  AppRequest r;
  r.modules = {Module{L"C:\\m.dll", L"s", 1, 2, 3}};
  Bytes payload = traytest::Request(r);
  // The buffer stays whole and only the length passed in shrinks. A reader that ran past it would
  // find valid bytes and succeed, which is what the check would catch.
  for (uint32_t cut = 0; cut < payload.size(); ++cut) {
    KPopAppInfo app;
    EXPECT_FALSE(ReadPopObject(payload.data(), cut, app)) << "cut at " << cut;
  }
  KPopAppInfo app;
  // The full length is accepted, so the refusals above come from the cut and not from a bad
  // payload. A null pointer is refused even with a length above zero.
  EXPECT_TRUE(ReadPopObject(payload.data(), uint32_t(payload.size()), app));
  EXPECT_FALSE(ReadPopObject(nullptr, 100, app));
}

TEST(AppRequestReading, CountsAndLengthsBeyondThePayloadAreRefused) {
  AppRequest r;
  Bytes object = r.Object();
  // The module count is the last u32: announce more modules than there are bytes.
  for (uint32_t count : {1u, 1000u, 0x7FFFFFFFu, 0xFFFFFFFFu}) {
    // Each round starts from a fresh copy of the valid object. No modules were added, so nothing
    // follows the count and even 1 is too many. 0xFFFFFFFF would turn into -1 if taken as signed.
    Bytes o = object;
    std::memcpy(o.data() + o.size() - 4, &count, 4);
    Bytes payload = Envelope(1, o);
    KPopAppInfo app;
    EXPECT_FALSE(ReadPopObject(payload.data(), uint32_t(payload.size()), app)) << count;
  }
  // The main module's path length, right after the raw block.
  for (uint32_t length : {200u, 0x7FFFFFFFu, 0xFFFFFFFFu}) {
    Bytes o = object;
    // The offset is 8 bytes ahead of the block plus its 1240, so 1248. A length of 200 is a
    // plausible value that still exceeds what is left, while the others would break careless size
    // arithmetic.
    std::memcpy(o.data() + 8 + 1240, &length, 4);
    Bytes payload = Envelope(1, o);
    KPopAppInfo app;
    EXPECT_FALSE(ReadPopObject(payload.data(), uint32_t(payload.size()), app)) << length;
  }
}

TEST(Envelope, KindIsReadOnlyFromAWholeEnvelope) {
  Bytes e = Envelope(12);
  uint32_t kind = 0;
  // Lengths 0 to 7 are refused although all 8 bytes are there, so the length decides and not the
  // memory behind it.
  for (uint32_t n = 0; n < 8; ++n) EXPECT_FALSE(GetPopKind(e.data(), n, &kind)) << n;
  EXPECT_FALSE(GetPopKind(nullptr, 8, &kind));
  ASSERT_TRUE(GetPopKind(e.data(), 8, &kind));
  EXPECT_EQ(kind, 12u);
  PopPayload built = MakePopEnvelope(kPopServiceDown);
  // The envelope built by the tray must match the test's own for kind 9 in all 8 bytes.
  EXPECT_EQ(std::memcmp(&built, Envelope(9).data(), 8), 0);
}

TEST(BalloonObjects, EachReadsItsFieldsInOrder) {
  {
    rpctest::WireWriter w;
    Bytes block(32, 0);
    // The address is read from bytes 18 to 21 of the block, which is not a multiple of 4. The
    // number behind the 32 bytes brings the size to 36.
    block[18] = 10, block[19] = 0, block[20] = 0, block[21] = 1;
    w.Bytes(block.data(), 32).U32(5);
    Bytes p = Envelope(2, w.bytes);
    KPopArpInfo arp;
    ASSERT_TRUE(ReadPopObject(p.data(), uint32_t(p.size()), arp));
    EXPECT_EQ(FormatIPv4(arp.Address()), L"10.0.0.1");
    EXPECT_EQ(arp.attackKind, 5);
    EXPECT_EQ(arp.GetSize(), 36);
  }
  {
    rpctest::WireWriter w;
    // The count comes first, then two strings per virus with the name second, and one path for the
    // whole object at the end. The empty string checks that a length of 0 does not shift the
    // fields after it.
    w.U32(2).Str(u"a").Str(u"Trojan.X").Str(u"").Str(u"Worm.Y").Str(u"C:\\v\\bad.exe");
    Bytes p = Envelope(4, w.bytes);
    KFindVirusInfoVec viruses;
    ASSERT_TRUE(ReadPopObject(p.data(), uint32_t(p.size()), viruses));
    ASSERT_EQ(viruses.items.size(), 2u);
    EXPECT_EQ(viruses.items[0]->virusName, L"Trojan.X");
    EXPECT_EQ(viruses.items[1]->virusName, L"Worm.Y");
    EXPECT_EQ(viruses.path, L"C:\\v\\bad.exe");
    // The size is worked out from the strings that were read, so it matches the bytes only if each
    // length and terminator is counted as on the wire.
    EXPECT_EQ(viruses.GetSize(), int(w.bytes.size()));
  }
  {
    rpctest::WireWriter w;
    // The lowest byte is again the first part of the address: C0 A8 01 02 is 192.168.1.2.
    w.U32(0x0201A8C0).U32(77).U32(3);
    Bytes p = Envelope(5, w.bytes);
    KPacketFilterInfo packet;
    ASSERT_TRUE(ReadPopObject(p.data(), uint32_t(p.size()), packet));
    EXPECT_EQ(FormatIPv4(packet.address), L"192.168.1.2");
    EXPECT_EQ(packet.number, 77u);
    EXPECT_EQ(packet.protocol, 3u);
  }
  {
    rpctest::WireWriter w;
    // The number starts right after the string, wherever that ends, so a wrong string length would
    // spoil the kind as well.
    w.Str(u"家里").U32(0x20003);
    Bytes p = Envelope(6, w.bytes);
    KChangeAreaInfo area;
    ASSERT_TRUE(ReadPopObject(p.data(), uint32_t(p.size()), area));
    EXPECT_EQ(area.areaName, L"家里");
    EXPECT_EQ(area.areaKind, 0x20003);
  }
  {
    rpctest::WireWriter w;
    w.U32(0x04030201).U32(9);
    Bytes p = Envelope(7, w.bytes);
    KActiveDefendInfo defend;
    ASSERT_TRUE(ReadPopObject(p.data(), uint32_t(p.size()), defend));
    EXPECT_EQ(FormatIPv4(defend.address), L"1.2.3.4");
    EXPECT_EQ(defend.number, 9u);
  }
  {
    rpctest::WireWriter w;
    w.Str(u"C:\\trusted.exe");
    Bytes p = Envelope(10, w.bytes);
    KAutoTrustInfo trust;
    ASSERT_TRUE(ReadPopObject(p.data(), uint32_t(p.size()), trust));
    EXPECT_EQ(trust.program, L"C:\\trusted.exe");
  }
}

TEST(BalloonObjects, ShortOrOverstatedObjectsAreRefused) {
  struct Case {
    const char* what;
    Bytes payload;
    // The common base type lets one table hold six different objects. It stores plain pointers, so
    // the objects are declared outside and outlive it.
    persist::ZebEnableSerialize* object;
  };
  KPopArpInfo arp;
  KFindVirusInfoVec viruses;
  KPacketFilterInfo packet;
  KChangeAreaInfo area;
  KActiveDefendInfo defend;
  KAutoTrustInfo trust;
  rpctest::WireWriter manyViruses, longName;
  // The count is far beyond the single string that follows. Multiplied by 4 in 32 bits it would
  // wrap round to 0, so a check made on such a product would pass.
  manyViruses.U32(0x40000000).Str(u"x");
  // The announced length is the largest positive signed value, with just 4 bytes behind it.
  longName.U32(0x7FFFFFFF).U32(1);
  // The short cases lie below the full sizes: 35 of 36 bytes, 11 of 12 and 4 of 8. The last
  // payload is an envelope alone, without even a string length.
  const Case cases[] = {
      {"arp 35 bytes", Envelope(2, Bytes(35, 0)), &arp},
      {"virus count", Envelope(4, manyViruses.bytes), &viruses},
      {"packet 11 bytes", Envelope(5, Bytes(11, 0)), &packet},
      {"area name length", Envelope(6, longName.bytes), &area},
      {"defend 4 bytes", Envelope(7, Bytes(4, 0)), &defend},
      {"trust empty", Envelope(10), &trust},
  };
  for (const Case& c : cases)
    EXPECT_FALSE(ReadPopObject(c.payload.data(), uint32_t(c.payload.size()), *c.object)) << c.what;
}
