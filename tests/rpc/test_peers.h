// Starting the peer programs of the tests and talking to their control interfaces.
#pragma once
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "persist.h"
#include "pipe_endpoint.h"
#include "test_process.h"

namespace rpctest {

// The protocol-breaking server, on a pipe of its own.
class HostileServer {
 public:
  bool Start() {
    pipe = L"\\\\.\\pipe\\" + UniqueName(L"rpc-hostile");
    std::wstring ready = UniqueName(L"rpc-hostile-ready");
    return child.Start(L"rpc_hostile_peer.exe", L"serve " + pipe + L" " + ready, ready);
  }
  std::wstring pipe;
  ChildProcess child;
};

// Tests that share one protocol-breaking server process for their whole suite.
class HostileServerSuite : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    peer_ = new HostileServer();
    ASSERT_TRUE(peer_->Start());
  }
  static void TearDownTestSuite() {
    delete peer_;
    peer_ = nullptr;
  }
  static const std::wstring& PeerPipe() { return peer_->pipe; }

 private:
  static inline HostileServer* peer_ = nullptr;
};

// Sends a raw control request and returns the reply payload.
inline std::vector<uint8_t> ControlCall(const std::wstring& pipe, const char* iface,
                                        const char* sig, const std::string& payload = "") {
  PipeEndpoint endpoint(pipe.c_str(), 2000);
  RpcBuffer buffer(uint32_t(payload.size()));
  if (!payload.empty()) memcpy(buffer.data(), payload.data(), payload.size());
  int n = endpoint.Call(iface, sig, buffer, uint32_t(payload.size()), true);
  return std::vector<uint8_t>(buffer.data(), buffer.data() + n);
}

}  // namespace rpctest
