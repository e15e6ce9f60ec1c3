// The protocol edge: binding to the lower adapters and everything they indicate.
#include "firewall.h"
#include "frame.h"

namespace {

// Offered to every lower adapter, in this order.
NDIS_MEDIUM g_Media[4] = {NdisMedium802_3, NdisMedium802_5, NdisMediumFddi, NdisMediumWan};

// Releases whatever the bind got as far as creating. PtBindAdapter zeroes the block, so a pool
// that was not yet allocated is still NULL and is skipped. Both names live in the same allocation
// as the block and go with it.
void FreeAdapter(KAdapterBlock* a) {
  if (a->SendPacketPool) NdisFreePacketPool(a->SendPacketPool);
  if (a->RecvPacketPool) NdisFreePacketPool(a->RecvPacketPool);
  if (a->SendBufferPool) NdisFreeBufferPool(a->SendBufferPool);
  if (a->RecvBufferPool) NdisFreeBufferPool(a->RecvBufferPool);
  NdisFreeSpinLock(&a->Lock);
  NdisFreeMemory(a, 0, 0);
}

// The remainder keeps the index inside ReceiveIndicated: processor NDISGATE_MAX_PROCESSORS shares
// slot 0 with processor 0.
ULONG ProcessorSlot() {
  return KeGetCurrentProcessorNumber() % NDISGATE_MAX_PROCESSORS;
}

void IndicateLookahead(KAdapterBlock* a, NDIS_HANDLE miniport, NDIS_HANDLE receiveContext,
                       PVOID header, UINT headerSize, PVOID lookahead, UINT lookaheadSize,
                       UINT packetSize) {
  // Tells PtReceiveComplete on this processor that a look-ahead went up and must be followed by
  // the medium's receive-complete call. Packet indications need no such call and leave the mark
  // alone.
  a->ReceiveIndicated[ProcessorSlot()] = 1;
  switch (a->Medium) {
    case NdisMedium802_3:
    case NdisMediumWan:
      NdisMEthIndicateReceive(miniport, receiveContext, (PCHAR)header, headerSize, lookahead,
                              lookaheadSize, packetSize);
      break;
    case NdisMedium802_5:
      NdisMTrIndicateReceive(miniport, receiveContext, header, headerSize, lookahead, lookaheadSize,
                             packetSize);
      break;
    case NdisMediumFddi:
      NdisMFddiIndicateReceive(miniport, receiveContext, header, headerSize, lookahead,
                               lookaheadSize, packetSize);
      break;
    default:
      break;
  }
}

// Frees the buffer descriptors from the front until the chain is empty; the memory they describe
// is untouched and remains the caller's to free. An already empty chain ends the loop in its first
// round.
void FreeChain(PNDIS_PACKET packet) {
  for (;;) {
    PNDIS_BUFFER buffer = NULL;
    NdisUnchainBufferAtFront(packet, &buffer);
    if (!buffer) break;
    NdisFreeBuffer(buffer);
  }
}

void CompleteRequestUpward(KAdapterBlock* a, PNDIS_REQUEST request, NDIS_STATUS status);

}  // namespace

void AdapterReference(KAdapterBlock* a) {
  NdisAcquireSpinLock(&a->Lock);
  ++a->RefCount;
  NdisReleaseSpinLock(&a->Lock);
}

// The count is taken into a local under the lock, so exactly one caller sees it reach 0. The free
// comes after the release because FreeAdapter destroys the lock itself; the block must not be used
// after a call that may drop the last reference.
void AdapterDereference(KAdapterBlock* a) {
  NdisAcquireSpinLock(&a->Lock);
  ULONG left = --a->RefCount;
  NdisReleaseSpinLock(&a->Lock);
  if (left == 0) FreeAdapter(a);
}

NDIS_STATUS CloseBinding(KAdapterBlock* a) {
  NDIS_STATUS status;
  // PtBindAdapter may have left this event signalled when its open completed. Without the reset,
  // the wait below would return at once with the stale status of the open.
  NdisResetEvent(&a->OpenCloseEvent);
  NdisCloseAdapter(&status, a->BindingHandle);
  if (status == NDIS_STATUS_PENDING) {
    NdisWaitEvent(&a->OpenCloseEvent, 0);
    status = a->OpenCloseStatus;
  }
  a->BindingHandle = NULL;
  return status;
}

