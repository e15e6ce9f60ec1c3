// The client transport against a real server process: the header it writes, how it
// reads replies, the size limit, the error flag, connect retries and name limits.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "pipe_endpoint.h"
#include "test_peers.h"

using namespace rpctest;
using Bytes = std::vector<uint8_t>;

namespace {

// Sends real calls over a named pipe to one server process shared by the whole suite, with the
// signature telling the server how to answer. The first tests look at both ends of a call: the
// request as the server echoed it, and what the reply did to the caller's buffer. The connect
// tests then swap the endpoint's system functions for fakes that are scripted and counted through
// globals. Those globals outlive a test, so a scripted test calls ResetCounters before its first
// call.
class Transport : public HostileServerSuite {
 protected:
  PipeEndpoint Endpoint() { return PipeEndpoint(PeerPipe().c_str(), 2000); }
};

// Copies the header out of the raw reply bytes. The buffer must hold at least a whole header, so
// callers assert the returned length first.
RpcCallHeader EchoedHeader(const RpcBuffer& buffer) {
  RpcCallHeader h;
  std::memcpy(&h, buffer.data(), sizeof h);
  return h;
}

}  // namespace

TEST_F(Transport, RequestHeaderAndPayloadAsSent) {
  PipeEndpoint endpoint = Endpoint();
  RpcBuffer buffer(6);
  std::memcpy(buffer.data(), "\x01\x02\x03\x04\x05\x06", 6);
  int n = endpoint.Call("Hostile", "echo", buffer, 6, true);
  // The echo returns the request header in front of the payload. The two names and the reserved
  // block take 32 + 128 + 16 bytes and the three numbers 12, which makes 188.
  ASSERT_EQ(n, 188 + 6);
  RpcCallHeader h = EchoedHeader(buffer);
  // The array initialisers zero the rest of each array, so comparing all 32 and 128 bytes also
  // checks the padding after the names.
  char iface[32] = "Hostile", sig[128] = "echo";
  EXPECT_EQ(std::memcmp(h.interfaceName, iface, 32), 0);
  EXPECT_EQ(std::memcmp(h.signature, sig, 128), 0) << "zero-padded";
  EXPECT_EQ(h.methodIndex, -1);
  EXPECT_EQ(h.payloadLength, 6u);
  EXPECT_EQ(h.errorFlag, 0);
  EXPECT_EQ(Bytes(h.reserved, h.reserved + 16), Bytes(16, 0));
  EXPECT_EQ(Bytes(buffer.data() + 188, buffer.data() + 194), (Bytes{1, 2, 3, 4, 5, 6}));
}

TEST_F(Transport, LongerReplyGetsANewZeroFilledBlockOneByteLonger) {
  PipeEndpoint endpoint = Endpoint();
  RpcBuffer buffer(4);
  int n = endpoint.Call("Hostile", "len:100", buffer, 4, true);
  ASSERT_EQ(n, 100);
  // A reply that does not fit the 4-byte request block is read into a new one of n + 1 bytes, so
  // 100 bytes give 101 and the last one stays zero.
  EXPECT_EQ(buffer.size(), 101u);
  // Byte i of a "len" reply is i * 7 + 1 modulo 256. Byte 99 is therefore 694 - 512 = 182, which
  // shows that the reply was read to its end.
  EXPECT_EQ(buffer.data()[99], uint8_t(99 * 7 + 1));
  EXPECT_EQ(buffer.data()[100], 0);
}

TEST_F(Transport, ShorterReplyIsReadOverTheRequestBlock) {
  PipeEndpoint endpoint = Endpoint();
  RpcBuffer buffer(16);
  uint8_t* original = buffer.data();
  // A fill value that differs from the four reply bytes 1, 8, 15 and 22 makes it visible where the
  // reply stops.
  std::memset(original, 0xA5, 16);
  int n = endpoint.Call("Hostile", "len:4", buffer, 16, true);
  ASSERT_EQ(n, 4);
  // The same pointer and size mean no new block was made. A caller must go by the returned length,
  // since the buffer's size still describes the request.
  EXPECT_EQ(buffer.data(), original);
  EXPECT_EQ(buffer.size(), 16u);
  EXPECT_EQ(Bytes(buffer.data(), buffer.data() + 4), (Bytes{1, 8, 15, 22}));
  EXPECT_EQ(Bytes(buffer.data() + 4, buffer.data() + 16), Bytes(12, 0xA5)) << "the tail stays";
}

