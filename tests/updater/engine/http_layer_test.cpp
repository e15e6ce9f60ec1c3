// The HTTP layer against the update server of the tests and its proxies: the result
// of every kind of answer, the stall watchdog and libcurl's own time-out, file times,
// the speed samples, wide download paths, the progress options between calls, proxy
// kinds and credentials, and the admission GET.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "core_fixture.h"
#include "http_fixture.h"
#include "http_layer.h"

using namespace http_test;
using core_test::ReadBytes;
using core_test::TempFolder;

namespace {

int CountCalls(void* data, double, double) {
  ++*static_cast<int*>(data);
  // 0 lets the transfer go on; another value would ask it to stop.
  return 0;
}

// Sixty times faster than the real clock: the 120 s stall limit passes in 2 s.
DWORD FastClock() {
  // The product wraps at 32 bits, which does not disturb differences taken in 32 bits.
  return GetTickCount() * 60;
}

size_t CollectBody(char* data, size_t size, size_t n, void* out) {
  static_cast<std::string*>(out)->append(data, size * n);
  return size * n;
}

ULONGLONG FileTimeOf(const std::wstring& path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  // 0 stands for a file that cannot be read and so matches no expected time.
  if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return 0;
  return (ULONGLONG(data.ftLastWriteTime.dwHighDateTime) << 32) |
         data.ftLastWriteTime.dwLowDateTime;
}

ULONGLONG UnixToFileTime(long long seconds) {
  // FILETIME counts 100 ns steps from 1601, and 11644473600 seconds lie between 1601 and 1970:
  // second 0 becomes 116444736000000000.
  return ULONGLONG(seconds + 11644473600LL) * 10000000ULL;
}

}  // namespace

// Gives each test its own folder and handle. The stall limit, tick source and speed statistics are
// global to the layer, so SetUp starts them from a known state.
class HttpLayer : public ::testing::Test {
 protected:
  HttpLayer() : dl_(L"http") {}
  void SetUp() override {
    ASSERT_NE(ServerPort(), 0) << "RIVLO_SERVER_PORT missing";
    handle_ = NewHandle();
    ASSERT_TRUE(handle_);
    SetStallLimit(-1);
    SetHttpTickSource(nullptr);
    g_DownloadSpeed = DownloadSpeedStats();
  }
  void TearDown() override {
    // A test's fast or held clock must not reach the tests that follow, including those outside
    // this fixture.
    SetStallLimit(-1);
    SetHttpTickSource(nullptr);
  }
  // Writes over the file of an earlier call with the same name, while calls_ keeps adding up over
  // the whole test.
  int Download(const std::string& url, const std::wstring& name = L"f.bin") {
    return DownloadUrlToFile(handle_.get(), url.c_str(), (dl_ / name).c_str(), CountCalls, &calls_);
  }

  TempFolder dl_;
  EasyHandle handle_;
  int calls_ = 0;
};

// The layer's own codes stand for answers with an error status, 407 apart from the others because
// it asks for credentials. Failures of the transfer itself keep libcurl's code.
TEST_F(HttpLayer, EveryKindOfAnswerHasItsResult) {
  const std::string closed = "http://127.0.0.1:" + std::to_string(ClosedPort()) + "/file/x";
  const struct {
    const char* what;
    std::string url;
    int result;
  } cases[] = {
      {"200", FileUrl("a", 30000, 1), 0},
      {"empty 200", FileUrl("a", 0, 1), 0},
      {"404", FileUrl("a", 10, 1, "&status=404"), kDownloadHttpError},
      {"500", FileUrl("a", 10, 1, "&status=500"), kDownloadHttpError},
      {"407 from the server", FileUrl("a", 10, 1, "&status=407"), kDownloadProxyAuth},
      {"closed mid-body", FileUrl("a", 300000, 1, "&close=70000"), CURLE_PARTIAL_FILE},
      {"more bytes claimed than sent", FileUrl("a", 1000, 1, "&length=5000"), CURLE_PARTIAL_FILE},
      {"connection refused", closed, CURLE_COULDNT_CONNECT},
  };
  for (const auto& c : cases) {
    // Cleared for each case, so that the count below is that of this transfer alone.
    g_DownloadSpeed = DownloadSpeedStats();
    EXPECT_EQ(Download(c.url), c.result) << c.what;
    // Only a successful transfer with bytes counts as a speed sample.
    const bool sampled = c.result == 0 && c.url.find("size=0&") == std::string::npos;
    EXPECT_EQ(g_DownloadSpeed.samples, sampled ? 1 : 0) << c.what;
  }
}

