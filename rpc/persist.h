// Binary argument archives: little-endian, unaligned, no tags or lengths of the whole.
// Both sides must agree on the field order.
#pragma once
#include <windows.h>

#include <cstdint>
#include <memory>
#include <streambuf>
#include <string>
#include <utility>
#include <vector>

#include "rpc_exceptions.h"

typedef GUID VQCLSID;

// One traffic record of the firewall service; its fields are the service's business.
struct NWALFLUX {
  uint8_t bytes[16];
};
static_assert(sizeof(NWALFLUX) == 16, "a flux element is 16 bytes on the wire");

namespace persist {

class archive;

// A window over a caller's block. Reads and writes move whole fields only: a field
// that does not fit is refused with SerializationException before anything is copied.
class seri_buffer : public std::basic_streambuf<char, std::char_traits<char> > {
 public:
  seri_buffer(void* block, int size);

  // Copies n bytes out; n = 0 or fewer than n bytes left throws.
  int Read(void* destination, uint32_t n);
  // Copies n bytes in; at the end of the block, or fewer than n bytes left, throws.
  int Write(const void* source, uint32_t n);

  uint32_t Remaining() const { return static_cast<uint32_t>(size_ - position_); }
  int position() const { return position_; }
  int size() const { return size_; }

 private:
  char* block_;
  int size_;
  int position_ = 0;
};

// Base of every serialisable object: Serialize reads or writes the fields in one fixed
// order, chosen by the archive's direction; GetSize gives what Serialize writes.
class ZebEnableSerialize {
 public:
  virtual void Serialize(archive& ar) = 0;
  virtual int GetSize() = 0;
  virtual ~ZebEnableSerialize() = default;
};

class archive {
 public:
  virtual ~archive() = default;

  bool IsLoading() const { return loading_; }
  bool IsStoring() const { return !loading_; }

  // Move elementSize * count bytes; throw SerializationException when the block
  // cannot take or give them whole.
  virtual int Write(const void* data, uint32_t elementSize, uint32_t count) = 0;
  virtual int Read(void* data, uint32_t elementSize, uint32_t count) = 0;
  // Bytes a loading archive can still give.
  virtual uint32_t Remaining() const = 0;

  // Primitives: each checks the direction first (persist::exception).
  void ReadInt(int& value);
  void WriteInt(int value);
  void ReadDword(DWORD& value);
  void WriteDword(DWORD value);
  void ReadGuid(GUID& value);
  void WriteGuid(const GUID& value);
  void ReadString(std::wstring& value);
  void WriteString(const std::wstring& value);
  void ReadObject(ZebEnableSerialize& object);
  void WriteObject(ZebEnableSerialize& object);
  void ReadVector(std::vector<NWALFLUX>& value);
  void WriteVector(const std::vector<NWALFLUX>& value);
  // Raw fixed-size blocks (records carried as they lie in memory).
  void ReadBytes(void* data, uint32_t n);
  void WriteBytes(const void* data, uint32_t n);
  // Reads or writes by the archive's direction.
  void SerializeString(std::wstring& value);

  // u32 length L, then, when L > 0, L + 1 UTF-16 units with the NUL: 4 or 2L + 6.
  static int GetStringSize(const std::wstring& value);
  static int GetVectorSize(const std::vector<NWALFLUX>& value);

  // Throws SerializationException unless `bytes` (a size announced by the peer) can
  // still be read; keeps peer counts from sizing allocations.
  void RequireRemaining(uint64_t bytes) const;

 protected:
  void CheckLoading() const;
  void CheckStoring() const;

  bool loading_ = false;
};

class bin_archive : public archive {
 public:
  ~bin_archive() override = default;
};

// An archive over one memory block, for one pack or unpack.
class bstream_archive : public bin_archive {
 public:
  bstream_archive() = default;
  ~bstream_archive() override;
  bstream_archive(const bstream_archive&) = delete;
  bstream_archive& operator=(const bstream_archive&) = delete;

