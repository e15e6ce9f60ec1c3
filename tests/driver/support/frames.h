// Builds real Ethernet frames for the tests: IPv4 with TCP, UDP, ICMP and IGMP (options and
// fragments included), ARP requests and replies, and PPPoE sessions.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace frames {

using Bytes = std::vector<uint8_t>;
using Mac = std::vector<uint8_t>;

inline Mac MacOf(std::initializer_list<int> b) {
  Mac m;
  for (int x : b) m.push_back((uint8_t)x);
  return m;
}

// An IPv4 address in host order from its dotted parts.
constexpr uint32_t Ip(int a, int b, int c, int d) {
  // The casts come before the shifts because a first part of 128 or more would overflow a signed
  // int. Ip(192, 168, 1, 10) gives 0xC0A8010A.
  return ((uint32_t)a << 24) | ((uint32_t)b << 16) | ((uint32_t)c << 8) | (uint32_t)d;
}
// The same address as it sits in a frame, read as a little-endian u32 (network order).
constexpr uint32_t Net(uint32_t host) {
  // Net(0xC0A8010A) is 0x0A01A8C0, which little-endian memory holds as C0 A8 01 0A.
  return ((host >> 24) & 0xFF) | ((host >> 8) & 0xFF00) | ((host << 8) & 0xFF0000) | (host << 24);
}

// Overwrites in place, high byte first, and does not grow the vector: the caller must have sized
// it to at least at + 2 bytes.
inline void Put16(Bytes& b, size_t at, uint16_t v) {
  b[at] = (uint8_t)(v >> 8);
  b[at + 1] = (uint8_t)v;
}
inline void Put32(Bytes& b, size_t at, uint32_t v) {
  b[at] = (uint8_t)(v >> 24);
  b[at + 1] = (uint8_t)(v >> 16);
  b[at + 2] = (uint8_t)(v >> 8);
  b[at + 3] = (uint8_t)v;
}

// Internet checksum over big-endian 16-bit words, an odd last byte counting as a high half. The
// checksum field must be zero meanwhile, since it is summed like the rest.
inline uint16_t Checksum(const uint8_t* p, size_t n) {
  uint32_t sum = 0;
  for (size_t i = 0; i + 1 < n; i += 2) sum += (p[i] << 8) | p[i + 1];
  if (n & 1) sum += p[n - 1] << 8;
  while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
  // The carries are folded in by now: FF FF 00 02 sums to 0x10001, folds to 0x0002 and returns
  // 0xFFFD.
  return (uint16_t)~sum;
}

struct Ipv4 {
  uint32_t src = Ip(192, 168, 1, 10);
  uint32_t dst = Ip(93, 184, 216, 34);
  uint8_t protocol = 6;
  uint8_t ttl = 64;
  uint8_t optionWords = 0;  // IHL = 5 + optionWords
  bool moreFragments = false;
  uint16_t fragmentOffset = 0;  // in 8-byte units
  // A value from 0 up is written as given, so a test can claim more or fewer bytes than the packet
  // holds.
  int totalLength = -1;         // -1: computed
  // Changes only the nibble; the header's real size still follows optionWords. Keep it to 15 or
  // less, as it shares its byte with the version.
  uint8_t ihlOverride = 0;      // non-zero: written as the IHL nibble
};

// Ethernet header + IPv4 header + transport bytes (+ padding to `minFrame`).
inline Bytes Ethernet(const Mac& dst, const Mac& src, uint16_t type, const Bytes& payload,
                      size_t minFrame = 0) {
  Bytes f(14);
  for (int i = 0; i < 6; ++i) f[i] = dst[i], f[6 + i] = src[i];
  Put16(f, 12, type);
  f.insert(f.end(), payload.begin(), payload.end());
  // minFrame counts the 14 header bytes too. The padding is not part of the IP total length, which
  // IpPacket has already written.
  if (f.size() < minFrame) f.resize(minFrame, 0);
  return f;
}

inline Mac HostMac() {
  return MacOf({0x00, 0x0C, 0x29, 0x11, 0x22, 0x30});
}
inline Mac PeerMac() {
  return MacOf({0x00, 0x50, 0x56, 0xAA, 0xBB, 0xCC});
}

inline Bytes IpPacket(const Ipv4& h, const Bytes& transport) {
  size_t hl = 20 + 4 * h.optionWords;
  Bytes p(hl);
  p[0] = (uint8_t)(0x40 | (h.ihlOverride ? h.ihlOverride : (hl / 4)));
  p[1] = 0;
  Put16(p, 2, (uint16_t)(h.totalLength >= 0 ? h.totalLength : hl + transport.size()));
  Put16(p, 4, 0x1234);
  // The mask keeps the offset out of the flag bits: moreFragments with offset 185 (byte 1480)
  // gives 0x20B9.
  Put16(p, 6, (uint16_t)((h.moreFragments ? 0x2000 : 0) | (h.fragmentOffset & 0x1FFF)));
  p[8] = h.ttl;
  p[9] = h.protocol;
  Put32(p, 12, h.src);
  Put32(p, 16, h.dst);
  for (size_t i = 20; i < hl; ++i) p[i] = 1;  // NOP options
  // Has to run after the other header fields are filled and while bytes 10 and 11 are still zero.
  Put16(p, 10, Checksum(p.data(), hl));
  p.insert(p.end(), transport.begin(), transport.end());
  return p;
}

struct Tcp {
  uint16_t srcPort = 49152;
  uint16_t dstPort = 80;
  uint8_t flags = 0x18;  // PSH ACK
  uint8_t optionWords = 0;
  Bytes payload;
};