TEST_F(Transport, EmptyRequestSendsTheHeaderOnly) {
  PipeEndpoint endpoint = Endpoint();
  RpcBuffer buffer(0);
  int n = endpoint.Call("Hostile", "echo", buffer, 0, true);
  ASSERT_EQ(n, 188);
  EXPECT_EQ(EchoedHeader(buffer).payloadLength, 0u);
}

TEST_F(Transport, NoSignatureSendsAnAllZeroField) {
  // With no signature the call itself cannot name a behaviour, so the server is told beforehand
  // how to answer the next call. No other call may come between the two.
  ControlCall(PeerPipe(), "HostileCtl", "next:echo");
  PipeEndpoint endpoint = Endpoint();
  RpcBuffer buffer(4);
  int n = endpoint.Call("Anything", nullptr, buffer, 4, true);
  ASSERT_EQ(n, 192);
  RpcCallHeader h = EchoedHeader(buffer);
  EXPECT_EQ(Bytes(h.signature, h.signature + 128), Bytes(128, 0));
  EXPECT_STREQ(h.interfaceName, "Anything");
}

TEST_F(Transport, LongestNamesThatFitAreSent) {
  ControlCall(PeerPipe(), "HostileCtl", "next:echo");
  // One character less than the 32 and 128 byte fields, which leaves room for the terminator. The
  // string comparisons below depend on that terminator being there.
  std::string iface(31, 'i'), sig(127, 's');
  PipeEndpoint endpoint = Endpoint();
  RpcBuffer buffer(0);
  ASSERT_EQ(endpoint.Call(iface.c_str(), sig.c_str(), buffer, 0, true), 188);
  RpcCallHeader h = EchoedHeader(buffer);
  EXPECT_EQ(std::string(h.interfaceName), iface);
  EXPECT_EQ(std::string(h.signature), sig);
}

TEST_F(Transport, OneWayCallReturnsZeroWithoutReading) {
  PipeEndpoint endpoint = Endpoint();
  RpcBuffer buffer(4);
  std::memset(buffer.data(), 0x11, 4);
  // The last argument says whether a reply is awaited. The signature names a 100-byte reply, yet
  // the buffer keeps its 4 bytes and their content because nothing is read into it.
  EXPECT_EQ(endpoint.Call("Hostile", "len:100", buffer, 4, false), 0);
  EXPECT_EQ(buffer.size(), 4u);
  EXPECT_EQ(buffer.data()[0], 0x11);
}

TEST_F(Transport, ReplyOfExactlyTheLimitIsRead) {
  PipeEndpoint endpoint = Endpoint();
  RpcBuffer buffer(4);
  // The limit is inclusive, and it applies to the payload alone: the block is still one byte
  // larger than the limit.
  ASSERT_EQ(endpoint.Call("Hostile", "at-limit", buffer, 4, true), int(kRpcMaxReplyPayload));
  EXPECT_EQ(buffer.size(), kRpcMaxReplyPayload + 1);
  EXPECT_EQ(buffer.data()[kRpcMaxReplyPayload - 1], uint8_t((kRpcMaxReplyPayload - 1) * 7 + 1));
}

TEST_F(Transport, ReplyOverTheLimitIsRefusedBeforeTheErrorFlag) {
  PipeEndpoint endpoint = Endpoint();
  // Both replies have to end in the same exception. If the error flag were looked at before the
  // length, the second one would surface as an invoke error instead.
  for (const char* behaviour : {"over-limit", "over-limit-error"}) {
    SCOPED_TRACE(behaviour);
    RpcBuffer buffer(4);
    EXPECT_THROW(endpoint.Call("Hostile", behaviour, buffer, 4, true), TransportException);
    EXPECT_EQ(buffer.size(), 4u) << "the caller's block stays valid";
  }
}

