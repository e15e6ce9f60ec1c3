/*
 * Judges IPv4 frames against ordered rule lists, one for each pairing of protocol class and
 * direction. Filter finds the IP header, ReadPacketData reduces the packet to a KFlowInfo, and the
 * flow's class and direction pick the single list that is walked. The first rule that matches
 * decides. Because only one list is walked per frame, AddIpRule copies an any-protocol rule into
 * every list of its direction. Each walk holds that list's spin lock, while the ping marker is
 * shared without one. Init has to run before anything else, since Filter reads the module mask
 * through Owner.
 */
#include "ip_filter.h"

#include "firewall.h"

void KIpFilter::Init(KNdisFirewall* owner) {
  Owner = owner;
  for (ULONG i = 0; i < LIST_COUNT; ++i) Lists[i].Init();
  RtlZeroMemory(PingMarker, sizeof(PingMarker));
}

// Even indexes are outgoing and odd ones incoming: incoming TCP is 2 + 1 = 3. A class without its
// own case shares the any-protocol pair, 8 and 9. The order must stay in step with the list order
// given in the header.
ULONG KIpFilter::ListIndex(ULONG ruleClass, bool outgoing) {
  ULONG base;
  switch (ruleClass) {
    case IPRULE_CLASS_UDP:
      base = 0;
      break;
    case IPRULE_CLASS_TCP:
      base = 2;
      break;
    case IPRULE_CLASS_ICMP:
      base = 4;
      break;
    case IPRULE_CLASS_IGMP:
      base = 6;
      break;
    default:
      base = 8;
      break;
  }
  return base + (outgoing ? 0 : 1);
}

// The record must be exactly one KIpRule. Success does not prove that a rule was stored, because
// an unknown class or direction is accepted and ignored.
NTSTATUS KIpFilter::AddIpRule(const void* record, ULONG length) {
  if (!record || length != sizeof(KIpRule)) return NG_STATUS_INVALID_PARAMETER;
  const KIpRule* rule = (const KIpRule*)record;
  ULONG ruleClass = rule->ruleClass;
  ULONG direction = rule->direction;
  if (ruleClass > IPRULE_CLASS_IGMP || direction < NDISGATE_DIR_OUT ||
      direction > NDISGATE_DIR_BOTH)
    return NG_STATUS_SUCCESS;  // accepted, adds nothing

  // Cannot overflow: the largest case, an any-protocol rule for both directions, takes 5 lists in
  // each of 2 passes, which is exactly LIST_COUNT.
  ULONG targets[LIST_COUNT];
  ULONG count = 0;
  for (int pass = 0; pass < 2; ++pass) {
    bool outgoing = pass == 0;
    if (outgoing ? !(direction & NDISGATE_DIR_OUT) : !(direction & NDISGATE_DIR_IN)) continue;
    if (ruleClass == IPRULE_CLASS_ANY) {
      // An address rule applies to every protocol: one copy in each list of the direction.
      targets[count++] = ListIndex(IPRULE_CLASS_ANY, outgoing);
      targets[count++] = ListIndex(IPRULE_CLASS_ICMP, outgoing);
      targets[count++] = ListIndex(IPRULE_CLASS_IGMP, outgoing);
      targets[count++] = ListIndex(IPRULE_CLASS_TCP, outgoing);
      targets[count++] = ListIndex(IPRULE_CLASS_UDP, outgoing);
    } else {
      targets[count++] = ListIndex(ruleClass, outgoing);
    }
  }

  // Every copy first, so that a failure leaves the lists as they were.
  KRuleEntry* entries[LIST_COUNT];
  for (ULONG i = 0; i < count; ++i) {
    entries[i] = KRuleEntry::Copy(rule, sizeof(KIpRule), rule->id);
    if (!entries[i]) {
      for (ULONG j = 0; j < i; ++j) KRuleEntry::Free(entries[j]);
      return NG_STATUS_INSUFFICIENT_RESOURCES;
    }
  }
  for (ULONG i = 0; i < count; ++i) Lists[targets[i]].Append(entries[i]);
  return NG_STATUS_SUCCESS;
}

