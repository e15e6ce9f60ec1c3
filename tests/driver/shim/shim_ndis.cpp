// The NDIS half of the shim: packet and buffer pools, the wrapper and registrations, and a
// small world of fake lower adapters and upper protocols around the driver's bindings.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <set>

#include "shim_control.h"
#include "shim_internal.h"

namespace shim {
namespace {

// ---- pools ------------------------------------------------------------------------------
struct PacketPool {
  // Size in bytes of the ProtocolReserved area given to packets of this pool; NewPacket sizes the
  // allocation and places the out-of-band block from it.
  UINT reserved;
  // Raised by NewPacket and lowered by DeletePacket. It must be back at zero when the driver frees
  // the pool, or NdisFreePacketPool reports it.
  LONG outstanding = 0;
  // True for pools the driver allocated through NDIS, false for the shim's own. DriverPacket and
  // the leak counters both rest on this flag.
  bool driverOwned;
};
// The same bookkeeping for buffer descriptors. A pool owns no payload memory, so it has nothing to
// count but descriptors.
struct BufferPool {
  LONG outstanding = 0;
  bool driverOwned;
};

// Held by the driver's calls that allocate or free pools, packets and buffer descriptors, and by
// ResetNdis.
std::recursive_mutex g_ndisMutex;
// Holds pools made by NdisAllocatePacketPoolEx. The shim's own pool is not entered here, so a
// packet from it fails the DriverPacket test.
std::set<PacketPool*> g_packetPools;
std::set<BufferPool*> g_bufferPools;
// Addresses of the live packets, the shim's and the driver's alike. NdisFreePacket looks an
// address up here before reading through it, so a second free is reported instead of touching
// released memory.
std::set<PNDIS_PACKET> g_packets;
// Describes which allocations shall fail: a null pool matches any pool, skip is how many matching
// calls still succeed first, and count is how many fail after them.
struct FailRule {
  NDIS_HANDLE pool = nullptr;
  int skip = 0, count = 0;
};
FailRule g_failPackets, g_failBuffers;

// Decides whether this allocation fails and uses up the rule as it goes. With skip 2 and count 1,
// the first two matching calls lower skip and succeed, the third lowers count and fails, and the
// fourth finds count at zero and succeeds. Calls for another pool change neither number.
bool Take(FailRule& rule, NDIS_HANDLE pool) {
  if (rule.count <= 0) return false;
  if (rule.pool && rule.pool != pool) return false;
  if (rule.skip > 0) {
    --rule.skip;
    return false;
  }
  --rule.count;
  return true;
}

// Finds where the out-of-band block starts: behind the reserved area, rounded up to a multiple of
// 8 so its fields are aligned. An end of 61 gives 64, and an end of 64 stays 64.
size_t OobOffset(UINT reserved) {
  size_t end = offsetof(NDIS_PACKET, ProtocolReserved) + reserved;
  return (end + 7) & ~(size_t)7;
}

// Lays a packet out in one allocation: the descriptor with its reserved area, then the out-of-band
// data, then the per-packet info extension directly behind it. DeletePacket can therefore release
// it with a single free.
PNDIS_PACKET NewPacket(PacketPool* pool) {
  size_t oob = OobOffset(pool->reserved);
  size_t size = oob + sizeof(NDIS_PACKET_OOB_DATA) + sizeof(NDIS_PACKET_EXTENSION);
  PNDIS_PACKET p = (PNDIS_PACKET)std::malloc(size);
  // Zeroing gives an empty buffer chain, a zero status and an empty extension; the reserved areas
  // are overwritten with garbage afterwards.
  std::memset(p, 0, size);
  // Reserved areas belong to their owners and start as garbage.
  std::memset(p->MiniportReserved, 0xCD, sizeof(p->MiniportReserved));
  // The pool's reserved size may exceed the declared array. The fill still stays in the
  // allocation, because the out-of-band offset was computed to lie at or behind the end of this
  // area.
  std::memset(p->ProtocolReserved, 0xCD, pool->reserved);
  p->Private.Pool = pool;
  // The NDIS out-of-band macros locate their block through this offset, so it must be set before a
  // status or header size is stored in the packet. The field is 16 bits wide, which bounds how
  // large the reserved area may be.
  p->Private.NdisPacketOobOffset = (USHORT)oob;
  pool->outstanding++;
  g_packets.insert(p);
  return p;
}

// Releases the descriptor alone. Buffers still chained to it are not freed, so whoever owns them
// must do that separately.
void DeletePacket(PNDIS_PACKET p) {
  PacketPool* pool = (PacketPool*)p->Private.Pool;
  pool->outstanding--;
  g_packets.erase(p);
  std::free(p);
}

// Makes a descriptor over memory that belongs to the caller. The bytes are not copied, so they
// must outlive the descriptor.
PNDIS_BUFFER NewBuffer(BufferPool* pool, PVOID address, UINT length) {
  PNDIS_BUFFER b = new NDIS_BUFFER;
  b->Next = nullptr;
  b->VirtualAddress = address;
  b->Length = length;
  // While this is FALSE, ShimQueryBuffer hands out the address; once set, it answers with a null
  // address as for a failed mapping.
  b->Unmappable = FALSE;
  b->Pool = pool;
  pool->outstanding++;
  return b;
}

void DeleteBuffer(PNDIS_BUFFER b) {
  ((BufferPool*)b->Pool)->outstanding--;
  delete b;
}

// Copies the payload out by walking the chain from Head, joining the pieces in order. An empty
// chain gives an empty result. It reads VirtualAddress directly, so a buffer marked Unmappable is
// still included.
Bytes PacketBytes(PNDIS_PACKET p) {
  Bytes out;
  for (PNDIS_BUFFER b = p->Private.Head; b; b = b->Next) {
    const uint8_t* d = (const uint8_t*)b->VirtualAddress;
    out.insert(out.end(), d, d + b->Length);
  }
  return out;
}

// ---- packets the shim itself builds (lower adapters' and upper protocols' own) --------------
struct OwnPacket {
  // Payload storage behind the packet's descriptors. Each piece has its own heap object, so the
  // address stored in a descriptor stays valid when this vector grows or the OwnPacket is moved
  // into the map.
  std::vector<std::unique_ptr<Bytes>> pieces;
};
// Both shim pools are created on the first BuildOwnPacket call and are marked as not owned by the
// driver.
PacketPool* g_shimPackets = nullptr;
BufferPool* g_shimBuffers = nullptr;
// Keeps the payload of each shim-built packet alive until FreeOwnPacket. ResetNdis empties the
// map, which also frees packets a test left behind.
std::map<PNDIS_PACKET, OwnPacket> g_ownPackets;

// Cuts the frame into buffers of the sizes in split, with any remainder in one more buffer. A
// 60-byte frame with split 14, 20 becomes 14, 20 and 26 bytes. An empty split gives one buffer
// with the whole frame.
PNDIS_PACKET BuildOwnPacket(const Bytes& frame, const std::vector<size_t>& split) {
  if (!g_shimPackets) {
    g_shimPackets = new PacketPool{16, 0, false};
    g_shimBuffers = new BufferPool{0, false};
  }
  PNDIS_PACKET p = NewPacket(g_shimPackets);
  OwnPacket own;
  size_t at = 0;
  std::vector<size_t> sizes = split;
  if (sizes.empty()) sizes.push_back(frame.size());
  PNDIS_BUFFER last = nullptr;
  // The loop runs one round beyond the listed sizes to pick up the remainder.
  for (size_t k = 0; k <= sizes.size() && at <= frame.size(); ++k) {
    // A listed size is clipped to what is left: with 46 bytes remaining, a size of 100 yields 46.
    // Sizes listed after the frame is used up produce zero-length buffers, which lets a test put
    // empty descriptors in a chain.
    size_t n = k < sizes.size() ? std::min(sizes[k], frame.size() - at) : frame.size() - at;
    // When the listed sizes already cover the frame, the extra round would add an empty buffer, so
    // it ends here.
    if (k == sizes.size() && n == 0) break;
    auto piece = std::make_unique<Bytes>(frame.begin() + at, frame.begin() + at + n);
    PNDIS_BUFFER b = NewBuffer(g_shimBuffers, piece->data(), (UINT)n);
    own.pieces.push_back(std::move(piece));
    if (last)
      last->Next = b;
    else
      p->Private.Head = b;
    p->Private.Tail = b;
    last = b;
    at += n;
  }
  g_ownPackets[p] = std::move(own);
  return p;
}

// Builds a zero-filled packet with one buffer, used as the destination when a protocol above asks
// for the rest of a frame.
PNDIS_PACKET BuildOwnPacketSpace(size_t size) {
  return BuildOwnPacket(Bytes(size, 0), {});
}

// Tears down in dependency order: the descriptors, then the payload they pointed at, then the
// packet. It is meant for packets from BuildOwnPacket, whose payload sits in g_ownPackets.
void FreeOwnPacket(PNDIS_PACKET p) {
  PNDIS_BUFFER b = p->Private.Head;
  while (b) {
    // Read before the descriptor is deleted, since the link lives inside it.
    PNDIS_BUFFER next = b->Next;
    DeleteBuffer(b);
    b = next;
  }
  g_ownPackets.erase(p);
  DeletePacket(p);
}

// ---- asynchronous completions ------------------------------------------------------------
std::atomic<int> g_async{0};

// Thread body for RunAsync. It takes ownership of the heap-allocated function and deletes it after
// the call.
DWORD WINAPI AsyncStart(LPVOID p) {
  auto* f = (std::function<void()>*)p;
  (*f)();
  delete f;
  // The thread is noted as leaving before the counter falls. WaitAsync polls the counter first and
  // calls WaitLeavingThreads after that, so with the order reversed it could pass before this
  // thread was noted.
  NoteThreadLeaving();
  --g_async;
  return 0;
}

// Runs a completion on a new thread, the way a pended NDIS call finishes on another context. The
// counter goes up before the thread exists, so a WaitAsync right after this call cannot see zero
// too early.
void RunAsync(std::function<void()> f) {
  ++g_async;
  HANDLE h =
      CreateThread(nullptr, 0, AsyncStart, new std::function<void()>(std::move(f)), 0, nullptr);
  // Closing the handle does not stop the thread; its end is tracked by g_async instead.
  CloseHandle(h);
}

// ---- the world -------------------------------------------------------------------------------
struct ReceiveContext {
  // NdisTransferData compares this with the binding it was given, so a context used on the wrong
  // adapter is reported.
  LowerAdapter* adapter;
  // A private copy of header and data, so a transfer can still read from it after the test's own
  // buffer has gone.
  Bytes frame;
  UINT headerSize;
  TransferMode transfer;
  // The packet offered through NdisGetReceivedPacket. It is set while Indicate runs the driver's
  // handlers and null afterwards, or throughout when no packet is offered.
  PNDIS_PACKET packet;
};

// Holds the shim's private state for one test, next to the public Ndis object. ResetNdis replaces
// both together.
struct World {
  std::wstring registryPath;
  // Points into registryPath above, so the string must not be changed while the driver may still
  // use it.
  UNICODE_STRING registryString{};
  // Contexts stay here until the next reset, so NdisTransferData can recognise a handle by its
  // address alone.
  std::vector<std::unique_ptr<ReceiveContext>> receives;
  // The strings' buffers point into the adapter's own names. Keeping them here rather than on
  // Bind's stack leaves them valid after the bind handler returns.
  std::map<LowerAdapter*, std::pair<UNICODE_STRING, UNICODE_STRING>> names;  // device, config
  std::set<PNDIS_PACKET> lowerOutstanding;  // indicated packets the driver kept
  // Maps each packet sent from above to the miniport it went to. NdisMSendComplete removes the
  // entry, so a second completion or one on the wrong miniport is caught.
  std::map<PNDIS_PACKET, Miniport*> upperOutstanding;
  // Packets that the driver indicated upward and that are to be given back once its receive
  // handler has returned.
  std::vector<std::pair<Miniport*, PNDIS_PACKET>> deferredReturns;
  struct Config {
    LowerAdapter* adapter;
    // Values handed out by NdisReadConfiguration. They belong to the open configuration and die
    // when it is closed.
    std::vector<PNDIS_CONFIGURATION_PARAMETER> values;
  };
  std::set<Config*> configs;
  // The control device.
  bool deviceRegistered = false;
  std::wstring deviceName, deviceLink;
  PDRIVER_DISPATCH dispatch[IRP_MJ_MAXIMUM_FUNCTION + 1] = {};
  // Owns the device objects across resets, while the device pointer below names the latest
  // registration of this world.
  std::vector<std::unique_ptr<DEVICE_OBJECT>> devices;
  PDEVICE_OBJECT device = nullptr;
};
World* g_world = new World;
std::function<void()> g_deviceHook;
Ndis* g_ndis = new Ndis;

// Turns a handle into a miniport by comparing addresses, so a bad handle is not dereferenced. Use
// after halt is reported but the miniport is still returned; an unknown handle gives null, which
// callers must check. A miniport whose halt handler is still running passes, because halted is set
// after that handler returns.
Miniport* MiniportFrom(NDIS_HANDLE h, const char* who) {
  for (auto& m : g_ndis->miniports)
    if (m.get() == h) {
      if (m->halted) BugCheck("%s on a virtual miniport after its halt", who);
      return m.get();
    }
  BugCheck("%s with an unknown miniport handle %p", who, h);
  return nullptr;
}

// The same lookup for bindings: a closed one is reported and still returned, an unknown one gives
// null.
LowerAdapter* AdapterFrom(NDIS_HANDLE binding, const char* who) {
  for (auto& a : g_ndis->adapters)
    if (a.get() == binding) {
      if (!a->open) BugCheck("%s on a closed binding", who);
      return a.get();
    }
  BugCheck("%s with an unknown binding handle %p", who, binding);
  return nullptr;
}

// Tells the driver's packets from the shim's. The pool address is looked up in the live set before
// its flag is read, so a pool that has been freed is not dereferenced. The packet itself must
// still be allocated.
bool DriverPacket(PNDIS_PACKET p) {
  PacketPool* pool = (PacketPool*)p->Private.Pool;
  return g_packetPools.count(pool) && pool->driverOwned;
}

// Plays the lower adapter's side of a request: it logs the request, then fills in the answer and
// the byte counts. NdisRequest and CompleteHeldRequest share it, so an answer does not depend on
// whether the request was pended.
NDIS_STATUS AnswerRequest(LowerAdapter* a, PNDIS_REQUEST r) {
  if (r->RequestType == NdisRequestSetInformation) {
    auto& s = r->DATA.SET_INFORMATION;
    const uint8_t* d = (const uint8_t*)s.InformationBuffer;
    // The set data is copied, because the request and its buffer go back to the driver once the
    // call completes.
    a->requests.push_back({r->RequestType, s.Oid, Bytes(d, d + s.InformationBufferLength)});
    s.BytesRead = s.InformationBufferLength;
    s.BytesNeeded = 0;
    return NDIS_STATUS_SUCCESS;
  }
  auto& q = r->DATA.QUERY_INFORMATION;
  // Logged before the OID is judged, so a query that ends as not supported or too short shows up
  // in the log too.
  a->requests.push_back({r->RequestType, q.Oid, {}});
  for (NDIS_OID o : a->unsupportedOids)
    if (o == q.Oid) return NDIS_STATUS_NOT_SUPPORTED;
  Bytes answer;
  auto put32 = [&](ULONG v) {
    answer.resize(4);
    std::memcpy(answer.data(), &v, 4);
  };
  switch (q.Oid) {
    case OID_802_3_CURRENT_ADDRESS:
      answer.assign(a->mac, a->mac + 6);
      break;
    case OID_GEN_PHYSICAL_MEDIUM:
      put32(a->physicalMedium);
      break;
    case OID_GEN_MEDIA_CONNECT_STATUS:
      put32(a->connectStatus);
      break;
    case OID_GEN_MAC_OPTIONS:
      put32(a->macOptions);
      break;
    case OID_PNP_CAPABILITIES: {
      NDIS_PNP_CAPABILITIES caps{};
      // Magic packet, pattern and link change are all reported as able to wake the adapter from
      // D3.
      caps.WakeUpCapabilities.MinMagicPacketWakeUp = NdisDeviceStateD3;
      caps.WakeUpCapabilities.MinPatternWakeUp = NdisDeviceStateD3;
      caps.WakeUpCapabilities.MinLinkChangeWakeUp = NdisDeviceStateD3;
      answer.resize(sizeof(caps));
      std::memcpy(answer.data(), &caps, sizeof(caps));
      break;
    }
    default:
      // OIDs without a case of their own succeed with this fixed four-byte value, provided the
      // buffer holds four bytes.
      put32(0x12345678);
      break;
  }
  // A short buffer gets no partial data. A query for the 6-byte address with room for 4 reports 0
  // bytes written, 6 needed and an invalid length, which lets the driver retry with the right
  // size.
  if (q.InformationBufferLength < answer.size()) {
    q.BytesWritten = 0;
    q.BytesNeeded = (UINT)answer.size();
    return NDIS_STATUS_INVALID_LENGTH;
  }
  std::memcpy(q.InformationBuffer, answer.data(), answer.size());
  q.BytesWritten = (UINT)answer.size();
  q.BytesNeeded = 0;
  return NDIS_STATUS_SUCCESS;
}

// Logs a send with a copy of its bytes taken now, since the driver may free or reuse the packet as
// soon as the send completes.
void RecordSend(LowerAdapter* a, PNDIS_PACKET p) {
  if (!DriverPacket(p))
    BugCheck("a packet not from the driver's own pool was sent to the lower adapter");
  a->sent.push_back({PacketBytes(p), p->Private.Flags, p});
}

// Gives indicated packets back to the driver, outside the handler in which it indicated them. The
// list is moved out first, so a return handler that leads to new entries does not disturb this
// loop; those wait for the next call.
void ProcessDeferredReturns() {
  auto returns = std::move(g_world->deferredReturns);
  g_world->deferredReturns.clear();
  for (auto& r : returns) {
    AtDispatch d;
    g_ndis->miniportChars.Ndis40Chars.ReturnPacketHandler(r.first->context, r.second);
  }
}

// Runs the driver's initialize handler with the miniport object as its handle. The object must
// already be in g_ndis->miniports, since calls the driver makes from inside the handler look it up
// there.
NDIS_STATUS InitMiniport(Miniport* m) {
  AtPassive p;
  NDIS_STATUS openError = 0;
  UINT selected = 0;
  NDIS_STATUS st = g_ndis->miniportChars.Ndis40Chars.Ndis30Chars.InitializeHandler(
      &openError, &selected, m->offeredMedia.data(), (UINT)m->offeredMedia.size(), (NDIS_HANDLE)m,
      (NDIS_HANDLE)0x5A5A);
  m->initStatus = st;
  // An index into offeredMedia, not a medium value; it stays 0 if the handler writes nothing.
  m->selectedMedium = selected;
  // Set after the handler returns, so an indication made from inside the handler is reported as
  // too early.
  m->initialized = st == NDIS_STATUS_SUCCESS;
  return st;
}

}  // namespace

// ---- the world's public face ---------------------------------------------------------------
Ndis& ndis() {
  return *g_ndis;
}

// The hook runs inside NdisMRegisterDevice and lasts until it is replaced or ResetNdis clears it.
void SetDeviceRegisteredHook(std::function<void()> hook) {
  g_deviceHook = std::move(hook);
}

// The caller owns the packet and gives it back with FreePacket; one that is left over is freed by
// ResetNdis.
PNDIS_PACKET MakePacket(const Bytes& frame, const std::vector<size_t>& split) {
  return BuildOwnPacket(frame, split);
}
void FreePacket(PNDIS_PACKET packet) {
  FreeOwnPacket(packet);
}

void ResetNdis() {
  std::lock_guard<std::recursive_mutex> lock(g_ndisMutex);
  // Completions still in flight use g_ndis and its adapters, so they must finish before either is
  // deleted.
  g_ndis->WaitAsync();
  for (auto& kv : g_ownPackets) {
    (void)kv;
  }
  while (!g_ownPackets.empty()) FreeOwnPacket(g_ownPackets.begin()->first);
  g_failPackets = FailRule();
  g_failBuffers = FailRule();
  g_deviceHook = nullptr;
  delete g_ndis;
  g_ndis = new Ndis;
  // Moved out before the world is destroyed and put into the new one afterwards, so the objects
  // themselves are not deleted.
  auto devices = std::move(g_world->devices);  // stale device objects stay valid
  delete g_world;
  g_world = new World;
  g_world->devices = std::move(devices);
}

// Bug checks are cleared last, so reports raised by the earlier reset steps do not carry over into
// the next test.
void ResetAll() {
  ResetNdis();
  ResetPool();
  ResetTokens();
  RegClear();
  ClearBugChecks();
}

// Plays the system's part in loading: it stores the registry path where it outlives the call, then
// runs DriverEntry. Callers should use ResetNdis first if an earlier load left state behind.
NTSTATUS Ndis::LoadDriver(const std::wstring& registryPath) {
  g_world->registryPath = registryPath;
  g_world->registryString.Buffer = (PWSTR)g_world->registryPath.c_str();
  // UNICODE_STRING lengths count bytes: a path of 10 characters has Length 20 and MaximumLength
  // 22, the extra 2 being the terminator.
  g_world->registryString.Length = (USHORT)(registryPath.size() * 2);
  g_world->registryString.MaximumLength = (USHORT)(registryPath.size() * 2 + 2);
  AtPassive p;
  NTSTATUS st = DriverEntry(&driverObject, &g_world->registryString);
  loaded_ = NT_SUCCESS(st);
  return st;
}

// Calls the handler stored by NdisMRegisterUnloadHandler. Without one nothing is unloaded. A
// binding that is still open is reported, but the handler runs all the same.
void Ndis::UnloadDriver() {
  if (!unload) {
    BugCheck("driver unloaded without an unload handler");
    return;
  }
  for (auto& a : adapters)
    if (a->open) BugCheck("unload while a binding is still open");
  AtPassive p;
  unload(&driverObject);
  loaded_ = false;
}

// Creates a fake adapter whose three names derive from one GUID. NdisOpenAdapter matches the
// device name, NdisIMInitializeDeviceInstanceEx the upper name and NdisOpenProtocolConfiguration
// the configuration name, so the driver has to carry each to the right call.
LowerAdapter* Ndis::AddAdapter(const std::wstring& guid, NDIS_MEDIUM medium) {
  auto a = std::make_unique<LowerAdapter>();
  a->deviceName = L"\\DEVICE\\" + guid;
  a->upperName = L"\\DEVICE\\NdisGateMP_" + guid;
  a->configName =
      L"\\REGISTRY\\MACHINE\\SYSTEM\\CurrentControlSet\\Services\\NdisGate\\Parameters\\Adapters"
      L"\\" +
      guid;
  a->medium = medium;
  // Makes addresses differ by adapter: the first one added ends in 0x30, the second in 0x31.
  a->mac[5] = (uint8_t)(0x30 + adapters.size());
  adapters.push_back(std::move(a));
  return adapters.back().get();
}

// Offers an adapter to the driver as NDIS would. The adapter pointer serves as bind context and,
// later, as binding handle.
NDIS_STATUS Ndis::Bind(LowerAdapter* a) {
  auto& names = g_world->names[a];
  names.first.Buffer = (PWSTR)a->deviceName.c_str();
  names.first.Length = names.first.MaximumLength = (USHORT)(a->deviceName.size() * 2);
  names.second.Buffer = (PWSTR)a->configName.c_str();
  names.second.Length = names.second.MaximumLength = (USHORT)(a->configName.size() * 2);
  // Preset so that a handler that forgets to write its status shows up as a failed bind.
  NDIS_STATUS st = NDIS_STATUS_FAILURE;
  AtPassive p;
  protocolChars.BindAdapterHandler(&st, (NDIS_HANDLE)a, &names.first, &names.second, nullptr);
  // Lets a pended open or request finish before the test looks at the result. The status returned
  // is still the one the handler wrote.
  WaitAsync();
  return st;
}

NDIS_STATUS Ndis::Unbind(LowerAdapter* a) {
  NDIS_STATUS st = NDIS_STATUS_FAILURE;
  AtPassive p;
  // Passes the context the driver supplied in NdisOpenAdapter, so the adapter must have been
  // opened before.
  protocolChars.UnbindAdapterHandler(&st, a->protocolContext, (NDIS_HANDLE)a);
  WaitAsync();
  return st;
}

// Runs the initialization that NdisIMInitializeDeviceInstanceEx put off because deferInit was set.
// After a failed attempt initialized is still false, so it may be called again.
NDIS_STATUS Ndis::RunDeferredInit(LowerAdapter* a) {
  if (!a->miniport || a->miniport->initialized) {
    BugCheck("no initialisation is waiting");
    return NDIS_STATUS_FAILURE;
  }
  return InitMiniport(a->miniport);
}

NDIS_STATUS Ndis::PnPReconfigure() {
  // A null binding context marks the event as meant for the protocol as a whole, not for one
  // adapter.
  NET_PNP_EVENT e{NetEventReconfigure, nullptr, 0};
  AtPassive p;
  return protocolChars.PnPEventHandler(nullptr, &e);
}

int Ndis::LivePacketPools() const {
  int n = 0;
  for (auto* p : g_packetPools)
    if (p->driverOwned) ++n;
  return n;
}
int Ndis::LiveBufferPools() const {
  int n = 0;
  for (auto* p : g_bufferPools)
    if (p->driverOwned) ++n;
  return n;
}
// Sums the counts of the pools still alive. A pool that was freed with packets outstanding drops
// out of this total and is reported at the free instead.
int Ndis::OutstandingPackets() const {
  int n = 0;
  for (auto* p : g_packetPools)
    if (p->driverOwned) n += p->outstanding;
  return n;
}
int Ndis::OutstandingBuffers() const {
  int n = 0;
  for (auto* p : g_bufferPools)
    if (p->driverOwned) n += p->outstanding;
  return n;
}
// Counts configurations opened but not yet closed, so a test can detect a missing
// NdisCloseConfiguration.
int Ndis::OpenConfigurations() const {
  return (int)g_world->configs.size();
}
// Replaces any earlier packet rule instead of adding to it. NdisAllocatePacket consults it through
// Take.
void Ndis::FailPackets(NDIS_HANDLE pool, int skip, int count) {
  g_failPackets = {pool, skip, count};
}
void Ndis::FailBuffers(NDIS_HANDLE pool, int skip, int count) {
  g_failBuffers = {pool, skip, count};
}
// Polls until the asynchronous completions are done, then waits for their threads to leave. It
// gives up after 5000 sleeps of 1 ms, about five seconds or more, and returns even if work is
// still running.
void Ndis::WaitAsync() {
  for (int i = 0; i < 5000 && g_async.load() > 0; ++i) Sleep(1);
  WaitLeavingThreads();
}

// ---- lower adapters ---------------------------------------------------------------------------
INT LowerAdapter::IndicatePacket(const Bytes& frame, const std::vector<size_t>& split,
                                 NDIS_STATUS status) {
  // The packet path of a receive: build a shim-owned packet, offer it to the driver, then settle
  // who frees it according to the count the handler returned.
  PNDIS_PACKET p = BuildOwnPacket(frame, split);
  NDIS_SET_PACKET_STATUS(p, status);
  // 14 bytes is the Ethernet header: two 6-byte addresses and a 2-byte type.
  NDIS_SET_PACKET_HEADER_SIZE(p, 14);
  NDIS_SET_ORIGINAL_PACKET(p, p);
  INT kept;
  {
    AtDispatch d;
    kept = g_ndis->protocolChars.ReceivePacketHandler(protocolContext, p);
    g_ndis->protocolChars.ReceiveCompleteHandler(protocolContext);
  }
  // A positive count means the driver holds the packet until NdisReturnPackets. With
  // NDIS_STATUS_RESOURCES it must copy the data and return 0, because the adapter takes the packet
  // back at once.
  if (kept > 0) {
    if (status == NDIS_STATUS_RESOURCES)
      BugCheck("a packet indicated with NDIS_STATUS_RESOURCES was kept");
    // Must come before ProcessDeferredReturns: a return handler run there can lead to
    // NdisReturnPackets, which accepts packets found in this set.
    g_world->lowerOutstanding.insert(p);
  }
  ProcessDeferredReturns();
  // A packet the driver did not keep is freed here; one it kept is freed by NdisReturnPackets.
  if (kept <= 0 && !g_world->lowerOutstanding.count(p)) FreeOwnPacket(p);
  return kept;
}

NDIS_STATUS LowerAdapter::Indicate(const Bytes& frame, UINT lookahead, bool offerPacket,
                                   TransferMode transfer, UINT headerSize) {
  // The look-ahead path of a receive. The driver sees the header and the first bytes, and can
  // fetch the rest with NdisTransferData or take the offered packet through NdisGetReceivedPacket.
  auto rc = std::make_unique<ReceiveContext>();
  rc->adapter = this;
  rc->frame = frame;
  rc->headerSize = headerSize;
  rc->transfer = transfer;
  rc->packet = nullptr;
  if (offerPacket) {
    rc->packet = BuildOwnPacket(frame, {});
    NDIS_SET_PACKET_STATUS(rc->packet, NDIS_STATUS_SUCCESS);
    NDIS_SET_PACKET_HEADER_SIZE(rc->packet, headerSize);
  }
  ReceiveContext* ctx = rc.get();
  // Stored before the handler runs, because NdisTransferData may be called from inside it and
  // searches this list.
  g_world->receives.push_back(std::move(rc));
  // Data length without the header. The frame must be at least headerSize bytes long, as the
  // subtraction is unsigned.
  UINT size = (UINT)frame.size() - headerSize;
  // For a 100-byte frame with a 14-byte header, a look-ahead of 32 shows 32 of 86 bytes, and a
  // look-ahead of 200 is clipped to 86.
  UINT available = std::min<UINT>(lookahead, size);
  NDIS_STATUS st;
  {
    AtDispatch d;
    st = g_ndis->protocolChars.ReceiveHandler(protocolContext, (NDIS_HANDLE)ctx, ctx->frame.data(),
                                              headerSize, ctx->frame.data() + headerSize, available,
                                              size);
    g_ndis->protocolChars.ReceiveCompleteHandler(protocolContext);
  }
  // The offered packet lives as long as the two handlers. Clearing the pointer makes a later
  // NdisGetReceivedPacket on this context answer null.
  if (ctx->packet) {
    FreeOwnPacket(ctx->packet);
    ctx->packet = nullptr;
  }
  return st;
}

// Finishes the transfers left pending by NdisTransferData. The data was already copied then, so
// this delivers just the status and the byte count, which is 0 on failure. The list is moved out
// first, so a transfer started by the handler waits for another call.
void LowerAdapter::CompleteTransfers(NDIS_STATUS status) {
  auto pending = std::move(pendingTransfers);
  pendingTransfers.clear();
  for (auto& t : pending) {
    AtDispatch d;
    g_ndis->protocolChars.TransferDataCompleteHandler(protocolContext, t.first, status,
                                                      status == NDIS_STATUS_SUCCESS ? t.second : 0);
  }
}

// Completes held sends in the order they were made. Each is taken off the queue before the handler
// runs; if the handler sends again while sends are held, the new packet joins the queue and is
// completed in the same loop.
void LowerAdapter::CompleteSends(NDIS_STATUS status) {
  while (!pendingSends.empty()) {
    PNDIS_PACKET p = pendingSends.front();
    pendingSends.pop_front();
    AtDispatch d;
    g_ndis->protocolChars.SendCompleteHandler(protocolContext, p, status);
  }
}

// Finishes the request that NdisRequest parked in PendHeld mode.
void LowerAdapter::CompleteHeldRequest(NDIS_STATUS status) {
  PNDIS_REQUEST r = heldRequest;
  if (!r) {
    BugCheck("no request is held");
    return;
  }
  // Cleared before the handler runs, because the driver may issue its next request from there and
  // NdisRequest would report a second one outstanding.
  heldRequest = nullptr;
  // The request is answered and logged even when the test asks for a failure; the given status
  // then replaces the answer's.
  NDIS_STATUS answer = AnswerRequest(this, r);
  AtDispatch d;
  g_ndis->protocolChars.RequestCompleteHandler(protocolContext, r,
                                               status == NDIS_STATUS_SUCCESS ? answer : status);
}

void LowerAdapter::IndicateStatus(NDIS_STATUS status) {
  AtDispatch d;
  g_ndis->protocolChars.StatusHandler(protocolContext, status, nullptr, 0);
  g_ndis->protocolChars.StatusCompleteHandler(protocolContext);
}

NDIS_STATUS LowerAdapter::SetPower(NDIS_DEVICE_POWER_STATE state) {
  // The event points at a parameter of this function, so the state is valid for the length of the
  // handler call.
  NET_PNP_EVENT e{NetEventSetPower, &state, sizeof(state)};
  AtPassive p;
  return g_ndis->protocolChars.PnPEventHandler(protocolContext, &e);
}

int LowerAdapter::OutstandingIndicatedPackets() const {
  // The set is shared by the adapters, so this is the total for all of them, not for this one.
  return (int)g_world->lowerOutstanding.size();
}

// ---- the protocols above a virtual miniport --------------------------------------------------
std::vector<PNDIS_PACKET> Miniport::Send(const std::vector<Bytes>& frames,
                                         const std::vector<size_t>& split) {
  // Sends frames as the protocols above would. The returned pointers serve as keys for
  // CompletionOf; a packet completed inside the handler has already been freed when they come
  // back.
  std::vector<PNDIS_PACKET> packets;
  for (auto& f : frames) {
    PNDIS_PACKET p = BuildOwnPacket(f, split);
    // Entered before the handler runs, because the driver may complete a send at once and
    // NdisMSendComplete looks for it here.
    g_world->upperOutstanding[p] = this;
    completionOf.erase(p);  // a packet address may come again
    packets.push_back(p);
  }
  AtDispatch d;
  g_ndis->miniportChars.Ndis40Chars.SendPacketsHandler(context, packets.data(),
                                                       (UINT)packets.size());
  return packets;
}

size_t Miniport::PendingUpperSends() const {
  size_t n = 0;
  for (auto& kv : g_world->upperOutstanding)
    if (kv.second == this) ++n;
  return n;
}

// Gives the final status of a send, or 0xFFFFFFFF while it has not completed.
NDIS_STATUS Miniport::CompletionOf(PNDIS_PACKET packet) const {
  auto it = completionOf.find(packet);
  return it == completionOf.end() ? (NDIS_STATUS)0xFFFFFFFF : it->second;
}

// Gives back, oldest first, the packets that NdisMIndicateReceivePacket kept because holdIndicated
// was set.
void Miniport::ReturnHeld() {
  while (!held.empty()) {
    PNDIS_PACKET p = held.front();
    held.pop_front();
    AtDispatch d;
    g_ndis->miniportChars.Ndis40Chars.ReturnPacketHandler(context, p);
  }
}

// Issues a query from above and returns its record, which the miniport keeps. With a length of 0
// the driver gets a null buffer.
UpperRequest* Miniport::Query(NDIS_OID oid, ULONG length) {
  auto r = std::make_unique<UpperRequest>();
  r->query = true;
  r->oid = oid;
  r->buffer.assign(length, 0);
  UpperRequest* raw = r.get();
  // Stored before the call, since a pended query can complete on another thread before the handler
  // returns, and its buffer must live until then.
  requests.push_back(std::move(r));
  NDIS_STATUS st;
  {
    AtDispatch d;
    st = g_ndis->miniportChars.Ndis40Chars.Ndis30Chars.QueryInformationHandler(
        context, oid, raw->buffer.empty() ? nullptr : raw->buffer.data(), length, &raw->done,
        &raw->needed);
  }
  // An immediate answer is recorded here. A pended one is left open for
  // NdisMQueryInformationComplete to fill in.
  if (st != NDIS_STATUS_PENDING) {
    raw->status = st;
    raw->completed = true;
  }
  return raw;
}

// The set counterpart of Query. The data is copied into the record, so a pended request does not
// depend on the caller's buffer.
UpperRequest* Miniport::Set(NDIS_OID oid, const Bytes& data) {
  auto r = std::make_unique<UpperRequest>();
  r->query = false;
  r->oid = oid;
  r->buffer = data;
  UpperRequest* raw = r.get();
  requests.push_back(std::move(r));
  NDIS_STATUS st;
  {
    AtDispatch d;
    st = g_ndis->miniportChars.Ndis40Chars.Ndis30Chars.SetInformationHandler(
        context, oid, raw->buffer.empty() ? nullptr : raw->buffer.data(), (ULONG)raw->buffer.size(),
        &raw->done, &raw->needed);
  }
  if (st != NDIS_STATUS_PENDING) {
    raw->status = st;
    raw->completed = true;
  }
  return raw;
}

// Checks once per millisecond and returns false if the request is still open at the end. With ms 0
// it just reports the current state.
bool Miniport::WaitRequest(UpperRequest* request, DWORD ms) {
  for (DWORD i = 0; i < ms && !request->completed; ++i) Sleep(1);
  return request->completed;
}

// ---- the control device -----------------------------------------------------------------------
bool DeviceRegistered() {
  return g_world->deviceRegistered;
}
std::wstring DeviceName() {
  return g_world->deviceName;
}
std::wstring DeviceLink() {
  return g_world->deviceLink;
}
// The code indexes the dispatch table directly, so major must not exceed IRP_MJ_MAXIMUM_FUNCTION.
PDRIVER_DISPATCH DeviceDispatchRoutine(UCHAR major) {
  return g_world->dispatch[major];
}
// Null until a device is registered in this world. It keeps its value after NdisMDeregisterDevice,
// so a test can still address the old object.
PDEVICE_OBJECT DeviceObject() {
  return g_world->device;
}

namespace {

// Memory for a buffered device request, placed so that an access beyond its end faults
// immediately.
struct SystemBuffer {
  uint8_t* base = nullptr;
  uint8_t* data = nullptr;
  explicit SystemBuffer(ULONG size) {
    // A size of 0 leaves both pointers null, so the IRP then carries no system buffer.
    if (!size) return;
    // At the end of a page before an inaccessible one: no byte past it can be touched.
    ULONG pages = (size + 4095) / 4096;
    // One page more than needed is allocated to serve as the barrier. A size of 100 takes two
    // pages, and data starts at offset 3996 so that its last byte is the last of the first page.
    // The start is therefore not aligned for every size.
    base = (uint8_t*)VirtualAlloc(nullptr, (pages + 1) * 4096, MEM_COMMIT | MEM_RESERVE,
                                  PAGE_READWRITE);
    DWORD old;
    VirtualProtect(base + pages * 4096, 4096, PAGE_NOACCESS, &old);
    data = base + pages * 4096 - size;
    // Fresh pages are zero, which could pass for data the driver wrote. This pattern makes bytes
    // that were never filled in visible.
    std::memset(data, 0xCC, size);
  }
  ~SystemBuffer() {
    if (base) VirtualFree(base, 0, MEM_RELEASE);
  }
};

// Calls a dispatch routine and checks the completion rules: the IRP must have been completed
// exactly once by the time the routine returns, and the returned status must match the one in the
// IRP unless it is STATUS_PENDING. A missing routine gives STATUS_INVALID_PARAMETER.
IoResult Dispatch(PDRIVER_DISPATCH dispatch, PDEVICE_OBJECT device, IRP* irp) {
  if (!dispatch) return {STATUS_INVALID_PARAMETER, 0};
  AtPassive p;
  NTSTATUS st = dispatch(device, irp);
  if (irp->Completions != 1) BugCheck("IRP completed %ld times", irp->Completions);
  if (st != STATUS_PENDING && st != irp->IoStatus.Status)
    BugCheck("dispatch returned %08lx but completed the IRP with %08lx", st, irp->IoStatus.Status);
  return {irp->IoStatus.Status, irp->IoStatus.Information};
}

}  // namespace

// Builds an IRP on the stack and sends it. For device control it imitates buffered I/O, where one
// system buffer carries the input in and the output back; other major codes get no buffer.
IoResult SendIrp(PDRIVER_DISPATCH dispatch, PDEVICE_OBJECT device, UCHAR major, ULONG code,
                 const void* in, ULONG inLength, void* out, ULONG outLength) {
  IO_STACK_LOCATION stack{};
  IRP irp{};
  stack.MajorFunction = major;
  stack.DeviceObject = device;
  irp.Stack = &stack;
  irp.RequestorMode = UserMode;
  // Not a status a driver would set, so a routine that completes the IRP without filling in the
  // status stands out.
  irp.IoStatus.Status = (NTSTATUS)0xDEADBEEF;
  // The shared buffer takes the larger length. With 8 bytes in and 32 out it is 32 bytes long, and
  // the last 24 keep the fill pattern until the driver writes them.
  ULONG size = std::max(inLength, outLength);
  SystemBuffer buffer(major == IRP_MJ_DEVICE_CONTROL ? size : 0);
  if (major == IRP_MJ_DEVICE_CONTROL) {
    stack.Parameters.DeviceIoControl.IoControlCode = code;
    stack.Parameters.DeviceIoControl.InputBufferLength = inLength;
    stack.Parameters.DeviceIoControl.OutputBufferLength = outLength;
    if (inLength) std::memcpy(buffer.data, in, inLength);
    irp.AssociatedIrp.SystemBuffer = buffer.data;
  }
  IoResult r = Dispatch(dispatch, device, &irp);
  if (major == IRP_MJ_DEVICE_CONTROL) {
    // The driver must not claim more bytes than the caller's output holds. Such a claim is
    // reported and nothing is copied.
    if (r.information > outLength)
      BugCheck("request reports %lu bytes for an output of %lu", (unsigned long)r.information,
               (unsigned long)outLength);
    else if (r.information && out)
      std::memcpy(out, buffer.data, r.information);
  }
  return r;
}

// Opens the device on behalf of a given token. The routine finds the token, the desired access and
// the requestor mode through structures on this stack frame, so it must not keep pointers to them.
NTSTATUS DeviceCreate(PVOID token, ACCESS_MASK desired, KPROCESSOR_MODE mode) {
  ACCESS_STATE state{};
  state.SubjectSecurityContext.PrimaryToken = token;
  IO_SECURITY_CONTEXT security{};
  security.AccessState = &state;
  security.DesiredAccess = desired;
  IO_STACK_LOCATION stack{};
  stack.MajorFunction = IRP_MJ_CREATE;
  stack.Parameters.Create.SecurityContext = &security;
  stack.DeviceObject = g_world->device;
  IRP irp{};
  irp.Stack = &stack;
  irp.RequestorMode = mode;
  return Dispatch(g_world->dispatch[IRP_MJ_CREATE], g_world->device, &irp).status;
}

IoResult DeviceIoctl(ULONG code, const void* in, ULONG inLength, void* out, ULONG outLength,
                     KPROCESSOR_MODE mode) {
  (void)mode;
  return SendIrp(g_world->dispatch[IRP_MJ_DEVICE_CONTROL], g_world->device, IRP_MJ_DEVICE_CONTROL,
                 code, in, inLength, out, outLength);
}

// The I/O manager sends cleanup when the last handle goes and close when the last reference does,
// so a test calls this before DeviceClose.
NTSTATUS DeviceCleanup() {
  return SendIrp(g_world->dispatch[IRP_MJ_CLEANUP], g_world->device, IRP_MJ_CLEANUP, 0, nullptr, 0,
                 nullptr, 0)
      .status;
}

NTSTATUS DeviceClose() {
  return SendIrp(g_world->dispatch[IRP_MJ_CLOSE], g_world->device, IRP_MJ_CLOSE, 0, nullptr, 0,
                 nullptr, 0)
      .status;
}

}  // namespace shim

