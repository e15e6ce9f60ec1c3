// The tray's side of its own pipe: the table of served interfaces, start and stop of
// the component runtime's pipe-server object, and the dispatch of each request to the
// invocator that unpacks it, calls the implementation and packs the reply.
#pragma once
#include <windows.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "lumo_runtime.h"
#include "rpc_exceptions.h"
#include "scoped_handle.h"

// The tray's remote interface: other programs of the firewall ask it to quit.
class IKNwaltrayService {
 public:
  virtual int DoQuit() = 0;

 protected:
  ~IKNwaltrayService() = default;
};

class InterfaceIBase {
 public:
  // Returns the reply payload length (0: no reply payload).
  virtual int Invoke(RpcRequestRecord* record) = 0;
  virtual ~InterfaceIBase() = default;
};

// What an invocator needs to know of one served interface.
template <class Interface>
struct ServedInterface;

// DoQuit's server stub: result-only pack in, result-only pack out.
int ServeDoQuit(IKNwaltrayService& implementation, RpcRequestRecord* record);

template <>
struct ServedInterface<IKNwaltrayService> {
  static constexpr const char* kName = "IKNwaltrayService";
  static constexpr unsigned kMaxMethodIndex = 50;  // room for 51 methods
  template <class Map>
  static void InitMethodTable(Map& table) {
    table.emplace("DoQuit", 0);
  }
  template <class Impl>
  static int Call(unsigned index, Impl* implementation, RpcRequestRecord* record) {
    if (index == 0) return ServeDoQuit(*implementation, record);
    return 0;  // empty slots
  }
};

template <class Interface, class Impl>
class InterfaceInvocator : public InterfaceIBase {
 public:
  explicit InterfaceInvocator(Impl* implementation) : implementation_(implementation) {
    InitMethodTable();
  }
  InterfaceInvocator(const InterfaceInvocator&) = delete;
  InterfaceInvocator& operator=(const InterfaceInvocator&) = delete;

  int Invoke(RpcRequestRecord* record) override {
    if (!ResolveMethod(record)) return 0;
    try {
      unsigned index = static_cast<unsigned>(record->header.methodIndex);
      if (index > ServedInterface<Interface>::kMaxMethodIndex) return 0;
      return ServedInterface<Interface>::Call(index, implementation_, record);
    } catch (...) {
      // Whatever the method or the archives threw, the caller learns only that it failed.
      record->header.errorFlag = 1;
      return 0;
    }
  }

  // An index of -1 is resolved from the signature (unknown or unterminated: false);
  // any other index is used as the peer gave it.
  bool ResolveMethod(RpcRequestRecord* record) {
    if (record->header.methodIndex != kRpcResolveBySignature) return true;
    const char* field = record->header.signature;
    size_t n = strnlen(field, sizeof record->header.signature);
    if (n == sizeof record->header.signature) return false;
    platform::ScopedLock hold(lock_);
    auto it = methods_.find(std::string_view(field, n));
    if (it == methods_.end()) return false;
    record->header.methodIndex = it->second;
    return true;
  }

 private:
  void InitMethodTable() { ServedInterface<Interface>::InitMethodTable(methods_); }

  Impl* implementation_;
  std::map<std::string, int, std::less<>> methods_;
  platform::CriticalSection lock_;
};

class RpcServerHost {
 public:
  RpcServerHost();
  ~RpcServerHost();
  RpcServerHost(const RpcServerHost&) = delete;
  RpcServerHost& operator=(const RpcServerHost&) = delete;

  // 1 when already started, 0 on any failure, else the pipe server's Start result.
  int Start();

  // Serves IKNwaltrayService through `implementation`; a second Bind replaces the
  // first invocator.
  template <class Impl>
  void Bind(Impl* implementation) {
    Register(ServedInterface<IKNwaltrayService>::kName,
             std::make_unique<InterfaceInvocator<IKNwaltrayService, Impl>>(implementation));
  }

  // Deletes every invocator; waits for a call that is running.
  void Clear();

  // Stops and releases the pipe-server object and uninitialises the runtime.
  void Stop();

  // The pipe server's callback; the host is the context.
  static int __stdcall Dispatch(RpcRequestRecord* record, void* context);

  IPipeRpcServer* pipeServer() const { return server_; }

 private:
  void Register(const char* name, std::unique_ptr<InterfaceIBase> invocator);

  std::map<std::string, std::unique_ptr<InterfaceIBase>, std::less<>> table_;
  IPipeRpcServer* server_ = nullptr;
  platform::CriticalSection lock_;
};
