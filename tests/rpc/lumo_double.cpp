// Test double of the suite's component runtime Lumo.dll: the runtime's exports, a pipe
// server object that serves a real pipe on threads of its own and calls the host's
// dispatch callback, a notification object and a messenger add-on object.
#include "lumo_double.h"

#include <windows.h>

#include <cstring>
#include <mutex>
#include <string>
#include <type_traits>
#include <vector>

#include "export_guard.h"
#include "lumo_runtime.h"
#include "scoped_handle.h"
#include "test_pipe_server.h"

using rpctest::PipeConnection;
using rpctest::ServedRequest;
using rpctest::TestPipeServer;

#define LUMO_EXPORT extern "C" __declspec(dllexport)

namespace {

struct Script {
  int initResult = 0;
  bool uninitOverride = false;
  int uninitResult = 0;
  int bindResult = 1;
  int pipeInstances = 4;
  int failPipe = 0, failNotify = 0, failMsn = 0;
  int msnAvailable = 1, msnDue = 0;
};

std::mutex g_lock;
Script g_script;
LONG g_initCount = 0;
LONG g_liveObjects = 0;
LONG g_uninitCalls = 0;
LONG g_pipeCalls = 0;
std::wstring g_lastBindName;
int g_lastBindMode = 0;
INotifyCallback* g_callback = nullptr;
uint32_t g_adviseMask = 0;
struct ReplyRecord {
  int id;
  std::vector<uint8_t> bytes;
};
std::vector<ReplyRecord> g_replies;
bool g_msnOptionSet = false;
std::wstring g_msnOptionName, g_msnOptionValue;

Script CurrentScript() {
  std::lock_guard<std::mutex> guard(g_lock);
  return g_script;
}

// The reference counting and interface query every object of the runtime shares. The
// last Release deletes the object; the object's destructor does its own clean-up.
template <class Object, class Interface, const GUID& kInterfaceId>
class RuntimeObject : public Interface {
 public:
  HRESULT __stdcall QueryInterface(REFIID iid, void** object) override {
    if (!object) return E_POINTER;
    if (IsEqualGUID(iid, kInterfaceId) || IsEqualGUID(iid, IID_IUnknown)) {
      AddRef();
      *object = static_cast<Interface*>(this);
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG __stdcall AddRef() override { return InterlockedIncrement(&refs_); }
  ULONG __stdcall Release() override {
    LONG left = InterlockedDecrement(&refs_);
    if (left == 0) {
      delete static_cast<Object*>(this);
      InterlockedDecrement(&g_liveObjects);
    }
    return left;
  }

 protected:
  RuntimeObject() = default;
  ~RuntimeObject() = default;

 private:
  LONG refs_ = 1;
};

// --- pipe server -----------------------------------------------------------------------

class PipeServerObject final
    : public RuntimeObject<PipeServerObject, IPipeRpcServer, IID_IPipeRpcServer> {
 public:
  int __stdcall Slot3() override { return E_NOTIMPL; }
  void __stdcall Stop() override { server_.Stop(); }
  int __stdcall Start() override {
    if (name_.empty()) return 0;
    return server_.Start(name_, CurrentScript().pipeInstances,
                         [this](PipeConnection& c) { return Serve(c); })
               ? 1
               : 0;
  }
  int __stdcall Slot6() override { return E_NOTIMPL; }
  int __stdcall Slot7() override { return E_NOTIMPL; }
  int __stdcall Bind(const wchar_t* pipeName, int mode) override {
    int result = CurrentScript().bindResult;
    {
      std::lock_guard<std::mutex> guard(g_lock);
      g_lastBindName = pipeName ? pipeName : L"";
      g_lastBindMode = mode;
    }
    if (result != 0 && pipeName) name_ = pipeName;
    return result;
  }

 private:
  bool Serve(PipeConnection& connection) {
    ServedRequest request;
    if (!rpctest::ReadRequest(connection, request)) return false;
    uint32_t n = request.header.payloadLength;
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, n ? n : 1);
    if (!block) return false;
    if (n) {
      void* p = GlobalLock(block);
      std::memcpy(p, request.payload.data(), n);
      GlobalUnlock(block);
    }
    RpcRequestRecord record;
    record.header = request.header;
    record.payload = block;
    InterlockedIncrement(&g_pipeCalls);
    int result = callback ? callback(&record, context) : 0;

    // The reply: the header as the callback left it, and that many bytes of the block
    // it left (never more than the block holds).
    RpcCallHeader reply = record.header;
    SIZE_T size = record.payload ? GlobalSize(record.payload) : 0;
    uint32_t length = result > 0 ? static_cast<uint32_t>(result) : 0;
    if (length > size) length = static_cast<uint32_t>(size);
    reply.payloadLength = length;
    bool ok = connection.Write(&reply, sizeof reply);
    if (ok && length) {
      void* p = GlobalLock(record.payload);
      ok = p && connection.Write(p, length);
      if (p) GlobalUnlock(record.payload);
    }
    if (record.payload) GlobalFree(record.payload);
    return ok;
  }

  std::wstring name_;
  TestPipeServer server_;  // its destructor stops it: no callback outlives the object
};

// --- notification object -------------------------------------------------------------------

class NotifyServiceObject final
    : public RuntimeObject<NotifyServiceObject, INotifyService, IID_INotifyService> {
 public:
  ~NotifyServiceObject() {
    std::lock_guard<std::mutex> guard(g_lock);
    g_callback = nullptr;
  }
  int __stdcall Slot3() override { return E_NOTIMPL; }
  int __stdcall Advise(uint32_t mask, INotifyCallback* callback) override {
    std::lock_guard<std::mutex> guard(g_lock);
    g_callback = callback;
    g_adviseMask = mask;
    return 0;
  }
  int __stdcall Slot5() override { return E_NOTIMPL; }
  int __stdcall Reply(int id, const uint8_t* answer, uint32_t length) override {
    std::lock_guard<std::mutex> guard(g_lock);
    ReplyRecord r{id, {}};
    if (answer && length) r.bytes.assign(answer, answer + length);
    g_replies.push_back(std::move(r));
    return 0;
  }
};

// --- messenger add-on ---------------------------------------------------------------------------

class MsnComponentObject final
    : public RuntimeObject<MsnComponentObject, IMsnComponent, IID_IMsnComponent> {
 public:
  int __stdcall Slot3() override { return E_NOTIMPL; }
  int __stdcall Slot4() override { return E_NOTIMPL; }
  int __stdcall Slot5() override { return E_NOTIMPL; }
  int __stdcall IsAvailable() override { return CurrentScript().msnAvailable; }
  int __stdcall SetOption(const wchar_t* name, const wchar_t* value) override {
    std::lock_guard<std::mutex> guard(g_lock);
    g_msnOptionSet = true;
    g_msnOptionName = name ? name : L"";
    g_msnOptionValue = value ? value : L"";
    return 0;
  }
  int __stdcall Slot8() override { return E_NOTIMPL; }
  int __stdcall IsSuggestionDue() override { return CurrentScript().msnDue; }
};

struct NotifyCall {
  INotifyCallback* callback;
  int type, id;
  const uint8_t* payload;
  uint32_t length;
  int result;
};

DWORD WINAPI NotifyThread(void* param) {
  NotifyCall* call = static_cast<NotifyCall*>(param);
  call->result = call->callback->Notify(call->type, call->id, call->payload, call->length);
  return 0;
}

void CopyText(const std::wstring& text, wchar_t* out, int capacity) {
  if (!out || capacity <= 0) return;
  size_t n = text.size() < size_t(capacity - 1) ? text.size() : size_t(capacity - 1);
  std::wmemcpy(out, text.data(), n);
  out[n] = 0;
}

}  // namespace

// --- the runtime's exports
// -------------------------------------------------------------------------

LUMO_EXPORT int __stdcall VQCoInitialize(void*) {
  return platform::GuardedExport<int>(E_UNEXPECTED, [&]() -> int {
    int result = CurrentScript().initResult;
    if (result >= 0) InterlockedIncrement(&g_initCount);
    return result;
  });
}

LUMO_EXPORT int __stdcall VQCoCreateInstance(const GUID* classId, const GUID* interfaceId,
                                             void** object) {
  return platform::GuardedExport<int>(E_UNEXPECTED, [&]() -> int {
    if (!classId || !interfaceId || !object) return E_POINTER;
    *object = nullptr;
    Script s = CurrentScript();
    if (IsEqualGUID(*classId, CLSID_PipeRpcServer)) {
      if (s.failPipe < 0) return s.failPipe;
      if (!IsEqualGUID(*interfaceId, IID_IPipeRpcServer)) return E_NOINTERFACE;
      *object = static_cast<IPipeRpcServer*>(new PipeServerObject());
    } else if (IsEqualGUID(*classId, CLSID_NotifyService)) {
      if (s.failNotify < 0) return s.failNotify;
      if (!IsEqualGUID(*interfaceId, IID_INotifyService)) return E_NOINTERFACE;
      *object = static_cast<INotifyService*>(new NotifyServiceObject());
    } else if (IsEqualGUID(*classId, CLSID_MsnComponent)) {
      if (s.failMsn < 0) return s.failMsn;
      if (!IsEqualGUID(*interfaceId, IID_IMsnComponent)) return E_NOINTERFACE;
      *object = static_cast<IMsnComponent*>(new MsnComponentObject());
    } else {
      return CLASS_E_CLASSNOTAVAILABLE;
    }
    InterlockedIncrement(&g_liveObjects);
    return S_OK;
  });
}

// 0 only when every initialisation was matched and no object is alive.
LUMO_EXPORT int __stdcall VQCoUninitialize(void) {
  return platform::GuardedExport<int>(E_UNEXPECTED, [&]() -> int {
    InterlockedIncrement(&g_uninitCalls);
    LONG count;
    do {
      count = g_initCount;
      if (count == 0) break;
    } while (InterlockedCompareExchange(&g_initCount, count - 1, count) != count);
    Script s = CurrentScript();
    if (s.uninitOverride) return s.uninitResult;
    return (g_initCount == 0 && g_liveObjects == 0) ? 0 : 1;
  });
}

// The exports have exactly the types the loader binds them to.
static_assert(std::is_same<decltype(&VQCoInitialize), VQCoInitializeFn>::value, "VQCoInitialize");
static_assert(std::is_same<decltype(&VQCoCreateInstance), VQCoCreateInstanceFn>::value,
              "VQCoCreateInstance");
static_assert(std::is_same<decltype(&VQCoUninitialize), VQCoUninitializeFn>::value,
              "VQCoUninitialize");

// The rest of the runtime's table: bound by the loader, never called by the tray.
#define LUMO_UNUSED_EXPORT(name)                                            \
  LUMO_EXPORT int __stdcall name(void) {                                    \
    return platform::GuardedExport(E_UNEXPECTED, [] { return E_NOTIMPL; }); \
  }
LUMO_UNUSED_EXPORT(VQFreeLib)
LUMO_UNUSED_EXPORT(VQFreeLibEx)
LUMO_UNUSED_EXPORT(VQFreeUnusedLib)
LUMO_UNUSED_EXPORT(VQCanUnLoadAllLibNow)
LUMO_UNUSED_EXPORT(VQRegisterServer)
LUMO_UNUSED_EXPORT(VQUnRegisterServer)
LUMO_UNUSED_EXPORT(VQRegisterServerEx)
LUMO_UNUSED_EXPORT(VQUnRegisterServerEx)
LUMO_UNUSED_EXPORT(VQCoTaskMemAlloc)
LUMO_UNUSED_EXPORT(VQCoTaskMemFree)
LUMO_UNUSED_EXPORT(VQCoGetMalloc)
LUMO_UNUSED_EXPORT(VQCoGetLibraryPath)
LUMO_UNUSED_EXPORT(VQCoLoadLibrary)
LUMO_UNUSED_EXPORT(VQCoProgIDFromCLSID)
LUMO_UNUSED_EXPORT(VQCoBuildVersion)
LUMO_UNUSED_EXPORT(VQGetPropertyCLSID)
LUMO_UNUSED_EXPORT(VQSetCLSProperty)
LUMO_UNUSED_EXPORT(VQCoCLSIDFromProgID)
LUMO_UNUSED_EXPORT(VQFreeLibExW)
LUMO_UNUSED_EXPORT(VQRegisterServerW)
LUMO_UNUSED_EXPORT(VQRegisterServerExW)
LUMO_UNUSED_EXPORT(VQUnRegisterServerExW)
LUMO_UNUSED_EXPORT(VQCoGetLibraryPathW)
LUMO_UNUSED_EXPORT(VQCoProgIDFromCLSIDW)
LUMO_UNUSED_EXPORT(VQCoCLSIDFromProgIDW)

// --- test controls -------------------------------------------------------------------------------

LUMO_EXPORT void __stdcall LumoTest_Reset(void) {
  platform::GuardedExportVoid([&] {
    std::lock_guard<std::mutex> guard(g_lock);
    g_script = Script();
    g_initCount = 0;
    g_uninitCalls = 0;
    g_pipeCalls = 0;
    g_lastBindName.clear();
    g_lastBindMode = 0;
    g_replies.clear();
    g_msnOptionSet = false;
  });
}

LUMO_EXPORT void __stdcall LumoTest_SetInitResult(int result) {
  platform::GuardedExportVoid([&] {
    std::lock_guard<std::mutex> guard(g_lock);
    g_script.initResult = result;
  });
}

LUMO_EXPORT void __stdcall LumoTest_SetUninitResult(int enabled, int result) {
  platform::GuardedExportVoid([&] {
    std::lock_guard<std::mutex> guard(g_lock);
    g_script.uninitOverride = enabled != 0;
    g_script.uninitResult = result;
  });
}

LUMO_EXPORT void __stdcall LumoTest_FailCreate(const GUID* classId, int hr) {
  platform::GuardedExportVoid([&] {
    if (!classId) return;
    std::lock_guard<std::mutex> guard(g_lock);
    if (IsEqualGUID(*classId, CLSID_PipeRpcServer)) g_script.failPipe = hr;
    if (IsEqualGUID(*classId, CLSID_NotifyService)) g_script.failNotify = hr;
    if (IsEqualGUID(*classId, CLSID_MsnComponent)) g_script.failMsn = hr;
  });
}

LUMO_EXPORT void __stdcall LumoTest_SetBindResult(int result) {
  platform::GuardedExportVoid([&] {
    std::lock_guard<std::mutex> guard(g_lock);
    g_script.bindResult = result;
  });
}

LUMO_EXPORT void __stdcall LumoTest_SetPipeInstances(int instances) {
  platform::GuardedExportVoid([&] {
    std::lock_guard<std::mutex> guard(g_lock);
    g_script.pipeInstances = instances > 0 ? instances : 1;
  });
}

LUMO_EXPORT int __stdcall LumoTest_InitCount(void) {
  return platform::GuardedExport<int>(-1, [&]() -> int { return g_initCount; });
}
LUMO_EXPORT int __stdcall LumoTest_LiveObjects(void) {
  return platform::GuardedExport<int>(-1, [&]() -> int { return g_liveObjects; });
}
LUMO_EXPORT int __stdcall LumoTest_UninitCalls(void) {
  return platform::GuardedExport<int>(-1, [&]() -> int { return g_uninitCalls; });
}
LUMO_EXPORT int __stdcall LumoTest_PipeCalls(void) {
  return platform::GuardedExport<int>(-1, [&]() -> int { return g_pipeCalls; });
}

LUMO_EXPORT int __stdcall LumoTest_ReplyCount(void) {
  return platform::GuardedExport<int>(-1, [&]() -> int {
    std::lock_guard<std::mutex> guard(g_lock);
    return static_cast<int>(g_replies.size());
  });
}

LUMO_EXPORT int __stdcall LumoTest_LastBind(wchar_t* name, int capacity) {
  return platform::GuardedExport<int>(-1, [&]() -> int {
    std::lock_guard<std::mutex> guard(g_lock);
    CopyText(g_lastBindName, name, capacity);
    return g_lastBindMode;
  });
}

LUMO_EXPORT int __stdcall LumoTest_FireNotify(int type, int id, const uint8_t* payload,
                                              uint32_t length) {
  return platform::GuardedExport<int>(-1, [&]() -> int {
    INotifyCallback* callback;
    {
      std::lock_guard<std::mutex> guard(g_lock);
      callback = g_callback;
    }
    if (!callback) return -1;
    NotifyCall call{callback, type, id, payload, length, 0};
    platform::ScopedKernelHandle thread(CreateThread(nullptr, 0, &NotifyThread, &call, 0, nullptr));
    if (!thread) return -1;
    WaitForSingleObject(thread.get(), INFINITE);
    return call.result;
  });
}

LUMO_EXPORT int __stdcall LumoTest_GetReply(int index, int* id, uint8_t* buffer,
                                            uint32_t capacity) {
  return platform::GuardedExport<int>(-1, [&]() -> int {
    std::lock_guard<std::mutex> guard(g_lock);
    if (index < 0 || size_t(index) >= g_replies.size()) return -1;
    const ReplyRecord& r = g_replies[index];
    if (id) *id = r.id;
    if (buffer)
      std::memcpy(buffer, r.bytes.data(), r.bytes.size() < capacity ? r.bytes.size() : capacity);
    return static_cast<int>(r.bytes.size());
  });
}

LUMO_EXPORT uint32_t __stdcall LumoTest_AdviseMask(void) {
  return platform::GuardedExport<uint32_t>(0u, [&]() -> uint32_t {
    std::lock_guard<std::mutex> guard(g_lock);
    return g_adviseMask;
  });
}

LUMO_EXPORT void __stdcall LumoTest_SetMsn(int available, int due) {
  platform::GuardedExportVoid([&] {
    std::lock_guard<std::mutex> guard(g_lock);
    g_script.msnAvailable = available;
    g_script.msnDue = due;
  });
}

LUMO_EXPORT int __stdcall LumoTest_GetMsnOption(wchar_t* name, int nameCapacity, wchar_t* value,
                                                int valueCapacity) {
  return platform::GuardedExport<int>(-1, [&]() -> int {
    std::lock_guard<std::mutex> guard(g_lock);
    if (!g_msnOptionSet) return 0;
    CopyText(g_msnOptionName, name, nameCapacity);
    CopyText(g_msnOptionValue, value, valueCapacity);
    return 1;
  });
}
