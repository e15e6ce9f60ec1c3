// Settings around the HTTP layer: Internet Explorer's proxy text and values, the
// recommended-servers record, the C runtime's time zone and the speed values.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "registry_fixture.h"
#include "http_settings.h"
#include "scoped_handle.h"

using testsupport::SavedRegValue;
using testsupport::SetRegDword;
using testsupport::SetRegString;

namespace {

const wchar_t kInternetSettings[] =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";

}  // namespace

// ParseIEProxyServer picks the entry whose scheme matches without regard to case, and a bare
// "px:3128" serves any scheme asked for. The host comes back in lower case. An empty host or a
// missing colon is a failure, while "http=px:" succeeds with port 0.
TEST(IEProxyText, SchemesSeparatorsAndHostLength) {
  const struct {
    const wchar_t* value;
    const wchar_t* scheme;
    bool ok;
    const wchar_t* host;
    int port;
  } cases[] = {
      {L"http=px:8080;https=px:8443", L"http=", true, L"px", 8080},
      {L"px:3128", L"http=", true, L"px", 3128},
      {L"px:3128", L"socks=", true, L"px", 3128},
      {L"ftp=px:21;https=px:443", L"http=", false, L"", 0},
      {L"HTTP=Proxy.Example:80", L"http=", true, L"proxy.example", 80},
      {L"https=a:1;socks=sk:1080", L"socks=", true, L"sk", 1080},
      {L"http=:8080", L"http=", false, L"", 0},
      {L"http=px", L"http=", false, L"", 0},
      {L"http=px:", L"http=", true, L"px", 0},
      {L"", L"http=", false, L"", 0},
  };
  for (const auto& c : cases) {
    // The placeholders differ from the expected results, so a successful parse that left an output
    // unset would be caught. On failure the outputs are not compared.
    std::wstring host = L"-";
    int port = -1;
    EXPECT_EQ(ParseIEProxyServer(c.value, c.scheme, &host, &port), c.ok) << c.value;
    if (c.ok) {
      EXPECT_EQ(host, c.host) << c.value;
      EXPECT_EQ(port, c.port) << c.value;
    }
  }
  std::wstring host;
  int port = 0;
  // The limit falls between 99 and 100 characters: the longest accepted host is 99, and one more
  // makes the whole parse fail rather than cutting the name.
  EXPECT_TRUE(ParseIEProxyServer(std::wstring(99, L'h') + L":1", L"http=", &host, &port));
  EXPECT_EQ(host.size(), 99u);
  EXPECT_FALSE(ParseIEProxyServer(std::wstring(100, L'h') + L":1", L"http=", &host, &port));
}

TEST(IEProxyValues, ReadFromTheUsersInternetSettings) {
  // These are the real settings of the account running the test, so both objects are built before
  // anything is deleted or overwritten.
  SavedRegValue enable(HKEY_CURRENT_USER, kInternetSettings, L"ProxyEnable");
  SavedRegValue server(HKEY_CURRENT_USER, kInternetSettings, L"ProxyServer");
  testsupport::DeleteRegValue(HKEY_CURRENT_USER, kInternetSettings, L"ProxyEnable");
  testsupport::DeleteRegValue(HKEY_CURRENT_USER, kInternetSettings, L"ProxyServer");
  // -1 stands for a missing ProxyEnable value, which keeps it apart from a stored 0.
  EXPECT_EQ(GetIEProxyEnable(), -1);
  std::wstring host;
  int port = 0;
  EXPECT_FALSE(GetIEHttpProxy(&host, &port));

  SetRegDword(HKEY_CURRENT_USER, kInternetSettings, L"ProxyEnable", 1);
  // One string carries both proxies; the HTTP and SOCKS readers each take their own entry from it.
  SetRegString(HKEY_CURRENT_USER, kInternetSettings, L"ProxyServer",
               L"http=WebProxy:8080;socks=sockshost:1080");
  EXPECT_EQ(GetIEProxyEnable(), 1);
  ASSERT_TRUE(GetIEHttpProxy(&host, &port));
  EXPECT_EQ(host, L"webproxy");
  EXPECT_EQ(port, 8080);
  ASSERT_TRUE(GetIESocksProxy(&host, &port));
  EXPECT_EQ(host, L"sockshost");
  EXPECT_EQ(port, 1080);
}

