// Decoding of fetched server files by encoding type, and zlib unpacking of indexes.
#pragma once
#include <cstddef>
#include <cstdint>

struct UpdateItem;

// Encodings (index key ET).
enum : int32_t { kEtXor0 = 0, kEtXor1 = 1, kEtZlib = 2, kEtBase64 = 3, kEtXhtmlBase64 = 4 };

// The fixed page around an ET 4 payload.
extern const char kXhtmlHeader[];  // 407 bytes, ending in "<body><span>"
extern const size_t kXhtmlHeaderLength;
extern const char kXhtmlTrailer[];  // "</span></body></html>", 21 bytes
extern const size_t kXhtmlTrailerLength;

// Output room of UncompressFile: starts at 1 MiB (or the hint above that), and
// doubles while it is at most this many bytes.
const uint32_t kUncompressInitialRoom = 0x100000;
const uint32_t kUncompressRoomLimit = 0x3200000;

// Decodes the item's server file into its local file by ET. False only when the
// server file does not exist; a failed decoding is left to the CRC check. The
// server file is deleted after a successful decoding.
bool DecodeDownloadedFile(UpdateItem* item);

bool UncompressFile(const wchar_t* target, const wchar_t* source, uint32_t sizeHint);
bool UnpackIndexFile(const wchar_t* source, const wchar_t* target);

bool XorDecodeFile(const wchar_t* source, const wchar_t* target);
bool Base64DecodeFile(const wchar_t* source, const wchar_t* target);
bool XhtmlBase64DecodeFile(const wchar_t* source, const wchar_t* target);

// In-memory forms of the decoders (used by the file decoders and the tests).
void XorDecodeBuffer(unsigned char* bytes, size_t count);
// Finds the base64 payload of an ET 4 page; false when the page is too short or
// has no "<body><span>" within its header.
bool FindXhtmlPayload(const unsigned char* bytes, size_t count, size_t* start, size_t* length);
