// Bad input from a peer process, both ways: a server that answers with broken replies
// to the client transport and stubs, and a client that sends broken requests to the
// tray's server host. Nothing may crash, every failure is the framework's exception,
// and the next good call still works.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "component_runtime.h"
#include "pipe_client.h"
#include "rpc_server_host.h"
#include "test_peers.h"

using namespace rpctest;

namespace {

class HostileServerTest : public HostileServerSuite {
 protected:
  void TearDown() override { ExpectGoodCall(); }

  static void ExpectGoodCall() {
    PipeEndpoint endpoint(PeerPipe().c_str(), 2000);
    RpcBuffer buffer(4);
    EXPECT_EQ(endpoint.Call("Hostile", "len:4", buffer, 4, true), 4) << "the next good call works";
  }

  static void Next(const char* behaviour) {
    ControlCall(PeerPipe(), "HostileCtl", (std::string("next:") + behaviour).c_str());
  }

  // A KNetInfo client whose calls the hostile server answers.
  static std::unique_ptr<KNetInfo> Client() {
    PipeEndpoint endpoint(PeerPipe().c_str(), 2000);
    return std::unique_ptr<KNetInfo>(new PipeClient<KNetInfo>(endpoint.Clone()));
  }
};

}  // namespace

TEST_F(HostileServerTest, BrokenReplyHeadersAreTransportFailures) {
  for (const char* behaviour : {"short-header", "long-header", "close-before-reply",
                                "close-mid-reply", "over-limit", "over-limit-error"}) {
    SCOPED_TRACE(behaviour);
    PipeEndpoint endpoint(PeerPipe().c_str(), 2000);
    RpcBuffer buffer(4);
    std::memset(buffer.data(), 0x3C, 4);
    try {
      endpoint.Call("Hostile", behaviour, buffer, 4, true);
      ADD_FAILURE() << "no exception";
    } catch (const TransportException& e) {
      EXPECT_STREQ(e.what(), "TransportException");
    }
    EXPECT_GE(buffer.size(), 4u) << "the caller still owns a valid block";
    ExpectGoodCall();
  }
}

TEST_F(HostileServerTest, ShortHeaderIsNotTakenForASuccess) {
  // A short reply header must not leave the request's length and flag to pass as the answer.
  Next("short-header");
  try {
    Client()->GetEnableFireWall();
    FAIL() << "no exception";
  } catch (const TransportException&) {
  }
}

TEST_F(HostileServerTest, UnterminatedNamesInAnErrorReplyStopAtTheirFields) {
  PipeEndpoint endpoint(PeerPipe().c_str(), 2000);
  RpcBuffer buffer(4);
  try {
    endpoint.Call("Hostile", "error-noterm", buffer, 4, true);
    FAIL() << "no exception";
  } catch (const ClientInvokeException& e) {
    EXPECT_EQ(std::string(e.what()),
              "ZebRPC:" + std::string(32, 'I') + "@@" + std::string(128, 'S'));
  }
}

TEST_F(HostileServerTest, StringLongerThanTheBytesSent) {
  for (const char* behaviour : {"string-overlong", "string-huge", "string-wrap"}) {
    SCOPED_TRACE(behaviour);
    Next(behaviour);
    std::wstring path = L"keep";
    try {
      Client()->GetSoundPath(&path);
      ADD_FAILURE() << "no exception";
    } catch (const SerializationException&) {
    } catch (const std::exception& e) {
      ADD_FAILURE() << "wrong exception: " << e.what();
    }
    EXPECT_EQ(path, L"keep");
  }
}

TEST_F(HostileServerTest, CountsLargerThanTheBytesSent) {
  Next("vector-huge");
  std::vector<NWALFLUX> flux;
  EXPECT_THROW(Client()->GetFluxInfo(&flux), SerializationException);
  Next("blob-huge");
  KConnectInfo info;
  EXPECT_THROW(Client()->GetNetConnectInfo(&info), SerializationException);
  EXPECT_TRUE(info.bytes.empty());
}

TEST_F(HostileServerTest, ReplyCutInsideAField) {
  Next("bytes:0100");
  EXPECT_THROW(Client()->GetHide(), SerializationException);
  Next("bytes:00000000ffff");
  BOOL sound = 5;
  EXPECT_THROW(Client()->GetSoundOnAttack(&sound), SerializationException);
  EXPECT_EQ(sound, 5);
  Next("bytes:01000000");
  EXPECT_EQ(Client()->GetHide(), 1) << "a whole reply is read";
}

TEST_F(HostileServerTest, EmptyReplyToAStub) {
  Next("empty");
  try {
    Client()->GetHide();
    FAIL() << "no exception";
  } catch (const ClientInvokeException& e) {
    EXPECT_STREQ(e.what(), "ClientInvokeException");
  }
}

// --- a hostile client against the tray's server
// --------------------------------------------------------

namespace {

class CountingWindow : public IKNwaltrayService {
 public:
  int DoQuit() override {
    InterlockedIncrement(&quits);
    return 0;
  }
  LONG quits = 0;
};

}  // namespace

TEST(HostileClient, BrokenRequestsAreRefusedAndTheServerKeepsServing) {
  RegDeleteKeyW(HKEY_LOCAL_MACHINE, kComponentRuntimeKey);
  CountingWindow window;
  RpcServerHost host;
  ASSERT_EQ(host.Start(), 1);
  host.Bind(&window);

  ChildProcess peer;
  ASSERT_TRUE(peer.Start(L"rpc_hostile_peer.exe", std::wstring(L"client ") + kNwaltrayPipeName));
  EXPECT_EQ(peer.Wait(60000), 0u) << "see the peer's lines above for the failed checks";
  // Quits: the 2-byte and the 9-byte DoQuit, and the good call at the end.
  EXPECT_EQ(window.quits, 3);

  host.Clear();
  host.Stop();
}
