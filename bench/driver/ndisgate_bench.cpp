// Frames per second through the engine's receive path (counting, the payload-pattern filter
// and the IP rule filter, no events), in user mode over the kernel shim, for rule lists of
// 0, 10, 100 and 1,000 rules and 0 or 100 payload patterns, with 64- and 1,500-byte frames
// alternating; against a loop that only copies the same frames (the floor).
//   scripts/wine-run build/bin/ndisgate_bench.exe
#include <cstdio>
#include <cstring>
#include <vector>

#include "bench.h"
#include "firewall.h"
#include "shim_control.h"

namespace {

using Bytes = std::vector<uint8_t>;

const wchar_t kService[] = L"\\REGISTRY\\MACHINE\\SYSTEM\\CurrentControlSet\\Services\\NdisGate";

void Put16(Bytes& b, size_t at, uint16_t v) {
  b[at] = (uint8_t)(v >> 8);
  b[at + 1] = (uint8_t)v;
}

// An incoming TCP segment of `size` bytes on the wire, from port 443 to 50000.
Bytes TcpFrame(size_t size) {
  Bytes f(size, 0x5A);
  const uint8_t dst[6] = {0x00, 0x0C, 0x29, 0x11, 0x22, 0x30},
                src[6] = {0x00, 0x50, 0x56, 0xAA, 0xBB, 0xCC};
  std::memcpy(&f[0], dst, 6);
  std::memcpy(&f[6], src, 6);
  Put16(f, 12, 0x0800);
  f[14] = 0x45;
  Put16(f, 16, (uint16_t)(size - 14));
  f[22] = 64;
  f[23] = 6;
  const uint8_t from[4] = {93, 184, 216, 34}, to[4] = {192, 168, 1, 10};
  std::memcpy(&f[26], from, 4);
  std::memcpy(&f[30], to, 4);
  Put16(f, 34, 443);
  Put16(f, 36, 50000);
  f[46] = 0x50;
  f[47] = 0x18;
  return f;
}

NTSTATUS Ioctl(ULONG code, const void* in, ULONG length) {
  return shim::DeviceIoctl(code, in, length, nullptr, 0).status;
}

// IP rules in the list the frames meet, none of which matches: every one is tested.
void AddIpRules(int n) {
  for (int i = 0; i < n; ++i) {
    KIpRule r;
    std::memset(&r, 0, sizeof(r));
    std::memcpy(r.id, &i, sizeof(i));
    r.ruleClass = IPRULE_CLASS_TCP;
    r.direction = NDISGATE_DIR_IN;
    r.action = IPRULE_ACTION_DROP;
    r.remotePort.u.mode = IPRULE_MODE_EQUAL;
    r.remotePort.low = (uint16_t)(1000 + i);
    Ioctl(IOCTL_NDISGATE_ADD_IP_RULE, &r, sizeof(r));
  }
}

// Payload patterns for TCP in whose first condition fails on these frames.
void AddPatterns(int n) {
  for (int i = 0; i < n; ++i) {
    Bytes rule(70 + 13, 0);
    KAdvIpRule* head = (KAdvIpRule*)rule.data();
    head->conditionCount = 1;
    head->protocol = ADVRULE_PROTO_TCP;
    head->direction = NDISGATE_DIR_IN;
    std::memcpy(head->id, &i, sizeof(i));
    uint32_t type = ADVCOND_EQ32;
    uint16_t offset = (uint16_t)(i % 8), size = 13;
    uint32_t value = 0x01020304u + (uint32_t)i;
    std::memcpy(&rule[70], &type, 4);
    std::memcpy(&rule[75], &offset, 2);
    std::memcpy(&rule[77], &size, 2);
    std::memcpy(&rule[79], &value, 4);
    Ioctl(IOCTL_NDISGATE_ADD_ADV_RULE, rule.data(), (ULONG)rule.size());
  }
}

}  // namespace

int main() {
  shim::ResetAll();
  shim::RegCreateKey(kService);
  if (shim::ndis().LoadDriver(kService) != 0) return 1;
  shim::LowerAdapter* lower = shim::ndis().AddAdapter(L"{BE4C4000-0000-0000-0000-000000000001}");
  if (shim::ndis().Bind(lower) != 0 || !g_Ndisgate.Engine) return 1;
  KNdisFirewall* engine = g_Ndisgate.Engine;
  KAdapterBlock* block = (KAdapterBlock*)lower->protocolContext;
  shim::DeviceCreate(shim::MakeToken({L"S-1-5-32-544"}));
  uint32_t mask = MODULE_IP | MODULE_ADV;
  Ioctl(IOCTL_NDISGATE_SET_MODULE_MASK, &mask, 4);

  // Alternating small and full-size frames, each a packet of two buffers as a NIC gives them.
  std::vector<PNDIS_PACKET> packets;
  for (int i = 0; i < 64; ++i)
    packets.push_back(shim::MakePacket(TcpFrame(i % 2 ? 1514 : 64), {54}));
  const long kBatch = 256;

  double floor = bench::Run(
      "copy only (64/1514 mix)",
      [&](long n) {
        shim::AtDispatch d;
        for (long k = 0; k < n; ++k) {
          PNDIS_PACKET p = packets[k % packets.size()];
          UINT total = 0;
          PNDIS_BUFFER b = nullptr;
          NdisQueryPacket(p, nullptr, nullptr, &b, &total);
          PUCHAR copy = (PUCHAR)ExAllocatePoolWithTag(NonPagedPool, total, NDISGATE_TAG);
          for (UINT at = 0; b; b = b->Next) {
            std::memcpy(copy + at, b->VirtualAddress, b->Length);
            at += b->Length;
          }
          ExFreePoolWithTag(copy, NDISGATE_TAG);
        }
      },
      1.0, kBatch);

  int added = 0, patterns = 0;
  double rate0 = 0, rate1000 = 0, rate100p = 0;
  for (int patternCount : {0, 100}) {
    for (int ruleCount : {0, 10, 100, 1000}) {
      AddIpRules(ruleCount - added);
      added = ruleCount;
      AddPatterns(patternCount - patterns);
      patterns = patternCount;
      char name[96];
      std::snprintf(name, sizeof(name), "receive path, %d IP rules, %d patterns", ruleCount,
                    patternCount);
      double rate = bench::Run(
          name,
          [&](long n) {
            shim::AtDispatch d;
            for (long k = 0; k < n; ++k)
              engine->FilterPacket(block, packets[k % packets.size()], DIRECTION_RECEIVE);
          },
          1.0, kBatch);
      bench::Ratio(name, rate, floor);
      if (patternCount == 0 && ruleCount == 0) rate0 = rate;
      if (patternCount == 0 && ruleCount == 1000) rate1000 = rate;
      if (patternCount == 100 && ruleCount == 0) rate100p = rate;
    }
    Ioctl(IOCTL_NDISGATE_CLEAR_IP_RULES, nullptr, 0);
    added = 0;
  }

  // What one more rule costs each frame.
  if (rate0 > 0 && rate1000 > 0)
    std::printf("%-48s %14.1f ns\n", "per IP rule and frame",
                (1e9 / rate1000 - 1e9 / rate0) / 1000);
  if (rate0 > 0 && rate100p > 0)
    std::printf("%-48s %14.1f ns\n", "per payload pattern and frame",
                (1e9 / rate100p - 1e9 / rate0) / 100);

  for (auto* p : packets) shim::FreePacket(p);
  shim::ndis().Unbind(lower);
  shim::ndis().UnloadDriver();
  return shim::BugChecks().empty() ? 0 : 2;
}
