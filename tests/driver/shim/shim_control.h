// What tests see of the kernel shim: bug checks, pool accounting and failure injection,
// the fake registry, user-mode objects handed to the driver, the control device, and a
// small NDIS world with fake lower adapters and the protocols above the virtual miniports.
#pragma once

#include "kernel_api.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <vector>

extern "C" NTSTATUS NTAPI DriverEntry(PDRIVER_OBJECT driver, PUNICODE_STRING registryPath);

namespace shim {

using Bytes = std::vector<uint8_t>;

// ---- bug checks: rules a kernel enforces, broken by the code under test ----------------
void BugCheck(const char* fmt, ...);
std::vector<std::string> BugChecks();
void ClearBugChecks();

// ---- pool ----------------------------------------------------------------------------
// Live allocations with a tag (pool, NDIS memory and lookaside entries); tag 0 = all.
size_t LiveAllocations(ULONG tag = 0);
// Allocations ever made with a tag since the last reset.
size_t AllocationsMade(ULONG tag = 0);
// Fails `count` allocations with the tag (0 = any) after letting `skip` of them succeed.
void FailAllocations(ULONG tag, int skip, int count);
// Places every pool allocation at the very end of a page followed by an inaccessible page,
// so that reading or writing one byte past it faults.
void SetGuardedPool(bool on);

// ---- IRQL ------------------------------------------------------------------------------
// Runs the scope at DISPATCH_LEVEL, as NDIS runs most handlers.
class AtDispatch {
 public:
  AtDispatch();
  ~AtDispatch();

 private:
  KIRQL old_;
};

// ---- objects handed in from "user mode" --------------------------------------------------
HANDLE CreateUserSemaphore(LONG initial, LONG limit, ACCESS_MASK access = SEMAPHORE_ALL_ACCESS);
HANDLE CreateUserEvent(ACCESS_MASK access = EVENT_ALL_ACCESS);
LONG SemaphoreCount(HANDLE semaphore);
bool TryTakeSemaphore(HANDLE semaphore);
// References on the object behind a handle (the handle's own included).
LONG ObjectReferences(HANDLE handle);
void CloseUserHandle(HANDLE handle);
int LiveSystemThreads();
int OpenKernelHandles();
// Waits until every thread of the shim that has ended its work (a system thread that
// ended, an asynchronous completion that ran) has also exited: their waiters go on
// while they still leave, and a process that ends under a leaving thread can crash.
void WaitLeavingThreads();

// ---- registry -----------------------------------------------------------------------------
void RegClear();
void RegCreateKey(const std::wstring& key);
void RegSetDword(const std::wstring& key, const std::wstring& name, DWORD value);
void RegSetString(const std::wstring& key, const std::wstring& name, const std::wstring& text);
void RegSetMultiString(const std::wstring& key, const std::wstring& name,
                       const std::vector<std::wstring>& texts);
void RegSetRaw(const std::wstring& key, const std::wstring& name, ULONG type, const Bytes& data);
void RegDeleteValue(const std::wstring& key, const std::wstring& name);

// ---- the control device --------------------------------------------------------------------
// A caller's token: its SIDs in string form ("S-1-5-32-544").
PVOID MakeToken(std::initializer_list<const wchar_t*> sids);
struct IoResult {
  NTSTATUS status;
  ULONG_PTR information;
};
bool DeviceRegistered();
std::wstring DeviceName();
std::wstring DeviceLink();
// Sends IRP_MJ_CREATE for a caller with the token and desired access.
NTSTATUS DeviceCreate(PVOID token, ACCESS_MASK desired = GENERIC_READ | GENERIC_WRITE,
                      KPROCESSOR_MODE mode = UserMode);
// A METHOD_BUFFERED request: one system buffer of max(in, out) bytes.
IoResult DeviceIoctl(ULONG code, const void* in, ULONG inLength, void* out, ULONG outLength,
                     KPROCESSOR_MODE mode = UserMode);
NTSTATUS DeviceCleanup();
NTSTATUS DeviceClose();
// The dispatch routine and device object as registered, for requests that arrive late.
PDRIVER_DISPATCH DeviceDispatchRoutine(UCHAR major);
PDEVICE_OBJECT DeviceObject();
IoResult SendIrp(PDRIVER_DISPATCH dispatch, PDEVICE_OBJECT device, UCHAR major, ULONG code,
                 const void* in, ULONG inLength, void* out, ULONG outLength);

// ---- the NDIS world --------------------------------------------------------------------------
struct SentFrame {
  Bytes bytes;
  ULONG flags;
  PNDIS_PACKET packet;
};

struct RequestRecord {
  NDIS_REQUEST_TYPE type;
  NDIS_OID oid;
  Bytes data;  // for sets
};

// What the virtual miniport handed to the protocols above.
struct Indication {
  enum Kind { Packet, Ethernet, TokenRing, Fddi } kind;
  Bytes bytes;  // header and data as the protocols above received them
  UINT headerSize;
  UINT packetSize;  // look-ahead indications: the size announced
  NDIS_STATUS status;
  bool complete;  // all of the frame arrived (look-ahead plus any transfer)
};

class LowerAdapter;

// A request made by the protocols above through the virtual miniport.
struct UpperRequest {
  bool query;
  NDIS_OID oid;
  Bytes buffer;
  ULONG done = 0;  // bytes written / read
  ULONG needed = 0;
  NDIS_STATUS status = 0;
  bool completed = false;
};

// The virtual miniport NDIS made for a binding, and the protocols above it.
class Miniport {
 public:
  NDIS_HANDLE context = nullptr;  // the driver's adapter block
  std::wstring name;
  LowerAdapter* lower = nullptr;
  ULONG attributes = 0;
  bool initialized = false;
  bool halting = false;
  bool halted = false;
  NDIS_STATUS initStatus = 0;
  UINT selectedMedium = 0;
  std::vector<NDIS_MEDIUM> offeredMedia{NdisMedium802_3, NdisMedium802_5, NdisMediumFddi};

