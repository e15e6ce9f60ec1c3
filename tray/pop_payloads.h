// The notification payloads the firewall service hands the tray: the 8-byte envelope
// PopPayload, the request and answer objects (KPopAppInfo with its KPopModuleInfo
// modules, KPopAreaInfo), the balloon objects, and the routines that read an object out
// of an envelope and write an answer block.
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "persist.h"

// Request kinds (notification type 1) and balloon types (notification type 2).
enum PopKind : uint32_t {
  kPopAppRequest = 1,
  kPopArp = 2,
  kPopAreaQuestion = 3,
  kPopVirus = 4,
  kPopPacket = 5,
  kPopChangeArea = 6,
  kPopActiveDefend = 7,
  kPopMsnNotice = 8,
  kPopServiceDown = 9,
  kPopAutoTrust = 10,
  kPopUpdateComplete = 11,
  kPopMsnSuggestion = 12,
};

// The envelope in front of every notification's object.
struct PopPayload {
  uint32_t head;
  uint32_t kind;
};
static_assert(sizeof(PopPayload) == 8, "the envelope is 8 bytes");
constexpr uint32_t kPopEnvelopeBytes = sizeof(PopPayload);

// How a notification travels inside the tray: built on the sender's stack, valid only
// for the duration of the sent message.
struct PopNotifyRecord {
  int id;
  const uint8_t* payload;
  uint32_t length;
};

// The envelope the tray builds itself for kinds without an object (9, 12).
inline PopPayload MakePopEnvelope(uint32_t kind) {
  return PopPayload{kPopEnvelopeBytes, kind};
}

// The kind of an envelope; false for a null payload or fewer than 8 bytes.
bool GetPopKind(const uint8_t* payload, uint32_t length, uint32_t* kind);

// Reads `object` from the bytes after the envelope, never beyond `length`. False (and
// the object of no use) for an envelope shorter than 8 bytes or an object that does
// not fit.
bool ReadPopObject(const uint8_t* payload, uint32_t length, persist::ZebEnableSerialize& object);

// The object written into a zeroed block of GetSize bytes. A failed write still gives
// the zeroed block of that size; the block is empty only when the size is not positive.
std::vector<uint8_t> WritePopAnswer(persist::ZebEnableSerialize& object);

// Dotted text of an IPv4 address held in network byte order.
std::wstring FormatIPv4(uint32_t networkOrder);

// --- request and answer objects -----------------------------------------------------

// One executable module that takes part in a network access.
class KPopModuleInfo : public persist::ZebEnableSerialize {
 public:
  // Smallest wire size: two empty texts and three integers.
  static constexpr uint32_t kMinWireBytes = 20;

  void Serialize(persist::archive& ar) override;
  int GetSize() override;

  std::wstring path;
  std::wstring secondText;  // the service's; carried back unread
  int moduleState = 0;
  int trust = 0;
  int action = 0;
};

// The network-access request, and the answer the tray sends back with the user's choice.
class KPopAppInfo : public persist::ZebEnableSerialize {
 public:
  static constexpr uint32_t kRawBytes = 1240;
  // Offsets inside the raw block.
  static constexpr uint32_t kProtocolOffset = 0;
  static constexpr uint32_t kProcessIdOffset = 8;
  static constexpr uint32_t kRemoteAddressOffset = 144;
  static constexpr uint32_t kSharePathOffset = 144;
  static constexpr uint32_t kRemotePortOffset = 148;
  static constexpr uint32_t kLocalPortOffset = 154;
  // Units of the share path up to the end of the block.
  static constexpr uint32_t kSharePathMaxUnits = (kRawBytes - kSharePathOffset) / 2;

  void Serialize(persist::archive& ar) override;
  int GetSize() override;

  uint32_t Protocol() const { return U32At(kProtocolOffset); }
  uint32_t ProcessId() const { return U32At(kProcessIdOffset); }
  uint32_t RemoteAddress() const { return U32At(kRemoteAddressOffset); }
  uint16_t RemotePort() const { return U16At(kRemotePortOffset); }
  uint16_t LocalPort() const { return U16At(kLocalPortOffset); }
  // The share path of a shared-LAN access: the units from offset 144 up to the first
  // NUL, at most to the end of the block.
  std::wstring SharePath() const;
  // The main module's path, empty without a main module.
  std::wstring MainPath() const { return mainModule ? mainModule->path : std::wstring(); }

  int choice = 0;
  int forever = 0;
  uint8_t raw[kRawBytes] = {};
  std::unique_ptr<KPopModuleInfo> mainModule;
  std::vector<std::unique_ptr<KPopModuleInfo>> modules;

 private:
  uint32_t U32At(uint32_t offset) const;
  uint16_t U16At(uint32_t offset) const;
};

// The answer to an area question.
class KPopAreaInfo : public persist::ZebEnableSerialize {
 public:
  enum : int { kHome = 0x10001, kOffice = 0x10002, kUntrusted = 0x20000, kUnknown = 0x30000 };

  void Serialize(persist::archive& ar) override;
  int GetSize() override;

  uint8_t areaKey[6] = {};
  int areaValue = 0;
  int areaKind = kUnknown;
  std::wstring areaName;
};

// --- balloon objects ------------------------------------------------------------------

class KPopArpInfo : public persist::ZebEnableSerialize {
 public:
  static constexpr uint32_t kBlockBytes = 32;
  static constexpr uint32_t kAddressOffset = 18;

  void Serialize(persist::archive& ar) override;
  int GetSize() override { return kBlockBytes + 4; }
  // The address shown, in network byte order.
  uint32_t Address() const;

  uint8_t block[kBlockBytes] = {};
  int attackKind = 0;
};

class KFindVirusInfo : public persist::ZebEnableSerialize {
 public:
  static constexpr uint32_t kMinWireBytes = 8;

  void Serialize(persist::archive& ar) override;
  int GetSize() override;

  std::wstring firstText;  // the service's; not shown
  std::wstring virusName;
};

class KFindVirusInfoVec : public persist::ZebEnableSerialize {
 public:
  void Serialize(persist::archive& ar) override;
  int GetSize() override;

  std::vector<std::unique_ptr<KFindVirusInfo>> items;
  std::wstring path;
};

class KPacketFilterInfo : public persist::ZebEnableSerialize {
 public:
  void Serialize(persist::archive& ar) override;
  int GetSize() override { return 12; }

  DWORD address = 0;  // network byte order
  DWORD number = 0;
  DWORD protocol = 0;
};

class KChangeAreaInfo : public persist::ZebEnableSerialize {
 public:
  void Serialize(persist::archive& ar) override;
  int GetSize() override;

  std::wstring areaName;
  int areaKind = 0;
};

class KActiveDefendInfo : public persist::ZebEnableSerialize {
 public:
  void Serialize(persist::archive& ar) override;
  int GetSize() override { return 8; }

  DWORD address = 0;  // network byte order
  DWORD number = 0;
};

class KAutoTrustInfo : public persist::ZebEnableSerialize {
 public:
  void Serialize(persist::archive& ar) override;
  int GetSize() override;

  std::wstring program;
};
