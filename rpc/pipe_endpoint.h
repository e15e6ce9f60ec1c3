// Client transport: one named-pipe connection per call, message mode, with retries
// while every pipe instance is busy.
#pragma once
#include <windows.h>

#include <cstdint>
#include <utility>

#include "scoped_handle.h"

#include "rpc_exceptions.h"
#include "rpc_header.h"

// Owner of one zero-filled, fixed local-memory payload block. A call may replace the
// caller's block with a larger one for the reply; the old block is freed then.
class RpcBuffer {
 public:
  // Throws std::bad_alloc when the block cannot be had.
  explicit RpcBuffer(uint32_t size);
  RpcBuffer(RpcBuffer&& other) noexcept
      : block_(std::move(other.block_)), size_(std::exchange(other.size_, 0)) {}
  RpcBuffer& operator=(RpcBuffer&& other) noexcept {
    block_ = std::move(other.block_);
    size_ = std::exchange(other.size_, 0);
    return *this;
  }

  uint8_t* data() const { return static_cast<uint8_t*>(block_.get()); }
  uint32_t size() const { return size_; }

 private:
  platform::ScopedLocalMemory block_;
  uint32_t size_ = 0;
};

class Endpoint {
 public:
  // Sends one request; for a two-way call returns the number of reply payload bytes
  // now at the start of `buffer`, for a one-way call 0.
  virtual int Call(const char* interfaceName, const char* signature, RpcBuffer& buffer,
                   uint32_t requestLength, bool twoWay) = 0;
  virtual ~Endpoint() = default;
  virtual Endpoint* Clone() const = 0;
};

// The Win32 calls Connect makes, replaceable so the retry rules can be exercised
// without a pipe that stays busy for twenty seconds.
struct PipeConnectOps {
  BOOL(WINAPI* waitNamedPipe)(LPCWSTR name, DWORD timeoutMs);
  HANDLE(WINAPI* createFile)(LPCWSTR, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD, DWORD, HANDLE);
  VOID(WINAPI* sleep)(DWORD ms);
  int (*random)();
  static PipeConnectOps Default();
};

class PipeEndpoint : public Endpoint {
 public:
  static constexpr DWORD kDefaultWaitMs = 1000;
  static constexpr int kConnectAttempts = 20;
  static constexpr size_t kNameUnits = 256;

  // A name that does not fit 255 units leaves the endpoint without a name, so every
  // call fails to connect; a cut name could reach another pipe.
  explicit PipeEndpoint(const wchar_t* pipeName, DWORD waitMs = kDefaultWaitMs);

  int Call(const char* interfaceName, const char* signature, RpcBuffer& buffer,
           uint32_t requestLength, bool twoWay) override;
  PipeEndpoint* Clone() const override;

  // Opens the pipe in message read mode or throws ClientConnectTimeOut: while the pipe
  // is busy, up to 20 waits for a free instance, with growing pauses between them.
  HANDLE Connect();

  const wchar_t* pipeName() const { return name_; }
  // How long one attempt waits for a free pipe instance (WaitNamedPipeW; 0 would mean
  // the pipe's own default).
  DWORD waitTimeout() const { return waitMs_; }
  void setWaitTimeout(DWORD ms) { waitMs_ = ms; }
  void setConnectOps(const PipeConnectOps& ops) { ops_ = ops; }

 private:
  HANDLE Open();

  wchar_t name_[kNameUnits];
  DWORD waitMs_;
  PipeConnectOps ops_;
};
