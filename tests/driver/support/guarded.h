// Bytes placed at the very end of a readable page, followed by an inaccessible one: a read
// of one byte past them faults.
#pragma once

#include <windows.h>

#include <cstdint>
#include <cstring>
#include <vector>

class GuardedBytes {
 public:
  explicit GuardedBytes(const std::vector<uint8_t>& bytes) : size_(bytes.size()) {
    size_t pages = (size_ + 4095) / 4096;
    if (pages == 0) pages = 1;
    base_ = (uint8_t*)VirtualAlloc(nullptr, (pages + 1) * 4096, MEM_COMMIT | MEM_RESERVE,
                                   PAGE_READWRITE);
    DWORD old;
    VirtualProtect(base_ + pages * 4096, 4096, PAGE_NOACCESS, &old);
    data_ = base_ + pages * 4096 - size_;
    if (size_) std::memcpy(data_, bytes.data(), size_);
  }
  ~GuardedBytes() { VirtualFree(base_, 0, MEM_RELEASE); }
  GuardedBytes(const GuardedBytes&) = delete;
  GuardedBytes& operator=(const GuardedBytes&) = delete;
  uint8_t* data() { return data_; }
  size_t size() const { return size_; }

 private:
  uint8_t* base_;
  uint8_t* data_;
  size_t size_;
};
