/*
 * Turns the service's notification bytes into objects and objects back into answer blocks. Each
 * object's Serialize covers both directions: the archive says whether it is loading, and the order
 * of the calls is the wire layout, so both directions must keep the same order. GetSize counts the
 * same fields separately, and WritePopAnswer sizes its block from it before Serialize runs; a
 * field added to one has to be added to the other. Read failures travel as exceptions up to
 * ReadPopObject, which turns them into false.
 */
#include "pop_payloads.h"

#include <cstring>
#include <cwchar>

using persist::archive;

namespace {

int StringSize(const std::wstring& text) {
  return archive::GetStringSize(text);
}

void SerializeInt(archive& ar, int& value) {
  if (ar.IsLoading())
    ar.ReadInt(value);
  else
    ar.WriteInt(value);
}

void SerializeDword(archive& ar, DWORD& value) {
  if (ar.IsLoading())
    ar.ReadDword(value);
  else
    ar.WriteDword(value);
}

void SerializeBytes(archive& ar, void* bytes, uint32_t n) {
  if (ar.IsLoading())
    ar.ReadBytes(bytes, n);
  else
    ar.WriteBytes(bytes, n);
}

// Reads a peer's element count: each element needs at least `minBytes`, so a count
// the remaining bytes cannot hold is refused before anything is made.
uint32_t ReadCount(archive& ar, uint32_t minBytes) {
  DWORD n = 0;
  ar.ReadDword(n);
  // The product is taken in 64 bits because 32 would wrap: 214748365 elements of 20 bytes are
  // 4294967300, which would pass as 4.
  ar.RequireRemaining(static_cast<uint64_t>(n) * minBytes);
  return n;
}

}  // namespace

bool GetPopKind(const uint8_t* payload, uint32_t length, uint32_t* kind) {
  if (!payload || length < kPopEnvelopeBytes) return false;
  // The kind is the envelope's second field. It is copied bytewise since the payload need not be
  // aligned; on failure `kind` is left untouched.
  std::memcpy(kind, payload + 4, 4);
  return true;
}

bool ReadPopObject(const uint8_t* payload, uint32_t length, persist::ZebEnableSerialize& object) {
  if (!payload || length < kPopEnvelopeBytes) return false;
  try {
    // The archive starts behind the envelope, so a payload of exactly 8 bytes gives it none. Bytes
    // left over after the object are not checked and still count as success.
    persist::bstream_archive ar;
    ar.Open(const_cast<uint8_t*>(payload) + kPopEnvelopeBytes, length - kPopEnvelopeBytes, false);
    object.Serialize(ar);
    return true;
  } catch (...) {
    // Fields read before the failure keep their new values, so the object may be half filled.
    return false;
  }
}

std::vector<uint8_t> WritePopAnswer(persist::ZebEnableSerialize& object) {
  std::vector<uint8_t> block;
  int size = object.GetSize();
  if (size <= 0) return block;
  block.assign(static_cast<size_t>(size), 0);
  try {
    persist::bstream_archive ar;
    ar.Open(block.data(), static_cast<uint32_t>(size), true);
    object.Serialize(ar);
  } catch (...) {
    // The zeroed block of the computed size goes out all the same.
  }
  return block;
}

std::wstring FormatIPv4(uint32_t networkOrder) {
  wchar_t text[16];
  // In network order the first octet is the lowest byte: 0x0100A8C0 gives 192.168.0.1. The longest
  // text has 15 characters and just fits with its NUL.
  _snwprintf(text, 16, L"%u.%u.%u.%u", networkOrder & 0xFF, (networkOrder >> 8) & 0xFF,
             (networkOrder >> 16) & 0xFF, (networkOrder >> 24) & 0xFF);
  text[15] = 0;
  return text;
}

// --- KPopModuleInfo --------------------------------------------------------------------

void KPopModuleInfo::Serialize(archive& ar) {
  ar.SerializeString(path);
  ar.SerializeString(secondText);
  SerializeInt(ar, moduleState);
  SerializeInt(ar, trust);
  SerializeInt(ar, action);
}

int KPopModuleInfo::GetSize() {
  return StringSize(path) + StringSize(secondText) + 12;
}

// --- KPopAppInfo -----------------------------------------------------------------------