// Reads the configuration, builds the adapter block, opens the lower adapter and then asks NDIS to
// start the virtual miniport. Up to the open a failure frees the block directly, since RefCount is
// still 0; from then on the block lives by its reference count.
VOID NTAPI PtBindAdapter(PNDIS_STATUS result, NDIS_HANDLE bindContext, PNDIS_STRING deviceName,
                         PVOID systemSpecific1, PVOID systemSpecific2) {
  UNREFERENCED_PARAMETER(bindContext);
  UNREFERENCED_PARAMETER(systemSpecific2);
  NDIS_HANDLE config = NULL;
  KAdapterBlock* a = NULL;
  NDIS_STATUS status;
  bool opened = false;

  NdisOpenProtocolConfiguration(&status, &config, (PNDIS_STRING)systemSpecific1);
  if (status != NDIS_STATUS_SUCCESS) {
    *result = status;
    return;
  }
  // A loop that runs once: each break leads to the shared cleanup below, which closes the
  // configuration and decides whether the block has to be freed.
  do {
    PNDIS_CONFIGURATION_PARAMETER parameter;
    // The NDIS version is read on the first bind that gets here and kept globally;
    // CompleteRequestUpward tests it later. If it cannot be read, the bind fails.
    if (g_Ndisgate.NdisVersion == 0) {
      NDIS_STRING keyword;
      NdisInitUnicodeString(&keyword, L"NdisVersion");
      NdisReadConfiguration(&status, &parameter, config, &keyword, NdisParameterInteger);
      if (status != NDIS_STATUS_SUCCESS) break;
      g_Ndisgate.NdisVersion = parameter->ParameterData.IntegerData;
    }
    NDIS_STRING upperKeyword;
    NdisInitUnicodeString(&upperKeyword, L"UpperBindings");
    NdisReadConfiguration(&status, &parameter, config, &upperKeyword, NdisParameterString);
    if (status != NDIS_STATUS_SUCCESS) break;
    // Points into memory owned by the open configuration, which is why the name is copied into the
    // block before NdisCloseConfiguration.
    NDIS_STRING* upper = &parameter->ParameterData.StringData;

    // Lengths are in bytes. A 60-byte device name gets 62 bytes of room, so the upper name starts
    // 62 bytes after the block. The zeroed allocation supplies the terminator of both copies.
    ULONG lowerRoom = deviceName->Length + sizeof(WCHAR);
    ULONG upperRoom = upper->Length + sizeof(WCHAR);
    ULONG size = sizeof(KAdapterBlock) + lowerRoom + upperRoom;
    status = NdisAllocateMemoryWithTag((PVOID*)&a, size, ADAPTER_TAG);
    if (status != NDIS_STATUS_SUCCESS || !a) {
      a = NULL;
      status = NDIS_STATUS_RESOURCES;
      break;
    }
    NdisZeroMemory(a, size);
    NdisAllocateSpinLock(&a->Lock);
    PUCHAR names = (PUCHAR)(a + 1);
    a->LowerName.Buffer = (PWSTR)names;
    a->LowerName.Length = deviceName->Length;
    a->LowerName.MaximumLength = (USHORT)lowerRoom;
    NdisMoveMemory(a->LowerName.Buffer, deviceName->Buffer, deviceName->Length);
    a->UpperName.Buffer = (PWSTR)(names + lowerRoom);
    a->UpperName.Length = upper->Length;
    a->UpperName.MaximumLength = (USHORT)upperRoom;
    NdisMoveMemory(a->UpperName.Buffer, upper->Buffer, upper->Length);
    NdisInitializeEvent(&a->RequestEvent);
    NdisInitializeEvent(&a->OpenCloseEvent);

    // 255 descriptors plus an overflow of 65280 make 65535 in total. The last argument reserves
    // per-packet room for the record that PtSendComplete later reads from ProtocolReserved.
    NdisAllocatePacketPoolEx(&status, &a->SendPacketPool, 255, 65280, sizeof(KSendReserved));
    if (status != NDIS_STATUS_SUCCESS) break;
    // The receive pool also serves as an identity mark: PtTransferDataComplete recognises the
    // driver's own transfers by the pool their packet came from.
    NdisAllocatePacketPoolEx(&status, &a->RecvPacketPool, 255, 65280, sizeof(KTransferReserved));
    if (status != NDIS_STATUS_SUCCESS) break;
    NdisAllocateBufferPool(&status, &a->SendBufferPool, 64);
    if (status != NDIS_STATUS_SUCCESS) break;
    NdisAllocateBufferPool(&status, &a->RecvBufferPool, 64);
    if (status != NDIS_STATUS_SUCCESS) break;

    NDIS_STATUS openError;
    UINT mediumIndex = 0;
    NdisOpenAdapter(&status, &openError, &a->BindingHandle, &mediumIndex, g_Media, 4,
                    g_Ndisgate.ProtocolHandle, a, deviceName, 0, NULL);
    if (status == NDIS_STATUS_PENDING) {
      NdisWaitEvent(&a->OpenCloseEvent, 0);
      status = a->OpenCloseStatus;
    }
    if (status != NDIS_STATUS_SUCCESS) {
      a->BindingHandle = NULL;
      break;
    }
    opened = true;
    // NDIS returns the index of the medium it picked from g_Media, so 0 means 802.3. The result
    // selects the indication routine in IndicateLookahead and PtReceiveComplete.
    a->Medium = g_Media[mediumIndex];
    a->RefCount = 1;  // the binding's reference

    // Set before the initialisation is requested, because PtUnbindAdapter uses this flag to decide
    // whether there is an initialisation to cancel or wait for.
    a->InitPending = TRUE;
    NdisInitializeEvent(&a->InitDoneEvent);
    // The count goes from 1 to 2 here. On success the final dereference brings it back to 1. On a
    // failure without a halt, the binding's reference is dropped first and the final dereference
    // reaches 0 and frees the block.
    AdapterReference(a);  // held across the call
    status = NdisIMInitializeDeviceInstanceEx(g_Ndisgate.DriverHandle, &a->UpperName, a);
    if (status != NDIS_STATUS_SUCCESS) {
      a->InitPending = FALSE;
      // A halt in the meantime has closed the binding already.
      if (!a->Halted && a->BindingHandle) {
        CloseBinding(a);
        AdapterDereference(a);  // the binding's reference
      }
    }
    AdapterDereference(a);
  } while (false);

  NdisCloseConfiguration(config);
  // The block may already be freed when the binding had been opened, so the pointer must not be
  // followed here; opened is tested instead of anything inside the block.
  if (a && !opened) FreeAdapter(a);  // failed before the binding was open
  *result = status;
}

