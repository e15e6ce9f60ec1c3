/*
 * Turns each remote method into one request and one reply over an Endpoint. A stub supplies an
 * interface name, a signature text and its arguments to CallStub, which packs them, makes the call
 * and overwrites the same variables from the reply. ConnectNetInfo begins the sequence: it asks
 * the service for the object through a shared IRemoteLumoMgr client, then builds a KNetInfo client
 * on a separate clone of the endpoint. A returned int is the far side's result, while transport
 * and packing failures arrive as exceptions.
 */
#include "pipe_client.h"

#include <new>

// These names are visible to other sources because the header declares them extern first; a const
// at namespace scope would otherwise be local to this source.
const wchar_t kServicePipeName[] = L"\\\\.\\pipe\\ZEB-59B5689B-B5C7-4365-B50C-39CF902F5F35";
const wchar_t kNwalfrmPipeName[] = L"\\\\.\\pipe\\nwalfrm_rpc_35D19EBE-1648-4486-AE59-743DD4BCFD6B";
const wchar_t kNwaltrayPipeName[] =
    L"\\\\.\\pipe\\nwaltray_rpc_38A619E9-7E2F-4085-9C85-F78650F97DF9";

// {34B53966-744B-40C4-B6CD-C8B75F82CBB8}
const GUID CLSID_KNetInfo = {
    0x34B53966, 0x744B, 0x40C4, {0xB6, 0xCD, 0xC8, 0xB7, 0x5F, 0x82, 0xCB, 0xB8}};

namespace {

const char kLumoMgr[] = "IRemoteLumoMgr";
const char kNetInfo[] = "KNetInfo";
const char kNwalfrm[] = "IKNwalfrmService";

// Running out of memory is reported as SerializationException, so callers of a stub see the same
// type as for any other packing failure.
RpcBuffer MakeRequestBuffer(uint32_t size) {
  try {
    return RpcBuffer(size);
  } catch (const std::bad_alloc&) {
    throw SerializationException();
  }
}

// One stub: size the request, pack result and parameters, call, unpack the reply
// into the same fields. The request buffer is freed on every path.
template <class Result, class... Fields>
int CallStub(Endpoint& endpoint, const char* interfaceName, const char* signature,
             Fields&... fields) {
  // The zero only fills the result's place, because request and reply share one layout.
  // SetShieldTime(5) sends 8 bytes: 00 00 00 00 05 00 00 00.
  Result result = 0;
  uint32_t size = persist::PackSize(result, fields...);
  RpcBuffer buffer = MakeRequestBuffer(size);
  uint32_t length = persist::PackArgs(buffer.data(), size, result, fields...);
  int replied = endpoint.Call(interfaceName, signature, buffer, length, true);
  // Even a reply without parameters carries the 4-byte result, so a length of 0 cannot be a valid
  // pack.
  if (replied == 0) throw ClientInvokeException();
  // The reply is read from the same buffer object that held the request. A negative length such as
  // -1 becomes 0xFFFFFFFF, which Open turns into an empty window, so reading the result throws. If
  // the reply is cut short, the fields before the break already hold new values.
  persist::UnpackArgs(buffer.data(), static_cast<uint32_t>(replied), result, fields...);
  return static_cast<int>(result);
}

// The common shapes; by-value parameters travel in the stub's own copies.
int NoArgs(Endpoint& e, const char* sig) {
  // With no parameters the request is just the 4-byte result slot.
  return CallStub<int>(e, kNetInfo, sig);
}

// T selects the pack overload and so the wire form. The reply's echo of the value lands in this
// local copy and never reaches the caller.
template <class T>
int OneValue(Endpoint& e, const char* sig, T value) {
  return CallStub<int>(e, kNetInfo, sig, value);
}

// The caller's variable is packed as well as unpacked, so its present content travels in the
// request and it should be initialised before the call.
template <class T>
int OneOut(Endpoint& e, const char* sig, T* value) {
  return CallStub<int>(e, kNetInfo, sig, *value);
}

}  // namespace

// --- IRemoteLumoMgr ---------------------------------------------------------------

int PipeClient<IRemoteLumoMgr>::CreateRemoteInstance(VQCLSID classId, VQCLSID interfaceId,
                                                     DWORD processId) {
  // The signature is the method name followed directly by the parameter types. The request takes 4
  // + 16 + 16 + 4 = 40 bytes.
  return CallStub<int>(*endpoint_, kLumoMgr, "CreateRemoteInstanceVQCLSIDVQCLSIDDWORD", classId,
                       interfaceId, processId);
}

// --- KNetInfo -------------------------------------------------------------------------

HRESULT __stdcall PipeClient<KNetInfo>::QueryInterface(REFIID, void**) {
  // The out pointer is not written, so check the result before using it.
  return E_NOTIMPL;
}
HRESULT __stdcall PipeClient<KNetInfo>::AddRef() {
  return E_NOTIMPL;
}
// Frees nothing; deleting the client is what releases its endpoint.
HRESULT __stdcall PipeClient<KNetInfo>::Release() {
  return E_NOTIMPL;
}

