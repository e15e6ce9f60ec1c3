// ndisgate: the driver's shared definitions (adapter block, driver globals, constants).
#pragma once

#include "kernel_api.h"
#include "ndisgate_client.h"

// Pool tags, written as the multi-character constants 'VQFW' and 'ImPa'.
#define NDISGATE_TAG 0x56514657UL
#define ADAPTER_TAG 0x496D5061UL

// Filter verdicts.
#define VERDICT_PASS 0  // pass, decided
#define VERDICT_DROP 1  // drop
#define VERDICT_NONE 2  // no decision: ask the next filter, pass when none decides

#define DIRECTION_SEND 1
#define DIRECTION_RECEIVE 2

#define NDISGATE_MAX_PROCESSORS 32

// Status values of the control device and the filters.
#define NG_STATUS_SUCCESS ((NTSTATUS)0x00000000L)
#define NG_STATUS_PENDING ((NTSTATUS)0x00000103L)
#define NG_STATUS_FAILURE ((NTSTATUS)0xC0000001L)
#define NG_STATUS_INFO_LENGTH_MISMATCH ((NTSTATUS)0xC0000004L)
#define NG_STATUS_INVALID_PARAMETER ((NTSTATUS)0xC000000DL)
#define NG_STATUS_ACCESS_DENIED ((NTSTATUS)0xC0000022L)
#define NG_STATUS_INSUFFICIENT_RESOURCES ((NTSTATUS)0xC000009AL)
#define NG_STATUS_NOT_SUPPORTED ((NTSTATUS)0xC00000BBL)

class KNdisFirewall;

// Send-pool reserved area: the protocol's packet (null for a frame the driver built) and
// the marker byte.
struct KSendReserved {
  PNDIS_PACKET Original;
  UCHAR DriverBuilt;
  UCHAR Unused[3];
};

// Receive-pool protocol-reserved area while the driver's own partial receive transfers.
struct KTransferReserved {
  PUCHAR Frame;       // header and packet, one buffer
  ULONG FrameLength;  // header size + packet size
  ULONG HeaderSize;
  ULONG Unused;
};

// Miniport-reserved area of a receive-pool packet indicated upward: the lower adapter's
// packet, returned to it when the protocols above return the copy.
struct KReceiveReserved {
  PNDIS_PACKET Original;
  PVOID Unused;
};

// One binding: the lower adapter and the virtual miniport above it.
struct KAdapterBlock {
  KAdapterBlock* Next;
  NDIS_HANDLE BindingHandle;
  NDIS_HANDLE MiniportHandle;  // null while no virtual miniport is up
  NDIS_HANDLE SendPacketPool;
  NDIS_HANDLE RecvPacketPool;
  NDIS_STATUS OpenCloseStatus;
  NDIS_EVENT OpenCloseEvent;
  NDIS_MEDIUM Medium;

  // The request block and the saved parameters of the request in flight.
  NDIS_REQUEST Request;
  NDIS_REQUEST_TYPE RequestKind;
  NDIS_OID RequestOid;
  PVOID RequestBuffer;
  ULONG RequestBufferLength;
  PULONG BytesReadOrWritten;
  PULONG BytesNeeded;

  UCHAR ReceiveIndicated[NDISGATE_MAX_PROCESSORS];

  BOOLEAN RequestOutstanding;
  BOOLEAN RequestQueued;
  BOOLEAN StandingBy;
  BOOLEAN Unbinding;

  NDIS_SPIN_LOCK Lock;

  NDIS_DEVICE_POWER_STATE MiniportPower;
  NDIS_DEVICE_POWER_STATE LowerPower;

  NDIS_STRING UpperName;
  NDIS_EVENT InitDoneEvent;
  BOOLEAN InitPending;

  NDIS_STATUS LastIndicatedStatus;
  NDIS_STATUS LatestStatus;  // latest media status not yet indicated

  ULONG OutstandingSends;
  ULONG RefCount;
  BOOLEAN Halted;

  NDIS_STRING LowerName;
  NDIS_HANDLE SendBufferPool;
  NDIS_HANDLE RecvBufferPool;
  NDIS_EVENT RequestEvent;

  // Addresses: written under Lock (address thread, ARP guard, ARP-table operations).
  ULONG LocalIp1;  // network byte order, 0 = none
  ULONG LocalIp2;
  UCHAR OwnMac[6];
  ULONG GatewayIp;
  UCHAR GatewayMac[6];  // all zero = unknown

  volatile ULONGLONG BytesReceived __attribute__((aligned(8)));
  volatile ULONGLONG BytesSent __attribute__((aligned(8)));

  NDIS_PHYSICAL_MEDIUM PhysicalMedium;

  // The driver's own initialisation queries complete here instead of upward.
  BOOLEAN OwnRequest;
  NDIS_STATUS OwnRequestStatus;
  // Miniport handle that send completions of protocol packets use; it outlives
  // MiniportHandle until the halt has waited out every send.
  NDIS_HANDLE CompletionHandle;
};

// Driver-wide state, zeroed at entry.
struct KDriverGlobals {
  NDIS_HANDLE WrapperHandle;
  NDIS_HANDLE DriverHandle;  // layered miniport
  NDIS_HANDLE ProtocolHandle;
  KAdapterBlock* AdapterList;  // newest first, under GlobalLock
  NDIS_SPIN_LOCK GlobalLock;
  KNdisFirewall* volatile Engine;
  LONG CreationInProgress;
  LONG MiniportCount;
  UNICODE_STRING RegistryPath;
  ULONG NdisVersion;
  volatile LONG DispatchInFlight;  // control-device requests that may use the engine
  PDRIVER_OBJECT DriverObject;
};

extern KDriverGlobals g_Ndisgate;

// The engine as published to the packet path and the control device.
inline KNdisFirewall* NdisgateEngine() {
  return g_Ndisgate.Engine;
}

// Frame helpers used across files.
void AdapterDereference(KAdapterBlock* adapter);

// Byte helpers for frames (network order).
inline USHORT ReadBe16(const UCHAR* p) {
  return (USHORT)((p[0] << 8) | p[1]);
}
inline ULONG ReadBe32(const UCHAR* p) {
  return ((ULONG)p[0] << 24) | ((ULONG)p[1] << 16) | ((ULONG)p[2] << 8) | (ULONG)p[3];
}
// A u32 in frame order (the address as it sits in the frame, i.e. network byte order).
inline ULONG ReadRaw32(const UCHAR* p) {
  return (ULONG)p[0] | ((ULONG)p[1] << 8) | ((ULONG)p[2] << 16) | ((ULONG)p[3] << 24);
}
inline bool MacIsZero(const UCHAR* mac) {
  return (mac[0] | mac[1] | mac[2] | mac[3] | mac[4] | mac[5]) == 0;
}
inline bool MacEqual(const UCHAR* a, const UCHAR* b) {
  return a[0] == b[0] && a[1] == b[1] && a[2] == b[2] && a[3] == b[3] && a[4] == b[4] &&
         a[5] == b[5];
}
inline void MacCopy(UCHAR* to, const UCHAR* from) {
  for (int i = 0; i < 6; ++i) to[i] = from[i];
}
