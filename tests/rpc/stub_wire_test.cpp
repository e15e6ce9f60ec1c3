// Every client stub's wire image: interface name, signature, request pack and how the
// reply is read back, through an endpoint that answers from a script.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "lumo_runtime.h"
#include "pipe_client.h"

using Bytes = std::vector<uint8_t>;

namespace {

// Checks the stubs byte by byte without a pipe or a second process. U and S spell out expected
// packs, with 32-bit values low byte first, and Cases pairs a call on each remote KNetInfo method
// with its request, scripted reply and expected outcome. A PipeClient packs the call and passes it
// to a ScriptedEndpoint, which keeps a copy of the request and puts the scripted reply in its
// place for the stub to read back. The client owns the endpoint, so a test may look at the
// recorded data only while the client is alive. The Layout tests at the end pin virtual table
// slots and field offsets instead.
Bytes U(std::initializer_list<uint32_t> values) {
  Bytes b;
  for (uint32_t v : values)
    for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
  return b;
}

// Builds a string as it travels: a 32-bit count of UTF-16 units without the NUL, the units low
// byte first, then a two-byte NUL. S(u"ab") is 02 00 00 00 61 00 62 00 00 00. An empty string is
// just the zero count, with no NUL.
Bytes S(const std::u16string& s) {
  Bytes b = U({uint32_t(s.size())});
  if (!s.empty()) {
    for (char16_t u : s) b.push_back(uint8_t(u)), b.push_back(uint8_t(u >> 8));
    b.push_back(0), b.push_back(0);
  }
  return b;
}

// Takes the left side by value and appends to that copy, so packs can be chained from pieces
// without changing them.
Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Raised by both constructors of ScriptedEndpoint and lowered by its destructor. Tests compare it
// with an earlier reading rather than with a fixed number.
int g_liveEndpoints = 0;

// Records the request and answers with the scripted reply, replacing the caller's
// block when the reply is larger, as the pipe transport does.
class ScriptedEndpoint : public Endpoint {
 public:
  ScriptedEndpoint() { ++g_liveEndpoints; }
  // Copies just the script. The call count and the recorded request start fresh in the copy,
  // through their member initializers.
  ScriptedEndpoint(const ScriptedEndpoint& o) : Endpoint(o), reply(o.reply) { ++g_liveEndpoints; }
  ~ScriptedEndpoint() override { --g_liveEndpoints; }

  // Returns the reply's length, which can be smaller than the block; the stub has to go by this
  // number and not by the block's size. With no reply scripted it returns 0 and leaves the block
  // as it was.
  int Call(const char* interfaceName, const char* signature, RpcBuffer& buffer, uint32_t length,
           bool twoWay_) override {
    ++calls;
    iface = interfaceName;
    sig = signature ? signature : "";
    twoWay = twoWay_;
    // The size and the request must be saved first, because the reply below goes into the same
    // block or replaces it.
    bufferSize = buffer.size();
    request.assign(buffer.data(), buffer.data() + length);
    // A reply no longer than the request is written over it in place. A 48-byte reply to a 16-byte
    // request gets a new block of 49 bytes.
    if (reply.size() > length) buffer = RpcBuffer(uint32_t(reply.size()) + 1);
    if (!reply.empty()) std::memcpy(buffer.data(), reply.data(), reply.size());
    return int(reply.size());
  }
  Endpoint* Clone() const override { return new ScriptedEndpoint(*this); }