NTSTATUS KIpFilter::RemoveIpRule(const void* id, ULONG length) {
  // All lists are passed because one any-protocol rule has copies under the same id in several of
  // them.
  return RemoveRuleFromLists(Lists, LIST_COUNT, id, length);
}

NTSTATUS KIpFilter::ClearIpRules() {
  for (ULONG i = 0; i < LIST_COUNT; ++i) Lists[i].Clear();
  return NG_STATUS_SUCCESS;
}

// Takes 16 bytes from marker. Setting all of them to zero turns the ping exemption in
// ReadPacketData off.
void KIpFilter::SetPingMarker(const void* marker) {
  // Written without a lock: a frame judged meanwhile may see part of the old marker.
  RtlCopyMemory(PingMarker, marker, sizeof(PingMarker));
}

// Here ip points at the IP header and length excludes the link header. NOT_JUDGED makes Filter
// abstain, DROP discards the frame without looking at rules, and JUDGE means that flow is filled
// for Match.
KIpFilter::PacketJudgement KIpFilter::ReadPacketData(const UCHAR* ip, ULONG length, ULONG direction,
                                                     KFlowInfo* flow) const {
  RtlZeroMemory(flow, sizeof(*flow));
  if (length < 20) return NOT_JUDGED;
  ULONG ihl = ip[0] & 0x0F;
  if (ihl < 5) return NOT_JUDGED;
  ULONG h = ihl * 4;
  if (h > length) return NOT_JUDGED;
  // Ethernet pads short frames: the IP total length ends the packet when it is shorter, so
  // padding is never read as transport fields (a tiny fragment would pass for a whole one).
  ULONG total = ReadBe16(ip + 2);
  // A 60-byte Ethernet frame leaves 46 bytes after its 14-byte header; with a total length of 40,
  // the last 6 are padding and are cut off. A total smaller than the header is ignored, and one
  // larger than the data never extends length.
  if (total >= h && total < length) length = total;

  flow->Direction = direction;
  ULONG source = ReadBe32(ip + 12);
  ULONG destination = ReadBe32(ip + 16);
  bool outgoing = direction == DIRECTION_SEND;
  // Rules speak of local and remote, not source and destination, so the two ends swap with the
  // direction. The ports below follow the same rule.
  flow->LocalIp = outgoing ? source : destination;
  flow->RemoteIp = outgoing ? destination : source;

  ULONG fragmentOffset = ReadBe16(ip + 6) & 0x1FFF;
  bool moreFragments = (ip[6] & 0x20) != 0;
  UCHAR protocol = ip[9];

  if (fragmentOffset != 0) {
    // Later fragments carry payload where the transport header would be: only address
    // rules can judge them.
    switch (protocol) {
      case 17:
        flow->Class = IPRULE_CLASS_UDP;
        break;
      case 6:
        flow->Class = IPRULE_CLASS_TCP;
        break;
      case 1:
        flow->Class = IPRULE_CLASS_ICMP;
        break;
      case 2:
        flow->Class = IPRULE_CLASS_IGMP;
        break;
      default:
        flow->Class = IPRULE_CLASS_ANY;
        break;
    }
    // The class still selects that protocol's list, but with this flag set Match accepts only the
    // any-protocol copies in it.
    flow->Fragment = true;
    return JUDGE;
  }

  const UCHAR* t = ip + h;
  ULONG remaining = length - h;
  switch (protocol) {
    case 17:
      if (remaining < 8) return NOT_JUDGED;
      flow->Class = IPRULE_CLASS_UDP;
      flow->LocalPort = outgoing ? ReadBe16(t) : ReadBe16(t + 2);
      flow->RemotePort = outgoing ? ReadBe16(t + 2) : ReadBe16(t);
      return JUDGE;
    case 6: {
      // A first fragment too short for the TCP header would hide its ports and flags.
      if (moreFragments && remaining < 20) return DROP;
      if (remaining < 20) return NOT_JUDGED;
      // A first fragment may leave the options to the next one, which meets only address
      // rules; its ports and flags are here, so it is judged by them.
      ULONG dataOffset = (t[12] >> 4) * 4;
      // A t[12] of 0x80 gives a 32-byte header. With 24 bytes present, a whole packet is malformed
      // and left unjudged, while a first fragment goes on to the rules.
      if (dataOffset > remaining && !moreFragments) return NOT_JUDGED;
      flow->Class = IPRULE_CLASS_TCP;
      flow->TcpFlags = t[13] & 0x3F;
      flow->LocalPort = outgoing ? ReadBe16(t) : ReadBe16(t + 2);
      flow->RemotePort = outgoing ? ReadBe16(t + 2) : ReadBe16(t);
      return JUDGE;
    }
    case 1: {
      if (remaining < 8) return NOT_JUDGED;
      flow->Class = IPRULE_CLASS_ICMP;
      flow->IcmpType = t[0];
      flow->IcmpCode = t[1];
      // 24 bytes are the 8-byte ICMP header plus the 16-byte marker that follows it.
      if (remaining >= 24) {
        UCHAR marker[16];
        // The local copy lets the zero test and the comparison work on the same bytes even if
        // SetPingMarker runs meanwhile.
        RtlCopyMemory(marker, PingMarker, sizeof(marker));
        bool zero = true;
        for (int i = 0; i < 16; ++i)
          if (marker[i]) zero = false;
        if (!zero) {
          bool same = true;
          for (int i = 0; i < 16; ++i)
            if (t[8 + i] != marker[i]) same = false;
          if (same) return NOT_JUDGED;  // the client's own ping
        }
      }
      return JUDGE;
    }
    case 2:
      if (remaining < 8) return NOT_JUDGED;
      flow->Class = IPRULE_CLASS_IGMP;
      flow->IgmpType = t[0] >> 4;
      flow->IgmpGroup = ReadBe32(t + 4);
      return JUDGE;
    default:
      flow->Class = IPRULE_CLASS_ANY;
      return JUDGE;
  }
}