TEST_F(HttpLayer, TheFileHoldsTheBytesServed) {
  ASSERT_EQ(Download(FileUrl("a", 200000, 7)), 0);
  EXPECT_EQ(ReadBytes(dl_ / L"f.bin"), PatternBytes(200000, 7));
  // The fixture cleared the statistics, so a mean above zero can only come from this transfer.
  EXPECT_GT(g_DownloadSpeed.mean, 0.0f);
  char address[260];
  GetLastServerAddress(address);
  EXPECT_STREQ(address, "127.0.0.1");
}

TEST_F(HttpLayer, EveryRequestAsksToCloseTheConnection) {
  // Empties the log first, so the line found below belongs to this request.
  ResetServerLog();
  ASSERT_EQ(Download(FileUrl("close", 10, 1)), 0);
  EXPECT_TRUE(LogHas("/file/close?size=10&seed=1 Connection=close"));
}

// The transfers after the stall each end in another way. A stall mark left over from the first
// would show as kDownloadStalled in place of their own results.
TEST_F(HttpLayer, AStallEndsTheTransferAndIsNotReportedForTheNextOne) {
  SetHttpTickSource(FastClock);
  SetStallLimit(120);
  EXPECT_EQ(Download(FileUrl("stall", 100000, 2, "&stall=5000")), kDownloadStalled);
  const std::string closed = "http://127.0.0.1:" + std::to_string(ClosedPort()) + "/x";
  EXPECT_EQ(Download(closed), CURLE_COULDNT_CONNECT);
  EXPECT_EQ(Download(FileUrl("a", 10, 1, "&status=404")), kDownloadHttpError);
  EXPECT_EQ(Download(FileUrl("a", 1000, 1)), 0);
}

TEST_F(HttpLayer, WithoutAStallLimitLibcurlsOwnTimeOutEndsTheTransfer) {
  // Set on the handle before the call, so the download has to leave the time-out as it finds it.
  ASSERT_EQ(SetCurlTimeouts(handle_.get(), 2), 0);
  EXPECT_EQ(Download(FileUrl("stall", 100000, 2, "&stall=5000")), CURLE_OPERATION_TIMEDOUT);
}

TEST_F(HttpLayer, FileTimesFollowLastModifiedWhenTheServerSendsIt) {
  // 2009-01-01 00:00 GMT, kept four hours later.
  ASSERT_EQ(Download(FileUrl("dated", 100, 1, "&mtime=1230768000"), L"dated.bin"), 0);
  EXPECT_EQ(FileTimeOf(dl_ / L"dated.bin"), UnixToFileTime(1230768000LL + 14400));

  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  const ULONGLONG before = (ULONGLONG(now.dwHighDateTime) << 32) | now.dwLowDateTime;
  ASSERT_EQ(Download(FileUrl("undated", 100, 1), L"undated.bin"), 0);
  const ULONGLONG written = FileTimeOf(dl_ / L"undated.bin");
  // Unknown: the time the file was written, not 1970.
  EXPECT_GE(written + 20000000ULL, before);
  // In 100 ns steps the margins are 2 seconds before the start, for clocks and file times of
  // different precision, and 60 seconds after it.
  EXPECT_LT(written, before + 600000000ULL);
}

TEST_F(HttpLayer, AFolderOutsideTheAnsiCodePageIsWritten) {
  const std::wstring folder = dl_ / L"下载\\";
  // The download does not create folders; a missing one gives kDownloadCannotCreate.
  ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
  ASSERT_EQ(Download(FileUrl("cjk", 5000, 3), L"下载\\文件.bin"), 0);
  EXPECT_EQ(ReadBytes(folder + L"文件.bin"), PatternBytes(5000, 3));
}

// The first download sets a progress callback on the shared handle. The second passes none and
// must not reach the first one's function or its counter.
TEST_F(HttpLayer, ACallWithoutCallbackMakesNoProgressCalls) {
  ASSERT_EQ(Download(FileUrl("a", 300000, 1)), 0);
  EXPECT_GT(calls_, 0);
  const int before = calls_;
  ASSERT_EQ(DownloadUrlToFile(handle_.get(), FileUrl("a", 300000, 1).c_str(),
                              (dl_ / L"g.bin").c_str(), nullptr, nullptr),
            0);
  EXPECT_EQ(calls_, before);
  EXPECT_EQ(ReadBytes(dl_ / L"g.bin"), PatternBytes(300000, 1));
}

