// One statistics row as one HTTP GET through libcurl.
#include <curl/curl.h>

#include <cstdio>
#include <ctime>

#include "sender.h"

namespace statc_seams {
// Sends one payload as a GET and reduces the outcome to a single int, with helpers that supply the
// URL, the send time and plain-text escaping. HttpGet builds the URL, checks its length, sets the
// options and performs the request on a handle made and freed within the call. The time limits
// come from one static object, returned by reference so that a change applies to later requests.
HttpTiming& Http() {
  static HttpTiming t;
  return t;
}
}  // namespace statc_seams

namespace {

const size_t kUrlLimit = 1023;  // characters of the request URL as sent

// The returned count must equal what was offered, since libcurl aborts the transfer on a smaller
// one; without a callback it would write the body to stdout.
size_t DiscardBody(char*, size_t size, size_t n, void*) {
  return size * n;
}

}  // namespace

std::string BuildRequestUrl(const char* url, const char* prefix, const char* payload) {
  std::string out = url ? url : "";
  out += '?';
  if (prefix) out += prefix;
  // libcurl never sends a fragment: a "#" must travel escaped or the query is cut.
  for (const char* p = payload; p && *p; ++p) {
    if (*p == '#')
      out += "%23";
    else
      out += *p;
  }
  return out;
}

int HttpGet(const char* url, const char* prefix, const char* payload) {
  if (!payload || !*payload) return -1;
  CURL* curl = curl_easy_init();
  if (!curl) return -1;
  curl_slist* headers = nullptr;
  headers = curl_slist_append(headers, "Content-Type: application/octet-stream");
  headers = curl_slist_append(headers, "User-Agent: Mozilla/4.0(Mavi2008)");
  headers = curl_slist_append(headers, "Accept: */*");
  int result = -1;
  std::string full = BuildRequestUrl(url, prefix, payload);
  // Measured after escaping, where one "#" counts as three characters.
  if (headers && full.size() <= kUrlLimit) {
    OutputDebugStringA(full.c_str());
    const statc_seams::HttpTiming& t = statc_seams::Http();
    if (curl_easy_setopt(curl, CURLOPT_URL, full.c_str()) == CURLE_OK &&
        curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L) == CURLE_OK &&
        curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers) == CURLE_OK &&
        curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, t.timeoutMs) == CURLE_OK &&
        curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, t.connectTimeoutMs) == CURLE_OK &&
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, DiscardBody) == CURLE_OK) {
      // Peer and host checks stay on for an https server (a build without TLS refuses
      // these options, which changes nothing).
      curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
      curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
      CURLcode rc = curl_easy_perform(curl);
      if (rc != CURLE_OK) {
        result = static_cast<int>(rc);
      } else {
        long status = 0;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
        // Adding 1000 keeps HTTP statuses apart from libcurl's own codes: a 404 answer gives 1404.
        result = status == 200 ? 0 : static_cast<int>(1000 + status);
      }
    }
  }
  if (headers) curl_slist_free_all(headers);
  curl_easy_cleanup(curl);
  return result;
}

std::wstring GetSendTime() {
  time_t now = statc_seams::Now();
  struct tm* lt = localtime(&now);
  if (!lt) return std::wstring();
  // localtime returns a shared buffer, so mktime works on a copy.
  struct tm local = *lt;
  time_t t = mktime(&local);
  if (t == static_cast<time_t>(-1)) return std::wstring();
  wchar_t buf[32];
  _snwprintf(buf, 32, L"%d", static_cast<int>(t));
  // _snwprintf writes no terminator when the text fills the buffer.
  buf[31] = 0;
  return buf;
}

std::string PlainQueryEncode(const std::wstring& text) {
  static const char hex[] = "0123456789ABCDEF";
  std::string ansi = WideToCodePage(text, CP_ACP);
  std::string out;
  for (unsigned char c : ansi) {
    // Differs from the codec's escaping, which turns these four marks into %XX as well. The text
    // "a b" becomes "a%20b".
    if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-' ||
        c == '.' || c == '_' || c == '~') {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(hex[c >> 4]);
      out.push_back(hex[c & 15]);
    }
  }
  return out;
}
