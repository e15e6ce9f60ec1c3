// Throughput of the product data decoder and loader, and of building log lines.
#include <bench.h>

#include <cstdio>
#include <map>
#include <vector>

#include "depack.h"
#include "product_data.h"
#include "update_log.h"

namespace {

// A stream of one literal and long matches of `run` bytes at offset 1 (a fill pattern).
std::vector<uint8_t> RunStream(size_t total, uint32_t run) {
  // Control bits and whole bytes share one vector: a tag byte is reserved when a bit is needed and
  // filled in later, while literals, offsets and the end byte are appended behind it.
  std::vector<uint8_t> s;
  size_t tag = 0;
  int left = 0;
  auto bit = [&](int b) {
    // The tag byte is pushed at the moment its first bit is written, so its place among the data
    // bytes matches the order of reading. Bits fill from the top: left drops from 8 to 7 and the
    // first bit lands in 0x80.
    if (left == 0) {
      tag = s.size();
      s.push_back(0);
      left = 8;
    }
    --left;
    if (b) s[tag] |= static_cast<uint8_t>(1u << left);
  };
  // Writes the bits below the top one, each followed by a flag that is 1 while more follow. For 5
  // (binary 101) that gives 0, 1, 1, 0. The value must be at least 2: 1 would write nothing, and 0
  // has no top bit to find.
  auto gamma = [&](uint32_t v) {
    int top = 31;
    while (!((v >> top) & 1)) --top;
    for (int i = top - 1; i >= 0; --i) {
      bit((v >> i) & 1);
      bit(i > 0);
    }
  };
  s.push_back('r');
  size_t made = 1;
  bool afterMatch = false;
  // Stops before a match would pass the total. For 65000 and runs of 250 that makes 259 matches,
  // 64751 bytes with the literal.
  while (made + run <= total) {
    bit(1);
    bit(0);
    // The number is biased by what came before: 3 after a literal and 2 after a match both stand
    // for a high offset part of zero, and the next byte gives the 1.
    gamma(afterMatch ? 2 : 3);
    s.push_back(1);
    gamma(run - 2);  // offset below 128 adds 2
    made += run;
    afterMatch = true;
  }
  // The bits 1, 1, 0 with a zero byte close the stream.
  bit(1);
  bit(1);
  bit(0);
  s.push_back(0);
  return s;
}

}  // namespace

int main() {
  const size_t kImage = 65000;
  std::vector<uint8_t> data(kImage);
  // The shifted term changes every 128 bytes, so the data does not simply repeat with a period of
  // 256.
  for (size_t i = 0; i < kImage; ++i) data[i] = static_cast<uint8_t>(i * 131 + (i >> 7));
  std::vector<uint8_t> out(kImage);

  std::vector<uint8_t> literals = ApPackLiterals(data.data(), data.size());
  double r = bench::Run(
      "depack literals 65000 B",
      [&](long n) {
        for (long i = 0; i < n; ++i)
          ApDepack(literals.data(), literals.size(), out.data(), out.size());
      },
      1.0, 16);
  std::printf("%-48s %14.1f MB/s\n", "depack literals", r * kImage / 1e6);

  std::vector<uint8_t> runs = RunStream(kImage, 250);
  r = bench::Run(
      "depack long matches 65000 B",
      [&](long n) {
        for (long i = 0; i < n; ++i) ApDepack(runs.data(), runs.size(), out.data(), out.size());
      },
      1.0, 16);
  std::printf("%-48s %14.1f MB/s\n", "depack long matches", r * kImage / 1e6);

  std::map<uint32_t, uint32_t> features;
  for (uint32_t id = 1; id <= 2000; ++id) features[id] = id * 3;
  std::vector<uint8_t> file = BuildProductDataFile(features);
  bench::Run(
      "product data load 2000 entries",
      [&](long n) {
        for (long i = 0; i < n; ++i) {
          // A fresh store for each load, so its construction and destruction are part of the
          // measured cost.
          ProductDataStore s;
          s.LoadBytes(file.data(), file.size());
        }
      },
      1.0, 8);
  ProductDataStore store;
  store.LoadBytes(file.data(), file.size());
  // Volatile, so the compiler cannot drop lookups whose results are otherwise unused.
  volatile uint32_t sink = 0;
  bench::Run(
      "product feature lookup",
      [&](long n) {
        for (long i = 0; i < n; ++i)
          sink = sink + store.Lookup(1 + static_cast<uint32_t>(i % 2000));
      },
      1.0, 1000);

  SYSTEMTIME t = {};
  GetLocalTime(&t);
  bench::Run(
      "log line build",
      [&](long n) {
        for (long i = 0; i < n; ++i)
          BuildLogLine(t, L"Download http://Server\\Update\\index.dat to C:\\Program Files\\X\\");
      },
      1.0, 100);
  return 0;
}
