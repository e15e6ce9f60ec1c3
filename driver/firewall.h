// KNdisFirewall: the driver's single engine. It counts and judges every frame, owns the
// filters and the event queue, and serves the control device.
#pragma once

#include "adv_filter.h"
#include "arp_filter.h"
#include "event_queue.h"
#include "ip_filter.h"
#include "worker_thread.h"

class KNdisFirewall {
 public:
  KArpFilter* ArpFilter;
  KEventQueue* EventQueue;
  KAdvIpFilter* AdvFilter;
  KIpFilter* IpFilter;
  volatile LONG TrafficAllowed;  // 0: every frame is dropped
  LONG LoadModule;
  volatile LONG ModuleMask;
  volatile ULONG NotifyMask;
  ULONG ArpBlock;
  volatile LONG Busy;  // held by walkers of the adapter list and by list changes
  BOOLEAN Initialised;
  PDEVICE_OBJECT ControlDevice;
  NDIS_HANDLE DeviceHandle;
  KWorkerThread AddressThread;
  PSECURITY_DESCRIPTOR DeviceSecurity;  // who may open the control device

  // Life cycle. The object comes zeroed from non-paged pool.
  bool Init(PUNICODE_STRING registryPath);
  void ReadConfig(PUNICODE_STRING registryPath);
  bool PrivateInit();
  void Uninit();
  // Whether the frame has published this object as the engine (threads wait for it).
  bool IsPublished() const { return g_Ndisgate.Engine == this; }

  // Packet path.
  int FilterPacket(KAdapterBlock* adapter, PNDIS_PACKET packet, ULONG direction);
  int FilterFrame(KAdapterBlock* adapter, const UCHAR* frame, ULONG length, ULONG direction);
  static void AddCounter(volatile ULONGLONG* counter, ULONGLONG amount);
  static ULONGLONG ReadCounter(volatile ULONGLONG* counter);

  // Reports, queued when the notify mask asks for them.
  void ReportArpEvent(const UCHAR* frame, ULONG reason, ULONG direction);
  void ReportIpRuleEvent(const KFilterEvent* event);
  void ReportAdvRuleEvent(const KFilterEvent* event);

  // Control device.
  static NTSTATUS NTAPI DeviceDispatch(PDEVICE_OBJECT device, PIRP irp);
  NTSTATUS DispatchIrp(PIRP irp);
  NTSTATUS DispatchIoctl(ULONG code, PVOID buffer, ULONG inLength, ULONG outLength, ULONG* written,
                         KPROCESSOR_MODE mode);
  NTSTATUS CheckCreateAccess(PIRP irp);
  bool BuildDeviceSecurity();

  // Busy count: one holder at a time; waits in 5 ms steps (PASSIVE_LEVEL only).
  void EnterBusy();
  void LeaveBusy();

  // Operations on one adapter block.
  static NDIS_STATUS SendUserPacket(KAdapterBlock* adapter, PUCHAR frame, ULONG length);
  static NDIS_STATUS GetAdapterMac(KAdapterBlock* adapter);
  static NDIS_STATUS GetAdapterPhysicalMedium(KAdapterBlock* adapter);
  static NDIS_STATUS GetAdapterStatus(KAdapterBlock* adapter);
  static bool ReadTcpipAddresses(KAdapterBlock* adapter, ULONG local[2], ULONG* gateway);
  static bool ParseIpv4Text(const WCHAR* text, ULONG chars, ULONG* address);
  void SetAdapterIp(KAdapterBlock* adapter, const ULONG local[2], ULONG gateway);
  bool SetGatewayMac(KAdapterBlock* adapter, ULONG ip, const UCHAR* mac);
  void RefreshGatewayMacs();
  void ClearTableGatewayMacs();
  void WakeAddressThread();
  static VOID NTAPI ThreadGetAddr(PVOID context);

 private:
  // For every adapter whose gateway the ARP table holds: the table's MAC, or unknown.
  void UpdateTableGateways(bool fromTable);
  void RefreshAddresses();
  void FillAdapterInfo(KAdapterBlock* adapter, KAdapterInfo* info);
};