using namespace shim;

// ---------------------------------------------------------------------------------------
// NDIS calls
// ---------------------------------------------------------------------------------------
VOID NTAPI NdisAllocateSpinLock(PNDIS_SPIN_LOCK lock) {
  KeInitializeSpinLock(&lock->SpinLock);
}
VOID NTAPI NdisFreeSpinLock(PNDIS_SPIN_LOCK lock) {
  (void)lock;
}

VOID NTAPI NdisInitializeEvent(PNDIS_EVENT event) {
  // A notification event stays signalled until it is reset and releases every waiter, as NDIS
  // events do.
  KeInitializeEvent(&event->Event, NotificationEvent, FALSE);
}
VOID NTAPI NdisSetEvent(PNDIS_EVENT event) {
  KeSetEvent(&event->Event, 0, FALSE);
}
VOID NTAPI NdisResetEvent(PNDIS_EVENT event) {
  KeResetEvent(&event->Event);
}

// Waits at passive level and returns TRUE if the event was signalled in time.
BOOLEAN NTAPI NdisWaitEvent(PNDIS_EVENT event, UINT ms) {
  RequirePassive("NdisWaitEvent");
  LARGE_INTEGER timeout;
  // Kernel timeouts count 100 ns units, and a negative value means relative to now: 5 ms becomes
  // -50000. An ms of 0 passes no timeout at all, so the wait is unlimited.
  timeout.QuadPart = -(LONGLONG)ms * 10000;
  return KeWaitForSingleObject(&event->Event, Executive, KernelMode, FALSE,
                               ms ? &timeout : nullptr) == STATUS_SUCCESS;
}

