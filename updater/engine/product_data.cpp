/*
 * Turns the edition setting, the product's install folder and the product data file into values
 * the updater can ask for. The data path runs from LoadProductData through LoadFile to LoadBytes,
 * which unpacks the image, checks its root, record and trailer blocks and keeps pointers into it.
 * Lookup then follows slot, record and entry offsets to one value. GetProductFeature and
 * ResetProductFeatures share one mutex-guarded store, loaded on first use. BuildProductDataFile
 * writes the same layout, so its block sizes and limits must change together with the checks in
 * LoadBytes.
 */
#include "product_data.h"

#include <cstring>
#include <cwchar>
#include <cwctype>
#include <mutex>

#include "depack.h"
#include "engine_config.h"
#include "files.h"
#include "scoped_handle.h"
#include "suite_paths.h"

// --- edition ----------------------------------------------------------------

bool ParseVersionTypeText(const wchar_t* text, DWORD* value) {
  // `value` is written only on success and may be null for a pure check. "0x31" and "49" both give
  // 49; "0x" alone and "31x" give false.
  if (!text) return false;
  while (*text == L' ' || *text == L'\t') ++text;
  int base = 10;
  if (text[0] == L'0' && (text[1] == L'x' || text[1] == L'X')) {
    base = 16;
    text += 2;
  }
  uint64_t v = 0;
  int digits = 0;
  for (; *text; ++text, ++digits) {
    wchar_t c = *text;
    unsigned d;
    if (c >= L'0' && c <= L'9')
      d = c - L'0';
    else if (base == 16 && c >= L'a' && c <= L'f')
      d = c - L'a' + 10;
    else if (base == 16 && c >= L'A' && c <= L'F')
      d = c - L'A' + 10;
    else
      break;
    v = v * base + d;
    // Checking after each digit keeps v below 2^32 before the next multiplication, so the 64-bit
    // sum cannot wrap. "4294967296" is refused here at its last digit.
    if (v > 0xFFFFFFFFull) return false;
  }
  while (*text == L' ' || *text == L'\t') ++text;
  if (digits == 0 || *text) return false;
  if (value) *value = static_cast<DWORD>(v);
  return true;
}

// Creates the key when it is missing. Both steps need write access to HKEY_LOCAL_MACHINE, so the
// call fails for a process without those rights.
bool WriteVersionTypes(DWORD value) {
  platform::ScopedRegKey k;
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Solvanta\\Antivirus", 0, nullptr, 0,
                      KEY_ALL_ACCESS, nullptr, k.receive(), nullptr) != ERROR_SUCCESS)
    return false;
  return RegSetValueExW(k.get(), L"VersionTypes", 0, REG_DWORD,
                        reinterpret_cast<const BYTE*>(&value), sizeof(value)) == ERROR_SUCCESS;
}

void StoreVersionTypes() {
  std::wstring folder = GetModuleFolder();
  // The ".\" matters: the profile functions look for a bare file name in the Windows folder, not
  // in the current one.
  std::wstring ini = folder.empty() ? std::wstring(L".\\trvpe.ini") : folder + L"trvpe.ini";
  wchar_t text[64] = {};
  GetPrivateProfileStringW(L"info", L"vt", L"", text, 64, ini.c_str());
  DWORD vt = 0;
  // Unreadable text and a readable but unknown number end the same way, so the registry receives
  // one of the known editions or the default.
  if (!ParseVersionTypeText(text, &vt)) vt = kDefaultVersionType;
  if (vt != kVersionTypeStandard && vt != kVersionTypeOther) vt = kDefaultVersionType;
  WriteVersionTypes(vt);  // a failed write changes nothing the updater relies on
}

// --- installed product ------------------------------------------------------------

