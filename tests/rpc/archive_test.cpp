// The argument archives, the packs and the framework's exceptions, in memory.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <new>
#include <string>
#include <type_traits>
#include <vector>

#include "persist.h"
#include "pipe_client.h"
#include "pipe_endpoint.h"
#include "rpc_exceptions.h"

using persist::bstream_archive;
using Bytes = std::vector<uint8_t>;

namespace {

// The block starts zeroed and is cut down to count(), so the returned vector holds exactly the
// bytes the writer produced and can be compared whole.
Bytes Store(const std::function<void(persist::archive&)>& write, uint32_t capacity = 256) {
  Bytes block(capacity, 0);
  bstream_archive ar;
  ar.Open(block.data(), capacity, true);
  write(ar);
  block.resize(ar.count());
  return block;
}

// One value in all sixteen bytes lets a test recognise an element from any single byte of it.
NWALFLUX Flux(uint8_t fill) {
  NWALFLUX f;
  std::memset(f.bytes, fill, sizeof f.bytes);
  return f;
}

}  // namespace

// --- the memory window ------------------------------------------------------------------------

TEST(SeriBuffer, ReadsWholeFieldsOnly) {
  uint8_t block[6] = {1, 2, 3, 4, 5, 6};
  persist::seri_buffer window(block, sizeof block);
  // The nines act as a marker: none occurs in the source block, so an unwanted copy would show.
  uint8_t out[4] = {9, 9, 9, 9};
  EXPECT_EQ(window.Read(out, 4), 4);
  EXPECT_EQ(Bytes(out, out + 4), (Bytes{1, 2, 3, 4}));
  // Two bytes remain: a 4-byte read copies nothing and leaves the position.
  uint8_t more[4] = {9, 9, 9, 9};
  EXPECT_THROW(window.Read(more, 4), SerializationException);
  EXPECT_EQ(Bytes(more, more + 4), (Bytes{9, 9, 9, 9}));
  EXPECT_EQ(window.position(), 4);
  // The refused read left the position at 4, so bytes 5 and 6 are still there to take. After that
  // the window is used up and even one byte is too many.
  EXPECT_EQ(window.Read(more, 2), 2);
  EXPECT_THROW(window.Read(more, 1), SerializationException);
  EXPECT_THROW(window.Read(more, 0), SerializationException);
}

// Four bytes are still unread here, so the failure can only come from the length 0 itself and not
// from an exhausted window.
TEST(SeriBuffer, ZeroLengthReadFailsEvenWithBytesLeft) {
  uint8_t block[4] = {};
  persist::seri_buffer window(block, sizeof block);
  EXPECT_THROW(window.Read(block, 0), SerializationException);
}

TEST(SeriBuffer, WriteThatDoesNotFitCopiesNothing) {
  uint8_t block[8];
  std::memset(block, 0xCC, sizeof block);
  // The window covers six of the eight bytes, and the last two serve as a guard. The first write
  // fills 0 to 3. The second would need 4 to 7 and is refused whole, which the untouched block[4]
  // proves. The two-byte write then still fits at 4 and 5.
  persist::seri_buffer window(block, 6);
  const uint8_t data[4] = {1, 2, 3, 4};
  EXPECT_EQ(window.Write(data, 4), 4);
  EXPECT_THROW(window.Write(data, 4), SerializationException);
  EXPECT_EQ(block[4], 0xCC);
  EXPECT_EQ(block[6], 0xCC);
  EXPECT_EQ(window.Write(data, 2), 2);
  EXPECT_THROW(window.Write(data, 1), SerializationException);
  EXPECT_EQ(block[6], 0xCC);  // never past the block
}

TEST(BstreamArchive, CounterNeverExceedsTheBlock) {
  uint8_t block[6] = {};
  bstream_archive ar;
  ar.Open(block, sizeof block, true);
  ar.WriteInt(7);
  // The second int would end at byte 8 of a 6-byte block. The counter has to stay at 4, not 6 or
  // 8, because Store trims its result to count().
  EXPECT_THROW(ar.WriteInt(8), SerializationException);
  EXPECT_EQ(ar.count(), 4u);
}