int PipeClient<KNetInfo>::GetFluxInfo(std::vector<NWALFLUX>* flux) {
  // Elements already in the vector are sent too: three of them make a request of 4 + 4 + 48 = 56
  // bytes. Pass an empty vector to tell "no records" from leftovers, since a zero count does not
  // clear it.
  return OneOut(*endpoint_, "GetFluxInfovector<NWALFLUX>*", flux);
}

int PipeClient<KNetInfo>::GetProcessFluxInfo(DWORD processId, KProcFluxItemColl* items) {
  // Packing uses the base's virtual GetSize and Serialize, so the record stays opaque here. An
  // empty one gives 4 + 4 + 4 = 12 bytes with the process id.
  persist::ZebEnableSerialize& object = *items;
  return CallStub<int>(*endpoint_, kNetInfo, "GetProcessFluxInfoDWORDKProcFluxItemColl*", processId,
                       object);
}

// The answer is the call's result itself, with no out parameter, unlike GetSoundOnAttack.
int PipeClient<KNetInfo>::GetHide() {
  return NoArgs(*endpoint_, "GetHide");
}
int PipeClient<KNetInfo>::SetHide(BOOL hide) {
  // BOOL is a typedef of int, so the value packs as int while the signature keeps the declared
  // name.
  return OneValue<int>(*endpoint_, "SetHideBOOL", hide);
}
int PipeClient<KNetInfo>::GetEnableFireWall() {
  return NoArgs(*endpoint_, "GetEnableFireWall");
}
int PipeClient<KNetInfo>::SetEnableFireWall(BOOL enable) {
  return OneValue<int>(*endpoint_, "SetEnableFireWallBOOL", enable);
}
int PipeClient<KNetInfo>::GetEnableArea() {
  return NoArgs(*endpoint_, "GetEnableArea");
}
int PipeClient<KNetInfo>::SetEnableArea(BOOL enable) {
  return OneValue<int>(*endpoint_, "SetEnableAreaBOOL", enable);
}
int PipeClient<KNetInfo>::GetEnableNetwork() {
  return NoArgs(*endpoint_, "GetEnableNetwork");
}
int PipeClient<KNetInfo>::SetEnableNetwork(BOOL enable) {
  return OneValue<int>(*endpoint_, "SetEnableNetworkBOOL", enable);
}

int PipeClient<KNetInfo>::GetNetConnectInfo(KConnectInfo* info) {
  // The reply replaces the record's bytes completely, even when its count is 0.
  persist::ZebEnableSerialize& object = *info;
  return CallStub<int>(*endpoint_, kNetInfo, "GetNetConnectInfoKConnectInfo*", object);
}

int PipeClient<KNetInfo>::GetSoundOnAttack(BOOL* sound) {
  return OneOut<int>(*endpoint_, "GetSoundOnAttackBOOL*", sound);
}
int PipeClient<KNetInfo>::SetSoundOnAttack(BOOL sound) {
  return OneValue<int>(*endpoint_, "SetSoundOnAttackBOOL", sound);
}
int PipeClient<KNetInfo>::GetSoundPath(std::wstring* path) {
  // The signature names ATL::CString although a std::wstring is packed; only the text form must
  // match the declared type.
  return OneOut(*endpoint_, "GetSoundPathATL::CString*", path);
}
int PipeClient<KNetInfo>::SetSoundPath(std::wstring path) {
  // The by-value parameter is a named variable, which CallStub needs to bind its references; the
  // reply overwrites only this copy.
  return CallStub<int>(*endpoint_, kNetInfo, "SetSoundPathATL::CString", path);
}
int PipeClient<KNetInfo>::GetShieldCnt(INT* count) {
  return OneOut<int>(*endpoint_, "GetShieldCntINT*", count);
}
int PipeClient<KNetInfo>::GetAutoShieldAttacker(BOOL* autoShield) {
  return OneOut<int>(*endpoint_, "GetAutoShieldAttackerBOOL*", autoShield);
}
int PipeClient<KNetInfo>::SetAutoShieldAttacker(BOOL autoShield) {
  return OneValue<int>(*endpoint_, "SetAutoShieldAttackerBOOL", autoShield);
}
int PipeClient<KNetInfo>::GetShieldAttackCount(INT* count) {
  return OneOut<int>(*endpoint_, "GetShieldAttackCountINT*", count);
}
int PipeClient<KNetInfo>::SetShieldAttackCount(INT count) {
  return OneValue<int>(*endpoint_, "SetShieldAttackCountINT", count);
}
int PipeClient<KNetInfo>::GetShieldTime(INT* time) {
  return OneOut<int>(*endpoint_, "GetShieldTimeINT*", time);
}
int PipeClient<KNetInfo>::SetShieldTime(INT time) {
  return OneValue<int>(*endpoint_, "SetShieldTimeINT", time);
}
int PipeClient<KNetInfo>::GetEnableMsnCrypt(BOOL* enable) {
  return OneOut<int>(*endpoint_, "GetEnableMsnCryptBOOL*", enable);
}
int PipeClient<KNetInfo>::SetEnableMsnCrypt(BOOL enable) {
  return OneValue<int>(*endpoint_, "SetEnableMsnCryptBOOL", enable);
}
int PipeClient<KNetInfo>::GetAutoEnableMsnCrypt(BOOL* enable) {
  return OneOut<int>(*endpoint_, "GetAutoEnableMsnCryptBOOL*", enable);
}
int PipeClient<KNetInfo>::SetAutoEnableMsnCrypt(BOOL enable) {
  return OneValue<int>(*endpoint_, "SetAutoEnableMsnCryptBOOL", enable);
}
int PipeClient<KNetInfo>::GetTrustRep() {
  return NoArgs(*endpoint_, "GetTrustRep");
}
int PipeClient<KNetInfo>::SetTrustRep(BOOL trust) {
  return OneValue<int>(*endpoint_, "SetTrustRepBOOL", trust);
}
int PipeClient<KNetInfo>::GetUserType() {
  return NoArgs(*endpoint_, "GetUserType");
}
int PipeClient<KNetInfo>::SetUserType(DWORD type) {
  return OneValue<DWORD>(*endpoint_, "SetUserTypeDWORD", type);
}

