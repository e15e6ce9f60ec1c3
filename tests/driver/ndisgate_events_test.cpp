// The event queue: the client's semaphore, the 1024-event bound, fetching, and what a
// close of the device handle discards.
#include <thread>

#include "harness.h"
#include "rules.h"

using namespace frames;

namespace {

// Feeds the engine outgoing UDP frames that one rule passes and reports, then compares three views
// of the result: the engine's own count through Queued(), the client semaphore's count, and the
// events fetched by ioctl. A semaphore has to be attached and NOTIFY_IP set before the frames go
// out, since hits without a semaphore leave nothing behind. Ports number the hits, so order and
// drops can be read from localPort.
const NTSTATUS kNotSupported = (NTSTATUS)0xC00000BBL;

class EventsTest : public BoundTest {
 protected:
  void SetUp() override {
    BoundTest::SetUp();
    ASSERT_EQ(SetValue(IOCTL_NDISGATE_SET_MODULE_MASK, MODULE_IP), 0);
    KIpRule report = rules::IpRule(1, IPRULE_CLASS_UDP, NDISGATE_DIR_OUT, 0x1);  // pass and report
    ASSERT_EQ(Ioctl(IOCTL_NDISGATE_ADD_IP_RULE, &report, sizeof(report)), 0);
  }
  // One reported hit per frame; the source port tells them apart.
  void Hits(int n, uint16_t firstPort = 1000) {
    for (int i = 0; i < n; ++i) {
      Udp u;
      u.srcPort = (uint16_t)(firstPort + i);
      Out(UdpFrame({}, u));
    }
  }
  // Hands in the handle as a 4-byte value and leaves the notify mask alone, so a test that relies
  // on this alone sets NOTIFY_IP itself.
  NTSTATUS Attach(HANDLE h) {
    uint32_t value = (uint32_t)(ULONG_PTR)h;
    return Ioctl(IOCTL_NDISGATE_SET_EVENT_SEMAPHORE, &value, 4);
  }
  ULONG Queued() { return Engine()->EventQueue->Count(); }
};

TEST_F(EventsTest, NothingIsQueuedBeforeASemaphoreIsHandedIn) {
  // With these notify bits on, the missing semaphore is what keeps the queue empty.
  ASSERT_EQ(SetValue(IOCTL_NDISGATE_SET_NOTIFY_MASK, NOTIFY_IP | NOTIFY_ARP | NOTIFY_ADV), 0);
  Hits(5);
  EXPECT_EQ(Queued(), 0u);
  EXPECT_TRUE(FetchEvents().empty());
}

TEST_F(EventsTest, EachEventReleasesTheSemaphoreOnce) {
  semaphore_ = AttachClientSemaphore(NOTIFY_IP);
  Hits(3);
  EXPECT_EQ(shim::SemaphoreCount(semaphore_), 3);
  auto events = FetchEvents();
  ASSERT_EQ(events.size(), 3u);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(events[i].detail.ip.localPort, 1000 + i) << "oldest first";
}

TEST_F(EventsTest, ShortBufferLeavesTheEventQueued) {
  semaphore_ = AttachClientSemaphore(NOTIFY_IP);
  Hits(1);
  uint8_t out[80];
  ULONG_PTR n = 0;
  // An event takes 73 bytes, so 72 is one short; the refusal must not consume it.
  EXPECT_EQ(Ioctl(IOCTL_NDISGATE_GET_EVENT, nullptr, 0, out, 72, &n), kNotSupported);
  EXPECT_EQ(Queued(), 1u);
  EXPECT_EQ(Ioctl(IOCTL_NDISGATE_GET_EVENT, nullptr, 0, out, 80, &n), 0);
  EXPECT_EQ(n, 73u);
  EXPECT_EQ(Queued(), 0u);
  EXPECT_EQ(Ioctl(IOCTL_NDISGATE_GET_EVENT, nullptr, 0, out, 80, &n), kNotSupported) << "empty";
}

TEST_F(EventsTest, QueueHoldsAtMost1024) {
  semaphore_ = AttachClientSemaphore(NOTIFY_IP);
  // Ports 1000 to 2029 are hit; 1000 to 2023 fit and the last six are dropped.
  Hits(1030);
  EXPECT_EQ(Queued(), 1024u);
  EXPECT_EQ(shim::SemaphoreCount(semaphore_), 1024) << "no release for a dropped event";
  KFilterEvent e;
  ASSERT_EQ(Ioctl(IOCTL_NDISGATE_GET_EVENT, nullptr, 0, &e, sizeof(e)), 0);
  EXPECT_EQ(e.detail.ip.localPort, 1000);
  // Port 5000 takes the freed place and 5001 is dropped.
  Hits(2, 5000);
  EXPECT_EQ(Queued(), 1024u) << "one fetched, one more taken";
  auto events = FetchEvents();
  ASSERT_EQ(events.size(), 1024u);
  // Port 1000 is gone, so index 0 is port 1001 and index 1022 is 1001 + 1022 = 2023.
  EXPECT_EQ(events[1022].detail.ip.localPort, 2023);
  EXPECT_EQ(events[1023].detail.ip.localPort, 5000);
}

TEST_F(EventsTest, BoundIsExactUnderConcurrentPushes) {
  semaphore_ = AttachClientSemaphore(NOTIFY_IP);
  std::vector<std::thread> threads;
  // 2400 pushes compete for 1024 places; a bound check separate from the insertion could let the
  // count run over.
  for (int t = 0; t < 4; ++t) threads.emplace_back([this, t] { Hits(600, (uint16_t)(t * 1000)); });
  for (auto& t : threads) t.join();
  EXPECT_EQ(Queued(), 1024u);
  EXPECT_EQ(FetchEvents().size(), 1024u);
}

// A client semaphore whose maximum is reached stays there; the events stay queued.
TEST_F(EventsTest, SemaphoreAtItsMaximumIsNotReleasedPastIt) {
  semaphore_ = AttachClientSemaphore(NOTIFY_IP, /*limit=*/1);
  Hits(3);
  EXPECT_EQ(shim::SemaphoreCount(semaphore_), 1);
  EXPECT_EQ(Queued(), 3u);
  EXPECT_TRUE(shim::TryTakeSemaphore(semaphore_));
  Hits(1);
  EXPECT_EQ(shim::SemaphoreCount(semaphore_), 1);
  // Four events come out although the semaphore stands at 1, so a single wake-up may stand for
  // several events.
  EXPECT_EQ(FetchEvents().size(), 4u);
}

TEST_F(EventsTest, HandlesThatAreNotSemaphoresAreRefused) {
  HANDLE event = shim::CreateUserEvent();
  EXPECT_EQ(Attach(event), kNotSupported);
  HANDLE noModify = shim::CreateUserSemaphore(0, 10, SYNCHRONIZE);
  EXPECT_EQ(Attach(noModify), kNotSupported) << "the caller may not release it";
  EXPECT_EQ(Attach((HANDLE)0x7FF0), kNotSupported) << "no such handle";
  // A refused attach must give back whatever reference it took on the object.
  EXPECT_EQ(shim::ObjectReferences(event), 1);
  EXPECT_EQ(shim::ObjectReferences(noModify), 1);
  ASSERT_EQ(SetValue(IOCTL_NDISGATE_SET_NOTIFY_MASK, NOTIFY_IP), 0);
  Hits(2);
  EXPECT_EQ(Queued(), 0u) << "no semaphore attached";
  shim::CloseUserHandle(event);
  shim::CloseUserHandle(noModify);
}

TEST_F(EventsTest, NewSemaphoreReleasesTheOldOne) {
  HANDLE first = shim::CreateUserSemaphore(0, 100);
  HANDLE second = shim::CreateUserSemaphore(0, 100);
  ASSERT_EQ(Attach(first), 0);
  // One reference belongs to the user handle, the other to the driver.
  EXPECT_EQ(shim::ObjectReferences(first), 2);
  ASSERT_EQ(Attach(second), 0);
  EXPECT_EQ(shim::ObjectReferences(first), 1);
  EXPECT_EQ(shim::ObjectReferences(second), 2);
  ASSERT_EQ(SetValue(IOCTL_NDISGATE_SET_NOTIFY_MASK, NOTIFY_IP), 0);
  Hits(1);
  EXPECT_EQ(shim::SemaphoreCount(first), 0);
  EXPECT_EQ(shim::SemaphoreCount(second), 1);
  HANDLE event = shim::CreateUserEvent();
  EXPECT_EQ(Attach(event), kNotSupported);
  EXPECT_EQ(shim::ObjectReferences(second), 1) << "a refused handle still lets the old one go";
  Hits(1);
  // The one event is the earlier hit; with no semaphore left, the second hit added nothing.
  EXPECT_EQ(Queued(), 1u);
  shim::CloseUserHandle(first);
  shim::CloseUserHandle(second);
  shim::CloseUserHandle(event);
}

TEST_F(EventsTest, CloseDiscardsEventsAndDetaches) {
  HANDLE h = AttachClientSemaphore(NOTIFY_IP);
  Hits(10);
  size_t pool = shim::LiveAllocations(NDISGATE_TAG);
  ASSERT_EQ(shim::DeviceClose(), 0);
  EXPECT_EQ(Queued(), 0u);
  // Ten events with two allocations apiece make the 20.
  EXPECT_EQ(shim::LiveAllocations(NDISGATE_TAG), pool - 20) << "each event's record and bytes";
  EXPECT_EQ(shim::ObjectReferences(h), 1);
  Hits(3);
  EXPECT_EQ(Queued(), 0u) << "a new client must hand in its semaphore again";
  // Attaching is enough to queue events again: the rule, module mask and notify mask outlived the
  // close.
  ASSERT_EQ(Attach(h), 0);
  Hits(1);
  EXPECT_EQ(Queued(), 1u);
  semaphore_ = h;
}

TEST_F(EventsTest, EventThatCannotBeCopiedIsDropped) {
  semaphore_ = AttachClientSemaphore(NOTIFY_IP);
  for (int skip : {0, 1}) {
    // One or two allocations succeed before one fails, so the loop hits both of the event's own
    // allocations in turn; a half-built event must be neither queued nor signalled.
    shim::FailAllocations(NDISGATE_TAG, skip + 1, 1);  // the frame's flat copy comes first
    PNDIS_PACKET p = shim::MakePacket(UdpFrame({}, {}));
    {
      shim::AtDispatch d;
      Engine()->FilterPacket(Block(adapter_), p, DIRECTION_SEND);
    }
    shim::FreePacket(p);
    shim::FailAllocations(0, 0, 0);
  }
  EXPECT_EQ(Queued(), 0u);
  EXPECT_EQ(shim::SemaphoreCount(semaphore_), 0);
}

}  // namespace
