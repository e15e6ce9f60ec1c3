// The virtual miniport edge: what the protocols above see of each binding.
#include "firewall.h"
#include "frame.h"

namespace {

// Deserialized means NDIS does not serialise calls into this miniport, so shared counters need the
// adapter lock. Without a halt on suspend the miniport stays up through sleep, and SetLocalPower
// has to carry its state across.
const ULONG kAttributes = NDIS_ATTRIBUTE_IGNORE_PACKET_TIMEOUT |
                          NDIS_ATTRIBUTE_IGNORE_REQUEST_TIMEOUT |
                          NDIS_ATTRIBUTE_INTERMEDIATE_DRIVER | NDIS_ATTRIBUTE_DESERIALIZE |
                          NDIS_ATTRIBUTE_NO_HALT_ON_SUSPEND;
static_assert(kAttributes == 0x73, "miniport attributes");

// One of the driver's own queries through the adapter's request block; its completion
// only wakes us and goes no further up.
NDIS_STATUS QueryLower(KAdapterBlock* a, NDIS_OID oid, PVOID buffer, ULONG length) {
  // This is the same request block that ForwardRequest uses, so the two must never overlap.
  NdisZeroMemory(&a->Request, sizeof(a->Request));
  a->Request.RequestType = NdisRequestQueryInformation;
  a->Request.DATA.QUERY_INFORMATION.Oid = oid;
  a->Request.DATA.QUERY_INFORMATION.InformationBuffer = buffer;
  a->Request.DATA.QUERY_INFORMATION.InformationBufferLength = length;
  a->OwnRequest = TRUE;
  // The event must be reset before the request starts: a completion can arrive before NdisRequest
  // returns, and a later reset would erase its signal and leave the wait hanging. The wait has no
  // timeout and needs PASSIVE_LEVEL.
  NdisResetEvent(&a->RequestEvent);
  NDIS_STATUS status;
  NdisRequest(&status, a->BindingHandle, &a->Request);
  if (status == NDIS_STATUS_PENDING) {
    NdisWaitEvent(&a->RequestEvent, 0);
    status = a->OwnRequestStatus;
  }
  a->OwnRequest = FALSE;
  return status;
}

}  // namespace

NDIS_STATUS KNdisFirewall::GetAdapterMac(KAdapterBlock* a) {
  // Other media have no Ethernet address to ask for; OwnMac stays as it was and the call still
  // succeeds.
  if (a->Medium != NdisMedium802_3) return NDIS_STATUS_SUCCESS;
  UCHAR mac[6] = {0, 0, 0, 0, 0, 0};
  NDIS_STATUS status = QueryLower(a, OID_802_3_CURRENT_ADDRESS, mac, sizeof(mac));
  if (status == NDIS_STATUS_SUCCESS) MacCopy(a->OwnMac, mac);
  return status;
}

NDIS_STATUS KNdisFirewall::GetAdapterPhysicalMedium(KAdapterBlock* a) {
  ULONG medium = 0;
  NDIS_STATUS status = QueryLower(a, OID_GEN_PHYSICAL_MEDIUM, &medium, sizeof(medium));
  if (status == NDIS_STATUS_SUCCESS) a->PhysicalMedium = (NDIS_PHYSICAL_MEDIUM)medium;
  return status;
}

NDIS_STATUS KNdisFirewall::GetAdapterStatus(KAdapterBlock* a) {
  ULONG state = 1;  // NdisMediaStateDisconnected unless the adapter says otherwise
  NDIS_STATUS status = QueryLower(a, OID_GEN_MEDIA_CONNECT_STATUS, &state, sizeof(state));
  // A failed query leaves state at 1 and so counts as disconnected. A connected adapter changes
  // nothing here, which is why MpInitialize sets the connect status before calling.
  if (state == 1) a->LastIndicatedStatus = NDIS_STATUS_MEDIA_DISCONNECT;
  return status;
}

