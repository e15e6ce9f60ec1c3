// Standard base64 (RFC 4648 alphabet, '=' padding, no line breaks on output).
#pragma once
#include <cstddef>

// Encodes `count` bytes. Fails when `room` < ((count + 2) / 3) * 4. The text is
// NUL-terminated only when `room` leaves space for the terminator; the encoded
// length (without terminator) goes to *outLength.
bool Base64Encode(char* out, const void* in, size_t count, size_t room, size_t* outLength);

// Decodes `length` characters. CR, LF and blanks are skipped; input is taken in
// groups of four; '=' in the third place ends the group after one byte, in the
// fourth place after two. Fails when `room` < ((length + 3) / 4) * 3, when a
// decoded byte would not fit, when '=' stands in the first or second place of a
// group, or when any other character is outside the alphabet. Characters left
// after the last complete group are ignored. NUL-terminated when there is room.
bool Base64Decode(unsigned char* out, const char* in, size_t length, size_t room,
                  size_t* outLength);