  int calls = 0;
  std::string iface, sig;
  bool twoWay = false;
  uint32_t bufferSize = 0;
  Bytes request, reply;
};

// Narrows each wide character to one char, which is correct for ASCII text such as the paths used
// here.
std::string Utf8(const std::wstring& w) {
  return std::string(w.begin(), w.end());
}

// One row of the table. The request and the reply share a layout: the result slot first, then the
// arguments in order, so the reply carries the arguments back as well.
struct StubCase {
  const char* signature;
  Bytes request;
  Bytes reply;
  int result;
  // Makes the call and describes the out parameters afterwards.
  std::function<int(KNetInfo&, std::string&)> call;
  // The out parameters as text, in a form chosen by the row's own call; empty where the method has
  // none.
  std::string outs;
};

// CheckTrustMode passes two arguments; the one-value setter below takes one.
template <class M, class A, class B>
auto SetTwo(M method, A a, B b) {
  // Holds copies of the arguments, so the call can run long after SetTwo returns. The unused
  // string parameter gives it the shape StubCase::call expects.
  return [method, a, b](KNetInfo& c, std::string&) { return (c.*method)(a, b); };
}

// Builds a fresh table on every call. The small lambdas at the top cover the common method shapes;
// rows with two out parameters, strings or objects bring a lambda of their own.
std::vector<StubCase> Cases() {
  auto value = [](auto method) {
    return [method](KNetInfo& c, std::string&) { return (c.*method)(); };
  };
  auto set = [](auto method, auto v) {
    return [method, v](KNetInfo& c, std::string&) { return (c.*method)(v); };
  };
  // Also serves the BOOL* getters, since BOOL and INT are both int. The variable starts at -7, and
  // the rows expect that -7 in the request, which proves that the caller's current value is sent
  // before the reply replaces it.
  auto outInt = [](int (KNetInfo::*method)(INT*)) {
    return [method](KNetInfo& c, std::string& o) {
      INT v = -7;
      int r = (c.*method)(&v);
      o = std::to_string(v);
      return r;
    };
  };
  // Separate from outInt because DWORD* is a different parameter type, and a member pointer must
  // match it exactly. Here the start value is 7.
  auto outDword = [](int (KNetInfo::*method)(DWORD*)) {
    return [method](KNetInfo& c, std::string& o) {
      DWORD v = 7;
      int r = (c.*method)(&v);
      o = std::to_string(v);
      return r;
    };
  };
  // Most getters and setters succeed with 0 or 1, but a few rows script other results to prove
  // that the first reply word is what comes back: SetEnableArea gets the reply {3, 1} and must
  // return 3.
  return {
      {"GetHide", U({0}), U({1}), 1, value(&KNetInfo::GetHide), ""},
      {"SetHideBOOL", U({0, 1}), U({0, 1}), 0, set(&KNetInfo::SetHide, TRUE), ""},
      {"GetEnableFireWall", U({0}), U({1}), 1, value(&KNetInfo::GetEnableFireWall), ""},
      {"SetEnableFireWallBOOL", U({0, 0}), U({0, 0}), 0, set(&KNetInfo::SetEnableFireWall, FALSE),
       ""},
      {"GetEnableArea", U({0}), U({5}), 5, value(&KNetInfo::GetEnableArea), ""},
      {"SetEnableAreaBOOL", U({0, 1}), U({3, 1}), 3, set(&KNetInfo::SetEnableArea, TRUE), ""},
      {"GetEnableNetwork", U({0}), U({0}), 0, value(&KNetInfo::GetEnableNetwork), ""},
      {"SetEnableNetworkBOOL", U({0, 1}), U({0, 1}), 0, set(&KNetInfo::SetEnableNetwork, TRUE), ""},
      {"GetSoundOnAttackBOOL*", U({0, uint32_t(-7)}), U({0, 1}), 0,
       outInt(&KNetInfo::GetSoundOnAttack), "1"},
      {"SetSoundOnAttackBOOL", U({0, 1}), U({0, 1}), 0, set(&KNetInfo::SetSoundOnAttack, TRUE), ""},
      {"GetShieldCntINT*", U({0, uint32_t(-7)}), U({0, 12}), 0, outInt(&KNetInfo::GetShieldCnt),
       "12"},
      {"GetAutoShieldAttackerBOOL*", U({0, uint32_t(-7)}), U({0, 1}), 0,
       outInt(&KNetInfo::GetAutoShieldAttacker), "1"},
      {"SetAutoShieldAttackerBOOL", U({0, 1}), U({0, 1}), 0,
       set(&KNetInfo::SetAutoShieldAttacker, TRUE), ""},
      {"GetShieldAttackCountINT*", U({0, uint32_t(-7)}), U({0, 30}), 0,
       outInt(&KNetInfo::GetShieldAttackCount), "30"},
      {"SetShieldAttackCountINT", U({0, 30}), U({0, 30}), 0,
       set(&KNetInfo::SetShieldAttackCount, 30), ""},
      {"GetShieldTimeINT*", U({0, uint32_t(-7)}), U({0, 600}), 0, outInt(&KNetInfo::GetShieldTime),
       "600"},
      {"SetShieldTimeINT", U({0, 600}), U({0, 600}), 0, set(&KNetInfo::SetShieldTime, 600), ""},
      {"GetEnableMsnCryptBOOL*", U({0, uint32_t(-7)}), U({0, 1}), 0,
       outInt(&KNetInfo::GetEnableMsnCrypt), "1"},
      {"SetEnableMsnCryptBOOL", U({0, 1}), U({0, 1}), 0, set(&KNetInfo::SetEnableMsnCrypt, TRUE),
       ""},
      {"GetAutoEnableMsnCryptBOOL*", U({0, uint32_t(-7)}), U({0, 0}), 0,
       outInt(&KNetInfo::GetAutoEnableMsnCrypt), "0"},
      {"SetAutoEnableMsnCryptBOOL", U({0, 0}), U({0, 0}), 0,
       set(&KNetInfo::SetAutoEnableMsnCrypt, FALSE), ""},
      {"GetTrustRep", U({0}), U({1}), 1, value(&KNetInfo::GetTrustRep), ""},
      {"SetTrustRepBOOL", U({0, 1}), U({0, 1}), 0, set(&KNetInfo::SetTrustRep, TRUE), ""},
      {"GetUserType", U({0}), U({2}), 2, value(&KNetInfo::GetUserType), ""},
      {"SetUserTypeDWORD", U({0, 2}), U({0, 2}), 0, set(&KNetInfo::SetUserType, DWORD(2)), ""},
      {"StopProcessULONG", U({0, 4321}), U({0, 4321}), 0, set(&KNetInfo::StopProcess, ULONG(4321)),
       ""},
      {"ClearLog", U({0}), U({0}), 0, value(&KNetInfo::ClearLog), ""},
      {"GetLogMaxSizeDWORD*", U({0, 7}), U({0, 2048}), 0, outDword(&KNetInfo::GetLogMaxSize),
       "2048"},
      {"SetLogMaxSizeDWORD", U({0, 2048}), U({0, 2048}), 0,
       set(&KNetInfo::SetLogMaxSize, DWORD(2048)), ""},
      {"GetLogRetentionDWORD*", U({0, 7}), U({0, 30}), 0, outDword(&KNetInfo::GetLogRetention),
       "30"},
      {"SetLogRetentionDWORD", U({0, 30}), U({0, 30}), 0,
       set(&KNetInfo::SetLogRetention, DWORD(30)), ""},
      {"GetLogPageCntDWORD*", U({0, 7}), U({0, 50}), 0, outDword(&KNetInfo::GetLogPageCnt), "50"},
      {"SetLogPageCntDWORD", U({0, 50}), U({0, 50}), 0, set(&KNetInfo::SetLogPageCnt, DWORD(50)),
       ""},
      {"GetLogSizeDWORD*DWORD*", U({0, 1, 2}), U({0, 300, 4000}), 0,
       [](KNetInfo& c, std::string& o) {
         // Two different start values, so that swapped arguments would show in the request {0, 1,
         // 2}.
         DWORD used = 1, total = 2;
         int r = c.GetLogSize(&used, &total);
         o = std::to_string(used) + "," + std::to_string(total);
         return r;
       },
       "300,4000"},
      {"SetSoundPathATL::CString", U({0}) + S(u"abc"), U({0}) + S(u"abc"), 0,
       set(&KNetInfo::SetSoundPath, std::wstring(L"abc")), ""},
      {"GetSoundPathATL::CString*", U({0}) + S(u"abc"), U({0}) + S(u"C:\\sounds\\alarm.wav"), 0,
       [](KNetInfo& c, std::string& o) {
         // The reply is longer than the request, 48 bytes against 16, so the endpoint replaces the
         // block and the stub must read from the new one.
         std::wstring path = L"abc";
         int r = c.GetSoundPath(&path);
         o = Utf8(path);
         return r;
       },
       "C:\\sounds\\alarm.wav"},
      {"CheckTrustModeATL::CStringDWORD", U({0}) + S(u"") + U({3}),
       U({0xFFFFFFFF}) + S(u"") + U({3}), -1,
       SetTwo(&KNetInfo::CheckTrustMode, std::wstring(), DWORD(3)), ""},
      {"GetFluxInfovector<NWALFLUX>*", U({0, 0}), U({0, 1}) + Bytes(16, 0x42), 0,
       [](KNetInfo& c, std::string& o) {
         std::vector<NWALFLUX> flux;
         int r = c.GetFluxInfo(&flux);
         // Gives the element count and the last byte of the first element, 0x42 = 66, hence
         // "1:66". Looking at byte 15 shows that the full 16 bytes were copied.
         o = std::to_string(flux.size()) + ":" +
             std::to_string(flux.empty() ? 0 : flux[0].bytes[15]);
         return r;
       },
       "1:66"},
      {"GetNetConnectInfoKConnectInfo*", U({0, 2}) + Bytes{8, 9}, U({0, 3}) + Bytes{1, 2, 3}, 0,
       [](KNetInfo& c, std::string& o) {
         KConnectInfo info;
         // Starts with two bytes so that the request has contents to carry, and so that the
         // three-byte reply must replace them and change the size.
         info.bytes = {8, 9};
         int r = c.GetNetConnectInfo(&info);
         o = std::to_string(info.bytes.size()) + ":" + std::to_string(info.bytes.back());
         return r;
       },
       "3:3"},
      {"GetProcessFluxInfoDWORDKProcFluxItemColl*", U({0, 77, 0}), U({0, 77, 2}) + Bytes{5, 6}, 0,
       [](KNetInfo& c, std::string& o) {
         KProcFluxItemColl items;
         // The process id is packed between the result slot and the byte count of the object,
         // which is 0 in the request because items starts empty.
         int r = c.GetProcessFluxInfo(77, &items);
         o = std::to_string(items.bytes.size());
         return r;
       },
       "2"},
  };
}

}  // namespace

