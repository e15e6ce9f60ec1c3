// The IP rule filter: ordered rule lists by protocol class and direction.
#pragma once

#include "rule_list.h"

// What the rules look at in one IPv4 packet (addresses and ports in host order).
struct KFlowInfo {
  ULONG Direction;
  ULONG Class;  // IPRULE_CLASS_*
  ULONG LocalIp;
  ULONG RemoteIp;
  USHORT LocalPort;
  USHORT RemotePort;
  UCHAR TcpFlags;
  UCHAR IcmpType;
  UCHAR IcmpCode;
  UCHAR IgmpType;
  ULONG IgmpGroup;
  bool Fragment;  // a fragment other than the first: no transport fields
};

class KIpFilter {
 public:
  enum PacketJudgement { NOT_JUDGED, JUDGE, DROP };

  void Init(KNdisFirewall* owner);
  NTSTATUS AddIpRule(const void* record, ULONG length);
  NTSTATUS RemoveIpRule(const void* id, ULONG length);
  NTSTATUS ClearIpRules();
  void SetPingMarker(const void* marker);
  int Filter(KAdapterBlock* adapter, const UCHAR* frame, ULONG length, ULONG direction);
  PacketJudgement ReadPacketData(const UCHAR* ip, ULONG length, ULONG direction,
                                 KFlowInfo* flow) const;

  // List order: UDP out, UDP in, TCP out, TCP in, ICMP out, ICMP in, IGMP out, IGMP in,
  // any-protocol out, any-protocol in.
  enum { LIST_COUNT = 10 };
  static ULONG ListIndex(ULONG ruleClass, bool outgoing);
  ULONG RuleCount(ULONG list) const { return (ULONG)Lists[list].Count; }

 private:
  static bool Match(const KIpRule* rule, ULONG listClass, const KFlowInfo& flow,
                    KFilterEvent* event);

  KRuleList Lists[LIST_COUNT];
  UCHAR PingMarker[16];
  KNdisFirewall* Owner;
};
