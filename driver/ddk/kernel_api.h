// Kernel and NDIS interface of the driver build: the toolchain's DDK headers (ndis.h is
// the patched copy made at configure time, found first on the include path).
#pragma once

#include <ntifs.h>
#include <ndis.h>

#ifndef EVENT_NDIS_DRIVER_FAILURE
#define EVENT_NDIS_DRIVER_FAILURE 0xC000138DL
#endif

// The headers map InterlockedCompareExchange64 only on amd64; the counters need a locked
// 64-bit exchange on x86 too (lock cmpxchg8b).
#define NDISGATE_CAS64(p, expected, desired) __sync_val_compare_and_swap((p), (expected), (desired))

#define NDISGATE_KERNEL_BUILD 1

// Indication macros of the toolchain's ndis.h that do not expand as documented, written
// again through the same miniport-block entry points.
#undef NdisMTrIndicateReceive
#define NdisMTrIndicateReceive(_H, _Ctx, _Hdr, _HdrSize, _La, _LaSize, _Size) \
  (*((PNDIS_MINIPORT_BLOCK)(_H))->TrRxIndicateHandler)(                       \
      ((PNDIS_MINIPORT_BLOCK)(_H))->TrDB, (_Ctx), (_Hdr), (_HdrSize), (_La), (_LaSize), (_Size))
#undef NdisMFddiIndicateReceive
#define NdisMFddiIndicateReceive(_H, _Ctx, _Hdr, _HdrSize, _La, _LaSize, _Size)                \
  (*((PNDIS_MINIPORT_BLOCK)(_H))->FddiRxIndicateHandler)(                                      \
      ((PNDIS_MINIPORT_BLOCK)(_H))->FddiDB, (_Ctx), (PCHAR)(_Hdr) + 1,                         \
      ((*(PUCHAR)(_Hdr)) & 0x40) ? FDDI_LENGTH_OF_LONG_ADDRESS : FDDI_LENGTH_OF_SHORT_ADDRESS, \
      (_Hdr), (_HdrSize), (_La), (_LaSize), (_Size))
// The toolchain's packet-flag macros name a parameter like the field they change, so the
// field name is replaced too.
#undef NdisSetPacketFlags
#define NdisSetPacketFlags(_Packet, _Flags) ((_Packet)->Private.Flags |= (_Flags))
#undef NdisClearPacketFlags
#define NdisClearPacketFlags(_Packet, _Flags) ((_Packet)->Private.Flags &= ~(_Flags))
#undef NdisMTransferDataComplete
#define NdisMTransferDataComplete(_H, _Packet, _Status, _Bytes) \
  (*((PNDIS_MINIPORT_BLOCK)(_H))->TDCompleteHandler)((_H), (_Packet), (_Status), (_Bytes))

// The import library names this varargs export with a stdcall suffix (@0); call it by
// that name, with the caller cleaning the stack as for any varargs function.
extern "C" VOID __cdecl NdisgateWriteErrorLogEntry(NDIS_HANDLE handle, NDIS_ERROR_CODE code,
                                                   ULONG count,
                                                   ...) __asm__("_NdisWriteErrorLogEntry@0");
#undef NdisWriteErrorLogEntry
#define NdisWriteErrorLogEntry NdisgateWriteErrorLogEntry