// Fails a waiting request, settles a pending initialisation, then tears down by one of two ways:
// through the miniport if it exists, or else by closing the binding directly.
VOID NTAPI PtUnbindAdapter(PNDIS_STATUS result, NDIS_HANDLE context, NDIS_HANDLE unbindContext) {
  UNREFERENCED_PARAMETER(unbindContext);
  KAdapterBlock* a = (KAdapterBlock*)context;
  NdisAcquireSpinLock(&a->Lock);
  // The flag is raised and the queued request claimed under one hold of the lock, so a power-up
  // running at the same time cannot send the same request down as well.
  a->Unbinding = TRUE;
  BOOLEAN queued = a->RequestQueued;
  a->RequestQueued = FALSE;
  NdisReleaseSpinLock(&a->Lock);
  // Must run outside the lock, because PtRequestComplete acquires the same spin lock and would
  // deadlock.
  if (queued) PtRequestComplete(a, &a->Request, NDIS_STATUS_FAILURE);

  if (a->InitPending) {
    NDIS_STATUS cancel =
        NdisIMCancelInitializeDeviceInstance(g_Ndisgate.DriverHandle, &a->UpperName);
    // A successful cancel means the initialisation will not run. Otherwise it has to finish before
    // MiniportHandle is examined below, or the wrong teardown could be chosen.
    if (cancel == NDIS_STATUS_SUCCESS)
      a->InitPending = FALSE;
    else
      NdisWaitEvent(&a->InitDoneEvent, 0);  // the initialisation is running: let it finish
  }

  if (a->MiniportHandle) {
    // The halt closes the binding and frees the block.
    NDIS_STATUS status = NdisIMDeInitializeDeviceInstance(a->MiniportHandle);
    *result = status == NDIS_STATUS_SUCCESS ? NDIS_STATUS_SUCCESS : NDIS_STATUS_FAILURE;
    // The block may be gone after the call above, so the result comes from the local status and
    // nothing in the block is touched again.
    return;
  }
  NDIS_STATUS status = NDIS_STATUS_FAILURE;
  if (a->BindingHandle) status = CloseBinding(a);
  *result = status;
  AdapterDereference(a);  // the binding's: frees the pools and the block
}

VOID NTAPI PtOpenAdapterComplete(NDIS_HANDLE context, NDIS_STATUS status, NDIS_STATUS openError) {
  UNREFERENCED_PARAMETER(openError);
  KAdapterBlock* a = (KAdapterBlock*)context;
  // The status is stored before the event is set, since the waiter reads it as soon as it wakes.
  a->OpenCloseStatus = status;
  NdisSetEvent(&a->OpenCloseEvent);
}

VOID NTAPI PtCloseAdapterComplete(NDIS_HANDLE context, NDIS_STATUS status) {
  KAdapterBlock* a = (KAdapterBlock*)context;
  a->OpenCloseStatus = status;
  NdisSetEvent(&a->OpenCloseEvent);
}

// Completes both kinds of send, told apart by DriverBuilt in the packet's reserved area: frames
// from SendUserPacket are freed here, while packets passed down from above are handed back to
// their sender.
VOID NTAPI PtSendComplete(NDIS_HANDLE context, PNDIS_PACKET packet, NDIS_STATUS status) {
  KAdapterBlock* a = (KAdapterBlock*)context;
  KSendReserved* reserved = (KSendReserved*)packet->ProtocolReserved;
  if (reserved->DriverBuilt) {
    // A frame the driver built: the frame memory came with the send and goes with it.
    PNDIS_BUFFER buffer = NULL;
    NdisUnchainBufferAtFront(packet, &buffer);
    if (buffer) {
      PVOID frame = NULL;
      UINT length = 0;
      NdisQueryBufferSafe(buffer, &frame, &length, HighPagePriority);
      NdisFreeBuffer(buffer);
      if (frame) ExFreePoolWithTag(frame, NDISGATE_TAG);
    }
    NdisFreePacket(packet);
  } else {
    PNDIS_PACKET original = reserved->Original;
    // The original gets its per-packet results while the driver's packet still exists, then that
    // packet is freed, and last the original is completed. After that it belongs to the sender and
    // must not be touched.
    NdisIMCopySendCompletePerPacketInfo(original, packet);
    NdisFreePacket(packet);
    NdisMSendComplete(a->CompletionHandle, original, status);
  }
  // Counted down last, after the packet has been returned to its pool, so the drain in
  // SetLowerPower does not end while a completion is still working on its packet.
  NdisAcquireSpinLock(&a->Lock);
  --a->OutstandingSends;
  NdisReleaseSpinLock(&a->Lock);
}