TEST_F(HttpLayer, LaterTransfersOnTheHandleReachNothingOfAnEarlierCall) {
  ASSERT_EQ(Download(FileUrl("a", 300000, 1)), 0);
  const int before = calls_;
  // Another transfer on the shared handle, with a writer of its own.
  std::string body;
  curl_easy_setopt(handle_.get(), CURLOPT_WRITEFUNCTION, CollectBody);
  curl_easy_setopt(handle_.get(), CURLOPT_WRITEDATA, &body);
  // libcurl keeps a handle's options between transfers, so this fetches the previous download's
  // URL again, now into body. An unchanged calls_ shows that the download took its progress
  // callback off.
  EXPECT_EQ(curl_easy_perform(handle_.get()), CURLE_OK);
  EXPECT_EQ(body, PatternBytes(300000, 1));
  EXPECT_EQ(calls_, before);

  // One that sets no writer gets the download's writer without a file: a write error.
  ASSERT_EQ(Download(FileUrl("a", 1000, 1)), 0);
  EXPECT_EQ(curl_easy_perform(handle_.get()), CURLE_WRITE_ERROR);
}

TEST_F(HttpLayer, ACallbackThatAsksToStopAbortsWithoutCountingAsAStall) {
  // With the watchdog on, a stop the caller asked for must still come out as libcurl's abort code
  // and not as kDownloadStalled.
  SetStallLimit(120);
  auto stop = [](void*, double, double) { return 1; };
  EXPECT_EQ(DownloadUrlToFile(handle_.get(), FileUrl("a", 300000, 1).c_str(),
                              (dl_ / L"f.bin").c_str(), stop, nullptr),
            CURLE_ABORTED_BY_CALLBACK);
}

// A clock that only the caller's callback moves: each call holds the transfer for
// five minutes, as a paused run does while its exit question is open.
DWORD g_heldClock = 0;
DWORD HeldClock() {
  return g_heldClock;
}

TEST_F(HttpLayer, TimeTheCallbackHoldsTheTransferIsNotAStall) {
  // The clock stands still except inside the callback, so all the time that passes is time the
  // caller held.
  g_heldClock = 1000;
  SetHttpTickSource(HeldClock);
  SetStallLimit(120);
  auto hold = [](void* calls, double, double) {
    ++*static_cast<int*>(calls);
    // 300000 ms is more than twice the 120 s limit, so counting even one call as idle time would
    // end the transfer as a stall.
    g_heldClock += 300000;
    return 0;
  };
  EXPECT_EQ(DownloadUrlToFile(handle_.get(), FileUrl("held", 300000, 4).c_str(),
                              (dl_ / L"held.bin").c_str(), hold, &calls_),
            0);
  // A second call shows that the transfer went on after a hold longer than the limit.
  EXPECT_GT(calls_, 1);
  EXPECT_TRUE(ReadBytes(dl_ / L"held.bin") == PatternBytes(300000, 4));
}

TEST_F(HttpLayer, AFullDiskIsAWriteErrorHoweverLittleWasReceived) {
  // Linux's /dev/full, through Wine's drive Z:, refuses every write as a full disk.
  const wchar_t kFull[] = L"Z:\\dev\\full";
  // Opening the device succeeds where it exists, since only writes are refused. Without it the
  // test is skipped, not failed.
  if (FILE* probe = _wfopen(kFull, L"wb")) {
    fclose(probe);
  } else {
    GTEST_SKIP() << "no /dev/full";
  }
  // The small answer fits the stream's buffer: only its last flush meets the full disk.
  for (size_t size : {1000u, 2000000u}) {
    g_DownloadSpeed = DownloadSpeedStats();
    EXPECT_EQ(DownloadUrlToFile(handle_.get(), FileUrl("full", size, 1).c_str(), kFull, CountCalls,
                                &calls_),
              CURLE_WRITE_ERROR)
        << size;
    // All the bytes arrived in the small case, yet a transfer that could not be stored gives no
    // speed sample.
    EXPECT_EQ(g_DownloadSpeed.samples, 0) << size;
  }
}

