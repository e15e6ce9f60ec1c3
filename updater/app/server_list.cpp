/*
 * Reads the server list as a profile file and keeps the addresses that can be used. LoadServerList
 * fills the server table and display name in g_UpdateData, and FindUpdateServer searches that
 * table, so loading must come first. ReadAdmissionSettings works from its own section, returns its
 * result by value and leaves the run state alone.
 */
#include "server_list.h"

#include <windows.h>

#include "files.h"
#include "suite_paths.h"
#include "text.h"
#include "update_data.h"

namespace {

constexpr wchar_t kFileName[] = L"rivlo.svr";
constexpr wchar_t kUpdateSection[] = L"update";
constexpr wchar_t kAdmissionSection[] = L"admission";
constexpr wchar_t kDefaultListName[] = L"Solvanta Antivirus Update Server";

// Returns at most chars - 1 units, since the buffer also holds the NUL; a longer value is cut. A
// missing key gives the fallback.
std::wstring ReadText(const wchar_t* section, const std::wstring& key, const wchar_t* fallback,
                      const std::wstring& path, DWORD chars) {
  std::wstring buffer(chars, L'\0');
  DWORD n =
      GetPrivateProfileStringW(section, key.c_str(), fallback, &buffer[0], chars, path.c_str());
  buffer.resize(n);
  return buffer;
}

std::wstring Lower(std::wstring text) {
  if (!text.empty()) CharLowerBuffW(&text[0], static_cast<DWORD>(text.size()));
  return text;
}

bool StartsWith(const std::wstring& text, const wchar_t* prefix) {
  return text.compare(0, wcslen(prefix), prefix) == 0;
}

// The highest n of the keys "server{n}" and "filetype{n}" present, -1 when none; a
// list naming more servers than it has keys gets the default server once for the rest.
int HighestServerKey(const std::wstring& path) {
  std::vector<wchar_t> section(8192);
  for (;;) {
    DWORD got = GetPrivateProfileSectionW(kUpdateSection, section.data(),
                                          static_cast<DWORD>(section.size()), path.c_str());
    // A return of size - 2 means the section was cut, for example 8190 of 8192. The buffer then
    // doubles, up to 4194304 units.
    if (got < section.size() - 2 || section.size() >= (1u << 22)) break;
    section.assign(section.size() * 2, 0);
  }
  int highest = -1;
  // The section is a run of NUL-terminated key=value strings ended by an empty one.
  for (const wchar_t* line = section.data(); *line; line += wcslen(line) + 1) {
    const wchar_t* p = line;
    size_t skip = 0;
    if (_wcsnicmp(p, L"server", 6) == 0) skip = 6;
    if (_wcsnicmp(p, L"filetype", 8) == 0) skip = 8;
    // A digit must follow the prefix at once, so server12= counts as 12 and servername= is
    // skipped.
    if (!skip || p[skip] < L'0' || p[skip] > L'9') continue;
    long long n = 0;
    // Stops once n reaches the int limit, so a long row of digits cannot overflow the 64-bit
    // value; the result is capped below.
    for (p += skip; *p >= L'0' && *p <= L'9' && n < 0x7FFFFFFF; ++p) n = n * 10 + (*p - L'0');
    if (n > highest) highest = static_cast<int>(n < 0x7FFFFFFE ? n : 0x7FFFFFFE);
  }
  return highest;
}

}  // namespace

std::wstring ServerListPath() {
  std::wstring edition = GetProductPathString(SUITE_FOLDER_EDITION) + kFileName;
  if (IsExistingFile(edition.c_str())) return edition;
  return GetProductPathString(SUITE_FOLDER_LANG) + kFileName;
}

int LoadServerList(const std::wstring& listPath, const std::wstring& defaultServer) {
  UpdateData& d = g_UpdateData;
  const std::wstring path = listPath.empty() ? ServerListPath() : listPath;
  const std::wstring fallback = Lower(defaultServer);
  // Cleared first so that a second load does not mix two lists.
  d.mapServers.clear();
  d.strServerListName = ReadText(kUpdateSection, L"name", L"", path, 260);
  if (d.strServerListName.empty()) d.strServerListName = kDefaultListName;

  const int count = GetPrivateProfileIntW(kUpdateSection, L"c", 0, path.c_str());
  if (count == 0) {
    d.mapServers.emplace(kServerIndexAndProgram, fallback);
    return 1;
  }
  // With server0 to server2 present the highest key is 2 and the limit 4, so a count of 100 runs
  // only i = 0 to 3, and i = 3 takes the default server. With no keys the limit is 1.
  const long long limit = HighestServerKey(path) + 2LL;
  for (long long i = 0; i < count && i < limit; ++i) {
    const std::wstring n = std::to_wstring(i);
    int kind = GetPrivateProfileIntW(kUpdateSection, (L"filetype" + n).c_str(), 0, path.c_str());
    std::wstring url = ReadText(kUpdateSection, L"server" + n, fallback.c_str(), path, MAX_PATH);
    // Appended to the string, so a 259-unit value keeps its last unit.
    if (url.empty() || url.back() != L'/') url += L'/';
    url = Lower(url);
    if (StartsWith(url, L"http://")) d.mapServers.emplace(kind, url);
  }
  return 1;
}

bool FindUpdateServer(int kind, std::wstring* url) {
  auto it = g_UpdateData.mapServers.find(kind);
  if (it == g_UpdateData.mapServers.end()) return false;
  *url = it->second;
  return true;
}

AdmissionSettings ReadAdmissionSettings(const std::wstring& path) {
  AdmissionSettings settings;
  for (int i = 1; i <= 3; ++i) {
    std::wstring url = ReadText(kAdmissionSection, L"server" + std::to_wstring(i), L"", path, 1024);
    // Unlike the update servers, these are neither lowered nor completed: an address without the
    // closing slash is dropped.
    if (url.empty() || !StartsWith(url, L"http://") || url.back() != L'/') continue;
    std::string narrow = WideToCodePage(url, CP_ACP);
    // The address must survive the trip to the ANSI code page and back; one with a character that
    // page lacks is dropped.
    if (narrow.empty() || CodePageToWide(narrow, CP_ACP) != url) continue;
    settings.servers.push_back(narrow);
  }
  // The 64-unit buffer leaves room to see that a word is too long: 17 characters read as 17 and
  // fail, instead of being cut to 16.
  std::wstring word = ReadText(kAdmissionSection, L"checkword", L"", path, 64);
  bool printable = word.size() == 16;
  for (wchar_t c : word) printable = printable && c >= 0x20 && c <= 0x7E;
  if (printable) settings.checkWord.assign(word.begin(), word.end());
  // Wipes the wide copy; the narrow one lives on in the result.
  SecureZeroMemory(&word[0], word.size() * sizeof(wchar_t));
  return settings;
}
