/*
 * Carries settings between the registry, the C runtime and the HTTP layer. Both proxy getters read
 * the same ProxyServer text and pass it to one parser, differing only in the scheme prefix. They
 * do not look at the enable flag, so a caller that cares about it has to query it separately. The
 * speed statistics travel through a key the caller has opened, while the other registry functions
 * choose their own.
 */
#include "http_settings.h"

#include <cstdlib>
#include <ctime>
#include <cwchar>
#include <vector>

#include "engine_config.h"
#include "scoped_handle.h"
#include "registry_path.h"

namespace {

const wchar_t kInternetSettingsKey[] =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";

bool ReadProxyServerValue(std::wstring* value) {
  platform::ScopedRegKey key;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, kInternetSettingsKey, 0, KEY_READ, key.receive()) !=
      ERROR_SUCCESS)
    return false;
  // One element more than the query may fill, because registry text need not be stored with a NUL.
  std::vector<wchar_t> text(1024 + 1, 0);
  DWORD type = 0, size = 1024 * sizeof(wchar_t);
  if (RegQueryValueExW(key.get(), L"ProxyServer", nullptr, &type,
                       reinterpret_cast<BYTE*>(text.data()), &size) != ERROR_SUCCESS)
    return false;
  if (type != REG_SZ && type != REG_EXPAND_SZ) return false;
  // Ends the text right after the characters received: 20 bytes put the NUL at index 10, and a
  // full 2,048 bytes put it at 1024, the spare element.
  text[size / sizeof(wchar_t) < 1024 ? size / sizeof(wchar_t) : 1024] = 0;
  *value = text.data();
  return true;
}

bool ReadIEProxy(const wchar_t* scheme, std::wstring* host, int* port) {
  if (!host || !port) return false;
  std::wstring value;
  if (!ReadProxyServerValue(&value)) return false;
  return ParseIEProxyServer(value, scheme, host, port);
}

}  // namespace

int GetIEProxyEnable() {
  platform::ScopedRegKey key;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, kInternetSettingsKey, 0, KEY_READ, key.receive()) !=
      ERROR_SUCCESS)
    return -1;
  DWORD type = 0, value = 0, size = sizeof(value);
  if (RegQueryValueExW(key.get(), L"ProxyEnable", nullptr, &type, reinterpret_cast<BYTE*>(&value),
                       &size) != ERROR_SUCCESS ||
      type != REG_DWORD || size != sizeof(value))
    return -1;
  return static_cast<int>(value);
}

bool GetIEHttpProxy(std::wstring* host, int* port) {
  return ReadIEProxy(L"http=", host, port);
}

bool GetIESocksProxy(std::wstring* host, int* port) {
  return ReadIEProxy(L"socks=", host, port);
}

// The scheme must be lower-case and include its '=', as it is searched for literally in the
// lower-cased text. "http=alpha:8080;socks=beta:1080" with "socks=" gives beta and 1080, while a
// plain "alpha:8080" serves either scheme. The outputs are written only on success.
bool ParseIEProxyServer(const std::wstring& value, const wchar_t* scheme, std::wstring* host,
                        int* port) {
  std::wstring text = value;
  for (wchar_t& c : text)
    if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
  const size_t at = text.find(scheme);
  if (at != std::wstring::npos) {
    text = text.substr(at + std::wcslen(scheme));
    const size_t end = text.find(L';');
    if (end != std::wstring::npos) text.resize(end);
  } else if (text.find(L';') != std::wstring::npos) {
    return false;
  }
  const size_t colon = text.find(L':');
  if (colon == std::wstring::npos || colon == 0 || colon >= 100) return false;
  *host = text.substr(0, colon);
  *port = static_cast<int>(std::wcstol(text.c_str() + colon + 1, nullptr, 10));
  return true;
}

int SaveRecommendedServers(const uint32_t* addresses, int count) {
  if (!addresses) return 1;
  if (count <= 0) return 2;
  // Root key, subkey and value name form one path.
  const std::wstring path =
      std::wstring(L"HKEY_CURRENT_USER\\") + kUpdaterSettingsKey + L"\\RecommendDownloadServers2";
  return RegWriteBinaryByPath(path.c_str(), addresses,
                              static_cast<DWORD>(count) * sizeof(uint32_t));
}

// The number has the same sense as the bias, hours to add to local time to reach UTC: -480 gives
// "TZ=EST-8" and 300 gives "TZ=WST5". Division drops part hours towards zero, so -330 gives
// "TZ=EST-5".
std::string CrtTimeZoneSetting(long biasMinutes) {
  if (biasMinutes == 0) return std::string();
  return (biasMinutes < 0 ? "TZ=EST" : "TZ=WST") + std::to_string(biasMinutes / 60);
}

void SyncCrtTimeZone() {
  TIME_ZONE_INFORMATION zone;
  if (GetTimeZoneInformation(&zone) == TIME_ZONE_ID_INVALID) return;
  // Only the base bias is used, and the setting names no daylight zone, so the runtime applies no
  // daylight shift.
  const std::string setting = CrtTimeZoneSetting(zone.Bias);
  if (setting.empty()) return;
  _putenv(setting.c_str());
  // Must follow the assignment, since it is what makes the runtime read TZ again.
  _tzset();
}

void ReadSpeedStats(HKEY key, DownloadSpeedStats* stats) {
  if (!stats) return;
  DWORD mean = 0, samples = 0;
  for (auto value :
       {std::make_pair(L"Avgbandwidth", &mean), std::make_pair(L"Watchaccount", &samples)}) {
    DWORD type = 0, size = sizeof(DWORD);
    if (RegQueryValueExW(key, value.first, nullptr, &type, reinterpret_cast<BYTE*>(value.second),
                         &size) != ERROR_SUCCESS ||
        type != REG_DWORD || size != sizeof(DWORD))
      *value.second = 0;
  }
  // Converted from the unsigned value, so 3000000000 stays positive. A mean of 0 stored for "never
  // measured" does no harm with a count of 0, which gives it no weight in the next sample.
  stats->mean = static_cast<float>(mean);
  stats->samples = static_cast<int32_t>(samples);
}

bool WriteSpeedStats(HKEY key, const DownloadSpeedStats& stats) {
  // Adding 0.5 makes the later truncation round: 1234.6 becomes 1235. The range is tested before
  // the cast, because converting a value outside a DWORD is undefined.
  const double rounded = static_cast<double>(stats.mean) + 0.5;
  // A mean of -1 (never measured) is stored as 0, as any value outside a DWORD.
  const DWORD mean = rounded >= 0 && rounded < 4294967296.0 ? static_cast<DWORD>(rounded) : 0;
  const DWORD samples = static_cast<DWORD>(stats.samples);
  // If the first write fails, the second is not attempted.
  return RegSetValueExW(key, L"Avgbandwidth", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&mean),
                        sizeof(mean)) == ERROR_SUCCESS &&
         RegSetValueExW(key, L"Watchaccount", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&samples),
                        sizeof(samples)) == ERROR_SUCCESS;
}