// Addresses are compared in host order, so ranges follow numeric order. Both ends are included, a
// range with low above high matches nothing, and so does an unknown mode.
static bool AddressHolds(const KIpAddrCond& c, ULONG address) {
  switch (c.mode) {
    case IPRULE_MODE_ANY:
      return true;
    case IPRULE_MODE_EQUAL:
      return address == c.low;
    case IPRULE_MODE_RANGE:
      return c.low <= address && address <= c.high;
    default:
      return false;
  }
}

static bool PortHolds(const KIpPortCond& c, USHORT port) {
  switch (c.u.mode) {
    case IPRULE_MODE_ANY:
      return true;
    case IPRULE_MODE_EQUAL:
      return port == c.low;
    case IPRULE_MODE_RANGE:
      return c.low <= port && port <= c.high;
    default:
      return false;
  }
}

// The event is meaningful only when this returns true, and its id is left zero for Filter to fill
// in.
bool KIpFilter::Match(const KIpRule* rule, ULONG listClass, const KFlowInfo& flow,
                      KFilterEvent* event) {
  if (!AddressHolds(rule->localAddr, flow.LocalIp) ||
      !AddressHolds(rule->remoteAddr, flow.RemoteIp))
    return false;
  // An any-protocol rule sitting in the TCP list must not be tested for ports or flags, so the
  // rule's own class wins over the list's and is also what the event reports.
  ULONG eventClass = rule->ruleClass == IPRULE_CLASS_ANY ? IPRULE_CLASS_ANY : listClass;
  if (eventClass != IPRULE_CLASS_ANY && flow.Fragment) return false;

  RtlZeroMemory(event, sizeof(*event));
  switch (eventClass) {
    case IPRULE_CLASS_TCP:
      if (!PortHolds(rule->localPort, flow.LocalPort) ||
          !PortHolds(rule->remotePort, flow.RemotePort))
        return false;
      // The flags are compared as an exact set, not as a minimum: a rule with 0x02 does not match
      // a packet with 0x12.
      if ((rule->tcpFlags & IPRULE_TCPFLAGS_CHECK) &&
          (flow.TcpFlags & 0x3F) != (rule->tcpFlags & 0x3F))
        return false;
      event->detail.ip.localPort = flow.LocalPort;
      event->detail.ip.remotePort = flow.RemotePort;
      event->detail.ip.tcpFlags = flow.TcpFlags;
      break;
    case IPRULE_CLASS_UDP:
      if (!PortHolds(rule->localPort, flow.LocalPort) ||
          !PortHolds(rule->remotePort, flow.RemotePort))
        return false;
      event->detail.ip.localPort = flow.LocalPort;
      event->detail.ip.remotePort = flow.RemotePort;
      break;
    case IPRULE_CLASS_ICMP: {
      // ICMP rules keep type and code in the storage of the local port condition; 0xFF in either
      // matches every value.
      UCHAR type = rule->localPort.u.icmp.icmpType;
      UCHAR code = rule->localPort.u.icmp.icmpCode;
      if (code != 0xFF && code != flow.IcmpCode) return false;
      if (type != 0xFF && type != flow.IcmpType) return false;
      event->detail.icmp.type = flow.IcmpType;
      event->detail.icmp.code = flow.IcmpCode;
      break;
    }
    default:  // any protocol and IGMP: addresses only
      break;
  }
  event->ruleClass = (UCHAR)eventClass;
  event->localIp = flow.LocalIp;
  event->remoteIp = flow.RemoteIp;
  event->direction = flow.Direction;
  event->action = rule->action;
  event->reason = 0;
  return true;
}

