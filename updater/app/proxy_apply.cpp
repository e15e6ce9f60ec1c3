/*
 * Turns the run state's proxy choice into settings on the application's shared curl handle.
 * ApplyProxySettings takes the proxy from the registry through GetIEProxy for method 1 and from
 * the run state for method 2; either way the host is narrowed and given to SetCurlProxy.
 * GetIEProxy fetches the ProxyServer text and leaves its splitting to ParseIEProxyText. Both reset
 * their outputs first, so a failure there leaves no values from an earlier call.
 */
#include "proxy_apply.h"

#include <windows.h>
#include <curl/curl.h>

#include "ansi_text.h"
#include "http_layer.h"
#include "scoped_handle.h"
#include "update_app.h"
#include "update_data.h"
#include "update_log.h"

int ParseIEProxyText(const std::wstring& value, std::wstring* host, int* port, int* kind) {
  host->clear();
  *port = 0;
  *kind = kProxyHttp;
  if (value.empty()) return 0;
  std::wstring text = value;
  CharLowerBuffW(&text[0], static_cast<DWORD>(text.size()));
  // "ftp=a:21;http=b:8080;https=c:443" gives host b and port 8080: the text after "http=" is cut
  // at the next ';'. "https=" does not match, since its 's' stands before the '='.
  size_t at = text.find(L"http=");
  if (at != std::wstring::npos) {
    text = text.substr(at + 5);
  } else if ((at = text.find(L"socks=")) != std::wstring::npos) {
    text = text.substr(at + 6);
    *kind = kProxySocks5;
  }
  size_t semicolon = text.find(L';');
  if (semicolon != std::wstring::npos) text.resize(semicolon);
  size_t colon = text.find(L':');
  if (colon == std::wstring::npos) return 0;
  *host = text.substr(0, colon);
  long long n = 0;
  for (size_t i = colon + 1; i < text.size() && text[i] >= L'0' && text[i] <= L'9'; ++i) {
    n = n * 10 + (text[i] - L'0');
    // Stopping here keeps n far from overflow however many digits follow; the port then becomes 0
    // and so does the result.
    if (n > 0x7FFFFFFF) break;
  }
  *port = n > 0x7FFFFFFF ? 0 : static_cast<int>(n);
  return *port > 0 ? 1 : 0;
}

int GetIEProxy(std::wstring* host, int* port, int* kind) {
  host->clear();
  *port = 0;
  *kind = kProxyHttp;
  platform::ScopedRegKey key;
  if (RegOpenKeyExW(HKEY_CURRENT_USER,
                    L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings", 0, KEY_READ,
                    key.receive()) != ERROR_SUCCESS)
    return 0;
  wchar_t value[257] = {};
  // One character is held back because registry text need not end in NUL: a full 512-byte value
  // puts the terminator at index 256, the last one.
  DWORD type = 0, size = sizeof(value) - sizeof(wchar_t);
  if (RegQueryValueExW(key.get(), L"ProxyServer", nullptr, &type, reinterpret_cast<BYTE*>(value),
                       &size) != ERROR_SUCCESS ||
      (type != REG_SZ && type != REG_EXPAND_SZ))
    return 0;
  value[size / sizeof(wchar_t)] = 0;
  return ParseIEProxyText(value, host, port, kind);
}

int ApplyProxySettings() {
  CURL* handle = GetUpdateApp().HttpHandle();
  if (!handle) return 0;
  const UpdateData& d = g_UpdateData;
  CurlProxySettings settings;
  std::wstring host;
  int port = 0;
  int kind = kProxyHttp;
  bool proxy = false;
  if (d.nProxyMethod == 1) {
    proxy = GetIEProxy(&host, &port, &kind) != 0;
  } else if (d.nProxyMethod == 2) {
    host = d.szProxyHost;
    port = d.nProxyPort;
    kind = d.nProxyMode == 1 ? kProxyHttp : kProxySocks5;
    proxy = true;
  }
  if (!proxy) {
    // No proxy at all: neither one set earlier on the handle nor the environment's.
    curl_easy_setopt(handle, CURLOPT_PROXY, "");
    return 1;
  }
  LogString(1306);
  if (!WideToAnsiExact(host, 260, &settings.host)) return 0;
  settings.kind = kind;
  settings.port = port;
  if (d.szProxyUser[0]) {
    // Both go whole, or neither when one does not convert.
    if (!WideToAnsiExact(d.szProxyUser, 0, &settings.user) ||
        !WideToAnsiExact(d.szProxyPassword, 0, &settings.password)) {
      settings.user.clear();
      settings.password.clear();
    }
  }
  return SetCurlProxy(handle, &settings) == 0 ? 1 : 0;
}
