// CRC-32 of a 256 MiB file read 1 MiB at a time (FileCrc32Blocks) against zlib's
// crc32 over the same bytes already in memory. Goal: the file path reaches at
// least 80% of the in-memory rate.
#include <windows.h>
#include <zlib.h>

#include <cstdio>
#include <memory>
#include <string>

#include "bench.h"
#include "checksums.h"

namespace {

const size_t kSize = 256u << 20;

// With a unique number of 0, GetTempFileNameW creates an empty file to reserve the name. The later
// CREATE_ALWAYS therefore opens an existing file and truncates it, and main deletes it at the end.
std::wstring TempFile() {
  wchar_t dir[MAX_PATH], name[MAX_PATH];
  GetTempPathW(MAX_PATH, dir);
  GetTempFileNameW(dir, L"crc", 0, name);
  return name;
}

}  // namespace

int main() {
  std::unique_ptr<unsigned char[]> data(new unsigned char[kSize]);
  // A fixed seed gives the same bytes on every run. Bits 16 to 23 are used because the lowest bits
  // of such a generator repeat after very few steps.
  uint32_t x = 12345;
  for (size_t i = 0; i < kSize; ++i) {
    x = x * 1103515245u + 12345u;
    data[i] = static_cast<unsigned char>(x >> 16);
  }
  const std::wstring path = TempFile();
  HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  DWORD done = 0;
  if (h == INVALID_HANDLE_VALUE || !WriteFile(h, data.get(), kSize, &done, nullptr) ||
      done != kSize) {
    std::printf("cannot write the test file\n");
    return 1;
  }
  CloseHandle(h);

  const uint32_t expected = static_cast<uint32_t>(crc32(0, data.get(), kSize));
  // One operation is a whole pass, so passes per second times 256 gives the printed rate: 4 passes
  // per second are 1024 MB/s, in units of 1 << 20 bytes.
  const double mb = double(kSize) / (1 << 20);
  // Both timed loops add into this volatile, so neither checksum can be optimised away.
  volatile uint32_t sink = 0;
  double memory = bench::Run(
      "crc32 256 MiB in memory (passes)",
      [&](long n) {
        for (long i = 0; i < n; ++i)
          sink = sink + static_cast<uint32_t>(crc32(0, data.get(), kSize));
      },
      3.0);
  double file = bench::Run(
      "FileCrc32Blocks 256 MiB file (passes)",
      [&](long n) {
        for (long i = 0; i < n; ++i) sink = sink + FileCrc32Blocks(path.c_str());
      },
      3.0);
  std::printf("%-48s %14.1f MB/s\n", "crc32 in memory", memory * mb);
  std::printf("%-48s %14.1f MB/s\n", "FileCrc32Blocks", file * mb);
  bench::Ratio("FileCrc32Blocks / in memory", file, memory);
  // Checked outside the timed runs; a different checksum makes the exit code 1 however fast the
  // file path was.
  const bool same = FileCrc32Blocks(path.c_str()) == expected;
  std::printf("%-48s %14s\n", "same CRC", same ? "yes" : "NO");
  DeleteFileW(path.c_str());
  return same ? 0 : 1;
}