TEST(KNetInfoStubs, EveryStubSendsItsSignatureAndPackAndReadsTheReply) {
  std::vector<StubCase> cases = Cases();
  // A method added to KNetInfo needs a row in Cases and a new number here.
  ASSERT_EQ(cases.size(), 40u) << "one case per remote KNetInfo method";
  for (StubCase& c : cases) {
    SCOPED_TRACE(c.signature);
    // Passed to the client, which deletes it at the end of the loop body. The raw pointer stays
    // usable for the checks until then.
    auto* endpoint = new ScriptedEndpoint();
    endpoint->reply = c.reply;
    PipeClient<KNetInfo> client(endpoint);
    // Rows without out parameters never write to it, so it still equals their empty outs.
    std::string outs;
    int result = c.call(client, outs);
    EXPECT_EQ(endpoint->calls, 1);
    EXPECT_EQ(endpoint->iface, "KNetInfo");
    EXPECT_EQ(endpoint->sig, c.signature);
    EXPECT_TRUE(endpoint->twoWay);
    EXPECT_EQ(endpoint->request, c.request);
    EXPECT_EQ(endpoint->bufferSize, c.request.size()) << "the request block is sized exactly";
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(outs, c.outs);
  }
}

// The endpoint is given nothing but the interface name and the signature to say which method is
// meant, so two methods with the same signature could not be told apart.
TEST(KNetInfoStubs, SignaturesAreDistinct) {
  std::vector<StubCase> cases = Cases();
  std::set<std::string> seen;
  for (const StubCase& c : cases) EXPECT_TRUE(seen.insert(c.signature).second) << c.signature;
}

