/*
 * Moves typed values into and out of one flat byte block. An archive primitive checks the
 * direction and calls the virtual Read or Write, which bstream_archive passes to a seri_buffer
 * that checks the bounds, copies and advances. Open must come first, because it creates that
 * window and sets the direction. Sizes computed here must match what the writers emit, since
 * request blocks are allocated from them.
 */
#include "persist.h"

#include <cstring>

namespace persist {

namespace {
const char kReadOnStoring[] = "read attempt on an archive open for storing.";
const char kWriteOnLoading[] = "write attempt on an archive open for loading.";
}  // namespace

// --- seri_buffer -------------------------------------------------------------------

seri_buffer::seri_buffer(void* block, int size)
    : block_(static_cast<char*>(block)), size_(size > 0 && block ? size : 0) {}

// The position never passes the size, so the unsigned subtraction in Remaining cannot wrap. A
// refused read leaves the position where it was.
int seri_buffer::Read(void* destination, uint32_t n) {
  if (n == 0 || n > Remaining()) throw SerializationException();
  std::memcpy(destination, block_ + position_, n);
  position_ += static_cast<int>(n);
  return static_cast<int>(n);
}

// A zero-byte write passes inside the block but throws at its end, so callers skip empty data.
int seri_buffer::Write(const void* source, uint32_t n) {
  if (position_ >= size_ || n > Remaining()) throw SerializationException();
  std::memcpy(block_ + position_, source, n);
  position_ += static_cast<int>(n);
  return static_cast<int>(n);
}

// --- archive primitives -------------------------------------------------------------

void archive::CheckLoading() const {
  if (!loading_) throw exception(kReadOnStoring);
}

void archive::CheckStoring() const {
  if (loading_) throw exception(kWriteOnLoading);
}

// Takes 64 bits so that a doubled 32-bit length cannot wrap and pass the test.
void archive::RequireRemaining(uint64_t bytes) const {
  if (bytes > Remaining()) throw SerializationException();
}

void archive::ReadInt(int& value) {
  CheckLoading();
  Read(&value, 4, 1);
}

void archive::WriteInt(int value) {
  CheckStoring();
  Write(&value, 4, 1);
}

void archive::ReadDword(DWORD& value) {
  CheckLoading();
  uint32_t v;
  Read(&v, 4, 1);
  value = v;
}

void archive::WriteDword(DWORD value) {
  CheckStoring();
  uint32_t v = static_cast<uint32_t>(value);
  Write(&v, 4, 1);
}

void archive::ReadGuid(GUID& value) {
  CheckLoading();
  static_assert(sizeof(GUID) == 16, "GUID memory image");
  Read(&value, 16, 1);
}

void archive::WriteGuid(const GUID& value) {
  CheckStoring();
  Write(&value, 16, 1);
}

void archive::ReadBytes(void* data, uint32_t n) {
  CheckLoading();
  Read(data, 1, n);
}

void archive::WriteBytes(const void* data, uint32_t n) {
  CheckStoring();
  Write(data, 1, n);
}

void archive::ReadString(std::wstring& value) {
  CheckLoading();
  SerializeString(value);
}

void archive::WriteString(const std::wstring& value) {
  CheckStoring();
  // The cast is sound because CheckStoring has ensured the storing branch, which only reads the
  // string.
  SerializeString(const_cast<std::wstring&>(value));
}

void archive::SerializeString(std::wstring& value) {
  static_assert(sizeof(wchar_t) == 2, "strings travel as UTF-16 units");
  if (!loading_) {
    uint32_t length = static_cast<uint32_t>(value.size());
    Write(&length, 4, 1);
    // The extra unit is the NUL that c_str() guarantees: "ab" takes 4 + 2 * 3 = 10 bytes.
    if (length > 0) Write(value.c_str(), 2, length + 1);
    return;
  }
  uint32_t length = 0;
  Read(&length, 4, 1);
  if (length == 0) return;  // an empty text on the wire leaves the target as it was
  // The peer's length sizes the buffer only once the bytes are known to be there.
  RequireRemaining(2ull * (static_cast<uint64_t>(length) + 1));
  std::wstring units(static_cast<size_t>(length) + 1, L'\0');
  Read(&units[0], 2, length + 1);
  // The text ends at the first NUL, yet all units are consumed: length 5 holding "ab", NUL, "cd",
  // NUL yields "ab" and the next field still lines up.
  size_t text = 0;
  while (text < length && units[text] != L'\0') ++text;
  units.resize(text);
  value.swap(units);
}

void archive::ReadObject(ZebEnableSerialize& object) {
  CheckLoading();
  object.Serialize(*this);
}

void archive::WriteObject(ZebEnableSerialize& object) {
  CheckStoring();
  object.Serialize(*this);
}

// The target is cleared before the elements arrive. With a count of 3 and 32 bytes left, two
// elements are stored and the third read throws.
void archive::ReadVector(std::vector<NWALFLUX>& value) {
  CheckLoading();
  uint32_t n = 0;
  Read(&n, 4, 1);
  if (n == 0) return;  // like strings: a zero count leaves the target as it was
  value.clear();
  // One element at a time: the count is the peer's and never sizes an allocation.
  for (uint32_t i = 0; i < n; ++i) {
    NWALFLUX element;
    Read(&element, 16, 1);
    value.push_back(element);
  }
}

void archive::WriteVector(const std::vector<NWALFLUX>& value) {
  CheckStoring();
  uint32_t n = static_cast<uint32_t>(value.size());
  Write(&n, 4, 1);
  for (const NWALFLUX& element : value) Write(&element, 16, 1);
}

// Four bytes of length, two per unit and two for the NUL: "abc" gives 2 * 3 + 6 = 12.
int archive::GetStringSize(const std::wstring& value) {
  return value.empty() ? 4 : static_cast<int>(2 * value.size() + 6);
}

int archive::GetVectorSize(const std::vector<NWALFLUX>& value) {
  return static_cast<int>(4 + 16 * value.size());
}

// --- bstream_archive ----------------------------------------------------------------

bstream_archive::~bstream_archive() = default;

void bstream_archive::Open(void* block, uint32_t size, bool storing) {
  buffer_.reset();
  // A size beyond int (a length computed from too short a payload) is an empty window.
  int window = size > 0x7FFFFFFFu ? 0 : static_cast<int>(size);
  buffer_ = std::make_unique<seri_buffer>(block, window);
  counter_ = 0;
  loading_ = !storing;
}

int bstream_archive::Write(const void* data, uint32_t elementSize, uint32_t count) {
  // The product needs 64 bits: 2 * 0x80000001 would wrap to 2 in 32 bits and pass as a tiny move.
  uint64_t n = static_cast<uint64_t>(elementSize) * count;
  if (!buffer_ || n > 0xFFFFFFFFu) throw SerializationException();
  buffer_->Write(data, static_cast<uint32_t>(n));
  // Counted only after the buffer accepted the bytes, so a refused write never inflates the
  // payload length.
  counter_ += static_cast<uint32_t>(n);
  return 0;
}

int bstream_archive::Read(void* data, uint32_t elementSize, uint32_t count) {
  uint64_t n = static_cast<uint64_t>(elementSize) * count;
  if (!buffer_ || n > 0xFFFFFFFFu) throw SerializationException();
  buffer_->Read(data, static_cast<uint32_t>(n));
  counter_ += static_cast<uint32_t>(n);
  return 0;
}

uint32_t bstream_archive::Remaining() const {
  return buffer_ ? buffer_->Remaining() : 0;
}

// --- opaque records -------------------------------------------------------------------

void OpaqueBlob::Serialize(archive& ar) {
  if (ar.IsStoring()) {
    ar.WriteDword(static_cast<DWORD>(bytes.size()));
    // An empty blob may be the last field, where a zero-byte write would throw.
    if (!bytes.empty()) ar.WriteBytes(bytes.data(), static_cast<uint32_t>(bytes.size()));
    return;
  }
  DWORD n = 0;
  ar.ReadDword(n);
  ar.RequireRemaining(n);
  std::vector<uint8_t> loaded(n);
  if (n) ar.ReadBytes(loaded.data(), n);
  // Swapped in last, so a failed read keeps the old bytes. Unlike strings, a zero count empties
  // the blob.
  bytes.swap(loaded);
}

namespace pack_detail {

// Call it only from inside a catch block: the bare throw needs a current exception, otherwise the
// program terminates. Other types, bad_alloc included, leave as SerializationException.
void Rethrow() {
  try {
    throw;
  } catch (const SerializationException&) {
    throw;
  } catch (...) {
    throw SerializationException();
  }
}

}  // namespace pack_detail

}  // namespace persist