int KIpFilter::Filter(KAdapterBlock* adapter, const UCHAR* frame, ULONG length, ULONG direction) {
  UNREFERENCED_PARAMETER(adapter);
  if (!(Owner->ModuleMask & MODULE_IP) || !frame || length < 14) return VERDICT_NONE;
  ULONG offset;
  if (!FindIpv4Header(frame, length, &offset)) return VERDICT_NONE;

  KFlowInfo flow;
  PacketJudgement judgement = ReadPacketData(frame + offset, length - offset, direction, &flow);
  if (judgement == NOT_JUDGED) return VERDICT_NONE;
  if (judgement == DROP) return VERDICT_DROP;

  ULONG index = ListIndex(flow.Class, direction == DIRECTION_SEND);
  KRuleList& list = Lists[index];
  KFilterEvent event;
  bool matched = false;
  ULONG action = 0;
  KIRQL irql;
  // The lock is held until the id and action have been copied out, since the entry may be removed
  // once it is released. The report below uses only those copies.
  KeAcquireSpinLock(&list.Lock, &irql);
  for (PLIST_ENTRY link = list.Head.Flink; link != &list.Head; link = link->Flink) {
    KRuleEntry* entry = CONTAINING_RECORD(link, KRuleEntry, Link);
    const KIpRule* rule = (const KIpRule*)entry->Rule;
    if (Match(rule, flow.Class, flow, &event)) {
      RtlCopyMemory(event.id, entry->Id, 16);
      action = rule->action;
      matched = true;
      break;
    }
  }
  KeReleaseSpinLock(&list.Lock, irql);

  if (!matched) return VERDICT_NONE;
  // Any bit in the action's low byte other than the drop bit asks for a report, whether or not the
  // frame is dropped.
  if ((action & 0xFF) & ~IPRULE_ACTION_DROP) Owner->ReportIpRuleEvent(&event);
  // A match without the drop bit is a decision to pass, unlike VERDICT_NONE, which leaves the
  // frame to the next filter.
  return (action & IPRULE_ACTION_DROP) ? VERDICT_DROP : VERDICT_PASS;
}
