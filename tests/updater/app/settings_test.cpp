// The settings the application reads at start-up and keeps: the proxy values with the
// protected password, the mean download speed, the update servers and the admission
// settings of rivlo.svr.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "core_fixture.h"
#include "http_layer.h"
#include "proxy_settings.h"
#include "scoped_handle.h"
#include "server_list.h"
#include "update_app.h"
#include "update_data.h"

namespace {

const wchar_t kKey[] = L"SOFTWARE\\Solvanta\\VUpdate";
const wchar_t kInternet[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";

// Fixture for the tests that read stored settings: both the registry key and g_UpdateData start
// empty, so a value seen after a read was put there by the test itself.
class Registry : public ::testing::Test {
 protected:
  void SetUp() override {
    // Removes what an aborted earlier run may have left. The result is ignored because an absent
    // key is just as good.
    RegDeleteTreeW(HKEY_CURRENT_USER, kKey);
    ResetUpdateData();
    // A fatal failure here makes gtest skip the test body, but TearDown still runs, so it has to
    // cope with an empty key_.
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, kKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                              key_.receive(), nullptr),
              ERROR_SUCCESS);
  }
  void TearDown() override {
    // The handle is closed before the key goes, so that none is left open on a deleted key.
    key_.reset();
    RegDeleteTreeW(HKEY_CURRENT_USER, kKey);
  }
  void Dword(const wchar_t* name, DWORD value) {
    RegSetValueExW(key_.get(), name, 0, REG_DWORD, reinterpret_cast<BYTE*>(&value), 4);
  }
  // The stored size is in bytes and includes the terminating null: 99 characters become (99 + 1) *
  // 2 = 200 bytes.
  void Text(const wchar_t* name, const std::wstring& value) {
    RegSetValueExW(key_.get(), name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                   static_cast<DWORD>((value.size() + 1) * 2));
  }
  // Asks for the type alone, without a data buffer. A value that does not exist reads as REG_NONE,
  // which differs from both types the tests expect.
  DWORD TypeOf(const wchar_t* name) {
    DWORD type = 0;
    return RegQueryValueExW(key_.get(), name, nullptr, &type, nullptr, nullptr) == ERROR_SUCCESS
               ? type
               : REG_NONE;
  }
  // The first query only learns the size, the second fills a buffer of that size, so a blob of
  // unknown length comes back whole.
  std::vector<BYTE> Bytes(const wchar_t* name) {
    DWORD size = 0;
    RegQueryValueExW(key_.get(), name, nullptr, nullptr, nullptr, &size);
    std::vector<BYTE> bytes(size);
    RegQueryValueExW(key_.get(), name, nullptr, nullptr, bytes.data(), &size);
    return bytes;
  }
  platform::ScopedRegKey key_;
};

// Proxy values are stored but switched off. The read still returns 1, so that result does not mean
// that a proxy is in use; the method has to be checked for that.
TEST_F(Registry, WithoutUseProxyNothingElseIsRead) {
  Dword(L"Update Use Proxy", 0);
  Dword(L"Update Proxy Method", 2);
  Text(L"Update Proxy Host", L"proxy.example");
  Dword(L"Update Proxy Port", 8080);
  ASSERT_EQ(ReadProxySettings(kKey), 1);
  EXPECT_EQ(g_UpdateData.nProxyMethod, 0);
  EXPECT_STREQ(g_UpdateData.szProxyHost, L"");
  EXPECT_EQ(g_UpdateData.nProxyPort, 0);
}

TEST_F(Registry, InternetExplorersMethodNeedsItsProxyEnabled) {
  platform::ScopedRegKey internet;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, kInternet, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                            internet.receive(), nullptr),
            ERROR_SUCCESS);
  Dword(L"Update Use Proxy", 1);
  Dword(L"Update Proxy Method", 1);
  // Nothing is reset between the two passes, so the second one also shows that a new read replaces
  // the method: first 0, then 1, with the stored method 1 unchanged.
  for (DWORD enable : {0u, 1u}) {
    RegSetValueExW(internet.get(), L"ProxyEnable", 0, REG_DWORD, reinterpret_cast<BYTE*>(&enable),
                   4);
    ReadProxySettings(kKey);
    EXPECT_EQ(g_UpdateData.nProxyMethod, enable ? 1 : 0) << enable;
  }
  RegDeleteValueW(internet.get(), L"ProxyEnable");
}

