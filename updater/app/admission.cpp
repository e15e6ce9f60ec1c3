/*
 * Asks a server whether the pending download may go ahead and reports the answer to a wizard page.
 * The thread function adds up the sizes still to fetch, and if there is something to fetch and a
 * known speed, a query is built, given a checksum, Base64-encoded and sent to the servers in turn.
 * The answer starts as 1 and changes only when a reply parses, so failures along the way leave 1
 * to be posted.
 */
#include "admission.h"

#include <objbase.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include <tinyxml.h>

#include "base64.h"
#include "checksums.h"
#include "http_layer.h"
#include "update_data.h"
#include "update_item.h"
#include "wizard_messages.h"
#include "wnd.h"

namespace {

constexpr size_t kEncodedRoom = 4096;
constexpr int kReplyBytes = 4096;

// Sums beyond the signed 32-bit range stick at the maximum: 3,000,000,000 becomes 2,147,483,647
// instead of turning negative.
int32_t Clamp(uint64_t sum) {
  return sum > 0x7FFFFFFFu ? 0x7FFFFFFF : static_cast<int32_t>(sum);
}

}  // namespace

std::string AdmissionGuidText(const GUID& g) {
  // 8 + 4 + 4 + 16 digits and the NUL; no braces or hyphens.
  char text[33];
  std::snprintf(text, sizeof(text), "%08X%04X%04X%02X%02X%02X%02X%02X%02X%02X%02X",
                static_cast<unsigned>(g.Data1), g.Data2, g.Data3, g.Data4[0], g.Data4[1],
                g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
  return text;
}

std::string FormatAdmissionQuery(const std::string& guid, int32_t signatureBytes,
                                 int32_t otherBytes, int32_t speed, int32_t silentKind,
                                 const std::string& check) {
  // The 128 spare bytes cover 29 fixed characters, five numbers of at most 11 characters each and
  // the NUL.
  std::vector<char> text(guid.size() + check.size() + 128);
  std::snprintf(text.data(), text.size(), "v=4&g=%s&s=%d,%d&bw=%d&appname=%d&p=%d&c=%s",
                guid.c_str(), static_cast<int>(signatureBytes), static_cast<int>(otherBytes),
                static_cast<int>(speed), 0, static_cast<int>(silentKind), check.c_str());
  return text.data();
}

// Formats the query twice. The first pass carries the check word in the `c` field and is only used
// for the CRC; the second carries that CRC in hexadecimal instead, so the word itself is not sent.
// Both passes must use the same formatter, or the checksum would not match the other fields.
std::string BuildAdmissionQuery(const GUID& guid, int32_t signatureBytes, int32_t otherBytes,
                                int32_t speed, int32_t silentKind, const std::string& checkWord) {
  if (checkWord.size() != 16) return std::string();
  const std::string id = AdmissionGuidText(guid);
  std::string withWord =
      FormatAdmissionQuery(id, signatureBytes, otherBytes, speed, silentKind, checkWord);
  const uint32_t crc = Crc32Update(0, withWord.data(), withWord.size());
  SecureZeroMemory(&withWord[0], withWord.size());
  char check[16];
  std::snprintf(check, sizeof(check), "%X", static_cast<unsigned>(crc));
  return FormatAdmissionQuery(id, signatureBytes, otherBytes, speed, silentKind, check);
}

void SumAdmissionSizes(const UpdateItemList& list, int32_t* signatureBytes, int32_t* otherBytes) {
  const uint32_t signatureMask = list.fileTypes[2].mask;
  // 64-bit sums keep many large items from wrapping before Clamp sees them.
  uint64_t signature = 0, other = 0;
  for (const UpdateItem* item = list.head; item; item = item->next) {
    if (item->state == kItemDone) continue;
    if (item->typeMask == signatureMask)
      signature += item->SFS;
    else
      other += item->SFS;
  }
  *signatureBytes = Clamp(signature);
  *otherBytes = Clamp(other);
}

bool ParseAdmissionReply(const char* body, size_t length, int* answer) {
  if (!body) return false;
  // The body comes with a length, while TinyXML reads up to a NUL, so a terminated copy is parsed.
  const std::string text(body, length);
  TiXmlDocument doc;
  doc.Parse(text.c_str());
  if (doc.Error()) return false;
  const TiXmlElement* first = doc.FirstChildElement();
  // Only the first letter of the element name is tested, and the attribute's name is not looked
  // at: <r a="0"/> gives 0.
  if (!first || first->Value() == nullptr || first->Value()[0] != 'r') return false;
  const TiXmlAttribute* attribute = first->FirstAttribute();
  int value = 0;
  if (!attribute || attribute->QueryIntValue(&value) != TIXML_SUCCESS) return false;
  *answer = value;
  return true;
}

void QueryAdmission(int* answer, int32_t signatureBytes, int32_t otherBytes, int32_t speed,
                    int32_t silentKind, const AdmissionSettings& settings) {
  if (settings.checkWord.size() != 16 || settings.servers.empty()) return;
  GUID guid;
  if (FAILED(CoCreateGuid(&guid))) return;
  const std::string query =
      BuildAdmissionQuery(guid, signatureBytes, otherBytes, speed, silentKind, settings.checkWord);
  if (query.empty()) return;
  char encoded[kEncodedRoom];
  size_t encodedLength = 0;
  // A length equal to the buffer is refused too, because the terminating NUL needs one more byte.
  if (!Base64Encode(encoded, query.data(), query.size(), sizeof(encoded), &encodedLength) ||
      encodedLength >= sizeof(encoded))
    return;
  encoded[encodedLength] = 0;
  std::vector<char> reply(kReplyBytes);
  for (const std::string& server : settings.servers) {
    // Reset for each server, since the call receives it by pointer and it later serves as the
    // reply's length.
    int length = kReplyBytes;
    const std::string base = server + "demand";
    if (HttpGetQuery(base.c_str(), encoded, reply.data(), &length) != 1) continue;
    ParseAdmissionReply(reply.data(), static_cast<size_t>(length), answer);
    // The first server whose request succeeds ends the search, even when its reply does not parse.
    return;
  }
}

DWORD WINAPI AdmissionThread(void* param) {
  CWnd* page = static_cast<CWnd*>(param);
  const HWND window = page->GetSafeHwnd();
  int answer = 1;
  int hasItems = 0;
  const UpdateItemList& list = g_UpdateItemList;
  if (!IsUpdateListEmpty(&list)) {
    int32_t signature = 0, other = 0;
    SumAdmissionSizes(list, &signature, &other);
    // Rounded to the nearest whole number: 99.6 becomes 100. A mean below 0.5 becomes 0, and no
    // query is made.
    const int32_t speed = static_cast<int32_t>(g_DownloadSpeed.mean + 0.5f);
    if ((signature != 0 || other != 0) && speed > 0) {
      QueryAdmission(&answer, signature, other, speed, g_UpdateData.bAutoRun ? 1 : 2,
                     ReadAdmissionSettings(ServerListPath()));
    }
    // Set for a non-empty list even when the query was skipped, so the page can tell that case
    // from having no items.
    hasItems = 1;
  }
  ::PostMessageW(window, WM_ADMISSION_RESULT, static_cast<WPARAM>(answer), hasItems);
  return 0;
}
