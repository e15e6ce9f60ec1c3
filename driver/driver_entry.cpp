// Driver entry and unload: registration of both edges and the engine's life.
#include "firewall.h"
#include "frame.h"

KDriverGlobals g_Ndisgate;

// Registration hands these sizes to NDIS along with the structures, so the build stops if the
// headers yield another layout.
static_assert(sizeof(NDIS_MINIPORT_CHARACTERISTICS) == 96,
              "NDIS 5.0-sized miniport characteristics");
static_assert(sizeof(NDIS40_PROTOCOL_CHARACTERISTICS) == 76, "NDIS 4.0 protocol characteristics");

// Takes the driver down from the outside in: bindings and miniports first, then control requests,
// then the engine, and last the registry path and the global lock that the earlier steps may still
// need.
static VOID NTAPI UnloadDriver(PDRIVER_OBJECT driver) {
  UNREFERENCED_PARAMETER(driver);
  PtUnload();
  if (g_Ndisgate.DriverHandle) NdisIMDeregisterLayeredMiniport(g_Ndisgate.DriverHandle);
  g_Ndisgate.DriverHandle = NULL;

  // No control request may still hold the engine once it is gone.
  KNdisFirewall* engine =
      (KNdisFirewall*)InterlockedExchangePointer((PVOID volatile*)&g_Ndisgate.Engine, NULL);
  // Negative times are relative, in units of 100 ns: 50000 * 100 ns = 5 ms. The exchange above
  // comes before the wait, so a request that starts later finds a NULL engine and the count can
  // reach zero.
  LARGE_INTEGER step;
  step.QuadPart = -50000;  // 5 ms
  while (g_Ndisgate.DispatchInFlight != 0) KeDelayExecutionThread(KernelMode, FALSE, &step);
  // The engine is NULL when no miniport was ever initialised or when its creation failed.
  if (engine) {
    engine->Uninit();
    ExFreePoolWithTag(engine, NDISGATE_TAG);
  }
  if (g_Ndisgate.RegistryPath.Buffer) {
    ExFreePoolWithTag(g_Ndisgate.RegistryPath.Buffer, NDISGATE_TAG);
    g_Ndisgate.RegistryPath.Buffer = NULL;
  }
  NdisFreeSpinLock(&g_Ndisgate.GlobalLock);
}