  // Drops the previous window and opens a new one at position 0. The block stays the
  // caller's.
  void Open(void* block, uint32_t size, bool storing);

  int Write(const void* data, uint32_t elementSize, uint32_t count) override;
  int Read(void* data, uint32_t elementSize, uint32_t count) override;
  uint32_t Remaining() const override;

  // Bytes moved so far; after packing, the payload length to send.
  uint32_t count() const { return counter_; }

 private:
  std::unique_ptr<seri_buffer> buffer_;
  uint32_t counter_ = 0;
};

// A peer-defined record carried opaquely: u32 byte count, then the bytes.
class OpaqueBlob : public ZebEnableSerialize {
 public:
  void Serialize(archive& ar) override;
  int GetSize() override { return 4 + static_cast<int>(bytes.size()); }
  std::vector<uint8_t> bytes;
};

// --- argument packs ---------------------------------------------------------------
// A pack is the call's result (4 bytes) followed by each parameter in declaration
// order; pointed-to parameters travel as their values in both directions.

namespace pack_detail {

inline uint64_t Size(int) {
  return 4;
}
inline uint64_t Size(DWORD) {
  return 4;
}
inline uint64_t Size(const GUID&) {
  return 16;
}
inline uint64_t Size(const std::wstring& s) {
  return static_cast<uint64_t>(archive::GetStringSize(s));
}
inline uint64_t Size(const std::vector<NWALFLUX>& v) {
  return 4 + 16ull * v.size();
}
inline uint64_t Size(ZebEnableSerialize& o) {
  return static_cast<uint64_t>(o.GetSize());
}

inline void Put(archive& ar, int v) {
  ar.WriteInt(v);
}
inline void Put(archive& ar, DWORD v) {
  ar.WriteDword(v);
}
inline void Put(archive& ar, const GUID& v) {
  ar.WriteGuid(v);
}
inline void Put(archive& ar, const std::wstring& v) {
  ar.WriteString(v);
}
inline void Put(archive& ar, const std::vector<NWALFLUX>& v) {
  ar.WriteVector(v);
}
inline void Put(archive& ar, ZebEnableSerialize& v) {
  ar.WriteObject(v);
}

inline void Get(archive& ar, int& v) {
  ar.ReadInt(v);
}
inline void Get(archive& ar, DWORD& v) {
  ar.ReadDword(v);
}
inline void Get(archive& ar, GUID& v) {
  ar.ReadGuid(v);
}
inline void Get(archive& ar, std::wstring& v) {
  ar.ReadString(v);
}
inline void Get(archive& ar, std::vector<NWALFLUX>& v) {
  ar.ReadVector(v);
}
inline void Get(archive& ar, ZebEnableSerialize& v) {
  ar.ReadObject(v);
}

[[noreturn]] void Rethrow();

}  // namespace pack_detail

// Bytes the pack of these fields takes; a stub sizes its request block with it.
template <class... Fields>
uint32_t PackSize(Fields&... fields) {
  uint64_t total = (uint64_t{0} + ... + pack_detail::Size(fields));
  if (total > 0x7FFFFFFF) throw SerializationException();
  return static_cast<uint32_t>(total);
}

// Writes the fields into the block and returns the byte count (the payload length).
template <class... Fields>
uint32_t PackArgs(void* block, uint32_t size, Fields&... fields) {
  try {
    bstream_archive ar;
    ar.Open(block, size, true);
    (pack_detail::Put(ar, fields), ...);
    return ar.count();
  } catch (...) {
    pack_detail::Rethrow();
  }
}

// Reads the fields back from a reply of `length` bytes.
template <class... Fields>
bool UnpackArgs(const void* block, uint32_t length, Fields&... fields) {
  try {
    bstream_archive ar;
    ar.Open(const_cast<void*>(block), length, false);
    (pack_detail::Get(ar, fields), ...);
    return true;
  } catch (...) {
    pack_detail::Rethrow();
  }
}

}  // namespace persist
