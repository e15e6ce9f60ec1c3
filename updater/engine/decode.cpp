/*
 * Turns fetched files into their usable form: each decoder reads the whole source into memory,
 * transforms it there and only then replaces the target. DecodeDownloadedFile picks the decoder by
 * the item's ET. XOR and the two base64 forms share DecodeWhole and differ only in the transform
 * they pass; zlib data goes through UncompressFile because its output size is not known
 * beforehand. Since the source is fully read before the target is touched, both may be the same
 * path.
 */
#include "decode.h"

#include <windows.h>
#include <zlib.h>

#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "base64.h"
#include "files.h"
#include "scoped_handle.h"
#include "update_item.h"
#include "xor_key.h"

// FindXhtmlPayload compares this text byte for byte, and its length also bounds the search for the
// marker, so an edit here changes which pages are accepted.
const char kXhtmlHeader[] =
    "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Transitional//EN\" "
    "\"http://www.w3.org/TR/xhtml1/DTD/xhtml1-transitional.dtd\">"
    "<html xmlns=\"http://www.w3.org/1999/xhtml\">"
    "<head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=GB2312\" />"
    "<title>Solvanta Update File</title>"
    "<meta name=\"keywords\" content=\"Solvanta Update File\" />"
    "<meta name=\"description\" content=\"Solvanta Update File\" />"
    "</head><body><span>";
const size_t kXhtmlHeaderLength = sizeof(kXhtmlHeader) - 1;
const char kXhtmlTrailer[] = "</span></body></html>";
const size_t kXhtmlTrailerLength = sizeof(kXhtmlTrailer) - 1;

static_assert(sizeof(kXhtmlHeader) - 1 == 407, "the ET 4 header is 407 bytes");
static_assert(sizeof(kXhtmlTrailer) - 1 == 21, "the ET 4 trailer is 21 bytes");

namespace {

const char kBodySpan[] = "<body><span>";
const size_t kBodySpanLength = sizeof(kBodySpan) - 1;

// The folder part of a path (before its last backslash), for CreateDirectoryChain.
void CreateFolderOf(const wchar_t* path) {
  std::wstring p(path);
  for (auto& c : p)
    if (c == L'/') c = L'\\';
  size_t cut = p.find_last_of(L'\\');
  if (cut == std::wstring::npos || cut == 0) return;
  p.resize(cut);
  // For a file directly under a drive, such as C:\a.bin, only "C:" is left, and there is no folder
  // to create.
  if (p.size() == 2 && p[1] == L':') return;
  CreateDirectoryChain(p.c_str());
}

// Compares full names so that a relative and an absolute spelling of one file match, letter case
// ignored. When a full name cannot be had or does not fit, the texts are compared as given.
bool SamePath(const std::wstring& a, const std::wstring& b) {
  wchar_t fa[MAX_PATH * 2], fb[MAX_PATH * 2];
  DWORD na = GetFullPathNameW(a.c_str(), MAX_PATH * 2, fa, nullptr);
  DWORD nb = GetFullPathNameW(b.c_str(), MAX_PATH * 2, fb, nullptr);
  if (!na || !nb || na >= MAX_PATH * 2 || nb >= MAX_PATH * 2)
    return lstrcmpiW(a.c_str(), b.c_str()) == 0;
  return lstrcmpiW(fa, fb) == 0;
}

// Reads the source, transforms it into a buffer of the source's size and writes
// the result over the target.
template <typename Transform>
bool DecodeWhole(const wchar_t* source, const wchar_t* target, Transform transform) {
  if (!source || !target) return false;
  std::vector<unsigned char> in;
  if (!ReadWholeFile(source, &in)) return false;
  const size_t n = in.size();
  // The source's size is room enough for whole groups: XOR keeps the length, and base64 shrinks
  // four characters to three bytes.
  std::unique_ptr<unsigned char[]> out(new (std::nothrow) unsigned char[n]);
  if (!out) return false;
  size_t outLength = 0;
  // A failed transform returns before the old target is deleted, so an existing target survives
  // bad input.
  if (!transform(in.data(), n, out.get(), n, &outLength)) return false;
  CreateFolderOf(target);
  if (IsExistingFile(target)) ForceDeleteFile(target);
  return WriteBufferToFile(target, out.get(), outLength);
}

}  // namespace