VOID NTAPI NdisMSleep(ULONG microseconds) {
  RequirePassive("NdisMSleep");
  // Rounds down to whole milliseconds but sleeps at least one: 2500 microseconds give 2 ms, and
  // 300 give 1 ms.
  Sleep(microseconds >= 1000 ? microseconds / 1000 : 1);
}

NDIS_STATUS NTAPI NdisAllocateMemoryWithTag(PVOID* p, UINT length, ULONG tag) {
  if (Irql() > DISPATCH_LEVEL) BugCheck("NdisAllocateMemoryWithTag above DISPATCH_LEVEL");
  *p = PoolAllocate(length, tag);
  return *p ? NDIS_STATUS_SUCCESS : NDIS_STATUS_FAILURE;
}

VOID NTAPI NdisFreeMemory(PVOID p, UINT length, UINT flags) {
  (void)length;
  (void)flags;
  PoolFree(p, 0, false, "NdisFreeMemory");
}

// The address of the Ndis object serves as wrapper handle, and NdisIMRegisterLayeredMiniport
// compares against it.
VOID NTAPI NdisMInitializeWrapper(PNDIS_HANDLE wrapper, PVOID driver, PVOID registryPath,
                                  PVOID unused) {
  (void)driver;
  (void)registryPath;
  (void)unused;
  *wrapper = (NDIS_HANDLE)g_ndis;
}

