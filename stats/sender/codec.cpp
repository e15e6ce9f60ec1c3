// Row encoder and payload codec: joined, percent-encoded text -> zlib -> 16-byte
// frame -> base64 with "+" written as "#".
#include <zlib.h>

#include <cstring>
#include <new>
#include <vector>

#include "base64.h"
#include "sender.h"

namespace {

// Turns name and value pairs into one compact text payload, and turns such a payload back into
// text. The encoder gathers items in a map sorted by name, joins them and hands the text to a
// codec that it creates and releases within the call. The codec keeps no state between calls; its
// size argument holds the room on entry and the used length on success. Objects from the two
// factory functions belong to the caller, who must end them with Release.
const unsigned kMagic = 0x4B494445;  // bytes 45 44 49 4B
const unsigned kHeaderSize = 16;
const unsigned kFormatVersion = 1;
// Counted in wchar_t units, which need at most 3 bytes each in UTF-8: 1023 units give at most 3069
// bytes, within the 3072 tested after conversion.
const size_t kMaxItemChars = 1023;
// The payload's alphabet writes value 62 as "#" (a "+" would read as a blank in a query).
constexpr Base64Variant kStatcPayloadBase64{'#', '/', true};

void PutU32(unsigned char* p, unsigned v) {
  p[0] = static_cast<unsigned char>(v);
  p[1] = static_cast<unsigned char>(v >> 8);
  p[2] = static_cast<unsigned char>(v >> 16);
  p[3] = static_cast<unsigned char>(v >> 24);
}

unsigned GetU32(const unsigned char* p) {
  // The top byte is cast before its shift, since 80 hex or more shifted by 24 as a signed int
  // would reach the sign bit.
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<unsigned>(p[3]) << 24);
}

// Work room for base64 of n bytes, with the codec's slack.
size_t Base64Room(size_t n, size_t slack) {
  // Rounds n up to groups of three bytes at four characters each, then adds three for each started
  // line of 76. For n = 111 that is 148 + 6 = 154 before the slack.
  size_t b = (n + 2) / 3 * 4;
  return b + (b + 75) / 76 * 3 + slack;
}

bool AppendPercentEncoded(const std::wstring& text, std::string* out) {
  if (text.size() > kMaxItemChars) return false;
  std::string utf8;
  if (!text.empty()) {
    utf8 = WideToCodePage(text, CP_UTF8);
    if (utf8.empty() || utf8.size() > 3072) return false;
  }
  static const char hex[] = "0123456789ABCDEF";
  for (unsigned char c : utf8) {
    if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) {
      out->push_back(static_cast<char>(c));
    } else {
      out->push_back('%');
      out->push_back(hex[c >> 4]);
      out->push_back(hex[c & 15]);
    }
  }
  return true;
}

}  // namespace

// --- encoder ---------------------------------------------------------------------------------

HRESULT CreateStatcDataEncoder(IStatcDataEncoder** out) {
  if (!out) return E_FAIL;
  *out = new CStatcDataEncoder();
  return S_OK;
}

IStatcDataEncrypt* CreateStatcDataEncrypt() {
  return new CStatcDataEncrypt();
}

HRESULT CStatcDataEncoder::GetVersion(int* version) {
  if (version) *version = 1;
  return S_OK;
}

HRESULT CStatcDataEncoder::AddItem(int, const wchar_t* name, int, const wchar_t* value) {
  if (!name) return E_FAIL;
  // emplace keeps the first value, so a second item of the same name is refused with E_FAIL. The
  // length arguments are ignored; both strings must be null-terminated.
  return items_.emplace(name, value ? value : L"").second ? S_OK : E_FAIL;
}

bool CStatcDataEncoder::JoinedText(std::string* text) const {
  text->clear();
  if (items_.empty()) return false;
  for (const auto& kv : items_) {
    if (!text->empty()) text->push_back('&');
    if (!AppendPercentEncoded(kv.first, text)) return false;
    text->push_back('=');
    if (!AppendPercentEncoded(kv.second, text)) return false;
  }
  return true;
}

