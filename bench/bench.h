// A small timing harness: runs a body repeatedly for about a set time and prints
// "name  <ops/s> ops/s" lines. Benchmarks never run under ctest.
#pragma once
#include <windows.h>
#include <cstdio>
#include <functional>
#include <string>

namespace bench {

inline double Now() {
  LARGE_INTEGER f, c;
  QueryPerformanceFrequency(&f);
  QueryPerformanceCounter(&c);
  return double(c.QuadPart) / double(f.QuadPart);
}

// Runs body(batch) until at least `seconds` have passed; body performs `batch`
// operations per call. Returns operations per second and prints one line.
inline double Run(const std::string& name, const std::function<void(long)>& body,
                  double seconds = 1.0, long batch = 1) {
  body(batch);  // warm-up
  long ops = 0;
  double start = Now(), t = start;
  while (t - start < seconds) {
    body(batch);
    ops += batch;
    t = Now();
  }
  double rate = ops / (t - start);
  std::printf("%-48s %14.1f ops/s\n", name.c_str(), rate);
  std::fflush(stdout);
  return rate;
}

inline void Ratio(const std::string& name, double a, double b) {
  std::printf("%-48s %14.3f\n", (name + " (ratio)").c_str(), b > 0 ? a / b : 0.0);
  std::fflush(stdout);
}

}  // namespace bench