// Starts from a clear-text REG_SZ password. One read must deliver it to g_UpdateData and also
// replace the stored value with a protected REG_BINARY one.
TEST_F(Registry, APlainPasswordIsUsedAndStoredProtectedAtOnce) {
  Dword(L"Update Use Proxy", 1);
  Dword(L"Update Proxy Method", 2);
  Dword(L"Update Proxy Mode", 1);
  Text(L"Update Proxy Host", L"proxy.example");
  Dword(L"Update Proxy Port", 3128);
  Text(L"Update Proxy User Name", L"用户");
  Text(L"Update Proxy Password", L"s3cret密码");
  ASSERT_EQ(ReadProxySettings(kKey), 1);
  EXPECT_EQ(g_UpdateData.nProxyMethod, 2);
  EXPECT_EQ(g_UpdateData.nProxyMode, 1);
  EXPECT_STREQ(g_UpdateData.szProxyHost, L"proxy.example");
  EXPECT_EQ(g_UpdateData.nProxyPort, 3128);
  EXPECT_STREQ(g_UpdateData.szProxyUser, L"用户");
  EXPECT_STREQ(g_UpdateData.szProxyPassword, L"s3cret密码");

  // The read alone left no clear text behind.
  ASSERT_EQ(TypeOf(L"Update Proxy Password"), static_cast<DWORD>(REG_BINARY));
  std::vector<BYTE> blob = Bytes(L"Update Proxy Password");
  std::wstring plain;
  ASSERT_TRUE(UnprotectPassword(blob.data(), static_cast<DWORD>(blob.size()), &plain));
  EXPECT_EQ(plain, L"s3cret密码");
  // Views the blob as UTF-16 to search it for the password's beginning. Halving the size turns
  // bytes into characters and drops an odd last byte.
  const std::wstring raw(reinterpret_cast<const wchar_t*>(blob.data()), blob.size() / 2);
  EXPECT_EQ(raw.find(L"s3cret"), std::wstring::npos);

  // And it reads back the same from the protected form.
  ResetUpdateData();
  // After the reset the password can only come from the binary value, so this read takes the
  // unprotecting path, where the first one took the plain path.
  ReadProxySettings(kKey);
  EXPECT_STREQ(g_UpdateData.szProxyPassword, L"s3cret密码");
}

TEST_F(Registry, ASaveWritesEveryValueWithTheProtectedPassword) {
  g_UpdateData.nProxyMethod = 2;
  g_UpdateData.nProxyMode = 5;
  CopyToField(g_UpdateData.szProxyHost, L"socks.example");
  g_UpdateData.nProxyPort = 1080;
  CopyToField(g_UpdateData.szProxyUser, L"u");
  CopyToField(g_UpdateData.szProxyPassword, L"pw");
  ASSERT_EQ(WriteProxySettings(kKey), 1);
  for (const wchar_t* name : {L"Update Proxy Method", L"Update Use Proxy", L"Update Proxy Mode",
                              L"Update Proxy Port", L"UpdateRunMode"})
    EXPECT_EQ(TypeOf(name), static_cast<DWORD>(REG_DWORD)) << name;
  EXPECT_EQ(TypeOf(L"Update Proxy Password"), static_cast<DWORD>(REG_BINARY));

  // Clearing the fields first makes the comparison prove a round trip through the registry;
  // otherwise the values set above would still be there.
  ResetUpdateData();
  ReadProxySettings(kKey);
  EXPECT_EQ(g_UpdateData.nProxyMethod, 2);
  EXPECT_EQ(g_UpdateData.nProxyMode, 5);
  EXPECT_STREQ(g_UpdateData.szProxyHost, L"socks.example");
  EXPECT_EQ(g_UpdateData.nProxyPort, 1080);
  EXPECT_STREQ(g_UpdateData.szProxyPassword, L"pw");

  // Method 0 stores Use Proxy 0.
  g_UpdateData.nProxyMethod = 0;
  WriteProxySettings(kKey);
  // Starts at 7, which a save never needs to store here, so a query that fails cannot pass for a
  // stored 0.
  DWORD use = 7, size = 4;
  RegQueryValueExW(key_.get(), L"Update Use Proxy", nullptr, nullptr, reinterpret_cast<BYTE*>(&use),
                   &size);
  EXPECT_EQ(use, 0u);
}