inline Bytes TcpSegment(const Tcp& t) {
  size_t hl = 20 + 4 * t.optionWords;
  Bytes s(hl);
  Put16(s, 0, t.srcPort);
  Put16(s, 2, t.dstPort);
  Put32(s, 4, 1000);
  Put32(s, 8, 2000);
  // Header length in 32-bit words, in the high nibble: 20 bytes give 0x50, one option word makes
  // it 0x60.
  s[12] = (uint8_t)((hl / 4) << 4);
  s[13] = t.flags;
  Put16(s, 14, 65535);
  for (size_t i = 20; i < hl; ++i) s[i] = 1;  // NOP options
  s.insert(s.end(), t.payload.begin(), t.payload.end());
  return s;
}

struct Udp {
  uint16_t srcPort = 53000;
  uint16_t dstPort = 53;
  Bytes payload;
};

inline Bytes UdpDatagram(const Udp& u) {
  Bytes d(8);
  Put16(d, 0, u.srcPort);
  Put16(d, 2, u.dstPort);
  // Counts the 8 header bytes as well: 32 bytes of payload give 40.
  Put16(d, 4, (uint16_t)(8 + u.payload.size()));
  d.insert(d.end(), u.payload.begin(), u.payload.end());
  return d;
}

inline Bytes IcmpMessage(uint8_t type, uint8_t code, const Bytes& data) {
  Bytes m(8);
  m[0] = type;
  m[1] = code;
  Put16(m, 4, 1);
  Put16(m, 6, 1);
  m.insert(m.end(), data.begin(), data.end());
  // Unlike the IP header's sum, this one covers the data too, so it has to follow the insert.
  Put16(m, 2, Checksum(m.data(), m.size()));
  return m;
}

inline Bytes IgmpMessage(uint8_t typeByte, uint32_t group) {
  Bytes m(8);
  m[0] = typeByte;
  Put32(m, 4, group);
  return m;
}

// Whole frames.
inline Bytes TcpFrame(const Ipv4& ip, const Tcp& tcp) {
  Ipv4 h = ip;
  // Set on a copy, so the caller's protocol value is ignored and its struct left alone.
  h.protocol = 6;
  return Ethernet(PeerMac(), HostMac(), 0x0800, IpPacket(h, TcpSegment(tcp)));
}
inline Bytes UdpFrame(const Ipv4& ip, const Udp& udp) {
  Ipv4 h = ip;
  h.protocol = 17;
  return Ethernet(PeerMac(), HostMac(), 0x0800, IpPacket(h, UdpDatagram(udp)));
}
inline Bytes IcmpFrame(const Ipv4& ip, uint8_t type, uint8_t code,
                       const Bytes& data = Bytes(32, 0x61)) {
  Ipv4 h = ip;
  h.protocol = 1;
  return Ethernet(PeerMac(), HostMac(), 0x0800, IpPacket(h, IcmpMessage(type, code, data)));
}
inline Bytes IgmpFrame(const Ipv4& ip, uint8_t typeByte, uint32_t group) {
  Ipv4 h = ip;
  h.protocol = 2;
  return Ethernet(MacOf({0x01, 0x00, 0x5E, 0, 0, 1}), HostMac(), 0x0800,
                  IpPacket(h, IgmpMessage(typeByte, group)));
}
// Keeps ip.protocol and adds no transport header, which suits later fragments and cut-off bodies.
inline Bytes RawIpFrame(const Ipv4& ip, const Bytes& body) {
  return Ethernet(PeerMac(), HostMac(), 0x0800, IpPacket(ip, body));
}

// A PPPoE session frame carrying the IPv4 packet (PPP protocol 0x0021).
inline Bytes PppoeFrame(const Bytes& ipPacket) {
  Bytes s(8);
  s[0] = 0x11;
  s[1] = 0x00;
  Put16(s, 2, 0x0001);
  // Covers the 2-byte PPP protocol and the packet but not the 6-byte PPPoE header: a 40-byte
  // packet gives 42.
  Put16(s, 4, (uint16_t)(2 + ipPacket.size()));
  Put16(s, 6, 0x0021);
  s.insert(s.end(), ipPacket.begin(), ipPacket.end());
  return Ethernet(PeerMac(), HostMac(), 0x8864, s);
}

struct Arp {
  uint16_t op = 1;  // 1 request, 2 reply
  Mac senderMac = HostMac();
  uint32_t senderIp = Ip(192, 168, 1, 10);
  Mac targetMac = MacOf({0, 0, 0, 0, 0, 0});
  uint32_t targetIp = Ip(192, 168, 1, 1);
  Mac ethDst = MacOf({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});
  Mac ethSrc;  // empty: the sender MAC
  // Only the two length bytes change; ArpFrame still lays the addresses out as 6 and 4 bytes.
  uint8_t hlen = 6, plen = 4;
};

inline Bytes ArpFrame(const Arp& a) {
  Bytes b(28);
  Put16(b, 0, 1);
  Put16(b, 2, 0x0800);
  b[4] = a.hlen;
  b[5] = a.plen;
  Put16(b, 6, a.op);
  for (int i = 0; i < 6; ++i) b[8 + i] = a.senderMac[i];
  Put32(b, 14, a.senderIp);
  for (int i = 0; i < 6; ++i) b[18 + i] = a.targetMac[i];
  Put32(b, 24, a.targetIp);
  return Ethernet(a.ethDst, a.ethSrc.empty() ? a.senderMac : a.ethSrc, 0x0806, b);
}

}  // namespace frames
