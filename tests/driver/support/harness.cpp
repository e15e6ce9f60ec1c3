/*
 * Runs each test against a freshly reset shim: the driver is loaded, adapters are bound, and
 * frames or control requests are passed to it. Bound adapters are kept in a list so that teardown
 * can unbind them before unloading the driver. Only after the unload and the wait for asynchronous
 * work are the leak counters read, so whatever the driver still holds then fails the test.
 */
#include "harness.h"

const wchar_t kServiceKey[] = L"\\REGISTRY\\MACHINE\\SYSTEM\\CurrentControlSet\\Services\\NdisGate";
const wchar_t kInterfacesKey[] =
    L"\\REGISTRY\\MACHINE\\SYSTEM\\CurrentControlSet\\Services\\Tcpip\\Parameters\\Interfaces\\";

void DriverTest::SetUp() {
  shim::ResetAll();
  shim::RegCreateKey(kServiceKey);
  admin_ = shim::MakeToken(
      {L"S-1-5-21-1004336348-1177238915-682003330-1000", L"S-1-5-32-544", L"S-1-1-0"});
  user_ = shim::MakeToken(
      {L"S-1-5-21-1004336348-1177238915-682003330-1001", L"S-1-5-32-545", L"S-1-1-0"});
  system_ = shim::MakeToken({L"S-1-5-18", L"S-1-5-32-544"});
  // The last chance to change registry values or shim settings: the reset above would wipe earlier
  // ones, and the driver loads next.
  Configure();
  ASSERT_EQ(shim::ndis().LoadDriver(kServiceKey), 0);
  // Not reached when the load fails, because ASSERT_EQ returns; Unload then skips UnloadDriver.
  loaded_ = true;
}

void DriverTest::UnbindAll() {
  // Newest binding first. Adapters a test has already unbound have no open and are skipped.
  for (auto it = bound_.rbegin(); it != bound_.rend(); ++it)
    if ((*it)->open) {
      EXPECT_EQ(shim::ndis().Unbind(*it), NDIS_STATUS_SUCCESS);
    }
  bound_.clear();
}

void DriverTest::Unload() {
  // Emptying the list and clearing loaded_ let a test unload by itself and TearDown call this
  // again without effect.
  UnbindAll();
  if (loaded_) shim::ndis().UnloadDriver();
  loaded_ = false;
}

void DriverTest::TearDown() {
  Unload();
  shim::ndis().WaitAsync();  // also waits for the stopped system threads to exit
  EXPECT_EQ(shim::LiveAllocations(NDISGATE_TAG), 0u) << "pool tagged VQFW still allocated";
  EXPECT_EQ(shim::LiveAllocations(ADAPTER_TAG), 0u) << "adapter blocks still allocated";
  EXPECT_EQ(shim::LiveAllocations(0), 0u) << "pool still allocated";
  EXPECT_EQ(shim::ndis().LivePacketPools(), 0);
  EXPECT_EQ(shim::ndis().LiveBufferPools(), 0);
  EXPECT_EQ(shim::ndis().OutstandingPackets(), 0);
  EXPECT_EQ(shim::ndis().OutstandingBuffers(), 0);
  EXPECT_EQ(shim::ndis().OpenConfigurations(), 0);
  EXPECT_EQ(shim::LiveSystemThreads(), 0);
  EXPECT_EQ(shim::OpenKernelHandles(), 0);
  for (auto& b : shim::BugChecks()) ADD_FAILURE() << "bug check: " << b;
}

shim::LowerAdapter* DriverTest::AddBound(const std::wstring& guid, NDIS_MEDIUM medium) {
  shim::LowerAdapter* a = shim::ndis().AddAdapter(guid, medium);
  // EXPECT rather than ASSERT, which cannot be used in a function that returns a value; the
  // adapter is recorded even if Bind fails.
  EXPECT_EQ(shim::ndis().Bind(a), NDIS_STATUS_SUCCESS);
  bound_.push_back(a);
  return a;
}

void DriverTest::OpenDevice() {
  ASSERT_EQ(shim::DeviceCreate(admin_), 0);
}

NTSTATUS DriverTest::Ioctl(ULONG code, const void* in, ULONG inLength, void* out, ULONG outLength,
                           ULONG_PTR* information) {
  shim::IoResult r = shim::DeviceIoctl(code, in, inLength, out, outLength);
  if (information) *information = r.information;
  return r.status;
}

int DriverTest::Judge(shim::LowerAdapter* a, const Bytes& frame, ULONG direction) {
  // Declared before d, so the guarded copy outlives it and stays mapped for the whole call.
  GuardedBytes g(frame);
  shim::AtDispatch d;
  return Engine()->FilterFrame(Block(a), g.data(), (ULONG)g.size(), direction);
}

HANDLE DriverTest::AttachClientSemaphore(uint32_t notifyMask, LONG limit) {
  HANDLE h = shim::CreateUserSemaphore(0, limit);
  // The request carries the handle as 4 bytes; Windows handles have only 32 significant bits.
  uint32_t value = (uint32_t)(ULONG_PTR)h;
  EXPECT_EQ(Ioctl(IOCTL_NDISGATE_SET_EVENT_SEMAPHORE, &value, 4), 0);
  EXPECT_EQ(SetValue(IOCTL_NDISGATE_SET_NOTIFY_MASK, notifyMask), 0);
  return h;
}

std::vector<KFilterEvent> DriverTest::FetchEvents() {
  std::vector<KFilterEvent> events;
  for (;;) {
    KFilterEvent e;
    ULONG_PTR n = 0;
    // Any non-zero status ends the loop, so a failing request also looks like an empty queue.
    if (Ioctl(IOCTL_NDISGATE_GET_EVENT, nullptr, 0, &e, sizeof(e), &n) != 0) break;
    EXPECT_EQ(n, sizeof(e));
    events.push_back(e);
  }
  return events;
}
