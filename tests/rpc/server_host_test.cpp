// The tray's server host: the invocator and dispatch on request records made here, and
// the host started on the Lumo.dll double, called from other processes, under load and
// while being stopped.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "component_runtime.h"
#include "lumo_double.h"
#include "pipe_client.h"
#include "rpc_server_host.h"
#include "test_process.h"

using namespace rpctest;
using Bytes = std::vector<uint8_t>;

namespace {

// Stands in for the tray's main window: DoQuit only counts (the window posts WM_CLOSE).
class FakeWindow : public IKNwaltrayService {
 public:
  // Raises the count before signalling or blocking, so a test woken by entered already sees the
  // call counted. The interlocked add matters in the Hosting tests, where several caller threads
  // get here through the pipe. With the fields left at their defaults it counts and returns 0.
  int DoQuit() override {
    InterlockedIncrement(&quits);
    if (entered) SetEvent(entered);
    if (release) WaitForSingleObject(release, INFINITE);
    if (throwInside) throw std::bad_alloc();
    return result;
  }
  LONG quits = 0;
  int result = 0;
  bool throwInside = false;
  HANDLE entered = nullptr, release = nullptr;
};

// Owns the movable global block in record.payload. Dispatch may put another block there, as the
// short pack test expects, so the destructor and Block() read the handle from the record each
// time. A copy would hold the same handle and free it twice, hence requests are passed by
// reference or pointer.
struct Request {
  // The length goes into the header as given and is not derived from the block, so a test can make
  // the two disagree.
  Request(const char* iface, const char* sig, int index, uint32_t length, const Bytes& block,
          bool emptyBlock = false) {
    std::memset(&record, 0, sizeof record);
    // The strnlen bound keeps the copy inside the field. The memset above supplies the terminator,
    // so only a name shorter than the field ends in NUL.
    std::memcpy(record.header.interfaceName, iface,
                strnlen(iface, sizeof record.header.interfaceName));
    std::memcpy(record.header.signature, sig, strnlen(sig, sizeof record.header.signature));
    record.header.methodIndex = index;
    record.header.payloadLength = length;
    // There are three sizes: emptyBlock asks for 0 bytes, which gives a handle with no memory to
    // lock; an empty vector otherwise gets one zeroed byte, which can be locked; anything else
    // gets its own size.
    record.payload = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT,
                                 emptyBlock ? 0 : (block.empty() ? 1 : block.size()));
    if (!block.empty()) {
      void* p = GlobalLock(record.payload);
      std::memcpy(p, block.data(), block.size());
      GlobalUnlock(record.payload);
    }
    // Taken last, once the header is complete. A test that edits the header afterwards has to
    // renew this copy, or HeaderUnchanged() reports its own edit.
    sent = record.header;
  }
  ~Request() { GlobalFree(record.payload); }
  // Copies as many bytes as GlobalSize reports, not payloadLength, so comparing the result also
  // checks how large the block is.
  Bytes Block() const {
    SIZE_T n = GlobalSize(record.payload);
    void* p = GlobalLock(record.payload);
    Bytes b(static_cast<uint8_t*>(p), static_cast<uint8_t*>(p) + n);
    GlobalUnlock(record.payload);
    return b;
  }
  bool HeaderUnchanged() const { return std::memcmp(&record.header, &sent, sizeof sent) == 0; }
  RpcRequestRecord record;
  RpcCallHeader sent;
};

// The four bytes of an int result of 0, used both as the expected answer and as a request pack of
// exactly the right size.
const Bytes kResult0 = {0, 0, 0, 0};

// Calls the static Dispatch directly with the host as its context, the same pair that Start hands
// to the pipe server. The host is never started here, so neither a pipe nor the component runtime
// takes part.
class Dispatching : public ::testing::Test {
 protected:
  void SetUp() override { host.Bind(&window); }
  int Dispatch(Request& r) { return RpcServerHost::Dispatch(&r.record, &host); }
  // Declared before host, so it is destroyed after it and the bound pointer stays valid for the
  // host's whole life.
  FakeWindow window;
  RpcServerHost host;
};

}  // namespace