TEST(KNetInfoStubs, LocalIUnknownSlotsDoNothing) {
  auto* endpoint = new ScriptedEndpoint();
  PipeClient<KNetInfo> client(endpoint);
  // Set to a known address beforehand, so the check below can tell that QueryInterface did not
  // write to it.
  void* object = &client;
  EXPECT_EQ(client.QueryInterface(CLSID_KNetInfo, &object), E_NOTIMPL);
  EXPECT_EQ(object, &client);
  // There is no reference count behind these slots; a client's life ends with delete or with its
  // scope.
  EXPECT_EQ(client.AddRef(), E_NOTIMPL);
  EXPECT_EQ(client.Release(), E_NOTIMPL);
  EXPECT_EQ(endpoint->calls, 0);
}

TEST(KNetInfoStubs, EmptyReplyIsClientInvokeException) {
  // No reply is scripted, so Call returns 0.
  auto* endpoint = new ScriptedEndpoint();
  PipeClient<KNetInfo> client(endpoint);
  try {
    client.GetEnableFireWall();
    FAIL() << "no exception";
  } catch (const ClientInvokeException& e) {
    EXPECT_STREQ(e.what(), "ClientInvokeException");
  }
}

TEST(KNetInfoStubs, ShortReplyIsSerializationException) {
  auto* endpoint = new ScriptedEndpoint();
  // The reply has 10 bytes but lies in the 12-byte request block. A stub that read to the end of
  // the block would join 01 00 with the two zero bytes left from the request and report a total of
  // 1 instead of failing.
  endpoint->reply = U({0, 300}) + Bytes{1, 0};  // GetLogSize: the second value cut short
  PipeClient<KNetInfo> client(endpoint);
  DWORD used = 1, total = 2;
  EXPECT_THROW(client.GetLogSize(&used, &total), SerializationException);
  EXPECT_EQ(total, 2u);
}

