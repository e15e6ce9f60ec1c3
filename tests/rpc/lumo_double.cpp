// Test double of the suite's component runtime Lumo.dll: the runtime's exports, a pipe
// server object that serves a real pipe on threads of its own and calls the host's
// dispatch callback, a notification object and a messenger add-on object.
//
// The notification object records every Reply. When the environment variable
// LUMO_DOUBLE_SERVICE_LINK names a pipe (the service double's), the object is linked to
// that service instead: once advised it fetches the service's queued notifications on a
// thread of its own and calls the callback with each, as the real service's thread does,
// and it passes every Reply on to the service, which records it (service_double.cpp).
#include "lumo_double.h"

#include <windows.h>

#include <cstring>
#include <mutex>
#include <string>
#include <type_traits>
#include <vector>

#include "export_guard.h"
#include "lumo_runtime.h"
#include "pipe_endpoint.h"
#include "scoped_handle.h"
#include "test_pipe_server.h"
#include "wire.h"

using rpctest::PipeConnection;
using rpctest::ServedRequest;
using rpctest::TestPipeServer;
using rpctest::WireReader;
using rpctest::WireWriter;

// The extern "C" part keeps C++ mangling out of the exported names, which the loader and the tests
// look up as plain strings.
#define LUMO_EXPORT extern "C" __declspec(dllexport)

namespace {

// The answers a test can set in advance. The defaults describe a runtime that works:
// initialisation gives 0, Bind gives 1, no class is refused and the messenger is available with no
// suggestion due. A fail field refuses its class only while it is negative.
struct Script {
  int initResult = 0;
  bool uninitOverride = false;
  int uninitResult = 0;
  int bindResult = 1;
  int pipeInstances = 4;
  int failPipe = 0, failNotify = 0, failMsn = 0;
  int msnAvailable = 1, msnDue = 0;
};

// Guards the script, the recorded names, options and replies, and the advised callback and mask.
// It is not recursive and callbacks may come back into Reply, so it must never be held while a
// callback runs.
std::mutex g_lock;
Script g_script;
LONG g_initCount = 0;
// Raised by VQCoCreateInstance and lowered by the last Release. It belongs to the objects
// themselves, so LumoTest_Reset leaves it alone; zeroing it with an object alive would send it to
// -1 at that object's Release.
LONG g_liveObjects = 0;
LONG g_uninitCalls = 0;
LONG g_pipeCalls = 0;
std::wstring g_lastBindName;
int g_lastBindMode = 0;
// One slot for the whole module, not owned. The latest Advise replaces it, and the destructor of a
// NotifyServiceObject empties it.
INotifyCallback* g_callback = nullptr;
uint32_t g_adviseMask = 0;
struct ReplyRecord {
  int id;
  std::vector<uint8_t> bytes;
};
std::vector<ReplyRecord> g_replies;
// Tells an option set to empty strings from no option at all, because SetOption stores a null name
// or value as an empty string.
bool g_msnOptionSet = false;
std::wstring g_msnOptionName, g_msnOptionValue;

// Hands out a copy, so the caller works on one consistent set of answers and holds no lock
// afterwards. Bind depends on that: it takes g_lock again right after this call.
Script CurrentScript() {
  std::lock_guard<std::mutex> guard(g_lock);
  return g_script;
}

// The reference counting and interface query every object of the runtime shares. The
// last Release deletes the object; the object's destructor does its own clean-up.
template <class Object, class Interface, const GUID& kInterfaceId>
class RuntimeObject : public Interface {
 public:
  // Each successful query adds a reference that the caller must release. IUnknown is accepted
  // here, while VQCoCreateInstance accepts only the class's own interface.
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
    // The new count is kept in a local because refs_ is gone once the object has been deleted.
    LONG left = InterlockedDecrement(&refs_);
    if (left == 0) {
      // The cast to the concrete class is what runs the right destructor, since the one declared
      // here is not virtual. The live count drops only after the delete, so an object still
      // waiting for its threads counts as alive and VQCoUninitialize does not answer 0 too early
      // by counting.
      delete static_cast<Object*>(this);
      InterlockedDecrement(&g_liveObjects);
    }
    return left;
  }

 protected:
  RuntimeObject() = default;
  ~RuntimeObject() = default;