// Sends a frame the driver built. The frame must be pool memory allocated with NDISGATE_TAG,
// because PtSendComplete frees it with that tag. NDIS_STATUS_PENDING means ownership has passed
// on; with another status the frame is still the caller's.
NDIS_STATUS KNdisFirewall::SendUserPacket(KAdapterBlock* a, PUCHAR frame, ULONG length) {
  if (a->MiniportPower != NdisDeviceStateD0 || a->LowerPower != NdisDeviceStateD0)
    return NDIS_STATUS_FAILURE;
  // Counted before the allocations, so the failure path below has to take the count back;
  // otherwise SetLowerPower would wait forever for a send that never started.
  NdisAcquireSpinLock(&a->Lock);
  ++a->OutstandingSends;
  NdisReleaseSpinLock(&a->Lock);

  NDIS_STATUS status;
  PNDIS_PACKET packet = NULL;
  NdisAllocatePacket(&status, &packet, a->SendPacketPool);
  PNDIS_BUFFER buffer = NULL;
  if (status == NDIS_STATUS_SUCCESS) {
    NdisAllocateBuffer(&status, &buffer, a->SendBufferPool, frame, length);
    if (status != NDIS_STATUS_SUCCESS) NdisFreePacket(packet);
  }
  if (status != NDIS_STATUS_SUCCESS) {
    NdisAcquireSpinLock(&a->Lock);
    --a->OutstandingSends;
    NdisReleaseSpinLock(&a->Lock);
    return status;
  }
  NdisZeroMemory(NDIS_OOB_DATA_FROM_PACKET(packet), sizeof(NDIS_PACKET_OOB_DATA));
  NDIS_SET_PACKET_STATUS(packet, NDIS_STATUS_PENDING);
  NDIS_SET_PACKET_MEDIA_SPECIFIC_INFO(packet, NULL, 0);
  NdisChainBufferAtFront(packet, buffer);
  NdisSetPacketFlags(packet, NDIS_FLAGS_DONT_LOOPBACK);
  KSendReserved* reserved = (KSendReserved*)packet->ProtocolReserved;
  // The record must be complete before NdisSendPackets, because PtSendComplete can run before that
  // call returns, and it follows DriverBuilt to choose what to free.
  reserved->Original = NULL;
  reserved->DriverBuilt = 1;
  NdisSendPackets(a->BindingHandle, &packet, 1);
  return NDIS_STATUS_PENDING;  // the frame is the driver's now
}

// Judges a frame fetched by PtReceive and indicates it if allowed. It is called directly when the
// transfer ends at once and from PtTransferDataComplete when it was pending. On every path it
// consumes the packet, its descriptors and the frame memory, so callers must not use them
// afterwards.
NDIS_STATUS FinishOwnTransfer(KAdapterBlock* a, PNDIS_PACKET packet, NDIS_STATUS status) {
  KTransferReserved* reserved = (KTransferReserved*)packet->ProtocolReserved;
  PUCHAR frame = reserved->Frame;
  ULONG frameLength = reserved->FrameLength;
  ULONG headerSize = reserved->HeaderSize;
  NDIS_STATUS result = status;
  if (status == NDIS_STATUS_SUCCESS) {
    KNdisFirewall* engine = NdisgateEngine();
    // Without an engine the frame is dropped, so nothing passes unjudged while the filter is
    // absent. The receive handlers below follow the same rule.
    int verdict =
        engine ? engine->FilterFrame(a, frame, frameLength, DIRECTION_RECEIVE) : VERDICT_DROP;
    NDIS_HANDLE miniport = a->MiniportHandle;
    if (verdict == VERDICT_DROP || !miniport) {
      result = NDIS_STATUS_FAILURE;
    } else {
      // Indicate the whole frame through one descriptor.
      FreeChain(packet);
      // Until now the chain covered just the part fetched by the transfer. The protocols above
      // need header and look-ahead too, so one descriptor over the whole frame replaces it.
      PNDIS_BUFFER whole = NULL;
      NdisAllocateBuffer(&result, &whole, a->RecvBufferPool, frame, frameLength);
      if (result == NDIS_STATUS_SUCCESS) {
        NdisChainBufferAtFront(packet, whole);
        NDIS_SET_PACKET_HEADER_SIZE(packet, headerSize);
        NDIS_SET_PACKET_STATUS(packet, NDIS_STATUS_RESOURCES);  // copied before we free it
        NdisMIndicateReceivePacket(miniport, &packet, 1);
      }
    }
  }
  // Descriptors go first, then the memory they describe, then the packet. This also covers the
  // drop and failure cases, where the transfer's descriptor is still chained.
  FreeChain(packet);
  ExFreePoolWithTag(frame, NDISGATE_TAG);
  NdisFreePacket(packet);
  return result;
}

