/*
 * Builds loopback URLs from the port in the environment and fetches the test server's pages with
 * libcurl. ServerGet makes the requests; the helpers for ports, credentials and log format a query
 * for it or split its body into lines. libcurl is set up before the first test and torn down after
 * the last, so handles belong inside tests and not in static objects. Tests compare PatternBytes
 * with what the server sends, so both must generate the same bytes.
 */
#include "http_fixture.h"

#include <winsock2.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>

#include <gtest/gtest.h>

namespace http_test {

namespace {

// libcurl's global state, once for the test program.
struct CurlGlobal : ::testing::Environment {
  void SetUp() override { curl_global_init(CURL_GLOBAL_DEFAULT); }
  void TearDown() override { curl_global_cleanup(); }
};
// The variable exists for its initializer, which registers the environment before main runs.
// GoogleTest owns the object and deletes it.
const auto* const kCurlGlobal = ::testing::AddGlobalTestEnvironment(new CurlGlobal);

size_t Collect(char* data, size_t size, size_t n, void* user) {
  static_cast<std::string*>(user)->append(data, size * n);
  // Any other count would make libcurl end the transfer with a write error.
  return size * n;
}

std::string PercentEncode(const std::string& text) {
  std::string out;
  char hex[4];
  // Unsigned, because isalnum is undefined for negative values and "%02X" needs 0 to 255: '@'
  // becomes "%40".
  for (unsigned char c : text) {
    if (isalnum(c) || c == '-' || c == '_' || c == '.') {
      out += static_cast<char>(c);
    } else {
      std::snprintf(hex, sizeof(hex), "%%%02X", c);
      out += hex;
    }
  }
  return out;
}

}  // namespace

EasyHandle NewHandle() {
  return EasyHandle(curl_easy_init());
}

int ServerPort() {
  const char* p = getenv("RIVLO_SERVER_PORT");
  return p ? atoi(p) : 0;
}

std::string ServerUrl(const std::string& pathAndQuery) {
  return "http://127.0.0.1:" + std::to_string(ServerPort()) + pathAndQuery;
}

std::string ServerGet(const std::string& pathAndQuery, long* status) {
  std::string body;
  EasyHandle c = NewHandle();
  curl_easy_setopt(c.get(), CURLOPT_URL, ServerUrl(pathAndQuery).c_str());
  curl_easy_setopt(c.get(), CURLOPT_WRITEFUNCTION, Collect);
  curl_easy_setopt(c.get(), CURLOPT_WRITEDATA, &body);
  curl_easy_setopt(c.get(), CURLOPT_TIMEOUT, 20L);
  CURLcode rc = curl_easy_perform(c.get());
  long code = 0;
  curl_easy_getinfo(c.get(), CURLINFO_RESPONSE_CODE, &code);
  // A refused connection gives -7, so a failed transfer cannot be mistaken for an HTTP status.
  if (status) *status = rc == CURLE_OK ? code : -static_cast<long>(rc);
  return body;
}

std::map<std::string, int> ProxyPorts() {
  std::map<std::string, int> ports;
  std::istringstream lines(ServerGet("/ports"));
  std::string name;
  int port = 0;
  while (lines >> name >> port) ports[name] = port;
  return ports;
}

void SetProxyCredentials(const std::string& user, const std::string& password) {
  long status = 0;
  ServerGet("/control?user=" + PercentEncode(user) + "&password=" + PercentEncode(password),
            &status);
  EXPECT_EQ(status, 200);
}

void ResetServerLog() {
  long status = 0;
  ServerGet("/control?reset=1", &status);
  EXPECT_EQ(status, 200);
}

std::vector<std::string> ServerLog() {
  std::vector<std::string> lines;
  std::istringstream text(ServerGet("/log"));
  std::string line;
  while (std::getline(text, line)) lines.push_back(line);
  return lines;
}

bool LogHas(const std::string& part) {
  for (const auto& line : ServerLog())
    if (line.find(part) != std::string::npos) return true;
  return false;
}

std::string PatternBytes(size_t size, unsigned seed) {
  std::string block(65536, '\0');
  // Each byte is bits 16 to 23 of a generator that wraps at 32 bits. Seed 0 starts from 1, the
  // first step gives 0x41C67EA6, and the first byte is 0xC6.
  uint32_t x = seed * 2654435761u + 1u;
  for (char& c : block) {
    x = x * 1103515245u + 12345u;
    c = static_cast<char>((x >> 16) & 0xFF);
  }
  std::string out;
  // The block repeats and its last copy is cut: 100000 bytes are 65536 plus 34464.
  out.reserve(size);
  while (out.size() < size) out.append(block, 0, std::min(block.size(), size - out.size()));
  return out;
}

std::string FileUrl(const std::string& name, size_t size, unsigned seed, const std::string& extra) {
  return ServerUrl("/file/" + name + "?size=" + std::to_string(size) +
                   "&seed=" + std::to_string(seed) + extra);
}

int ClosedPort() {
  WSADATA wsa;
  WSAStartup(MAKEWORD(2, 2), &wsa);
  SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in a = {};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int len = sizeof(a);
  // Port 0 lets the system choose a free port, which getsockname then reads. The socket never
  // listens, so once it is closed a connection there is refused.
  bind(s, reinterpret_cast<sockaddr*>(&a), sizeof(a));
  getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
  closesocket(s);
  return ntohs(a.sin_port);
}

}  // namespace http_test
