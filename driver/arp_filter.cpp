/*
 * Checks ARP frames in both directions against the adapter's own and gateway addresses and a
 * client-supplied IP-to-MAC table, and runs a thread that repeats the host's addresses to the
 * gateway. SetArpTable and ClearArpTable change the table under TableLock, and Lookup reads it for
 * Filter under the same lock. Filter and the thread share CheckFlags, which starts at zero, so no
 * frame is dropped and nothing is announced until SetFlags is called. Init must come before the
 * other calls, and Uninit empties the table before it deletes the lookaside list that its entries
 * come from.
 */
#include "arp_filter.h"

#include "firewall.h"

// The thread starts last because its first pass reads Owner, CheckFlags and Interval. The result
// is that of the thread's start.
bool KArpFilter::Init(KNdisFirewall* owner) {
  Owner = owner;
  for (ULONG i = 0; i < BUCKETS; ++i) Buckets[i] = NULL;
  Count = 0;
  KeInitializeSpinLock(&TableLock);
  ExInitializeNPagedLookasideList(&Lookaside, NULL, NULL, 0, sizeof(Entry), NDISGATE_TAG, 0);
  LookasideReady = true;
  CheckFlags = 0;
  Interval = 2000;
  return Announcer.Start(ThreadAnnounce, this);
}

void KArpFilter::Uninit() {
  if (LookasideReady) ClearArpTable();
  Announcer.Stop();
  if (LookasideReady) {
    ExDeleteNPagedLookasideList(&Lookaside);
    LookasideReady = false;
  }
}

// The caller holds TableLock. Entries are only moved to one chain here, so that they can be freed
// after the lock is released.
void KArpFilter::EmptyTableLocked(Entry** taken) {
  Entry* all = NULL;
  for (ULONG i = 0; i < BUCKETS; ++i) {
    Entry* e = Buckets[i];
    while (e) {
      Entry* next = e->Next;
      e->Next = all;
      all = e;
      e = next;
    }
    Buckets[i] = NULL;
  }
  Count = 0;
  *taken = all;
}

void KArpFilter::ReturnEntries(Entry* list) {
  while (list) {
    Entry* next = list->Next;
    ExFreeToNPagedLookasideList(&Lookaside, list);
    list = next;
  }
}

NTSTATUS KArpFilter::SetArpTable(const void* records, ULONG length) {
  if (!records || length == 0 || length % sizeof(KArpEntry) != 0)
    return NG_STATUS_INVALID_PARAMETER;
  const KArpEntry* input = (const KArpEntry*)records;
  ULONG n = length / sizeof(KArpEntry);

  // Take every entry first: a failure keeps the old table whole.
  Entry* fresh = NULL;
  Entry* last = NULL;
  for (ULONG i = 0; i < n; ++i) {
    Entry* e = (Entry*)ExAllocateFromNPagedLookasideList(&Lookaside);
    if (!e) {
      ReturnEntries(fresh);
      return NG_STATUS_INSUFFICIENT_RESOURCES;
    }
    e->Next = NULL;
    e->Ip = input[i].ip;
    MacCopy(e->Mac, input[i].mac);
    if (last)
      last->Next = e;
    else
      fresh = e;
    last = e;
  }

  // One hold of the lock: nobody sees the table empty in between.
  Entry* old;
  KIRQL irql;
  KeAcquireSpinLock(&TableLock, &irql);
  EmptyTableLocked(&old);
  while (fresh) {
    Entry* next = fresh->Next;
    // Bits 5 to 13 pick the bucket: 0x0A01A8C0 goes to 0x146. Different addresses can share a
    // chain, which is why Lookup compares the whole Ip.
    ULONG b = Bucket(fresh->Ip);
    fresh->Next = Buckets[b];  // at the head: the later record wins
    Buckets[b] = fresh;
    // Records with the same address all stay in the chain, so Count is the number of records, not
    // of distinct addresses.
    ++Count;
    fresh = next;
  }
  KeReleaseSpinLock(&TableLock, irql);
  ReturnEntries(old);
  return NG_STATUS_SUCCESS;
}

NTSTATUS KArpFilter::ClearArpTable() {
  Entry* old;
  KIRQL irql;
  KeAcquireSpinLock(&TableLock, &irql);
  EmptyTableLocked(&old);
  KeReleaseSpinLock(&TableLock, irql);
  ReturnEntries(old);
  return NG_STATUS_SUCCESS;
}

