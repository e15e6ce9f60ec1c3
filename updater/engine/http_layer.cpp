#include "http_layer.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include "export_guard.h"
#include "scoped_handle.h"

DownloadSpeedStats g_DownloadSpeed;

namespace {

// Stall watchdog of the shared handle; used by one worker at a time.
struct Watchdog {
  int limit = -1;
  bool started = false;  // the first progress call of the transfer was seen
  double lastValue = 0;
  DWORD lastChangeTick = 0;
  bool stalled = false;
};
Watchdog g_watchdog;

HttpTickSource g_tickSource = nullptr;

const size_t kFileBufferBytes = 256u << 10;
const long kReceiveBufferBytes = 512L * 1024L;

// Address of the last server reached on the shared handle.
platform::CriticalSection g_addressLock;
char g_lastServerAddress[260] = {};

DWORD Now() {
  return g_tickSource ? g_tickSource() : GetTickCount();
}

struct ProgressRecord {
  DownloadProgressCallback callback;
  void* data;
};

size_t WriteToFile(char* ptr, size_t size, size_t count, void* file) {
  // A short count makes libcurl stop with CURLE_WRITE_ERROR (a full disk).
  if (!file) return 0;
  return fwrite(ptr, 1, size * count, static_cast<FILE*>(file));
}

int WatchdogProgress(void* param, curl_off_t total, curl_off_t downloaded, curl_off_t, curl_off_t) {
  const ProgressRecord* record = static_cast<const ProgressRecord*>(param);
  const double now = static_cast<double>(downloaded);
  Watchdog& w = g_watchdog;
  if (w.limit != -1) {
    const DWORD tick = Now();
    if (!w.started) {
      w.started = true;
      w.lastChangeTick = tick;
    } else if ((tick - w.lastChangeTick) / 1000 >= static_cast<DWORD>(w.limit)) {
      if (now == w.lastValue) {
        w.stalled = true;
        return 1;
      }
      w.lastChangeTick = tick;
    } else if (now != w.lastValue) {
      w.lastChangeTick = tick;
    }
  }
  w.lastValue = now;
  const DWORD before = Now();
  // libcurl is C: nothing may unwind through it.
  const int result = platform::GuardedExport(
      1, [&] { return record->callback(record->data, now, static_cast<double>(total)); });
  // The time the caller held the transfer (a run paused while its user decides) is not
  // the server's stall.
  w.lastChangeTick += Now() - before;
  return result;
}

void KeepServerAddress(CURL* handle) {
  char* ip = nullptr;
  if (curl_easy_getinfo(handle, CURLINFO_PRIMARY_IP, &ip) != CURLE_OK || !ip) ip = nullptr;
  platform::ScopedLock lock(g_addressLock);
  std::snprintf(g_lastServerAddress, sizeof(g_lastServerAddress), "%s", ip ? ip : "");
}

// Unix seconds to a FILETIME (UTC).
FILETIME UnixTimeToFileTime(long long seconds) {
  ULARGE_INTEGER v;
  v.QuadPart = static_cast<ULONGLONG>(seconds + 11644473600LL) * 10000000ULL;
  FILETIME ft;
  ft.dwLowDateTime = v.LowPart;
  ft.dwHighDateTime = v.HighPart;
  return ft;
}

void SetFileTimes(const wchar_t* path, long long unixSeconds) {
  platform::ScopedKernelHandle file(CreateFileW(path, FILE_WRITE_ATTRIBUTES,
                                                FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return;
  FILETIME ft = UnixTimeToFileTime(unixSeconds);
  SetFileTime(file.get(), nullptr, &ft, &ft);
}

// A SOCKS proxy that refuses the user (or wants one) means the same as a 407.
bool ProxyRefusedCredentials(CURL* handle) {
  long proxyError = 0;
  if (curl_easy_getinfo(handle, CURLINFO_PROXY_ERROR, &proxyError) != CURLE_OK) return false;
  return proxyError == CURLPX_USER_REJECTED || proxyError == CURLPX_NO_AUTH;
}

struct FileCloser {
  void operator()(FILE* f) const { fclose(f); }
};

}  // namespace

int DownloadUrlToFile(CURL* handle, const char* url, const wchar_t* path,
                      DownloadProgressCallback callback, void* data) {
  if (!handle || !url || !path) return kDownloadBadArguments;
  const DWORD startTick = Now();
  g_watchdog.started = false;
  g_watchdog.lastValue = 0;
  g_watchdog.lastChangeTick = 0;
  // A stall of an earlier transfer says nothing about this one.
  g_watchdog.stalled = false;

  curl_easy_setopt(handle, CURLOPT_URL, url);
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, WriteToFile);
  std::unique_ptr<FILE, FileCloser> file(_wfopen(path, L"wb"));
  if (!file) return kDownloadCannotCreate;
  // Large blocks: every receive and every write is a system call (and under Wine a
  // server round trip), so few large ones keep the transfer at the wire's speed.
  setvbuf(file.get(), nullptr, _IOFBF, kFileBufferBytes);
  curl_easy_setopt(handle, CURLOPT_BUFFERSIZE, kReceiveBufferBytes);
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, file.get());
  ScopedCurlList headers(curl_slist_append(nullptr, "Connection: close"));
  curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get());

  ProgressRecord record{callback, data};
  if (callback) {
    curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, WatchdogProgress);
    curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &record);
    curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
  } else {
    // The record of an earlier call is gone; libcurl must not call through it.
    curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 1L);
  }
  curl_easy_setopt(handle, CURLOPT_FILETIME, 1L);
  const CURLcode code = curl_easy_perform(handle);

  // The last blocks may still sit in the stream's buffer; a full disk shows only when
  // they are written out.
  const bool flushed = fflush(file.get()) == 0;
  int result;
  if (code == CURLE_OK) {
    long status = 0;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
    const bool answered = status >= 200 && status <= 299;
    if (answered && !flushed) {
      result = CURLE_WRITE_ERROR;
    } else if (answered) {
      const DWORD endTick = Now();
      long long size = 0;
      if (_fseeki64(file.get(), 0, SEEK_END) == 0) size = _ftelli64(file.get());
      if (size > 0)
        AddSpeedSample(&g_DownloadSpeed, static_cast<uint64_t>(size), startTick, endTick);
      result = 0;
    } else {
      result = status == 407 ? kDownloadProxyAuth : kDownloadHttpError;
    }
  } else if (g_watchdog.stalled) {
    result = kDownloadStalled;
  } else if (code == CURLE_PROXY && ProxyRefusedCredentials(handle)) {
    result = kDownloadProxyAuth;
  } else {
    result = static_cast<int>(code);
  }

  // The closing write is the file's last chance to fail.
  if (fclose(file.release()) != 0 && result == 0) result = CURLE_WRITE_ERROR;
  curl_off_t fileTime = -1;
  // -1 is libcurl's "unknown": the file keeps the times it was written with.
  if (curl_easy_getinfo(handle, CURLINFO_FILETIME_T, &fileTime) == CURLE_OK && fileTime >= 0)
    SetFileTimes(path, static_cast<long long>(fileTime) + 14400);
  KeepServerAddress(handle);

  // No option may keep pointing at what goes away with this call, and no later transfer
  // on the handle may reach the watchdog without a record of its own.
  curl_easy_setopt(handle, CURLOPT_HTTPHEADER, nullptr);
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, nullptr);
  curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 1L);
  curl_easy_setopt(handle, CURLOPT_XFERINFODATA, nullptr);
  return result;
}

