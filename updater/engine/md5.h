// MD5 (RFC 1321), used for the index child digests.
#pragma once
#include <cstddef>
#include <cstdint>

class Md5 {
 public:
  Md5();
  void Update(const void* bytes, size_t count);
  void Final(unsigned char digest[16]);

 private:
  void Block(const unsigned char* p);
  uint32_t state_[4];
  uint64_t bits_;
  unsigned char buffer_[64];
  size_t used_;
};

void Md5Digest(const void* bytes, size_t count, unsigned char digest[16]);

// 32 upper-case hexadecimal digits ("%02X" per byte) and a NUL; false for an
// empty or missing buffer.
bool Md5HexText(const void* bytes, size_t count, char text[33]);