// The MAC is copied out under the lock, so the caller holds no pointer into an entry that a table
// swap could free. mac is left untouched when the address is not found.
bool KArpFilter::Lookup(ULONG ip, UCHAR* mac) {
  bool found = false;
  KIRQL irql;
  KeAcquireSpinLock(&TableLock, &irql);
  for (Entry* e = Buckets[Bucket(ip)]; e; e = e->Next) {
    if (e->Ip == ip) {
      MacCopy(mac, e->Mac);
      found = true;
      break;
    }
  }
  KeReleaseSpinLock(&TableLock, irql);
  return found;
}

NTSTATUS KArpFilter::SetFlags(const void* value, ULONG length) {
  if (!value || length != 4) return NG_STATUS_INVALID_PARAMETER;
  CheckFlags = *(const ULONG*)value;
  return NG_STATUS_SUCCESS;
}

void KArpFilter::SetAnnounceInterval(ULONG ms) {
  if (ms) InterlockedExchange(&Interval, (LONG)ms);
}

namespace {

// Adapter fields the checks read, copied under the adapter lock.
struct AdapterView {
  ULONG Local1, Local2, Gateway;
  UCHAR OwnMac[6], GatewayMac[6];
};

// Copies the fields in one hold, so the checks compare one consistent set and take TableLock
// without holding the adapter lock.
void TakeView(KAdapterBlock* adapter, AdapterView* view) {
  NdisAcquireSpinLock(&adapter->Lock);
  view->Local1 = adapter->LocalIp1;
  view->Local2 = adapter->LocalIp2;
  view->Gateway = adapter->GatewayIp;
  MacCopy(view->OwnMac, adapter->OwnMac);
  MacCopy(view->GatewayMac, adapter->GatewayMac);
  NdisReleaseSpinLock(&adapter->Lock);
}

bool IsLocal(const AdapterView& v, ULONG ip) {
  return ip && (ip == v.Local1 || ip == v.Local2);
}

// Outgoing target MACs may be all zero (a request does not know the answer yet).
bool TargetAgrees(const UCHAR* frameMac, const UCHAR* known) {
  return MacEqual(frameMac, known) || MacIsZero(frameMac);
}

// An incoming sender MAC must be the known one; zero never agrees.
bool SenderAgrees(const UCHAR* frameMac, const UCHAR* known) {
  return !MacIsZero(frameMac) && MacEqual(frameMac, known);
}

}  // namespace

int KArpFilter::Filter(KAdapterBlock* adapter, const UCHAR* frame, ULONG length, ULONG direction) {
  // 42 bytes are 14 of Ethernet header and 28 of ARP with six-byte MACs and four-byte IPv4
  // addresses; the fixed offsets below hold only for those lengths.
  if (!frame || length < 42 || frame[12] != 0x08 || frame[13] != 0x06 || frame[18] != 6 ||
      frame[19] != 4)
    return VERDICT_NONE;
  USHORT opcode = ReadBe16(frame + 20);
  const UCHAR* senderMac = frame + 22;
  ULONG senderIp = ReadRaw32(frame + 28);
  const UCHAR* targetMac = frame + 32;
  ULONG targetIp = ReadRaw32(frame + 38);
  bool outgoing = direction == DIRECTION_SEND;

  // This comes before the module test, so incoming senders reach SetGatewayMac even with the ARP
  // module off.
  if (!outgoing && Owner->SetGatewayMac(adapter, senderIp, senderMac)) return VERDICT_NONE;
  if (!(Owner->ModuleMask & MODULE_ARP)) return VERDICT_PASS;

  AdapterView v;
  TakeView(adapter, &v);
  // Read once, so that a SetFlags call midway cannot mix two sets of flags in one frame's checks.
  ULONG flags = CheckFlags;
  int verdict = VERDICT_NONE;
  ULONG reason = 0;
  UCHAR known[6];

  if (outgoing) {
    // The host announcing a new address before we know any: read the addresses now.
    if (v.Local1 == 0 && v.Gateway == 0 && opcode == 1 && senderIp == targetIp &&
        MacEqual(senderMac, v.OwnMac))
      Owner->WakeAddressThread();
    if (!(flags & ARP_CHECK_OUTGOING)) return VERDICT_PASS;
    if (!MacEqual(senderMac, v.OwnMac) || (senderIp && v.Local1 && !IsLocal(v, senderIp))) {
      verdict = VERDICT_DROP;
      reason = ARP_REASON_OUT_SENDER;
    } else if (v.Gateway && targetIp == v.Gateway) {
      verdict = TargetAgrees(targetMac, v.GatewayMac) ? VERDICT_PASS : VERDICT_DROP;
      reason = ARP_REASON_OUT_GATEWAY;
    } else if (Lookup(targetIp, known)) {
      verdict = TargetAgrees(targetMac, known) ? VERDICT_PASS : VERDICT_DROP;
      reason = ARP_REASON_OUT_TABLE;
    } else if (flags & ARP_CHECK_STRICT) {
      verdict = VERDICT_DROP;
      reason = ARP_REASON_OUT_NOT_IN_TABLE;
    }
  } else {
    if ((flags & ARP_CHECK_CONFLICT) && IsLocal(v, senderIp) && !MacEqual(senderMac, v.OwnMac)) {
      verdict = VERDICT_DROP;
      reason = ARP_REASON_IN_CONFLICT;
    } else if (!(flags & (ARP_CHECK_INCOMING | ARP_CHECK_STRICT))) {
      // Strict alone turns on the incoming checks, whereas outgoing frames also need
      // ARP_CHECK_OUTGOING.
      return VERDICT_PASS;
    } else if (v.Gateway && senderIp == v.Gateway) {
      verdict = SenderAgrees(senderMac, v.GatewayMac) ? VERDICT_PASS : VERDICT_DROP;
      reason = ARP_REASON_IN_GATEWAY;
    } else if (Lookup(senderIp, known)) {
      verdict = SenderAgrees(senderMac, known) ? VERDICT_PASS : VERDICT_DROP;
      reason = ARP_REASON_IN_TABLE;
    } else if (flags & ARP_CHECK_STRICT) {
      verdict = VERDICT_DROP;
      reason = ARP_REASON_IN_NOT_IN_TABLE;
    }
  }

  if (verdict == VERDICT_DROP && reason) Owner->ReportArpEvent(frame, reason, direction);
  return verdict;
}

