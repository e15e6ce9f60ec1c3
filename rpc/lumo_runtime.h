// The binary interface of the suite's component runtime Lumo.dll and of the objects
// it makes, shared by the tray and by the test doubles of the runtime. Every export,
// object slot and callback is __stdcall. The objects start with IUnknown's three slots;
// the others are listed in vtable order, and the ones the tray never calls keep their
// place under a placeholder name.
#pragma once
#include <windows.h>
#include <unknwn.h>

#include <cstdint>

#include "rpc_header.h"

// --- exports -------------------------------------------------------------------------

extern "C" {
typedef int(__stdcall* VQCoInitializeFn)(void* reserved);
typedef int(__stdcall* VQCoCreateInstanceFn)(const GUID* classId, const GUID* interfaceId,
                                             void** object);
typedef int(__stdcall* VQCoUninitializeFn)(void);
}

// --- class and interface ids -----------------------------------------------------------

// {A3CDF4AA-FD46-46BF-B89F-6ECD83DC608E}
constexpr GUID CLSID_PipeRpcServer = {
    0xA3CDF4AA, 0xFD46, 0x46BF, {0xB8, 0x9F, 0x6E, 0xCD, 0x83, 0xDC, 0x60, 0x8E}};
// {8E548576-D5F8-4852-9759-5C0B827234D7}
constexpr GUID IID_IPipeRpcServer = {
    0x8E548576, 0xD5F8, 0x4852, {0x97, 0x59, 0x5C, 0x0B, 0x82, 0x72, 0x34, 0xD7}};
// {DFFB3D0C-50AD-4579-BF46-840F2AB5938C}
constexpr GUID CLSID_NotifyService = {
    0xDFFB3D0C, 0x50AD, 0x4579, {0xBF, 0x46, 0x84, 0x0F, 0x2A, 0xB5, 0x93, 0x8C}};
// {8689BB4B-AEC4-4393-AA3D-74D644ACF34C}
constexpr GUID IID_INotifyService = {
    0x8689BB4B, 0xAEC4, 0x4393, {0xAA, 0x3D, 0x74, 0xD6, 0x44, 0xAC, 0xF3, 0x4C}};
// {2BD8D816-B04A-44EF-9F30-F72063B66CBA}
constexpr GUID CLSID_MsnComponent = {
    0x2BD8D816, 0xB04A, 0x44EF, {0x9F, 0x30, 0xF7, 0x20, 0x63, 0xB6, 0x6C, 0xBA}};
// {A121AA2D-8CF5-44A9-BCF2-7AC3A9526387}
constexpr GUID IID_IMsnComponent = {
    0xA121AA2D, 0x8CF5, 0x44A9, {0xBC, 0xF2, 0x7A, 0xC3, 0xA9, 0x52, 0x63, 0x87}};

// --- pipe server ------------------------------------------------------------------------

// What the pipe server hands the dispatch callback for one request: the request header
// and a movable global block with the payload (at least 1 byte, even for an empty
// payload). The callback may set the error flag and may replace the block; the reply is
// the header with the callback's result as payload length, then that many bytes of the
// block.
struct RpcRequestRecord {
  RpcCallHeader header;
  HGLOBAL payload;
};
static_assert(sizeof(RpcRequestRecord) == 192, "request record: header and a 32-bit handle");

typedef int(__stdcall* RpcDispatchCallback)(RpcRequestRecord* record, void* context);

class IPipeRpcServer : public IUnknown {
 public:
  virtual int __stdcall Slot3() = 0;  // 3
  // Stops serving; returns once no callback runs any more.
  virtual void __stdcall Stop() = 0;  // 4
  virtual int __stdcall Start() = 0;  // 5
  virtual int __stdcall Slot6() = 0;  // 6
  virtual int __stdcall Slot7() = 0;  // 7
  // Non-zero on success; the tray passes its pipe name and 1.
  virtual int __stdcall Bind(const wchar_t* pipeName, int mode) = 0;  // 8

  // Public fields after the table pointer, set by the host before Start.
  void* context = nullptr;                 // +4
  RpcDispatchCallback callback = nullptr;  // +8

 protected:
  ~IPipeRpcServer() = default;
};

// --- notification object ----------------------------------------------------------------

class INotifyCallback {
 public:
  // Slot 0 is the implementation's deleting destructor in the service's view; the
  // service never calls it.
  virtual void __stdcall Destroy() = 0;  // 0
  // Called on the service's thread; the payload is valid only during the call.
  virtual int __stdcall Notify(int type, int id, const uint8_t* payload, uint32_t length) = 0;  // 1

 protected:
  ~INotifyCallback() = default;
};

class INotifyService : public IUnknown {
 public:
  virtual int __stdcall Slot3() = 0;                                               // 3
  virtual int __stdcall Advise(uint32_t typeMask, INotifyCallback* callback) = 0;  // 4
  virtual int __stdcall Slot5() = 0;                                               // 5
  // Not negative when delivered; answer may be null with length 0.
  virtual int __stdcall Reply(int id, const uint8_t* answer, uint32_t length) = 0;  // 6

 protected:
  ~INotifyService() = default;
};

// --- messenger add-on ---------------------------------------------------------------------

class IMsnComponent : public IUnknown {
 public:
  virtual int __stdcall Slot3() = 0;  // 3
  virtual int __stdcall Slot4() = 0;  // 4
  virtual int __stdcall Slot5() = 0;  // 5
  // 0: the add-on cannot be used.
  virtual int __stdcall IsAvailable() = 0;                                         // 6
  virtual int __stdcall SetOption(const wchar_t* name, const wchar_t* value) = 0;  // 7
  virtual int __stdcall Slot8() = 0;                                               // 8
  // Non-zero when the messenger suggestion is due.
  virtual int __stdcall IsSuggestionDue() = 0;  // 9

 protected:
  ~IMsnComponent() = default;
};