TEST_F(Dispatching, DoQuitWithItsPackQuitsAndAnswersResultZero) {
  // Index -1 asks for a lookup by signature. The nines would still be there if the result were not
  // written over the request bytes.
  Request r("IKNwaltrayService", "DoQuit", -1, 4, {9, 9, 9, 9});
  EXPECT_EQ(Dispatch(r), 4);
  EXPECT_EQ(window.quits, 1);
  EXPECT_EQ(r.Block(), kResult0);
  EXPECT_EQ(r.record.header.methodIndex, 0) << "the resolved index is written back";
  EXPECT_EQ(r.record.header.errorFlag, 0);
}

TEST_F(Dispatching, DoQuitResultTravelsBack) {
  window.result = 7;
  Request r("IKNwaltrayService", "DoQuit", -1, 4, kResult0);
  EXPECT_EQ(Dispatch(r), 4);
  EXPECT_EQ(r.Block(), (Bytes{7, 0, 0, 0}));
}

TEST_F(Dispatching, ShortPackStillQuitsAndGetsAFourByteBlock) {
  for (size_t n = 1; n <= 3; ++n) {
    SCOPED_TRACE(n);
    // The 0xAB fill shows up in the final comparison if any request byte survives into the answer.
    Request r("IKNwaltrayService", "DoQuit", -1, uint32_t(n), Bytes(n, 0xAB));
    LONG before = window.quits;
    EXPECT_EQ(Dispatch(r), 4);
    EXPECT_EQ(window.quits, before + 1);
    EXPECT_EQ(r.Block(), kResult0) << "reallocated to 4 zero-filled bytes";
    EXPECT_EQ(r.record.header.errorFlag, 0);
  }
}

TEST_F(Dispatching, EmptyPackIsAnErrorAndDoesNotQuit) {
  // This block has one lockable byte although the header says 0, while the second request below
  // has no memory at all. Both must end as an error.
  Request r("IKNwaltrayService", "DoQuit", -1, 0, {});
  EXPECT_EQ(Dispatch(r), 0);
  EXPECT_EQ(r.record.header.errorFlag, 1);
  EXPECT_EQ(window.quits, 0);

  Request unlockable("IKNwaltrayService", "DoQuit", -1, 0, {}, true);
  EXPECT_EQ(Dispatch(unlockable), 0);
  EXPECT_EQ(unlockable.record.header.errorFlag, 1);
  EXPECT_EQ(window.quits, 0);
}

TEST_F(Dispatching, TheBlockBoundsAPayloadLengthThatClaimsMore) {
  struct Case {
    uint32_t headerLength;
    // Covers a header that overstates a full block and a short one, one that understates a large
    // block, and one near the top of the signed range. With {100, 2} only two bytes exist, so the
    // block must also grow to hold the result.
    size_t blockSize;
  } cases[] = {{100, 4}, {100, 2}, {2, 100}, {0x7FFFFFFF, 8}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.headerLength);
    Request r("IKNwaltrayService", "DoQuit", -1, c.headerLength, Bytes(c.blockSize, 0));
    EXPECT_EQ(Dispatch(r), 4);
    // Only the first four bytes are compared, because blocks of 100 and 8 bytes may keep their
    // size.
    Bytes block = r.Block();
    ASSERT_GE(block.size(), 4u);
    EXPECT_EQ(Bytes(block.begin(), block.begin() + 4), kResult0);
  }
  EXPECT_EQ(window.quits, 4);
}

TEST_F(Dispatching, ExceptionInsideTheMethodSetsTheErrorFlag) {
  window.throwInside = true;
  // A full pack and a short one, so the exception is checked for both request sizes.
  for (uint32_t n : {4u, 2u}) {
    SCOPED_TRACE(n);
    Request r("IKNwaltrayService", "DoQuit", -1, n, Bytes(n, 0));
    EXPECT_EQ(Dispatch(r), 0);
    EXPECT_EQ(r.record.header.errorFlag, 1);
    EXPECT_EQ(GlobalFlags(r.record.payload) & GMEM_LOCKCOUNT, 0u)
        << "the pipe server gets its block unlocked";
  }
}

