// Client records for the tests: IP rules, payload-pattern rules, ARP tables, events.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "ndisgate_client.h"

namespace rules {

using Bytes = std::vector<uint8_t>;

// Gives each n from 0 to 15 its own 16 bytes: n = 2 yields 0x20 to 0x2F. The cast drops higher
// bits, so 16 repeats the id of 0.
inline void SetId(uint8_t* id, uint8_t n) {
  for (int i = 0; i < 16; ++i) id[i] = (uint8_t)(n * 16 + i);
}

inline KIpRule IpRule(uint8_t id, uint32_t ruleClass, uint32_t direction, uint32_t action) {
  KIpRule r;
  // Conditions the caller does not fill in stay zero, padding included.
  std::memset(&r, 0, sizeof(r));
  SetId(r.id, id);
  r.ruleClass = ruleClass;
  r.direction = direction;
  r.action = action;
  return r;
}

inline KIpAddrCond Addr(uint32_t mode, uint32_t low, uint32_t high = 0) {
  return KIpAddrCond{mode, low, high};
}
inline KIpPortCond Port(uint32_t mode, uint16_t low, uint16_t high = 0) {
  KIpPortCond c;
  c.u.mode = mode;
  c.low = low;
  c.high = high;
  return c;
}
inline KIpPortCond Icmp(uint8_t type, uint8_t code) {
  KIpPortCond c;
  std::memset(&c, 0, sizeof(c));
  // Type and code share the union with a port condition's mode, so one record is either a port or
  // an ICMP condition.
  c.u.icmp.icmpType = type;
  c.u.icmp.icmpCode = code;
  return c;
}

// A payload-pattern rule under construction.
class AdvRule {
 public:
  AdvRule(uint8_t id, uint32_t protocol, uint32_t direction) {
    KAdvIpRule head;
    std::memset(&head, 0, sizeof(head));
    SetId(head.id, id);
    head.protocol = protocol;
    head.direction = direction;
    bytes_.assign((const uint8_t*)&head, (const uint8_t*)&head + sizeof(head));
  }
  // Points into bytes_, so adding a condition may leave an earlier result dangling; call it again
  // after each one.
  KAdvIpRule* head() { return (KAdvIpRule*)bytes_.data(); }
  AdvRule& Ports(uint16_t src, uint16_t dst) {
    head()->srcPort = src;
    head()->dstPort = dst;
    return *this;
  }
  AdvRule& MinPayload(uint16_t n) {
    head()->minPayload = n;
    return *this;
  }
  // A value condition (types 0-3) or a range (types 4-7); values little-endian.
  AdvRule& Value(uint32_t type, uint16_t offset, uint64_t value, uint64_t high = 0) {
    // The low two bits of the type pick the width: types 0 to 3 give 1, 2, 4 and 8 bytes, and 4 to
    // 7 repeat that.
    size_t width = (size_t)1 << (type & 3);
    // A range keeps its low bound in an 8-byte slot at 9 and its high bound at 17, whatever the
    // width. Type 6 has width 4 and so takes 21 bytes, while type 2 takes 13.
    size_t size = type <= 3 ? 9 + width : 17 + width;
    Bytes c(size, 0);
    Put(c, type, offset, (uint16_t)size);
    for (size_t i = 0; i < width; ++i) c[9 + i] = (uint8_t)(value >> (8 * i));
    if (type >= 4)
      for (size_t i = 0; i < width; ++i) c[17 + i] = (uint8_t)(high >> (8 * i));
    return Append(c);
  }
  AdvRule& String(uint16_t offset, const Bytes& text) {
    Bytes c(13 + text.size(), 0);
    // The size covers the 9-byte head, the 4-byte text length and the text: 4 characters give 17.
    Put(c, ADVCOND_BYTES, offset, (uint16_t)c.size());
    uint32_t n = (uint32_t)text.size();
    std::memcpy(&c[9], &n, 4);
    std::memcpy(&c[13], text.data(), text.size());
    return Append(c);
  }
  AdvRule& Untested(uint32_t type) {
    Bytes c(9, 0);
    Put(c, type, 0, 9);
    return Append(c);
  }
  // Appends the bytes unchecked. A countIncrement other than 1 makes the header's count disagree
  // with the conditions that follow.
  AdvRule& Raw(const Bytes& condition, uint16_t countIncrement = 1) {
    bytes_.insert(bytes_.end(), condition.begin(), condition.end());
    head()->conditionCount = (uint16_t)(head()->conditionCount + countIncrement);
    return *this;
  }
  const Bytes& bytes() const { return bytes_; }
  Bytes& bytes() { return bytes_; }

 private:
  // Writes the head shared by all conditions and leaves byte 4 alone. memcpy is used because the
  // fields at 5 and 7 are unaligned.
  static void Put(Bytes& c, uint32_t type, uint16_t offset, uint16_t size) {
    std::memcpy(&c[0], &type, 4);
    std::memcpy(&c[5], &offset, 2);
    std::memcpy(&c[7], &size, 2);
  }
  AdvRule& Append(const Bytes& c) { return Raw(c, 1); }
  Bytes bytes_;
};

inline KArpEntry ArpEntry(const std::vector<uint8_t>& mac, uint32_t netIp) {
  KArpEntry e;
  std::memcpy(e.mac, mac.data(), 6);
  e.ip = netIp;
  return e;
}

}  // namespace rules
