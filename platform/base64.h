// Base64: one encoder and one decoder over the RFC 4648 alphabet, with the variants
// the suite's formats use (the last two alphabet characters, strict padding).
#pragma once
#include <cstddef>
#include <string>

struct Base64Variant {
  char char62 = '+';  // alphabet value 62
  char char63 = '/';  // alphabet value 63
  // Lenient (false): a group ends at its first '=' in the third or fourth place and
  // decoding goes on with the next group; characters left after the last complete
  // group are ignored. Strict (true): after a group with '=' only skipped characters
  // may follow, data after '=' in a group fails, and so does '=' in a final group of
  // fewer than four characters.
  bool strictPadding = false;
};

// The standard alphabet, lenient padding (the updater's downloads and lists).
constexpr Base64Variant kBase64Standard{};
// The standard alphabet, strict padding (the statistics settings and payloads).
constexpr Base64Variant kBase64Strict{'+', '/', true};

// Encodes `count` bytes with '=' padding and no line breaks. Fails when
// `room` < ((count + 2) / 3) * 4. The text is NUL-terminated only when `room` leaves
// space for the terminator; the encoded length (without terminator) goes to *outLength.
bool Base64Encode(char* out, const void* in, size_t count, size_t room, size_t* outLength,
                  const Base64Variant& variant = kBase64Standard);

// Decodes `length` characters. CR, LF and blanks are skipped; input is taken in groups
// of four; '=' in the third place ends the group after one byte, in the fourth place
// after two. Fails when `room` < ((length + 3) / 4) * 3, when '=' stands in the first
// or second place of a group, when any other character is outside the alphabet, and
// as the variant's padding rule says. NUL-terminated when there is room.
bool Base64Decode(unsigned char* out, const char* in, size_t length, size_t room, size_t* outLength,
                  const Base64Variant& variant = kBase64Standard);
// The same into a string, `room` bounding it as above.
bool Base64DecodeToString(const char* in, size_t length, size_t room, std::string* out,
                          const Base64Variant& variant = kBase64Standard);
