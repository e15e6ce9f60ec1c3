/*
 * Extracts versions from PE resources, two fixed binary headers, LE driver resources, file dates
 * and index sections. The numeric readers return a high and a low 32-bit half, both zeroed before
 * anything can fail, so the outputs are defined even after false. ReadInstalledVersion picks a
 * reader by kind. ScanDriverFileVersion answers with a sign instead, and with zero for whatever it
 * cannot read.
 */
#include "version_readers.h"

#include <windows.h>

#include <cstring>
#include <cwchar>
#include <memory>
#include <new>
#include <vector>

#include "index_file.h"
#include "files.h"
#include "scoped_handle.h"
#include "version_compare.h"

const char kDatabaseMagic[] = "Solvanta AntiVirus Database.";
static_assert(sizeof(kDatabaseMagic) - 1 == 28, "the database magic is 28 bytes");

namespace {

// Copied with memcpy because a field may sit at an unaligned address.
uint32_t U32(const unsigned char* p) {
  uint32_t v;
  memcpy(&v, p, 4);
  return v;
}

uint16_t U16(const unsigned char* p) {
  uint16_t v;
  memcpy(&v, p, 2);
  return v;
}

// Each read seeks to an absolute offset, so reads do not depend on their order. The share mode
// admits other readers only: opening fails while another handle has write access.
class ReadOnlyFile {
 public:
  explicit ReadOnlyFile(const wchar_t* path)
      : h_(path ? CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr)
                : INVALID_HANDLE_VALUE) {}
  bool ok() const { return h_.valid(); }
  bool Size(uint64_t* size) const {
    LARGE_INTEGER s;
    if (!GetFileSizeEx(h_.get(), &s)) return false;
    *size = static_cast<uint64_t>(s.QuadPart);
    return true;
  }
  // Exactly `count` bytes at `offset`.
  bool ReadAt(uint64_t offset, void* buffer, DWORD count) const {
    LARGE_INTEGER pos;
    pos.QuadPart = static_cast<LONGLONG>(offset);
    if (!SetFilePointerEx(h_.get(), pos, nullptr, FILE_BEGIN)) return false;
    DWORD got = 0;
    // ReadFile also succeeds on a short read, so the count is checked; callers then never parse
    // bytes left unset.
    return ReadFile(h_.get(), buffer, count, &got, nullptr) && got == count;
  }

 private:
  platform::ScopedKernelHandle h_;
};

// Leading decimal digits, unsigned; advances *p past them.
uint32_t DigitsA(const unsigned char*& p, const unsigned char* end) {
  // Stops at `end`, since the bytes need not hold a terminator. Without digits the result is 0 and
  // p stays put; large numbers wrap modulo 2^32.
  uint32_t v = 0;
  while (p < end && *p >= '0' && *p <= '9') v = v * 10 + (*p++ - '0');
  return v;
}

uint32_t DigitsW(const wchar_t* p) {
  uint32_t v = 0;
  while (*p >= L'0' && *p <= L'9') v = v * 10 + (*p++ - L'0');
  return v;
}

bool IsValueSeparator(unsigned char c) {
  return c == ',' || c == ' ';
}

}  // namespace

bool GetFileVersionNumbers(const wchar_t* path, uint32_t* high, uint32_t* low) {
  *high = 0;
  *low = 0;
  DWORD ignored = 0;
  DWORD size = GetFileVersionInfoSizeW(path, &ignored);
  if (!size) return false;
  std::unique_ptr<unsigned char[]> data(new (std::nothrow) unsigned char[size]);
  if (!data || !GetFileVersionInfoW(path, 0, size, data.get())) return false;
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT fixedLength = 0;
  if (!VerQueryValueW(data.get(), L"\\", reinterpret_cast<void**>(&fixed), &fixedLength))
    return false;
  // Without a usable fixed part the function still succeeds, with 0.0.0.0.
  if (fixed && fixedLength >= sizeof(VS_FIXEDFILEINFO)) {
    *high = fixed->dwFileVersionMS;
    *low = fixed->dwFileVersionLS;
  }
  return true;
}

bool ReadHeaderVersion(const wchar_t* path, uint32_t* high, uint32_t* low) {
  *high = 0;
  *low = 0;
  ReadOnlyFile f(path);
  // All 148 bytes must be present although only bytes 60 to 67 are used; a shorter file fails.
  unsigned char h[kHeaderVersionBytes];
  if (!f.ok() || !f.ReadAt(0, h, sizeof h)) return false;
  *high = U32(h + 60);
  *low = U32(h + 64);
  return true;
}

bool ReadDatabaseVersion(const wchar_t* path, uint32_t* high, uint32_t* low) {
  *high = 0;
  *low = 0;
  ReadOnlyFile f(path);
  unsigned char h[kDatabaseHeaderBytes];
  if (!f.ok() || !f.ReadAt(0, h, sizeof h)) return false;
  if (memcmp(h, kDatabaseMagic, 28) != 0) return false;
  // With V = 0x07E80305 and B = 12 the halves become 0x07E80003 and 0x0005000C, that is
  // 2024.3.5.12: the two low bytes of V each widen to a 16-bit part.
  uint32_t v = U32(h + 84);
  uint32_t b = U16(h + 78);
  *high = (v & 0xFFFF0000u) + ((v >> 8) & 0xFF);
  *low = ((v & 0xFF) << 16) + b;
  return true;
}

