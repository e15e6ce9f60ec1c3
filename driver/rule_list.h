// A spin-locked list of filter rules with its entry count.
#pragma once

#include "ndisgate.h"

struct KRuleList {
  LIST_ENTRY Head;  // oldest first
  KSPIN_LOCK Lock;
  volatile LONG Count;

  void Init() {
    InitializeListHead(&Head);
    KeInitializeSpinLock(&Lock);
    Count = 0;
  }
};

inline bool IdEqual(const UCHAR* a, const UCHAR* b) {
  for (int i = 0; i < 16; ++i)
    if (a[i] != b[i]) return false;
  return true;
}

// Locates the IPv4 header of an Ethernet or PPPoE-session frame; false when the frame
// carries no IPv4 packet the filters judge.
inline bool FindIpv4Header(const UCHAR* frame, ULONG length, ULONG* offset) {
  if (!frame || length < 14) return false;
  if (frame[12] == 0x08 && frame[13] == 0x00) {
    if (length < 34) return false;
    *offset = 14;
    return true;
  }
  if (frame[12] == 0x88 && frame[13] == 0x64) {
    if (length < 42) return false;
    if (frame[20] != 0x00 || frame[21] != 0x21) return false;
    *offset = 22;
    return true;
  }
  return false;
}