TEST(KNetInfoStubs, ZeroLengthStringInReplyLeavesTheCallersText) {
  auto* endpoint = new ScriptedEndpoint();
  // A zero count in the reply does not clear the caller's string; it keeps "old", the same text
  // the request carried.
  endpoint->reply = U({0}) + S(u"");
  PipeClient<KNetInfo> client(endpoint);
  std::wstring path = L"old";
  EXPECT_EQ(client.GetSoundPath(&path), 0);
  EXPECT_EQ(path, L"old");
  EXPECT_EQ(endpoint->request, U({0}) + S(u"old"));
}

TEST(KNetInfoStubs, CheckTrustModeWithEmptyTextSendsTwelveBytes) {
  auto* endpoint = new ScriptedEndpoint();
  endpoint->reply = U({0}) + S(u"") + U({1});
  PipeClient<KNetInfo> client(endpoint);
  client.CheckTrustMode(L"", 1);
  // 4 bytes of result slot, 4 of zero count and 4 of DWORD.
  EXPECT_EQ(endpoint->request.size(), 12u);
  auto two = SetTwo(&KNetInfo::CheckTrustMode, std::wstring(L"ab"), DWORD(9));
  std::string ignored;
  // Runs on the same endpoint, whose recorded request is overwritten by this second call. The pack
  // is now 18 bytes, 4 + 10 + 4, so the 12-byte reply fits in place.
  two(client, ignored);
  EXPECT_EQ(endpoint->request, U({0}) + S(u"ab") + U({9}));
}

TEST(KNetInfoStubs, DeletingThroughTheInterfaceFreesTheEndpoint) {
  int before = g_liveEndpoints;
  // Held as a KNetInfo pointer on purpose: the endpoint is freed only if the delete reaches the
  // PipeClient destructor through the interface.
  KNetInfo* client = new PipeClient<KNetInfo>(new ScriptedEndpoint());
  EXPECT_EQ(g_liveEndpoints, before + 1);
  delete client;
  EXPECT_EQ(g_liveEndpoints, before);
}

TEST(OtherStubs, CreateRemoteInstance) {
  auto* endpoint = new ScriptedEndpoint();
  GUID clsid = CLSID_KNetInfo, iid = {};
  // The two ids go out as their 16-byte memory images, with no count in front, giving 4 + 16 + 16
  // + 4 = 40 bytes.
  Bytes request = U({0}) +
                  Bytes(reinterpret_cast<const uint8_t*>(&clsid),
                        reinterpret_cast<const uint8_t*>(&clsid) + 16) +
                  Bytes(16, 0) + U({1234});
  // Swaps the result slot for -5 and returns the arguments unchanged.
  endpoint->reply = U({uint32_t(-5)}) + Bytes(request.begin() + 4, request.end());
  PipeClient<IRemoteLumoMgr> client(endpoint);
  EXPECT_EQ(client.CreateRemoteInstance(clsid, iid, 1234), -5);
  EXPECT_EQ(endpoint->iface, "IRemoteLumoMgr");
  EXPECT_EQ(endpoint->sig, "CreateRemoteInstanceVQCLSIDVQCLSIDDWORD");
  EXPECT_EQ(endpoint->request, request);
}

TEST(OtherStubs, NwalfrmDoQuit) {
  auto* endpoint = new ScriptedEndpoint();
  endpoint->reply = U({0});
  // Read after the endpoint was created, so it already counts it; that is why the last check
  // expects one less. The inner scope destroys the client before that check.
  int before = g_liveEndpoints;
  {
    PipeClient<IKNwalfrmService> client(endpoint);
    EXPECT_EQ(client.DoQuit(), 0);
    EXPECT_EQ(endpoint->iface, "IKNwalfrmService");
    EXPECT_EQ(endpoint->sig, "DoQuit");
    EXPECT_EQ(endpoint->request, U({0}));
  }
  EXPECT_EQ(g_liveEndpoints, before - 1) << "the client deletes its endpoint";
}

