/*
 * Converts between bytes and base64 text in buffers the caller supplies, three bytes against four
 * 6-bit digits through one 24-bit word. Both directions check the room before they start, and
 * report length 0 until they succeed. The decoder classes each character with Value, whose
 * negative results steer skipping, padding and rejection.
 */
#include "base64.h"

namespace {

const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// -1 outside the alphabet, -2 for '=', -3 for characters that are skipped.
int Value(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  if (c == '=') return -2;
  if (c == '\r' || c == '\n' || c == ' ') return -3;
  return -1;
}

}  // namespace

bool Base64Encode(char* out, const void* in, size_t count, size_t room, size_t* outLength) {
  if (outLength) *outLength = 0;
  // Rounded up to whole groups: 4 bytes need (4 + 2) / 3 * 4 = 8 characters.
  size_t need = (count + 2) / 3 * 4;
  if (!out || (count && !in) || room < need) return false;
  const unsigned char* p = static_cast<const unsigned char*>(in);
  size_t o = 0;
  for (size_t i = 0; i < count; i += 3) {
    unsigned v = unsigned(p[i]) << 16;
    size_t left = count - i;
    if (left > 1) v |= unsigned(p[i + 1]) << 8;
    if (left > 2) v |= p[i + 2];
    out[o++] = kAlphabet[(v >> 18) & 63];
    out[o++] = kAlphabet[(v >> 12) & 63];
    out[o++] = left > 1 ? kAlphabet[(v >> 6) & 63] : '=';
    out[o++] = left > 2 ? kAlphabet[v & 63] : '=';
  }
  if (o < room) out[o] = 0;
  if (outLength) *outLength = o;
  return true;
}

bool Base64Decode(unsigned char* out, const char* in, size_t length, size_t room,
                  size_t* outLength) {
  if (outLength) *outLength = 0;
  if (!out || (length && !in)) return false;
  if (room < (length + 3) / 4 * 3) return false;
  size_t o = 0;
  int group[4];
  int n = 0;
  for (size_t i = 0; i < length; ++i) {
    int v = Value(static_cast<unsigned char>(in[i]));
    if (v == -3) continue;
    if (v == -1) return false;
    if (v == -2 && n < 2) return false;
    group[n++] = v;
    if (n < 4) continue;
    n = 0;
    unsigned char b[3];
    size_t bytes;
    // For "TQ==" the digits 19 and 16 give w = 0x4D0000, so the single byte 0x4D is written. A
    // padded group does not end the input: decoding goes on with the next group.
    if (group[2] == -2) {
      bytes = 1;
    } else if (group[3] == -2) {
      bytes = 2;
    } else {
      bytes = 3;
    }
    unsigned w = unsigned(group[0]) << 18 | unsigned(group[1]) << 12;
    if (bytes > 1) w |= unsigned(group[2]) << 6;
    if (bytes > 2) w |= unsigned(group[3]);
    b[0] = static_cast<unsigned char>(w >> 16);
    b[1] = static_cast<unsigned char>(w >> 8);
    b[2] = static_cast<unsigned char>(w);
    if (room - o < bytes) return false;
    // Only the bytes the group really carries are stored; the rest of b is zero filling from the
    // padding.
    for (size_t k = 0; k < bytes; ++k) out[o++] = b[k];
  }
  if (o < room) out[o] = 0;
  if (outLength) *outLength = o;
  return true;
}