// Covers both sides of the length limit: 100 characters give an empty host and not a shortened
// one, while 99 characters arrive complete.
TEST_F(Registry, ValuesThatDoNotFitOrDoNotUnprotectReadEmpty) {
  Dword(L"Update Use Proxy", 1);
  Dword(L"Update Proxy Method", 2);
  Text(L"Update Proxy Host", std::wstring(100, L'h'));  // one more than the field keeps
  Text(L"Update Proxy User Name", std::wstring(99, L'u'));
  // A binary value that cannot be unprotected. The password must then read as empty; the raw bytes
  // are not taken as a password.
  const BYTE foreign[] = {1, 0, 0, 0, 0xD0, 0x8C, 0x9D, 0xDF, 1, 0x15, 0xD1, 0x11};
  RegSetValueExW(key_.get(), L"Update Proxy Password", 0, REG_BINARY, foreign, sizeof(foreign));
  ReadProxySettings(kKey);
  EXPECT_STREQ(g_UpdateData.szProxyHost, L"");
  EXPECT_EQ(std::wstring(g_UpdateData.szProxyUser), std::wstring(99, L'u'));
  EXPECT_STREQ(g_UpdateData.szProxyPassword, L"");
}

TEST_F(Registry, TheSpeedReadsZeroOnceTheKeyExists) {
  // Undoes the key creation of SetUp, because the first load has to meet an absent key and still
  // return 1 with zero statistics.
  key_.reset();
  RegDeleteTreeW(HKEY_CURRENT_USER, kKey);
  g_DownloadSpeed = DownloadSpeedStats{};
  CUpdateApp& app = GetUpdateApp();
  ASSERT_EQ(app.LoadSpeedStats(), 1);
  EXPECT_EQ(g_DownloadSpeed.mean, 0.0f);
  EXPECT_EQ(g_DownloadSpeed.samples, 0);

  g_DownloadSpeed.mean = 1234.6f;
  g_DownloadSpeed.samples = 9;
  ASSERT_EQ(app.SaveSpeedStats(), 1);
  // Cleared so that the next load has to fetch the figures. The mean is kept as a whole number:
  // 1234.6 comes back as 1235, while the sample count 9 is unchanged.
  g_DownloadSpeed = DownloadSpeedStats{};
  app.LoadSpeedStats();
  EXPECT_EQ(g_DownloadSpeed.mean, 1235.0f);
  EXPECT_EQ(g_DownloadSpeed.samples, 9);
}

// ---- rivlo.svr --------------------------------------------------------------------------

class ServerList : public ::testing::Test {
 protected:
  // The file name is fixed, so a second call within a test replaces the list, and a path obtained
  // earlier stays valid for it.
  std::wstring Write(const std::wstring& text) {
    const std::wstring path = folder_.path() + L"rivlo.svr";
    core_test::WriteIniUtf16(path, text);
    return path;
  }
  // Copies the server map into pairs, so that one comparison checks keys, addresses and the number
  // of entries together.
  std::vector<std::pair<int, std::wstring>> Table() {
    return {g_UpdateData.mapServers.begin(), g_UpdateData.mapServers.end()};
  }
  core_test::TempFolder folder_{L"svr"};
};

