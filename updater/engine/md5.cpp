/*
 * Computes an MD5 digest piece by piece. Update gathers the input into 64-byte blocks, Block folds
 * each one into the four state words, and Final pads the message through Update and writes the
 * state out. Final changes the state and nothing resets it, so one object serves one message. The
 * two functions at the end wrap this for a single buffer, as raw bytes or as text.
 */
#include "md5.h"

#include <cstring>

namespace {

inline uint32_t Rotl(uint32_t x, int c) {
  // `c` must stay between 1 and 31, since a shift by 32 is undefined; kShift holds 4 to 23.
  return (x << c) | (x >> (32 - c));
}

const uint32_t kT[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};

const int kShift[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
                        5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
                        4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                        6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};

}  // namespace

Md5::Md5() : state_{0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476}, bits_(0), used_(0) {}

void Md5::Block(const unsigned char* p) {
  uint32_t x[16];
  // Words are built byte by byte, low byte first, so the result depends neither on the alignment
  // of `p`, which may point into the caller's buffer, nor on the machine's byte order.
  for (int i = 0; i < 16; ++i)
    x[i] = uint32_t(p[i * 4]) | uint32_t(p[i * 4 + 1]) << 8 | uint32_t(p[i * 4 + 2]) << 16 |
           uint32_t(p[i * 4 + 3]) << 24;
  uint32_t a = state_[0], b = state_[1], c = state_[2], d = state_[3];
  for (int i = 0; i < 64; ++i) {
    uint32_t f;
    int g;
    if (i < 16) {
      f = (b & c) | (~b & d);
      g = i;
    } else if (i < 32) {
      f = (d & b) | (~d & c);
      // The mask wraps the word index into 0 to 15: i = 16 gives 81 & 15 = 1.
      g = (5 * i + 1) & 15;
    } else if (i < 48) {
      f = b ^ c ^ d;
      g = (3 * i + 5) & 15;
    } else {
      f = c ^ (b | ~d);
      g = (7 * i) & 15;
    }
    uint32_t t = d;
    d = c;
    c = b;
    b = b + Rotl(a + f + kT[i] + x[g], kShift[i]);
    a = t;
  }
  state_[0] += a;
  state_[1] += b;
  state_[2] += c;
  state_[3] += d;
}

void Md5::Update(const void* bytes, size_t count) {
  const unsigned char* p = static_cast<const unsigned char*>(bytes);
  bits_ += uint64_t(count) * 8;
  while (count) {
    // Whole blocks are taken straight from the caller's memory, but only while nothing is
    // buffered; otherwise they would overtake earlier bytes. On return `used_` is 0 to 63.
    if (used_ == 0 && count >= 64) {
      Block(p);
      p += 64;
      count -= 64;
      continue;
    }
    size_t take = 64 - used_;
    if (take > count) take = count;
    memcpy(buffer_ + used_, p, take);
    used_ += take;
    p += take;
    count -= take;
    if (used_ == 64) {
      Block(buffer_);
      used_ = 0;
    }
  }
}

void Md5::Final(unsigned char digest[16]) {
  // Saved first, because the padding below also goes through Update and raises `bits_`.
  uint64_t bits = bits_;
  unsigned char pad[72] = {0x80};
  // Leaves `used_` at 56, so the eight length bytes complete the last block. With 3 bytes buffered
  // it is 53; with 56 it is 64, which spills into a further block.
  size_t padLen = used_ < 56 ? 56 - used_ : 120 - used_;
  Update(pad, padLen);
  unsigned char len[8];
  for (int i = 0; i < 8; ++i) len[i] = static_cast<unsigned char>(bits >> (8 * i));
  Update(len, 8);
  for (int i = 0; i < 4; ++i)
    for (int k = 0; k < 4; ++k)
      digest[i * 4 + k] = static_cast<unsigned char>(state_[i] >> (8 * k));
}

void Md5Digest(const void* bytes, size_t count, unsigned char digest[16]) {
  Md5 m;
  if (count) m.Update(bytes, count);
  m.Final(digest);
}

bool Md5HexText(const void* bytes, size_t count, char text[33]) {
  if (!text) return false;
  // A failed call still leaves an empty string in `text`.
  text[0] = 0;
  if (!bytes || !count) return false;
  unsigned char d[16];
  Md5Digest(bytes, count, d);
  static const char kHex[] = "0123456789ABCDEF";
  for (int i = 0; i < 16; ++i) {
    text[i * 2] = kHex[d[i] >> 4];
    text[i * 2 + 1] = kHex[d[i] & 15];
  }
  text[32] = 0;
  return true;
}
