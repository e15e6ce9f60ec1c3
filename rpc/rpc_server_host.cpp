#include "rpc_server_host.h"

#include <algorithm>

#include "component_runtime.h"
#include "persist.h"
#include "pipe_client.h"

namespace {

// Keeps a global block locked for one scope, whatever the method or the archives throw:
// the pipe server frees the block after the reply.
class GlobalBlockLock {
 public:
  explicit GlobalBlockLock(HGLOBAL handle) : handle_(handle), data_(GlobalLock(handle)) {}
  ~GlobalBlockLock() {
    if (data_) GlobalUnlock(handle_);
  }
  GlobalBlockLock(const GlobalBlockLock&) = delete;
  GlobalBlockLock& operator=(const GlobalBlockLock&) = delete;
  void* data() const { return data_; }

 private:
  HGLOBAL handle_;
  void* data_;
};

}  // namespace

int ServeDoQuit(IKNwaltrayService& implementation, RpcRequestRecord* record) {
  // The block the server handed in bounds the payload, whatever the header claims.
  SIZE_T blockSize = record->payload ? GlobalSize(record->payload) : 0;
  uint32_t n = static_cast<uint32_t>(std::min<SIZE_T>(record->header.payloadLength, blockSize));
  if (n == 0) throw SerializationException();  // an empty pack has no result field

  int result = 0;
  {
    GlobalBlockLock block(record->payload);
    if (!block.data()) return 0;
    if (n >= 4) {
      int incoming = 0;
      persist::UnpackArgs(block.data(), n, incoming);
    }
    result = implementation.DoQuit();
    if (n >= 4) return static_cast<int>(persist::PackArgs(block.data(), n, result));
  }

  // Too small for the reply's result field: a fresh 4-byte block.
  HGLOBAL larger = GlobalReAlloc(record->payload, 4, GMEM_MOVEABLE | GMEM_ZEROINIT);
  if (!larger) return 0;
  record->payload = larger;
  GlobalBlockLock block(larger);
  if (!block.data()) return 0;
  return static_cast<int>(persist::PackArgs(block.data(), 4, result));
}

RpcServerHost::RpcServerHost() = default;

RpcServerHost::~RpcServerHost() {
  try {
    Stop();
  } catch (...) {
    // The runtime record is already gone (destruction at process exit).
  }
  Clear();
}

int RpcServerHost::Start() {
  if (server_) return 1;
  ComponentRuntime* runtime = ComponentRuntime::Instance();
  if (!runtime->loaded) runtime->Load();
  VQCoInitializeFn initialize = runtime->CoInitialize();
  if (!initialize || initialize(nullptr) < 0) return 0;

  VQCoCreateInstanceFn create = runtime->CoCreateInstance();
  void* object = nullptr;
  if (!create || create(&CLSID_PipeRpcServer, &IID_IPipeRpcServer, &object) < 0) {
    object = nullptr;
    ComponentRuntime::Uninitialize();
  }
  server_ = static_cast<IPipeRpcServer*>(object);
  // An object that refuses the name stays until Stop releases it.
  if (!server_ || server_->Bind(kNwaltrayPipeName, 1) == 0) return 0;
  server_->context = this;
  server_->callback = &RpcServerHost::Dispatch;
  return server_->Start();
}

void RpcServerHost::Stop() {
  if (!server_) return;
  server_->Stop();
  server_->Release();
  server_ = nullptr;
  ComponentRuntime::Uninitialize();
}

void RpcServerHost::Register(const char* name, std::unique_ptr<InterfaceIBase> invocator) {
  platform::ScopedLock hold(lock_);
  table_[name] = std::move(invocator);
}

void RpcServerHost::Clear() {
  platform::ScopedLock hold(lock_);
  table_.clear();
}

int __stdcall RpcServerHost::Dispatch(RpcRequestRecord* record, void* context) {
  RpcServerHost* host = static_cast<RpcServerHost*>(context);
  if (!host || !record) return 0;
  const char* field = record->header.interfaceName;
  size_t n = strnlen(field, sizeof record->header.interfaceName);
  if (n == sizeof record->header.interfaceName) return 0;  // no terminator: not a name we serve

  // The lock stays held through Invoke, so Clear cannot delete a running invocator.
  platform::ScopedLock hold(host->lock_);
  try {
    auto it = host->table_.find(std::string_view(field, n));
    return it != host->table_.end() ? it->second->Invoke(record) : 0;
  } catch (...) {
    return 0;  // nothing may unwind into the pipe server's thread
  }
}
