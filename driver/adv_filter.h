// The payload-pattern filter: TCP and UDP rules with conditions on payload bytes.
#pragma once

#include "rule_list.h"

class KAdvIpFilter {
 public:
  void Init(KNdisFirewall* owner);
  NTSTATUS AddIpRule(const void* record, ULONG length);
  NTSTATUS RemoveIpRule(const void* id, ULONG length);
  NTSTATUS ClearRules();
  int Filter(KAdapterBlock* adapter, const UCHAR* frame, ULONG length, ULONG direction);

  // Whether every condition of the rule lies inside its `length` bytes.
  static bool ConditionsFit(const UCHAR* rule, ULONG length);
  // The condition test of one stored rule against a payload.
  static bool ConditionsHold(const UCHAR* rule, const UCHAR* payload, ULONG payloadLength);

  // List order: UDP out, UDP in, TCP out, TCP in.
  enum { LIST_COUNT = 4 };
  ULONG RuleCount(ULONG list) const { return (ULONG)Lists[list].Count; }

 private:
  KRuleList Lists[LIST_COUNT];
  KNdisFirewall* Owner;
};