VOID NTAPI NdisTerminateWrapper(NDIS_HANDLE wrapper, PVOID unused) {
  (void)wrapper;
  (void)unused;
  g_ndis->wrapperTerminated = true;
}

NDIS_STATUS NTAPI NdisIMRegisterLayeredMiniport(NDIS_HANDLE wrapper,
                                                PNDIS_MINIPORT_CHARACTERISTICS chars, UINT length,
                                                PNDIS_HANDLE driverHandle) {
  if (wrapper != (NDIS_HANDLE)g_ndis)
    BugCheck("layered miniport registered with a foreign wrapper");
  g_ndis->miniportCharsLength = length;
  // Copies no more than the caller's length or the shim's structure, whichever is smaller. The
  // length is stored as well, so a test can check which structure version the driver passed.
  std::memcpy(&g_ndis->miniportChars, chars, std::min<UINT>(length, sizeof(g_ndis->miniportChars)));
  // The characteristics are stored before a configured failure is returned; the handle is written
  // on success alone.
  if (g_ndis->registerMiniportStatus != NDIS_STATUS_SUCCESS) return g_ndis->registerMiniportStatus;
  g_ndis->miniportRegistered = true;
  *driverHandle = (NDIS_HANDLE)&g_ndis->miniportChars;
  return NDIS_STATUS_SUCCESS;
}

