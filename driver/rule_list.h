// A spin-locked list of filter rules with its entry count.
#pragma once

#include "ndisgate.h"

inline bool IdEqual(const UCHAR* a, const UCHAR* b) {
  for (int i = 0; i < 16; ++i)
    if (a[i] != b[i]) return false;
  return true;
}

// One rule in a list: its id and the driver's own copy of the record.
struct KRuleEntry {
  LIST_ENTRY Link;
  UCHAR Id[16];
  PUCHAR Rule;

  // A copy of `length` bytes of the record; null when memory is short.
  static KRuleEntry* Copy(const void* record, ULONG length, const UCHAR* id) {
    KRuleEntry* entry =
        (KRuleEntry*)ExAllocatePoolWithTag(NonPagedPool, sizeof(KRuleEntry), NDISGATE_TAG);
    if (!entry) return NULL;
    entry->Rule = (PUCHAR)ExAllocatePoolWithTag(NonPagedPool, length, NDISGATE_TAG);
    if (!entry->Rule) {
      ExFreePoolWithTag(entry, NDISGATE_TAG);
      return NULL;
    }
    RtlCopyMemory(entry->Rule, record, length);
    RtlCopyMemory(entry->Id, id, 16);
    return entry;
  }
  static void Free(KRuleEntry* entry) {
    ExFreePoolWithTag(entry->Rule, NDISGATE_TAG);
    ExFreePoolWithTag(entry, NDISGATE_TAG);
  }
};

struct KRuleList {
  LIST_ENTRY Head;  // oldest first
  KSPIN_LOCK Lock;
  volatile LONG Count;

  void Init() {
    InitializeListHead(&Head);
    KeInitializeSpinLock(&Lock);
    Count = 0;
  }

  void Append(KRuleEntry* entry) {
    KIRQL irql;
    KeAcquireSpinLock(&Lock, &irql);
    InsertTailList(&Head, &entry->Link);
    InterlockedIncrement(&Count);
    KeReleaseSpinLock(&Lock, irql);
  }

  // Removes and frees the oldest entry with the id; whether there was one.
  bool RemoveFirst(const UCHAR* id) {
    KRuleEntry* found = NULL;
    KIRQL irql;
    KeAcquireSpinLock(&Lock, &irql);
    for (PLIST_ENTRY link = Head.Flink; link != &Head; link = link->Flink) {
      KRuleEntry* entry = CONTAINING_RECORD(link, KRuleEntry, Link);
      if (IdEqual(entry->Id, id)) {
        RemoveEntryList(link);
        InterlockedDecrement(&Count);
        found = entry;
        break;
      }
    }
    KeReleaseSpinLock(&Lock, irql);
    if (found) KRuleEntry::Free(found);
    return found != NULL;
  }

  // Empties the list; the entries are freed after the lock is released.
  void Clear() {
    LIST_ENTRY taken;
    InitializeListHead(&taken);
    KIRQL irql;
    KeAcquireSpinLock(&Lock, &irql);
    while (!IsListEmpty(&Head)) InsertTailList(&taken, RemoveHeadList(&Head));
    InterlockedExchange(&Count, 0);
    KeReleaseSpinLock(&Lock, irql);
    while (!IsListEmpty(&taken))
      KRuleEntry::Free(CONTAINING_RECORD(RemoveHeadList(&taken), KRuleEntry, Link));
  }
};

// Removes the oldest entry with the 16-byte id from each list: 0 when any held one.
inline NTSTATUS RemoveRuleFromLists(KRuleList* lists, ULONG count, const void* id, ULONG length) {
  if (!id || length < 16) return NG_STATUS_INVALID_PARAMETER;
  bool removed = false;
  for (ULONG i = 0; i < count; ++i)
    if (lists[i].RemoveFirst((const UCHAR*)id)) removed = true;
  return removed ? NG_STATUS_SUCCESS : NG_STATUS_INVALID_PARAMETER;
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
