/*
 * Owns the filters, the event queue, the control device and the address thread, and passes each
 * frame through the filters. Init builds these parts and Uninit takes them down, also after a
 * partial start. A packet is flattened by FilterPacket and judged by FilterFrame, while the report
 * methods queue events the client has asked for. The address thread keeps each adapter's IPs and
 * gateway current. Code that walks the adapter list outside the global lock must do so between
 * EnterBusy and LeaveBusy.
 */
#include "firewall.h"

#include "registry.h"

namespace {

// Runs no constructor, so T must be usable from zeroed memory plus its own Init.
template <class T>
T* AllocateZeroed() {
  T* p = (T*)ExAllocatePoolWithTag(NonPagedPool, sizeof(T), NDISGATE_TAG);
  if (p) RtlZeroMemory(p, sizeof(T));
  return p;
}

const UCHAR kArpEventId[16] = NDISGATE_ARP_EVENT_ID;

}  // namespace

// Expects zeroed memory, since Uninit decides by NULL pointers what to release. Defaults are set
// before ReadConfig, which replaces only the values it finds. Initialised comes last because the
// control device already exists while the filters are being built.
bool KNdisFirewall::Init(PUNICODE_STRING registryPath) {
  TrafficAllowed = 1;
  LoadModule = -1;
  ModuleMask = 0;
  NotifyMask = 0;
  ArpBlock = 0;
  Initialised = FALSE;
  ReadConfig(registryPath);
  if (!PrivateInit()) goto failed;

  EventQueue = AllocateZeroed<KEventQueue>();
  if (!EventQueue) goto failed;
  EventQueue->Init();

  ArpFilter = AllocateZeroed<KArpFilter>();
  if (!ArpFilter) goto failed;
  if (!ArpFilter->Init(this)) goto failed;

  AdvFilter = AllocateZeroed<KAdvIpFilter>();
  if (!AdvFilter) goto failed;
  AdvFilter->Init(this);

  IpFilter = AllocateZeroed<KIpFilter>();
  if (!IpFilter) goto failed;
  IpFilter->Init(this);

  Initialised = TRUE;
  return true;

failed:
  Uninit();
  return false;
}

// A missing key or value is no error: the default from Init stays in force.
void KNdisFirewall::ReadConfig(PUNICODE_STRING registryPath) {
  HANDLE key;
  if (!registryPath || !registryPath->Buffer || !RegOpenKey(registryPath, &key)) return;
  ULONG value;
  if (RegReadDword(key, L"LoadModule", &value)) LoadModule = (LONG)value;
  if (RegReadDword(key, L"Enable", &value)) ModuleMask = (LONG)value;
  if (RegReadDword(key, L"ArpBlock", &value)) ArpBlock = value;
  ZwClose(key);
}

// The device goes first and the thread second, so neither can reach a filter that is being freed;
// the thread uses ArpFilter through SetAdapterIp.
void KNdisFirewall::Uninit() {
  Initialised = FALSE;
  if (DeviceHandle) {
    NdisMDeregisterDevice(DeviceHandle);
    DeviceHandle = NULL;
    ControlDevice = NULL;
  }
  AddressThread.Stop();
  if (ArpFilter) {
    ArpFilter->Uninit();
    ExFreePoolWithTag(ArpFilter, NDISGATE_TAG);
    ArpFilter = NULL;
  }
  if (EventQueue) {
    EventQueue->Detach();
    ExFreePoolWithTag(EventQueue, NDISGATE_TAG);
    EventQueue = NULL;
  }
  if (AdvFilter) {
    AdvFilter->ClearRules();
    ExFreePoolWithTag(AdvFilter, NDISGATE_TAG);
    AdvFilter = NULL;
  }
  if (IpFilter) {
    IpFilter->ClearIpRules();
    ExFreePoolWithTag(IpFilter, NDISGATE_TAG);
    IpFilter = NULL;
  }
  if (DeviceSecurity) {
    ExFreePoolWithTag(DeviceSecurity, NDISGATE_TAG);
    DeviceSecurity = NULL;
  }
}

// Adds without a lock by retrying until no other writer got in between. With 100 seen and 60 to
// add, a rival adding 40 makes the exchange return 140, and the next try stores 200. A torn first
// read only costs one more round.
void KNdisFirewall::AddCounter(volatile ULONGLONG* counter, ULONGLONG amount) {
  ULONGLONG seen = *counter;
  for (;;) {
    ULONGLONG before = NDISGATE_CAS64(counter, seen, seen + amount);
    if (before == seen) return;
    seen = before;
  }
}