TEST_F(ServerList, OnlyHttpServersEnterInLowerCaseWithASlash) {
  const std::wstring path = Write(
      L"[update]\r\nname=Loopback list\r\nc=3\r\n"
      L"server0=HTTP://Update.Example/Rivlo\r\nfiletype0=0\r\n"
      L"server1=ftp://files.example/\r\nfiletype1=1\r\n"
      L"server2=http://sig.example/\r\nfiletype2=2\r\n");
  ASSERT_EQ(LoadServerList(path, L"http://Default.Example/"), 1);
  EXPECT_EQ(g_UpdateData.strServerListName, L"Loopback list");
  const std::vector<std::pair<int, std::wstring>> expected = {{0, L"http://update.example/rivlo/"},
                                                              {2, L"http://sig.example/"}};
  EXPECT_EQ(Table(), expected);
  std::wstring url;
  EXPECT_TRUE(FindUpdateServer(2, &url));
  EXPECT_EQ(url, L"http://sig.example/");
  // A lookup for the dropped entry fails outright; it does not fall back to another server.
  EXPECT_FALSE(FindUpdateServer(1, &url));
}

TEST_F(ServerList, AMissingOrEmptyListGivesTheBuiltInServer) {
  for (const std::wstring& text : {std::wstring(), std::wstring(L"[update]\r\nc=0\r\n")}) {
    // An empty text stands for the absent file: nothing is written and the path names a file that
    // does not exist. The other pass writes a list whose count is 0.
    const std::wstring path = text.empty() ? folder_.path() + L"absent.svr" : Write(text);
    LoadServerList(path, L"HTTP://Default.Example/");
    const std::vector<std::pair<int, std::wstring>> expected = {{0, L"http://default.example/"}};
    EXPECT_EQ(Table(), expected);
    EXPECT_EQ(g_UpdateData.strServerListName, L"Solvanta Antivirus Update Server");
  }
}

TEST_F(ServerList, AHugeCountReadsOnlyWhatTheFileHolds) {
  const std::wstring path = Write(
      L"[update]\r\nc=2000000000\r\nserver0=http://a.example/\r\nserver3=http://b.example\r\n");
  // The count claims two billion entries, so a loop over it would take far too long. The unsigned
  // difference of two tick counts stays right even if the counter wraps in between.
  const DWORD start = GetTickCount();
  LoadServerList(path, L"http://default.example/");
  EXPECT_LT(GetTickCount() - start, 20000u);
  std::wstring url;
  ASSERT_TRUE(FindUpdateServer(0, &url));
  EXPECT_EQ(url, L"http://a.example/");
  bool b = false;
  // The file has no server1 or server2, yet server3 must be found, so reading may not stop at the
  // first gap. Its key is left open and only the address, with the added slash, is checked.
  for (const auto& entry : Table()) b = b || entry.second == L"http://b.example/";
  EXPECT_TRUE(b);
}

TEST_F(ServerList, AdmissionSettingsKeepUsableServersAndACheckWordOfSixteen) {
  const std::wstring path = Write(
      L"[admission]\r\nserver1=http://adm.example/\r\nserver2=https://adm.example/\r\n"
      L"server3=http://adm3.example/q/\r\ncheckword=0123456789ABCDEF\r\n");
  AdmissionSettings s = ReadAdmissionSettings(path);
  // The https entry is dropped and the remaining two close up in file order, here as narrow
  // strings.
  const std::vector<std::string> servers = {"http://adm.example/", "http://adm3.example/q/"};
  EXPECT_EQ(s.servers, servers);
  EXPECT_EQ(s.checkWord, "0123456789ABCDEF");

  // Words of 15 and 17 characters fail on length. The next two have 16 but contain a character
  // outside printable ASCII. Spaces are accepted. The split literal keeps the E from being read as
  // part of the hex escape before it.
  const struct {
    const wchar_t* word;
    bool usable;
  } words[] = {{L"0123456789ABCDE", false},
               {L"0123456789ABCDEFG", false},
               {L"0123456789ABCDE\x7F", false},
               {L"0123456789ABCD\x4E2D"
                L"E",
                false},
               {L"abc def ghi jkl!", true}};
  for (const auto& w : words) {
    Write(std::wstring(L"[admission]\r\ncheckword=") + w.word + L"\r\n");
    EXPECT_EQ(ReadAdmissionSettings(path).checkWord.empty(), !w.usable) << w.word;
  }
  // Without a file the admission list stays empty, whereas LoadServerList would put in its default
  // server.
  EXPECT_TRUE(ReadAdmissionSettings(folder_.path() + L"absent.svr").servers.empty());
}

}  // namespace