HRESULT CStatcDataEncoder::Encode(unsigned* size, unsigned char* out) {
  if (!size || !out) return E_FAIL;
  std::string text;
  if (!JoinedText(&text)) return E_FAIL;
  IStatcDataEncrypt* codec = CreateStatcDataEncrypt();
  if (!codec) return E_FAIL;
  // The codec insists on its full slack however short the result is. It therefore writes to a work
  // buffer, and the caller's smaller room is compared with the real length afterwards.
  unsigned bound = codec->GetEncodedBound(static_cast<unsigned>(text.size()));
  std::vector<unsigned char> work(bound, 0);
  int n = static_cast<int>(bound);
  HRESULT hr = E_FAIL;
  if (codec->Encode(static_cast<unsigned>(text.size()),
                    reinterpret_cast<const unsigned char*>(text.data()), &n, work.data()) &&
      *size >= static_cast<unsigned>(n)) {
    memcpy(out, work.data(), static_cast<size_t>(n));
    *size = static_cast<unsigned>(n);
    hr = S_OK;
  }
  codec->Release();
  return hr;
}

// --- codec --------------------------------------------------------------------------------------

unsigned CStatcDataEncrypt::GetEncodedBound(unsigned length) {
  // Must use the same c as Encode and at least its slack, or a buffer of this size would be
  // refused there. A length of 100 gives c = 111 and a bound of 5290.
  unsigned c = length + length / 4096 + length / 16384 + 11;
  return static_cast<unsigned>(Base64Room(c, 5136));
}

int CStatcDataEncrypt::Encode(unsigned length, const unsigned char* text, int* size,
                              unsigned char* out) {
  if (!size || !out || (!text && length)) return 0;
  unsigned c = length + length / 4096 + length / 16384 + 11;
  if (*size < 0 || static_cast<size_t>(*size) < Base64Room(c, 5120)) return 0;
  std::vector<unsigned char> frame(kHeaderSize + c, 0);
  uLongf packed = c;
  if (compress(frame.data() + kHeaderSize, &packed,
               text ? text : reinterpret_cast<const Bytef*>(""), length) != Z_OK)
    return 0;
  PutU32(&frame[0], kMagic);
  PutU32(&frame[4], kHeaderSize);
  // The frame stores the packed length but not the plain one, so Decode's caller has to bring a
  // large enough buffer.
  PutU32(&frame[8], static_cast<unsigned>(packed));
  PutU32(&frame[12], kFormatVersion);
  size_t n = kHeaderSize + packed;
  std::vector<char> b64(Base64Room(n, 5120), 0);
  size_t chars = 0;
  if (!Base64Encode(b64.data(), frame.data(), n, b64.size(), &chars, kStatcPayloadBase64)) return 0;
  if (static_cast<size_t>(*size) < chars) return 0;
  memcpy(out, b64.data(), chars);
  *size = static_cast<int>(chars);
  return 1;
}

int CStatcDataEncrypt::Decode(int length, const unsigned char* payload, int* size,
                              unsigned char* out) {
  if (length <= 0 || !payload || !size || !out || *size < 0) return 0;
  std::string text(reinterpret_cast<const char*>(payload), static_cast<size_t>(length));
  for (auto& ch : text)
    if (ch == '#') ch = '+';
  std::string frame;
  if (!Base64DecodeToString(text.data(), text.size(), static_cast<size_t>(length), &frame,
                            kBase64Strict))
    return 0;
  if (frame.size() <= 15) return 0;
  const unsigned char* f = reinterpret_cast<const unsigned char*>(frame.data());
  unsigned packed = GetU32(f + 8);
  // The length must match exactly, so a cut payload or one with extra bytes is refused. The
  // caller's room must also reach the packed size, even where the text is shorter.
  if (GetU32(f) != kMagic || GetU32(f + 4) != kHeaderSize ||
      frame.size() != kHeaderSize + static_cast<size_t>(packed) ||
      static_cast<unsigned>(*size) < packed)
    return 0;
  uLongf plain = static_cast<uLongf>(*size);
  if (uncompress(out, &plain, f + kHeaderSize, packed) != Z_OK) return 0;
  *size = static_cast<int>(plain);
  return 1;
}