TEST_F(Transport, ErrorFlagGivesTheRepliedNames) {
  PipeEndpoint endpoint = Endpoint();
  RpcBuffer buffer(4);
  // Another exception type is not caught here and fails the test, so the type is checked as well
  // as the text.
  try {
    endpoint.Call("Hostile", "error", buffer, 4, true);
    FAIL() << "no exception";
  } catch (const ClientInvokeException& e) {
    // The request named "Hostile" and "error", so the names in this text can come only from the
    // reply.
    EXPECT_STREQ(e.what(), "ZebRPC:KNetInfo@@GetHide");
  }
}

TEST_F(Transport, CloneKeepsNameAndWaitTime) {
  // A wait time unlike the 2000 ms used elsewhere in the suite, so a clone that fell back on some
  // other value would show.
  PipeEndpoint endpoint(PeerPipe().c_str(), 123);
  // The caller owns the clone. The call at the end shows that it can connect by itself.
  std::unique_ptr<PipeEndpoint> copy(endpoint.Clone());
  EXPECT_STREQ(copy->pipeName(), PeerPipe().c_str());
  EXPECT_EQ(copy->waitTimeout(), 123u);
  RpcBuffer buffer(4);
  EXPECT_EQ(copy->Call("Hostile", "len:4", buffer, 4, true), 4);
}

TEST_F(Transport, EveryCallOpensItsOwnConnection) {
  PipeEndpoint endpoint = Endpoint();
  for (int i = 0; i < 50; ++i) {
    // A new buffer for each turn, because the 8-byte reply replaces the 4-byte block with a larger
    // one.
    RpcBuffer buffer(4);
    ASSERT_EQ(endpoint.Call("Hostile", "len:8", buffer, 4, true), 8);
  }
}

// --- connecting
// ------------------------------------------------------------------------------------

namespace {

int g_waits = 0, g_opens = 0, g_busyOpens = 0;
// The share mode starts at 1 because the expected value is 0; a fake that was not reached would
// otherwise pass that check. The fields expected to be non-zero start at 0 for the same reason.
DWORD g_lastWait = 0, g_openFlags = 0, g_openAccess = 0, g_openShare = 1, g_openDisposition = 0;
// ERROR_PIPE_BUSY here means that no other error is forced and the real open goes ahead once the
// busy opens are used up.
DWORD g_failWith = ERROR_PIPE_BUSY;
std::vector<DWORD> g_sleeps;

// Sets the script for the next connect: how many opens report busy, and which error follows them,
// if any. The recorded wait time and open arguments are left as they were, so they are meaningful
// only after a new call.
void ResetCounters(int busyOpens, DWORD failWith = ERROR_PIPE_BUSY) {
  g_waits = g_opens = 0;
  g_busyOpens = busyOpens;
  g_failWith = failWith;
  g_sleeps.clear();
}

// Counts, then really waits, so it suits tests in which the server has a free pipe instance or no
// wait is expected.
BOOL WINAPI CountingWait(LPCWSTR name, DWORD ms) {
  ++g_waits;
  g_lastWait = ms;
  return WaitNamedPipeW(name, ms);
}

// Fails with the error the system gives when a pipe wait runs out, without spending the time.
BOOL WINAPI WaitTimesOut(LPCWSTR, DWORD ms) {
  ++g_waits;
  g_lastWait = ms;
  SetLastError(ERROR_SEM_TIMEOUT);
  return FALSE;
}

// Reports a free instance whatever the pipe's state, so that the outcome depends on the scripted
// opens alone.
BOOL WINAPI AlwaysFree(LPCWSTR, DWORD ms) {
  ++g_waits;
  g_lastWait = ms;
  return TRUE;
}

// Goes through its script in a fixed order: busy failures while any are left, then the forced
// error, then the real open. With ResetCounters(2, ERROR_ACCESS_DENIED), opens 1 and 2 report busy
// and open 3 is denied.
HANDLE WINAPI BusyThenReal(LPCWSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES sa,
                           DWORD disposition, DWORD flags, HANDLE tmpl) {
  ++g_opens;
  g_openFlags = flags;
  g_openAccess = access;
  g_openShare = share;
  g_openDisposition = disposition;
  if (g_busyOpens > 0) {
    --g_busyOpens;
    SetLastError(ERROR_PIPE_BUSY);
    return INVALID_HANDLE_VALUE;
  }
  if (g_failWith != ERROR_PIPE_BUSY) {
    SetLastError(g_failWith);
    return INVALID_HANDLE_VALUE;
  }
  return CreateFileW(name, access, share, sa, disposition, flags, tmpl);
}

// Notes the pause instead of taking it. The twenty pauses of the full retry test add up to 20,000
// ms.
VOID WINAPI RecordSleep(DWORD ms) {
  g_sleeps.push_back(ms);
}
// Larger than 200 on purpose: the expected pauses contain 250 % 200 = 50, so a missing remainder
// would show.
int FixedRandom() {
  return 250;
}

// Starts from the defaults so that members not replaced here keep working values. The wait
// function is the one part that varies between tests.
PipeConnectOps Ops(decltype(PipeConnectOps::waitNamedPipe) wait) {
  PipeConnectOps ops = PipeConnectOps::Default();
  ops.waitNamedPipe = wait;
  ops.createFile = &BusyThenReal;
  ops.sleep = &RecordSleep;
  ops.random = &FixedRandom;
  return ops;
}

// Turns the outcome of a connect into text that can be compared. Exceptions other than the connect
// timeout pass through and fail the test.
std::string ConnectFailure(PipeEndpoint& endpoint) {
  RpcBuffer buffer(4);
  try {
    endpoint.Call("Hostile", "len:4", buffer, 4, true);
  } catch (const ClientConnectTimeOut& e) {
    return e.what();
  }
  return "connected";
}

}  // namespace