bool UncompressFile(const wchar_t* target, const wchar_t* source, uint32_t sizeHint) {
  if (!target || !source || !IsExistingFile(source)) return false;
  std::vector<unsigned char> in;
  if (!ReadWholeFile(source, &in)) return false;

  // A hint of 1 MiB or more is the first size tried; smaller ones, and the 0 from UnpackIndexFile,
  // start at 1 MiB.
  uint32_t room = sizeHint > 0xFFFFF ? sizeHint : kUncompressInitialRoom;
  std::unique_ptr<unsigned char[]> out;
  uLongf outLength = 0;
  for (;;) {
    out.reset(new (std::nothrow) unsigned char[room]);
    if (!out) return false;
    // uncompress takes the room in and gives the length out through this variable, so it is set
    // again for each attempt.
    outLength = room;
    int r = uncompress(out.get(), &outLength, in.data(), static_cast<uLong>(in.size()));
    if (r == Z_OK) break;
    // Only a full output buffer is worth another try. From 1 MiB the room doubles up to 64 MiB: 32
    // MiB is still under the limit and doubles once more, while 64 MiB is above it and ends the
    // attempts.
    if (r != Z_BUF_ERROR || room > kUncompressRoomLimit) return false;
    room *= 2;
  }
  // Gives the packed bytes back before writing; clear() would keep the vector's memory.
  std::vector<unsigned char>().swap(in);

  ForceDeleteFile(target);
  platform::ScopedKernelHandle h(CreateFileW(target, GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                             CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!h) return false;
  DWORD written = 0;
  BOOL ok = WriteFile(h.get(), out.get(), static_cast<DWORD>(outLength), &written, nullptr);
  return ok && written == outLength;
}

bool UnpackIndexFile(const wchar_t* source, const wchar_t* target) {
  return UncompressFile(target, source, 0);
}

// XOR with one fixed byte is its own inverse, so the same call encodes and decodes.
void XorDecodeBuffer(unsigned char* bytes, size_t count) {
  for (size_t i = 0; i < count; ++i) bytes[i] ^= kServerXorByte;
}

bool XorDecodeFile(const wchar_t* source, const wchar_t* target) {
  return DecodeWhole(
      source, target,
      [](const unsigned char* in, size_t n, unsigned char* out, size_t, size_t* outLength) {
        memcpy(out, in, n);
        XorDecodeBuffer(out, n);
        *outLength = n;
        return true;
      });
}

bool Base64DecodeFile(const wchar_t* source, const wchar_t* target) {
  return DecodeWhole(
      source, target,
      [](const unsigned char* in, size_t n, unsigned char* out, size_t room, size_t* outLength) {
        return Base64Decode(out, reinterpret_cast<const char*>(in), n, room, outLength);
      });
}

bool FindXhtmlPayload(const unsigned char* bytes, size_t count, size_t* start, size_t* length) {
  // With at least 407 + 21 = 428 bytes, both comparisons below stay inside the buffer. A page of
  // exactly 428 bytes with the exact header has an empty payload, which is still a success.
  if (!bytes || count < kXhtmlHeaderLength + kXhtmlTrailerLength) return false;
  size_t from;
  if (memcmp(bytes, kXhtmlHeader, kXhtmlHeaderLength) == 0) {
    from = kXhtmlHeaderLength;
  } else {
    // The whole marker must lie within the header's 407 bytes, so the payload
    // starts by byte 407 and its length is never negative.
    from = 0;
    // The last i tried is 395, where the 12-byte marker ends at byte 407.
    for (size_t i = 0; i + kBodySpanLength <= kXhtmlHeaderLength; ++i) {
      if (memcmp(bytes + i, kBodySpan, kBodySpanLength) == 0) {
        from = i + kBodySpanLength;
        break;
      }
    }
    if (!from) return false;
  }
  *start = from;
  *length = count - kXhtmlTrailerLength - from;
  return true;
}

bool XhtmlBase64DecodeFile(const wchar_t* source, const wchar_t* target) {
  return DecodeWhole(
      source, target,
      [](const unsigned char* in, size_t n, unsigned char* out, size_t room, size_t* outLength) {
        size_t start = 0, length = 0;
        // Only the payload's length goes to the decoder, because the trailer's '<' is outside the
        // alphabet and would fail the whole decoding.
        if (!FindXhtmlPayload(in, n, &start, &length)) return false;
        return Base64Decode(out, reinterpret_cast<const char*>(in + start), length, room,
                            outLength);
      });
}

bool DecodeDownloadedFile(UpdateItem* item) {
  if (!item || item->serverFile.empty() || !IsExistingFile(item->serverFile.c_str())) return false;
  const wchar_t* source = item->serverFile.c_str();
  const wchar_t* target = item->localFile.c_str();
  bool ok = false;
  switch (item->ET) {
    case kEtXor0:
    case kEtXor1:
      ok = XorDecodeFile(source, target);
      break;
    case kEtZlib:
      // UncompressFile takes the target first, the reverse of the other decoders. FS serves only
      // as the starting room, so a wrong value costs attempts and does not cut the output.
      ok = UncompressFile(target, source, item->FS);
      break;
    case kEtBase64:
      ok = Base64DecodeFile(source, target);
      break;
    case kEtXhtmlBase64:
      ok = XhtmlBase64DecodeFile(source, target);
      break;
    // An unknown ET decodes nothing and keeps the server file, yet the function still returns
    // true, as for a failed decoding.
    default:
      ok = false;
      break;
  }
  // A server file named like its local file is the decoded file now: keep it.
  if (ok && !SamePath(item->serverFile, item->localFile)) ForceDeleteFile(source);
  return true;
}