 private:
  // Starts at 1: that first reference is the one VQCoCreateInstance hands to its caller, without a
  // further AddRef.
  LONG refs_ = 1;
};

// --- pipe server -----------------------------------------------------------------------

class PipeServerObject final
    : public RuntimeObject<PipeServerObject, IPipeRpcServer, IID_IPipeRpcServer> {
 public:
  int __stdcall Slot3() override { return E_NOTIMPL; }
  void __stdcall Stop() override { server_.Stop(); }
  int __stdcall Start() override {
    // Without a name from a successful Bind there is no pipe to serve, and Start answers 0.
    if (name_.empty()) return 0;
    // The instance count is read at this moment, so LumoTest_SetPipeInstances has to come before
    // Start. The handler captures this, and runs on the server's threads.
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
      // The attempt is recorded even when the script refuses it, so a test can see what the host
      // asked for.
      g_lastBindName = pipeName ? pipeName : L"";
      g_lastBindMode = mode;
    }
    // Only an accepted name is kept. With a scripted result of 0, LumoTest_LastBind still reports
    // the name, but a Start that follows finds name_ as it was before.
    if (result != 0 && pipeName) name_ = pipeName;
    return result;
  }

 private:
  // Handles one request on a server thread: the payload goes into a global memory block, the
  // callback works on that block, and what it leaves becomes the reply. False means that the
  // request could not be read, memory ran out or a write failed.
  bool Serve(PipeConnection& connection) {
    ServedRequest request;
    if (!rpctest::ReadRequest(connection, request)) return false;
    uint32_t n = request.header.payloadLength;
    // An empty request still gets a block of one byte, because a movable allocation of zero bytes
    // would give a handle with no memory behind it.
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
    // Counted before the callback is looked at, so a request that arrives with no callback set
    // counts too and gets an empty reply.
    InterlockedIncrement(&g_pipeCalls);
    // The result is the number of reply bytes; zero or a negative value means none. The callback
    // may put another block into the record, and the first one is then no longer freed here.
    int result = callback ? callback(&record, context) : 0;

    // The reply: the header as the callback left it, and that many bytes of the block
    // it left (never more than the block holds).
    RpcCallHeader reply = record.header;
    // GlobalSize may report more than was asked for, so it serves only as the upper limit of what
    // may be read. With a block of 16 bytes and a result of 100, 16 bytes are sent.
    SIZE_T size = record.payload ? GlobalSize(record.payload) : 0;
    uint32_t length = result > 0 ? static_cast<uint32_t>(result) : 0;
    if (length > size) length = static_cast<uint32_t>(size);
    // Set after the callback, replacing whatever length it left in the header, so that the header
    // agrees with the bytes that follow.
    reply.payloadLength = length;
    bool ok = connection.Write(&reply, sizeof reply);
    if (ok && length) {
      void* p = GlobalLock(record.payload);
      ok = p && connection.Write(p, length);
      if (p) GlobalUnlock(record.payload);
    }
    // Frees the block the callback left, whether it is the original or a replacement. A callback
    // that frees the block itself must set the field to null.
    if (record.payload) GlobalFree(record.payload);
    return ok;
  }

  // Empty until a Bind succeeds, which is what Start tests.
  std::wstring name_;
  TestPipeServer server_;  // its destructor stops it: no callback outlives the object
};

// --- notification object -------------------------------------------------------------------

// The pipe of the service the object is linked to; empty: no link.
std::wstring ServiceLinkPipe() {
  wchar_t name[256] = L"";
  DWORD n = GetEnvironmentVariableW(L"LUMO_DOUBLE_SERVICE_LINK", name, 256);
  // The call returns the length without the terminator when the value fits, the needed size when
  // it does not, and 0 when the variable is absent. A name of 255 characters is therefore the
  // longest accepted; a longer one counts as no link.
  return n > 0 && n < 256 ? std::wstring(name, n) : std::wstring();
}