TEST_F(Dispatching, EmptyAndOutOfRangeSlotsAnswerNothing) {
  // Only -1 means lookup; -2 is just another index without a method. Unlike an exception or an
  // empty pack, these leave errorFlag at 0.
  for (int index : {7, 50, 51, -2}) {
    SCOPED_TRACE(index);
    Request r("IKNwaltrayService", "Whatever", index, 4, kResult0);
    EXPECT_EQ(Dispatch(r), 0);
    EXPECT_EQ(r.record.header.errorFlag, 0);
  }
  EXPECT_EQ(window.quits, 0);
}

TEST_F(Dispatching, AGivenIndexIsUsedWithoutTheSignature) {
  Request r("IKNwaltrayService", "NotDoQuit", 0, 4, kResult0);
  EXPECT_EQ(Dispatch(r), 4);
  EXPECT_EQ(window.quits, 1);
}

TEST_F(Dispatching, UnknownNamesLeaveTheHeaderUnchanged) {
  // Each request differs from a valid one in a single field, so a refusal can be put down to that
  // field.
  Request unknownInterface("KNetInfo", "DoQuit", -1, 4, kResult0);
  Request unknownMethod("IKNwaltrayService", "Quit", -1, 4, kResult0);
  Request noSignature("IKNwaltrayService", "", -1, 4, kResult0);
  for (Request* r : {&unknownInterface, &unknownMethod, &noSignature}) {
    EXPECT_EQ(Dispatch(*r), 0);
    EXPECT_TRUE(r->HeaderUnchanged());
  }
  EXPECT_EQ(window.quits, 0);
}

TEST_F(Dispatching, FieldsWithoutATerminatorAreNotFound) {
  Request name("IKNwaltrayService", "DoQuit", -1, 4, kResult0);
  std::memset(name.record.header.interfaceName + 17, 'x',
              15);  // "IKNwaltrayService" + 15 more, no NUL
  // The memset changed the header after the constructor took its copy, so the copy is renewed
  // before comparing.
  name.sent = name.record.header;
  EXPECT_EQ(Dispatch(name), 0);
  EXPECT_TRUE(name.HeaderUnchanged());

  Request sig("IKNwaltrayService", "DoQuit", -1, 4, kResult0);
  // "DoQuit" takes 6 bytes and the 122 added ones bring the signature to 128, leaving no NUL.
  std::memset(sig.record.header.signature + 6, 'x', 122);
  sig.sent = sig.record.header;
  EXPECT_EQ(Dispatch(sig), 0);
  EXPECT_TRUE(sig.HeaderUnchanged());
  EXPECT_EQ(window.quits, 0);
}

TEST_F(Dispatching, SecondBindReplacesTheFirst) {
  FakeWindow other;
  host.Bind(&other);
  Request r("IKNwaltrayService", "DoQuit", -1, 4, kResult0);
  EXPECT_EQ(Dispatch(r), 4);
  EXPECT_EQ(window.quits, 0);
  EXPECT_EQ(other.quits, 1);
}

TEST_F(Dispatching, AfterClearNothingIsServed) {
  host.Clear();
  Request r("IKNwaltrayService", "DoQuit", -1, 4, kResult0);
  EXPECT_EQ(Dispatch(r), 0);
  EXPECT_TRUE(r.HeaderUnchanged());
  EXPECT_EQ(window.quits, 0);
  EXPECT_EQ(RpcServerHost::Dispatch(&r.record, nullptr), 0);
}

TEST_F(Dispatching, ClearWaitsForARunningCall) {
  // Manual-reset events stay signalled, so it does not matter whether the waiter arrives before or
  // after SetEvent.
  window.entered = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  window.release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  std::atomic<bool> callDone{false}, clearDone{false}, clearBeforeCall{false};
  std::thread call([&] {
    Request r("IKNwaltrayService", "DoQuit", -1, 4, kResult0);
    EXPECT_EQ(Dispatch(r), 4);
    callDone = true;
  });
  // Clear may start only once the call is inside DoQuit; otherwise it could win the race and the
  // call would find nothing bound.
  ASSERT_EQ(WaitForSingleObject(window.entered, 10000), WAIT_OBJECT_0);
  std::thread clear([&] {
    host.Clear();
    clearBeforeCall = !callDone;
    clearDone = true;
  });
  // Gives Clear time to return too early. Without the pause the next check could pass merely
  // because the thread had not run yet.
  Sleep(200);
  EXPECT_FALSE(clearDone) << "Clear must not delete the invocator under a running call";
  // Must come before the joins: the call is blocked on this event and Clear is waiting for the
  // call.
  SetEvent(window.release);
  call.join();
  clear.join();
  EXPECT_TRUE(clearDone);
  CloseHandle(window.entered);
  CloseHandle(window.release);
  window.entered = window.release = nullptr;
}