// Brings up the virtual miniport of one binding. The adapter queries may fail without failing the
// initialisation; only an unsupported medium does that.
NDIS_STATUS NTAPI MpInitialize(PNDIS_STATUS openErrorStatus, PUINT selectedMedium,
                               PNDIS_MEDIUM media, UINT mediaCount, NDIS_HANDLE miniportHandle,
                               NDIS_HANDLE wrapperContext) {
  UNREFERENCED_PARAMETER(wrapperContext);
  KAdapterBlock* a = (KAdapterBlock*)NdisIMGetDeviceContext(miniportHandle);
  NDIS_STATUS status = NDIS_STATUS_SUCCESS;
  if (openErrorStatus) *openErrorStatus = NDIS_STATUS_SUCCESS;
  a->Halted = FALSE;

  // A WAN adapter is presented upward as Ethernet.
  NDIS_MEDIUM medium = a->Medium == NdisMediumWan ? NdisMedium802_3 : a->Medium;
  UINT i;
  for (i = 0; i < mediaCount; ++i)
    if (media[i] == medium) break;
  if (i == mediaCount) {
    status = NDIS_STATUS_UNSUPPORTED_MEDIA;
  } else {
    *selectedMedium = i;
    NdisMSetAttributesEx(miniportHandle, a, 0, kAttributes, (NDIS_INTERFACE_TYPE)0);
    a->MiniportPower = NdisDeviceStateD0;
    a->LowerPower = NdisDeviceStateD0;
    a->LastIndicatedStatus = NDIS_STATUS_MEDIA_CONNECT;
    KNdisFirewall::GetAdapterMac(a);
    KNdisFirewall::GetAdapterPhysicalMedium(a);
    KNdisFirewall::GetAdapterStatus(a);
    // Equal values mean that no status change is waiting to be indicated.
    a->LatestStatus = a->LastIndicatedStatus;
    a->CompletionHandle = miniportHandle;
    a->MiniportHandle = miniportHandle;
    AdapterLink(a);
    FirstInitialisation(miniportHandle);
    AdapterReference(a);  // the running virtual miniport's reference
  }
  // Done on failure too, so that a thread waiting on InitDoneEvent is released either way.
  a->InitPending = FALSE;
  NdisSetEvent(&a->InitDoneEvent);
  return status;
}

// Sends a copy descriptor of each packet so that the driver has its own reserved area. The packets
// are handled one by one, and a failure of one does not stop the rest.
VOID NTAPI MpSendPackets(NDIS_HANDLE context, PPNDIS_PACKET packets, UINT count) {
  KAdapterBlock* a = (KAdapterBlock*)context;
  for (UINT i = 0; i < count; ++i) {
    PNDIS_PACKET packet = packets[i];
    if (a->MiniportPower != NdisDeviceStateD0 || a->LowerPower != NdisDeviceStateD0) {
      NdisMSendComplete(a->CompletionHandle, packet, NDIS_STATUS_FAILURE);
      continue;
    }
    NdisAcquireSpinLock(&a->Lock);
    // Counted before the send, because the completion may run before NdisSend returns and MpHalt
    // relies on this count.
    ++a->OutstandingSends;
    NdisReleaseSpinLock(&a->Lock);

    NDIS_STATUS status;
    PNDIS_PACKET copy = NULL;
    NdisAllocatePacket(&status, &copy, a->SendPacketPool);
    if (status == NDIS_STATUS_SUCCESS) {
      KSendReserved* reserved = (KSendReserved*)copy->ProtocolReserved;
      // Leads the completion of the copy back to the protocol's packet.
      reserved->Original = packet;
      reserved->DriverBuilt = 0;
      // Only the buffer chain pointers are copied, not the data, so the original must not be
      // completed while the lower adapter still uses the copy.
      copy->Private.Head = packet->Private.Head;
      copy->Private.Tail = packet->Private.Tail;
      NdisSetPacketFlags(copy, NdisGetPacketFlags(packet));
      NdisMoveMemory(NDIS_OOB_DATA_FROM_PACKET(copy), NDIS_OOB_DATA_FROM_PACKET(packet),
                     sizeof(NDIS_PACKET_OOB_DATA));
      NdisIMCopySendPerPacketInfo(copy, packet);
      PVOID mediaInfo = NULL;
      UINT mediaInfoSize = 0;
      NDIS_GET_PACKET_MEDIA_SPECIFIC_INFO(packet, &mediaInfo, &mediaInfoSize);
      NDIS_SET_PACKET_MEDIA_SPECIFIC_INFO(copy, mediaInfo, mediaInfoSize);

      KNdisFirewall* engine = NdisgateEngine();
      // With no engine published, frames are dropped rather than sent unfiltered. Both
      // VERDICT_PASS and VERDICT_NONE go on to the lower adapter.
      int verdict = engine ? engine->FilterPacket(a, copy, DIRECTION_SEND) : VERDICT_DROP;
      if (verdict == VERDICT_DROP) {
        status = NDIS_STATUS_FAILURE;
      } else {
        NdisSend(&status, a->BindingHandle, copy);
        if (status == NDIS_STATUS_PENDING) continue;  // PtSendComplete finishes
      }
      NdisFreePacket(copy);
    }
    // Reached for a drop, a failed allocation or a send that finished at once. The count falls
    // only after this call, so MpHalt cannot clear the completion handle while it is in use.
    NdisMSendComplete(a->CompletionHandle, packet, status);
    NdisAcquireSpinLock(&a->Lock);
    --a->OutstandingSends;
    NdisReleaseSpinLock(&a->Lock);
  }
}

