// The bounded decoder of the product data stream: every token kind, the failure
// cases, and streams made to overrun the buffers.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "depack.h"

namespace {

// Writes a stream token by token, in the order the decoder reads it.
class StreamWriter {
 public:
  std::vector<uint8_t> bytes;

  // The first byte goes in raw, without a tag bit, so it must be written once and before every
  // other token.
  void First(uint8_t b) { bytes.push_back(b); }
  void Literal(uint8_t b) {
    // The bit comes first because it may reserve a new tag byte, which has to stand before the
    // data byte.
    Bit(0);
    bytes.push_back(b);
  }
  // Long match with an explicit offset; `afterMatch` tells how the previous token ended.
  void LongMatch(uint32_t offset, uint32_t length, bool afterMatch) {
    Bit(1);
    Bit(0);
    // After a literal or single byte the value 2 is taken by RepeatMatch, so the high part moves
    // up by one. Offset 300 has the high part 1 and is written as 4 there, or as 3 after a match,
    // followed by the low byte 44.
    Gamma((offset >> 8) + (afterMatch ? 2 : 3));
    bytes.push_back(static_cast<uint8_t>(offset & 0xFF));
    // The decoder adds these amounts back, so they come off here. Length 10 at offset 40000 loses
    // one twice and is written as 8. The rest must be at least 2 for Gamma.
    uint32_t n = length;
    if (offset >= 32000) --n;
    if (offset >= 1280) --n;
    if (offset < 128) n -= 2;
    Gamma(n);
  }
  // Long match at the last offset; only right after a literal or single byte.
  void RepeatMatch(uint32_t length) {
    Bit(1);
    Bit(0);
    Gamma(2);
    Gamma(length);
  }
  void ShortMatch(uint32_t offset, uint32_t length) {
    Bit(1);
    Bit(1);
    Bit(0);
    // Seven bits of offset and one of length, so offsets end at 127 and lengths are 2 or 3. Offset
    // 3 with length 3 gives 7.
    bytes.push_back(static_cast<uint8_t>((offset << 1) | (length - 2)));
  }
  // Offset 0 stands for a zero byte, and 1 to 15 copy one byte from that far back.
  void Single(uint32_t offset) {
    Bit(1);
    Bit(1);
    Bit(1);
    for (int i = 3; i >= 0; --i) Bit((offset >> i) & 1);
  }
  // A short match with offset 0 copies nothing and marks the end, so its data byte is 0.
  void End() { ShortMatch(0, 2); }
  // The value must be at least 2. Its top bit is implied, and each lower bit is followed by 1 if
  // more come or 0 if it was the last: 6, binary 110, is written as 1 1 0 0.
  void Gamma(uint32_t v) {
    int top = 31;
    while (!((v >> top) & 1)) --top;
    for (int i = top - 1; i >= 0; --i) {
      Bit((v >> i) & 1);
      Bit(i > 0);
    }
  }
  // Tag bits fill a byte from the top. The byte is reserved at its first bit and completed later,
  // after data bytes may have followed it. The position is kept as an index because the vector can
  // move when it grows.
  void Bit(int b) {
    if (left_ == 0) {
      tag_ = bytes.size();
      bytes.push_back(0);
      left_ = 8;
    }
    --left_;
    if (b) bytes[tag_] = static_cast<uint8_t>(bytes[tag_] | (1u << left_));
  }