void KPopAppInfo::Serialize(archive& ar) {
  if (ar.IsLoading()) {
    // Clearing first lets an object be loaded again without keeping modules of the earlier
    // request.
    mainModule.reset();
    modules.clear();
    ar.ReadInt(choice);
    ar.ReadInt(forever);
    ar.ReadBytes(raw, kRawBytes);
    auto main = std::make_unique<KPopModuleInfo>();
    main->Serialize(ar);
    // Attached only once fully read, so a failure inside it leaves mainModule null.
    mainModule = std::move(main);
    uint32_t n = ReadCount(ar, KPopModuleInfo::kMinWireBytes);
    for (uint32_t i = 0; i < n; ++i) {
      auto module = std::make_unique<KPopModuleInfo>();
      module->Serialize(ar);
      modules.push_back(std::move(module));
    }
    return;
  }
  // Thrown before the first write, so WritePopAnswer then returns a block that is still all zeros.
  if (!mainModule) throw SerializationException();  // an answer always has its program
  ar.WriteInt(choice);
  ar.WriteInt(forever);
  ar.WriteBytes(raw, kRawBytes);
  mainModule->Serialize(ar);
  ar.WriteDword(static_cast<DWORD>(modules.size()));
  for (auto& module : modules) module->Serialize(ar);
}

int KPopAppInfo::GetSize() {
  // choice, forever, the raw block and the module count: 1252 bytes before any module.
  int size = 4 + 4 + static_cast<int>(kRawBytes) + 4;
  if (mainModule) size += mainModule->GetSize();
  for (auto& module : modules) size += module->GetSize();
  return size;
}

uint32_t KPopAppInfo::U32At(uint32_t offset) const {
  uint32_t v;
  std::memcpy(&v, raw + offset, 4);
  return v;
}

uint16_t KPopAppInfo::U16At(uint32_t offset) const {
  uint16_t v;
  std::memcpy(&v, raw + offset, 2);
  return v;
}

std::wstring KPopAppInfo::SharePath() const {
  std::wstring text;
  // Stops at the block's end when no NUL comes: (1240 - 144) / 2 = 548 units at most.
  for (uint32_t i = 0; i < kSharePathMaxUnits; ++i) {
    wchar_t unit;
    std::memcpy(&unit, raw + kSharePathOffset + 2 * i, 2);
    if (unit == 0) break;
    text.push_back(unit);
  }
  return text;
}

// --- KPopAreaInfo ----------------------------------------------------------------------

void KPopAreaInfo::Serialize(archive& ar) {
  SerializeBytes(ar, areaKey, sizeof areaKey);
  SerializeInt(ar, areaValue);
  SerializeInt(ar, areaKind);
  ar.SerializeString(areaName);
}

int KPopAreaInfo::GetSize() {
  // 6 bytes of key and two 4-byte integers, then the name.
  return 14 + StringSize(areaName);
}

// --- balloon objects -------------------------------------------------------------------

void KPopArpInfo::Serialize(archive& ar) {
  SerializeBytes(ar, block, kBlockBytes);
  SerializeInt(ar, attackKind);
}

uint32_t KPopArpInfo::Address() const {
  uint32_t v;
  // Offset 18 is not a multiple of 4, hence the copy instead of a cast.
  std::memcpy(&v, block + kAddressOffset, 4);
  return v;
}

void KFindVirusInfo::Serialize(archive& ar) {
  ar.SerializeString(firstText);
  ar.SerializeString(virusName);
}

int KFindVirusInfo::GetSize() {
  return StringSize(firstText) + StringSize(virusName);
}

void KFindVirusInfoVec::Serialize(archive& ar) {
  if (ar.IsLoading()) {
    items.clear();
    uint32_t n = ReadCount(ar, KFindVirusInfo::kMinWireBytes);
    for (uint32_t i = 0; i < n; ++i) {
      auto item = std::make_unique<KFindVirusInfo>();
      item->Serialize(ar);
      items.push_back(std::move(item));
    }
    // The path follows the items on the wire, so it can only be read after all of them.
    ar.ReadString(path);
    return;
  }
  ar.WriteDword(static_cast<DWORD>(items.size()));
  for (auto& item : items) item->Serialize(ar);
  ar.WriteString(path);
}

int KFindVirusInfoVec::GetSize() {
  // The 4 bytes are the item count, written even when the list is empty.
  int size = 4 + StringSize(path);
  for (auto& item : items) size += item->GetSize();
  return size;
}

void KPacketFilterInfo::Serialize(archive& ar) {
  SerializeDword(ar, address);
  SerializeDword(ar, number);
  SerializeDword(ar, protocol);
}

void KChangeAreaInfo::Serialize(archive& ar) {
  ar.SerializeString(areaName);
  SerializeInt(ar, areaKind);
}

int KChangeAreaInfo::GetSize() {
  return StringSize(areaName) + 4;
}

void KActiveDefendInfo::Serialize(archive& ar) {
  SerializeDword(ar, address);
  SerializeDword(ar, number);
}

void KAutoTrustInfo::Serialize(archive& ar) {
  ar.SerializeString(program);
}

int KAutoTrustInfo::GetSize() {
  return StringSize(program);
}