VOID NTAPI PtTransferDataComplete(NDIS_HANDLE context, PNDIS_PACKET packet, NDIS_STATUS status,
                                  UINT bytesTransferred) {
  KAdapterBlock* a = (KAdapterBlock*)context;
  // A packet from another pool belongs to a transfer started by a protocol above, so its
  // completion is passed up with its byte count.
  if (NdisGetPoolFromPacket(packet) == a->RecvPacketPool) {
    FinishOwnTransfer(a, packet, status);
    return;
  }
  if (a->MiniportHandle)
    NdisMTransferDataComplete(a->MiniportHandle, packet, status, bytesTransferred);
}

// Nothing is recorded or signalled here, so no code may wait for a reset to be reported through
// this handler.
VOID NTAPI PtResetComplete(NDIS_HANDLE context, NDIS_STATUS status) {
  UNREFERENCED_PARAMETER(context);
  UNREFERENCED_PARAMETER(status);
}

namespace {

// Adjusts the lower adapter's successful answer so that no wake-up method is offered, leaving its
// other fields as they are. A short buffer turns the success into a failure through the status
// pointer and reports the size needed. A sufficient one also sets both power states to D0, which
// SendUserPacket and PtStatus require.
void FillCapabilities(KAdapterBlock* a, PNDIS_REQUEST request, NDIS_STATUS* status) {
  ULONG length = request->DATA.QUERY_INFORMATION.InformationBufferLength;
  if (length < sizeof(NDIS_PNP_CAPABILITIES)) {
    request->DATA.QUERY_INFORMATION.BytesNeeded = sizeof(NDIS_PNP_CAPABILITIES);
    *status = NDIS_STATUS_RESOURCES;
    return;
  }
  PNDIS_PNP_CAPABILITIES caps =
      (PNDIS_PNP_CAPABILITIES)request->DATA.QUERY_INFORMATION.InformationBuffer;
  caps->WakeUpCapabilities.MinMagicPacketWakeUp = NdisDeviceStateUnspecified;
  caps->WakeUpCapabilities.MinPatternWakeUp = NdisDeviceStateUnspecified;
  caps->WakeUpCapabilities.MinLinkChangeWakeUp = NdisDeviceStateUnspecified;
  request->DATA.QUERY_INFORMATION.BytesWritten = sizeof(NDIS_PNP_CAPABILITIES);
  request->DATA.QUERY_INFORMATION.BytesNeeded = 0;
  a->MiniportPower = NdisDeviceStateD0;
  a->LowerPower = NdisDeviceStateD0;
}

// Passes a finished request to whoever asked the miniport. Answers are edited first, then the byte
// counts are copied out, and completion comes last, because the requester may reuse its buffers
// and variables from then on.
void CompleteRequestUpward(KAdapterBlock* a, PNDIS_REQUEST request, NDIS_STATUS status) {
  NDIS_HANDLE miniport = a->MiniportHandle;
  if (request->RequestType == NdisRequestQueryInformation) {
    NDIS_OID oid = request->DATA.QUERY_INFORMATION.Oid;
    if (oid == OID_PNP_CAPABILITIES && status == NDIS_STATUS_SUCCESS)
      FillCapabilities(a, request, &status);
    // Clearing this bit keeps NDIS from looping packets back at this layer as well as at the
    // adapter below, which would show duplicates. The version test is strict: 0x50000 leaves the
    // answer alone, 0x50001 edits it.
    if (oid == OID_GEN_MAC_OPTIONS && status == NDIS_STATUS_SUCCESS &&
        g_Ndisgate.NdisVersion > 0x50000 &&
        request->DATA.QUERY_INFORMATION.InformationBufferLength >= sizeof(ULONG))
      *(PULONG)request->DATA.QUERY_INFORMATION.InformationBuffer &=
          ~(ULONG)NDIS_MAC_OPTION_NO_LOOPBACK;
    if (a->BytesReadOrWritten)
      *a->BytesReadOrWritten = request->DATA.QUERY_INFORMATION.BytesWritten;
    if (a->BytesNeeded) *a->BytesNeeded = request->DATA.QUERY_INFORMATION.BytesNeeded;
    NdisSetEvent(&a->RequestEvent);
    if (miniport) NdisMQueryInformationComplete(miniport, status);
  } else {
    if (a->BytesReadOrWritten) *a->BytesReadOrWritten = request->DATA.SET_INFORMATION.BytesRead;
    if (a->BytesNeeded) *a->BytesNeeded = request->DATA.SET_INFORMATION.BytesNeeded;
    if (miniport) NdisMSetInformationComplete(miniport, status);
  }
}

}  // namespace

VOID NTAPI PtRequestComplete(NDIS_HANDLE context, PNDIS_REQUEST request, NDIS_STATUS status) {
  KAdapterBlock* a = (KAdapterBlock*)context;
  // A request the driver issued for itself just wakes its waiter. It must not reach the code
  // below, which would complete a request upward that nobody above had made.
  if (a->OwnRequest) {
    a->OwnRequestStatus = status;
    NdisSetEvent(&a->RequestEvent);
    return;
  }
  // The slot is freed before the completion goes up, since that completion can bring the next
  // request immediately.
  NdisAcquireSpinLock(&a->Lock);
  a->RequestOutstanding = FALSE;
  NdisReleaseSpinLock(&a->Lock);
  CompleteRequestUpward(a, request, status);
}