  // Protocols above keep indicated packets until ReturnHeld (else they return at once).
  bool holdIndicated = false;
  // Protocols above fetch the rest of a look-ahead indication with a transfer.
  bool transferRest = true;

  std::vector<Indication> indications;
  int receiveCompletes = 0;
  std::vector<NDIS_STATUS> statuses;
  int statusCompletes = 0;
  std::vector<std::pair<PNDIS_PACKET, NDIS_STATUS>> sendCompletions;
  std::map<PNDIS_PACKET, NDIS_STATUS> completionOf;  // of the latest send with that packet
  std::deque<PNDIS_PACKET> held;

  // Protocols above send frames (each split into buffers of the given sizes).
  std::vector<PNDIS_PACKET> Send(const std::vector<Bytes>& frames,
                                 const std::vector<size_t>& split = {});
  size_t PendingUpperSends() const;
  NDIS_STATUS CompletionOf(PNDIS_PACKET packet) const;  // 0xFFFFFFFF when not completed
  void ReturnHeld();
  UpperRequest* Query(NDIS_OID oid, ULONG length);
  UpperRequest* Set(NDIS_OID oid, const Bytes& data);
  bool WaitRequest(UpperRequest* request, DWORD ms = 2000);
  std::vector<std::unique_ptr<UpperRequest>> requests;
  std::vector<std::pair<PNDIS_PACKET, size_t>> transfers;  // pending upper transfers
};

enum class TransferMode { AtOnce, Pending, Fails };
enum class RequestMode { AtOnce, PendAsync, PendHeld };

// A network adapter below the driver.
class LowerAdapter {
 public:
  std::wstring deviceName;  // \DEVICE\{GUID}
  std::wstring upperName;
  std::wstring configName;
  NDIS_MEDIUM medium = NdisMedium802_3;
  uint8_t mac[6] = {0x00, 0x0C, 0x29, 0x11, 0x22, 0x33};
  ULONG physicalMedium = NdisPhysicalMediumUnspecified;
  ULONG connectStatus = 0;  // 0 connected, 1 disconnected
  ULONG macOptions = 0x0F;
  ULONG ndisVersion = 0x00050001;
  bool hasNdisVersion = true;
  bool hasUpperBindings = true;
  bool failConfigOpen = false;
  bool failOpen = false;
  bool pendOpen = false;
  bool pendClose = false;
  bool holdSends = false;
  NDIS_STATUS sendStatus = NDIS_STATUS_SUCCESS;
  RequestMode requestMode = RequestMode::AtOnce;
  std::vector<NDIS_OID> unsupportedOids;

  // State.
  NDIS_HANDLE protocolContext = nullptr;  // the driver's adapter block
  bool open = false;
  Miniport* miniport = nullptr;
  std::vector<SentFrame> sent;
  std::deque<PNDIS_PACKET> pendingSends;
  std::vector<RequestRecord> requests;
  PNDIS_REQUEST heldRequest = nullptr;
  int returnedPackets = 0;
  std::vector<std::pair<PNDIS_PACKET, UINT>> pendingTransfers;