 private:
  size_t tag_ = 0;
  int left_ = 0;
};

std::vector<uint8_t> Unpack(const std::vector<uint8_t>& s, size_t capacity, size_t* n) {
  std::vector<uint8_t> out(capacity + 16, 0xCC);  // guard bytes past the capacity
  *n = ApDepack(s.data(), s.size(), out.data(), capacity);
  for (size_t i = capacity; i < out.size(); ++i) EXPECT_EQ(out[i], 0xCC) << "wrote past capacity";
  out.resize(capacity);
  // The error value must not be used as a size, so after a failure the whole buffer is returned.
  if (*n != kDepackError) out.resize(*n);
  return out;
}

// A greedy packer over the writer, so that round trips reach every token kind.
std::vector<uint8_t> PackGreedy(const std::vector<uint8_t>& in) {
  StreamWriter w;
  // Reads the first byte without a check, so the input must not be empty.
  w.First(in[0]);
  bool afterMatch = false;
  uint32_t last = 0;
  size_t i = 1;
  while (i < in.size()) {
    size_t bestLen = 0, bestOff = 0;
    for (size_t off = 1; off <= i && off <= 40000; ++off) {
      size_t len = 0;
      while (i + len < in.size() && in[i + len] == in[i + len - off] && len < 300) ++len;
      // Only a longer match replaces the best one, so the nearest offset wins a tie.
      if (len > bestLen) {
        bestLen = len;
        bestOff = off;
      }
    }
    // The shortest length LongMatch can write here, as at least 2 must remain after its
    // deductions: 2 + 2 = 4 for near and very far offsets, 2 + 1 = 3 from 1280 on.
    uint32_t minLong = bestOff < 128 ? 4 : (bestOff >= 32000 ? 4 : (bestOff >= 1280 ? 3 : 2));
    // The repeat form exists only after a literal or single byte and needs an earlier offset.
    if (!afterMatch && last && bestOff == last && bestLen >= 2) {
      w.RepeatMatch(static_cast<uint32_t>(bestLen));
      i += bestLen;
      afterMatch = true;
    } else if (bestLen >= minLong && bestLen >= 4) {
      w.LongMatch(static_cast<uint32_t>(bestOff), static_cast<uint32_t>(bestLen), afterMatch);
      last = static_cast<uint32_t>(bestOff);
      i += bestLen;
      afterMatch = true;
    } else if (bestLen >= 2 && bestOff < 128) {
      size_t len = bestLen >= 3 ? 3 : 2;
      w.ShortMatch(static_cast<uint32_t>(bestOff), static_cast<uint32_t>(len));
      // Short matches set the last offset too, so a later repeat relies on the decoder remembering
      // it.
      last = static_cast<uint32_t>(bestOff);
      i += len;
      afterMatch = true;
    } else {
      int single = -1;
      if (in[i] == 0) single = 0;
      // A single byte costs 3 + 4 = 7 bits against 9 for a literal, so the last 15 bytes are
      // searched first.
      for (size_t off = 1; single < 0 && off <= 15 && off <= i; ++off)
        if (in[i - off] == in[i]) single = static_cast<int>(off);
      if (single >= 0)
        w.Single(static_cast<uint32_t>(single));
      else
        w.Literal(in[i]);
      ++i;
      afterMatch = false;
    }
  }
  w.End();
  return w.bytes;
}

TEST(Depack, LiteralPackerRoundTrips) {
  for (size_t len : {1u, 2u, 7u, 8u, 9u, 255u, 4096u}) {
    std::vector<uint8_t> data(len);
    for (size_t i = 0; i < len; ++i) data[i] = static_cast<uint8_t>(i * 37 + 11);
    std::vector<uint8_t> s = ApPackLiterals(data.data(), data.size());
    size_t n = 0;
    EXPECT_EQ(Unpack(s, len, &n), data) << len;
    EXPECT_EQ(n, len);
  }
  EXPECT_TRUE(ApPackLiterals(nullptr, 0).empty());
}

TEST(Depack, EveryTokenKind) {
  StreamWriter w;
  w.First('a');
  w.Literal('b');
  w.Literal('c');
  w.ShortMatch(3, 3);        // abc abc
  w.Single(0);               // 0
  w.Single(2);               // 'c'
  w.LongMatch(8, 5, false);  // 'abcab' from 8 back (offset < 128 adds 2)
  w.Literal('z');
  w.RepeatMatch(2);  // 2 more from 8 back
  w.End();
  std::vector<uint8_t> want = {'a', 'b', 'c', 'a', 'b', 'c', 0, 'c', 'a', 'b', 'c', 'a', 'b', 'z'};
  // Eight back from the end at 14 is index 6, the zero byte. The next line then takes index 7, the
  // 'c'.
  want.push_back(want[want.size() - 8]);
  want.push_back(want[want.size() - 8]);
  size_t n = 0;
  EXPECT_EQ(Unpack(w.bytes, 64, &n), want);
}

TEST(Depack, OverlappingMatchRepeatsTheLastBytes) {
  StreamWriter w;
  w.First('x');
  w.Literal('y');
  w.LongMatch(2, 200, false);  // a run longer than its offset
  w.End();
  size_t n = 0;
  // Two bytes plus a match of 200 fill the capacity exactly.
  std::vector<uint8_t> out = Unpack(w.bytes, 202, &n);
  ASSERT_EQ(n, 202u);
  for (size_t i = 0; i < n; ++i) EXPECT_EQ(out[i], i % 2 ? 'y' : 'x');
}

TEST(Depack, LongOffsetsGetTheirLengthBonus) {
  // Offsets of 1280 and 32000 or more imply one and two more bytes.
  std::vector<uint8_t> data(40000);
  std::mt19937 rng(7);
  for (auto& b : data) b = static_cast<uint8_t>(rng());
  std::vector<uint8_t> in = data;
  // The copy starts at 40000 and its source at 100, a distance of 39900. That is above 32000 and
  // still within the 40000 the packer searches.
  in.insert(in.end(), data.begin() + 100, data.begin() + 110);  // offset 40000
  in.insert(in.end(), in.end() - 2000, in.end() - 1990);        // offset 2000
  std::vector<uint8_t> s = PackGreedy(in);
  size_t n = 0;
  EXPECT_EQ(Unpack(s, in.size(), &n), in);
}

TEST(Depack, GreedyStreamsOfMixedDataRoundTrip) {
  std::mt19937 rng(1234);
  for (int round = 0; round < 20; ++round) {
    std::vector<uint8_t> in;
    size_t target = 200 + rng() % 3000;
    while (in.size() < target) {
      int pick = rng() % 4;
      if (pick == 0 || in.size() < 4) {
        in.push_back(static_cast<uint8_t>(rng() % 6));
      } else if (pick == 1) {
        in.push_back(0);
      } else {
        size_t off = 1 + rng() % in.size();
        size_t len = 2 + rng() % 40;
        // The source position moves along as the vector grows, so a distance shorter than len
        // repeats the bytes just added.
        for (size_t k = 0; k < len; ++k) in.push_back(in[in.size() - off]);
      }
    }
    std::vector<uint8_t> s = PackGreedy(in);
    size_t n = 0;
    ASSERT_EQ(Unpack(s, in.size(), &n), in) << "round " << round;
  }
}

TEST(Depack, InputAfterTheEndMarkerIsIgnored) {
  const uint8_t data[] = {1, 2, 3};
  std::vector<uint8_t> s = ApPackLiterals(data, 3);
  s.push_back(0xFF);
  s.push_back(0x00);
  size_t n = 0;
  EXPECT_EQ(Unpack(s, 3, &n), std::vector<uint8_t>(data, data + 3));
}

// Each stream here is broken in one way; the decoder must refuse it without touching
// memory outside its buffers.
TEST(Depack, RefusesBrokenStreams) {
  struct Case {
    const char* what;
    std::vector<uint8_t> stream;
    size_t capacity;
  };
  std::vector<Case> cases;
  { cases.push_back({"empty input", {}, 16}); }
  {
    const uint8_t d[] = {1, 2, 3, 4};
    std::vector<uint8_t> s = ApPackLiterals(d, 4);
    s.resize(s.size() - 1);  // end marker's byte missing
    cases.push_back({"ends before the marker", s, 16});
    cases.push_back({"output would pass capacity", ApPackLiterals(d, 4), 3});
    cases.push_back({"no room at all", ApPackLiterals(d, 4), 0});
  }
  {
    StreamWriter w;
    w.First('a');
    w.ShortMatch(2, 2);  // two back with one byte written
    w.End();
    cases.push_back({"short match before the start", w.bytes, 16});
  }
  {
    StreamWriter w;
    w.First('a');
    w.LongMatch(300, 10, false);
    w.End();
    // A capacity of 1000 leaves plenty of room, so only the offset can be the reason for the
    // refusal.
    cases.push_back({"long match before the start", w.bytes, 1000});
  }
  {
    StreamWriter w;
    w.First('a');
    w.Single(5);
    w.End();
    cases.push_back({"single byte before the start", w.bytes, 16});
  }
  {
    StreamWriter w;
    w.First('a');
    w.RepeatMatch(3);  // no offset used yet
    w.End();
    cases.push_back({"repeat of no offset", w.bytes, 16});
  }
  {
    StreamWriter w;
    w.First('a');
    w.Literal('b');
    w.LongMatch(1, 60000, false);
    w.End();
    // The offset is valid here, but 2 + 60000 bytes do not fit in 100.
    cases.push_back({"match longer than the room", w.bytes, 100});
  }
  {
    StreamWriter w;
    w.First('a');
    w.Bit(1);
    w.Bit(0);
    // Each pair is a value bit and a "more follows" bit, so the number outgrows 32 bits without
    // ever ending.
    for (int i = 0; i < 40; ++i) {  // gamma of more than 32 bits
      w.Bit(1);
      w.Bit(1);
    }
    cases.push_back({"endless gamma", w.bytes, 100});
  }
  for (const auto& c : cases) {
    size_t n = 0;
    // The returned bytes do not matter, but Unpack still checks the guard bytes behind the
    // capacity.
    Unpack(c.stream, c.capacity, &n);
    EXPECT_EQ(n, kDepackError) << c.what;
  }
}

TEST(Depack, ExactCapacityIsEnough) {
  const uint8_t d[] = {9, 8, 7, 6, 5};
  size_t n = 0;
  // The end marker produces no output, so it needs no room beyond the five bytes.
  Unpack(ApPackLiterals(d, 5), 5, &n);
  EXPECT_EQ(n, 5u);
}

TEST(Depack, RandomAndMutatedInputNeverEscapesTheBuffers) {
  std::mt19937 rng(99);
  std::vector<uint8_t> base(500);
  for (auto& b : base) b = static_cast<uint8_t>(rng() % 4);
  std::vector<uint8_t> good = PackGreedy(base);
  for (int round = 0; round < 3000; ++round) {
    std::vector<uint8_t> s;
    // Odd rounds use up to 63 bytes of noise. Even rounds flip bits in a valid stream and cut it
    // at a random length, which gets deeper into the decoder.
    if (round % 2) {
      s.resize(rng() % 64);
      for (auto& b : s) b = static_cast<uint8_t>(rng());
    } else {
      s = good;
      for (int k = 0; k < 3; ++k) s[rng() % s.size()] ^= static_cast<uint8_t>(1u << (rng() % 8));
      s.resize(rng() % (s.size() + 1));
    }
    // Up to 599 bytes, around the 500 of the valid stream, so the room is sometimes too small and
    // sometimes ample.
    size_t cap = rng() % 600;
    size_t n = 0;
    Unpack(s, cap, &n);
    // A changed stream may still decode, so both outcomes are accepted as long as the reported
    // size stays within the room.
    EXPECT_TRUE(n == kDepackError || n <= cap);
  }
}

}  // namespace