TEST(BstreamArchive, ReopeningDropsTheOldWindow) {
  uint8_t a[4] = {1, 0, 0, 0}, b[4] = {2, 0, 0, 0};
  bstream_archive ar;
  ar.Open(a, 4, false);
  // Opening again without any closing step must switch the block, the direction and the counter
  // together. Reading 2 instead of 1 shows that the window is b's.
  ar.Open(b, 4, false);
  int v = 0;
  ar.ReadInt(v);
  EXPECT_EQ(v, 2);
  EXPECT_EQ(ar.count(), 4u);
  EXPECT_TRUE(ar.IsLoading());
  ar.Open(a, 4, true);
  EXPECT_TRUE(ar.IsStoring());
  EXPECT_EQ(ar.count(), 0u);
}

TEST(BstreamArchive, LengthBeyondIntIsAnEmptyWindow) {
  // What a caller gets from (length - 8) with a length below 8.
  uint8_t block[8] = {};
  bstream_archive ar;
  // 5 - 8 wraps to 0xFFFFFFFD, which is -3 as a signed int. The read must throw although eight
  // real bytes lie behind the pointer.
  ar.Open(block, static_cast<uint32_t>(5 - 8), false);
  int v;
  EXPECT_THROW(ar.ReadInt(v), SerializationException);
}

// --- primitives
// -------------------------------------------------------------------------------------

TEST(Primitives, FixedSizeValuesAreLittleEndian) {
  // Only the first three GUID fields are numbers and get their bytes swapped: 0x744B is stored as
  // 4B 74. The last eight bytes are an array and keep their order.
  GUID g = {0x34B53966, 0x744B, 0x40C4, {0xB6, 0xCD, 0xC8, 0xB7, 0x5F, 0x82, 0xCB, 0xB8}};
  Bytes b = Store([&](persist::archive& ar) {
    ar.WriteInt(-2);
    ar.WriteDword(0x11223344);
    ar.WriteGuid(g);
  });
  Bytes expect = {0xFE, 0xFF, 0xFF, 0xFF, 0x44, 0x33, 0x22, 0x11, 0x66, 0x39, 0xB5, 0x34,
                  0x4B, 0x74, 0xC4, 0x40, 0xB6, 0xCD, 0xC8, 0xB7, 0x5F, 0x82, 0xCB, 0xB8};
  EXPECT_EQ(b, expect);

  // The 24 bytes are the bare 4 + 4 + 16 of the values, with no type marks, so the reads must
  // follow the order of the writes.
  bstream_archive in;
  in.Open(b.data(), uint32_t(b.size()), false);
  int i;
  DWORD d;
  GUID back;
  in.ReadInt(i);
  in.ReadDword(d);
  in.ReadGuid(back);
  EXPECT_EQ(i, -2);
  EXPECT_EQ(d, 0x11223344u);
  EXPECT_TRUE(IsEqualGUID(back, g));
}

TEST(Primitives, StringEncoding) {
  // An empty string is just its zero length, without a terminator. Otherwise the length counts
  // UTF-16 units without the NUL, yet the NUL is stored: "ab" takes 4 + 2 * 2 + 2 = 10 bytes.
  // GetStringSize must follow the same two rules.
  EXPECT_EQ(Store([](persist::archive& ar) { ar.WriteString(L""); }), (Bytes{0, 0, 0, 0}));
  EXPECT_EQ(Store([](persist::archive& ar) { ar.WriteString(L"ab"); }),
            (Bytes{2, 0, 0, 0, 0x61, 0, 0x62, 0, 0, 0}));
  EXPECT_EQ(persist::archive::GetStringSize(L""), 4);
  EXPECT_EQ(persist::archive::GetStringSize(L"ab"), 10);
}

TEST(Primitives, StringsRoundTripIncludingChinese) {
  // Each Chinese character is one UTF-16 unit, so the text has 12 units and needs 4 + 24 + 2 = 30
  // bytes.
  std::wstring text = L"C:\\\u9632\u706b\u5899\\a.wav";
  Bytes b = Store([&](persist::archive& ar) { ar.WriteString(text); });
  EXPECT_EQ(b.size(), size_t(persist::archive::GetStringSize(text)));
  bstream_archive in;
  in.Open(b.data(), uint32_t(b.size()), false);
  std::wstring back;
  in.ReadString(back);
  EXPECT_EQ(back, text);
}

struct StringLoadCase {
  const char* name;
  // The complete input, length prefix included, so a case can also cut the prefix itself short.
  Bytes wire;
  bool throws;
  std::wstring expect;  // the target after loading (it starts as "keep")
};

class StringLoad : public ::testing::TestWithParam<StringLoadCase> {};