  // Frames arriving from the wire.
  INT IndicatePacket(const Bytes& frame, const std::vector<size_t>& split = {},
                     NDIS_STATUS status = NDIS_STATUS_SUCCESS);
  NDIS_STATUS Indicate(const Bytes& frame, UINT lookahead, bool offerPacket = false,
                       TransferMode transfer = TransferMode::AtOnce, UINT headerSize = 14);
  void CompleteTransfers(NDIS_STATUS status = NDIS_STATUS_SUCCESS);
  void CompleteSends(NDIS_STATUS status = NDIS_STATUS_SUCCESS);
  void CompleteHeldRequest(NDIS_STATUS status = NDIS_STATUS_SUCCESS);
  void IndicateStatus(NDIS_STATUS status);
  NDIS_STATUS SetPower(NDIS_DEVICE_POWER_STATE state);
  int OutstandingIndicatedPackets() const;
};

struct ErrorLogEntry {
  NDIS_HANDLE handle;
  NDIS_ERROR_CODE code;
  ULONG count;
};

class Ndis {
 public:
  // Driver life.
  NTSTATUS LoadDriver(const std::wstring& registryPath);
  void UnloadDriver();
  bool Loaded() const { return loaded_; }

  LowerAdapter* AddAdapter(const std::wstring& guid, NDIS_MEDIUM medium = NdisMedium802_3);
  NDIS_STATUS Bind(LowerAdapter* adapter);
  NDIS_STATUS Unbind(LowerAdapter* adapter);
  // Initialisation of a virtual miniport waits for RunDeferredInit while this is set.
  bool deferInit = false;
  // What NDIS offers each new virtual miniport.
  std::vector<NDIS_MEDIUM> offeredMedia{NdisMedium802_3, NdisMedium802_5, NdisMediumFddi};
  NDIS_STATUS RunDeferredInit(LowerAdapter* adapter);

  NDIS_STATUS PnPReconfigure();

  std::vector<ErrorLogEntry> errorLog;
  int reenumerations = 0;
  bool protocolRegistered = false;
  bool miniportRegistered = false;
  bool wrapperTerminated = false;
  NDIS_STATUS registerMiniportStatus = NDIS_STATUS_SUCCESS;
  NDIS_STATUS registerProtocolStatus = NDIS_STATUS_SUCCESS;
  NDIS_STATUS registerDeviceStatus = NDIS_STATUS_SUCCESS;
  NDIS_MINIPORT_CHARACTERISTICS miniportChars{};
  UINT miniportCharsLength = 0;
  NDIS40_PROTOCOL_CHARACTERISTICS protocolChars{};
  UINT protocolCharsLength = 0;
  std::wstring protocolName;
  std::vector<std::unique_ptr<LowerAdapter>> adapters;
  std::vector<std::unique_ptr<Miniport>> miniports;

  // Everything still allocated by the NDIS side for the driver.
  int LivePacketPools() const;
  int LiveBufferPools() const;
  int OutstandingPackets() const;  // in the driver's pools
  int OutstandingBuffers() const;
  int OpenConfigurations() const;
  // Makes `count` packet (buffer) allocations from `pool` (null = any of the driver's) fail
  // after `skip` succeed.
  void FailPackets(NDIS_HANDLE pool, int skip, int count);
  void FailBuffers(NDIS_HANDLE pool, int skip, int count);
  void WaitAsync();  // asynchronous completions still on their way

  bool loaded_ = false;
  PDRIVER_UNLOAD unload = nullptr;
  DRIVER_OBJECT driverObject{};
};

Ndis& ndis();

// Hooks run inside a kernel call, to hold the caller there or act in the middle of it.
void SetObjectReferenceHook(std::function<void()> hook);   // ObReferenceObjectByHandle
void SetRegistryQueryHook(std::function<void()> hook);     // ZwQueryValueKey
void SetDeviceRegisteredHook(std::function<void()> hook);  // right after NdisMRegisterDevice

// A packet of the test's own (not the driver's), its frame split into buffers of the given
// sizes; for calling the engine directly.
PNDIS_PACKET MakePacket(const Bytes& frame, const std::vector<size_t>& split = {});
void FreePacket(PNDIS_PACKET packet);

// Resets the whole shim: registry, pool accounting, bug checks, NDIS world.
void ResetAll();

// The manual clock. While it is on, the time-outs of KeWaitForSingleObject in the
// driver's system threads run on a clock the test moves instead of real time, so a
// test of a timed thread neither sleeps nor races the wall clock. Waits of other
// threads, and KeDelayExecutionThread, keep real time. Turning it off ends every wait
// on it as if its time-out had passed.
void SetManualClock(bool on);
// Moves the clock on by `ms`; waits whose time-out has passed end.
void AdvanceClock(DWORD ms);
// Milliseconds the clock has moved since it was turned on.
ULONGLONG ClockMs();
// Waits until exactly `threads` system threads are in a timed wait on the clock, none
// of them due and none with its object signalled: the threads have done everything
// the last change asked of them. False when that does not happen within `guardMs` of
// real time (a thread is stuck elsewhere).
bool SettleTimedWaits(int threads, DWORD guardMs = 10000);

}  // namespace shim
