// Client stubs of the remote interfaces the tray calls: the firewall service's
// IRemoteLumoMgr and KNetInfo, and the main window program's IKNwalfrmService.
// Every stub makes one two-way call on a connection of its own and throws the
// framework's exceptions on failure.
#pragma once
#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "persist.h"
#include "pipe_endpoint.h"

extern const wchar_t kServicePipeName[];   // the firewall service
extern const wchar_t kNwalfrmPipeName[];   // the firewall's main window program
extern const wchar_t kNwaltrayPipeName[];  // the tray's own server

// The service's KNetInfo object, asked for through IRemoteLumoMgr.
extern const GUID CLSID_KNetInfo;

// Records of the service, carried as they are: u32 byte count, then the bytes.
class KConnectInfo : public persist::OpaqueBlob {};
class KProcFluxItemColl : public persist::OpaqueBlob {};

class IRemoteLumoMgr {
 public:
  virtual int CreateRemoteInstance(VQCLSID classId, VQCLSID interfaceId, DWORD processId) = 0;
  virtual ~IRemoteLumoMgr() = default;
};

// Pointer parameters must point at the caller's variables; they receive the reply's
// values whatever the result (a zero-length text or count leaves them as they were).
// Strings stand for ATL::CString (UTF-16).
class KNetInfo {
 public:
  virtual HRESULT __stdcall QueryInterface(REFIID iid, void** object) = 0;  // 0
  virtual HRESULT __stdcall AddRef() = 0;                                   // 1
  virtual HRESULT __stdcall Release() = 0;                                  // 2
  virtual int GetFluxInfo(std::vector<NWALFLUX>* flux) = 0;                 // 3
  virtual int GetProcessFluxInfo(DWORD processId, KProcFluxItemColl* items) = 0;
  virtual int GetHide() = 0;  // 5
  virtual int SetHide(BOOL hide) = 0;
  virtual int GetEnableFireWall() = 0;             // 7
  virtual int SetEnableFireWall(BOOL enable) = 0;  // 8
  virtual int GetEnableArea() = 0;
  virtual int SetEnableArea(BOOL enable) = 0;  // 10
  virtual int GetEnableNetwork() = 0;
  virtual int SetEnableNetwork(BOOL enable) = 0;
  virtual int GetNetConnectInfo(KConnectInfo* info) = 0;
  virtual int GetSoundOnAttack(BOOL* sound) = 0;
  virtual int SetSoundOnAttack(BOOL sound) = 0;  // 15
  virtual int GetSoundPath(std::wstring* path) = 0;
  virtual int SetSoundPath(std::wstring path) = 0;
  virtual int GetShieldCnt(INT* count) = 0;
  virtual int GetAutoShieldAttacker(BOOL* autoShield) = 0;
  virtual int SetAutoShieldAttacker(BOOL autoShield) = 0;  // 20
  virtual int GetShieldAttackCount(INT* count) = 0;
  virtual int SetShieldAttackCount(INT count) = 0;
  virtual int GetShieldTime(INT* time) = 0;
  virtual int SetShieldTime(INT time) = 0;
  virtual int GetEnableMsnCrypt(BOOL* enable) = 0;  // 25
  virtual int SetEnableMsnCrypt(BOOL enable) = 0;
  virtual int GetAutoEnableMsnCrypt(BOOL* enable) = 0;
  virtual int SetAutoEnableMsnCrypt(BOOL enable) = 0;
  virtual int GetTrustRep() = 0;
  virtual int SetTrustRep(BOOL trust) = 0;  // 30
  virtual int GetUserType() = 0;
  virtual int SetUserType(DWORD type) = 0;
  virtual int CheckTrustMode(std::wstring path, DWORD mode) = 0;
  virtual int StopProcess(ULONG processId) = 0;
  virtual int ClearLog() = 0;  // 35
  virtual int GetLogMaxSize(DWORD* size) = 0;
  virtual int SetLogMaxSize(DWORD size) = 0;
  virtual int GetLogRetention(DWORD* days) = 0;
  virtual int SetLogRetention(DWORD days) = 0;
  virtual int GetLogPageCnt(DWORD* count) = 0;  // 40
  virtual int SetLogPageCnt(DWORD count) = 0;
  virtual int GetLogSize(DWORD* used, DWORD* total) = 0;  // 42
  // After the interface's slots, so deleting a client through KNetInfo* is defined.
  virtual ~KNetInfo() = default;
};