// Each missing argument is tried alone with the others valid, so none can hide behind another.
TEST_F(HttpLayer, MissingArgumentsAndUncreatableFiles) {
  const std::string url = FileUrl("a", 10, 1);
  const std::wstring path = dl_ / L"f.bin";
  EXPECT_EQ(DownloadUrlToFile(nullptr, url.c_str(), path.c_str(), nullptr, nullptr),
            kDownloadBadArguments);
  EXPECT_EQ(DownloadUrlToFile(handle_.get(), nullptr, path.c_str(), nullptr, nullptr),
            kDownloadBadArguments);
  EXPECT_EQ(DownloadUrlToFile(handle_.get(), url.c_str(), nullptr, nullptr, nullptr),
            kDownloadBadArguments);
  // The parent folders do not exist, so the file cannot be opened.
  EXPECT_EQ(DownloadUrlToFile(handle_.get(), url.c_str(), (dl_ / L"no\\such\\f.bin").c_str(),
                              nullptr, nullptr),
            kDownloadCannotCreate);
}

TEST(HttpTimeouts, TheTotalTimeOutFollowsTheFileSize) {
  EXPECT_EQ(FileDownloadTimeoutSeconds(0), 1800);
  // 0x500000 is 5 MiB and still belongs to the shorter time-out; one byte more doubles it.
  EXPECT_EQ(FileDownloadTimeoutSeconds(0x500000), 1800);
  EXPECT_EQ(FileDownloadTimeoutSeconds(0x500001), 3600);
  EXPECT_EQ(SetCurlTimeouts(nullptr, 10), -1);
}

TEST(SpeedStats, SamplesAndTheRunningMean) {
  // Bytes times 1000 over the elapsed milliseconds: 1000000 * 1000 / 2000 = 500000 bytes a second.
  // The wrapped case below gives the same, as 0x6D0 - 0xFFFFFF00 is 0x7D0, or 2000, in 32-bit
  // arithmetic.
  EXPECT_EQ(MeasuredSpeed(1000000, 1000, 3000), 500000u);
  // Above 4,294,967 bytes the product no longer fits 32 bits.
  EXPECT_EQ(MeasuredSpeed(10000000, 1000, 3000), 5000000u);
  // The tick counter wrapped during the transfer.
  EXPECT_EQ(MeasuredSpeed(1000000, 0xFFFFFF00u, 0x000006D0u), 500000u);
  // No time has passed, so the answer is 0 instead of a division by zero.
  EXPECT_EQ(MeasuredSpeed(1000, 5, 5), 0u);

  DownloadSpeedStats s{100000.0f, 3};
  // The new sample is 500000 and the old mean weighs three: (3 * 100000 + 500000) / 4 = 200000.
  AddSpeedSample(&s, 1000000, 0, 2000);
  EXPECT_FLOAT_EQ(s.mean, 200000.0f);
  EXPECT_EQ(s.samples, 4);

  DownloadSpeedStats first;
  // With no samples before it the mean is the sample itself, 10000000 bytes in 2 seconds.
  AddSpeedSample(&first, 10000000, 0, 2000);
  EXPECT_FLOAT_EQ(first.mean, 5000000.0f);
  EXPECT_EQ(first.samples, 1);

  DownloadSpeedStats same{123.0f, 2};
  // Neither sample has a speed, the first for want of bytes and the second for want of time, so
  // mean and count both stay.
  AddSpeedSample(&same, 0, 0, 2000);
  AddSpeedSample(&same, 1000, 7, 7);
  EXPECT_FLOAT_EQ(same.mean, 123.0f);
  EXPECT_EQ(same.samples, 2);

  DownloadSpeedStats full{10.0f, 0x7FFFFFFF};
  // The count is at the largest int. It goes back to 0 instead of overflowing, and the next sample
  // then starts a new mean.
  AddSpeedSample(&full, 1000, 0, 1000);
  EXPECT_EQ(full.samples, 0);

  // A damaged stored count does not divide by zero.
  DownloadSpeedStats damaged{50.0f, -1};
  // A count of -1 plus the new sample would make the divisor 0. The old mean is dropped and the
  // sample, 1000 bytes in one second, becomes the first.
  AddSpeedSample(&damaged, 1000, 0, 1000);
  EXPECT_FLOAT_EQ(damaged.mean, 1000.0f);
  EXPECT_EQ(damaged.samples, 1);
}