TEST_P(StringLoad, Loads) {
  const StringLoadCase& c = GetParam();
  Bytes wire = c.wire;
  bstream_archive in;
  in.Open(wire.data(), uint32_t(wire.size()), false);
  std::wstring target = L"keep";
  if (c.throws) {
    EXPECT_THROW(in.ReadString(target), SerializationException);
  } else {
    in.ReadString(target);
  }
  // Checked for the throwing cases too: a failed load must leave the old text and not a partial
  // one.
  EXPECT_EQ(target, c.expect);
}

// The length excludes the NUL, so a reader needs (length + 1) * 2 bytes after it. Length 5 needs
// 12 and finds 6. In 32-bit arithmetic 0x7FFFFFFF gives 0x80000000 * 2, which wraps to 0, and
// 0xFFFFFFFF + 1 is 0 as well, so a size check done in 32 bits would let both through.
INSTANTIATE_TEST_SUITE_P(
    Cases, StringLoad,
    ::testing::Values(
        StringLoadCase{"ZeroLengthLeavesTarget", {0, 0, 0, 0}, false, L"keep"},
        StringLoadCase{"TwoLetters", {2, 0, 0, 0, 'a', 0, 'b', 0, 0, 0}, false, L"ab"},
        StringLoadCase{"NulBeforeTheEnd", {3, 0, 0, 0, 'a', 0, 0, 0, 'c', 0, 0, 0}, false, L"a"},
        StringLoadCase{
            "NoTerminatorStillAtMostL", {2, 0, 0, 0, 'a', 0, 'b', 0, 'c', 0}, false, L"ab"},
        StringLoadCase{"LongerThanTheBytes", {5, 0, 0, 0, 'a', 0, 'b', 0, 0, 0}, true, L"keep"},
        StringLoadCase{
            "LengthNearTwoToThe31", {0xFF, 0xFF, 0xFF, 0x7F, 'a', 0, 0, 0}, true, L"keep"},
        StringLoadCase{
            "LengthThatWrapsIn32Bits", {0xFF, 0xFF, 0xFF, 0xFF, 'a', 0, 0, 0}, true, L"keep"},
        StringLoadCase{"CutInsideTheLength", {2, 0}, true, L"keep"}),
    [](const ::testing::TestParamInfo<StringLoadCase>& info) {
      // The name becomes part of the test's name, where googletest accepts only letters, digits
      // and underscores and wants no duplicates.
      return std::string(info.param.name);
    });

TEST(Primitives, VectorRoundTrip) {
  std::vector<NWALFLUX> flux = {Flux(1), Flux(2)};
  Bytes b = Store([&](persist::archive& ar) { ar.WriteVector(flux); });
  // A 4-byte count and two 16-byte elements make 36, which puts the first bytes of the elements at
  // offsets 4 and 20.
  ASSERT_EQ(b.size(), 36u);
  EXPECT_EQ(persist::archive::GetVectorSize(flux), 36);
  EXPECT_EQ(b[0], 2);
  EXPECT_EQ(b[4], 1);
  EXPECT_EQ(b[20], 2);
  bstream_archive in;
  in.Open(b.data(), uint32_t(b.size()), false);
  // Starting with three elements shows that loading replaces the content: appending would give
  // five, and overwriting in place would leave three.
  std::vector<NWALFLUX> back = {Flux(9), Flux(9), Flux(9)};
  in.ReadVector(back);
  ASSERT_EQ(back.size(), 2u);
  EXPECT_EQ(back[1].bytes[15], 2);
}

// As with strings, a zero count does not clear the target. A caller that reuses a vector must
// empty it first if it wants to see an empty result.
TEST(Primitives, VectorZeroCountLeavesTarget) {
  Bytes b = {0, 0, 0, 0};
  bstream_archive in;
  in.Open(b.data(), 4, false);
  std::vector<NWALFLUX> target = {Flux(7)};
  in.ReadVector(target);
  ASSERT_EQ(target.size(), 1u);
  EXPECT_EQ(target[0].bytes[0], 7);
}

TEST(Primitives, VectorCountBeyondTheBytesFailsAtTheSecondElement) {
  // Count 3 with 20 bytes after it: one whole element, then the short one fails.
  Bytes b = {3, 0, 0, 0};
  b.resize(24, 0xAB);
  bstream_archive in;
  in.Open(b.data(), uint32_t(b.size()), false);
  std::vector<NWALFLUX> target;
  EXPECT_THROW(in.ReadVector(target), SerializationException);
  // Unlike a failed string, a failed vector keeps the elements read so far. The counter stands at
  // 4 + 16 = 20, and the four bytes left over are not consumed.
  EXPECT_EQ(target.size(), 1u);
  EXPECT_EQ(in.count(), 20u);
}