TEST_F(Transport, OpensForIdentificationOnlyWithTheWaitTimeGiven) {
  ResetCounters(1);  // busy once, so a wait is made
  PipeEndpoint endpoint(PeerPipe().c_str(), 50);
  endpoint.setConnectOps(Ops(&CountingWait));
  RpcBuffer buffer(4);
  ASSERT_EQ(endpoint.Call("Hostile", "len:4", buffer, 4, true), 4);
  EXPECT_EQ(g_lastWait, 50u);
  // The identification level is heeded only together with SECURITY_SQOS_PRESENT. It lets the
  // server learn who the client is but not act in its name.
  EXPECT_EQ(g_openFlags, DWORD(SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION));
  EXPECT_EQ(g_openAccess, DWORD(GENERIC_READ | GENERIC_WRITE));
  EXPECT_EQ(g_openShare, 0u);
  EXPECT_EQ(g_openDisposition, DWORD(OPEN_EXISTING));
}

TEST_F(Transport, MissingPipeFailsAtOnceWithZero) {
  ResetCounters(0);
  PipeEndpoint endpoint((L"\\\\.\\pipe\\" + UniqueName(L"rpc-nobody")).c_str(), 50);
  endpoint.setConnectOps(Ops(&CountingWait));
  // The number in the text counts opens that were still busy after a wait. A missing pipe fails
  // the first open with an error other than busy, so there is no wait and no retry.
  EXPECT_EQ(ConnectFailure(endpoint), "ClientConnectTimeOut:0");
  EXPECT_EQ(g_waits, 0);
  EXPECT_EQ(g_opens, 1);
  EXPECT_TRUE(g_sleeps.empty());

  // The same case with the real system functions, to show that the result does not come from the
  // fakes.
  PipeEndpoint plain((L"\\\\.\\pipe\\" + UniqueName(L"rpc-nobody")).c_str(), 50);
  EXPECT_EQ(ConnectFailure(plain), "ClientConnectTimeOut:0");
}

