// The driver frame over the fake NDIS world: registration, binding and unbinding of real
// adapters of each medium, sends and every receive road through the engine, requests with
// OIDs, power, status indications and the engine's life across bindings.
#include <thread>

#include "harness.h"
#include "rules.h"

using namespace frames;
using shim::Indication;
using shim::TransferMode;

namespace {

// Loads the driver into a simulated NDIS and plays both of its neighbours: a LowerAdapter beneath
// each binding and the shim's Miniport standing for the protocols above. A test binds an adapter,
// pushes frames, requests or power changes in at one end and checks what comes out at the other,
// along with the status handed back. The first virtual miniport to start brings up the engine,
// which then judges traffic for the bindings together. Injected failures are paired with checks
// that packets, buffers and counters return to zero.
const NTSTATUS kFailure = NDIS_STATUS_FAILURE;
const NTSTATUS kResources = NDIS_STATUS_RESOURCES;
const wchar_t kGuidA[] = L"{AAAAAAAA-0000-0000-0000-000000000001}";
const wchar_t kGuidB[] = L"{BBBBBBBB-0000-0000-0000-000000000002}";

class FrameTest : public DriverTest {
 protected:
  // Builds a UDP frame with a predictable payload: byte i is seed + i * 7 modulo 256, so seed 1
  // gives 1, 8, 15 and so on. Lost, shifted or swapped bytes therefore show up in a comparison.
  // Headers add 14 + 28 bytes, so the default payload of 200 makes a 242-byte frame.
  static Bytes Frame(size_t payload = 200, uint8_t seed = 1) {
    Udp u;
    for (size_t i = 0; i < payload; ++i) u.payload.push_back((uint8_t)(seed + i * 7));
    return UdpFrame({}, u);
  }
};

// ---- registration
// ---------------------------------------------------------------------------------

TEST_F(FrameTest, RegistersANdis40LayeredMiniportAndProtocol) {
  shim::Ndis& n = shim::ndis();
  EXPECT_TRUE(n.miniportRegistered);
  EXPECT_TRUE(n.protocolRegistered);
  EXPECT_EQ(n.miniportCharsLength, 96u);
  auto& m30 = n.miniportChars.Ndis40Chars.Ndis30Chars;
  EXPECT_EQ(m30.MajorNdisVersion, 4);
  EXPECT_EQ(m30.MinorNdisVersion, 0);
  EXPECT_EQ(m30.CheckForHangHandler, nullptr);
  EXPECT_EQ(m30.ResetHandler, nullptr);
  // The single-packet handler stays null because SendPacketsHandler, checked below, takes the
  // sends.
  EXPECT_EQ(m30.SendHandler, nullptr);
  EXPECT_NE(m30.InitializeHandler, nullptr);
  EXPECT_NE(m30.HaltHandler, nullptr);
  EXPECT_NE(m30.QueryInformationHandler, nullptr);
  EXPECT_NE(m30.SetInformationHandler, nullptr);
  EXPECT_NE(m30.TransferDataHandler, nullptr);
  EXPECT_NE(n.miniportChars.Ndis40Chars.SendPacketsHandler, nullptr);
  EXPECT_NE(n.miniportChars.Ndis40Chars.ReturnPacketHandler, nullptr);
  EXPECT_EQ(n.protocolCharsLength, 76u);
  EXPECT_EQ(n.protocolChars.MajorNdisVersion, 4);
  EXPECT_EQ(n.protocolChars.MinorNdisVersion, 0);
  EXPECT_EQ(n.protocolName, L"NdisGate");
  EXPECT_NE(n.protocolChars.ReceivePacketHandler, nullptr);
  EXPECT_NE(n.protocolChars.PnPEventHandler, nullptr);
  EXPECT_NE(n.protocolChars.UnloadHandler, nullptr);
  EXPECT_NE(n.unload, nullptr);
  EXPECT_FALSE(shim::DeviceRegistered()) << "the control device comes with the engine";
}

TEST(FrameEntry, FailedRegistrationsUndoWhatWasDone) {
  shim::ResetAll();
  // The miniport registration fails first, so the protocol must not be registered at all and just
  // the wrapper is left to undo.
  shim::ndis().registerMiniportStatus = NDIS_STATUS_RESOURCES;
  EXPECT_EQ(shim::ndis().LoadDriver(kServiceKey), NDIS_STATUS_RESOURCES);
  EXPECT_TRUE(shim::ndis().wrapperTerminated);
  EXPECT_FALSE(shim::ndis().protocolRegistered);
  EXPECT_EQ(shim::LiveAllocations(0), 0u);

  shim::ResetAll();
  // Here the failure comes one step later, when the layered miniport is already registered and has
  // to be rolled back too.
  shim::ndis().registerProtocolStatus = NDIS_STATUS_FAILURE;
  EXPECT_EQ(shim::ndis().LoadDriver(kServiceKey), NDIS_STATUS_FAILURE);
  EXPECT_FALSE(shim::ndis().miniportRegistered) << "the layered miniport is deregistered again";
  EXPECT_TRUE(shim::ndis().wrapperTerminated);
  EXPECT_EQ(shim::LiveAllocations(0), 0u);
  EXPECT_TRUE(shim::BugChecks().empty());
}

TEST_F(FrameTest, UnloadTakesEverythingDown) {
  AddBound(kGuidA);
  ASSERT_NE(Engine(), nullptr);
  EXPECT_TRUE(shim::DeviceRegistered());
  EXPECT_EQ(shim::LiveSystemThreads(), 2) << "the announce and address threads";
  Unload();
  EXPECT_FALSE(shim::ndis().protocolRegistered);
  EXPECT_FALSE(shim::ndis().miniportRegistered);
  EXPECT_FALSE(shim::DeviceRegistered());
  EXPECT_EQ(Engine(), nullptr);
  // Both threads must have ended by the time unload returns, since their code goes away with the
  // driver image.
  EXPECT_EQ(shim::LiveSystemThreads(), 0);
}

// ---- binding
// ---------------------------------------------------------------------------------------

TEST_F(FrameTest, BindsEveryOfferedMedium) {
  struct Case {
    NDIS_MEDIUM lower;
    // WAN selects index 0, the Ethernet entry, because its frames are presented with Ethernet
    // headers; the block still records the lower medium as WAN, as the Medium check below shows.
    UINT selected;  // index in the media NDIS offers the virtual miniport
  } cases[] = {{NdisMedium802_3, 0}, {NdisMedium802_5, 1}, {NdisMediumFddi, 2}, {NdisMediumWan, 0}};
  int i = 0;
  for (auto& c : cases) {
    shim::LowerAdapter* a =
        AddBound(L"{CCCCCCCC-0000-0000-0000-00000000000" + std::to_wstring(i++) + L"}", c.lower);
    ASSERT_NE(a->miniport, nullptr);
    EXPECT_TRUE(a->miniport->initialized);
    EXPECT_EQ(a->miniport->selectedMedium, c.selected) << c.lower;
    EXPECT_EQ(a->miniport->attributes, 0x73u);
    EXPECT_EQ(Block(a)->Medium, c.lower);
  }
  shim::LowerAdapter* dix =
      shim::ndis().AddAdapter(L"{CCCCCCCC-0000-0000-0000-0000000000FF}", NdisMediumDix);
  // A medium outside the four above is refused at bind time, and the lower adapter is not left
  // open.
  EXPECT_EQ(shim::ndis().Bind(dix), NDIS_STATUS_UNSUPPORTED_MEDIA);
  EXPECT_FALSE(dix->open);
}

TEST_F(FrameTest, InitialisationQueriesTheLowerAdapter) {
  shim::LowerAdapter* a = shim::ndis().AddAdapter(kGuidA);
  // The adapter answers its requests asynchronously, so initialisation has to wait for each reply
  // before it can fill in the block. The settings are made by hand before Bind, because Bind is
  // what triggers the queries.
  a->requestMode = shim::RequestMode::PendAsync;
  a->mac[0] = 0x02;
  a->physicalMedium = NdisPhysicalMediumWirelessLan;
  a->connectStatus = 1;
  ASSERT_EQ(shim::ndis().Bind(a), 0);
  bound_.push_back(a);
  EXPECT_EQ(0, std::memcmp(Block(a)->OwnMac, a->mac, 6));
  EXPECT_EQ(Block(a)->PhysicalMedium, NdisPhysicalMediumWirelessLan);
  EXPECT_EQ(Block(a)->LastIndicatedStatus, NDIS_STATUS_MEDIA_DISCONNECT);
  std::vector<NDIS_OID> oids;
  for (auto& r : a->requests) oids.push_back(r.oid);
  // The order is fixed by this comparison: address, physical medium, connect status.
  EXPECT_EQ(oids, (std::vector<NDIS_OID>{OID_802_3_CURRENT_ADDRESS, OID_GEN_PHYSICAL_MEDIUM,
                                         OID_GEN_MEDIA_CONNECT_STATUS}));
  EXPECT_TRUE(a->miniport->requests.empty()) << "the driver's own queries go no further up";

  shim::LowerAdapter* tr = shim::ndis().AddAdapter(kGuidB, NdisMedium802_5);
  // Both queries are refused, yet the bind succeeds: they are optional, and a missing connect
  // status falls back to disconnected.
  tr->unsupportedOids = {OID_GEN_PHYSICAL_MEDIUM, OID_GEN_MEDIA_CONNECT_STATUS};
  ASSERT_EQ(shim::ndis().Bind(tr), 0);
  bound_.push_back(tr);
  EXPECT_EQ(tr->requests.size(), 2u) << "no Ethernet address on token ring";
  EXPECT_EQ(Block(tr)->LastIndicatedStatus, NDIS_STATUS_MEDIA_DISCONNECT)
      << "no answer counts as disconnected";
}

// Fails the bind at several points and checks that the earlier steps are undone: the configuration
// handle, the adapter block, the packet pools and the open binding.
TEST_F(FrameTest, BindFailuresLeaveNothingBehind) {
  struct Case {
    const char* name;
    std::function<void(shim::LowerAdapter*)> setup;
    NDIS_STATUS status;
  } cases[] = {
      {"configuration cannot be opened", [](shim::LowerAdapter* a) { a->failConfigOpen = true; },
       kFailure},
      {"no NdisVersion", [](shim::LowerAdapter* a) { a->hasNdisVersion = false; }, kFailure},
      {"no UpperBindings", [](shim::LowerAdapter* a) { a->hasUpperBindings = false; }, kFailure},
      {"adapter cannot be opened", [](shim::LowerAdapter* a) { a->failOpen = true; }, kFailure},
  };
  int i = 0;
  for (auto& c : cases) {
    shim::LowerAdapter* a = shim::ndis().AddAdapter(L"{DDDDDDDD-0000-0000-0000-00000000000" +
                                                    std::to_wstring(i++) + L"}");
    c.setup(a);
    EXPECT_EQ(shim::ndis().Bind(a), c.status) << c.name;
    EXPECT_FALSE(a->open) << c.name;
    EXPECT_EQ(shim::LiveAllocations(ADAPTER_TAG), 0u) << c.name;
    EXPECT_EQ(shim::ndis().LivePacketPools(), 0) << c.name;
    EXPECT_EQ(shim::ndis().OpenConfigurations(), 0) << c.name;
  }
  // The virtual miniport cannot start: the binding is closed again.
  shim::ndis().offeredMedia = {NdisMediumFddi};
  shim::LowerAdapter* a = shim::ndis().AddAdapter(L"{DDDDDDDD-0000-0000-0000-0000000000EE}");
  a->pendClose = true;
  EXPECT_EQ(shim::ndis().Bind(a), NDIS_STATUS_UNSUPPORTED_MEDIA);
  EXPECT_FALSE(a->open);
  EXPECT_EQ(shim::LiveAllocations(ADAPTER_TAG), 0u);
  // The engine belongs to a miniport that has started, so a failed start must not create one.
  EXPECT_EQ(Engine(), nullptr);
}

TEST_F(FrameTest, PendingOpenAndCloseAreWaitedFor) {
  shim::LowerAdapter* a = shim::ndis().AddAdapter(kGuidA);
  a->pendOpen = true;
  a->pendClose = true;
  ASSERT_EQ(shim::ndis().Bind(a), 0);
  bound_.push_back(a);
  // Nothing in the test completes the open, so an initialised miniport on return means Bind itself
  // waited for the completion; Unbind below has to do the same for the close.
  EXPECT_TRUE(a->miniport->initialized);
  EXPECT_EQ(shim::ndis().Unbind(a), 0);
  EXPECT_FALSE(a->open);
}

TEST_F(FrameTest, UnbindBeforeTheVirtualMiniportStartsCancelsIt) {
  // The miniport's initialisation is held back, leaving InitPending set. Unbind must then cancel
  // the start, as there is no running miniport to halt.
  shim::ndis().deferInit = true;
  shim::LowerAdapter* a = shim::ndis().AddAdapter(kGuidA);
  ASSERT_EQ(shim::ndis().Bind(a), 0);
  EXPECT_TRUE(Block(a)->InitPending);
  EXPECT_EQ(shim::ndis().Unbind(a), 0);
  EXPECT_FALSE(a->open);
  EXPECT_FALSE(a->miniport->initialized);

  shim::LowerAdapter* b = shim::ndis().AddAdapter(kGuidB);
  ASSERT_EQ(shim::ndis().Bind(b), 0);
  bound_.push_back(b);
  // The second adapter takes the other path: its delayed initialisation runs, clears InitPending
  // and leaves an engine in place.
  ASSERT_EQ(shim::ndis().RunDeferredInit(b), 0);
  EXPECT_FALSE(Block(b)->InitPending);
  EXPECT_NE(Engine(), nullptr);
}

TEST_F(FrameTest, HaltingAllAndStartingAgainKeepsTheEngine) {
  AddBound(kGuidA);
  KNdisFirewall* engine = Engine();
  ASSERT_NE(engine, nullptr);
  UnbindAll();
  // Comparing pointers shows that the same engine survives an empty adapter list and is reused by
  // the next binding, so its state is not tied to any one adapter.
  EXPECT_EQ(Engine(), engine) << "the engine lives until unload";
  EXPECT_EQ(g_Ndisgate.AdapterList, nullptr);
  AddBound(kGuidB);
  EXPECT_EQ(Engine(), engine);
}

TEST_F(FrameTest, ReconfigureWithoutABindingReenumerates) {
  EXPECT_EQ(shim::ndis().PnPReconfigure(), 0);
  EXPECT_EQ(shim::ndis().reenumerations, 1);
}

// ---- sends
// -----------------------------------------------------------------------------------------

TEST_F(FrameTest, SendsPassThroughEachBinding) {
  shim::LowerAdapter* a = AddBound(kGuidA);
  shim::LowerAdapter* b = AddBound(kGuidB);
  Bytes fa = Frame(100, 1), fb = Frame(300, 2);
  auto pa = a->miniport->Send({fa, fa}, {14, 20});
  auto pb = b->miniport->Send({fb});
  ASSERT_EQ(a->sent.size(), 2u);
  ASSERT_EQ(b->sent.size(), 1u);
  EXPECT_EQ(a->sent[0].bytes, fa);
  EXPECT_EQ(b->sent[0].bytes, fb);
  EXPECT_EQ(a->miniport->CompletionOf(pa[0]), NDIS_STATUS_SUCCESS);
  EXPECT_EQ(a->miniport->CompletionOf(pa[1]), NDIS_STATUS_SUCCESS);
  EXPECT_EQ(b->miniport->CompletionOf(pb[0]), NDIS_STATUS_SUCCESS);
  // The counter covers whole frames, headers included: two frames of 142 bytes give 284.
  EXPECT_EQ(KNdisFirewall::ReadCounter(&Block(a)->BytesSent), 2 * fa.size());
  EXPECT_EQ(KNdisFirewall::ReadCounter(&Block(b)->BytesSent), fb.size());

  // A send the lower adapter completes later, and one it fails.
  a->holdSends = true;
  auto later = a->miniport->Send({fa});
  // 0xFFFFFFFF is the shim's mark for a packet that has not been completed yet.
  EXPECT_EQ(a->miniport->CompletionOf(later[0]), (NDIS_STATUS)0xFFFFFFFF);
  // OutstandingSends counts the frames at the lower adapter. Unbinding and powering down wait for
  // it to reach zero, so every way a send can end must lower it again, including the failed
  // completion and the immediate refusal below.
  EXPECT_EQ(Block(a)->OutstandingSends, 1u);
  a->CompleteSends(NDIS_STATUS_FAILURE);
  EXPECT_EQ(a->miniport->CompletionOf(later[0]), kFailure);
  EXPECT_EQ(Block(a)->OutstandingSends, 0u);
  a->holdSends = false;
  a->sendStatus = NDIS_STATUS_RESOURCES;
  auto refused = a->miniport->Send({fa});
  EXPECT_EQ(a->miniport->CompletionOf(refused[0]), kResources);
  EXPECT_EQ(Block(a)->OutstandingSends, 0u);
}

TEST_F(FrameTest, BlockedTrafficStopsSendsOnEveryBinding) {
  shim::LowerAdapter* a = AddBound(kGuidA);
  shim::LowerAdapter* b = AddBound(kGuidB);
  OpenDevice();
  ASSERT_EQ(Ioctl(IOCTL_NDISGATE_BLOCK_TRAFFIC), 0);
  // UDP, ARP and a 10-byte frame without a full Ethernet header go out together: the block must
  // hold whatever the frame contains, even when it is too short to parse.
  auto pa = a->miniport->Send({Frame(), ArpFrame({}), Bytes(10, 0)});
  auto pb = b->miniport->Send({Frame()});
  EXPECT_TRUE(a->sent.empty());
  EXPECT_TRUE(b->sent.empty());
  for (auto* p : pa) EXPECT_EQ(a->miniport->CompletionOf(p), kFailure);
  EXPECT_EQ(b->miniport->CompletionOf(pb[0]), kFailure);
  EXPECT_EQ(Block(a)->OutstandingSends, 0u);
  ASSERT_EQ(Ioctl(IOCTL_NDISGATE_ALLOW_TRAFFIC), 0);
  a->miniport->Send({Frame()});
  EXPECT_EQ(a->sent.size(), 1u);
}

TEST_F(FrameTest, SendWithoutACopyPacketFails) {
  shim::LowerAdapter* a = AddBound(kGuidA);
  // The driver carries a send down in a packet of its own from SendPacketPool. When that
  // allocation fails, the sender's packet is completed with the resources status and the
  // outstanding count stays balanced.
  shim::ndis().FailPackets(Block(a)->SendPacketPool, 0, 1);
  auto p = a->miniport->Send({Frame()});
  EXPECT_EQ(a->miniport->CompletionOf(p[0]), kResources);
  EXPECT_TRUE(a->sent.empty());
  EXPECT_EQ(Block(a)->OutstandingSends, 0u);
}

// ---- receive roads
// ---------------------------------------------------------------------------------

class ReceiveTest : public FrameTest {
 protected:
  // Two bindings let a test run two variants of a road side by side, and a fault injected into one
  // adapter's pools leaves the other untouched.
  void SetUp() override {
    FrameTest::SetUp();
    a_ = AddBound(kGuidA);
    b_ = AddBound(kGuidB);
  }
  // At least one indication must exist, because back() on an empty vector is undefined.
  const Indication& Last(shim::LowerAdapter* a) { return a->miniport->indications.back(); }
  shim::LowerAdapter* a_ = nullptr;
  shim::LowerAdapter* b_ = nullptr;
};

TEST_F(ReceiveTest, WholePacketsAreIndicatedAndReturned) {
  Bytes f = Frame(500, 3);
  a_->miniport->holdIndicated = true;
  // The return value is the number of references kept on the packet: 1 means the lower adapter
  // gets it back through a later return call, 0 means it may reuse the packet at once.
  EXPECT_EQ(a_->IndicatePacket(f, {14, 100}), 1) << "kept until the protocols above return it";
  ASSERT_EQ(a_->miniport->indications.size(), 1u);
  EXPECT_EQ(Last(a_).kind, Indication::Packet);
  EXPECT_EQ(Last(a_).bytes, f);
  EXPECT_EQ(Last(a_).headerSize, 14u);
  EXPECT_EQ(a_->OutstandingIndicatedPackets(), 1);
  a_->miniport->ReturnHeld();
  EXPECT_EQ(a_->OutstandingIndicatedPackets(), 0);
  EXPECT_EQ(shim::ndis().OutstandingPackets(), 0);

  // With the resources status the lower adapter reclaims the packet when the call returns, so the
  // driver must pass that status up and keep no reference.
  EXPECT_EQ(b_->IndicatePacket(f, {}, NDIS_STATUS_RESOURCES), 0)
      << "the lower adapter needs it back at once";
  EXPECT_EQ(Last(b_).status, kResources);
  EXPECT_EQ(b_->IndicatePacket(f), 1);
  EXPECT_EQ(b_->OutstandingIndicatedPackets(), 0) << "returned by the protocols above";
  // Both frames count, whichever way their packets were handed back: 2 * 542 = 1084 bytes.
  EXPECT_EQ(KNdisFirewall::ReadCounter(&Block(b_)->BytesReceived), 2 * f.size());
}

TEST_F(ReceiveTest, PacketOfferedThroughTheLookaheadHandler) {
  Bytes f = Frame(400, 4);
  // The look-ahead shows just 64 bytes, but the lower adapter also offers the whole packet. The
  // driver indicates that packet, so no data transfer is needed.
  EXPECT_EQ(a_->Indicate(f, 64, /*offerPacket=*/true), NDIS_STATUS_SUCCESS);
  ASSERT_EQ(a_->miniport->indications.size(), 1u);
  EXPECT_EQ(Last(a_).kind, Indication::Packet);
  EXPECT_EQ(Last(a_).status, kResources) << "the protocols above must copy it";
  EXPECT_EQ(Last(a_).bytes, f);
}

TEST_F(ReceiveTest, WholeLookaheadIsIndicatedAsLookahead) {
  Bytes f = Frame(300, 5);
  // The look-ahead covers the frame, so it goes up without a packet through the medium's own
  // receive call, followed by one receive-complete.
  EXPECT_EQ(a_->Indicate(f, (UINT)f.size()), NDIS_STATUS_SUCCESS);
  ASSERT_EQ(a_->miniport->indications.size(), 1u);
  EXPECT_EQ(Last(a_).kind, Indication::Ethernet);
  EXPECT_EQ(Last(a_).bytes, f);
  EXPECT_TRUE(Last(a_).complete);
  EXPECT_EQ(a_->miniport->receiveCompletes, 1);
}

TEST_F(ReceiveTest, PartialLookaheadGivesTheSameFrameAtOnceOrPending) {
  Bytes f = Frame(900, 6);
  // 128 bytes are visible of a 942-byte frame. The driver fetches the rest into a packet of its
  // own and indicates that; the resources status makes the protocols above copy it, so the driver
  // has its packet back on return.
  EXPECT_EQ(a_->Indicate(f, 128, false, TransferMode::AtOnce), NDIS_STATUS_SUCCESS);
  ASSERT_EQ(a_->miniport->indications.size(), 1u);
  EXPECT_EQ(Last(a_).kind, Indication::Packet);
  EXPECT_EQ(Last(a_).bytes, f);
  EXPECT_EQ(Last(a_).status, kResources);

  // A pending transfer makes the handler return success before the frame can be judged; the
  // indication comes from the transfer's completion.
  EXPECT_EQ(b_->Indicate(f, 128, false, TransferMode::Pending), NDIS_STATUS_SUCCESS);
  EXPECT_TRUE(b_->miniport->indications.empty());
  EXPECT_EQ(b_->pendingTransfers.size(), 1u);
  b_->CompleteTransfers();
  ASSERT_EQ(b_->miniport->indications.size(), 1u);
  EXPECT_EQ(Last(b_).bytes, Last(a_).bytes);
  EXPECT_EQ(shim::ndis().OutstandingPackets(), 0);
  EXPECT_EQ(shim::ndis().OutstandingBuffers(), 0);

  // A transfer that fails at once hands its status back to the lower adapter, while one that fails
  // later can just be dropped. Either way the indication counts below stay at 1 and the driver's
  // packet is freed.
  EXPECT_EQ(a_->Indicate(f, 128, false, TransferMode::Fails), kFailure);
  b_->Indicate(f, 128, false, TransferMode::Pending);
  b_->CompleteTransfers(NDIS_STATUS_FAILURE);
  EXPECT_EQ(a_->miniport->indications.size(), 1u);
  EXPECT_EQ(b_->miniport->indications.size(), 1u);
  EXPECT_EQ(shim::ndis().OutstandingPackets(), 0);
}

TEST_F(ReceiveTest, EachMediumIndicatesItsOwnWay) {
  struct Case {
    NDIS_MEDIUM medium;
    Indication::Kind kind;
  } cases[] = {{NdisMedium802_5, Indication::TokenRing},
               {NdisMediumFddi, Indication::Fddi},
               {NdisMediumWan, Indication::Ethernet}};
  // The loop pairs each medium with its own indicate call, as a frame sent up through another
  // medium's call would have its header misread. WAN counts as Ethernet here too.
  int i = 0;
  for (auto& c : cases) {
    shim::LowerAdapter* a =
        AddBound(L"{EEEEEEEE-0000-0000-0000-00000000000" + std::to_wstring(i++) + L"}", c.medium);
    Bytes f = Frame(80, 9);
    EXPECT_EQ(a->Indicate(f, (UINT)f.size()), NDIS_STATUS_SUCCESS);
    ASSERT_EQ(a->miniport->indications.size(), 1u) << c.medium;
    EXPECT_EQ(Last(a).kind, c.kind) << c.medium;
    EXPECT_EQ(Last(a).bytes, f);
    EXPECT_EQ(a->miniport->receiveCompletes, 1) << c.medium;
  }
}

TEST_F(ReceiveTest, ProtocolAboveFetchesTheRestOfALookaheadThroughTheDriver) {
  // Without a receive-pool packet, a partial look-ahead goes up as it is; TCP/IP then
  // transfers the rest through the virtual miniport.
  shim::ndis().FailPackets(Block(a_)->RecvPacketPool, 0, 1);
  Bytes f = Frame(700, 11);
  EXPECT_EQ(a_->Indicate(f, 100, /*offerPacket=*/true), NDIS_STATUS_SUCCESS);
  ASSERT_EQ(a_->miniport->indications.size(), 1u);
  EXPECT_EQ(Last(a_).kind, Indication::Ethernet);
  // Of 742 bytes, the look-ahead held 100; completeness means the remainder arrived through the
  // driver's transfer-data handler.
  EXPECT_TRUE(Last(a_).complete);
  EXPECT_EQ(Last(a_).bytes, f);
}

TEST_F(ReceiveTest, ShortFramesPassOnEveryRoadWhileTrafficIsAllowed) {
  OpenDevice();
  // The modules are on but hold no rules here, so a frame too short to parse must fall through to
  // a pass instead of being dropped as malformed.
  ASSERT_EQ(SetValue(IOCTL_NDISGATE_SET_MODULE_MASK, MODULE_ARP | MODULE_IP | MODULE_ADV), 0);
  Bytes tiny = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  auto sent = a_->miniport->Send({tiny});
  EXPECT_EQ(a_->miniport->CompletionOf(sent[0]), NDIS_STATUS_SUCCESS);
  ASSERT_EQ(a_->sent.size(), 1u);
  EXPECT_EQ(a_->sent[0].bytes, tiny);
  EXPECT_EQ(a_->IndicatePacket(tiny), 1);
  EXPECT_EQ(a_->Indicate(tiny, 0, false, TransferMode::AtOnce, 10), NDIS_STATUS_SUCCESS);
  ASSERT_EQ(a_->miniport->indications.size(), 2u);
  EXPECT_EQ(a_->miniport->indications[0].bytes, tiny);
  EXPECT_EQ(a_->miniport->indications[1].bytes, tiny);
}

TEST_F(ReceiveTest, BlockedTrafficDropsOnEveryRoad) {
  OpenDevice();
  ASSERT_EQ(Ioctl(IOCTL_NDISGATE_BLOCK_TRAFFIC), 0);
  Bytes f = Frame(600, 12);
  Bytes tiny(10, 0);
  EXPECT_EQ(a_->IndicatePacket(f), 0);
  EXPECT_EQ(a_->IndicatePacket(tiny), 0);
  EXPECT_EQ(a_->Indicate(f, 64, true), kFailure);
  EXPECT_EQ(a_->Indicate(f, (UINT)f.size()), kFailure);
  EXPECT_EQ(a_->Indicate(tiny, 0, false, TransferMode::AtOnce, 10), kFailure)
      << "shorter than 14 bytes, dropped all the same";
  EXPECT_EQ(a_->Indicate(f, 64, false, TransferMode::AtOnce), kFailure);
  // Success here says nothing about the verdict, which falls when the transfer completes; the
  // empty indication list below proves the drop.
  EXPECT_EQ(a_->Indicate(f, 64, false, TransferMode::Pending), NDIS_STATUS_SUCCESS);
  a_->CompleteTransfers();
  shim::ndis().FailPackets(Block(a_)->RecvPacketPool, 0, 1);
  EXPECT_EQ(a_->Indicate(f, 64, true), kFailure) << "the lower adapter's own packet is judged";
  EXPECT_TRUE(a_->miniport->indications.empty());
  // A receive-complete is sent up after an indication, so dropped frames must produce none.
  EXPECT_EQ(a_->miniport->receiveCompletes, 0);
  EXPECT_EQ(shim::ndis().OutstandingPackets(), 0);
}

// Where a frame cannot be examined for want of memory it must be dropped, not let through. Each
// injected fault hits one allocation, and it is set again before the next road.
TEST_F(ReceiveTest, RoadsWithoutResourcesIndicateNothingUnjudged) {
  Bytes f = Frame(600, 13);
  shim::ndis().FailPackets(Block(a_)->RecvPacketPool, 0, 1);
  EXPECT_EQ(a_->IndicatePacket(f), 0);
  shim::ndis().FailPackets(Block(a_)->RecvPacketPool, 0, 1);
  // Unlike the case with an offered packet, nothing here shows the driver the rest of the frame,
  // so it cannot fall back to judging the lower adapter's copy.
  EXPECT_EQ(a_->Indicate(f, 64), kResources) << "no packet for the partial receive";
  shim::ndis().FailBuffers(Block(a_)->RecvBufferPool, 0, 1);
  EXPECT_EQ(a_->Indicate(f, 64), kResources) << "no buffer for the partial receive";
  shim::FailAllocations(NDISGATE_TAG, 0, 1);
  EXPECT_EQ(a_->Indicate(f, 64), kResources) << "no memory for the partial receive";
  shim::FailAllocations(NDISGATE_TAG, 0, 1);
  EXPECT_EQ(a_->Indicate(f, (UINT)f.size()), kResources) << "no memory for the whole look-ahead";
  shim::FailAllocations(0, 0, 0);
  EXPECT_TRUE(a_->miniport->indications.empty());
  EXPECT_EQ(shim::ndis().OutstandingPackets(), 0);
  EXPECT_EQ(shim::ndis().OutstandingBuffers(), 0);
}

TEST_F(ReceiveTest, PatternRulesJudgeEveryRoadAlike) {
  OpenDevice();
  ASSERT_EQ(SetValue(IOCTL_NDISGATE_SET_MODULE_MASK, MODULE_ADV), 0);
  rules::AdvRule r(1, ADVRULE_PROTO_UDP, NDISGATE_DIR_IN);
  // The offset counts from the start of the UDP payload, so the byte lies at 14 + 28 + 650 = 692
  // in a 742-byte frame. Judging the look-ahead alone would miss it.
  r.Value(ADVCOND_EQ8, 650, 0xEE);  // far beyond any look-ahead
  ASSERT_EQ(Ioctl(IOCTL_NDISGATE_ADD_ADV_RULE, r.bytes().data(), (ULONG)r.bytes().size()), 0);
  Bytes f = Frame(700, 14);
  // The fill pattern puts 14 + 650 * 7 modulo 256 = 0xD4 here, so the rule cannot match until this
  // byte is set.
  f[14 + 28 + 650] = 0xEE;
  EXPECT_EQ(a_->IndicatePacket(f, {30, 30}), 0);
  EXPECT_EQ(a_->Indicate(f, 64, true), kFailure);
  EXPECT_EQ(a_->Indicate(f, (UINT)f.size()), kFailure);
  EXPECT_EQ(a_->Indicate(f, 64, false, TransferMode::AtOnce), kFailure);
  // The result is not checked, as a pending transfer reports success before the rule has been
  // applied.
  a_->Indicate(f, 64, false, TransferMode::Pending);
  a_->CompleteTransfers();
  shim::ndis().FailPackets(Block(a_)->RecvPacketPool, 0, 1);
  EXPECT_EQ(a_->Indicate(f, 64, true), kFailure);
  EXPECT_TRUE(a_->miniport->indications.empty());
  // Changing this one byte lets the same frame pass, which shows that the rule caused the drops
  // above.
  f[14 + 28 + 650] = 0xED;
  EXPECT_EQ(a_->IndicatePacket(f, {30, 30}), 1);
  EXPECT_EQ(a_->miniport->indications.size(), 1u);
}

// Without an engine (its creation failed) nothing gets through, and the failure is logged.
TEST_F(FrameTest, WithoutAnEngineEveryRoadDrops) {
  // The first allocation under this tag during the bind belongs to the engine. The binding itself
  // still succeeds, so the roads below meet a working adapter with no engine to ask.
  shim::FailAllocations(NDISGATE_TAG, 0, 1);
  shim::LowerAdapter* a = AddBound(kGuidA);
  // Clearing the injection makes sure the drops below come from the missing engine and not from
  // further failed allocations.
  shim::FailAllocations(0, 0, 0);
  ASSERT_EQ(Engine(), nullptr);
  ASSERT_EQ(shim::ndis().errorLog.size(), 1u);
  Bytes f = Frame(500, 15);
  auto p = a->miniport->Send({f});
  EXPECT_EQ(a->miniport->CompletionOf(p[0]), kFailure);
  EXPECT_TRUE(a->sent.empty());
  EXPECT_EQ(a->IndicatePacket(f), 0);
  EXPECT_EQ(a->Indicate(f, 64, true), kFailure);
  EXPECT_EQ(a->Indicate(f, (UINT)f.size()), kFailure);
  EXPECT_EQ(a->Indicate(f, 64, false, TransferMode::AtOnce), kFailure);
  a->Indicate(f, 64, false, TransferMode::Pending);
  a->CompleteTransfers();
  EXPECT_TRUE(a->miniport->indications.empty());
}

// ---- unbinding with frames in flight
// -----------------------------------------------------------------

TEST_F(FrameTest, UnbindWhileFramesAreInFlight) {
  shim::LowerAdapter* a = AddBound(kGuidA);
  shim::LowerAdapter* b = AddBound(kGuidB);
  a->holdSends = true;
  Bytes f = Frame(200, 16);
  auto upper = a->miniport->Send({f, f, f});
  // A frame the driver built itself, as the announce thread does.
  PUCHAR own = (PUCHAR)ExAllocatePoolWithTag(NonPagedPool, 42, NDISGATE_TAG);
  std::memcpy(own, ArpFrame({}).data(), 42);
  {
    shim::AtDispatch d;
    EXPECT_EQ(KNdisFirewall::SendUserPacket(Block(a), own, 42), NDIS_STATUS_PENDING);
  }
  ASSERT_EQ(a->pendingSends.size(), 4u);
  // Three frames from above and the driver's own one share the same counter, so the halt has to
  // wait for both kinds.
  EXPECT_EQ(Block(a)->OutstandingSends, 4u);

  bool done = false;
  NDIS_STATUS status = -1;
  std::thread unbind([&] {
    status = shim::ndis().Unbind(a);
    done = true;
  });
  Sleep(50);
  EXPECT_FALSE(done) << "the halt waits for the sends at the lower adapter";
  // The other binding goes on meanwhile.
  b->miniport->Send({f});
  EXPECT_EQ(b->sent.size(), 1u);
  EXPECT_EQ(b->IndicatePacket(f), 1);
  a->CompleteSends();
  unbind.join();
  EXPECT_EQ(status, NDIS_STATUS_SUCCESS);
  // Frames already at the lower adapter keep their real result; unbinding must not turn them into
  // failures.
  for (auto* p : upper) EXPECT_EQ(a->miniport->CompletionOf(p), NDIS_STATUS_SUCCESS);
  EXPECT_TRUE(a->miniport->halted);
  EXPECT_FALSE(a->open);
  // The unbound block is out of the list, and the remaining binding is both its head and its end.
  EXPECT_EQ(g_Ndisgate.AdapterList, Block(b));
  EXPECT_EQ(Block(b)->Next, nullptr);
}

TEST_F(FrameTest, DriverBuiltSendThatCannotStartStaysTheCallers) {
  shim::LowerAdapter* a = AddBound(kGuidA);
  // The frame lives on the stack: any result other than pending leaves it with the caller, so the
  // driver must not free it. Both failure points are tried, the packet first and then the buffer
  // that describes the frame.
  UCHAR frame[42] = {};
  shim::AtDispatch d;
  shim::ndis().FailPackets(Block(a)->SendPacketPool, 0, 1);
  EXPECT_EQ(KNdisFirewall::SendUserPacket(Block(a), frame, 42), kResources);
  shim::ndis().FailBuffers(Block(a)->SendBufferPool, 0, 1);
  EXPECT_NE(KNdisFirewall::SendUserPacket(Block(a), frame, 42), NDIS_STATUS_PENDING);
  EXPECT_EQ(Block(a)->OutstandingSends, 0u);
  EXPECT_TRUE(a->sent.empty());
}

// List changes wait for a walker of the adapter list at PASSIVE_LEVEL, never spinning at
// DISPATCH_LEVEL for a thread that sleeps.
TEST_F(FrameTest, BindAndUnbindWaitForAListWalker) {
  const std::wstring key = kInterfacesKey + std::wstring(kGuidA);
  // The registry value is set before the bind, so the address thread has something to read for
  // this adapter; that read is where the hook below catches it.
  shim::RegSetDword(key, L"EnableDHCP", 0);
  shim::LowerAdapter* a = AddBound(kGuidA);
  // Both events are manual-reset: once release is set, every further registry read in the same
  // walk passes without blocking again, and both need an explicit reset before the second round.
  HANDLE inside = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  shim::SetRegistryQueryHook([&] {
    SetEvent(inside);
    // The five-second limit keeps a failed check from hanging the walker for good.
    WaitForSingleObject(release, 5000);
  });
  // The address thread walks the list and is held inside a registry read.
  Engine()->WakeAddressThread();
  ASSERT_EQ(WaitForSingleObject(inside, 5000), WAIT_OBJECT_0);
  shim::LowerAdapter* b = shim::ndis().AddAdapter(kGuidB);
  volatile bool bound = false;
  std::thread bind([&] {
    EXPECT_EQ(shim::ndis().Bind(b), 0);
    bound = true;
  });
  // The pause gives the bind time to reach the list. Too short a pause could hide a fault but
  // could not cause a false failure.
  Sleep(100);
  EXPECT_FALSE(bound) << "the new block was linked under a walker";
  // The hook goes before the walker is released, so later registry reads are not caught by it.
  shim::SetRegistryQueryHook(nullptr);
  SetEvent(release);
  bind.join();
  bound_.push_back(b);
  EXPECT_TRUE(bound);
  EXPECT_EQ(g_Ndisgate.AdapterList, Block(b));
  // New blocks are linked at the head, so the list now runs from b to a.
  EXPECT_EQ(Block(b)->Next, Block(a));

  // The same for an unlink.
  ResetEvent(inside);
  ResetEvent(release);
  shim::SetRegistryQueryHook([&] {
    SetEvent(inside);
    WaitForSingleObject(release, 5000);
  });
  Engine()->WakeAddressThread();
  ASSERT_EQ(WaitForSingleObject(inside, 5000), WAIT_OBJECT_0);
  volatile bool unbound = false;
  std::thread unbind([&] {
    EXPECT_EQ(shim::ndis().Unbind(b), 0);
    unbound = true;
  });
  Sleep(100);
  EXPECT_FALSE(unbound) << "the block was unlinked under a walker";
  shim::SetRegistryQueryHook(nullptr);
  SetEvent(release);
  unbind.join();
  EXPECT_EQ(g_Ndisgate.AdapterList, Block(a));
  CloseHandle(inside);
  CloseHandle(release);
}

// ---- requests
// --------------------------------------------------------------------------------------

class RequestTest : public FrameTest {
 protected:
  void SetUp() override {
    FrameTest::SetUp();
    a_ = AddBound(kGuidA);
    m_ = a_->miniport;
  }
  // The information buffer of OID_PNP_SET_POWER.
  static Bytes Power(NDIS_DEVICE_POWER_STATE s) {
    // The state travels as the raw four bytes of the enumeration, the length the driver demands of
    // this OID.
    Bytes b(4);
    std::memcpy(b.data(), &s, 4);
    return b;
  }
  // A query that the driver holds back: the virtual miniport slept and woke while the lower
  // adapter still sleeps.
  shim::UpperRequest* QueueBehindSleepingLower() {
    EXPECT_EQ(a_->SetPower(NdisDeviceStateD3), 0);
    m_->Set(OID_PNP_SET_POWER, Power(NdisDeviceStateD3));
    m_->Set(OID_PNP_SET_POWER, Power(NdisDeviceStateD0));
    shim::UpperRequest* queued = m_->Query(0x00010106, 4);
    EXPECT_FALSE(queued->completed);
    return queued;
  }
  shim::LowerAdapter* a_ = nullptr;
  shim::Miniport* m_ = nullptr;
};

TEST_F(RequestTest, QueriesAndSetsGoToTheLowerAdapter) {
  shim::UpperRequest* q = m_->Query(0x00010106, 4);  // OID_GEN_MAXIMUM_FRAME_SIZE
  // A query may be finished after the call has returned, so its result must not be read before
  // this wait.
  ASSERT_TRUE(m_->WaitRequest(q));
  EXPECT_EQ(q->status, NDIS_STATUS_SUCCESS);
  EXPECT_EQ(q->done, 4u);
  ULONG value;
  std::memcpy(&value, q->buffer.data(), 4);
  // The value is the lower adapter's fixed answer, which shows that the caller's own buffer was
  // filled from below.
  EXPECT_EQ(value, 0x12345678u);

  shim::UpperRequest* s = m_->Set(0x0001010E, {1, 0, 0, 0});  // OID_GEN_CURRENT_PACKET_FILTER
  EXPECT_TRUE(s->completed);
  EXPECT_EQ(s->status, NDIS_STATUS_SUCCESS);
  EXPECT_EQ(s->done, 4u);
  ASSERT_FALSE(a_->requests.empty());
  EXPECT_EQ(a_->requests.back().oid, 0x0001010Eu);
  EXPECT_EQ(a_->requests.back().data, Bytes({1, 0, 0, 0}));

  shim::UpperRequest* small = m_->Query(OID_802_3_CURRENT_ADDRESS, 4);
  ASSERT_TRUE(m_->WaitRequest(small));
  // A 4-byte buffer cannot hold the 6-byte address. The lower adapter's refusal and the size it
  // needs must both reach the caller, who uses the size to try again.
  EXPECT_EQ(small->status, NDIS_STATUS_INVALID_LENGTH);
  EXPECT_EQ(small->needed, 6u);

  // The lower adapter now keeps each request until told to finish it, so the request above must
  // stay open and complete with the lower result.
  a_->requestMode = shim::RequestMode::PendHeld;
  shim::UpperRequest* held = m_->Query(0x00010106, 4);
  EXPECT_FALSE(held->completed);
  a_->CompleteHeldRequest();
  EXPECT_TRUE(held->completed);
  EXPECT_EQ(held->status, NDIS_STATUS_SUCCESS);
  shim::UpperRequest* heldSet = m_->Set(0x0001010E, {3, 0, 0, 0});
  EXPECT_FALSE(heldSet->completed);
  a_->CompleteHeldRequest();
  EXPECT_TRUE(heldSet->completed);
  EXPECT_EQ(heldSet->done, 4u);
}

TEST_F(RequestTest, LocalAnswers) {
  shim::UpperRequest* guids = m_->Query(OID_GEN_SUPPORTED_GUIDS, 64);
  EXPECT_EQ(guids->status, NDIS_STATUS_NOT_SUPPORTED);
  EXPECT_EQ(m_->Query(OID_PNP_QUERY_POWER, 4)->status, NDIS_STATUS_SUCCESS);
  EXPECT_EQ(m_->Set(OID_PNP_QUERY_POWER, {4, 0, 0, 0})->status, NDIS_STATUS_SUCCESS);
  // The count is taken after the local answers, so the check at the end measures the capabilities
  // query alone.
  size_t before = a_->requests.size();

  shim::UpperRequest* caps = m_->Query(OID_PNP_CAPABILITIES, 16);
  ASSERT_TRUE(m_->WaitRequest(caps));
  EXPECT_EQ(caps->status, NDIS_STATUS_SUCCESS);
  EXPECT_EQ(caps->done, 16u);
  NDIS_PNP_CAPABILITIES c;
  std::memcpy(&c, caps->buffer.data(), 16);
  // The query does go down, but the wake-up states come back as unspecified, so the system will
  // not rely on this miniport to wake the machine.
  EXPECT_EQ(c.WakeUpCapabilities.MinMagicPacketWakeUp, NdisDeviceStateUnspecified);
  EXPECT_EQ(c.WakeUpCapabilities.MinPatternWakeUp, NdisDeviceStateUnspecified);
  EXPECT_EQ(c.WakeUpCapabilities.MinLinkChangeWakeUp, NdisDeviceStateUnspecified);
  EXPECT_EQ(a_->requests.size(), before + 1) << "only the capabilities went down";
}

class MacOptionsTest : public FrameTest {
 protected:
  // Binds an adapter reporting the given NDIS version and returns the MAC options as seen from
  // above. The version has to be set before Bind, and 0x0F sets the low four option bits,
  // including the no-loopback bit, 0x08.
  ULONG Query(ULONG ndisVersion) {
    shim::LowerAdapter* a = shim::ndis().AddAdapter(kGuidA);
    a->ndisVersion = ndisVersion;
    a->macOptions = 0x0F;
    EXPECT_EQ(shim::ndis().Bind(a), 0);
    bound_.push_back(a);
    shim::UpperRequest* q = a->miniport->Query(OID_GEN_MAC_OPTIONS, 4);
    EXPECT_TRUE(a->miniport->WaitRequest(q));
    ULONG v;
    std::memcpy(&v, q->buffer.data(), 4);
    return v;
  }
};

TEST_F(MacOptionsTest, NoLoopbackBitIsClearedAfterNdis50) {
  // The version carries the major number in its high word, so this is 5.1, and 0x0F without 0x08
  // leaves 0x07.
  EXPECT_EQ(Query(0x00050001), 0x07u);
}
TEST_F(MacOptionsTest, NoLoopbackBitStaysOnNdis50) {
  EXPECT_EQ(Query(0x00050000), 0x0Fu);
}

// ---- power
// -----------------------------------------------------------------------------------------

TEST_F(RequestTest, VirtualMiniportPowerIsHandledLocally) {
  // Two bytes are too few for a power state. The set is refused with the needed length of 4, and
  // nothing counts as read.
  shim::UpperRequest* shortSet = m_->Set(OID_PNP_SET_POWER, {4, 0});
  EXPECT_EQ(shortSet->status, NDIS_STATUS_INVALID_LENGTH);
  EXPECT_EQ(shortSet->needed, 4u);
  EXPECT_EQ(shortSet->done, 0u);
  size_t lowerRequests = a_->requests.size();

  shim::UpperRequest* sleep = m_->Set(OID_PNP_SET_POWER, Power(NdisDeviceStateD3));
  EXPECT_EQ(sleep->status, NDIS_STATUS_SUCCESS);
  EXPECT_EQ(sleep->done, 4u);
  EXPECT_EQ(Block(a_)->MiniportPower, NdisDeviceStateD3);
  // StandingBy is set as the miniport leaves D0 and cleared on its return; while it is set,
  // requests, sends and receives are turned away.
  EXPECT_TRUE(Block(a_)->StandingBy);
  EXPECT_EQ(m_->Set(OID_PNP_SET_POWER, Power(NdisDeviceStateD2))->status, kFailure)
      << "only D0 from a low state";
  EXPECT_EQ(m_->Query(0x00010106, 4)->status, kFailure) << "no requests while asleep";
  auto p = m_->Send({Frame()});
  EXPECT_EQ(m_->CompletionOf(p[0]), kFailure);
  EXPECT_EQ(a_->IndicatePacket(Frame()), 0) << "nothing indicated to a sleeping miniport";
  EXPECT_EQ(a_->Indicate(Frame(), 64), kFailure);
  EXPECT_EQ(m_->Set(OID_PNP_SET_POWER, Power(NdisDeviceStateD0))->status, NDIS_STATUS_SUCCESS);
  EXPECT_FALSE(Block(a_)->StandingBy);
  // The lower adapter has its own power transitions through the protocol side, so these sets must
  // not be forwarded to it.
  EXPECT_EQ(a_->requests.size(), lowerRequests) << "power sets stay in the driver";
  m_->Send({Frame()});
  EXPECT_EQ(a_->sent.size(), 1u);
}

TEST_F(RequestTest, LowerAdapterPowerStopsSendsAndRequests) {
  // One frame is kept at the lower adapter, so the power change below has something to wait for.
  a_->holdSends = true;
  m_->Send({Frame()});
  NDIS_STATUS powerStatus = -1;
  bool done = false;
  std::thread sleep([&] {
    powerStatus = a_->SetPower(NdisDeviceStateD3);
    done = true;
  });
  Sleep(40);
  EXPECT_FALSE(done) << "going to sleep waits for the sends";
  a_->CompleteSends();
  sleep.join();
  EXPECT_EQ(powerStatus, NDIS_STATUS_SUCCESS);
  EXPECT_EQ(Block(a_)->LowerPower, NdisDeviceStateD3);
  EXPECT_TRUE(Block(a_)->StandingBy);
  // A request made now fails at once; further down, after the virtual miniport has slept and
  // woken, the same query is queued.
  EXPECT_EQ(m_->Query(0x00010106, 4)->status, kFailure) << "standing by";
  auto p = m_->Send({Frame()});
  EXPECT_EQ(m_->CompletionOf(p[0]), kFailure);
  UCHAR frame[42] = {};
  {
    shim::AtDispatch d;
    // Frames built by the driver obey the same gate, and since the result is not pending, the
    // stack buffer stays with the caller.
    EXPECT_EQ(KNdisFirewall::SendUserPacket(Block(a_), frame, 42), kFailure);
  }

  // The virtual miniport sleeps and wakes while the lower adapter still sleeps: a request
  // then waits for the lower adapter.
  m_->Set(OID_PNP_SET_POWER, Power(NdisDeviceStateD3));
  m_->Set(OID_PNP_SET_POWER, Power(NdisDeviceStateD0));
  size_t before = a_->requests.size();
  shim::UpperRequest* queued = m_->Query(0x00010106, 4);
  EXPECT_FALSE(queued->completed);
  EXPECT_EQ(a_->requests.size(), before) << "held back";
  EXPECT_EQ(a_->SetPower(NdisDeviceStateD0), NDIS_STATUS_SUCCESS);
  EXPECT_TRUE(m_->WaitRequest(queued));
  EXPECT_EQ(queued->status, NDIS_STATUS_SUCCESS);
  // Exactly one new request reaches the lower adapter: the queued query is sent down once on
  // waking, neither lost nor repeated.
  EXPECT_EQ(a_->requests.size(), before + 1);
  a_->holdSends = false;
  m_->Send({Frame()});
  EXPECT_EQ(a_->sent.size(), 2u);
}

TEST_F(RequestTest, QueuedRequestFailsWhenTheLowerAdapterSleepsAgain) {
  shim::UpperRequest* queued = QueueBehindSleepingLower();
  ASSERT_FALSE(queued->completed);
  // A move from one low state to another brings no chance to send the request, so it is failed
  // instead of being left waiting for a wake-up.
  EXPECT_EQ(a_->SetPower(NdisDeviceStateD2), 0);
  EXPECT_TRUE(queued->completed);
  EXPECT_EQ(queued->status, kFailure);
  ASSERT_EQ(a_->SetPower(NdisDeviceStateD0), 0);
}

TEST_F(RequestTest, UnbindFailsAQueuedRequest) {
  shim::UpperRequest* queued = QueueBehindSleepingLower();
  ASSERT_FALSE(queued->completed);
  UnbindAll();
  // The request must be completed before the binding goes, or its sender would wait for an answer
  // that can no longer come.
  EXPECT_TRUE(queued->completed);
  EXPECT_EQ(queued->status, kFailure);
}

TEST_F(RequestTest, MediaStatusIsRememberedAcrossSleep) {
  a_->IndicateStatus(NDIS_STATUS_MEDIA_DISCONNECT);
  EXPECT_EQ(m_->statuses, (std::vector<NDIS_STATUS>{NDIS_STATUS_MEDIA_DISCONNECT}));
  EXPECT_EQ(m_->statusCompletes, 1);
  EXPECT_EQ(Block(a_)->LastIndicatedStatus, NDIS_STATUS_MEDIA_DISCONNECT);
  a_->IndicateStatus(0x40010012);  // another status passes through in D0
  EXPECT_EQ(m_->statuses.size(), 2u);

  m_->Set(OID_PNP_SET_POWER, Power(NdisDeviceStateD3));
  ASSERT_EQ(a_->SetPower(NdisDeviceStateD3), 0);
  // While asleep, a media change is stored in the block and not indicated; the other status that
  // follows is simply dropped.
  a_->IndicateStatus(NDIS_STATUS_MEDIA_CONNECT);
  a_->IndicateStatus(0x40010012);
  EXPECT_EQ(m_->statuses.size(), 2u) << "nothing indicated while asleep";
  ASSERT_EQ(a_->SetPower(NdisDeviceStateD0), 0);
  // The virtual miniport's return to D0 is what sends the stored state up, after the lower adapter
  // has woken.
  m_->Set(OID_PNP_SET_POWER, Power(NdisDeviceStateD0));
  // Waking, the connect that came meanwhile goes up, with its completion.
  EXPECT_EQ(m_->statuses, (std::vector<NDIS_STATUS>{NDIS_STATUS_MEDIA_DISCONNECT, 0x40010012,
                                                    NDIS_STATUS_MEDIA_CONNECT}));
  // Three completions match the three indications: two before the sleep and one on waking.
  EXPECT_EQ(m_->statusCompletes, 3);
  EXPECT_EQ(Block(a_)->LastIndicatedStatus, NDIS_STATUS_MEDIA_CONNECT);
}

}  // namespace