TEST(Primitives, HugeVectorCountFailsWithoutReserving) {
  // The count is 0x10000000. Times 16 bytes this is 2^32, which is 0 in 32 bits, so a 32-bit
  // product would seem to fit. The small capacity at the end shows that the count was not used to
  // reserve memory.
  Bytes b = {0, 0, 0, 0x10};
  b.resize(20, 0);
  bstream_archive in;
  in.Open(b.data(), uint32_t(b.size()), false);
  std::vector<NWALFLUX> target;
  EXPECT_THROW(in.ReadVector(target), SerializationException);
  EXPECT_LT(target.capacity(), 1000u);
}

TEST(Primitives, WrongDirectionTexts) {
  uint8_t block[16] = {};
  bstream_archive ar;
  // Sixteen bytes are ample for an int, so the direction is the only possible reason for the
  // failure. Used directly, the archive reports it as persist::exception, and the packs translate
  // that type.
  ar.Open(block, sizeof block, false);
  try {
    ar.WriteInt(1);
    FAIL() << "no exception";
  } catch (const persist::exception& e) {
    EXPECT_STREQ(e.what(), "write attempt on an archive open for loading.");
  }
  ar.Open(block, sizeof block, true);
  int v;
  try {
    ar.ReadInt(v);
    FAIL() << "no exception";
  } catch (const persist::exception& e) {
    EXPECT_STREQ(e.what(), "read attempt on an archive open for storing.");
  }
  std::wstring s;
  EXPECT_THROW(ar.ReadString(s), persist::exception);
  std::vector<NWALFLUX> f;
  EXPECT_THROW(ar.ReadVector(f), persist::exception);
}

// --- serialisable objects
// ---------------------------------------------------------------------------

namespace {

// A minimal object for the tests below. One Serialize serves both directions, so the two branches
// must handle the fields in the same order.
class Pair : public persist::ZebEnableSerialize {
 public:
  void Serialize(persist::archive& ar) override {
    if (ar.IsLoading()) {
      ar.ReadInt(number);
      ar.ReadString(text);
    } else {
      ar.WriteInt(number);
      ar.WriteString(text);
    }
  }
  // Must equal the bytes Serialize stores. With the text "xyz" this is 4 + (4 + 6 + 2) = 16.
  int GetSize() override { return 4 + persist::archive::GetStringSize(text); }
  int number = 0;
  std::wstring text;
};

}  // namespace

TEST(Objects, SerializeBothWaysAndGetSizeMatches) {
  Pair p;
  p.number = 5;
  p.text = L"xyz";
  Bytes b = Store([&](persist::archive& ar) { ar.WriteObject(p); });
  EXPECT_EQ(b.size(), size_t(p.GetSize()));
  bstream_archive in;
  in.Open(b.data(), uint32_t(b.size()), false);
  Pair q;
  in.ReadObject(q);
  EXPECT_EQ(q.number, 5);
  EXPECT_EQ(q.text, L"xyz");
}

TEST(Objects, OpaqueRecordsRoundTripAndRefuseOverlongCounts) {
  KConnectInfo info;
  info.bytes = {1, 2, 3};
  Bytes b = Store([&](persist::archive& ar) { ar.WriteObject(info); });
  EXPECT_EQ(b, (Bytes{3, 0, 0, 0, 1, 2, 3}));
  EXPECT_EQ(info.GetSize(), 7);

  KConnectInfo back;
  // The old byte must vanish, which shows that loading replaces the record and does not append to
  // it.
  back.bytes = {9};
  bstream_archive in;
  in.Open(b.data(), uint32_t(b.size()), false);
  in.ReadObject(back);
  EXPECT_EQ(back.bytes, (Bytes{1, 2, 3}));

  // The count 0xFFFFFFF0 is -16 when taken as signed, so a signed comparison with the three bytes
  // left would accept it.
  Bytes lying = {0xF0, 0xFF, 0xFF, 0xFF, 1, 2, 3};
  in.Open(lying.data(), uint32_t(lying.size()), false);
  KProcFluxItemColl items;
  EXPECT_THROW(in.ReadObject(items), SerializationException);
}