// --- table layout
// ------------------------------------------------------------------------------------

namespace {

// The vtable slot of a virtual member function (the Itanium representation mingw uses:
// 1 + the byte offset in the table).
template <class M>
int Slot(M method) {
  // Mirrors the two words of a member function pointer. With 4-byte pointers, slot 5 is stored as
  // 1 + 20 = 21, and (21 - 1) / 4 gives 5 again. For a non-virtual function the first word is a
  // code address, and the returned number means nothing.
  struct {
    uintptr_t ptr;
    ptrdiff_t adj;
  } rep;
  static_assert(sizeof(method) == sizeof(rep), "member pointer layout");
  std::memcpy(&rep, &method, sizeof rep);
  EXPECT_EQ(rep.ptr & 1, 1u) << "not a virtual function";
  return int((rep.ptr - 1) / sizeof(void*));
}

}  // namespace

// Slots follow the order of declaration: 0 to 2 belong to IUnknown, and the 40 remote methods run
// from 3 to 42. Inserting or moving a virtual method shifts those after it, and callers built
// against the old table would then reach the wrong one.
TEST(Layout, KNetInfoSlots) {
  EXPECT_EQ(Slot(&KNetInfo::QueryInterface), 0);
  EXPECT_EQ(Slot(&KNetInfo::Release), 2);
  EXPECT_EQ(Slot(&KNetInfo::GetFluxInfo), 3);
  EXPECT_EQ(Slot(&KNetInfo::GetHide), 5);
  EXPECT_EQ(Slot(&KNetInfo::GetEnableFireWall), 7);
  EXPECT_EQ(Slot(&KNetInfo::SetEnableFireWall), 8);
  EXPECT_EQ(Slot(&KNetInfo::GetNetConnectInfo), 13);
  EXPECT_EQ(Slot(&KNetInfo::SetSoundPath), 17);
  EXPECT_EQ(Slot(&KNetInfo::GetTrustRep), 29);
  EXPECT_EQ(Slot(&KNetInfo::CheckTrustMode), 33);
  EXPECT_EQ(Slot(&KNetInfo::ClearLog), 35);
  EXPECT_EQ(Slot(&KNetInfo::GetLogSize), 42);
}

TEST(Layout, RuntimeObjectSlotsAndFields) {
  EXPECT_EQ(Slot(&IPipeRpcServer::Release), 2);
  EXPECT_EQ(Slot(&IPipeRpcServer::Stop), 4);
  EXPECT_EQ(Slot(&IPipeRpcServer::Start), 5);
  EXPECT_EQ(Slot(&IPipeRpcServer::Bind), 8);
  EXPECT_EQ(Slot(&INotifyService::Release), 2);
  EXPECT_EQ(Slot(&INotifyService::Advise), 4);
  EXPECT_EQ(Slot(&INotifyService::Reply), 6);
  EXPECT_EQ(Slot(&INotifyCallback::Notify), 1);
  EXPECT_EQ(Slot(&IMsnComponent::Release), 2);
  EXPECT_EQ(Slot(&IMsnComponent::IsAvailable), 6);
  EXPECT_EQ(Slot(&IMsnComponent::SetOption), 7);
  EXPECT_EQ(Slot(&IMsnComponent::IsSuggestionDue), 9);

  // Exists only so that an object can be created and the addresses of its fields taken; its
  // methods are not called. A pure virtual method added to IPipeRpcServer needs an override here
  // too.
  struct Server : IPipeRpcServer {
    HRESULT __stdcall QueryInterface(REFIID, void**) override { return E_NOTIMPL; }
    ULONG __stdcall AddRef() override { return 1; }
    ULONG __stdcall Release() override { return 0; }
    int __stdcall Slot3() override { return 0; }
    void __stdcall Stop() override {}
    int __stdcall Start() override { return 0; }
    int __stdcall Slot6() override { return 0; }
    int __stdcall Slot7() override { return 0; }
    int __stdcall Bind(const wchar_t*, int) override { return 0; }
  } server;
  const char* base = reinterpret_cast<const char*>(static_cast<IPipeRpcServer*>(&server));
  // The fields follow the table pointer directly, so these offsets hold for a 32-bit build, where
  // pointers take 4 bytes.
  EXPECT_EQ(reinterpret_cast<const char*>(&server.context) - base, 4);
  EXPECT_EQ(reinterpret_cast<const char*>(&server.callback) - base, 8);
}