// Judges a frame before anything goes up, in one of three ways: through the lower adapter's packet
// if there is one, through a flat copy if the look-ahead holds the whole frame, or by fetching the
// missing part first.
NDIS_STATUS NTAPI PtReceive(NDIS_HANDLE context, NDIS_HANDLE receiveContext, PVOID header,
                            UINT headerSize, PVOID lookahead, UINT lookaheadSize, UINT packetSize) {
  KAdapterBlock* a = (KAdapterBlock*)context;
  NDIS_HANDLE miniport = a->MiniportHandle;
  // The power states are ordered, with Unspecified at 0 and D0 at 1, so this refuses the sleeping
  // states D1 to D3 but lets a state not yet set pass. PtStatus is stricter and wants exactly D0.
  if (!miniport || a->MiniportPower > NdisDeviceStateD0) return NDIS_STATUS_FAILURE;
  KNdisFirewall* engine = NdisgateEngine();
  NDIS_STATUS status;

  PNDIS_PACKET lower =
      NdisGetReceivedPacket((PNDIS_HANDLE)a->BindingHandle, (PNDIS_HANDLE)receiveContext);
  if (lower) {
    PNDIS_PACKET copy = NULL;
    NdisDprAllocatePacket(&status, &copy, a->RecvPacketPool);
    if (status == NDIS_STATUS_SUCCESS) {
      // The copy borrows the lower packet's buffer chain instead of duplicating data. Freeing it
      // later therefore releases just the packet descriptor, and the buffers stay with the lower
      // adapter.
      copy->Private.Head = lower->Private.Head;
      copy->Private.Tail = lower->Private.Tail;
      NDIS_SET_ORIGINAL_PACKET(copy, NDIS_GET_ORIGINAL_PACKET(lower));
      NDIS_SET_PACKET_HEADER_SIZE(copy, headerSize);
      NdisSetPacketFlags(copy, NdisGetPacketFlags(lower));
      NDIS_SET_PACKET_STATUS(copy, NDIS_STATUS_RESOURCES);  // the protocols above copy it
      int verdict = engine ? engine->FilterPacket(a, copy, DIRECTION_RECEIVE) : VERDICT_DROP;
      if (verdict != VERDICT_DROP) NdisMIndicateReceivePacket(miniport, &copy, 1);
      NdisDprFreePacket(copy);
      return verdict == VERDICT_DROP ? NDIS_STATUS_FAILURE : NDIS_STATUS_SUCCESS;
    }
    // No copy to spare: judge the lower adapter's own packet, then indicate the look-ahead.
    int verdict = engine ? engine->FilterPacket(a, lower, DIRECTION_RECEIVE) : VERDICT_DROP;
    if (verdict == VERDICT_DROP) return NDIS_STATUS_FAILURE;
    IndicateLookahead(a, miniport, receiveContext, header, headerSize, lookahead, lookaheadSize,
                      packetSize);
    return NDIS_STATUS_SUCCESS;
  }

  if (lookaheadSize >= packetSize) {
    // Header and look-ahead may lie in separate memory, while the engine takes one contiguous
    // frame. A 14-byte header and 46 bytes of data give 60 bytes. The copy serves the verdict
    // alone; what goes up is the original header and look-ahead.
    ULONG length = headerSize + packetSize;
    PUCHAR copy = (PUCHAR)ExAllocatePoolWithTag(NonPagedPool, length ? length : 1, NDISGATE_TAG);
    if (!copy) return NDIS_STATUS_RESOURCES;
    NdisMoveMemory(copy, header, headerSize);
    NdisMoveMemory(copy + headerSize, lookahead, packetSize);
    int verdict = engine ? engine->FilterFrame(a, copy, length, DIRECTION_RECEIVE) : VERDICT_DROP;
    ExFreePoolWithTag(copy, NDISGATE_TAG);
    if (verdict == VERDICT_DROP) return NDIS_STATUS_FAILURE;
    IndicateLookahead(a, miniport, receiveContext, header, headerSize, lookahead, lookaheadSize,
                      packetSize);
    return NDIS_STATUS_SUCCESS;
  }

  // Only part of the frame is at hand: fetch the rest into a buffer of our own.
  PNDIS_PACKET packet = NULL;
  NdisDprAllocatePacket(&status, &packet, a->RecvPacketPool);
  if (status != NDIS_STATUS_SUCCESS) return NDIS_STATUS_RESOURCES;
  ULONG length = headerSize + packetSize;
  PUCHAR frame = (PUCHAR)ExAllocatePoolWithTag(NonPagedPool, length, NDISGATE_TAG);
  PNDIS_BUFFER rest = NULL;
  if (frame) {
    // The descriptor covers just the missing tail. With a 14-byte header, 1500 bytes of data and
    // 256 of look-ahead, the frame has 1514 bytes and the tail starts at 270 with a length of
    // 1244.
    NdisAllocateBuffer(&status, &rest, a->RecvBufferPool, frame + headerSize + lookaheadSize,
                       packetSize - lookaheadSize);
    if (status != NDIS_STATUS_SUCCESS) rest = NULL;
  }
  // Shared cleanup for both failures: the frame is freed if it was allocated, and the packet has
  // no buffer chained yet, so it can be freed as it is.
  if (!frame || !rest) {
    if (frame) ExFreePoolWithTag(frame, NDISGATE_TAG);
    NdisDprFreePacket(packet);
    return NDIS_STATUS_RESOURCES;
  }
  NdisMoveMemory(frame, header, headerSize);
  NdisMoveMemory(frame + headerSize, lookahead, lookaheadSize);
  NdisChainBufferAtFront(packet, rest);
  KTransferReserved* reserved = (KTransferReserved*)packet->ProtocolReserved;
  // Filled in before the transfer starts, because the completion may run before NdisTransferData
  // returns and finds the frame through this record.
  reserved->Frame = frame;
  reserved->FrameLength = length;
  reserved->HeaderSize = headerSize;
  UINT transferred = 0;
  // The offset counts from the end of the header, not from the start of the frame: in the example
  // above it is 256, and 1244 bytes are requested.
  NdisTransferData(&status, a->BindingHandle, receiveContext, lookaheadSize,
                   packetSize - lookaheadSize, packet, &transferred);
  if (status == NDIS_STATUS_PENDING) return NDIS_STATUS_SUCCESS;  // PtTransferDataComplete finishes
  return FinishOwnTransfer(a, packet, status);
}