ULONGLONG KNdisFirewall::ReadCounter(volatile ULONGLONG* counter) {
  // A locked exchange of 0 for 0 reads both halves as one.
  return NDISGATE_CAS64(counter, (ULONGLONG)0, (ULONGLONG)0);
}

// Copies the buffer chain into one flat block so that the filters can use plain offsets. Lack of
// memory or an unmappable buffer ends in a drop.
int KNdisFirewall::FilterPacket(KAdapterBlock* adapter, PNDIS_PACKET packet, ULONG direction) {
  if (!TrafficAllowed) return VERDICT_DROP;
  UINT total = 0;
  PNDIS_BUFFER buffer = NULL;
  NdisQueryPacket(packet, NULL, NULL, &buffer, &total);
  // Too short for a 14-byte Ethernet header, so there is nothing for the filters to read.
  if (total < 14) return VERDICT_NONE;

  PUCHAR copy = (PUCHAR)ExAllocatePoolWithTag(NonPagedPool, total, NDISGATE_TAG);
  if (!copy) return VERDICT_DROP;  // an unjudged frame must not pass
  ULONG copied = 0;
  while (buffer && copied < total) {
    PVOID address = NULL;
    UINT length = 0;
    NdisQueryBufferSafe(buffer, &address, &length, NormalPagePriority);
    if (!address) {
      ExFreePoolWithTag(copy, NDISGATE_TAG);
      return VERDICT_DROP;
    }
    // Keeps the copy inside the block: with 54 of 60 bytes copied, a 20-byte buffer gives only 6.
    if (length > total - copied) length = total - copied;
    RtlCopyMemory(copy + copied, address, length);
    copied += length;
    PNDIS_BUFFER next = NULL;
    NdisGetNextBuffer(buffer, &next);
    buffer = next;
  }
  // A chain shorter than its packet's length: judge zeros, never stale pool bytes.
  if (copied < total) RtlZeroMemory(copy + copied, total - copied);
  int verdict = FilterFrame(adapter, copy, total, direction);
  ExFreePoolWithTag(copy, NDISGATE_TAG);
  return verdict;
}

// Asks the ARP, advanced and IP filters in that order; the first verdict other than VERDICT_NONE
// wins and later filters do not see the frame. Bytes are counted before the block test, so frames
// dropped by it here still count.
int KNdisFirewall::FilterFrame(KAdapterBlock* adapter, const UCHAR* frame, ULONG length,
                               ULONG direction) {
  AddCounter(direction == DIRECTION_SEND ? &adapter->BytesSent : &adapter->BytesReceived, length);
  if (!TrafficAllowed) return VERDICT_DROP;
  int verdict = VERDICT_NONE;
  if (ArpFilter) verdict = ArpFilter->Filter(adapter, frame, length, direction);
  if (verdict != VERDICT_NONE) return verdict;
  if (AdvFilter) verdict = AdvFilter->Filter(adapter, frame, length, direction);
  if (verdict != VERDICT_NONE) return verdict;
  if (IpFilter) verdict = IpFilter->Filter(adapter, frame, length, direction);
  return verdict;
}

void KNdisFirewall::ReportArpEvent(const UCHAR* frame, ULONG reason, ULONG direction) {
  if (!(NotifyMask & NOTIFY_ARP) || !EventQueue) return;
  KFilterEvent event;
  RtlZeroMemory(&event, sizeof(event));
  RtlCopyMemory(event.id, kArpEventId, 16);
  event.direction = direction;
  event.action = 1;
  event.reason = reason;
  RtlCopyMemory(event.detail.arp.dstMac, frame, 6);
  // Sender MAC and IP and target MAC and IP take 6 + 4 + 6 + 4 = 20 bytes from offset 22, so the
  // frame must hold at least 42. The copy runs on past senderMac, so the event layout must follow
  // the wire order.
  RtlCopyMemory(event.detail.arp.senderMac, frame + 22, 20);
  EventQueue->Push(&event, sizeof(event));
}

void KNdisFirewall::ReportIpRuleEvent(const KFilterEvent* event) {
  if ((NotifyMask & NOTIFY_IP) && EventQueue) EventQueue->Push(event, sizeof(*event));
}

void KNdisFirewall::ReportAdvRuleEvent(const KFilterEvent* event) {
  if ((NotifyMask & NOTIFY_ADV) && EventQueue) EventQueue->Push(event, sizeof(*event));
}