// Registers the miniport edge, then the protocol edge, then joins them. Each failure undoes the
// earlier steps in reverse. The engine is not created here; FirstInitialisation does that later.
extern "C" NTSTATUS NTAPI DriverEntry(PDRIVER_OBJECT driver, PUNICODE_STRING registryPath) {
  NdisZeroMemory(&g_Ndisgate, sizeof(g_Ndisgate));
  g_Ndisgate.DriverObject = driver;
  NdisAllocateSpinLock(&g_Ndisgate.GlobalLock);

  // The path is copied because the caller's string need not outlive this call, while CreateEngine
  // reads it later. The room covers the larger of the two lengths and at least one WCHAR, so an
  // empty path still gets a valid allocation.
  USHORT room = registryPath->MaximumLength;
  if (room < registryPath->Length) room = registryPath->Length;
  if (room == 0) room = sizeof(WCHAR);
  g_Ndisgate.RegistryPath.Buffer = (PWCH)ExAllocatePoolWithTag(NonPagedPool, room, NDISGATE_TAG);
  if (!g_Ndisgate.RegistryPath.Buffer) return NG_STATUS_INSUFFICIENT_RESOURCES;
  NdisZeroMemory(g_Ndisgate.RegistryPath.Buffer, room);
  NdisMoveMemory(g_Ndisgate.RegistryPath.Buffer, registryPath->Buffer, registryPath->Length);
  g_Ndisgate.RegistryPath.Length = registryPath->Length;
  g_Ndisgate.RegistryPath.MaximumLength = room;

  NdisMInitializeWrapper(&g_Ndisgate.WrapperHandle, driver, registryPath, NULL);

  NDIS_MINIPORT_CHARACTERISTICS mp;
  NdisZeroMemory(&mp, sizeof(mp));
  mp.Ndis40Chars.Ndis30Chars.MajorNdisVersion = 4;
  mp.Ndis40Chars.Ndis30Chars.MinorNdisVersion = 0;
  mp.Ndis40Chars.Ndis30Chars.InitializeHandler = MpInitialize;
  mp.Ndis40Chars.Ndis30Chars.HaltHandler = MpHalt;
  mp.Ndis40Chars.Ndis30Chars.QueryInformationHandler = MpQueryInformation;
  mp.Ndis40Chars.Ndis30Chars.SetInformationHandler = MpSetInformation;
  mp.Ndis40Chars.Ndis30Chars.TransferDataHandler = MpTransferData;
  mp.Ndis40Chars.ReturnPacketHandler = MpReturnPacket;
  mp.Ndis40Chars.SendPacketsHandler = MpSendPackets;
  NDIS_STATUS status = NdisIMRegisterLayeredMiniport(g_Ndisgate.WrapperHandle, &mp, sizeof(mp),
                                                     &g_Ndisgate.DriverHandle);
  if (status != NDIS_STATUS_SUCCESS) {
    NdisTerminateWrapper(g_Ndisgate.WrapperHandle, NULL);
    ExFreePoolWithTag(g_Ndisgate.RegistryPath.Buffer, NDISGATE_TAG);
    g_Ndisgate.RegistryPath.Buffer = NULL;
    return status;
  }
  // Set only after the miniport registration has succeeded, since UnloadDriver undoes that
  // registration.
  NdisMRegisterUnloadHandler(g_Ndisgate.WrapperHandle, UnloadDriver);

  NDIS40_PROTOCOL_CHARACTERISTICS pt;
  NdisZeroMemory(&pt, sizeof(pt));
  pt.MajorNdisVersion = 4;
  pt.MinorNdisVersion = 0;
  NdisInitUnicodeString(&pt.Name, L"NdisGate");
  pt.OpenAdapterCompleteHandler = PtOpenAdapterComplete;
  pt.CloseAdapterCompleteHandler = PtCloseAdapterComplete;
  pt.SendCompleteHandler = PtSendComplete;
  pt.TransferDataCompleteHandler = PtTransferDataComplete;
  pt.ResetCompleteHandler = PtResetComplete;
  pt.RequestCompleteHandler = PtRequestComplete;
  pt.ReceiveHandler = PtReceive;
  pt.ReceiveCompleteHandler = PtReceiveComplete;
  pt.StatusHandler = PtStatus;
  pt.StatusCompleteHandler = PtStatusComplete;
  pt.ReceivePacketHandler = PtReceivePacket;
  pt.BindAdapterHandler = PtBindAdapter;
  pt.UnbindAdapterHandler = PtUnbindAdapter;
  pt.PnPEventHandler = PtPnPEvent;
  // PtUnload is thus reachable in two ways: through NDIS and directly from UnloadDriver.
  pt.UnloadHandler = PtUnload;
  NdisRegisterProtocol(&status, &g_Ndisgate.ProtocolHandle, (PNDIS_PROTOCOL_CHARACTERISTICS)&pt,
                       sizeof(pt));
  if (status != NDIS_STATUS_SUCCESS) {
    NdisIMDeregisterLayeredMiniport(g_Ndisgate.DriverHandle);
    NdisTerminateWrapper(g_Ndisgate.WrapperHandle, NULL);
    ExFreePoolWithTag(g_Ndisgate.RegistryPath.Buffer, NDISGATE_TAG);
    g_Ndisgate.RegistryPath.Buffer = NULL;
    return status;
  }
  // Tells NDIS that the two edges belong to one intermediate driver; it needs both handles, so it
  // comes last.
  NdisIMAssociateMiniport(g_Ndisgate.DriverHandle, g_Ndisgate.ProtocolHandle);
  return NG_STATUS_SUCCESS;
}

// Puts the adapter at the head of the list. The busy count is taken before the global lock, and
// the engine pointer is compared again under the lock, because a wait on an outdated engine would
// not keep out the walkers of a new one.
void AdapterLink(KAdapterBlock* adapter) {
  // Walkers hold the engine's busy count while they walk outside the global lock; the
  // wait for it happens here at PASSIVE_LEVEL, before the spin lock is taken.
  for (;;) {
    KNdisFirewall* engine = g_Ndisgate.Engine;
    if (engine) engine->EnterBusy();
    NdisAcquireSpinLock(&g_Ndisgate.GlobalLock);
    if (g_Ndisgate.Engine != engine) {  // published meanwhile: wait for its walkers
      NdisReleaseSpinLock(&g_Ndisgate.GlobalLock);
      if (engine) engine->LeaveBusy();
      continue;
    }
    adapter->Next = g_Ndisgate.AdapterList;
    g_Ndisgate.AdapterList = adapter;
    NdisReleaseSpinLock(&g_Ndisgate.GlobalLock);
    if (engine) engine->LeaveBusy();
    return;
  }
}

