// Payloads as the firewall service writes them, built byte by byte for the tray's
// tests (apart from the tray's own classes, so the tests check the wire).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "wire.h"

namespace traytest {

using Bytes = std::vector<uint8_t>;

inline std::u16string U16(const std::wstring& w) {
  return std::u16string(w.begin(), w.end());
}

struct Module {
  std::wstring path;
  std::wstring second;
  int32_t state = 0;
  int32_t trust = 0x10000;
  int32_t action = 0x10000;
};

inline void PutModule(rpctest::WireWriter& w, const Module& m) {
  w.Str(U16(m.path)).Str(U16(m.second)).U32(uint32_t(m.state)).U32(uint32_t(m.trust));
  w.U32(uint32_t(m.action));
}

// The 1240-byte access record with its known fields.
struct AccessRecord {
  uint32_t protocol = 0;
  uint32_t processId = 1234;
  uint32_t remoteAddress = 0x0100007F;  // 127.0.0.1 in network byte order
  uint16_t remotePort = 80;
  uint16_t localPort = 49152;
  std::wstring sharePath;  // written at 144 for protocol 6 (with its NUL when it fits)
  Bytes Raw() const {
    Bytes raw(1240, 0);
    auto put32 = [&](size_t at, uint32_t v) {
      for (int i = 0; i < 4; ++i) raw[at + i] = uint8_t(v >> (8 * i));
    };
    auto put16 = [&](size_t at, uint16_t v) {
      raw[at] = uint8_t(v);
      raw[at + 1] = uint8_t(v >> 8);
    };
    put32(0, protocol);
    put32(8, processId);
    if (protocol == 6) {
      for (size_t i = 0; i < sharePath.size() && 144 + 2 * i + 1 < raw.size(); ++i)
        put16(144 + 2 * i, uint16_t(sharePath[i]));
    } else {
      put32(144, remoteAddress);
      put16(148, remotePort);
      put16(154, localPort);
    }
    return raw;
  }
};

struct AppRequest {
  int32_t choice = 0;
  int32_t forever = 0;
  AccessRecord access;
  Bytes raw;  // when not empty, used in place of access.Raw()
  Module main{L"C:\\Program Files\\Browser\\browser.exe", L"", 1, 0x20000, 0x40000};
  std::vector<Module> modules;
  // The object alone, as an answer travels.
  Bytes Object() const {
    rpctest::WireWriter w;
    w.U32(uint32_t(choice)).U32(uint32_t(forever));
    Bytes r = raw.empty() ? access.Raw() : raw;
    w.Bytes(r.data(), r.size());
    PutModule(w, main);
    w.U32(uint32_t(modules.size()));
    for (const Module& m : modules) PutModule(w, m);
    return w.bytes;
  }
};

// The envelope {8, kind} and the object.
inline Bytes Envelope(uint32_t kind, const Bytes& object = Bytes()) {
  rpctest::WireWriter w;
  w.U32(8).U32(kind).Bytes(object.data(), object.size());
  return w.bytes;
}

inline Bytes Request(const AppRequest& r) {
  return Envelope(1, r.Object());
}

}  // namespace traytest