// --- packs
// --------------------------------------------------------------------------------------------

TEST(Packs, SizesOfTheElevenLayouts) {
  // Each layout is the sum of its encoded fields, with result first. For "abc" that is 4 + (4 + 6
  // + 2) = 16, for three flux elements 4 + 4 + 48 = 56, and for ten opaque bytes 4 + 4 + 10 = 18.
  int result = 0, a = 0, b = 0;
  DWORD d = 0;
  std::wstring empty, three = L"abc";
  std::vector<NWALFLUX> flux(3);
  KConnectInfo info;
  info.bytes.assign(10, 0);
  GUID g = {};
  EXPECT_EQ(persist::PackSize(result), 4u);
  EXPECT_EQ(persist::PackSize(result, a), 8u);
  EXPECT_EQ(persist::PackSize(result, a, b), 12u);
  EXPECT_EQ(persist::PackSize(result, empty), 8u);
  EXPECT_EQ(persist::PackSize(result, three), 2u * 3 + 10);
  EXPECT_EQ(persist::PackSize(result, empty, d), 12u);
  EXPECT_EQ(persist::PackSize(result, three, d), 2u * 3 + 14);
  EXPECT_EQ(persist::PackSize(result, flux), 8u + 16 * 3);
  EXPECT_EQ(persist::PackSize(result, info), 4u + 14);
  EXPECT_EQ(persist::PackSize(result, d, info), 8u + 14);
  EXPECT_EQ(persist::PackSize(result, g, g, d), 40u);
}

TEST(Packs, CreateRemoteInstancePackIsFortyBytes) {
  GUID clsid = {0x34B53966, 0x744B, 0x40C4, {0xB6, 0xCD, 0xC8, 0xB7, 0x5F, 0x82, 0xCB, 0xB8}};
  GUID iid = {};
  DWORD pid = 0x01020304;
  int result = 0;
  // The fill differs from every expected byte, so a gap in the pack would show. result takes bytes
  // 0 to 3, clsid 4 to 19, iid 20 to 35 and pid 36 to 39.
  Bytes block(40, 0xEE);
  EXPECT_EQ(persist::PackArgs(block.data(), 40, result, clsid, iid, pid), 40u);
  EXPECT_EQ(Bytes(block.begin(), block.begin() + 8), (Bytes{0, 0, 0, 0, 0x66, 0x39, 0xB5, 0x34}));
  EXPECT_EQ(Bytes(block.begin() + 36, block.end()), (Bytes{4, 3, 2, 1}));
}

TEST(Packs, TooSmallBlockIsRefusedWithoutWritingPastIt) {
  Bytes block(12, 0xCC);
  int result = 0;
  std::wstring path = L"abc";  // needs 16 bytes
  // Only 8 of the 12 bytes are offered, and the other four are the guard. The result and the
  // string's length alone would use up the eight.
  EXPECT_THROW(persist::PackArgs(block.data(), 8, result, path), SerializationException);
  EXPECT_EQ(Bytes(block.begin() + 8, block.end()), Bytes(4, 0xCC));
}

TEST(Packs, ReplyShortInsideAFieldFails) {
  // Result, then two of the four bytes of the next field.
  Bytes reply = {0, 0, 0, 0, 5, 0};
  // 77 cannot come from the reply: a partial copy of the bytes 5, 0 would change it.
  int result = -1, value = 77;
  EXPECT_THROW(persist::UnpackArgs(reply.data(), uint32_t(reply.size()), result, value),
               SerializationException);
  EXPECT_EQ(value, 77);
}

TEST(Packs, ReplyEndingBeforeAFieldFails) {
  Bytes reply = {1, 0, 0, 0, 2, 0, 0, 0};
  int result = 0, a = 0;
  DWORD b = 5;
  EXPECT_THROW(persist::UnpackArgs(reply.data(), uint32_t(reply.size()), result, a, b),
               SerializationException);
  // There is no rollback: fields read before the failure keep their new values, and only the
  // missing one stays as it was.
  EXPECT_EQ(result, 1);
  EXPECT_EQ(a, 2);
  EXPECT_EQ(b, 5u);
}

