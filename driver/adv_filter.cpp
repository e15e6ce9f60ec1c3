/*
 * Matches the payload of TCP and UDP packets over IPv4 against stored rules and drops a packet on
 * the first match. AddIpRule checks a variable-length record with ConditionsFit and stores copies
 * in the lists for its protocol and direction; Filter picks its list the same way and runs
 * ConditionsHold on the entries. ConditionsHold does not check the record's bounds again, so a
 * record must pass ConditionsFit before it is stored. Init must run first: it prepares the lists
 * and sets the Owner that Filter reads.
 */
#include "adv_filter.h"

#include "firewall.h"

namespace {

const ULONG kConditionHead = 9;  // type, one byte, offset, size

ULONG Le(const UCHAR* p, ULONG width) {
  ULONG v = 0;
  for (ULONG i = 0; i < width; ++i) v |= (ULONG)p[i] << (8 * i);
  return v;
}

ULONGLONG Le64(const UCHAR* p, ULONG width) {
  ULONGLONG v = 0;
  for (ULONG i = 0; i < width; ++i) v |= (ULONGLONG)p[i] << (8 * i);
  return v;
}

// Payload numbers are read in network order while the rule's are little-endian: payload bytes 01
// 02 give 258 and match a rule value stored as 02 01.
ULONGLONG Be64(const UCHAR* p, ULONG width) {
  ULONGLONG v = 0;
  for (ULONG i = 0; i < width; ++i) v = (v << 8) | p[i];
  return v;
}

// Width of the tested value for types 0-7, else 0.
ULONG TypeWidth(ULONG type) {
  // The low two bits pick the width, so a range type shares it with the equality type four below:
  // 1 and 5 both give 2.
  switch (type & 3) {
    case 0:
      return type <= 7 ? 1 : 0;
    case 1:
      return type <= 7 ? 2 : 0;
    case 2:
      return type <= 7 ? 4 : 0;
    default:
      return type <= 7 ? 8 : 0;
  }
}

}  // namespace

void KAdvIpFilter::Init(KNdisFirewall* owner) {
  Owner = owner;
  for (ULONG i = 0; i < LIST_COUNT; ++i) Lists[i].Init();
}

bool KAdvIpFilter::ConditionsFit(const UCHAR* rule, ULONG length) {
  if (length < KADV_RULE_HEAD_SIZE) return false;
  ULONG count = Le(rule + 2, 2);
  ULONG pos = KADV_RULE_HEAD_SIZE;
  for (ULONG i = 0; i < count; ++i) {
    // pos <= length holds here; every test subtracts from what remains.
    ULONG remaining = length - pos;
    if (remaining < kConditionHead) return false;
    const UCHAR* c = rule + pos;
    ULONG type = Le(c, 4);
    ULONG size = Le(c + 7, 2);
    ULONG width = TypeWidth(type);
    if (type <= 3) {
      if (remaining - kConditionHead < width) return false;
    } else if (type <= 7) {
      // A range keeps its lower bound in an eight-byte slot at 9 and its upper bound at 17, so
      // type 5 needs 17 + 2 = 19 bytes.
      if (remaining < 17 || remaining - 17 < width) return false;
    } else if (type == ADVCOND_BYTES) {
      if (remaining < 13) return false;
      ULONG n = Le(c + 9, 4);
      if (n > remaining - 13) return false;
    }
    // size alone leads to the next condition; holding it to what remains keeps pos <= length,
    // without which the next subtraction would wrap.
    if (size > remaining) return false;
    pos += size;
  }
  return true;
}

bool KAdvIpFilter::ConditionsHold(const UCHAR* rule, const UCHAR* payload, ULONG payloadLength) {
  ULONG count = Le(rule + 2, 2);
  ULONG minPayload = Le(rule + 56, 2);
  // ConditionsFit accepts a rule without conditions, but here it matches nothing, and an empty
  // payload matches no rule.
  if (payloadLength == 0 || payloadLength < minPayload || count == 0) return false;
  ULONG pos = KADV_RULE_HEAD_SIZE;
  for (ULONG i = 0; i < count; ++i) {
    const UCHAR* c = rule + pos;
    ULONG type = Le(c, 4);
    ULONG offset = Le(c + 5, 2);
    ULONG size = Le(c + 7, 2);
    pos += size;
    if (type <= 7) {
      ULONG width = TypeWidth(type);
      // Testing offset first keeps the subtraction from wrapping. With 10 payload bytes and offset
      // 8, two remain, so a four-byte value fails the rule.
      if (offset > payloadLength || width > payloadLength - offset) return false;
      ULONGLONG value = Be64(payload + offset, width);
      if (type <= 3) {
        if (value != Le64(c + 9, width)) return false;
      } else {
        if (value < Le64(c + 9, width) || value > Le64(c + 17, width)) return false;
      }
    } else if (type == ADVCOND_BYTES) {
      ULONG n = Le(c + 9, 4);
      if (offset > payloadLength || n > payloadLength - offset) return false;
      for (ULONG k = 0; k < n; ++k)
        if (payload[offset + k] != c[13 + k]) return false;
    } else {
      // No test: the previous result stands, and as the first condition it fails.
      if (i == 0) return false;
    }
  }
  return true;
}