VOID NTAPI NdisIMDeregisterLayeredMiniport(NDIS_HANDLE driverHandle) {
  if (driverHandle != (NDIS_HANDLE)&g_ndis->miniportChars)
    BugCheck("deregistering an unknown miniport driver");
  g_ndis->miniportRegistered = false;
}

VOID NTAPI NdisMRegisterUnloadHandler(NDIS_HANDLE wrapper, PDRIVER_UNLOAD unload) {
  (void)wrapper;
  g_ndis->unload = unload;
}

VOID NTAPI NdisRegisterProtocol(PNDIS_STATUS status, PNDIS_HANDLE protocol,
                                PNDIS_PROTOCOL_CHARACTERISTICS chars, UINT length) {
  g_ndis->protocolCharsLength = length;
  std::memcpy(&g_ndis->protocolChars, chars, std::min<UINT>(length, sizeof(g_ndis->protocolChars)));
  // The name's Length is in bytes, so half of it is the character count. Copying by length does
  // not rely on a terminator.
  g_ndis->protocolName.assign(chars->Name.Buffer, chars->Name.Length / 2);
  *status = g_ndis->registerProtocolStatus;
  // On a configured failure the protocol handle is left unwritten.
  if (*status != NDIS_STATUS_SUCCESS) return;
  g_ndis->protocolRegistered = true;
  *protocol = (NDIS_HANDLE)&g_ndis->protocolChars;
}

VOID NTAPI NdisDeregisterProtocol(PNDIS_STATUS status, NDIS_HANDLE protocol) {
  if (protocol != (NDIS_HANDLE)&g_ndis->protocolChars || !g_ndis->protocolRegistered)
    BugCheck("deregistering an unknown protocol");
  // Every binding must be closed before the protocol goes. A violation is reported and the
  // deregistration still completes.
  for (auto& a : g_ndis->adapters)
    if (a->open) BugCheck("protocol deregistered with a binding open");
  g_ndis->protocolRegistered = false;
  *status = NDIS_STATUS_SUCCESS;
}

VOID NTAPI NdisIMAssociateMiniport(NDIS_HANDLE driverHandle, NDIS_HANDLE protocol) {
  (void)driverHandle;
  (void)protocol;
}

VOID __cdecl NdisWriteErrorLogEntry(NDIS_HANDLE handle, NDIS_ERROR_CODE code, ULONG count, ...) {
  // Records the entry's code and the number of extra values; the values themselves are not read.
  g_ndis->errorLog.push_back({handle, code, count});
}

VOID NTAPI NdisReEnumerateProtocolBindings(NDIS_HANDLE protocol) {
  (void)protocol;
  // The call is just counted. No adapter is bound again, so a test has to call Bind itself.
  g_ndis->reenumerations++;
}

// Opens the configuration of the adapter whose configName equals the given name exactly, including
// case. The handle is the address of a new Config that NdisCloseConfiguration must free.
VOID NTAPI NdisOpenProtocolConfiguration(PNDIS_STATUS status, PNDIS_HANDLE config,
                                         PNDIS_STRING name) {
  RequirePassive("NdisOpenProtocolConfiguration");
  std::wstring key(name->Buffer, name->Length / 2);
  for (auto& a : g_ndis->adapters)
    if (a->configName == key) {
      if (a->failConfigOpen) {
        *status = NDIS_STATUS_FAILURE;
        return;
      }
      auto* c = new World::Config{a.get(), {}};
      g_world->configs.insert(c);
      *config = c;
      *status = NDIS_STATUS_SUCCESS;
      return;
    }
  *status = NDIS_STATUS_FAILURE;
}

// Knows two keywords, compared without case: NdisVersion as an integer and UpperBindings as a
// string. Each must be switched on for the adapter and read with the matching type, or the read
// fails.
VOID NTAPI NdisReadConfiguration(PNDIS_STATUS status, PNDIS_CONFIGURATION_PARAMETER* value,
                                 NDIS_HANDLE config, PNDIS_STRING keyword,
                                 NDIS_PARAMETER_TYPE type) {
  RequirePassive("NdisReadConfiguration");
  auto* c = (World::Config*)config;
  // The handle is looked up before it is dereferenced, so a read after the close is reported.
  if (!g_world->configs.count(c)) {
    BugCheck("reading a configuration that is not open");
    *status = NDIS_STATUS_FAILURE;
    return;
  }
  std::wstring word(keyword->Buffer, keyword->Length / 2);
  auto* p = new NDIS_CONFIGURATION_PARAMETER{};
  if (_wcsicmp(word.c_str(), L"NdisVersion") == 0 && c->adapter->hasNdisVersion &&
      type == NdisParameterInteger) {
    p->ParameterType = NdisParameterInteger;
    p->ParameterData.IntegerData = c->adapter->ndisVersion;
  } else if (_wcsicmp(word.c_str(), L"UpperBindings") == 0 && c->adapter->hasUpperBindings &&
             type == NdisParameterString) {
    p->ParameterType = NdisParameterString;
    size_t n = c->adapter->upperName.size();
    PWSTR text = new WCHAR[n + 1];
    // The terminator is copied too, though Length leaves it out and MaximumLength includes it.
    std::memcpy(text, c->adapter->upperName.c_str(), (n + 1) * 2);
    p->ParameterData.StringData.Buffer = text;
    p->ParameterData.StringData.Length = (USHORT)(n * 2);
    p->ParameterData.StringData.MaximumLength = (USHORT)(n * 2 + 2);
  } else {
    delete p;
    *status = NDIS_STATUS_FAILURE;
    return;
  }
  // The configuration now owns the value, and the pointer given to the driver is valid until the
  // close.
  c->values.push_back(p);
  *value = p;
  *status = NDIS_STATUS_SUCCESS;
}

