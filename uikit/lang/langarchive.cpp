#include "langarchive.h"

#include <windows.h>

#include <vector>

#include <unzip.h>
// after unzip.h, which brings the I/O declarations it builds on
#include <iowin32.h>

#include "langxml.h"

namespace langarchive {

namespace {

const uLong kNameRoom = 1024;

bool ReadCurrent(unzFile zf, const unz_file_info64& info, std::string* out) {
  if (info.uncompressed_size > kMaxEntryBytes) return false;
  if (unzOpenCurrentFile(zf) != UNZ_OK) return false;
  std::string data;
  data.reserve(static_cast<size_t>(info.uncompressed_size));
  std::vector<char> chunk(64 * 1024);
  bool ok = true;
  for (;;) {
    int n = unzReadCurrentFile(zf, chunk.data(), static_cast<unsigned>(chunk.size()));
    if (n < 0) {
      ok = false;
      break;
    }
    if (n == 0) break;
    if (data.size() + static_cast<size_t>(n) > kMaxEntryBytes) {
      ok = false;
      break;
    }
    data.append(chunk.data(), static_cast<size_t>(n));
  }
  // The CRC is checked on close once everything was read; a short stream is caught by
  // the size.
  if (unzCloseCurrentFile(zf) != UNZ_OK) ok = false;
  if (ok && data.size() != info.uncompressed_size) ok = false;
  if (ok) out->swap(data);
  return ok;
}

}  // namespace

bool ReadEntry(const std::wstring& archivePath, const std::wstring& entryName, std::string* bytes) {
  if (archivePath.empty() || archivePath.size() >= MAX_PATH || entryName.empty()) return false;
  zlib_filefunc64_def io;
  fill_win32_filefunc64W(&io);
  unzFile zf = unzOpen2_64(archivePath.c_str(), &io);
  if (!zf) return false;

  bool found = false;
  std::string result;
  unz_global_info64 global;
  if (unzGetGlobalInfo64(zf, &global) == UNZ_OK && global.number_entry > 0 &&
      unzGoToFirstFile(zf) == UNZ_OK) {
    for (ZPOS64_T i = 0; i < global.number_entry; ++i) {
      if (i > 0 && unzGoToNextFile(zf) != UNZ_OK) break;
      unz_file_info64 info;
      char name[kNameRoom + 1] = {};
      if (unzGetCurrentFileInfo64(zf, &info, name, kNameRoom, nullptr, 0, nullptr, 0) != UNZ_OK)
        break;
      if (info.size_filename >= kNameRoom) continue;  // longer than any name we look for
      // Bit 11 marks a UTF-8 name; others are in the system code page.
      std::wstring wide = (info.flag & 0x800) ? Utf8ToWide(name) : AcpToWide(name);
      if (wide.empty() ||
          CompareStringOrdinal(wide.c_str(), static_cast<int>(wide.size()), entryName.c_str(),
                               static_cast<int>(entryName.size()), TRUE) != CSTR_EQUAL)
        continue;
      std::string data;
      if (!ReadCurrent(zf, info, &data)) break;
      result.swap(data);
      found = true;
    }
  }
  unzClose(zf);
  if (found) bytes->swap(result);
  return found;
}

}  // namespace langarchive