// Starts a request that the protocols above made, once its parameters are saved.
static NDIS_STATUS ForwardRequest(KAdapterBlock* a, bool query, NDIS_OID oid, PVOID buffer,
                                  ULONG length, PULONG done, PULONG needed) {
  if (a->Unbinding || a->MiniportPower > NdisDeviceStateD0) return NDIS_STATUS_FAILURE;
  a->Request.RequestType = query ? NdisRequestQueryInformation : NdisRequestSetInformation;
  if (query) {
    a->Request.DATA.QUERY_INFORMATION.Oid = oid;
    a->Request.DATA.QUERY_INFORMATION.InformationBuffer = buffer;
    a->Request.DATA.QUERY_INFORMATION.InformationBufferLength = length;
    a->Request.DATA.QUERY_INFORMATION.BytesWritten = 0;
    a->Request.DATA.QUERY_INFORMATION.BytesNeeded = 0;
  } else {
    a->Request.DATA.SET_INFORMATION.Oid = oid;
    a->Request.DATA.SET_INFORMATION.InformationBuffer = buffer;
    a->Request.DATA.SET_INFORMATION.InformationBufferLength = length;
    a->Request.DATA.SET_INFORMATION.BytesRead = 0;
    a->Request.DATA.SET_INFORMATION.BytesNeeded = 0;
  }
  // Saved before NdisRequest, since the completion may need these values before that call returns.
  a->RequestKind = a->Request.RequestType;
  a->RequestOid = oid;
  a->RequestBuffer = buffer;
  a->RequestBufferLength = length;
  a->BytesReadOrWritten = done;
  a->BytesNeeded = needed;

  NdisAcquireSpinLock(&a->Lock);
  // There is one request block, so at most one request can wait here. While the miniport itself is
  // standing by, the request is refused instead of queued.
  if (a->LowerPower > NdisDeviceStateD0 && !a->StandingBy) {
    a->RequestQueued = TRUE;  // sent when the lower adapter is back in D0
    NdisReleaseSpinLock(&a->Lock);
    return NDIS_STATUS_PENDING;
  }
  if (a->StandingBy) {
    NdisReleaseSpinLock(&a->Lock);
    return NDIS_STATUS_FAILURE;
  }
  a->RequestOutstanding = TRUE;
  NdisReleaseSpinLock(&a->Lock);

  NDIS_STATUS status;
  NdisRequest(&status, a->BindingHandle, &a->Request);
  if (status == NDIS_STATUS_PENDING) return status;
  if (query) {
    // Completed upward through the completion path even when the answer came at once.
    PtRequestComplete(a, &a->Request, status);
    // Pending is returned although the query is already complete, because the result has gone
    // upward through PtRequestComplete; returning the real status would complete it twice. Set
    // requests take the other way and finish inline below.
    return NDIS_STATUS_PENDING;
  }
  *done = a->Request.DATA.SET_INFORMATION.BytesRead;
  *needed = a->Request.DATA.SET_INFORMATION.BytesNeeded;
  NdisAcquireSpinLock(&a->Lock);
  a->RequestOutstanding = FALSE;
  NdisReleaseSpinLock(&a->Lock);
  return status;
}

NDIS_STATUS NTAPI MpQueryInformation(NDIS_HANDLE context, NDIS_OID oid, PVOID buffer, ULONG length,
                                     PULONG bytesWritten, PULONG bytesNeeded) {
  KAdapterBlock* a = (KAdapterBlock*)context;
  // Power queries are agreed to here and never reach the lower adapter.
  if (oid == OID_PNP_QUERY_POWER) return NDIS_STATUS_SUCCESS;
  if (oid == OID_GEN_SUPPORTED_GUIDS) return NDIS_STATUS_NOT_SUPPORTED;
  return ForwardRequest(a, true, oid, buffer, length, bytesWritten, bytesNeeded);
}