// Adds the proxies to the HTTP fixture, whose SetUp has to run first because it makes the handle
// and checks the server's port.
class HttpProxy : public HttpLayer {
 protected:
  void SetUp() override {
    HttpLayer::SetUp();
    ports_ = ProxyPorts();
    ASSERT_EQ(ports_.size(), 5u);
    SetProxyCredentials(kUser, password_);
    // Comes last, so the requests that prepare the proxies are not in the log a test reads.
    ResetServerLog();
  }
  int Through(const char* proxy, int kind, const std::string& user, const std::string& password) {
    CurlProxySettings s;
    s.kind = kind;
    s.host = "127.0.0.1";
    // The name has to be one the server lists: an unknown one would be added to the map with port
    // 0.
    s.port = ports_[proxy];
    s.user = user;
    s.password = password;
    // Does not end the test when it fails, so the download's result is still reported.
    EXPECT_EQ(SetCurlProxy(handle_.get(), &s), 0);
    return Download(FileUrl("p", 20000, 4));
  }

  static constexpr const char* kUser = "rivlo-user";
  // 99 characters, as the proxy dialog allows, with a ':' and an '@' inside.
  const std::string password_ =
      "P@ss:" + std::string("abcdefghijklmnopqrstuvwxyz0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ") +
      std::string("0123456789abcdefghijklmnopqrstuv");
  std::map<std::string, int> ports_;
};

TEST_F(HttpProxy, EveryKindCarriesTheTransfer) {
  // 5 characters of "P@ss:", 62 letters and digits, then 32 more.
  ASSERT_EQ(password_.size(), 99u);
  const struct {
    const char* proxy;
    int kind;
    bool credentials;
    std::string seen;  // a log line part that shows the proxy carried the request
  } cases[] = {
      {"http_proxy", kProxyHttp, false, "X-Rivlo-Via=http_proxy"},
      {"http_proxy_auth", kProxyHttp, true, "X-Rivlo-Via=http_proxy_auth"},
      {"socks4", kProxySocks4, false, "socks4\tconnect 127.0.0.1:"},
      {"socks5", kProxySocks5, false, "socks5\tconnect 127.0.0.1:"},
      {"socks5_auth", kProxySocks5, true, "socks5_auth\tconnect 127.0.0.1:"},
  };
  for (const auto& c : cases) {
    // A line left by the previous proxy must not pass for this one's.
    ResetServerLog();
    EXPECT_EQ(Through(c.proxy, c.kind, c.credentials ? kUser : "", c.credentials ? password_ : ""),
              0)
        << c.proxy;
    EXPECT_EQ(ReadBytes(dl_ / L"f.bin"), PatternBytes(20000, 4)) << c.proxy;
    EXPECT_TRUE(LogHas(c.seen)) << c.proxy;
  }
}

TEST_F(HttpProxy, ALongPasswordReachesTheProxyWhole) {
  for (const char* proxy : {"http_proxy_auth", "socks5_auth"}) {
    ResetServerLog();
    const int kind = std::string(proxy) == "socks5_auth" ? kProxySocks5 : kProxyHttp;
    EXPECT_EQ(Through(proxy, kind, kUser, password_), 0) << proxy;
    // Compares whole log lines instead of using LogHas, so a password with characters missing or
    // added does not count.
    bool whole = false;
    for (const auto& line : ServerLog())
      whole |= line == std::string(proxy) + "\tcredentials " + kUser + ":" + password_;
    EXPECT_TRUE(whole) << proxy;
  }
}

// A 407 from an HTTP proxy and a refusal during the SOCKS5 handshake must give the same result,
// the one that asks for other credentials. The 50-character case shows that a cut password is
// refused.
TEST_F(HttpProxy, AProxyThatRefusesTheCredentialsAsksForOthers) {
  const struct {
    const char* proxy;
    int kind;
    const char* user;
    std::string password;
  } cases[] = {
      {"http_proxy_auth", kProxyHttp, "", ""},
      {"http_proxy_auth", kProxyHttp, kUser, "wrong"},
      {"http_proxy_auth", kProxyHttp, kUser, password_.substr(0, 50)},
      {"socks5_auth", kProxySocks5, "", ""},
      {"socks5_auth", kProxySocks5, kUser, "wrong"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Through(c.proxy, c.kind, c.user, c.password), kDownloadProxyAuth)
        << c.proxy << " " << c.user << ":" << c.password;
    // SetUp cleared the statistics, and none of these attempts may add to them.
    EXPECT_EQ(g_DownloadSpeed.samples, 0);
  }
}