TEST(Packs, DirectionErrorsInsidePacksBecomeSerializationException) {
  // The pack has room for both fields (4 + 4), so the wrong direction is what fails. The archive
  // throws persist::exception, which PackArgs must turn into the type that its callers catch.
  class Backwards : public persist::ZebEnableSerialize {
   public:
    void Serialize(persist::archive& ar) override {
      int v = 0;
      ar.ReadInt(v);  // reads while the pack stores
    }
    int GetSize() override { return 4; }
  } backwards;
  Bytes block(8, 0);
  int result = 0;
  try {
    persist::PackArgs(block.data(), 8, result, backwards);
    FAIL() << "no exception";
  } catch (const SerializationException& e) {
    // The archive's own text about the direction is lost in the translation.
    EXPECT_STREQ(e.what(), "SerializationException");
  }
}

TEST(Packs, OtherExceptionsInsidePacksBecomeSerializationException) {
  class Throws : public persist::ZebEnableSerialize {
   public:
    // bad_alloc is unrelated to the archive and still leaves UnpackArgs as SerializationException.
    void Serialize(persist::archive&) override { throw std::bad_alloc(); }
    int GetSize() override { return 0; }
  } throws;
  Bytes block(8, 0);
  int result = 0;
  EXPECT_THROW(persist::UnpackArgs(block.data(), 8, result, throws), SerializationException);
}

// --- exceptions, buffers
// -------------------------------------------------------------------------------

TEST(Exceptions, Texts) {
  EXPECT_STREQ(SerializationException().what(), "SerializationException");
  EXPECT_STREQ(TransportException().what(), "TransportException");
  EXPECT_STREQ(ClientConnectTimeOut(0).what(), "ClientConnectTimeOut:0");
  EXPECT_STREQ(ClientConnectTimeOut(20).what(), "ClientConnectTimeOut:20");
  EXPECT_STREQ(ClientInvokeException().what(), "ClientInvokeException");

  RpcCallHeader h;
  // Zeroing first gives both names their terminator and leaves the other fields defined.
  std::memset(&h, 0, sizeof h);
  std::strcpy(h.interfaceName, "KNetInfo");
  std::strcpy(h.signature, "GetHide");
  EXPECT_STREQ(ClientInvokeException(h).what(), "ZebRPC:KNetInfo@@GetHide");
}

TEST(Exceptions, UnterminatedReplyFieldsStopAtTheirWidth) {
  RpcCallHeader h;
  // Each field gets its own letter. Reading past the end of one would bring a foreign letter or
  // extra length into the text.
  std::memset(&h, 'X', sizeof h);
  std::memset(h.interfaceName, 'I', sizeof h.interfaceName);
  std::memset(h.signature, 'S', sizeof h.signature);
  std::string expect = "ZebRPC:" + std::string(32, 'I') + "@@" + std::string(128, 'S');
  EXPECT_EQ(ClientInvokeException(h).what(), expect);
}

TEST(Exceptions, AllFrameworkFailuresAreExceptionAndCopiesKeepTheText) {
  try {
    throw ClientConnectTimeOut(3);
  } catch (const Exception& e) {
    // Copying into the base type slices off the derived part. The text survives only if the base
    // holds it and no derived what() builds it.
    Exception copy = e;
    EXPECT_STREQ(copy.what(), "ClientConnectTimeOut:3");
    const std::runtime_error& base = e;
    EXPECT_STREQ(base.what(), "ClientConnectTimeOut:3");
  }
  static_assert(std::is_base_of<Exception, SerializationException>::value, "");
  static_assert(std::is_base_of<Exception, TransportException>::value, "");
  static_assert(std::is_base_of<Exception, ClientInvokeException>::value, "");
  // A handler for Exception therefore misses a direction error from an archive used directly.
  // Inside a pack it is translated first.
  static_assert(!std::is_base_of<Exception, persist::exception>::value,
                "direction errors are not Exception");
  static_assert(std::is_base_of<std::exception, persist::exception>::value, "");
}

TEST(RpcBufferTest, ZeroFilledAndReplacedByMove) {
  RpcBuffer a(16);
  EXPECT_EQ(a.size(), 16u);
  for (uint32_t i = 0; i < 16; ++i) EXPECT_EQ(a.data()[i], 0);
  a.data()[0] = 5;
  // The assignment must bring the new size and the new zeroed block together, otherwise the 5 or
  // the size 16 would remain.
  a = RpcBuffer(3);
  EXPECT_EQ(a.size(), 3u);
  EXPECT_EQ(a.data()[0], 0);
  // Even size 0 yields a pointer that is not null.
  RpcBuffer empty(0);
  EXPECT_NE(empty.data(), nullptr);
}
