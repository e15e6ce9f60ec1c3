/*
 * Converts between bytes and Base64 text in groups of three bytes and four characters. Both
 * directions pack a group into one 24-bit number and cut it up again, with the variant supplying
 * the last two letters and the padding rule. Base64DecodeToString wraps the decoder with a
 * temporary buffer.
 */
#include "base64.h"

#include <new>
#include <vector>

namespace {

const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

char Letter(unsigned v, const Base64Variant& variant) {
  return v < 62 ? kLetters[v] : v == 62 ? variant.char62 : variant.char63;
}

// -1 outside the alphabet, -2 for '=', -3 for characters that are skipped.
int Value(unsigned char c, const Base64Variant& variant) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == static_cast<unsigned char>(variant.char62)) return 62;
  if (c == static_cast<unsigned char>(variant.char63)) return 63;
  if (c == '=') return -2;
  if (c == '\r' || c == '\n' || c == ' ') return -3;
  return -1;
}

}  // namespace

bool Base64Encode(char* out, const void* in, size_t count, size_t room, size_t* outLength,
                  const Base64Variant& variant) {
  if (outLength) *outLength = 0;
  // Rounds up to whole groups: 4 bytes need 8 characters, 0 bytes need none.
  size_t need = (count + 2) / 3 * 4;
  if (!out || (count && !in) || room < need) return false;
  const unsigned char* p = static_cast<const unsigned char*>(in);
  size_t o = 0;
  for (size_t i = 0; i < count; i += 3) {
    // Missing bytes count as zero bits. The single byte 0x4D gives 0x4D0000, whose first two
    // six-bit parts are 19 and 16, so the text is "TQ==".
    unsigned v = unsigned(p[i]) << 16;
    size_t left = count - i;
    if (left > 1) v |= unsigned(p[i + 1]) << 8;
    if (left > 2) v |= p[i + 2];
    out[o++] = Letter((v >> 18) & 63, variant);
    out[o++] = Letter((v >> 12) & 63, variant);
    out[o++] = left > 1 ? Letter((v >> 6) & 63, variant) : '=';
    out[o++] = left > 2 ? Letter(v & 63, variant) : '=';
  }
  if (o < room) out[o] = 0;
  if (outLength) *outLength = o;
  return true;
}

bool Base64Decode(unsigned char* out, const char* in, size_t length, size_t room, size_t* outLength,
                  const Base64Variant& variant) {
  // Stays 0 on failure, though bytes of earlier groups may already be in out.
  if (outLength) *outLength = 0;
  if (!out || (length && !in)) return false;
  // Skipped characters count too: four letters plus CR LF need room for 6 bytes, though they
  // decode to 3.
  if (room < (length + 3) / 4 * 3) return false;
  size_t o = 0;
  int group[4];
  int n = 0;
  bool ended = false;  // strict: a padded group was complete
  for (size_t i = 0; i < length; ++i) {
    int v = Value(static_cast<unsigned char>(in[i]), variant);
    if (v == -3) continue;
    if (v == -1) return false;
    if (v == -2 && n < 2) return false;
    if (variant.strictPadding) {
      // Strict decoding refuses "TQ==TQ=="; lenient decoding yields both bytes.
      if (ended) return false;
      if (v >= 0 && n == 3 && group[2] == -2) return false;  // data after '='
    }
    group[n++] = v;
    if (n < 4) continue;
    n = 0;
    size_t bytes;
    // The third place is tested first, so in lenient mode "TQ=A" gives one byte and the A is
    // dropped.
    if (group[2] == -2) {
      bytes = 1;
    } else if (group[3] == -2) {
      bytes = 2;
    } else {
      bytes = 3;
    }
    if (bytes < 3) ended = true;
    unsigned w = unsigned(group[0]) << 18 | unsigned(group[1]) << 12;
    // Padding is stored as -2, so those places must stay out of w or they would set its high bits.
    if (bytes > 1) w |= unsigned(group[2]) << 6;
    if (bytes > 2) w |= unsigned(group[3]);
    const unsigned char b[3] = {static_cast<unsigned char>(w >> 16),
                                static_cast<unsigned char>(w >> 8), static_cast<unsigned char>(w)};
    if (room - o < bytes) return false;
    for (size_t k = 0; k < bytes; ++k) out[o++] = b[k];
  }
  // A final short group is ignored, unless it holds padding and padding is strict.
  if (variant.strictPadding && n > 0)
    for (int k = 0; k < n; ++k)
      if (group[k] == -2) return false;
  if (o < room) out[o] = 0;
  if (outLength) *outLength = o;
  return true;
}

bool Base64DecodeToString(const char* in, size_t length, size_t room, std::string* out,
                          const Base64Variant& variant) {
  out->clear();
  if (room < (length + 3) / 4 * 3) return false;
  std::vector<unsigned char> buffer;
  try {
    // The extra byte leaves space for the terminator and keeps the buffer non-empty for empty
    // input, since the decoder rejects a null output pointer.
    buffer.resize((length + 3) / 4 * 3 + 1);
  } catch (const std::bad_alloc&) {
    return false;
  }
  size_t n = 0;
  if (!Base64Decode(buffer.data(), in, length, buffer.size(), &n, variant)) return false;
  // Assigned by length, so zero bytes inside the data are kept.
  out->assign(reinterpret_cast<const char*>(buffer.data()), n);
  return true;
}