// A DWORD result is cast to int on return, so 0xFFFFFFFF reaches the caller as -1.
int PipeClient<KNetInfo>::CheckTrustMode(std::wstring path, DWORD mode) {
  // This method's result travels as a DWORD.
  return CallStub<DWORD>(*endpoint_, kNetInfo, "CheckTrustModeATL::CStringDWORD", path, mode);
}

int PipeClient<KNetInfo>::StopProcess(ULONG processId) {
  // ULONG and DWORD are the same Windows type, so the id keeps its bits; only the signature text
  // differs.
  DWORD id = processId;
  return OneValue<DWORD>(*endpoint_, "StopProcessULONG", id);
}
int PipeClient<KNetInfo>::ClearLog() {
  return NoArgs(*endpoint_, "ClearLog");
}
int PipeClient<KNetInfo>::GetLogMaxSize(DWORD* size) {
  return OneOut<DWORD>(*endpoint_, "GetLogMaxSizeDWORD*", size);
}
int PipeClient<KNetInfo>::SetLogMaxSize(DWORD size) {
  return OneValue<DWORD>(*endpoint_, "SetLogMaxSizeDWORD", size);
}
int PipeClient<KNetInfo>::GetLogRetention(DWORD* days) {
  return OneOut<DWORD>(*endpoint_, "GetLogRetentionDWORD*", days);
}
int PipeClient<KNetInfo>::SetLogRetention(DWORD days) {
  return OneValue<DWORD>(*endpoint_, "SetLogRetentionDWORD", days);
}
int PipeClient<KNetInfo>::GetLogPageCnt(DWORD* count) {
  return OneOut<DWORD>(*endpoint_, "GetLogPageCntDWORD*", count);
}
int PipeClient<KNetInfo>::SetLogPageCnt(DWORD count) {
  return OneValue<DWORD>(*endpoint_, "SetLogPageCntDWORD", count);
}
int PipeClient<KNetInfo>::GetLogSize(DWORD* used, DWORD* total) {
  // The order must stay used, then total: both are DWORDs, so a swap would compile and exchange
  // the two values.
  return CallStub<int>(*endpoint_, kNetInfo, "GetLogSizeDWORD*DWORD*", *used, *total);
}

// --- IKNwalfrmService -----------------------------------------------------------------

int PipeClient<IKNwalfrmService>::DoQuit() {
  return CallStub<int>(*endpoint_, kNwalfrm, "DoQuit");
}

// --- ConnectNetInfo -------------------------------------------------------------------

int ConnectNetInfo(REFIID interfaceId, KNetInfo** client) {
  // Made on first use and kept for the process's life; the client owns a clone.
  static PipeEndpoint serviceEndpoint(kServicePipeName);
  // Declared after the endpoint because it clones it during its own initialisation. The static
  // endpoint itself makes no calls; it serves as the source of clones.
  static PipeClient<IRemoteLumoMgr> lumoMgr(serviceEndpoint.Clone());
  static const DWORD processId = GetCurrentProcessId();

  // An exception here leaves *client untouched, as no client has been made yet.
  int result = lumoMgr.CreateRemoteInstance(CLSID_KNetInfo, interfaceId, processId);
  // Only negative values count as refusal: 0x80004005 is negative as an int and is returned as it
  // is, while a result of 1 goes on and ends as 0.
  if (result < 0) return result;
  *client = new PipeClient<KNetInfo>(serviceEndpoint.Clone());
  return 0;
}