int FindProductInstallPathIn(const wchar_t* driveStrings, DWORD length, DriveTypeQuery driveType,
                             std::wstring& path) {
  // Cleared before the argument checks, so every return of 0 leaves `path` empty.
  path.clear();
  if (!driveStrings || !driveType || length == 0 || length >= MAX_PATH) return 0;
  const wchar_t* end = driveStrings + length;
  // Steps over one root and its NUL at a time. For "C:\" and "D:\" length is 8: d stands at 0,
  // then 4, then reaches the end at 8.
  for (const wchar_t* d = driveStrings; d < end && *d; d += std::wcslen(d) + 1) {
    if (driveType(d) != DRIVE_FIXED) continue;
    std::wstring drive(d);
    std::wstring marker = drive + L"zebinstall.dat";
    if (!IsExistingFile(marker.c_str())) continue;
    wchar_t install[MAX_PATH] = {};
    GetPrivateProfileStringW(L"zeb", L"installpath", L"", install, MAX_PATH, marker.c_str());
    if (!install[0]) continue;
    // Plain joining: the drive root brings its own '\', and installpath has to end with one
    // because the exe name is appended directly. "C:\" + "Zeb\" is tested as "C:\Zeb\trv32.exe".
    std::wstring folder = drive + install;
    std::wstring exe = folder + L"trv32.exe";
    // A marker whose folder lacks the program does not end the search; the next drive is tried,
    // and the first complete match wins.
    if (!IsExistingFile(exe.c_str())) continue;
    path = folder;
    return 1;
  }
  return 0;
}

namespace {
// GetDriveTypeW uses the WINAPI calling convention, which differs from the plain DriveTypeQuery
// pointer type on 32-bit x86, so it is wrapped and not passed directly.
UINT WINAPI_DriveType(const wchar_t* root) {
  return GetDriveTypeW(root);
}
}  // namespace

int FindProductInstallPath(std::wstring& path) {
  path.clear();
  wchar_t drives[MAX_PATH] = {};
  DWORD n = GetLogicalDriveStringsW(MAX_PATH, drives);
  // A result of MAX_PATH or more is the size the call would have needed; the buffer then holds no
  // usable list.
  if (n == 0 || n >= MAX_PATH) return 0;
  return FindProductInstallPathIn(drives, n, WINAPI_DriveType, path);
}

// --- product data file ------------------------------------------------------------

namespace {

// The file header is this type and the 16-bit unpacked size. Inside the image a block starts with
// a 16-bit type and the 16-bit length of what follows those 4 bytes: an entry of 12 bytes stores
// 8, the trailer of 8 bytes stores 4.
constexpr uint16_t kFileType = 0x0100;
constexpr uint16_t kRootType = 0x0100;
constexpr uint16_t kRecordType = 0x0101;
constexpr uint16_t kEntryType = 0x0102;
constexpr uint16_t kTrailerType = 0x0FFF;
// Has to equal the length of slots_ in ProductDataStore, which is indexed up to this limit.
constexpr size_t kMaxSlots = 4;

// memcpy because the offsets come from the file and may be unaligned. Values are taken in the
// machine's byte order, little-endian on Windows.
uint16_t U16(const uint8_t* p) {
  uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}
uint32_t U32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
void Put16(std::vector<uint8_t>& b, size_t at, uint16_t v) {
  std::memcpy(&b[at], &v, 2);
}
void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  std::memcpy(&b[at], &v, 4);
}

}  // namespace

ProductDataStore::ProductDataStore() : root_(nullptr), trailer_(nullptr), slots_{} {}

// root_, trailer_ and slots_ point into image_, so they have to be dropped together with it.
void ProductDataStore::Clear() {
  image_.clear();
  image_.shrink_to_fit();
  root_ = nullptr;
  trailer_ = nullptr;
  for (auto& s : slots_) s = nullptr;
}

