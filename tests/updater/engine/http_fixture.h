// Helpers of the HTTP tests: the update server of the tests (update_server.py) and its
// proxies, the bytes it serves, and an owned easy handle.
#pragma once
#include <windows.h>
#include <curl/curl.h>

#include <map>
#include <string>
#include <vector>

#include "http_layer.h"

namespace http_test {

using EasyHandle = ScopedCurl;
EasyHandle NewHandle();

// Port of the update server (RIVLO_SERVER_PORT), 0 when missing.
int ServerPort();
// "http://127.0.0.1:{port}{path}".
std::string ServerUrl(const std::string& pathAndQuery);
// A plain GET on a fresh handle: the body; *status the HTTP status or -(libcurl code).
std::string ServerGet(const std::string& pathAndQuery, long* status = nullptr);
// Ports of the proxies by name (http_proxy, http_proxy_auth, socks4, socks5, socks5_auth).
std::map<std::string, int> ProxyPorts();
// The credentials the proxies want.
void SetProxyCredentials(const std::string& user, const std::string& password);
// Forgets the server's log; the log's lines.
void ResetServerLog();
std::vector<std::string> ServerLog();
// True when some log line holds `part`.
bool LogHas(const std::string& part);

// The bytes /file/ serves for (size, seed).
std::string PatternBytes(size_t size, unsigned seed);
// URL of /file/{name}?size=..&seed=.. followed by `extra` ("&stall=100" ...).
std::string FileUrl(const std::string& name, size_t size, unsigned seed,
                    const std::string& extra = "");

// A local port on which nothing listens.
int ClosedPort();

}  // namespace http_test
