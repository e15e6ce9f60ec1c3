// Raw little-endian reading and writing of argument packs for the test doubles, kept
// apart from the library's archives so the doubles check the wire, not the code.
#pragma once
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace rpctest {

// Reads and builds the little-endian byte layout of argument packs, with a reader and a writer
// that mirror each other. The reader moves one position forward through memory it does not own, so
// the data must outlive it, and values must be read in the order they were written. A failed
// string or blob read may already have consumed its length, so reading should end at the first
// false.
class WireReader {
 public:
  WireReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  explicit WireReader(const std::vector<uint8_t>& v) : data_(v.data()), size_(v.size()) {}

  bool U32(uint32_t& v) {
    // The position does not pass the size, so this subtraction cannot wrap, whereas adding to the
    // position could.
    if (size_ - pos_ < 4) return false;
    v = uint32_t(data_[pos_]) | uint32_t(data_[pos_ + 1]) << 8 | uint32_t(data_[pos_ + 2]) << 16 |
        uint32_t(data_[pos_ + 3]) << 24;
    pos_ += 4;
    return true;
  }
  bool Bytes(void* out, size_t n) {
    if (size_ - pos_ < n) return false;
    std::memcpy(out, data_ + pos_, n);
    pos_ += n;
    return true;
  }
  // u32 L; when L > 0, L + 1 UTF-16 units ending in NUL.
  bool Str(std::u16string& s) {
    uint32_t n;
    if (!U32(n)) return false;
    s.clear();
    if (n == 0) return true;
    // The sum is made in 64 bits because n = 0xFFFFFFFF would become 0 in 32. Halving the rest
    // avoids doubling n.
    if ((size_ - pos_) / 2 < uint64_t(n) + 1) return false;
    for (uint32_t i = 0; i <= n; ++i) {
      char16_t u = char16_t(data_[pos_] | data_[pos_ + 1] << 8);
      pos_ += 2;
      if (i < n)
        s.push_back(u);
      else if (u != 0)
        return false;
    }
    return true;
  }
  bool Blob(std::vector<uint8_t>& b) {
    uint32_t n;
    if (!U32(n) || size_ - pos_ < n) return false;
    b.assign(data_ + pos_, data_ + pos_ + n);
    pos_ += n;
    return true;
  }
  bool AtEnd() const { return pos_ == size_; }
  size_t position() const { return pos_; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

class WireWriter {
 public:
  WireWriter& U32(uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes.push_back(uint8_t(v >> (8 * i)));
    return *this;
  }
  WireWriter& Bytes(const void* p, size_t n) {
    const uint8_t* b = static_cast<const uint8_t*>(p);
    bytes.insert(bytes.end(), b, b + n);
    return *this;
  }
  // An empty string is just its zero length, with no terminator. "A" becomes 01 00 00 00 41 00 00
  // 00.
  WireWriter& Str(const std::u16string& s) {
    U32(uint32_t(s.size()));
    if (!s.empty()) {
      for (char16_t u : s) bytes.push_back(uint8_t(u)), bytes.push_back(uint8_t(u >> 8));
      bytes.push_back(0), bytes.push_back(0);
    }
    return *this;
  }
  WireWriter& Blob(const std::vector<uint8_t>& b) {
    U32(uint32_t(b.size()));
    return Bytes(b.data(), b.size());
  }
  std::vector<uint8_t> bytes;
};

inline std::string Hex(const uint8_t* p, size_t n) {
  static const char digits[] = "0123456789abcdef";
  std::string s;
  for (size_t i = 0; i < n; ++i) s += digits[p[i] >> 4], s += digits[p[i] & 15];
  return s;
}

// Stops at the first pair that is not hexadecimal and keeps the bytes before it. A single last
// digit is ignored, so "0a1" gives one byte.
inline std::vector<uint8_t> Unhex(const std::string& s) {
  std::vector<uint8_t> out;
  auto nibble = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  for (size_t i = 0; i + 1 < s.size(); i += 2) {
    int hi = nibble(s[i]), lo = nibble(s[i + 1]);
    if (hi < 0 || lo < 0) break;
    out.push_back(uint8_t(hi << 4 | lo));
  }
  return out;
}

}  // namespace rpctest