HRESULT ProductDataStore::LoadBytes(const uint8_t* data, size_t size) {
  Clear();
  if (!data || size < 4) return E_FAIL;
  if (U16(data) != kFileType) return E_FAIL;
  const size_t n = U16(data + 2);
  // The smallest usable image is the root (32 bytes) and the trailer (8 bytes).
  if (n < 40) return E_FAIL;
  image_.assign(n, 0);
  // The unpacked length must match the header exactly; a shorter result would leave zero bytes
  // that look like data.
  if (ApDepack(data + 4, size - 4, image_.data(), n) != n) {
    Clear();
    return E_FAIL;
  }
  const uint8_t* img = image_.data();
  const size_t trailerAt = n - 8;

  // Root block.
  const uint32_t count = U32(img + 28);
  // count is limited before it is used in a size, and the offset table has to end at or before the
  // trailer. With n = 40 only count 0 fits: 32 + 0 <= 32.
  if (U16(img) != kRootType || count > kMaxSlots || U16(img + 2) != 28 + 4 * count ||
      U32(img + 4) != 1 || 32 + 4 * static_cast<size_t>(count) > trailerAt) {
    Clear();
    return E_FAIL;
  }
  const uint32_t totalEntries = U32(img + 8);

  // Record blocks.
  const uint8_t* slots[kMaxSlots] = {};
  uint64_t sum = 0;
  for (uint32_t i = 0; i < count; ++i) {
    // 64-bit, so that an offset near 2^32 cannot wrap past the bounds checks below.
    const uint64_t at = U32(img + 32 + 4 * i);
    if (at + 12 > trailerAt) {
      Clear();
      return E_FAIL;
    }
    const uint8_t* rec = img + at;
    const uint32_t entries = U32(rec + 8);
    // The slot comes from the high half of the record's base id, not from the position in the
    // offset table. A later record with the same slot replaces the earlier one.
    const uint32_t slot = U32(rec + 4) >> 16;
    if (U16(rec) != kRecordType || U16(rec + 2) != 8 + 4ull * entries || slot >= count ||
        at + 12 + 4ull * entries > trailerAt) {
      Clear();
      return E_FAIL;
    }
    slots[slot] = rec;
    sum += entries;
  }

  // Trailer.
  const uint8_t* trailer = img + trailerAt;
  if (U16(trailer) != kTrailerType || U16(trailer + 2) != 4 || sum != totalEntries) {
    Clear();
    return E_FAIL;
  }
  // Published only after the last check, so IsLoaded and Lookup do not see a half-checked image.
  // Slots without a record stay null.
  root_ = img;
  trailer_ = trailer;
  for (size_t s = 0; s < kMaxSlots; ++s) slots_[s] = slots[s];
  return S_OK;
}

HRESULT ProductDataStore::LoadFile(const wchar_t* path) {
  Clear();
  std::vector<unsigned char> bytes;
  if (!ReadWholeFile(path, &bytes, false, kProductDataMaxFileBytes) || bytes.size() < 4)
    return E_FAIL;
  return LoadBytes(bytes.data(), bytes.size());
}

// Entries are addressed by distance from the record's base id. With base 92 and two entries, id 94
// gives k = 94 - 92 - 1 = 1, the second offset.
uint32_t ProductDataStore::Lookup(uint32_t id) const {
  if (!root_) return 0;
  const uint32_t count = U32(root_ + 28);
  const uint32_t slot = id >> 16;
  if (slot >= count || slot >= kMaxSlots || !slots_[slot]) return 0;
  const uint8_t* rec = slots_[slot];
  // Signed 64-bit, so an id at or below the base becomes negative and is refused instead of
  // wrapping to a large index.
  const int64_t k = static_cast<int64_t>(id) - static_cast<int64_t>(U32(rec + 4)) - 1;
  const uint32_t entries = U32(rec + 8);
  if (k < 0 || k >= entries) return 0;
  const uint64_t at = U32(rec + 12 + 4 * static_cast<size_t>(k));
  const uint64_t trailerAt = static_cast<uint64_t>(trailer_ - root_);
  // LoadBytes checks the records but not the entries they point to, so the offset, type and id of
  // an entry are checked here on use.
  if (at + 12 > trailerAt) return 0;
  const uint8_t* e = root_ + at;
  if (U16(e) != kEntryType || U32(e + 4) != id) return 0;
  return U32(e + 8);
}

HRESULT LoadProductData(ProductDataStore& store) {
  std::wstring primary = GetProductPathString(SUITE_FOLDER_EDITION) + kProductDataFileName;
  if (store.LoadFile(primary.c_str()) == S_OK) return S_OK;
  std::wstring fallback = GetProductPathString(SUITE_FOLDER_LANG) + kProductDataFallbackFileName;
  if (store.LoadFile(fallback.c_str()) == S_OK) return S_OK;
  store.Clear();
  return E_FAIL;
}

namespace {

struct FeatureStore {
  std::mutex lock;
  bool tried = false;
  ProductDataStore store;
};

FeatureStore& Features() {
  static FeatureStore f;
  return f;
}

}  // namespace