int SetCurlTimeouts(CURL* handle, long seconds) {
  if (!handle) return -1;
  CURLcode rc = curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, 10L);
  if (rc != CURLE_OK) return rc;
  return curl_easy_setopt(handle, CURLOPT_TIMEOUT, seconds);
}

long FileDownloadTimeoutSeconds(uint32_t serverFileSize) {
  return serverFileSize > 0x500000u ? 3600 : 1800;
}

CurlProxySettings::~CurlProxySettings() {
  if (!password.empty()) SecureZeroMemory(&password[0], password.size());
}

int SetCurlProxy(CURL* handle, const CurlProxySettings* settings) {
  if (!handle || !settings) return -1;
  long type;
  switch (settings->kind) {
    case kProxyHttp:
      type = CURLPROXY_HTTP;
      break;
    case kProxySocks4:
      type = CURLPROXY_SOCKS4;
      break;
    case kProxySocks5:
      type = CURLPROXY_SOCKS5;
      break;
    default:
      return -1;
  }
  CURLcode rc = curl_easy_setopt(handle, CURLOPT_PROXYTYPE, type);
  if (rc != CURLE_OK) return rc;
  const std::string proxy = settings->host + ":" + std::to_string(settings->port);
  rc = curl_easy_setopt(handle, CURLOPT_PROXY, proxy.c_str());
  if (rc != CURLE_OK) return rc;
  // Sized from both texts, so no user name or password is cut.
  std::string credentials = settings->user + ":" + settings->password;
  rc = curl_easy_setopt(handle, CURLOPT_PROXYUSERPWD, credentials.c_str());
  SecureZeroMemory(&credentials[0], credentials.size());
  return rc;
}