bool ReadInstalledVersion(uint32_t* high, uint32_t* low, const wchar_t* path, int kind) {
  *high = 0;
  *low = 0;
  // Matters for the default kind, which opens nothing and would otherwise report success for a
  // missing file.
  if (!IsExistingFile(path)) return false;
  switch (kind) {
    case 0:
      return GetFileVersionNumbers(path, high, low);
    case 1:
      return ReadHeaderVersion(path, high, low);
    case 2:
      return ReadDatabaseVersion(path, high, low);
    default:
      return true;
  }
}

int CompareDriverVersionText(const unsigned char* res, uint32_t length, const wchar_t* ver) {
  static const char kKey[] = "FILEVERSION";
  const uint32_t keyLength = 11;
  if (!res || !ver) return 0;
  const unsigned char* end = res + length;
  const unsigned char* value = nullptr;
  // The bound keeps res[i + keyLength] readable for the NUL test below.
  for (uint32_t i = 0; i + keyLength < length; ++i) {
    bool match = true;
    for (uint32_t k = 0; k < keyLength && match; ++k) {
      unsigned char c = res[i + k];
      if (c >= 'a' && c <= 'z') c = static_cast<unsigned char>(c - 'a' + 'A');
      match = c == static_cast<unsigned char>(kKey[k]);
    }
    // The NUL rules out longer names that merely begin with the key.
    if (match && res[i + keyLength] == 0) {
      value = res + i + keyLength;
      break;
    }
  }
  if (!value) return 0;
  while (value < end && *value == 0) ++value;
  // The value text ends at its NUL or at the end of the bytes read.
  const unsigned char* valueEnd = value;
  while (valueEnd < end && *valueEnd) ++valueEnd;
  if (value == valueEnd) return 0;

  const unsigned char* p = value;
  const wchar_t* v = ver;
  for (;;) {
    // "5,1,2600" against "5.1.2601" passes 5 and 1 as equal, then returns -1. The shorter side
    // ends the comparison: "5,1" against "5.1.3" gives 0.
    uint32_t installed = DigitsA(p, valueEnd);
    uint32_t offered = DigitsW(v);
    if (installed < offered) return -1;
    if (installed > offered) return 1;
    const wchar_t* dot = wcschr(v, L'.');
    const unsigned char* before = p;
    while (p < valueEnd && IsValueSeparator(*p)) ++p;
    // Only commas and blanks part the installed numbers; anything else, a dot included, ends the
    // value.
    bool valueEnded = p >= valueEnd || p == before || !(*p >= '0' && *p <= '9');
    if (!dot || valueEnded) return 0;
    v = dot + 1;
  }
}

int ScanDriverFileVersion(const wchar_t* path, const wchar_t* ver) {
  ReadOnlyFile f(path);
  uint64_t size = 0;
  if (!f.ok() || !f.Size(&size)) return 0;
  unsigned char mz[64];
  // The bytes "MZ" read as a little-endian number; the field at 60 then gives the offset of the LE
  // header.
  if (!f.ReadAt(0, mz, sizeof mz) || U16(mz) != 0x5A4D) return 0;
  unsigned char le[196];
  if (!f.ReadAt(U32(mz + 60), le, sizeof le) || U16(le) != 0x454C) return 0;
  uint32_t offset = U32(le + 184);
  // Comes from the file, so it is checked against the file size before it sizes the buffer. The
  // sum is formed in 64 bits, where it cannot wrap.
  uint32_t length = U32(le + 188);
  // A resource that does not lie inside the file reads as a short read.
  if (uint64_t(offset) + length > size || length == 0) return 0;
  std::unique_ptr<unsigned char[]> res(new (std::nothrow) unsigned char[length]);
  if (!res || !f.ReadAt(offset, res.get(), length)) return 0;
  return CompareDriverVersionText(res.get(), length, ver);
}

bool IsFileDateOlder(const wchar_t* ver, const wchar_t* path) {
  WIN32_FILE_ATTRIBUTE_DATA a;
  if (!path || !GetFileAttributesExW(path, GetFileExInfoStandard, &a)) return true;
  FILETIME local;
  SYSTEMTIME st;
  if (!FileTimeToLocalFileTime(&a.ftLastWriteTime, &local) || !FileTimeToSystemTime(&local, &st))
    return true;
  int part[3] = {0, 0, 0};
  const wchar_t* p = ver ? ver : L"";
  for (int i = 0; i < 3; ++i) {
    // Missing parts stay 0, below any real month or day: "2024.5" against 3 May 2024 differs first
    // at the day, 0 against 3, and gives false.
    part[i] = _wtoi(p);
    const wchar_t* dot = wcschr(p, L'.');
    if (!dot) break;
    p = dot + 1;
  }
  const int file[3] = {st.wYear, st.wMonth, st.wDay};
  for (int i = 0; i < 3; ++i)
    if (part[i] != file[i]) return part[i] > file[i];
  return false;
}

bool ReadIndexDatVersion(uint32_t* high, uint32_t* low, const wchar_t* indexPath) {
  *high = 0;
  *low = 0;
  std::vector<wchar_t> names;
  if (!ReadIndexSectionNames(indexPath, &names)) return false;
  for (const wchar_t* s = names.data(); *s; s += wcslen(s) + 1) {
    size_t n = wcslen(s);
    // Characters 5 to 8 are free, as in "TRV00123.DAT", and the length test keeps s + 9 inside the
    // name. The first match ends the search.
    if (n >= 12 && _wcsnicmp(s, L"TRV00", 5) == 0 && _wcsnicmp(s + 9, L"DAT", 3) == 0) {
      wchar_t ver[15] = {};
      GetPrivateProfileStringW(s, L"Ver", L"", ver, 15, indexPath);
      return ParseVersionString(ver, high, low);
    }
  }
  return true;
}
