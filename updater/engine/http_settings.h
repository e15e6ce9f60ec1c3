// Settings around the HTTP layer: Internet Explorer's proxy settings, the store of
// recommended server addresses, the C runtime's time zone, and the registry values of
// the mean download speed.
#pragma once
#include <windows.h>

#include <cstdint>
#include <string>

#include "http_layer.h"

// DWORD ProxyEnable of the current user's Internet Settings; -1 when the key or the
// value is missing.
int GetIEProxyEnable();
// The HTTP ("http=") or SOCKS ("socks=") proxy of ProxyServer in the same key.
bool GetIEHttpProxy(std::wstring* host, int* port);
bool GetIESocksProxy(std::wstring* host, int* port);
// The rule of both readers on a ProxyServer text: lower-cased; with "{scheme}=" the
// part after it up to the next ';' is taken; without it a ';' means no such proxy;
// then "host:port" with a host of 1 to 99 characters.
bool ParseIEProxyServer(const std::wstring& value, const wchar_t* scheme, std::wstring* host,
                        int* port);

// Writes `count` addresses as REG_BINARY RecommendDownloadServers2 under the updater's
// key: 1 for a missing argument, 2 for a count below 1, else RegWriteBinaryByPath's
// result (0 on success).
int SaveRecommendedServers(const uint32_t* addresses, int count);

// Sets the runtime's time zone (TZ) from the system's bias in whole hours; nothing
// changes for a bias of 0.
void SyncCrtTimeZone();
// The TZ assignment for a bias in minutes (UTC minus local): "TZ=EST%d" below 0,
// "TZ=WST%d" above, with bias / 60; empty for 0.
std::string CrtTimeZoneSetting(long biasMinutes);

// Avgbandwidth (read as unsigned) and Watchaccount of an open key; absent values read 0.
void ReadSpeedStats(HKEY key, DownloadSpeedStats* stats);
// Writes Avgbandwidth = mean + 0.5 truncated and Watchaccount. True when both were written.
bool WriteSpeedStats(HKEY key, const DownloadSpeedStats& stats);
