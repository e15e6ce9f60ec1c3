// Download throughput of DownloadUrlToFile on one shared handle, as the download
// workers use it (progress callback, stall watchdog, time-outs): one 200 MiB file and
// 2,000 files of 16 KiB from the loopback update server. http_bench.py starts the
// server, times the curl command-line tool on the same files first and hands its rates
// in (RIVLO_CURL_MBPS, RIVLO_CURL_FPS). Goal: 0.8 of curl's rate or better. A third
// line times libcurl alone in this process, the ceiling that Wine's sockets leave.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench.h"
#include "http_layer.h"

namespace {

int Progress(void*, double, double) {
  return 0;
}

std::string Url(int port, const std::string& name, size_t size) {
  return "http://127.0.0.1:" + std::to_string(port) + "/file/" + name +
         "?size=" + std::to_string(size) + "&seed=1";
}

size_t Discard(char*, size_t size, size_t count, void*) {
  return size * count;
}

// libcurl alone in this process (no file, no watchdog), for the ceiling Wine leaves.
double BareFilesPerSecond(int port, int files) {
  ScopedCurl handle(curl_easy_init());
  ScopedCurlList headers(curl_slist_append(nullptr, "Connection: close"));
  curl_easy_setopt(handle.get(), CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(handle.get(), CURLOPT_WRITEFUNCTION, Discard);
  const double start = bench::Now();
  for (int i = 0; i < files; ++i) {
    curl_easy_setopt(handle.get(), CURLOPT_URL,
                     Url(port, "bare" + std::to_string(i), 16384).c_str());
    curl_easy_perform(handle.get());
  }
  return files / (bench::Now() - start);
}

double EnvRate(const char* name) {
  const char* v = getenv(name);
  return v ? atof(v) : 0.0;
}

}  // namespace

int main() {
  const char* portText = getenv("RIVLO_SERVER_PORT");
  if (!portText) {
    std::printf("run through bench/engine_http/http_bench.py\n");
    return 1;
  }
  const int port = atoi(portText);
  curl_global_init(CURL_GLOBAL_DEFAULT);
  ScopedCurl owner(curl_easy_init());
  CURL* handle = owner.get();
  SetCurlTimeouts(handle, 3600);
  SetStallLimit(120);

  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  const std::wstring folder = std::wstring(temp) + L"rivlo_http_bench\\";
  CreateDirectoryW(folder.c_str(), nullptr);

  const size_t big = 200u << 20;
  double start = bench::Now();
  int rc = DownloadUrlToFile(handle, Url(port, "big", big).c_str(), (folder + L"big.bin").c_str(),
                             Progress, nullptr);
  const double bigSeconds = bench::Now() - start;
  DeleteFileW((folder + L"big.bin").c_str());
  if (rc != 0) {
    std::printf("download failed: %d\n", rc);
    return 1;
  }
  const double mbps = big / 1048576.0 / bigSeconds;

  const int files = 2000;
  start = bench::Now();
  for (int i = 0; i < files; ++i) {
    const std::wstring path = folder + L"small" + std::to_wstring(i) + L".bin";
    rc = DownloadUrlToFile(handle, Url(port, "small" + std::to_string(i), 16384).c_str(),
                           path.c_str(), Progress, nullptr);
    if (rc != 0) {
      std::printf("download %d failed: %d\n", i, rc);
      return 1;
    }
  }
  const double fps = files / (bench::Now() - start);
  for (int i = 0; i < files; ++i)
    DeleteFileW((folder + L"small" + std::to_wstring(i) + L".bin").c_str());
  RemoveDirectoryW(folder.c_str());

  std::printf("%-48s %14.1f MB/s\n", "DownloadUrlToFile 200 MiB", mbps);
  std::printf("%-48s %14.1f files/s\n", "DownloadUrlToFile 2000 x 16 KiB", fps);
  const double bare = BareFilesPerSecond(port, files);
  std::printf("%-48s %14.1f files/s\n", "libcurl alone 2000 x 16 KiB", bare);
  const double curlMbps = EnvRate("RIVLO_CURL_MBPS"), curlFps = EnvRate("RIVLO_CURL_FPS");
  std::printf("%-48s %14.1f MB/s\n", "curl 200 MiB", curlMbps);
  std::printf("%-48s %14.1f files/s\n", "curl 2000 x 16 KiB", curlFps);
  bench::Ratio("200 MiB against curl", mbps, curlMbps);
  bench::Ratio("2000 x 16 KiB against curl", fps, curlFps);
  bench::Ratio("2000 x 16 KiB against libcurl alone", fps, bare);
  owner.reset();
  curl_global_cleanup();
  return 0;
}
