/*
 * Computes CRC-32 values of memory and files through zlib and compares them with expected ones.
 * FileCrc32 loads the file in one read when it can and otherwise uses the same block loop as
 * FileCrc32Blocks. Failures return 0, which is also the CRC of an empty file, so 0 alone does not
 * tell the two apart.
 */
#include "checksums.h"

#include <windows.h>
#include <zlib.h>

#include <cwchar>
#include <memory>
#include <new>

#include "scoped_handle.h"

namespace {

const DWORD kBlock = 0x100000;

HANDLE OpenForRead(const wchar_t* path) {
  if (!path || !*path) return INVALID_HANDLE_VALUE;
  // Sharing for reading only makes the open fail while another handle has the file open for
  // writing.
  return CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                     FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
}

uint32_t CrcOfHandleBlocks(HANDLE h) {
  std::unique_ptr<unsigned char[]> buf(new (std::nothrow) unsigned char[kBlock]);
  if (!buf) return 0;
  uLong crc = crc32(0L, Z_NULL, 0);
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(h, buf.get(), kBlock, &got, nullptr)) return 0;
    if (got == 0) break;
    crc = crc32(crc, buf.get(), got);
  }
  return static_cast<uint32_t>(crc);
}

}  // namespace

uint32_t Crc32Update(uint32_t crc, const void* bytes, size_t count) {
  if (!bytes) return 0;
  const Bytef* p = static_cast<const Bytef*>(bytes);
  uLong c = crc;
  while (count) {
    // The length zlib takes is 32 bits wide, so larger buffers go in 1 GiB pieces; carrying c
    // along gives the same value as one pass.
    uInt n = count > 0x40000000u ? 0x40000000u : static_cast<uInt>(count);
    c = crc32(c, p, n);
    p += n;
    count -= n;
  }
  return static_cast<uint32_t>(c);
}

uint32_t FileCrc32(const wchar_t* path) {
  platform::ScopedKernelHandle file(OpenForRead(path));
  if (!file) return 0;
  const HANDLE h = file.get();
  uint32_t crc = 0;
  LARGE_INTEGER size;
  if (GetFileSizeEx(h, &size)) {
    // The whole file at once; when that much memory is not to be had, the block
    // reader gives the same value.
    std::unique_ptr<unsigned char[]> buf;
    // ReadFile takes a 32-bit count, so a file of 2 GiB or more leaves buf null and goes to the
    // block reader.
    if (size.QuadPart > 0 && size.QuadPart <= 0x7FFFFFFF)
      buf.reset(new (std::nothrow) unsigned char[static_cast<size_t>(size.QuadPart)]);
    if (size.QuadPart == 0) {
      crc = 0;
    } else if (buf) {
      DWORD got = 0;
      DWORD want = static_cast<DWORD>(size.QuadPart);
      if (ReadFile(h, buf.get(), want, &got, nullptr) && got == want) {
        crc = Crc32Update(0, buf.get(), got);
      } else {
        crc = 0;
      }
    } else {
      crc = CrcOfHandleBlocks(h);
    }
  }
  return crc;
}

uint32_t FileCrc32Blocks(const wchar_t* path) {
  platform::ScopedKernelHandle file(OpenForRead(path));
  return file ? CrcOfHandleBlocks(file.get()) : 0;
}

bool CheckFileCrc32(uint32_t expected, const wchar_t* path) {
  return FileCrc32(path) == expected;
}

uint32_t ParseCrcText(const wchar_t* text) {
  if (!text) return 0;
  return static_cast<uint32_t>(wcstoul(text, nullptr, 10));
}