VOID NTAPI PtReceiveComplete(NDIS_HANDLE context) {
  KAdapterBlock* a = (KAdapterBlock*)context;
  ULONG slot = ProcessorSlot();
  NDIS_HANDLE miniport = a->MiniportHandle;
  // Sends the receive-complete call when this processor has indicated a look-ahead since the last
  // time, using the routine of the same medium.
  if (miniport && a->MiniportPower == NdisDeviceStateD0 && a->ReceiveIndicated[slot]) {
    switch (a->Medium) {
      case NdisMedium802_3:
      case NdisMediumWan:
        NdisMEthIndicateReceiveComplete(miniport);
        break;
      case NdisMedium802_5:
        NdisMTrIndicateReceiveComplete(miniport);
        break;
      case NdisMediumFddi:
        NdisMFddiIndicateReceiveComplete(miniport);
        break;
      default:
        break;
    }
  }
  // Cleared even when nothing was passed up, so that a mark left from before a halt or a power
  // change does not trigger a later call.
  a->ReceiveIndicated[slot] = 0;
}

// The return value is the number of references kept on the lower packet. With 0 the lower adapter
// may reuse it at once; with 1 it stays lent until the packet is returned.
INT NTAPI PtReceivePacket(NDIS_HANDLE context, PNDIS_PACKET packet) {
  KAdapterBlock* a = (KAdapterBlock*)context;
  NDIS_HANDLE miniport = a->MiniportHandle;
  if (!miniport || a->MiniportPower > NdisDeviceStateD0) return 0;
  NDIS_STATUS status;
  PNDIS_PACKET copy = NULL;
  NdisDprAllocatePacket(&status, &copy, a->RecvPacketPool);
  if (status != NDIS_STATUS_SUCCESS) return 0;  // nothing unjudged goes up
  ((KReceiveReserved*)copy->MiniportReserved)->Original = packet;
  copy->Private.Head = packet->Private.Head;
  copy->Private.Tail = packet->Private.Tail;
  NDIS_SET_ORIGINAL_PACKET(copy, NDIS_GET_ORIGINAL_PACKET(packet));
  NdisSetPacketFlags(copy, NdisGetPacketFlags(packet));
  // Kept in a local because the copy may already have been returned and freed once the indication
  // below comes back.
  NDIS_STATUS packetStatus = NDIS_GET_PACKET_STATUS(packet);
  NDIS_SET_PACKET_STATUS(copy, packetStatus);
  NDIS_SET_PACKET_HEADER_SIZE(copy, NDIS_GET_PACKET_HEADER_SIZE(packet));

  KNdisFirewall* engine = NdisgateEngine();
  int verdict = engine ? engine->FilterPacket(a, copy, DIRECTION_RECEIVE) : VERDICT_DROP;
  if (verdict == VERDICT_DROP) {
    NdisDprFreePacket(copy);
    return 0;
  }
  NdisMIndicateReceivePacket(miniport, &copy, 1);
  // With this status the protocols above had to copy the data during the call and will not return
  // the packet, so the copy is freed here and no reference to the lower packet is held.
  if (packetStatus == NDIS_STATUS_RESOURCES) {
    NdisDprFreePacket(copy);
    return 0;
  }
  return 1;  // MpReturnPacket hands the lower packet back
}

