// The ARP guard: the client's address table, the checks of ARP frames in both directions
// and the announce thread.
#pragma once

#include "worker_thread.h"

class KArpFilter {
 public:
  bool Init(KNdisFirewall* owner);  // empties the table, starts the announce thread
  void Uninit();                    // empties the table, stops the thread
  NTSTATUS SetArpTable(const void* records, ULONG length);
  NTSTATUS ClearArpTable();
  bool Lookup(ULONG ip, UCHAR* mac);
  NTSTATUS SetFlags(const void* value, ULONG length);
  void SetAnnounceInterval(ULONG ms);
  ULONG Flags() const { return CheckFlags; }
  ULONG AnnounceInterval() const { return (ULONG)Interval; }
  ULONG EntryCount() const { return Count; }
  int Filter(KAdapterBlock* adapter, const UCHAR* frame, ULONG length, ULONG direction);

  static VOID NTAPI ThreadAnnounce(PVOID context);
  static ULONG Bucket(ULONG ip) { return (ip >> 5) & 0x1FF; }

  enum { BUCKETS = 512, MIN_WAIT_MS = 50 };

 private:
  struct Entry {
    Entry* Next;
    ULONG Ip;
    UCHAR Mac[6];
  };
  void AnnounceOnce();
  void EmptyTableLocked(Entry** taken);
  void ReturnEntries(Entry* list);

  Entry* Buckets[BUCKETS];
  ULONG Count;
  KSPIN_LOCK TableLock;
  NPAGED_LOOKASIDE_LIST Lookaside;
  volatile ULONG CheckFlags;
  volatile LONG Interval;
  KWorkerThread Announcer;
  KNdisFirewall* Owner;
  bool LookasideReady;
};