// Works as an exclusive flag, not a shared count: the value goes from 0 to 1 for one holder. It
// sleeps while waiting, so it needs PASSIVE_LEVEL, and a thread that enters twice waits for itself
// forever.
void KNdisFirewall::EnterBusy() {
  LARGE_INTEGER step;
  step.QuadPart = -50000;  // 5 ms
  while (InterlockedCompareExchange(&Busy, 1, 0) != 0)
    KeDelayExecutionThread(KernelMode, FALSE, &step);
}

void KNdisFirewall::LeaveBusy() {
  InterlockedDecrement(&Busy);
}

// Stores a MAC only for the current gateway and only while none is known, so the first answer
// stays until the gateway changes or the table replaces it.
bool KNdisFirewall::SetGatewayMac(KAdapterBlock* adapter, ULONG ip, const UCHAR* mac) {
  if (MacIsZero(mac)) return false;  // a zero MAC is no answer
  bool stored = false;
  NdisAcquireSpinLock(&adapter->Lock);
  if (adapter->GatewayIp && ip == adapter->GatewayIp && MacIsZero(adapter->GatewayMac)) {
    MacCopy(adapter->GatewayMac, mac);
    stored = true;
  }
  NdisReleaseSpinLock(&adapter->Lock);
  return stored;
}

void KNdisFirewall::SetAdapterIp(KAdapterBlock* adapter, const ULONG local[2], ULONG gateway) {
  UCHAR tableMac[6] = {0, 0, 0, 0, 0, 0};
  // The lookup is done before the adapter lock is taken, so the two are not nested. A gateway the
  // table does not know leaves the MAC zero, which lets SetGatewayMac learn it.
  if (gateway && ArpFilter) ArpFilter->Lookup(gateway, tableMac);
  NdisAcquireSpinLock(&adapter->Lock);
  adapter->LocalIp1 = local[0];
  adapter->LocalIp2 = local[1];
  // An unchanged gateway keeps its MAC; otherwise each periodic refresh would erase a learned one.
  if (adapter->GatewayIp != gateway) {
    adapter->GatewayIp = gateway;
    MacCopy(adapter->GatewayMac, tableMac);
  }
  NdisReleaseSpinLock(&adapter->Lock);
}

// Touches only adapters whose gateway is in the ARP table: true copies the table's MAC to them,
// false zeroes it. MACs of other gateways are left alone.
void KNdisFirewall::UpdateTableGateways(bool fromTable) {
  if (!ArpFilter) return;
  EnterBusy();
  for (KAdapterBlock* adapter = g_Ndisgate.AdapterList; adapter; adapter = adapter->Next) {
    NdisAcquireSpinLock(&adapter->Lock);
    ULONG gateway = adapter->GatewayIp;
    NdisReleaseSpinLock(&adapter->Lock);
    UCHAR mac[6];
    if (!gateway || !ArpFilter->Lookup(gateway, mac)) continue;
    if (!fromTable) RtlZeroMemory(mac, sizeof(mac));
    NdisAcquireSpinLock(&adapter->Lock);
    // The lock was released during the lookup, so the gateway may have changed; the MAC is stored
    // only if it still belongs to the same address.
    if (adapter->GatewayIp == gateway) MacCopy(adapter->GatewayMac, mac);
    NdisReleaseSpinLock(&adapter->Lock);
  }
  LeaveBusy();
}

void KNdisFirewall::RefreshGatewayMacs() {
  UpdateTableGateways(true);
}

void KNdisFirewall::ClearTableGatewayMacs() {
  UpdateTableGateways(false);
}

void KNdisFirewall::WakeAddressThread() {
  AddressThread.Signal();
}

void KNdisFirewall::RefreshAddresses() {
  EnterBusy();
  for (KAdapterBlock* adapter = g_Ndisgate.AdapterList; adapter; adapter = adapter->Next) {
    ULONG local[2] = {0, 0};
    ULONG gateway = 0;
    // A failed read leaves the adapter's previous addresses in place.
    if (ReadTcpipAddresses(adapter, local, &gateway)) SetAdapterIp(adapter, local, gateway);
  }
  LeaveBusy();
}

VOID NTAPI KNdisFirewall::ThreadGetAddr(PVOID context) {
  KNdisFirewall* self = (KNdisFirewall*)context;
  for (;;) {
    // Until the frame publishes the engine the adapter list is not ours to walk; the
    // frame wakes the thread once it has.
    if (self->IsPublished()) self->RefreshAddresses();
    // A true result is the request to stop. The check comes after the refresh, so a pass in
    // progress finishes and leaves the busy state first.
    if (self->AddressThread.Wait(3000)) break;
  }
  PsTerminateSystemThread(STATUS_SUCCESS);
}
