// The driver frame: the layered miniport and protocol edges of every binding.
#pragma once

#include "ndisgate.h"

// Miniport edge.
NDIS_STATUS NTAPI MpInitialize(PNDIS_STATUS openErrorStatus, PUINT selectedMedium,
                               PNDIS_MEDIUM media, UINT mediaCount, NDIS_HANDLE miniportHandle,
                               NDIS_HANDLE wrapperContext);
// Completes each packet exactly once: right away when it is refused, dropped or finished by the
// lower adapter, otherwise through PtSendComplete after NdisSend has returned pending.
VOID NTAPI MpSendPackets(NDIS_HANDLE context, PPNDIS_PACKET packets, UINT count);
NDIS_STATUS NTAPI MpQueryInformation(NDIS_HANDLE context, NDIS_OID oid, PVOID buffer, ULONG length,
                                     PULONG bytesWritten, PULONG bytesNeeded);
NDIS_STATUS NTAPI MpSetInformation(NDIS_HANDLE context, NDIS_OID oid, PVOID buffer, ULONG length,
                                   PULONG bytesRead, PULONG bytesNeeded);
NDIS_STATUS NTAPI MpTransferData(PNDIS_PACKET packet, PUINT bytesTransferred, NDIS_HANDLE context,
                                 NDIS_HANDLE receiveContext, UINT offset, UINT count);
// Gives the lower adapter back its own packet, found through the returned copy's miniport-reserved
// area, so that area must stay untouched while the protocols above hold the copy.
VOID NTAPI MpReturnPacket(NDIS_HANDLE context, PNDIS_PACKET packet);
VOID NTAPI MpHalt(NDIS_HANDLE context);

// Protocol edge.
VOID NTAPI PtBindAdapter(PNDIS_STATUS status, NDIS_HANDLE bindContext, PNDIS_STRING deviceName,
                         PVOID systemSpecific1, PVOID systemSpecific2);
VOID NTAPI PtUnbindAdapter(PNDIS_STATUS status, NDIS_HANDLE context, NDIS_HANDLE unbindContext);
VOID NTAPI PtOpenAdapterComplete(NDIS_HANDLE context, NDIS_STATUS status, NDIS_STATUS openError);
VOID NTAPI PtCloseAdapterComplete(NDIS_HANDLE context, NDIS_STATUS status);
// MpHalt waits until OutstandingSends is zero, so a protocol send that pended has to be counted
// down on this path before the halt can go on.
VOID NTAPI PtSendComplete(NDIS_HANDLE context, PNDIS_PACKET packet, NDIS_STATUS status);
VOID NTAPI PtTransferDataComplete(NDIS_HANDLE context, PNDIS_PACKET packet, NDIS_STATUS status,
                                  UINT bytesTransferred);
VOID NTAPI PtResetComplete(NDIS_HANDLE context, NDIS_STATUS status);
// ForwardRequest also calls this directly when a query is answered at once, so it cannot assume
// that NdisRequest returned pending.
VOID NTAPI PtRequestComplete(NDIS_HANDLE context, PNDIS_REQUEST request, NDIS_STATUS status);
NDIS_STATUS NTAPI PtReceive(NDIS_HANDLE context, NDIS_HANDLE receiveContext, PVOID header,
                            UINT headerSize, PVOID lookahead, UINT lookaheadSize, UINT packetSize);
VOID NTAPI PtReceiveComplete(NDIS_HANDLE context);
INT NTAPI PtReceivePacket(NDIS_HANDLE context, PNDIS_PACKET packet);
VOID NTAPI PtStatus(NDIS_HANDLE context, NDIS_STATUS status, PVOID buffer, UINT size);
VOID NTAPI PtStatusComplete(NDIS_HANDLE context);
NDIS_STATUS NTAPI PtPnPEvent(NDIS_HANDLE context, PNET_PNP_EVENT event);
VOID NTAPI PtUnload(VOID);

// Shared steps.
void AdapterReference(KAdapterBlock* adapter);
void AdapterDereference(KAdapterBlock* adapter);
void AdapterLink(KAdapterBlock* adapter);
// MpHalt unlinks the block before it waits for sends, so the block is out of the adapter list
// while its references still keep it alive.
void AdapterUnlink(KAdapterBlock* adapter);
void FirstInitialisation(NDIS_HANDLE miniportHandle);
void LastHalt();
// MpHalt calls this only once no sends are outstanding, and gives up the binding's reference right
// after it.
NDIS_STATUS CloseBinding(KAdapterBlock* adapter);
NDIS_STATUS FinishOwnTransfer(KAdapterBlock* adapter, PNDIS_PACKET packet, NDIS_STATUS status);