// Changes only the virtual miniport's power state; LowerPower is not touched and nothing is sent
// down.
static NDIS_STATUS SetLocalPower(KAdapterBlock* a, PVOID buffer, ULONG length, PULONG bytesRead,
                                 PULONG bytesNeeded) {
  if (length < sizeof(NDIS_DEVICE_POWER_STATE)) {
    *bytesRead = 0;
    *bytesNeeded = sizeof(NDIS_DEVICE_POWER_STATE);
    return NDIS_STATUS_INVALID_LENGTH;
  }
  NDIS_DEVICE_POWER_STATE state = *(PNDIS_DEVICE_POWER_STATE)buffer;
  // From a low-power state the only way is back to D0: a change from D3 to D2 fails.
  if (a->MiniportPower > NdisDeviceStateD0 && state != NdisDeviceStateD0)
    return NDIS_STATUS_FAILURE;
  if (a->MiniportPower == NdisDeviceStateD0 && state > NdisDeviceStateD0) a->StandingBy = TRUE;
  if (a->MiniportPower > NdisDeviceStateD0 && state == NdisDeviceStateD0) a->StandingBy = FALSE;
  a->MiniportPower = state;
  if (a->StandingBy) {
    // Forgets any older difference, so that on waking only a media change that came during standby
    // is indicated. If the last indicated status was connect and a disconnect was recorded during
    // sleep, the return to D0 indicates the disconnect once.
    a->LatestStatus = a->LastIndicatedStatus;
  } else if (a->LatestStatus != a->LastIndicatedStatus) {
    if (a->MiniportHandle) {
      NdisMIndicateStatus(a->MiniportHandle, a->LatestStatus, NULL, 0);
      NdisMIndicateStatusComplete(a->MiniportHandle);
    }
    a->LastIndicatedStatus = a->LatestStatus;
  }
  *bytesRead = sizeof(NDIS_DEVICE_POWER_STATE);
  *bytesNeeded = 0;
  return NDIS_STATUS_SUCCESS;
}

NDIS_STATUS NTAPI MpSetInformation(NDIS_HANDLE context, NDIS_OID oid, PVOID buffer, ULONG length,
                                   PULONG bytesRead, PULONG bytesNeeded) {
  KAdapterBlock* a = (KAdapterBlock*)context;
  if (oid == OID_PNP_SET_POWER) return SetLocalPower(a, buffer, length, bytesRead, bytesNeeded);
  if (oid == OID_PNP_QUERY_POWER) return NDIS_STATUS_SUCCESS;
  return ForwardRequest(a, false, oid, buffer, length, bytesRead, bytesNeeded);
}

NDIS_STATUS NTAPI MpTransferData(PNDIS_PACKET packet, PUINT bytesTransferred, NDIS_HANDLE context,
                                 NDIS_HANDLE receiveContext, UINT offset, UINT count) {
  KAdapterBlock* a = (KAdapterBlock*)context;
  if (a->MiniportPower != NdisDeviceStateD0 || a->LowerPower != NdisDeviceStateD0)
    return NDIS_STATUS_FAILURE;
  NDIS_STATUS status;
  // The status may be pending, in which case the transfer finishes through PtTransferDataComplete.
  NdisTransferData(&status, a->BindingHandle, receiveContext, offset, count, packet,
                   bytesTransferred);
  return status;
}

VOID NTAPI MpReturnPacket(NDIS_HANDLE context, PNDIS_PACKET packet) {
  UNREFERENCED_PARAMETER(context);
  // Read before the copy is freed, because the pointer lives inside the copy.
  PNDIS_PACKET original = ((KReceiveReserved*)packet->MiniportReserved)->Original;
  NdisFreePacket(packet);
  NdisReturnPackets(&original, 1);
}

VOID NTAPI MpHalt(NDIS_HANDLE context) {
  KAdapterBlock* a = (KAdapterBlock*)context;
  // Cleared first so that code testing this handle stops indicating upward. CompletionHandle stays
  // valid until the sends below have drained.
  a->MiniportHandle = NULL;
  a->Halted = TRUE;
  AdapterUnlink(a);
  LastHalt();
  // Every send still at the lower adapter completes before the binding closes, so no
  // completion arrives for a block that is gone.
  for (;;) {
    NdisAcquireSpinLock(&a->Lock);
    ULONG outstanding = a->OutstandingSends;
    NdisReleaseSpinLock(&a->Lock);
    if (!outstanding) break;
    // The argument is in microseconds, and the call requires PASSIVE_LEVEL. The lock is released
    // first, since completions need it to lower the count.
    NdisMSleep(2);
  }
  if (a->BindingHandle) {
    CloseBinding(a);
    AdapterDereference(a);  // the binding's reference
  }
  // Still a valid write: the miniport's own reference keeps the block alive until the next line,
  // after which it must not be touched.
  a->CompletionHandle = NULL;
  AdapterDereference(a);  // the virtual miniport's reference
}