// One call on the service's test interface; the reply bytes, or false when the
// service could not be reached.
bool LinkCall(const std::wstring& pipe, const char* signature, const std::vector<uint8_t>& request,
              std::vector<uint8_t>* reply) {
  try {
    PipeEndpoint endpoint(pipe.c_str(), 2000);
    // The buffer gets at least one byte even for an empty request; the real request size is passed
    // to Call separately.
    RpcBuffer buffer(request.empty() ? 1 : uint32_t(request.size()));
    if (!request.empty()) std::memcpy(buffer.data(), request.data(), request.size());
    int n = endpoint.Call("ZebTestNotify", signature, buffer, uint32_t(request.size()), true);
    // A result of zero or below gives an empty reply and still counts as success, so a caller that
    // expects fields has to check the length. On failure the caller's vector may be left
    // untouched.
    if (reply) reply->assign(buffer.data(), buffer.data() + (n > 0 ? n : 0));
    return true;
  } catch (...) {
    // Any exception becomes false here, so a missing service does not end the notification thread
    // or reach the host through Advise or Reply.
    return false;
  }
}

// Waits for the thread while letting messages sent to this thread's windows through:
// the link's thread may be inside the callback, waiting in SendMessageW for us.
void WaitPumpingSent(HANDLE thread) {
  for (;;) {
    DWORD r = MsgWaitForMultipleObjects(1, &thread, FALSE, INFINITE, QS_SENDMESSAGE);
    // The value WAIT_OBJECT_0 + 1 means that a sent message is waiting. Everything else ends the
    // loop, both the thread's end and a failed wait, which would otherwise repeat for ever.
    if (r != WAIT_OBJECT_0 + 1) return;
    MSG msg;
    // PeekMessageW delivers the pending sent messages itself, inside the call. Nothing is taken
    // from the queue, so posted messages stay there for the thread's own loop.
    PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
  }
}

class NotifyServiceObject final
    : public RuntimeObject<NotifyServiceObject, INotifyService, IID_INotifyService> {
 public:
  // The environment is read once per object, so the variable must be set before the object is
  // created.
  NotifyServiceObject() : link_(ServiceLinkPipe()) {}
  ~NotifyServiceObject() {
    {
      // The lock is released before the wait below: the link's thread takes it to fetch the
      // callback, and holding it here could block both threads.
      std::lock_guard<std::mutex> guard(g_lock);
      g_callback = nullptr;
    }
    if (thread_) {
      // The thread uses this object's members, so the object may not go away before the thread has
      // ended. The event ends the loop after the current round, including a notification being
      // delivered.
      SetEvent(stop_.get());
      WaitPumpingSent(thread_.get());
    }
  }
  int __stdcall Slot3() override { return E_NOTIMPL; }
  int __stdcall Advise(uint32_t mask, INotifyCallback* callback) override {
    {
      std::lock_guard<std::mutex> guard(g_lock);
      // Stored before the service is told and before the thread starts, so the first notification
      // fetched already finds its callback.
      g_callback = callback;
      g_adviseMask = mask;
    }
    if (!link_.empty()) {
      LinkCall(link_, "Advise", WireWriter().U32(mask).bytes, nullptr);
      // A second Advise replaces the callback and mask and informs the service again, but keeps
      // the running thread.
      if (!thread_) {
        // Manual reset, because a wait in DeliverNext may see the signal first and the loop in
        // Pump must still find it set. It exists before the thread does, since Pump tests it at
        // once.
        stop_.reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
        thread_.reset(CreateThread(nullptr, 0, &NotifyServiceObject::Pump, this, 0, nullptr));
      }
    }
    return 0;
  }
  int __stdcall Slot5() override { return E_NOTIMPL; }
  // Records and returns at once; it never waits for the notifying thread, which may be
  // blocked in the tray while the tray answers.
  int __stdcall Reply(int id, const uint8_t* answer, uint32_t length) override {
    return platform::GuardedExport<int>(E_OUTOFMEMORY, [&]() -> int {
      ReplyRecord r{id, {}};
      // A null answer and an empty one both end up as a record with no bytes.
      if (answer && length) r.bytes.assign(answer, answer + length);
      if (!link_.empty()) {
        // The service keeps the record; this process holds nothing for it.
        WireWriter w;
        // The second number tells the service what the bytes alone cannot: 0 for an answer that
        // was given, even an empty one, and 1 for a null answer.
        w.U32(uint32_t(id)).U32(answer ? 0 : 1).Bytes(r.bytes.data(), r.bytes.size());
        LinkCall(link_, "Reply", w.bytes, nullptr);
        return 0;
      }
      // Reached only without a link, so LumoTest_ReplyCount and LumoTest_GetReply see just the
      // replies of unlinked objects.
      std::lock_guard<std::mutex> guard(g_lock);
      g_replies.push_back(std::move(r));
      return 0;
    });
  }

 private:
  // The service's notification thread: fetch, deliver, report, until stopped.
  static DWORD WINAPI Pump(void* param) {
    // The raw pointer stays valid because the destructor waits for this thread.
    NotifyServiceObject* self = static_cast<NotifyServiceObject*>(param);
    // A wait of zero only tests the event. Each round has its own guard, apart from the loop.
    while (WaitForSingleObject(self->stop_.get(), 0) == WAIT_TIMEOUT)
      platform::GuardedExportVoid([self] { self->DeliverNext(); });
    return 0;
  }

  // One fetch from the service and, when it had something, its delivery.
  void DeliverNext() {
    std::vector<uint8_t> reply;
    if (!LinkCall(link_, "Next", WireWriter().U32(200).bytes, &reply)) {
      WaitForSingleObject(stop_.get(), 100);  // the service is not there (yet)
      return;
    }
    WireReader in(reply);
    uint32_t sequence, type, id;
    // A reply too short for the three numbers carries no notification, and the round ends without
    // a report to the service.
    if (!in.U32(sequence) || !in.U32(type) || !in.U32(id)) return;
    // The payload belongs to this thread for the duration of the call, as the service's
    // does.
    std::vector<uint8_t> payload(reply.begin() + 12, reply.end());
    // Copied out under the lock and called without it, as the callback may answer through Reply,
    // which takes the same lock.
    INotifyCallback* callback;
    {
      std::lock_guard<std::mutex> guard(g_lock);
      callback = g_callback;
    }
    // Reported when no callback is advised, so the service still gets its answer for this sequence
    // number.
    int result = -1;
    if (callback)
      result = callback->Notify(int(type), int(id), payload.empty() ? nullptr : payload.data(),
                                uint32_t(payload.size()));
    // Sent only after Notify has returned, with the sequence number that came with the
    // notification, so the service can match the result to it.
    LinkCall(link_, "Done", WireWriter().U32(sequence).U32(uint32_t(result)).bytes, nullptr);
  }

  // Fixed at construction. When it is empty, Advise starts no thread and Reply records in this
  // process.
  std::wstring link_;
  platform::ScopedKernelHandle stop_;
  platform::ScopedKernelHandle thread_;
};