TEST_F(HttpProxy, BadSettingsAreRefused) {
  CurlProxySettings s;
  EXPECT_EQ(SetCurlProxy(nullptr, &s), -1);
  EXPECT_EQ(SetCurlProxy(handle_.get(), nullptr), -1);
  // The three kinds used above are accepted; 3 is none of them.
  s.kind = 3;
  EXPECT_EQ(SetCurlProxy(handle_.get(), &s), -1);
}

class AdmissionGet : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_NE(ServerPort(), 0); }
  int Get(const std::string& path, const char* query, int room) {
    // The buffer always has 4096 bytes, so room may be smaller but not larger.
    body_.assign(4096, '\0');
    // The length goes both ways: the room on entry, the bytes kept on return.
    length_ = room;
    return HttpGetQuery(ServerUrl(path).c_str(), query, &body_[0], &length_);
  }
  std::string body_;
  int length_ = 0;
};

// The smaller of 1020 and the caller's room limits what is kept, and a longer answer still counts
// as success. An empty body is a success too, with length 0.
TEST_F(AdmissionGet, OnlyTheFirst1020BytesOfTheAnswerAreKept) {
  const std::string served = PatternBytes(5000, 0);
  ASSERT_EQ(Get("/answer/200/5000", "q", 4096), 1);
  ASSERT_EQ(length_, 1020);
  EXPECT_EQ(body_.substr(0, 1020), served.substr(0, 1020));
  ASSERT_EQ(Get("/answer/200/5000", "q", 100), 1);
  ASSERT_EQ(length_, 100);
  EXPECT_EQ(body_.substr(0, 100), served.substr(0, 100));
  ASSERT_EQ(Get("/answer/200/0", "q", 100), 1);
  EXPECT_EQ(length_, 0);
}

// 1 stands for a good answer, 0 for an error status or unusable arguments, and -1 for a server
// that could not be reached.
TEST_F(AdmissionGet, StatusesAndFailures) {
  EXPECT_EQ(Get("/answer/404/10", "q", 100), 0);
  EXPECT_EQ(Get("/answer/500/10", "q", 100), 0);
  const std::string closed = "http://127.0.0.1:" + std::to_string(ClosedPort()) + "/demand";
  char buf[16];
  int n = 16;
  EXPECT_EQ(HttpGetQuery(closed.c_str(), "q", buf, &n), -1);
  n = -1;
  EXPECT_EQ(HttpGetQuery(ServerUrl("/answer/200/10").c_str(), "q", buf, &n), 0);
  // Set again before each call, because the previous one may have changed it; only the null
  // argument is then at fault.
  n = 16;
  EXPECT_EQ(HttpGetQuery(ServerUrl("/answer/200/10").c_str(), nullptr, buf, &n), 0);
  EXPECT_EQ(HttpGetQuery(ServerUrl("/answer/200/10").c_str(), "q", nullptr, &n), 0);
}

// The '+', '/' and '=' must arrive unescaped behind "c=". The empty Connection field shows that
// this request, unlike a download, does not ask to close.
TEST_F(AdmissionGet, TheQueryGoesOutRawWithTheProgramsHeaders) {
  ResetServerLog();
  ASSERT_EQ(Get("/echo", "dj00Jmc9QUI+/w==", 4096), 1);
  EXPECT_EQ(body_.substr(0, length_), "c=dj00Jmc9QUI+/w==");
  EXPECT_TRUE(
      LogHas("/echo?c=dj00Jmc9QUI+/w== Connection= User-Agent=Mozilla/4.0(Mavi2008) "
             "Accept=*/* Content-Type=application/octet-stream"));
}

TEST_F(AdmissionGet, AUrlThatDoesNotFitIsNotSent) {
  ResetServerLog();
  const std::string query(1100, 'A');
  EXPECT_EQ(Get("/echo", query.c_str(), 4096), 0);
  // The result 0 alone could also mean an error status, so the log has to show that no request
  // arrived.
  EXPECT_FALSE(LogHas("/echo?c=AAAA"));
}
