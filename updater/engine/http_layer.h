// The updater's HTTP layer over libcurl's easy interface: file downloads on the
// application's shared handle (with the stall watchdog, file times and the mean
// download speed), time-outs and proxy settings of that handle, the plain GET of the
// admission query on a handle of its own, and the address of the last server reached.
#pragma once
#include <windows.h>
#include <curl/curl.h>

#include <cstdint>
#include <memory>
#include <string>

// Owners of a libcurl easy handle and of a header list.
struct CurlEasyCleanup {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
using ScopedCurl = std::unique_ptr<CURL, CurlEasyCleanup>;
struct CurlListFree {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using ScopedCurlList = std::unique_ptr<curl_slist, CurlListFree>;

// Results of DownloadUrlToFile besides 0 (success) and libcurl's own codes.
enum : int {
  kDownloadBadArguments = -1,  // no handle, URL or path
  kDownloadCannotCreate = -2,  // the target file cannot be created
  kDownloadStalled = -3,       // the stall watchdog aborted the transfer
  kDownloadHttpError = 22,     // the server answered a status outside 200-299 (not 407)
  kDownloadProxyAuth = 75,     // the proxy wants (other) credentials
};

// The caller's progress callback: (data, downloaded bytes, total bytes); non-zero
// aborts the transfer.
typedef int (*DownloadProgressCallback)(void* data, double downloaded, double total);

// Downloads `url` (8-bit text) into the file `path` (created or truncated). 0 when the
// server answered 200-299 and every byte reached the file (else CURLE_WRITE_ERROR, as
// for a full disk); the file then counts as one speed sample. The file's times
// become the server's Last-Modified + 14,400 s when it sent one. Without a callback
// the transfer runs without progress calls and without the watchdog. The handle keeps no
// callback of this call armed afterwards.
int DownloadUrlToFile(CURL* handle, const char* url, const wchar_t* path,
                      DownloadProgressCallback callback, void* data);

// CURLOPT_CONNECTTIMEOUT 10 s and CURLOPT_TIMEOUT `seconds`: -1 without a handle, else
// the first libcurl error or 0.
int SetCurlTimeouts(CURL* handle, long seconds);

// Total time-out of a file download by the server-file size: 1800 s up to 5 MiB,
// 3600 s above.
long FileDownloadTimeoutSeconds(uint32_t serverFileSize);

// Proxy kinds of CurlProxySettings.
enum : int { kProxyHttp = 0, kProxySocks4 = 1, kProxySocks5 = 2 };

// The proxy handed to SetCurlProxy. Texts are 8-bit; the password is wiped when the
// record goes away.
struct CurlProxySettings {
  int kind = kProxyHttp;
  std::string host;
  int port = 0;
  std::string user;
  std::string password;

  CurlProxySettings() = default;
  CurlProxySettings(const CurlProxySettings&) = default;
  CurlProxySettings& operator=(const CurlProxySettings&) = default;
  ~CurlProxySettings();
};

// Sets proxy type, "host:port" and "user:password" on the handle. -1 without a handle
// or settings or for an unknown kind; else the first libcurl error or 0.
int SetCurlProxy(CURL* handle, const CurlProxySettings* settings);

// One GET of "{base}?c={query}" on a fresh handle (60 s, connect 30 s, no proxy).
// 1 when the server answered 200: at most min(*length, 1020) body bytes are copied
// (not NUL-terminated) and *length becomes their count. 0 when the status was not 200,
// an argument is missing, *length is negative or the URL does not fit 1,024 bytes;
// -1 when libcurl reported an error.
int HttpGetQuery(const char* base, const char* query, char* body, int* length);

// The numeric address of the server of the last transfer on the shared handle (at most
// 259 characters and a NUL into a buffer of 260). Always 0.
int GetLastServerAddress(char* text);

// Stall watchdog: a transfer whose byte count has not moved for `seconds` is aborted
// (-1: never). Process-wide; the download workers set 120.
void SetStallLimit(int seconds);
int GetStallLimit();

// Mean download speed, bytes per second (-1 before the first sample), and its sample
// count. The application loads and saves it; DownloadUrlToFile adds samples.
struct DownloadSpeedStats {
  float mean = -1.0f;
  int32_t samples = 0;
};
extern DownloadSpeedStats g_DownloadSpeed;

// Bytes per second of `size` bytes between two tick counts (64-bit arithmetic, the
// tick difference taken as a DWORD difference); 0 when the ticks are equal.
uint64_t MeasuredSpeed(uint64_t size, DWORD startTick, DWORD endTick);
// Adds one sample of `size` bytes moved between the ticks; a size of 0 or equal ticks
// add nothing. The count starts again at 0 once it has reached 0x7FFFFFFF.
void AddSpeedSample(DownloadSpeedStats* stats, uint64_t size, DWORD startTick, DWORD endTick);

// Tick source of the watchdog and the speed samples (nullptr: GetTickCount).
typedef DWORD (*HttpTickSource)();
void SetHttpTickSource(HttpTickSource source);