// --- messenger add-on ---------------------------------------------------------------------------

class MsnComponentObject final
    : public RuntimeObject<MsnComponentObject, IMsnComponent, IID_IMsnComponent> {
 public:
  int __stdcall Slot3() override { return E_NOTIMPL; }
  int __stdcall Slot4() override { return E_NOTIMPL; }
  int __stdcall Slot5() override { return E_NOTIMPL; }
  // Read from the script at each call, so LumoTest_SetMsn also changes the answers of an object
  // that already exists.
  int __stdcall IsAvailable() override { return CurrentScript().msnAvailable; }
  int __stdcall SetOption(const wchar_t* name, const wchar_t* value) override {
    // The option is kept in the module rather than in the object, so a test can still read it
    // after the object's release. A later call overwrites it.
    std::lock_guard<std::mutex> guard(g_lock);
    g_msnOptionSet = true;
    g_msnOptionName = name ? name : L"";
    g_msnOptionValue = value ? value : L"";
    return 0;
  }
  int __stdcall Slot8() override { return E_NOTIMPL; }
  int __stdcall IsSuggestionDue() override { return CurrentScript().msnDue; }
};

// One notification on its way to NotifyThread. It lives on the stack of LumoTest_FireNotify, which
// waits for the thread before it reads the result.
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

// The capacity counts characters including the terminator, and longer text is cut: "True" with a
// capacity of 4 arrives as "Tru". A null buffer or a capacity below 1 leaves the output alone.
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
    // A negative scripted result is a failed initialisation and needs no matching
    // VQCoUninitialize, so it is not counted.
    if (result >= 0) InterlockedIncrement(&g_initCount);
    return result;
  });
}