// --- the host on the component runtime
// ---------------------------------------------------------------

namespace {

HMODULE g_lumo = nullptr;  // pinned, so the tests can script it across loads

template <class Fn>
Fn Lumo(const char* name) {
  return platform::GetProcAddressAs<Fn>(g_lumo, name);
}

// The double's own count of objects not yet released; TearDown expects 0 after every test.
int LiveObjects() {
  return Lumo<LumoTestCountFn>("LumoTest_LiveObjects")();
}

class Hosting : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The key is machine-wide, so running this suite changes the machine. The result is ignored,
    // and a key that does not exist is no failure.
    RegDeleteKeyW(HKEY_LOCAL_MACHINE, kComponentRuntimeKey);
    g_lumo = LoadLibraryW((GetModuleFolder() + L"Lumo.dll").c_str());
    ASSERT_NE(g_lumo, nullptr);
  }
  void SetUp() override {
    ASSERT_NE(g_lumo, nullptr);
    // The double stays loaded between tests, so results scripted by one test would otherwise carry
    // over into the next.
    Lumo<LumoTestResetFn>("LumoTest_Reset")();
    ComponentRuntime::SetFallbackPathsForTest({});
  }
  void TearDown() override {
    // Runs after every test, including those that already stopped the host or never got it
    // started, so Clear and Stop must both tolerate being called with nothing to do.
    host.Clear();
    host.Stop();
    EXPECT_EQ(LiveObjects(), 0);
    ComponentRuntime::SetFallbackPathsForTest({});
  }

  // Runs rpc_tray_caller with the arguments; returns its exit code.
  DWORD RunCaller(const std::wstring& arguments, DWORD timeoutMs = 60000) {
    ChildProcess caller;
    // 1000 marks a caller that could not be started, distinct from the exit codes 0 and 1 the
    // tests expect.
    if (!caller.Start(L"rpc_tray_caller.exe", arguments)) return 1000;
    return caller.Wait(timeoutMs);
  }

  FakeWindow window;
  RpcServerHost host;
};

}  // namespace

TEST_F(Hosting, StartBindsTheTrayPipeAndServesDoQuitToAnotherProcess) {
  ASSERT_EQ(host.Start(), 1);
  host.Bind(&window);
  wchar_t name[300] = {};
  EXPECT_EQ(Lumo<LumoTestLastBindFn>("LumoTest_LastBind")(name, 300), 1);
  EXPECT_STREQ(name, kNwaltrayPipeName);
  EXPECT_EQ(host.pipeServer()->context, &host);
  EXPECT_EQ(host.pipeServer()->callback, &RpcServerHost::Dispatch);

  EXPECT_EQ(RunCaller(L"--calls 5"), 0u);
  EXPECT_EQ(window.quits, 5);
}

TEST_F(Hosting, SecondStartMakesNoSecondObject) {
  ASSERT_EQ(host.Start(), 1);
  IPipeRpcServer* first = host.pipeServer();
  EXPECT_EQ(host.Start(), 1);
  EXPECT_EQ(host.pipeServer(), first);
  // The equal pointer alone would not reveal a second object that was created and leaked; the
  // count does.
  EXPECT_EQ(LiveObjects(), 1);
}

TEST_F(Hosting, StopReleasesTheObjectAndUnloadsTheRuntime) {
  ASSERT_EQ(host.Start(), 1);
  host.Bind(&window);
  EXPECT_TRUE(ComponentRuntime::Instance()->loaded);
  host.Clear();
  host.Stop();
  EXPECT_EQ(host.pipeServer(), nullptr);
  EXPECT_EQ(LiveObjects(), 0);
  EXPECT_FALSE(ComponentRuntime::Instance()->loaded) << "the runtime answered 0 and was let go";
  EXPECT_EQ(RunCaller(L"--calls 1 --wait 50"), 1u) << "nobody serves the pipe any more";
  EXPECT_EQ(window.quits, 0);

  ASSERT_EQ(host.Start(), 1) << "a stopped host starts again";
  // Clear dropped the earlier binding, so a restarted host needs its window bound again before it
  // can answer.
  host.Bind(&window);
  EXPECT_EQ(RunCaller(L"--calls 1"), 0u);
  EXPECT_EQ(window.quits, 1);
}

