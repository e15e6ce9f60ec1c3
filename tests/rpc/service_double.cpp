// Test double of the firewall service: serves IRemoteLumoMgr and KNetInfo on the
// service's pipe from a scripted state, and keeps a record of every request.
//   rpc_service_double.exe --ready <event> [--instances n]
// Scripting and the record go over the same pipe through the control interface
// "ZebTestCtl": "Set" (payload: key=value lines), "Reset", "Record" (reply: the record
// text), "Shutdown".
//
// It is also the sending side of the service's notifications. A test queues them with
// "ZebTestCtl"/"Notify" and reads back what the tray answered; the notification object
// of the Lumo.dll double, inside the tray, fetches them and returns the answers through
// the interface "ZebTestNotify" (see NotifyLink below and lumo_double.cpp).
//   ZebTestCtl "Notify"   in: u32 type, i32 id, the payload bytes   out: u32 sequence
//   ZebTestCtl "Notified" out: u32 delivered, u32 adviseCount, u32 mask, i32 last result,
//                         u32 number of answers
//   ZebTestCtl "Echo"     out: the payload as it came (a raw call of any size)
//   ZebTestCtl "Replies"  out: u32 count; per answer: i32 id, u32 null flag, u32 length,
//                         the bytes
//   ZebTestNotify "Advise" in: u32 mask                  out: u32 0
//   ZebTestNotify "Next"   in: u32 wait in ms            out: nothing, or u32 sequence,
//                                                         u32 type, i32 id, the payload
//   ZebTestNotify "Done"   in: u32 sequence, i32 result  out: u32 0
//   ZebTestNotify "Reply"  in: i32 id, u32 null flag, the bytes  out: u32 0
#include <windows.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "test_pipe_server.h"
#include "text.h"
#include "wire.h"

using namespace rpctest;