class IKNwalfrmService {
 public:
  virtual int DoQuit() = 0;
  virtual ~IKNwalfrmService() = default;
};

template <class Interface>
class PipeClient;

template <>
class PipeClient<IRemoteLumoMgr> : public IRemoteLumoMgr {
 public:
  // Takes ownership of the endpoint (a clone).
  explicit PipeClient(Endpoint* endpoint) : endpoint_(endpoint) {}
  PipeClient(const PipeClient&) = delete;
  PipeClient& operator=(const PipeClient&) = delete;

  int CreateRemoteInstance(VQCLSID classId, VQCLSID interfaceId, DWORD processId) override;

 private:
  std::unique_ptr<Endpoint> endpoint_;
};

template <>
class PipeClient<KNetInfo> : public KNetInfo {
 public:
  explicit PipeClient(Endpoint* endpoint) : endpoint_(endpoint) {}
  PipeClient(const PipeClient&) = delete;
  PipeClient& operator=(const PipeClient&) = delete;

  // Local only; the client has no reference count. The owner deletes it.
  HRESULT __stdcall QueryInterface(REFIID iid, void** object) override;
  HRESULT __stdcall AddRef() override;
  HRESULT __stdcall Release() override;

  int GetFluxInfo(std::vector<NWALFLUX>* flux) override;
  int GetProcessFluxInfo(DWORD processId, KProcFluxItemColl* items) override;
  int GetHide() override;
  int SetHide(BOOL hide) override;
  int GetEnableFireWall() override;
  int SetEnableFireWall(BOOL enable) override;
  int GetEnableArea() override;
  int SetEnableArea(BOOL enable) override;
  int GetEnableNetwork() override;
  int SetEnableNetwork(BOOL enable) override;
  int GetNetConnectInfo(KConnectInfo* info) override;
  int GetSoundOnAttack(BOOL* sound) override;
  int SetSoundOnAttack(BOOL sound) override;
  int GetSoundPath(std::wstring* path) override;
  int SetSoundPath(std::wstring path) override;
  int GetShieldCnt(INT* count) override;
  int GetAutoShieldAttacker(BOOL* autoShield) override;
  int SetAutoShieldAttacker(BOOL autoShield) override;
  int GetShieldAttackCount(INT* count) override;
  int SetShieldAttackCount(INT count) override;
  int GetShieldTime(INT* time) override;
  int SetShieldTime(INT time) override;
  int GetEnableMsnCrypt(BOOL* enable) override;
  int SetEnableMsnCrypt(BOOL enable) override;
  int GetAutoEnableMsnCrypt(BOOL* enable) override;
  int SetAutoEnableMsnCrypt(BOOL enable) override;
  int GetTrustRep() override;
  int SetTrustRep(BOOL trust) override;
  int GetUserType() override;
  int SetUserType(DWORD type) override;
  int CheckTrustMode(std::wstring path, DWORD mode) override;
  int StopProcess(ULONG processId) override;
  int ClearLog() override;
  int GetLogMaxSize(DWORD* size) override;
  int SetLogMaxSize(DWORD size) override;
  int GetLogRetention(DWORD* days) override;
  int SetLogRetention(DWORD days) override;
  int GetLogPageCnt(DWORD* count) override;
  int SetLogPageCnt(DWORD count) override;
  int GetLogSize(DWORD* used, DWORD* total) override;

 private:
  std::unique_ptr<Endpoint> endpoint_;
};

template <>
class PipeClient<IKNwalfrmService> : public IKNwalfrmService {
 public:
  explicit PipeClient(Endpoint* endpoint) : endpoint_(endpoint) {}
  PipeClient(const PipeClient&) = delete;
  PipeClient& operator=(const PipeClient&) = delete;

  int DoQuit() override;

 private:
  std::unique_ptr<Endpoint> endpoint_;
};

// Asks the service for its KNetInfo object. 0: *client holds a new client the caller
// deletes; negative: the service's refusal, *client untouched. Transport failures
// propagate as exceptions.
int ConnectNetInfo(REFIID interfaceId, KNetInfo** client);