VOID NTAPI NdisCloseConfiguration(NDIS_HANDLE config) {
  auto* c = (World::Config*)config;
  // Removing the address from the set doubles as the check, so a second close ends here without
  // touching freed memory.
  if (!g_world->configs.erase(c)) {
    BugCheck("closing a configuration that is not open");
    return;
  }
  for (auto* p : c->values) {
    // String values carry a second allocation for their text, which has to go before the parameter
    // itself.
    if (p->ParameterType == NdisParameterString) {
      // What the driver still points at after the close is garbage.
      std::memset(p->ParameterData.StringData.Buffer, 0xDD,
                  p->ParameterData.StringData.MaximumLength);
      delete[] p->ParameterData.StringData.Buffer;
    }
    delete p;
  }
  delete c;
}

// Opens a binding by device name. Failures are tested in a fixed order, unknown name, then
// unsupported medium, then the configured failure, and in each case the binding is left closed and
// the handle unwritten.
VOID NTAPI NdisOpenAdapter(PNDIS_STATUS status, PNDIS_STATUS openError, PNDIS_HANDLE binding,
                           PUINT selectedMedium, PNDIS_MEDIUM media, UINT mediaCount,
                           NDIS_HANDLE protocol, NDIS_HANDLE context, PNDIS_STRING name,
                           UINT options, PVOID addressing) {
  (void)options;
  (void)addressing;
  RequirePassive("NdisOpenAdapter");
  *openError = 0;
  if (protocol != (NDIS_HANDLE)&g_ndis->protocolChars)
    BugCheck("NdisOpenAdapter with a foreign protocol handle");
  std::wstring device(name->Buffer, name->Length / 2);
  LowerAdapter* a = nullptr;
  for (auto& x : g_ndis->adapters)
    if (x->deviceName == device) a = x.get();
  if (!a) {
    *status = NDIS_STATUS_ADAPTER_NOT_FOUND;
    return;
  }
  if (a->open) BugCheck("adapter opened twice");
  // Searches the driver's list for the adapter's medium. The result is a position in that list: a
  // match in the second entry gives 1.
  UINT i = 0;
  while (i < mediaCount && media[i] != a->medium) ++i;
  if (i == mediaCount) {
    *status = NDIS_STATUS_UNSUPPORTED_MEDIA;
    return;
  }
  if (a->failOpen) {
    *status = NDIS_STATUS_FAILURE;
    return;
  }
  *selectedMedium = i;
  *binding = (NDIS_HANDLE)a;
  // Context and open flag are set before a pended open completes, because the completion handler
  // receives this context and may use the binding straight away.
  a->protocolContext = context;
  a->open = true;
  if (a->pendOpen) {
    *status = NDIS_STATUS_PENDING;
    // The outputs are already written when this thread completes the open about 2 ms later. Bind
    // waits for it through WaitAsync.
    RunAsync([a] {
      Sleep(2);
      AtDispatch d;
      g_ndis->protocolChars.OpenAdapterCompleteHandler(a->protocolContext, NDIS_STATUS_SUCCESS, 0);
    });
    return;
  }
  *status = NDIS_STATUS_SUCCESS;
}

// Closes a binding, which must have no sends, transfers or held request left. Leftovers are
// reported and the close goes ahead.
VOID NTAPI NdisCloseAdapter(PNDIS_STATUS status, NDIS_HANDLE binding) {
  RequirePassive("NdisCloseAdapter");
  LowerAdapter* a = AdapterFrom(binding, "NdisCloseAdapter");
  if (!a) {
    *status = NDIS_STATUS_FAILURE;
    return;
  }
  if (!a->pendingSends.empty())
    BugCheck("binding closed with %d sends outstanding", (int)a->pendingSends.size());
  if (!a->pendingTransfers.empty()) BugCheck("binding closed with transfers outstanding");
  if (a->heldRequest) BugCheck("binding closed with a request outstanding");
  a->open = false;
  if (a->pendClose) {
    *status = NDIS_STATUS_PENDING;
    // Copied by value, since the adapter's own field could be overwritten by a new open before the
    // thread runs.
    NDIS_HANDLE ctx = a->protocolContext;
    RunAsync([ctx] {
      Sleep(2);
      AtDispatch d;
      g_ndis->protocolChars.CloseAdapterCompleteHandler(ctx, NDIS_STATUS_SUCCESS);
    });
    return;
  }
  *status = NDIS_STATUS_SUCCESS;
}

// Creates the virtual miniport for the adapter whose upper name was given. The initialize handler
// runs inside this call unless deferInit is set.
NDIS_STATUS NTAPI NdisIMInitializeDeviceInstanceEx(NDIS_HANDLE driverHandle, PNDIS_STRING instance,
                                                   NDIS_HANDLE context) {
  (void)driverHandle;
  RequirePassive("NdisIMInitializeDeviceInstanceEx");
  std::wstring name(instance->Buffer, instance->Length / 2);
  LowerAdapter* lower = nullptr;
  for (auto& a : g_ndis->adapters)
    if (a->upperName == name) lower = a.get();
  if (!lower) return NDIS_STATUS_FAILURE;
  auto m = std::make_unique<Miniport>();
  m->context = context;
  m->name = name;
  m->lower = lower;
  m->offeredMedia = g_ndis->offeredMedia;
  Miniport* raw = m.get();
  // Listed before InitMiniport, because the driver calls back with this handle, to
  // NdisMSetAttributesEx for example, and MiniportFrom must find it.
  g_ndis->miniports.push_back(std::move(m));
  lower->miniport = raw;
  // Reports success with no handler run yet; RunDeferredInit does that later.
  if (g_ndis->deferInit) return NDIS_STATUS_SUCCESS;
  return InitMiniport(raw);
}

// Withdraws an instance that has not been initialized. One that is running, already cancelled or
// unknown gives a failure.
NDIS_STATUS NTAPI NdisIMCancelInitializeDeviceInstance(NDIS_HANDLE driverHandle,
                                                       PNDIS_STRING instance) {
  (void)driverHandle;
  std::wstring name(instance->Buffer, instance->Length / 2);
  for (auto& m : g_ndis->miniports)
    if (m->name == name && !m->initialized && !m->halted) {
      m->halted = true;  // never to be initialised
      return NDIS_STATUS_SUCCESS;
    }
  return NDIS_STATUS_FAILURE;
}

NDIS_STATUS NTAPI NdisIMDeInitializeDeviceInstance(NDIS_HANDLE miniport) {
  RequirePassive("NdisIMDeInitializeDeviceInstance");
  Miniport* m = MiniportFrom(miniport, "NdisIMDeInitializeDeviceInstance");
  if (!m || !m->initialized) return NDIS_STATUS_FAILURE;
  // halting goes up before the handler and halted after it, so calls the driver makes with this
  // handle during its halt are still accepted, and later ones are reported.
  m->halting = true;
  g_ndis->miniportChars.Ndis40Chars.Ndis30Chars.HaltHandler(m->context);
  m->halted = true;
  return NDIS_STATUS_SUCCESS;
}

NDIS_HANDLE NTAPI NdisIMGetDeviceContext(NDIS_HANDLE miniport) {
  Miniport* m = MiniportFrom(miniport, "NdisIMGetDeviceContext");
  return m ? m->context : nullptr;
}

VOID NTAPI NdisMSetAttributesEx(NDIS_HANDLE miniport, NDIS_HANDLE context, UINT checkForHangSeconds,
                                ULONG flags, NDIS_INTERFACE_TYPE type) {
  (void)checkForHangSeconds;
  (void)type;
  Miniport* m = MiniportFrom(miniport, "NdisMSetAttributesEx");
  if (!m) return;
  // The context must be the one passed at instance creation, since the shim calls the driver's
  // handlers with that one.
  if (context != m->context) BugCheck("NdisMSetAttributesEx with another context");
  m->attributes = flags;
}

// Descriptor counts are ignored, so a pool does not run dry by itself; FailPackets is the way to
// make allocations fail.
VOID NTAPI NdisAllocatePacketPoolEx(PNDIS_STATUS status, PNDIS_HANDLE pool, UINT descriptors,
                                    UINT overflow, UINT protocolReserved) {
  (void)descriptors;
  (void)overflow;
  std::lock_guard<std::recursive_mutex> lock(g_ndisMutex);
  auto* p = new PacketPool{protocolReserved, 0, true};
  g_packetPools.insert(p);
  *pool = p;
  *status = NDIS_STATUS_SUCCESS;
}

VOID NTAPI NdisFreePacketPool(NDIS_HANDLE pool) {
  std::lock_guard<std::recursive_mutex> lock(g_ndisMutex);
  auto* p = (PacketPool*)pool;
  // Erasing first catches an unknown pool and a second free before the pointer is read.
  if (!g_packetPools.erase(p)) {
    BugCheck("freeing an unknown packet pool");
    return;
  }
  // Every packet must be back before its pool goes. This is reported and the pool is deleted even
  // so, after which DriverPacket no longer recognises its packets.
  if (p->outstanding) BugCheck("packet pool freed with %ld packets outstanding", p->outstanding);
  delete p;
}

VOID NTAPI NdisAllocatePacket(PNDIS_STATUS status, PNDIS_PACKET* packet, NDIS_HANDLE pool) {
  std::lock_guard<std::recursive_mutex> lock(g_ndisMutex);
  auto* p = (PacketPool*)pool;
  if (!g_packetPools.count(p)) {
    BugCheck("allocating from an unknown packet pool");
    *status = NDIS_STATUS_FAILURE;
    return;
  }
  // Tested after the pool check, so a call with a bad pool does not use up the rule.
  if (Take(g_failPackets, pool)) {
    *packet = nullptr;
    *status = NDIS_STATUS_RESOURCES;
    return;
  }
  *packet = NewPacket(p);
  *status = NDIS_STATUS_SUCCESS;
}

VOID NTAPI NdisFreePacket(PNDIS_PACKET packet) {
  std::lock_guard<std::recursive_mutex> lock(g_ndisMutex);
  // Must come before DriverPacket, which reads the packet to find its pool.
  if (!g_packets.count(packet)) {
    BugCheck("freeing a packet that is not allocated");
    return;
  }
  if (!DriverPacket(packet)) {
    BugCheck("the driver freed a packet it does not own");
    return;
  }
  DeletePacket(packet);
}

NDIS_HANDLE NTAPI NdisGetPoolFromPacket(PNDIS_PACKET packet) {
  return packet->Private.Pool;
}

VOID NTAPI NdisAllocateBufferPool(PNDIS_STATUS status, PNDIS_HANDLE pool, UINT descriptors) {
  (void)descriptors;
  std::lock_guard<std::recursive_mutex> lock(g_ndisMutex);
  auto* p = new BufferPool{0, true};
  g_bufferPools.insert(p);
  *pool = p;
  *status = NDIS_STATUS_SUCCESS;
}

VOID NTAPI NdisFreeBufferPool(NDIS_HANDLE pool) {
  std::lock_guard<std::recursive_mutex> lock(g_ndisMutex);
  auto* p = (BufferPool*)pool;
  if (!g_bufferPools.erase(p)) {
    BugCheck("freeing an unknown buffer pool");
    return;
  }
  // Outstanding descriptors are reported, then the pool is freed regardless.
  if (p->outstanding) BugCheck("buffer pool freed with %ld buffers outstanding", p->outstanding);
  delete p;
}