// The lock covers the look-up as well as the load, since ResetProductFeatures frees the image
// under the same lock.
uint32_t GetProductFeature(uint32_t id) {
  FeatureStore& f = Features();
  std::lock_guard<std::mutex> g(f.lock);
  if (!f.tried) {
    LoadProductData(f.store);
    // Set even when loading failed: the files are not tried again on later calls, and ids read as
    // 0 until ResetProductFeatures.
    f.tried = true;
  }
  return f.store.Lookup(id);
}

void ResetProductFeatures() {
  FeatureStore& f = Features();
  std::lock_guard<std::mutex> g(f.lock);
  f.store.Clear();
  f.tried = false;
}

// Blocks go out in order: root, then each record followed by its entries, then the trailer. For
// ids 93 and 94 the root takes 36 bytes, the record starts at 36, the entries at 56 and 68, the
// trailer at 80, and the image has 88 bytes.
std::vector<uint8_t> BuildProductDataFile(const std::map<uint32_t, uint32_t>& features) {
  // Group by slot; each record covers its ids from the lowest to the highest, ids in
  // between that are not given get entries of value 0.
  std::map<uint32_t, std::pair<uint32_t, uint32_t>> spans;  // slot -> (lowest, highest)
  for (const auto& kv : features) {
    uint32_t slot = kv.first >> 16;
    // An id with a zero low half would make the base id, lowest - 1, fall into the slot below, and
    // Lookup would not find it.
    if (slot >= kMaxSlots || (kv.first & 0xFFFF) == 0) return {};
    // The map yields ids in ascending order, so the first id of a slot is its lowest and the
    // latest one seen its highest.
    auto it = spans.find(slot);
    if (it == spans.end())
      spans[slot] = {kv.first, kv.first};
    else
      it->second.second = kv.first;
  }
  // Ids in slot 2 alone give count 3, because LoadBytes accepts a slot only below count.
  const uint32_t count = spans.empty() ? 0 : spans.rbegin()->first + 1;
  std::vector<uint8_t> img(32 + 4 * count, 0);
  Put16(img, 0, kRootType);
  Put16(img, 2, static_cast<uint16_t>(28 + 4 * count));
  Put32(img, 4, 1);
  Put32(img, 28, count);
  uint32_t total = 0;
  // Slots without ids still need a record: an empty one.
  for (uint32_t slot = 0; slot < count; ++slot) {
    auto it = spans.find(slot);
    uint32_t lowest = it == spans.end() ? (slot << 16) + 1 : it->second.first;
    uint32_t n = it == spans.end() ? 0 : it->second.second - it->second.first + 1;
    // The record length is a 16-bit field: 8 + 4 * 16381 = 65532 fits, one more entry would not.
    if (n > 16381) return {};
    // Positions are kept as offsets, not pointers, because each resize may move the buffer.
    size_t rec = img.size();
    Put32(img, 32 + 4 * slot, static_cast<uint32_t>(rec));
    img.resize(rec + 12 + 4 * n, 0);
    Put16(img, rec, kRecordType);
    Put16(img, rec + 2, static_cast<uint16_t>(8 + 4 * n));
    Put32(img, rec + 4, lowest - 1);
    Put32(img, rec + 8, n);
    for (uint32_t k = 0; k < n; ++k) {
      size_t e = img.size();
      Put32(img, rec + 12 + 4 * k, static_cast<uint32_t>(e));
      img.resize(e + 12, 0);
      uint32_t id = lowest + k;
      auto f = features.find(id);
      Put16(img, e, kEntryType);
      Put16(img, e + 2, 8);
      Put32(img, e + 4, id);
      Put32(img, e + 8, f == features.end() ? 0 : f->second);
    }
    total += n;
  }
  Put32(img, 8, total);
  size_t trailer = img.size();
  img.resize(trailer + 8, 0);
  Put16(img, trailer, kTrailerType);
  Put16(img, trailer + 2, 4);
  // The file header stores the unpacked size in 16 bits.
  if (img.size() > 0xFFFF) return {};

  std::vector<uint8_t> file(4, 0);
  Put16(file, 0, kFileType);
  Put16(file, 2, static_cast<uint16_t>(img.size()));
  std::vector<uint8_t> packed = ApPackLiterals(img.data(), img.size());
  file.insert(file.end(), packed.begin(), packed.end());
  return file;
}