// Fails Start at three successive stages: runtime initialisation, object creation and binding the
// pipe name. Each of the first two scripted failures is undone before the next, so that Start gets
// past it.
TEST_F(Hosting, StartFailures) {
  Lumo<LumoTestSetInitResultFn>("LumoTest_SetInitResult")(-1);
  EXPECT_EQ(host.Start(), 0);
  EXPECT_EQ(host.pipeServer(), nullptr);
  Lumo<LumoTestSetInitResultFn>("LumoTest_SetInitResult")(0);

  Lumo<LumoTestFailCreateFn>("LumoTest_FailCreate")(&CLSID_PipeRpcServer, E_FAIL);
  // Compared as a difference, because the failed Start above may already have added to the count.
  int uninitBefore = Lumo<LumoTestCountFn>("LumoTest_UninitCalls")();
  EXPECT_EQ(host.Start(), 0);
  EXPECT_EQ(host.pipeServer(), nullptr);
  EXPECT_EQ(Lumo<LumoTestCountFn>("LumoTest_UninitCalls")(), uninitBefore + 1)
      << "the runtime is let go";
  Lumo<LumoTestFailCreateFn>("LumoTest_FailCreate")(&CLSID_PipeRpcServer, 0);

  // A refused name: the object stays with the host until it is stopped.
  Lumo<LumoTestSetBindResultFn>("LumoTest_SetBindResult")(0);
  EXPECT_EQ(host.Start(), 0);
  EXPECT_NE(host.pipeServer(), nullptr);
  // No other bind result is scripted in between; with the object already held, the second Start is
  // expected to answer 1.
  EXPECT_EQ(host.Start(), 1);
  host.Stop();
  EXPECT_EQ(LiveObjects(), 0);
}

TEST_F(Hosting, NoRuntimeMeansNoServer) {
  ComponentRuntime::SetFallbackPathsForTest({GetModuleFolder() + L"no-such-folder\\Lumo.dll"});
  EXPECT_EQ(host.Start(), 0);
  EXPECT_EQ(host.pipeServer(), nullptr);
}

TEST_F(Hosting, EightCallerThreadsOfAThousandCallsEach) {
  Lumo<LumoTestSetPipeInstancesFn>("LumoTest_SetPipeInstances")(16);
  ASSERT_EQ(host.Start(), 1);
  host.Bind(&window);
  EXPECT_EQ(RunCaller(L"--threads 8 --calls 1000", 120000), 0u);
  // 8 threads times 1000 calls. The exact total shows that no call was lost or run twice.
  EXPECT_EQ(window.quits, 8000);
}

TEST_F(Hosting, StoppingWhileCallsArriveEndsCleanly) {
  Lumo<LumoTestSetPipeInstancesFn>("LumoTest_SetPipeInstances")(8);
  ASSERT_EQ(host.Start(), 1);
  host.Bind(&window);
  ChildProcess caller;
  // A million calls per thread keeps the caller busy well past the 300 awaited below, so the stop
  // falls among live calls.
  ASSERT_TRUE(
      caller.Start(L"rpc_tray_caller.exe", L"--threads 8 --calls 1000000 --wait 50 --until-gone"));
  // Polls for at most 1000 times 10 ms, about ten seconds, before the assertion decides.
  for (int i = 0; i < 1000 && window.quits < 300; ++i) Sleep(10);
  ASSERT_GE(window.quits, 300) << "calls are arriving";
  // The window's destruction order: invocators first, then the server.
  host.Clear();
  host.Stop();
  EXPECT_EQ(caller.Wait(60000), 0u) << "every call was answered or refused; nothing else happened";
  EXPECT_EQ(LiveObjects(), 0);
}
