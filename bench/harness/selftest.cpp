// The floor every benchmark is read against: an empty loop and a 1 KiB copy.
#include "bench.h"
#include <cstring>

int main() {
  volatile long sink = 0;
  static char a[1024], b[1024];
  bench::Run(
      "empty loop",
      [&](long n) {
        for (long i = 0; i < n; ++i) sink = sink + 1;
      },
      0.5, 1000);
  bench::Run(
      "memcpy 1 KiB",
      [&](long n) {
        for (long i = 0; i < n; ++i) {
          memcpy(a, b, sizeof a);
          sink = sink + a[i & 1023];
        }
      },
      0.5, 1000);
  return 0;
}
