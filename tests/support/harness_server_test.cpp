// A Windows program under Wine reaches a server of the tests on 127.0.0.1.
#include <gtest/gtest.h>
#include <winsock2.h>
#include <windows.h>
#include <cstdlib>
#include <string>

TEST(Harness, ReachesLocalServerFromWine) {
  const char* port = getenv("RIVLO_SERVER_PORT");
  ASSERT_NE(port, nullptr);
  WSADATA wd;
  ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &wd), 0);
  SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in a = {};
  a.sin_family = AF_INET;
  a.sin_port = htons((u_short)atoi(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(connect(s, (sockaddr*)&a, sizeof a), 0);
  // An HTTP/1.0 request without keep-alive: the server closes after its answer, which ends the
  // recv loop below with 0.
  std::string req = "GET /echo?hello HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";
  send(s, req.data(), (int)req.size(), 0);
  std::string got;
  char buf[512];
  int n;
  while ((n = recv(s, buf, sizeof buf, 0)) > 0) got.append(buf, n);
  closesocket(s);
  WSACleanup();
  // Must stop the test here on a short answer, because size() - 5 is unsigned and would wrap
  // around in the substr call below.
  ASSERT_GE(got.size(), 5u);
  EXPECT_EQ(got.substr(got.size() - 5), "hello");
}