namespace {

const wchar_t kPipe[] = L"\\\\.\\pipe\\ZEB-59B5689B-B5C7-4365-B50C-39CF902F5F35";

std::mutex g_lock;
std::map<std::string, std::string> g_state;
std::string g_record;

// The notifications waiting for the tray, and what came back. Guarded by g_lock.
struct QueuedNotification {
  uint32_t sequence;
  uint32_t type;
  int32_t id;
  std::vector<uint8_t> payload;
};
struct RecordedReply {
  int32_t id;
  uint32_t isNull;
  std::vector<uint8_t> bytes;
};
std::deque<QueuedNotification> g_queue;
std::condition_variable g_queued;
uint32_t g_sequence = 0;
uint32_t g_delivered = 0;
uint32_t g_adviseCount = 0;
uint32_t g_adviseMask = 0;
int32_t g_lastResult = 0;
std::vector<RecordedReply> g_replies;

std::string Get(const std::string& key, const std::string& fallback = "") {
  auto it = g_state.find(key);
  return it == g_state.end() ? fallback : it->second;
}

uint32_t Num(const std::string& key, uint32_t fallback = 0) {
  auto it = g_state.find(key);
  if (it == g_state.end() || it->second.empty()) return fallback;
  return static_cast<uint32_t>(std::strtoll(it->second.c_str(), nullptr, 0));
}

void SetNum(const std::string& key, uint32_t v) {
  g_state[key] = std::to_string(v);
}

std::u16string FromUtf8(const std::string& s) {
  std::wstring w = Utf8ToWide(s);
  return std::u16string(w.begin(), w.end());
}

std::string ToUtf8(const std::u16string& s) {
  return WideToUtf8(std::wstring(s.begin(), s.end()));
}

// Value getters without parameters: the result is the value.
const std::map<std::string, std::string> kValueGetters = {
    {"GetHide", "Hide"},
    {"GetEnableFireWall", "EnableFireWall"},
    {"GetEnableArea", "EnableArea"},
    {"GetEnableNetwork", "EnableNetwork"},
    {"GetTrustRep", "TrustRep"},
    {"GetUserType", "UserType"},
};
// One 4-byte value by value: stored, echoed back, result = status.
const std::map<std::string, std::string> kSetters = {
    {"SetHideBOOL", "Hide"},
    {"SetEnableFireWallBOOL", "EnableFireWall"},
    {"SetEnableAreaBOOL", "EnableArea"},
    {"SetEnableNetworkBOOL", "EnableNetwork"},
    {"SetSoundOnAttackBOOL", "SoundOnAttack"},
    {"SetAutoShieldAttackerBOOL", "AutoShieldAttacker"},
    {"SetShieldAttackCountINT", "ShieldAttackCount"},
    {"SetShieldTimeINT", "ShieldTime"},
    {"SetEnableMsnCryptBOOL", "EnableMsnCrypt"},
    {"SetAutoEnableMsnCryptBOOL", "AutoEnableMsnCrypt"},
    {"SetTrustRepBOOL", "TrustRep"},
    {"SetUserTypeDWORD", "UserType"},
    {"StopProcessULONG", "StoppedProcess"},
    {"SetLogMaxSizeDWORD", "LogMaxSize"},
    {"SetLogRetentionDWORD", "LogRetention"},
    {"SetLogPageCntDWORD", "LogPageCnt"},
};
// One pointed-to 4-byte value: result = status, the value comes back.
const std::map<std::string, std::string> kOutGetters = {
    {"GetSoundOnAttackBOOL*", "SoundOnAttack"},
    {"GetShieldCntINT*", "ShieldCnt"},
    {"GetAutoShieldAttackerBOOL*", "AutoShieldAttacker"},
    {"GetShieldAttackCountINT*", "ShieldAttackCount"},
    {"GetShieldTimeINT*", "ShieldTime"},
    {"GetEnableMsnCryptBOOL*", "EnableMsnCrypt"},
    {"GetAutoEnableMsnCryptBOOL*", "AutoEnableMsnCrypt"},
    {"GetLogMaxSizeDWORD*", "LogMaxSize"},
    {"GetLogRetentionDWORD*", "LogRetention"},
    {"GetLogPageCntDWORD*", "LogPageCnt"},
};

// Builds the reply pack for a KNetInfo request; false when the request pack does not
// have exactly the layout of its signature.
bool AnswerNetInfo(const std::string& sig, const std::vector<uint8_t>& request, WireWriter& reply,
                   bool& known) {
  WireReader in(request);
  uint32_t result = 0;
  known = true;
  if (!in.U32(result)) return false;
  uint32_t status = Num("status", 0);
  auto scripted = g_state.find("result." + sig);
  if (scripted != g_state.end()) status = Num("result." + sig);

  if (auto it = kValueGetters.find(sig); it != kValueGetters.end()) {
    if (!in.AtEnd()) return false;
    uint32_t value = scripted != g_state.end() ? status : Num(it->second);
    reply.U32(value);
    return true;
  }
  if (sig == "ClearLog") {
    if (!in.AtEnd()) return false;
    SetNum("LogCleared", Num("LogCleared") + 1);
    reply.U32(status);
    return true;
  }
  if (auto it = kSetters.find(sig); it != kSetters.end()) {
    uint32_t v;
    if (!in.U32(v) || !in.AtEnd()) return false;
    SetNum(it->second, v);
    reply.U32(status).U32(v);
    return true;
  }
  if (auto it = kOutGetters.find(sig); it != kOutGetters.end()) {
    uint32_t v;
    if (!in.U32(v) || !in.AtEnd()) return false;
    reply.U32(status).U32(Num(it->second));
    return true;
  }
  if (sig == "GetLogSizeDWORD*DWORD*") {
    uint32_t a, b;
    if (!in.U32(a) || !in.U32(b) || !in.AtEnd()) return false;
    reply.U32(status).U32(Num("LogSizeUsed")).U32(Num("LogSizeTotal"));
    return true;
  }
  if (sig == "SetSoundPathATL::CString") {
    std::u16string path;
    if (!in.Str(path) || !in.AtEnd()) return false;
    g_state["SoundPath"] = ToUtf8(path);
    reply.U32(status).Str(path);
    return true;
  }
  if (sig == "GetSoundPathATL::CString*") {
    std::u16string current;
    if (!in.Str(current) || !in.AtEnd()) return false;
    g_state["SoundPathSent"] = ToUtf8(current);
    reply.U32(status).Str(FromUtf8(Get("SoundPath")));
    return true;
  }
  if (sig == "CheckTrustModeATL::CStringDWORD") {
    std::u16string path;
    uint32_t mode;
    if (!in.Str(path) || !in.U32(mode) || !in.AtEnd()) return false;
    // Unscripted, the answer depends on both arguments, so a mixed-up reply shows.
    uint32_t answer = scripted != g_state.end() ? status : mode ^ (uint32_t(path.size()) << 16);
    reply.U32(answer).Str(path).U32(mode);
    return true;
  }
  if (sig == "GetFluxInfovector<NWALFLUX>*") {
    uint32_t n;
    if (!in.U32(n)) return false;
    for (uint32_t i = 0; i < n; ++i) {
      uint8_t element[16];
      if (!in.Bytes(element, 16)) return false;
    }
    if (!in.AtEnd()) return false;
    std::vector<uint8_t> flux = Unhex(Get("Flux"));
    reply.U32(status).U32(uint32_t(flux.size() / 16)).Bytes(flux.data(), flux.size() / 16 * 16);
    return true;
  }
  if (sig == "GetNetConnectInfoKConnectInfo*") {
    std::vector<uint8_t> current;
    if (!in.Blob(current) || !in.AtEnd()) return false;
    reply.U32(status).Blob(Unhex(Get("ConnectInfo")));
    return true;
  }
  if (sig == "GetProcessFluxInfoDWORDKProcFluxItemColl*") {
    uint32_t pid;
    std::vector<uint8_t> current;
    if (!in.U32(pid) || !in.Blob(current) || !in.AtEnd()) return false;
    std::vector<uint8_t> items = Unhex(Get("ProcFlux"));
    if (g_state.find("ProcFlux") == g_state.end()) {
      // Unscripted: a record derived from the process id.
      WireWriter derived;
      derived.U32(pid).U32(~pid);
      items = derived.bytes;
    }
    reply.U32(status).U32(pid).Blob(items);
    return true;
  }
  known = false;
  return true;
}

bool AnswerLumoMgr(const std::vector<uint8_t>& request, WireWriter& reply) {
  WireReader in(request);
  uint32_t result, pid;
  uint8_t clsid[16], iid[16];
  if (!in.U32(result) || !in.Bytes(clsid, 16) || !in.Bytes(iid, 16) || !in.U32(pid) || !in.AtEnd())
    return false;
  reply.U32(Num("CreateResult", 0)).Bytes(clsid, 16).Bytes(iid, 16).U32(pid);
  SetNum("CreateCount", Num("CreateCount") + 1);
  return true;
}

void Control(const std::string& sig, const std::vector<uint8_t>& payload,
             std::vector<uint8_t>& out) {
  if (sig == "Set") {
    std::string text(payload.begin(), payload.end());
    size_t start = 0;
    while (start < text.size()) {
      size_t end = text.find('\n', start);
      if (end == std::string::npos) end = text.size();
      std::string line = text.substr(start, end - start);
      size_t eq = line.find('=');
      if (eq != std::string::npos) g_state[line.substr(0, eq)] = line.substr(eq + 1);
      start = end + 1;
    }
  } else if (sig == "Reset") {
    g_state.clear();
    g_record.clear();
    g_queue.clear();
    g_replies.clear();
    g_delivered = 0;
    g_sequence = 0;
    g_lastResult = 0;
  } else if (sig == "Notify") {
    WireReader in(payload);
    QueuedNotification n;
    uint32_t id = 0;
    if (!in.U32(n.type) || !in.U32(id)) {
      out.clear();
      return;
    }
    n.id = static_cast<int32_t>(id);
    n.payload.assign(payload.begin() + 8, payload.end());
    n.sequence = ++g_sequence;
    g_queue.push_back(std::move(n));
    g_queued.notify_all();
    out = WireWriter().U32(g_sequence).bytes;
    return;
  } else if (sig == "Notified") {
    out = WireWriter()
              .U32(g_delivered)
              .U32(g_adviseCount)
              .U32(g_adviseMask)
              .U32(static_cast<uint32_t>(g_lastResult))
              .U32(static_cast<uint32_t>(g_replies.size()))
              .bytes;
    return;
  } else if (sig == "Echo") {
    out = payload;
    return;
  } else if (sig == "Replies") {
    WireWriter w;
    w.U32(static_cast<uint32_t>(g_replies.size()));
    for (const RecordedReply& r : g_replies)
      w.U32(static_cast<uint32_t>(r.id)).U32(r.isNull).Blob(r.bytes);
    out = w.bytes;
    return;
  } else if (sig == "Record") {
    out.assign(g_record.begin(), g_record.end());
    return;
  } else if (sig == "State") {
    std::string text;
    for (auto& kv : g_state) text += kv.first + "=" + kv.second + "\n";
    out.assign(text.begin(), text.end());
    return;
  }
  out.assign(4, 0);
}

// The side of the notification object inside the tray.
void NotifyLink(const std::string& sig, const std::vector<uint8_t>& payload,
                std::vector<uint8_t>& out) {
  WireReader in(payload);
  std::unique_lock<std::mutex> guard(g_lock);
  if (sig == "Advise") {
    uint32_t mask = 0;
    in.U32(mask);
    ++g_adviseCount;
    g_adviseMask = mask;
  } else if (sig == "Next") {
    uint32_t waitMs = 0;
    in.U32(waitMs);
    if (waitMs > 5000) waitMs = 5000;
    g_queued.wait_for(guard, std::chrono::milliseconds(waitMs), [] { return !g_queue.empty(); });
    if (g_queue.empty()) return;  // nothing yet: an empty reply
    QueuedNotification n = std::move(g_queue.front());
    g_queue.pop_front();
    out = WireWriter()
              .U32(n.sequence)
              .U32(n.type)
              .U32(static_cast<uint32_t>(n.id))
              .Bytes(n.payload.data(), n.payload.size())
              .bytes;
    return;
  } else if (sig == "Done") {
    uint32_t sequence = 0, result = 0;
    in.U32(sequence);
    in.U32(result);
    if (sequence > g_delivered) g_delivered = sequence;
    g_lastResult = static_cast<int32_t>(result);
  } else if (sig == "Reply") {
    RecordedReply r;
    uint32_t id = 0;
    if (in.U32(id) && in.U32(r.isNull)) {
      r.id = static_cast<int32_t>(id);
      r.bytes.assign(payload.begin() + 8, payload.end());
      g_replies.push_back(std::move(r));
    }
  }
  out.assign(4, 0);
}

bool Serve(PipeConnection& connection) {
  ServedRequest request;
  if (!ReadRequest(connection, request)) return false;
  std::string iface = FieldText(request.header.interfaceName, sizeof request.header.interfaceName);
  std::string sig = FieldText(request.header.signature, sizeof request.header.signature);

  RpcCallHeader header = request.header;
  header.errorFlag = 0;
  std::vector<uint8_t> out;
  if (iface == "ZebTestNotify") {
    NotifyLink(sig, request.payload, out);
  } else {
    std::lock_guard<std::mutex> guard(g_lock);
    if (iface == "ZebTestCtl") {
      Control(sig, request.payload, out);
    } else {
      g_record += iface + "|" + sig + "|" + std::to_string(request.header.methodIndex) + "|" +
                  Hex(request.payload.data(), request.payload.size()) + "\n";
      WireWriter reply;
      bool wellFormed = true, known = true;
      if (iface == "IRemoteLumoMgr" && sig == "CreateRemoteInstanceVQCLSIDVQCLSIDDWORD")
        wellFormed = AnswerLumoMgr(request.payload, reply);
      else if (iface == "KNetInfo")
        wellFormed = AnswerNetInfo(sig, request.payload, reply, known);
      else
        known = false;
      if (!wellFormed) {
        g_record += "malformed|" + sig + "\n";
        header.errorFlag = 1;
      } else if (Num("error." + sig)) {
        header.errorFlag = 1;
      } else if (known && !Num("empty." + sig)) {
        out = reply.bytes;
      }
    }
  }
  header.payloadLength = static_cast<uint32_t>(out.size());
  WriteReply(connection, header, out.data());
  if (iface == "ZebTestCtl" && sig == "Shutdown") {
    return QuitAfterReply(connection);
  }
  return true;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  std::wstring ready;
  int instances = 16;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::wstring key = argv[i];
    if (key == L"--ready") ready = argv[i + 1];
    if (key == L"--instances") instances = _wtoi(argv[i + 1]);
  }
  return RunPipeDouble("service double", kPipe, instances, &Serve, ready);
}