TEST_F(Transport, BusyPipeIsRetriedTwentyTimesWithGrowingPauses) {
  // Far more busy opens than the retries can use up, so the pipe does not become free during the
  // test.
  ResetCounters(1000);
  PipeEndpoint endpoint(PeerPipe().c_str(), 50);
  endpoint.setConnectOps(Ops(&AlwaysFree));
  EXPECT_EQ(ConnectFailure(endpoint), "ClientConnectTimeOut:20");
  EXPECT_EQ(g_waits, 20);
  EXPECT_EQ(g_opens, 21) << "the first open, then twenty after waiting";
  ASSERT_EQ(g_sleeps.size(), 20u);
  // Pause i is 50 + 100 * i ms: 50 after the first retry, 1950 after the twentieth.
  for (size_t i = 0; i < g_sleeps.size(); ++i) EXPECT_EQ(g_sleeps[i], 250 % 200 + 100 * i);
}

TEST_F(Transport, BusyThenFreeConnects) {
  ResetCounters(3);
  PipeEndpoint endpoint(PeerPipe().c_str(), 50);
  endpoint.setConnectOps(Ops(&CountingWait));
  EXPECT_EQ(ConnectFailure(endpoint), "connected");
  EXPECT_EQ(g_opens, 4);
  // Three busy opens but two pauses: the first open is followed directly by a wait, and a pause
  // comes after an open that is busy again. The fourth open succeeds, so nothing follows it.
  EXPECT_EQ(g_sleeps, (std::vector<DWORD>{50, 150}));
}

TEST_F(Transport, OtherOpenErrorStopsWithTheBusyCountSoFar) {
  ResetCounters(2, ERROR_ACCESS_DENIED);
  PipeEndpoint endpoint(PeerPipe().c_str(), 50);
  endpoint.setConnectOps(Ops(&AlwaysFree));
  // Open 1 is busy and not counted, open 2 is busy after a wait and makes the count 1, and open 3
  // is denied, which ends the retries.
  EXPECT_EQ(ConnectFailure(endpoint), "ClientConnectTimeOut:1");
  EXPECT_EQ(g_opens, 3);
}

TEST_F(Transport, BusyPipeWhoseWaitTimesOutStops) {
  ResetCounters(1000);
  PipeEndpoint endpoint(PeerPipe().c_str(), 50);
  endpoint.setConnectOps(Ops(&WaitTimesOut));
  // A wait that fails ends the attempt before a second open, so the count is still 0.
  EXPECT_EQ(ConnectFailure(endpoint), "ClientConnectTimeOut:0");
  EXPECT_EQ(g_waits, 1);
  EXPECT_EQ(g_opens, 1);
  EXPECT_TRUE(g_sleeps.empty());
}

TEST_F(Transport, NamesThatDoNotFitAreRefusedBeforeConnecting) {
  ResetCounters(0);
  PipeEndpoint endpoint(PeerPipe().c_str(), 50);
  endpoint.setConnectOps(Ops(&CountingWait));
  RpcBuffer buffer(4);
  // One character more than the longest names that fit: 32 and 128 characters would fill their
  // fields and leave no room for the terminator.
  EXPECT_THROW(endpoint.Call(std::string(32, 'i').c_str(), "len:4", buffer, 4, true),
               TransportException);
  EXPECT_THROW(endpoint.Call("Hostile", std::string(128, 's').c_str(), buffer, 4, true),
               TransportException);
  EXPECT_EQ(g_waits + g_opens, 0) << "nothing was sent";
}

TEST_F(Transport, PipeNameThatDoesNotFitLeavesNoName) {
  // The subtraction cannot wrap: the prefix has 9 characters and UniqueName gives at most 127.
  std::wstring longest = PeerPipe() + std::wstring(255 - PeerPipe().size(), L'x');
  ASSERT_EQ(longest.size(), 255u);
  PipeEndpoint fits(longest.c_str(), 50);
  EXPECT_EQ(std::wstring(fits.pipeName()), longest);

  std::wstring tooLong = PeerPipe() + std::wstring(256 - PeerPipe().size(), L'x');
  PipeEndpoint cut(tooLong.c_str(), 50);
  // A name that is too long is dropped whole. A shortened one could be the name of a different
  // pipe.
  EXPECT_STREQ(cut.pipeName(), L"");
  EXPECT_EQ(ConnectFailure(cut), "ClientConnectTimeOut:0");
}