void KArpFilter::AnnounceOnce() {
  KNdisFirewall* engine = Owner;
  if (!engine->IsPublished() || !(engine->ModuleMask & MODULE_ARP) || !(CheckFlags & ARP_ANNOUNCE))
    return;
  // Past this point a failure skips ahead with continue, not a return, so that LeaveBusy balances
  // this call.
  engine->EnterBusy();
  for (KAdapterBlock* adapter = g_Ndisgate.AdapterList; adapter; adapter = adapter->Next) {
    AdapterView v;
    TakeView(adapter, &v);
    if (!v.Local1 || !v.Gateway || MacIsZero(v.GatewayMac)) continue;
    ULONG addresses[2] = {v.Local1, v.Local2};
    for (ULONG k = 0; k < 2 && addresses[k]; ++k) {
      // Each frame is the driver's until its send completes; the completion frees it.
      PUCHAR frame = (PUCHAR)ExAllocatePoolWithTag(NonPagedPool, 42, NDISGATE_TAG);
      if (!frame) continue;
      MacCopy(frame, v.GatewayMac);
      MacCopy(frame + 6, v.OwnMac);
      frame[12] = 0x08;
      frame[13] = 0x06;
      frame[14] = 0x00;
      frame[15] = 0x01;  // Ethernet
      frame[16] = 0x08;
      frame[17] = 0x00;  // IPv4
      frame[18] = 6;
      frame[19] = 4;
      frame[20] = 0x00;
      frame[21] = 0x02;  // reply
      MacCopy(frame + 22, v.OwnMac);
      RtlCopyMemory(frame + 28, &addresses[k], 4);
      MacCopy(frame + 32, v.GatewayMac);
      RtlCopyMemory(frame + 38, &v.Gateway, 4);
      // Any status but pending is taken to mean that no completion will free the frame, so it is
      // freed here.
      if (KNdisFirewall::SendUserPacket(adapter, frame, 42) != NDIS_STATUS_PENDING)
        ExFreePoolWithTag(frame, NDISGATE_TAG);
    }
  }
  engine->LeaveBusy();
}

VOID NTAPI KArpFilter::ThreadAnnounce(PVOID context) {
  KArpFilter* self = (KArpFilter*)context;
  for (;;) {
    self->AnnounceOnce();
    // Read anew each round; an interval of 10 is stored as it is but waits 50 ms.
    ULONG wait = (ULONG)self->Interval;
    if (wait < MIN_WAIT_MS) wait = MIN_WAIT_MS;
    if (self->Announcer.Wait(wait)) break;
  }
  PsTerminateSystemThread(STATUS_SUCCESS);
}
