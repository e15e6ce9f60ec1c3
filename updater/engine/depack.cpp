/*
 * Unpacks a bit-tagged LZ stream and builds one made of literals. The first byte is stored plain;
 * after it, prefix bits choose a literal, a long match, a short match or a single-byte copy until
 * the end marker. Tag bits and whole bytes are drawn from one cursor, so the order of the reads is
 * part of the format, and ApPackLiterals has to place its tag bytes exactly where BitReader will
 * fetch them.
 */
#include "depack.h"

namespace {

class BitReader {
 public:
  BitReader(const uint8_t* src, size_t len) : p_(src), end_(src + len) {}

  bool Byte(uint32_t* out) {
    if (p_ >= end_) return false;
    *out = *p_++;
    return true;
  }

  bool Bit(uint32_t* out) {
    // A tag byte is fetched only when its first bit is needed, so whole bytes can lie between two
    // tag bytes. Bits are used from the highest down.
    if (count_ == 0) {
      if (p_ >= end_) return false;
      tag_ = *p_++;
      count_ = 8;
    }
    *out = (tag_ >> 7) & 1;
    tag_ = static_cast<uint8_t>(tag_ << 1);
    --count_;
    return true;
  }

  // v = 1; do v = 2v + bit while the next bit is 1. Values past 32 bits fail: no
  // offset or length of a valid stream comes near them.
  bool Gamma(uint64_t* out) {
    // The bits 1, 1, 0, 0 give v = 3, go on, v = 6, stop. The smallest value is 2, from the bits
    // 0, 0.
    uint64_t v = 1;
    uint32_t b = 0;
    do {
      if (!Bit(&b)) return false;
      v = (v << 1) + b;
      if (v > 0xFFFFFFFFull) return false;
      if (!Bit(&b)) return false;
    } while (b);
    *out = v;
    return true;
  }

 private:
  const uint8_t* p_;
  const uint8_t* end_;
  uint8_t tag_ = 0;
  int count_ = 0;
};

}  // namespace

size_t ApDepack(const void* source, size_t sourceLength, void* destination, size_t capacity) {
  if (!source || !destination || sourceLength == 0 || capacity == 0) return kDepackError;
  BitReader in(static_cast<const uint8_t*>(source), sourceLength);
  uint8_t* out = static_cast<uint8_t*>(destination);
  size_t w = 0;
  uint64_t lastOffset = 0;
  bool lastWasMatch = false;

  uint32_t byte = 0;
  if (!in.Byte(&byte)) return kDepackError;
  out[w++] = static_cast<uint8_t>(byte);

  // Copies n bytes from `offset` back, one at a time (source and target may overlap).
  auto copyMatch = [&](uint64_t offset, uint64_t n) {
    if (offset == 0 || offset > w) return false;
    // Written as a subtraction so that a huge n cannot overflow a sum; w never exceeds capacity.
    if (n > capacity - w) return false;
    const uint8_t* from = out + (w - static_cast<size_t>(offset));
    // The ascending order matters: offset 1 with n = 4 repeats the last byte four times.
    for (uint64_t i = 0; i < n; ++i) out[w + i] = from[i];
    w += static_cast<size_t>(n);
    return true;
  };

  for (;;) {
    uint32_t bit = 0;
    if (!in.Bit(&bit)) return kDepackError;
    if (!bit) {  // 0: literal
      if (w >= capacity || !in.Byte(&byte)) return kDepackError;
      out[w++] = static_cast<uint8_t>(byte);
      lastWasMatch = false;
      continue;
    }
    if (!in.Bit(&bit)) return kDepackError;
    if (!bit) {  // 10: long match
      uint64_t o = 0, n = 0;
      if (!in.Gamma(&o)) return kDepackError;
      // Right after a literal or single byte, 2 means the previous offset again, with the length
      // taken as read. After a match 2 is an ordinary value, hence the smaller bias below.
      if (!lastWasMatch && o == 2) {
        o = lastOffset;
        if (!in.Gamma(&n)) return kDepackError;
      } else {
        o -= lastWasMatch ? 2 : 3;
        if (!in.Byte(&byte)) return kDepackError;
        o = (o << 8) + byte;
        if (!in.Gamma(&n)) return kDepackError;
        // The steps add up: n = 2 becomes 4 at offset 32000, 3 at 1280, stays 2 at 336, and
        // becomes 4 below 128.
        if (o >= 32000) ++n;
        if (o >= 1280) ++n;
        if (o < 128) n += 2;
        lastOffset = o;
      }
      if (!copyMatch(o, n)) return kDepackError;
      lastWasMatch = true;
      continue;
    }
    if (!in.Bit(&bit)) return kDepackError;
    if (!bit) {  // 110: short match or the end
      if (!in.Byte(&byte)) return kDepackError;
      // The byte 0x0B gives offset 5 and length 3.
      uint64_t o = byte >> 1;
      uint64_t n = 2 + (byte & 1);
      if (o == 0) return w;
      if (!copyMatch(o, n)) return kDepackError;
      lastOffset = o;
      lastWasMatch = true;
      continue;
    }
    // 111: one byte from up to 15 back, or a zero
    uint32_t o = 0;
    for (int i = 0; i < 4; ++i) {
      if (!in.Bit(&bit)) return kDepackError;
      o = (o << 1) | bit;
    }
    if (w >= capacity) return kDepackError;
    if (o) {
      if (o > w) return kDepackError;
      out[w] = out[w - o];
    } else {
      out[w] = 0;
    }
    ++w;
    lastWasMatch = false;
  }
}

std::vector<uint8_t> ApPackLiterals(const void* data, size_t length) {
  std::vector<uint8_t> s;
  if (!data || length == 0) return s;
  const uint8_t* in = static_cast<const uint8_t*>(data);
  s.reserve(length + length / 8 + 4);
  size_t tagAt = 0;
  int bitsLeft = 0;
  auto putBit = [&](int b) {
    if (bitsLeft == 0) {
      // The tag byte's place is kept as an index because later push_back calls may move the
      // storage.
      tagAt = s.size();
      s.push_back(0);
      bitsLeft = 8;
    }
    --bitsLeft;
    if (b) s[tagAt] = static_cast<uint8_t>(s[tagAt] | (1u << bitsLeft));
  };
  // The bytes 41 42 (hex) pack to 41 60 42 00: the tag 0x60 holds the bits 0, 1, 1, 0.
  s.push_back(in[0]);
  for (size_t i = 1; i < length; ++i) {
    putBit(0);
    s.push_back(in[i]);
  }
  putBit(1);  // 110 with offset 0: the end
  putBit(1);
  putBit(0);
  s.push_back(0);
  return s;
}