VOID NTAPI NdisAllocateBuffer(PNDIS_STATUS status, PNDIS_BUFFER* buffer, NDIS_HANDLE pool,
                              PVOID address, UINT length) {
  std::lock_guard<std::recursive_mutex> lock(g_ndisMutex);
  auto* p = (BufferPool*)pool;
  if (!g_bufferPools.count(p)) {
    BugCheck("allocating from an unknown buffer pool");
    *status = NDIS_STATUS_FAILURE;
    return;
  }
  if (Take(g_failBuffers, pool)) {
    *buffer = nullptr;
    *status = NDIS_STATUS_FAILURE;
    return;
  }
  *buffer = NewBuffer(p, address, length);
  *status = NDIS_STATUS_SUCCESS;
}

VOID NTAPI NdisFreeBuffer(PNDIS_BUFFER buffer) {
  std::lock_guard<std::recursive_mutex> lock(g_ndisMutex);
  // Descriptors have no live set of their own, so the pool is read from the descriptor itself,
  // which must still be allocated. Descriptors the shim made are refused.
  if (!g_bufferPools.count((BufferPool*)buffer->Pool) ||
      !((BufferPool*)buffer->Pool)->driverOwned) {
    BugCheck("the driver freed a buffer descriptor it does not own");
    return;
  }
  DeleteBuffer(buffer);
}

// Takes the first descriptor off the chain. From A, B it returns A and leaves B as both head and
// tail; taking B then empties the chain, and the next call returns null.
VOID NTAPI NdisUnchainBufferAtFront(PNDIS_PACKET packet, PNDIS_BUFFER* buffer) {
  PNDIS_BUFFER b = packet->Private.Head;
  *buffer = b;
  if (b) {
    packet->Private.Head = b->Next;
    if (!packet->Private.Head) packet->Private.Tail = nullptr;
    b->Next = nullptr;
  }
  // The packet's cached totals no longer match its chain, so NDIS has to count again.
  packet->Private.ValidCounts = FALSE;
}

VOID ShimQueryBuffer(PNDIS_BUFFER buffer, PVOID* address, PUINT length, int priority) {
  (void)priority;
  // An unmappable buffer gives a null address but its true length, as a low-resources mapping
  // failure would. The caller may leave address null to ask for the length alone.
  if (address) *address = buffer->Unmappable ? nullptr : buffer->VirtualAddress;
  *length = buffer->Length;
}

VOID NTAPI NdisIMCopySendPerPacketInfo(PNDIS_PACKET to, PNDIS_PACKET from) {
  // Entry 0 is the start of the extension, so this copies the whole per-packet info block, not a
  // single entry.
  std::memcpy(&NDIS_PER_PACKET_INFO_FROM_PACKET(to, 0), &NDIS_PER_PACKET_INFO_FROM_PACKET(from, 0),
              sizeof(NDIS_PACKET_EXTENSION));
}

VOID NTAPI NdisIMCopySendCompletePerPacketInfo(PNDIS_PACKET to, PNDIS_PACKET from) {
  std::memcpy(&NDIS_PER_PACKET_INFO_FROM_PACKET(to, 0), &NDIS_PER_PACKET_INFO_FROM_PACKET(from, 0),
              sizeof(NDIS_PACKET_EXTENSION));
}

// Sends one packet. Unless sends are held, the result comes back in the status and no completion
// handler is called, so the driver must finish the send itself.
VOID NTAPI NdisSend(PNDIS_STATUS status, NDIS_HANDLE binding, PNDIS_PACKET packet) {
  LowerAdapter* a = AdapterFrom(binding, "NdisSend");
  if (!a) {
    *status = NDIS_STATUS_FAILURE;
    return;
  }
  RecordSend(a, packet);
  if (a->holdSends) {
    // Completed later by CompleteSends; until then the packet belongs to the lower adapter.
    a->pendingSends.push_back(packet);
    *status = NDIS_STATUS_PENDING;
    return;
  }
  *status = a->sendStatus;
}

// The array version has no status to return, so each packet finishes through SendCompleteHandler,
// either inside this call or from CompleteSends when sends are held.
VOID NTAPI NdisSendPackets(NDIS_HANDLE binding, PPNDIS_PACKET packets, UINT count) {
  LowerAdapter* a = AdapterFrom(binding, "NdisSendPackets");
  if (!a) return;
  for (UINT i = 0; i < count; ++i) {
    RecordSend(a, packets[i]);
    if (a->holdSends) {
      a->pendingSends.push_back(packets[i]);
    } else {
      AtDispatch d;
      g_ndis->protocolChars.SendCompleteHandler(a->protocolContext, packets[i], a->sendStatus);
    }
  }
}

VOID NTAPI NdisTransferData(PNDIS_STATUS status, NDIS_HANDLE binding, NDIS_HANDLE receiveContext,
                            UINT offset, UINT count, PNDIS_PACKET packet, PUINT transferred) {
  LowerAdapter* a = AdapterFrom(binding, "NdisTransferData");
  auto* rc = (ReceiveContext*)receiveContext;
  bool known = false;
  // The handle is matched by address, so an unknown context is not dereferenced.
  for (auto& r : g_world->receives)
    if (r.get() == rc) known = true;
  if (!a || !known || rc->adapter != a) {
    BugCheck("NdisTransferData with a receive context that is not this adapter's");
    *status = NDIS_STATUS_FAILURE;
    return;
  }
  // Offsets count from the end of the header, as in the data shown to the receive handler.
  size_t data = rc->frame.size() - rc->headerSize;
  // The offset is checked first so that the subtraction cannot wrap. With 86 data bytes and offset
  // 32, a count of 54 fits and 55 fails.
  if (offset > data || count > data - offset || rc->transfer == TransferMode::Fails) {
    *status = NDIS_STATUS_FAILURE;
    return;
  }
  const uint8_t* from = rc->frame.data() + rc->headerSize + offset;
  UINT left = count;
  // Spreads the data over the packet's buffers, filling each up to its Length. If the chain ends
  // early the shortfall is reported, and the count transferred covers what was copied.
  for (PNDIS_BUFFER b = packet->Private.Head; b && left; b = b->Next) {
    UINT n = std::min(left, b->Length);
    std::memcpy(b->VirtualAddress, from, n);
    from += n;
    left -= n;
  }
  if (left) BugCheck("NdisTransferData into a packet too small for %u bytes", count);
  if (transferred) *transferred = count - left;
  // The bytes are in place already. Pending holds back just the completion, which
  // CompleteTransfers delivers.
  if (rc->transfer == TransferMode::Pending) {
    a->pendingTransfers.push_back({packet, count - left});
    *status = NDIS_STATUS_PENDING;
    return;
  }
  *status = NDIS_STATUS_SUCCESS;
}

// Passes a request to the lower adapter, whose requestMode picks how it finishes: in this call,
// from a thread shortly after, or when the test calls CompleteHeldRequest.
VOID NTAPI NdisRequest(PNDIS_STATUS status, NDIS_HANDLE binding, PNDIS_REQUEST request) {
  LowerAdapter* a = AdapterFrom(binding, "NdisRequest");
  if (!a) {
    *status = NDIS_STATUS_FAILURE;
    return;
  }
  switch (a->requestMode) {
    case RequestMode::AtOnce:
      *status = AnswerRequest(a, request);
      return;
    case RequestMode::PendAsync:
      *status = NDIS_STATUS_PENDING;
      // The request is used after this call returns, so the driver must keep it alive until its
      // completion handler runs.
      RunAsync([a, request] {
        Sleep(1);
        NDIS_STATUS st = AnswerRequest(a, request);
        AtDispatch d;
        g_ndis->protocolChars.RequestCompleteHandler(a->protocolContext, request, st);
      });
      return;
    case RequestMode::PendHeld:
      if (a->heldRequest) BugCheck("a second request while one is outstanding");
      // Not answered or logged yet; both happen in CompleteHeldRequest.
      a->heldRequest = request;
      *status = NDIS_STATUS_PENDING;
      return;
  }
}

VOID NTAPI NdisReturnPackets(PPNDIS_PACKET packets, UINT count) {
  for (UINT i = 0; i < count; ++i) {
    PNDIS_PACKET p = packets[i];
    // Erasing is also the check: a packet returned twice, or one the driver did not keep, is not
    // found. It is reported and skipped, and the rest of the array is still handled.
    if (!g_world->lowerOutstanding.erase(p)) {
      BugCheck("returning a packet the lower adapter did not leave with the driver");
      continue;
    }
    // The set does not say which adapter a packet came from, so every adapter's counter goes up.
    for (auto& a : g_ndis->adapters) a->returnedPackets++;
    FreeOwnPacket(p);
  }
}

PNDIS_PACKET NTAPI NdisGetReceivedPacket(NDIS_HANDLE binding, NDIS_HANDLE receiveContext) {
  // Called for its checks alone; the packet comes from the context, which must be one Indicate
  // handed out.
  AdapterFrom(binding, "NdisGetReceivedPacket");
  return ((ReceiveContext*)receiveContext)->packet;
}

VOID NTAPI NdisMSendComplete(NDIS_HANDLE miniport, PNDIS_PACKET packet, NDIS_STATUS status) {
  Miniport* m = MiniportFrom(miniport, "NdisMSendComplete");
  if (!m) return;
  auto it = g_world->upperOutstanding.find(packet);
  // A packet already completed has left the map, and one sent to another miniport has a different
  // owner; both are reported and nothing is freed.
  if (it == g_world->upperOutstanding.end() || it->second != m) {
    BugCheck("completing a send the protocols above did not make (or twice)");
    return;
  }
  // The outcome is recorded before the packet is freed. From here on the pointer serves as a key,
  // not as something to read.
  g_world->upperOutstanding.erase(it);
  m->sendCompletions.push_back({packet, status});
  m->completionOf[packet] = status;
  FreeOwnPacket(packet);
}