// A scripted refusal is tested before the interface, so it wins even when the interface is wrong
// too. The object pointer is null after each refusal that comes past the argument check.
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
    // Counted only once an object exists; refusals return earlier and leave the number unchanged.
    InterlockedIncrement(&g_liveObjects);
    return S_OK;
  });
}

// 0 only when every initialisation was matched and no object is alive.
LUMO_EXPORT int __stdcall VQCoUninitialize(void) {
  return platform::GuardedExport<int>(E_UNEXPECTED, [&]() -> int {
    InterlockedIncrement(&g_uninitCalls);
    LONG count;
    // Takes one initialisation off but never goes below zero. If another thread changed the count
    // between the read and the exchange, the loop tries again with the new value.
    do {
      count = g_initCount;
      if (count == 0) break;
    } while (InterlockedCompareExchange(&g_initCount, count - 1, count) != count);
    Script s = CurrentScript();
    // The scripted answer comes after the counting, so a call under an override still uses up one
    // initialisation.
    if (s.uninitOverride) return s.uninitResult;
    // For example, after two initialisations with one object alive, the first call leaves a count
    // of 1 and answers 1; once the object is released, the second call answers 0.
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
// These names only have to be found; a call answers E_NOTIMPL. Together with the three exports
// above they make the 28 names that runtime_test.cpp expects to be bound.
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
  // Restores the default script and clears the records. The live object count, the callback and
  // the mask stay, because they belong to objects that may still exist. The option's text stays as
  // well, hidden by its cleared flag.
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
    // Counting goes on while the override is active, so switching it off gives an answer based on
    // all calls made until then.
    g_script.uninitOverride = enabled != 0;
    g_script.uninitResult = result;
  });
}

LUMO_EXPORT void __stdcall LumoTest_FailCreate(const GUID* classId, int hr) {
  platform::GuardedExportVoid([&] {
    if (!classId) return;
    std::lock_guard<std::mutex> guard(g_lock);
    // An unknown class changes nothing, and a positive value refuses nothing because only negative
    // ones are tested.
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
    // Values below 1 become 1, so a later Start asks for at least one instance.
    g_script.pipeInstances = instances > 0 ? instances : 1;
  });
}

// This counter and the next three are read without g_lock, which does not guard their updates, so
// a test gets the value of the moment.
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
    // A null name is allowed when only the mode is wanted.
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
      // The lock is given up before the notification, because the callback may call Reply, which
      // needs it.
      callback = g_callback;
    }
    if (!callback) return -1;
    NotifyCall call{callback, type, id, payload, length, 0};
    platform::ScopedKernelHandle thread(CreateThread(nullptr, 0, &NotifyThread, &call, 0, nullptr));
    if (!thread) return -1;
    // This wait lets no sent messages through, unlike WaitPumpingSent. Call it from a thread that
    // owns no window the callback sends messages to.
    WaitForSingleObject(thread.get(), INFINITE);
    return call.result;
  });
}

LUMO_EXPORT int __stdcall LumoTest_GetReply(int index, int* id, uint8_t* buffer,
                                            uint32_t capacity) {
  return platform::GuardedExport<int>(-1, [&]() -> int {
    std::lock_guard<std::mutex> guard(g_lock);
    // Replies are numbered from 0 in the order they were recorded.
    if (index < 0 || size_t(index) >= g_replies.size()) return -1;
    const ReplyRecord& r = g_replies[index];
    if (id) *id = r.id;
    if (buffer)
      std::memcpy(buffer, r.bytes.data(), r.bytes.size() < capacity ? r.bytes.size() : capacity);
    // Returns the full length even when less was copied: a reply of 3 bytes read with a capacity
    // of 2 copies 2 and returns 3.
    return static_cast<int>(r.bytes.size());
  });
}

LUMO_EXPORT uint32_t __stdcall LumoTest_AdviseMask(void) {
  return platform::GuardedExport<uint32_t>(0u, [&]() -> uint32_t {
    std::lock_guard<std::mutex> guard(g_lock);
    // Keeps the last advised value after the object is released.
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
    // The caller's buffers are untouched in this case.
    if (!g_msnOptionSet) return 0;
    CopyText(g_msnOptionName, name, nameCapacity);
    CopyText(g_msnOptionValue, value, valueCapacity);
    return 1;
  });
}