VOID NTAPI PtStatus(NDIS_HANDLE context, NDIS_STATUS status, PVOID buffer, UINT size) {
  KAdapterBlock* a = (KAdapterBlock*)context;
  NDIS_HANDLE miniport = a->MiniportHandle;
  bool media = status == NDIS_STATUS_MEDIA_CONNECT || status == NDIS_STATUS_MEDIA_DISCONNECT;
  if (miniport && a->MiniportPower == NdisDeviceStateD0 && a->LowerPower == NdisDeviceStateD0) {
    // The two fields agree while changes are being passed up. A cable pulled while either side is
    // out of D0 changes just LatestStatus, so a difference between them shows a media change that
    // was not indicated.
    if (media) a->LastIndicatedStatus = a->LatestStatus = status;
    NdisMIndicateStatus(miniport, status, buffer, size);
  } else if (media) {
    a->LatestStatus = status;
  }
}

VOID NTAPI PtStatusComplete(NDIS_HANDLE context) {
  KAdapterBlock* a = (KAdapterBlock*)context;
  NDIS_HANDLE miniport = a->MiniportHandle;
  if (miniport && a->MiniportPower == NdisDeviceStateD0 && a->LowerPower == NdisDeviceStateD0)
    NdisMIndicateStatusComplete(miniport);
}

// Follows the lower adapter's power state. Going to D0 releases a queued request; leaving D0
// blocks until sends and the outstanding request have drained. A missing or short buffer is
// ignored and still reported as success.
static NDIS_STATUS SetLowerPower(KAdapterBlock* a, PNET_PNP_EVENT event) {
  if (!event->Buffer || event->BufferLength < sizeof(NDIS_DEVICE_POWER_STATE))
    return NDIS_STATUS_SUCCESS;
  NDIS_DEVICE_POWER_STATE state = *(PNDIS_DEVICE_POWER_STATE)event->Buffer;
  NdisAcquireSpinLock(&a->Lock);
  NDIS_DEVICE_POWER_STATE previous = a->LowerPower;
  a->LowerPower = state;
  if (state == NdisDeviceStateD0) {
    if (previous > NdisDeviceStateD0) a->StandingBy = FALSE;
    BOOLEAN queued = a->RequestQueued;
    if (queued) {
      // The request moves from queued to outstanding within one hold of the lock, so
      // PtUnbindAdapter cannot claim it too. It is issued after the release because its completion
      // takes the lock again.
      a->RequestQueued = FALSE;
      a->RequestOutstanding = TRUE;
    }
    NdisReleaseSpinLock(&a->Lock);
    if (queued) {
      NDIS_STATUS status;
      NdisRequest(&status, a->BindingHandle, &a->Request);
      // NDIS calls the completion handler just for pending requests. One that finishes at once has
      // to be completed by hand, or RequestOutstanding would stay set and the next drain would not
      // end.
      if (status != NDIS_STATUS_PENDING) PtRequestComplete(a, &a->Request, status);
    }
    return NDIS_STATUS_SUCCESS;
  }
  if (previous == NdisDeviceStateD0) a->StandingBy = TRUE;
  NdisReleaseSpinLock(&a->Lock);
  // LowerPower has already left D0, so SendUserPacket refuses new frames while this waits. The
  // lock is released between looks so PtSendComplete can count down, and because NdisMSleep, which
  // takes microseconds, must not be called with a spin lock held.
  for (;;) {
    NdisAcquireSpinLock(&a->Lock);
    ULONG sends = a->OutstandingSends;
    NdisReleaseSpinLock(&a->Lock);
    if (!sends) break;
    NdisMSleep(2);
  }
  for (;;) {
    NdisAcquireSpinLock(&a->Lock);
    BOOLEAN outstanding = a->RequestOutstanding;
    NdisReleaseSpinLock(&a->Lock);
    if (!outstanding) break;
    NdisMSleep(2);
  }
  // A request that was queued rather than sent cannot proceed while the adapter sleeps, so it is
  // taken off the queue under the lock and failed upward.
  NdisAcquireSpinLock(&a->Lock);
  BOOLEAN queued = a->RequestQueued;
  a->RequestQueued = FALSE;
  NdisReleaseSpinLock(&a->Lock);
  if (queued) PtRequestComplete(a, &a->Request, NDIS_STATUS_FAILURE);
  return NDIS_STATUS_SUCCESS;
}

// The context is NULL for events addressed to the protocol as a whole. A power event then needs no
// work, while a reconfigure asks NDIS to go through the bindings again; for a single adapter a
// reconfigure is just acknowledged.
NDIS_STATUS NTAPI PtPnPEvent(NDIS_HANDLE context, PNET_PNP_EVENT event) {
  KAdapterBlock* a = (KAdapterBlock*)context;
  switch (event->NetEvent) {
    case NetEventSetPower:
      return a ? SetLowerPower(a, event) : NDIS_STATUS_SUCCESS;
    case NetEventReconfigure:
      if (!a) NdisReEnumerateProtocolBindings(g_Ndisgate.ProtocolHandle);
      return NDIS_STATUS_SUCCESS;
    default:
      return NDIS_STATUS_SUCCESS;
  }
}

VOID NTAPI PtUnload(VOID) {
  if (g_Ndisgate.ProtocolHandle) {
    NDIS_STATUS status;
    NdisDeregisterProtocol(&status, g_Ndisgate.ProtocolHandle);
    // Clearing the handle makes a second call harmless, since the test above then skips the
    // deregistration.
    g_Ndisgate.ProtocolHandle = NULL;
  }
}