TEST(RecommendedServers, StoredAsFourBytesEach) {
  const wchar_t key[] = L"SOFTWARE\\Solvanta\\VUpdate";
  SavedRegValue saved(HKEY_CURRENT_USER, key, L"RecommendDownloadServers2");
  // Little-endian storage puts the lowest byte first: 0x0100007F becomes 7F 00 00 01, and
  // 0x04030201 becomes 01 02 03 04.
  const uint32_t addresses[] = {0x0100007F, 0x04030201};
  // Result 1 reports a null array, 2 a count of zero or less, and 0 success.
  EXPECT_EQ(SaveRecommendedServers(nullptr, 2), 1);
  EXPECT_EQ(SaveRecommendedServers(addresses, 0), 2);
  EXPECT_EQ(SaveRecommendedServers(addresses, -3), 2);
  ASSERT_EQ(SaveRecommendedServers(addresses, 2), 0);
  platform::ScopedRegKey k;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, key, 0, KEY_READ, k.receive()), ERROR_SUCCESS);
  BYTE data[16] = {};
  DWORD type = 0, size = sizeof(data);
  EXPECT_EQ(RegQueryValueExW(k.get(), L"RecommendDownloadServers2", nullptr, &type, data, &size),
            ERROR_SUCCESS);
  EXPECT_EQ(type, static_cast<DWORD>(REG_BINARY));
  ASSERT_EQ(size, 8u);
  EXPECT_EQ(std::vector<BYTE>(data, data + 8), (std::vector<BYTE>{0x7F, 0, 0, 1, 1, 2, 3, 4}));
}

// The bias in minutes is divided by 60 and truncated toward zero: -330 gives -5, 90 gives 1.
// Negative values take the EST prefix, positive ones WST, and zero yields an empty setting.
TEST(CrtTimeZone, WholeHoursOfTheBias) {
  EXPECT_EQ(CrtTimeZoneSetting(-480), "TZ=EST-8");
  EXPECT_EQ(CrtTimeZoneSetting(300), "TZ=WST5");
  EXPECT_EQ(CrtTimeZoneSetting(0), "");
  EXPECT_EQ(CrtTimeZoneSetting(-330), "TZ=EST-5");
  EXPECT_EQ(CrtTimeZoneSetting(90), "TZ=WST1");
}

TEST(SpeedValues, StoredRoundedAndReadBack) {
  platform::ScopedRegKey owner;
  // The process id in the key name keeps two test runs at the same time from sharing values.
  const std::wstring path = L"Software\\RivloTest\\speed" + std::to_wstring(GetCurrentProcessId());
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                            owner.receive(), nullptr),
            ERROR_SUCCESS);
  const HKEY k = owner.get();
  DownloadSpeedStats read;
  ReadSpeedStats(k, &read);
  EXPECT_FLOAT_EQ(read.mean, 0.0f);
  EXPECT_EQ(read.samples, 0);

  // 1234.5 is exact in a float and is stored as 1235, so halves round up.
  ASSERT_TRUE(WriteSpeedStats(k, DownloadSpeedStats{1234.5f, 7}));
  ReadSpeedStats(k, &read);
  EXPECT_FLOAT_EQ(read.mean, 1235.0f);
  EXPECT_EQ(read.samples, 7);

  // Never measured: stored as 0.
  ASSERT_TRUE(WriteSpeedStats(k, DownloadSpeedStats()));
  ReadSpeedStats(k, &read);
  EXPECT_FLOAT_EQ(read.mean, 0.0f);

  // Large unsigned values stay unsigned.
  const DWORD big = 3000000000u;
  // Read as a signed number this would come back as -1294967296.
  RegSetValueExW(k, L"Avgbandwidth", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&big), 4);
  ReadSpeedStats(k, &read);
  EXPECT_FLOAT_EQ(read.mean, 3000000000.0f);
  owner.reset();
  RegDeleteKeyW(HKEY_CURRENT_USER, path.c_str());
}