namespace {

// A reply part: only the first 1,020 bytes are kept, the rest is taken and dropped.
struct ReplyBuffer {
  char bytes[4096];
  size_t fill = 0;
};
const size_t kReplyKeep = 1020;

size_t CollectReply(char* ptr, size_t size, size_t count, void* param) {
  ReplyBuffer* buffer = static_cast<ReplyBuffer*>(param);
  const size_t n = size * count;
  if (buffer->fill < kReplyKeep) {
    const size_t room = kReplyKeep - buffer->fill;
    const size_t take = n < room ? n : room;
    std::memcpy(buffer->bytes + buffer->fill, ptr, take);
    buffer->fill += take;
  }
  return n;
}

}  // namespace

int HttpGetQuery(const char* base, const char* query, char* body, int* length) {
  if (!base || !query || !body || !length || *length < 0) return 0;
  ScopedCurl handle(curl_easy_init());
  if (!handle) return 0;
  ScopedCurlList headers(curl_slist_append(nullptr, "Content-Type: application/octet-stream"));
  curl_slist* list = headers.get();
  list = curl_slist_append(list, "User-Agent: Mozilla/4.0(Mavi2008)");
  list = curl_slist_append(list, "Accept: */*");
  if (!list) return 0;
  char url[1024];
  const int n = std::snprintf(url, sizeof(url), "%s?c=%s", base, query);
  if (n < 0 || static_cast<size_t>(n) >= sizeof(url)) return 0;

  std::unique_ptr<ReplyBuffer> reply(new ReplyBuffer);
  std::unique_ptr<ReplyBuffer> header(new ReplyBuffer);
  CURL* h = handle.get();
  curl_easy_setopt(h, CURLOPT_URL, url);
  curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(h, CURLOPT_TIMEOUT, 60L);
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, 30L);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, CollectReply);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, CollectReply);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, reply.get());
  curl_easy_setopt(h, CURLOPT_HEADERDATA, header.get());
  if (curl_easy_perform(h) != CURLE_OK) return -1;
  long status = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  if (status != 200) return 0;
  const size_t want = static_cast<size_t>(*length);
  const size_t copied = reply->fill < want ? reply->fill : want;
  std::memcpy(body, reply->bytes, copied);
  *length = static_cast<int>(copied);
  return 1;
}

int GetLastServerAddress(char* text) {
  if (!text) return 0;
  platform::ScopedLock lock(g_addressLock);
  std::snprintf(text, 260, "%s", g_lastServerAddress);
  return 0;
}

void SetStallLimit(int seconds) {
  g_watchdog.limit = seconds;
}

int GetStallLimit() {
  return g_watchdog.limit;
}

uint64_t MeasuredSpeed(uint64_t size, DWORD startTick, DWORD endTick) {
  const DWORD elapsed = endTick - startTick;
  if (elapsed == 0) return 0;
  return size * 1000u / elapsed;
}

void AddSpeedSample(DownloadSpeedStats* stats, uint64_t size, DWORD startTick, DWORD endTick) {
  if (!stats || size == 0 || startTick == endTick) return;
  const double speed = static_cast<double>(MeasuredSpeed(size, startTick, endTick));
  // A stored count outside 0..0x7FFFFFFF (a damaged registry value) starts afresh.
  const int32_t count = stats->samples > 0 ? stats->samples : 0;
  stats->mean = static_cast<float>((speed + count * static_cast<double>(stats->mean)) /
                                   (static_cast<double>(count) + 1));
  stats->samples = count >= 0x7FFFFFFF ? 0 : count + 1;
}

void SetHttpTickSource(HttpTickSource source) {
  g_tickSource = source;
}