// Uses the same handshake as AdapterLink. On return no walker that follows the busy rule still
// stands on this adapter. An adapter that is not in the list leaves the list unchanged.
void AdapterUnlink(KAdapterBlock* adapter) {
  for (;;) {
    KNdisFirewall* engine = g_Ndisgate.Engine;
    if (engine) engine->EnterBusy();
    NdisAcquireSpinLock(&g_Ndisgate.GlobalLock);
    if (g_Ndisgate.Engine != engine) {
      NdisReleaseSpinLock(&g_Ndisgate.GlobalLock);
      if (engine) engine->LeaveBusy();
      continue;
    }
    // Walks the links rather than the nodes, so the head needs no special case: removing B from A,
    // B, C stops at A's Next and points it at C.
    KAdapterBlock** link = &g_Ndisgate.AdapterList;
    while (*link && *link != adapter) link = &(*link)->Next;
    if (*link) *link = adapter->Next;
    adapter->Next = NULL;
    NdisReleaseSpinLock(&g_Ndisgate.GlobalLock);
    if (engine) engine->LeaveBusy();
    return;
  }
}

// Allocates, initialises and publishes the engine. Failure is written to the event log and leaves
// Engine NULL; the caller gets no result.
static void CreateEngine(NDIS_HANDLE miniportHandle) {
  KNdisFirewall* engine =
      (KNdisFirewall*)ExAllocatePoolWithTag(NonPagedPool, sizeof(KNdisFirewall), NDISGATE_TAG);
  if (engine) {
    // No constructor runs on pool memory. Zeroing gives the NULL pointers that Uninit relies on
    // when Init fails halfway.
    NdisZeroMemory(engine, sizeof(*engine));
    if (engine->Init(&g_Ndisgate.RegistryPath)) {
      // Published only once it works: the control device and the threads wait for this.
      NdisAcquireSpinLock(&g_Ndisgate.GlobalLock);
      // Stored under the global lock so that AdapterLink and AdapterUnlink, which compare the
      // pointer under that lock, see the change before they touch the list.
      g_Ndisgate.Engine = engine;
      NdisReleaseSpinLock(&g_Ndisgate.GlobalLock);
      engine->WakeAddressThread();
      return;
    }
    // Init has already called Uninit on failure, so only the block itself is left to free.
    ExFreePoolWithTag(engine, NDISGATE_TAG);
  }
  NdisWriteErrorLogEntry(miniportHandle, NDIS_ERROR_CODE_DRIVER_FAILURE, 0);
}

// Counts a miniport in, and lets the one that raises the count from 0 to 1 create the engine.
// Others return at once, possibly before the engine is published, so they must cope with a NULL
// pointer.
void FirstInitialisation(NDIS_HANDLE miniportHandle) {
  NdisAcquireSpinLock(&g_Ndisgate.GlobalLock);
  LONG count = ++g_Ndisgate.MiniportCount;
  if (count != 1) {
    NdisReleaseSpinLock(&g_Ndisgate.GlobalLock);
    return;
  }
  while (g_Ndisgate.CreationInProgress) {
    // The spin lock is dropped around the sleep because sleeping needs PASSIVE_LEVEL; the flag is
    // tested again once the lock is back.
    NdisReleaseSpinLock(&g_Ndisgate.GlobalLock);
    NdisMSleep(1);
    NdisAcquireSpinLock(&g_Ndisgate.GlobalLock);
  }
  g_Ndisgate.CreationInProgress = 1;
  // The engine outlives LastHalt and goes away only at unload, so a second round of miniports
  // reuses it with its rules and settings.
  bool create = g_Ndisgate.Engine == NULL;
  NdisReleaseSpinLock(&g_Ndisgate.GlobalLock);
  if (create) CreateEngine(miniportHandle);
}

// Counts a miniport out without going below zero. The flag set by FirstInitialisation stays set
// after creation and is reset here, when the last miniport leaves.
void LastHalt() {
  NdisAcquireSpinLock(&g_Ndisgate.GlobalLock);
  if (g_Ndisgate.MiniportCount > 0 && --g_Ndisgate.MiniportCount == 0)
    g_Ndisgate.CreationInProgress = 0;
  NdisReleaseSpinLock(&g_Ndisgate.GlobalLock);
}