NTSTATUS KAdvIpFilter::AddIpRule(const void* record, ULONG length) {
  if (!record || length < KADV_RULE_HEAD_SIZE) return NG_STATUS_INVALID_PARAMETER;
  const UCHAR* bytes = (const UCHAR*)record;
  if (!ConditionsFit(bytes, length)) return NG_STATUS_INVALID_PARAMETER;
  const KAdvIpRule* rule = (const KAdvIpRule*)record;
  ULONG direction = rule->direction;
  // A direction outside the range is reported as success though nothing is stored; a malformed
  // record has already been refused above.
  if (direction < NDISGATE_DIR_OUT || direction > NDISGATE_DIR_BOTH) return NG_STATUS_SUCCESS;
  ULONG base;
  if (rule->protocol == ADVRULE_PROTO_UDP)
    base = 0;
  else if (rule->protocol == ADVRULE_PROTO_TCP)
    base = 2;
  else
    return NG_STATUS_INVALID_PARAMETER;

  // Both copies of a both-ways rule exist before either is appended; each is the whole
  // record as it was added.
  KRuleEntry* out = NULL;
  KRuleEntry* in = NULL;
  if (direction & NDISGATE_DIR_OUT) out = KRuleEntry::Copy(bytes, length, rule->id);
  if (direction & NDISGATE_DIR_IN) in = KRuleEntry::Copy(bytes, length, rule->id);
  // If either copy fails, the other is freed, so a both-ways rule is never stored for one
  // direction only.
  if (((direction & NDISGATE_DIR_OUT) && !out) || ((direction & NDISGATE_DIR_IN) && !in)) {
    if (out) KRuleEntry::Free(out);
    if (in) KRuleEntry::Free(in);
    return NG_STATUS_INVALID_PARAMETER;
  }
  if (out) Lists[base].Append(out);
  if (in) Lists[base + 1].Append(in);
  return NG_STATUS_SUCCESS;
}

NTSTATUS KAdvIpFilter::RemoveIpRule(const void* id, ULONG length) {
  return RemoveRuleFromLists(Lists, LIST_COUNT, id, length);
}

NTSTATUS KAdvIpFilter::ClearRules() {
  for (ULONG i = 0; i < LIST_COUNT; ++i) Lists[i].Clear();
  return NG_STATUS_SUCCESS;
}

int KAdvIpFilter::Filter(KAdapterBlock* adapter, const UCHAR* frame, ULONG length,
                         ULONG direction) {
  UNREFERENCED_PARAMETER(adapter);
  if (!(Owner->ModuleMask & MODULE_ADV)) return VERDICT_NONE;
  ULONG offset;
  if (!FindIpv4Header(frame, length, &offset)) return VERDICT_NONE;
  const UCHAR* ip = frame + offset;
  ULONG part = length - offset;  // the IPv4 part of the frame

  UCHAR protocol = ip[9];
  if (protocol != 6 && protocol != 17) return VERDICT_NONE;
  ULONG h = (ip[0] & 0x0F) * 4;
  if (h < 20 || h > part) return VERDICT_NONE;
  if (ReadBe16(ip + 6) & 0x1FFF) return VERDICT_NONE;  // no transport header in later fragments

  ULONG headers;
  if (protocol == 6) {
    if (part - h < 20) return VERDICT_NONE;
    ULONG dataOffset = (ip[h + 12] >> 4) * 4;
    if (dataOffset < 20 || dataOffset > part - h) return VERDICT_NONE;
    headers = h + dataOffset;
  } else {
    if (part - h < 8) return VERDICT_NONE;
    headers = h + 8;
  }
  // Ethernet pads short frames: the IP total length ends the payload when it is shorter.
  ULONG total = ReadBe16(ip + 2);
  // A 60-byte frame leaves 46 bytes after a 14-byte Ethernet header; a UDP packet with total
  // length 33 and a 20-byte IP header cuts the payload to 5. A total below the headers is ignored
  // and the frame's length stands.
  if (total >= headers && total < part) part = total;
  if (part <= headers) return VERDICT_NONE;

  USHORT sourcePort = ReadBe16(ip + h);
  USHORT destinationPort = ReadBe16(ip + h + 2);
  const UCHAR* payload = ip + headers;
  ULONG payloadLength = part - headers;

  // Must agree with the list choice in AddIpRule: a received TCP packet gives 2 + 1 = 3.
  ULONG index = (protocol == 17 ? 0 : 2) + (direction == DIRECTION_SEND ? 0 : 1);
  KRuleList& list = Lists[index];
  UCHAR id[16];
  bool matched = false;
  KIRQL irql;
  KeAcquireSpinLock(&list.Lock, &irql);
  for (PLIST_ENTRY link = list.Head.Flink; link != &list.Head; link = link->Flink) {
    KRuleEntry* entry = CONTAINING_RECORD(link, KRuleEntry, Link);
    const KAdvIpRule* rule = (const KAdvIpRule*)entry->Rule;
    // A port of zero in the rule accepts any port.
    if (rule->dstPort && rule->dstPort != destinationPort) continue;
    if (rule->srcPort && rule->srcPort != sourcePort) continue;
    if (!ConditionsHold(entry->Rule, payload, payloadLength)) continue;
    // The id is copied under the lock because the entry may leave the list once it is released;
    // the event is then reported without holding the lock.
    RtlCopyMemory(id, entry->Id, 16);
    matched = true;
    break;
  }
  KeReleaseSpinLock(&list.Lock, irql);

  if (!matched) return VERDICT_NONE;
  KFilterEvent event;
  RtlZeroMemory(&event, sizeof(event));
  RtlCopyMemory(event.id, id, 16);
  event.reason = ADV_REASON_PATTERN;
  Owner->ReportAdvRuleEvent(&event);
  return VERDICT_DROP;
}