namespace {
// Records a look-ahead indication for any of the three media and, if transferRest is set, fetches
// the missing part through the driver's transfer handler, either at once or through a pended
// completion.
void RecordLookahead(Indication::Kind kind, NDIS_HANDLE miniport, NDIS_HANDLE receiveContext,
                     PVOID header, UINT headerSize, PVOID lookahead, UINT lookaheadSize,
                     UINT packetSize) {
  Miniport* m = MiniportFrom(miniport, "a look-ahead indication");
  if (!m) return;
  if (!m->initialized) BugCheck("indication before the virtual miniport is initialised");
  Indication ind;
  ind.kind = kind;
  ind.headerSize = headerSize;
  ind.packetSize = packetSize;
  ind.status = NDIS_STATUS_SUCCESS;
  const uint8_t* h = (const uint8_t*)header;
  const uint8_t* l = (const uint8_t*)lookahead;
  // With a 14-byte header, a packet size of 86 and a look-ahead of 32, 46 bytes are recorded and
  // the remaining 54 are requested from offset 32.
  UINT have = std::min(lookaheadSize, packetSize);
  ind.bytes.assign(h, h + headerSize);
  ind.bytes.insert(ind.bytes.end(), l, l + have);
  ind.complete = have == packetSize;
  m->indications.push_back(ind);
  // An index is kept instead of a reference, because more indications may be added while the
  // transfer is under way.
  size_t index = m->indications.size() - 1;
  if (!ind.complete && m->transferRest) {
    // A protocol above asks for the rest of the frame, as TCP/IP does.
    UINT rest = packetSize - have;
    PNDIS_PACKET p = BuildOwnPacketSpace(rest);
    // Entered before the handler runs, so a completion that arrives inside it finds the transfer.
    m->transfers.push_back({p, index});
    UINT got = 0;
    NDIS_STATUS st = g_ndis->miniportChars.Ndis40Chars.Ndis30Chars.TransferDataHandler(
        p, &got, m->context, receiveContext, have, rest);
    // Without a pend no completion call follows, so the entry is removed and the packet freed
    // here. For a pended transfer NdisMTransferDataComplete does both.
    if (st != NDIS_STATUS_PENDING) {
      for (auto it = m->transfers.begin(); it != m->transfers.end(); ++it)
        if (it->first == p) {
          m->transfers.erase(it);
          break;
        }
      if (st == NDIS_STATUS_SUCCESS) {
        Bytes more = PacketBytes(p);
        // The packet was sized for the whole rest, but just the bytes reported as transferred
        // count as received.
        more.resize(std::min<size_t>(more.size(), got));
        Indication& done = m->indications[index];
        done.bytes.insert(done.bytes.end(), more.begin(), more.end());
        // Complete means that header and data together have the full length; a short transfer
        // leaves the flag false.
        done.complete = done.bytes.size() == done.headerSize + done.packetSize;
      }
      FreeOwnPacket(p);
    }
  }
}
}  // namespace

// Receives whole packets from the driver. Their bytes are copied at once, so the record outlives
// the packets.
VOID NTAPI NdisMIndicateReceivePacket(NDIS_HANDLE miniport, PPNDIS_PACKET packets, UINT count) {
  Miniport* m = MiniportFrom(miniport, "NdisMIndicateReceivePacket");
  if (!m) return;
  if (!m->initialized) BugCheck("indication before the virtual miniport is initialised");
  if (Irql() != DISPATCH_LEVEL) BugCheck("NdisMIndicateReceivePacket below DISPATCH_LEVEL");
  for (UINT i = 0; i < count; ++i) {
    PNDIS_PACKET p = packets[i];
    if (!DriverPacket(p)) BugCheck("indicated a packet that is not from the driver's pool");
    Indication ind;
    ind.kind = Indication::Packet;
    ind.bytes = PacketBytes(p);
    ind.headerSize = NDIS_GET_PACKET_HEADER_SIZE(p);
    // The packet's buffers include the header, so it is taken off to match the meaning of
    // packetSize in look-ahead indications.
    ind.packetSize = (UINT)ind.bytes.size() - ind.headerSize;
    ind.status = NDIS_GET_PACKET_STATUS(p);
    ind.complete = true;
    m->indications.push_back(ind);
    // With NDIS_STATUS_RESOURCES the driver has the packet back as soon as this call returns, so
    // no return is queued. Otherwise it waits in held for ReturnHeld, or in the deferred list for
    // ProcessDeferredReturns.
    if (ind.status != NDIS_STATUS_RESOURCES) {
      if (m->holdIndicated)
        m->held.push_back(p);
      else
        g_world->deferredReturns.push_back({m, p});
    }
  }
}

// The Ethernet, token ring and FDDI entry points differ in nothing but the recorded kind, which
// lets a test check that the driver used the one for its medium.
VOID NTAPI NdisMEthIndicateReceive(NDIS_HANDLE miniport, NDIS_HANDLE receiveContext, PVOID header,
                                   UINT headerSize, PVOID lookahead, UINT lookaheadSize,
                                   UINT packetSize) {
  RecordLookahead(Indication::Ethernet, miniport, receiveContext, header, headerSize, lookahead,
                  lookaheadSize, packetSize);
}

VOID NTAPI NdisMTrIndicateReceive(NDIS_HANDLE miniport, NDIS_HANDLE receiveContext, PVOID header,
                                  UINT headerSize, PVOID lookahead, UINT lookaheadSize,
                                  UINT packetSize) {
  RecordLookahead(Indication::TokenRing, miniport, receiveContext, header, headerSize, lookahead,
                  lookaheadSize, packetSize);
}

VOID NTAPI NdisMFddiIndicateReceive(NDIS_HANDLE miniport, NDIS_HANDLE receiveContext, PVOID header,
                                    UINT headerSize, PVOID lookahead, UINT lookaheadSize,
                                    UINT packetSize) {
  RecordLookahead(Indication::Fddi, miniport, receiveContext, header, headerSize, lookahead,
                  lookaheadSize, packetSize);
}

// Receive-complete calls are counted alike for the three media, so a test can compare the count
// with its indications.
VOID NTAPI NdisMEthIndicateReceiveComplete(NDIS_HANDLE miniport) {
  if (Miniport* m = MiniportFrom(miniport, "NdisMEthIndicateReceiveComplete"))
    m->receiveCompletes++;
}
VOID NTAPI NdisMTrIndicateReceiveComplete(NDIS_HANDLE miniport) {
  if (Miniport* m = MiniportFrom(miniport, "NdisMTrIndicateReceiveComplete")) m->receiveCompletes++;
}
VOID NTAPI NdisMFddiIndicateReceiveComplete(NDIS_HANDLE miniport) {
  if (Miniport* m = MiniportFrom(miniport, "NdisMFddiIndicateReceiveComplete"))
    m->receiveCompletes++;
}

// Ends a pended transfer: appends the received bytes to the indication stored with it, drops the
// entry and frees the packet. On a failed status the indication stays incomplete.
VOID NTAPI NdisMTransferDataComplete(NDIS_HANDLE miniport, PNDIS_PACKET packet, NDIS_STATUS status,
                                     UINT transferred) {
  Miniport* m = MiniportFrom(miniport, "NdisMTransferDataComplete");
  if (!m) return;
  for (auto it = m->transfers.begin(); it != m->transfers.end(); ++it) {
    if (it->first != packet) continue;
    Indication& ind = m->indications[it->second];
    if (status == NDIS_STATUS_SUCCESS) {
      Bytes rest = PacketBytes(packet);
      rest.resize(std::min<size_t>(rest.size(), transferred));
      ind.bytes.insert(ind.bytes.end(), rest.begin(), rest.end());
      ind.complete = ind.bytes.size() == ind.headerSize + ind.packetSize;
    }
    // Erasing invalidates the iterator, so the indication is updated first and the function
    // returns straight after.
    m->transfers.erase(it);
    FreeOwnPacket(packet);
    return;
  }
  BugCheck("NdisMTransferDataComplete for a transfer nobody asked for");
}

// The call carries no request identity, so the first open query in issue order is taken as the one
// that finished. Queries answered at once are already marked completed and are passed over.
VOID NTAPI NdisMQueryInformationComplete(NDIS_HANDLE miniport, NDIS_STATUS status) {
  Miniport* m = MiniportFrom(miniport, "NdisMQueryInformationComplete");
  if (!m) return;
  for (auto& r : m->requests)
    if (r->query && !r->completed) {
      r->status = status;
      r->completed = true;
      return;
    }
  BugCheck("a query completed that nobody made");
}

// Matches the first open set in the same way; an open query is not touched.
VOID NTAPI NdisMSetInformationComplete(NDIS_HANDLE miniport, NDIS_STATUS status) {
  Miniport* m = MiniportFrom(miniport, "NdisMSetInformationComplete");
  if (!m) return;
  for (auto& r : m->requests)
    if (!r->query && !r->completed) {
      r->status = status;
      r->completed = true;
      return;
    }
  BugCheck("a set completed that nobody made");
}

VOID NTAPI NdisMIndicateStatus(NDIS_HANDLE miniport, NDIS_STATUS status, PVOID buffer, UINT size) {
  (void)buffer;
  (void)size;
  // The status code is kept and its buffer dropped.
  if (Miniport* m = MiniportFrom(miniport, "NdisMIndicateStatus")) m->statuses.push_back(status);
}

VOID NTAPI NdisMIndicateStatusComplete(NDIS_HANDLE miniport) {
  if (Miniport* m = MiniportFrom(miniport, "NdisMIndicateStatusComplete")) m->statusCompletes++;
}

// Registers the control device and keeps its names and dispatch table, which DeviceCreate,
// DeviceIoctl, DeviceCleanup and DeviceClose then use.
NDIS_STATUS NTAPI NdisMRegisterDevice(NDIS_HANDLE wrapper, PNDIS_STRING name, PNDIS_STRING link,
                                      PDRIVER_DISPATCH* dispatch, PDEVICE_OBJECT* device,
                                      NDIS_HANDLE* handle) {
  (void)wrapper;
  RequirePassive("NdisMRegisterDevice");
  if (g_world->deviceRegistered) BugCheck("the control device is registered twice");
  // A configured failure leaves no trace of the registration and writes no outputs.
  if (g_ndis->registerDeviceStatus != NDIS_STATUS_SUCCESS) return g_ndis->registerDeviceStatus;
  g_world->deviceRegistered = true;
  g_world->deviceName.assign(name->Buffer, name->Length / 2);
  g_world->deviceLink.assign(link->Buffer, link->Length / 2);
  // Copies the whole table, so the driver must pass an array with IRP_MJ_MAXIMUM_FUNCTION + 1
  // entries.
  std::memcpy(g_world->dispatch, dispatch, sizeof(g_world->dispatch));
  auto d = std::make_unique<DEVICE_OBJECT>();
  d->Name = *name;
  d->Shim = nullptr;
  g_world->device = d.get();
  g_world->devices.push_back(std::move(d));
  *device = g_world->device;
  *handle = (NDIS_HANDLE)g_world->device;
  // Runs with the outputs written but before the driver sees the call return, so a test can send a
  // request in the window where the device exists and the driver has not finished setting up.
  if (g_deviceHook) g_deviceHook();
  return NDIS_STATUS_SUCCESS;
}

NDIS_STATUS NTAPI NdisMDeregisterDevice(NDIS_HANDLE handle) {
  RequirePassive("NdisMDeregisterDevice");
  if (!g_world->deviceRegistered || handle != (NDIS_HANDLE)g_world->device)
    BugCheck("deregistering a device that is not registered");
  // Just the flag falls. The device object stays in the list, so a pointer to it held by a test
  // remains valid.
  g_world->deviceRegistered = false;
  return NDIS_STATUS_SUCCESS;
}
