// The client stubs against the firewall-service double and the main-window-program
// double, each in a process of its own: every argument-pack layout, the answers the
// doubles were scripted with, what they received, failures, and many callers at once.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "pipe_client.h"
#include "test_peers.h"
#include "wire.h"

using namespace rpctest;
using Bytes = std::vector<uint8_t>;

namespace {

// Drives the stubs over a real pipe and checks both ends of a call: what the caller gets back and
// what the child process says it received. The Service tests share one child, held in g_service
// for the whole suite. Script sets its answers, Record lists the calls it saw and State reads the
// values it holds, over the same pipe as the calls under test. SetUp clears the child before a
// test, so leftovers of an earlier one do not count. The test that shuts the child down has to
// stay last in its suite, because SetUp needs a live service.
ChildProcess* g_service = nullptr;

std::string Text(const Bytes& b) {
  return std::string(b.begin(), b.end());
}

// Takes key=value lines separated by newlines. Control calls do not appear in the record and a
// later Script does not clear it, so a test can change the answers between stub calls and still
// count those calls.
void Script(const std::string& lines) {
  ControlCall(kServicePipeName, "ZebTestCtl", "Set", lines);
}

// Returns one entry per recorded call, oldest first, in the form interface|signature|-1|request
// bytes in hex. getline strips the newlines, so one at the end of the text adds no empty entry.
std::vector<std::string> Record() {
  std::vector<std::string> lines;
  std::istringstream in(Text(ControlCall(kServicePipeName, "ZebTestCtl", "Record")));
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Compares the key together with its "=", so a longer key that starts with the same letters does
// not match. For "LogPageCnt" and the line "LogPageCnt=7", the first 11 characters match and "7"
// is returned. A missing key and a key with an empty value both give "".
std::string State(const std::string& key) {
  std::istringstream in(Text(ControlCall(kServicePipeName, "ZebTestCtl", "State")));
  for (std::string line; std::getline(in, line);)
    if (line.compare(0, key.size() + 1, key + "=") == 0) return line.substr(key.size() + 1);
  return "";
}

// Prints the bytes in memory order, so a DWORD comes out low byte first: 1234 (0x4D2) becomes
// d2040000.
std::string HexOf(const void* p, size_t n) {
  return Hex(static_cast<const uint8_t*>(p), n);
}

class Service : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Stored before the ASSERT below, which returns from this function on failure, so
    // TearDownTestSuite still has the pointer to delete.
    g_service = new ChildProcess();
    std::wstring ready = UniqueName(L"rpc-service-ready");
    ASSERT_TRUE(g_service->Start(L"rpc_service_double.exe", L"--ready " + ready, ready));
  }
  static void TearDownTestSuite() {
    delete g_service;
    g_service = nullptr;
  }
  void SetUp() override {
    // Drops answers scripted by an earlier test. A CreateResult left behind by
    // RefusedObjectLeavesTheOutParameter, for example, would make the connect below fail.
    ControlCall(kServicePipeName, "ZebTestCtl", "Reset");
    KNetInfo* raw = nullptr;
    ASSERT_EQ(ConnectNetInfo(GUID{}, &raw), 0);
    client.reset(raw);
    ControlCall(kServicePipeName, "ZebTestCtl", "Reset");  // the record starts after the connect
  }
  // Owns the object that ConnectNetInfo hands out as a raw pointer; it is released with delete,
  // not with Release.
  std::unique_ptr<KNetInfo> client;
};

}  // namespace

TEST_F(Service, ConnectNetInfoAsksTheServiceForItsObject) {
  KNetInfo* first = nullptr;
  KNetInfo* second = nullptr;
  ASSERT_EQ(ConnectNetInfo(GUID{}, &first), 0);
  ASSERT_EQ(ConnectNetInfo(GUID{}, &second), 0);
  std::unique_ptr<KNetInfo> a(first), b(second);
  EXPECT_NE(first, second);

  std::vector<std::string> record = Record();
  ASSERT_EQ(record.size(), 2u);
  DWORD pid = GetCurrentProcessId();
  GUID zero = {};
  // The pack is 40 bytes: a zeroed 4-byte result slot, the 16-byte class id, the 16-byte zero id
  // given by the caller, and the caller's own process id.
  std::string expect = "IRemoteLumoMgr|CreateRemoteInstanceVQCLSIDVQCLSIDDWORD|-1|00000000" +
                       HexOf(&CLSID_KNetInfo, 16) + HexOf(&zero, 16) + HexOf(&pid, 4);
  EXPECT_EQ(record[0], expect);
  EXPECT_EQ(record[1], expect);
  // The first GUID field is a 32-bit number stored low byte first, so 34B53966 reads 66 39 b5 34
  // in memory.
  EXPECT_EQ(HexOf(&CLSID_KNetInfo, 4), "6639b534") << "{34B53966-...} in its memory image";

  // Both clients work, each on its own connections.
  Script("EnableFireWall=1");
  EXPECT_EQ(a->GetEnableFireWall(), 1);
  EXPECT_EQ(b->GetEnableFireWall(), 1);
}

TEST_F(Service, RefusedObjectLeavesTheOutParameter) {
  // -2147467259 is 0x80004005 as a signed 32-bit number.
  Script("CreateResult=-2147467259");
  // A marker that is compared but never dereferenced. A null start value could not tell an
  // untouched out parameter from one that was set to null.
  KNetInfo* sentinel = reinterpret_cast<KNetInfo*>(0x1234);
  KNetInfo* out = sentinel;
  EXPECT_EQ(ConnectNetInfo(GUID{}, &out), int(0x80004005));
  EXPECT_EQ(out, sentinel);
}

TEST_F(Service, ResultOnlyPack) {
  Script("EnableFireWall=1\nHide=0\nUserType=3");
  EXPECT_EQ(client->GetEnableFireWall(), 1);
  EXPECT_EQ(client->GetHide(), 0);
  EXPECT_EQ(client->GetUserType(), 3);
  std::vector<std::string> record = Record();
  ASSERT_EQ(record.size(), 3u);
  // Even a call without arguments sends four zero bytes, the slot in which the reply carries the
  // result.
  EXPECT_EQ(record[0], "KNetInfo|GetEnableFireWall|-1|00000000");
}

TEST_F(Service, OneValuePack) {
  Script("EnableFireWall=1\nstatus=0");
  // The setter overwrites the scripted EnableFireWall=1, which is why the getter after it answers
  // 0. The setter's own result comes from "status".
  EXPECT_EQ(client->SetEnableFireWall(FALSE), 0);
  EXPECT_EQ(client->GetEnableFireWall(), 0);
  Script("status=5");
  EXPECT_EQ(client->SetShieldTime(600), 5);
  EXPECT_EQ(State("ShieldTime"), "600");
  EXPECT_EQ(Record()[0], "KNetInfo|SetEnableFireWallBOOL|-1|0000000000000000");
}

TEST_F(Service, PointedToValuePacks) {
  Script("ShieldTime=600\nLogSizeUsed=300\nLogSizeTotal=4000\nSoundOnAttack=1");
  INT time = 0;
  EXPECT_EQ(client->GetShieldTime(&time), 0);
  EXPECT_EQ(time, 600);
  BOOL sound = 0;
  EXPECT_EQ(client->GetSoundOnAttack(&sound), 0);
  EXPECT_EQ(sound, 1);
  // The current values travel with the request although the call only reads: 11 and 22 show up in
  // the record as 0b000000 and 16000000, after the result slot.
  DWORD used = 11, total = 22;
  EXPECT_EQ(client->GetLogSize(&used, &total), 0);
  EXPECT_EQ(used, 300u);
  EXPECT_EQ(total, 4000u);
  std::vector<std::string> record = Record();
  ASSERT_EQ(record.size(), 3u);
  EXPECT_EQ(record[2], "KNetInfo|GetLogSizeDWORD*DWORD*|-1|000000000b00000016000000");
}

TEST_F(Service, StringPacks) {
  std::wstring path = L"C:\\\u58f0\u97f3\\alarm.wav";
  EXPECT_EQ(client->SetSoundPath(path), 0);
  // Deliberately shorter than the stored path. The request is 16 bytes, while the reply needs 40:
  // 4 for the result, 4 for the count, and 32 for 15 characters and the NUL.
  std::wstring back = L"abc";
  EXPECT_EQ(client->GetSoundPath(&back), 0);
  EXPECT_EQ(back, path) << "a longer reply arrives in a larger block";
  EXPECT_EQ(State("SoundPathSent"), "abc") << "the current text is sent";
  std::vector<std::string> record = Record();
  ASSERT_EQ(record.size(), 2u);
  // GetSoundPath("abc"): 16 bytes with the text and its NUL.
  EXPECT_EQ(record[1], "KNetInfo|GetSoundPathATL::CString*|-1|00000000030000006100620063000000");
}

TEST_F(Service, EmptyStringPacks) {
  std::wstring text;
  EXPECT_EQ(client->GetSoundPath(&text), 0);
  // An empty string is a zero count with no NUL after it, so the DWORD follows directly and the
  // whole pack is 12 bytes.
  EXPECT_EQ(client->CheckTrustMode(L"", 7), 7);
  std::vector<std::string> record = Record();
  ASSERT_EQ(record.size(), 2u);
  EXPECT_EQ(record[0], "KNetInfo|GetSoundPathATL::CString*|-1|0000000000000000");
  EXPECT_EQ(record[1], "KNetInfo|CheckTrustModeATL::CStringDWORD|-1|000000000000000007000000");
}

TEST_F(Service, StringThenValuePack) {
  // The double answers with the DWORD XOR the text length shifted left by 16, here 5 ^ 196608 =
  // 196613, so a wrong length or a wrong DWORD changes the result.
  EXPECT_EQ(client->CheckTrustMode(L"abc", 5), int(5 ^ (3 << 16)));
  Script("result.CheckTrustModeATL::CStringDWORD=4294967295");
  EXPECT_EQ(client->CheckTrustMode(L"abc", 5), -1) << "the DWORD result comes back as the int";
}

TEST_F(Service, VectorPack) {
  // Elements are 16 bytes, written as 32 hex digits. The 64 digits therefore make two elements,
  // the first filled with 0xAA and the second with 0xBB.
  Script("Flux=" + std::string(32, 'a') + std::string(32, 'b'));
  std::vector<NWALFLUX> flux;
  EXPECT_EQ(client->GetFluxInfo(&flux), 0);
  ASSERT_EQ(flux.size(), 2u);
  EXPECT_EQ(flux[0].bytes[0], 0xAA);
  EXPECT_EQ(flux[1].bytes[15], 0xBB);
  EXPECT_EQ(Record()[0], "KNetInfo|GetFluxInfovector<NWALFLUX>*|-1|0000000000000000");
}

TEST_F(Service, ObjectPacks) {
  Script("ConnectInfo=0102030405");
  KConnectInfo info;
  EXPECT_EQ(client->GetNetConnectInfo(&info), 0);
  EXPECT_EQ(info.bytes, (Bytes{1, 2, 3, 4, 5}));

  KProcFluxItemColl items;
  EXPECT_EQ(client->GetProcessFluxInfo(1234, &items), 0);
  WireWriter expect;
  // The double answers with the process id and its complement, 8 bytes that can be predicted from
  // the argument.
  expect.U32(1234).U32(~1234u);
  EXPECT_EQ(items.bytes, expect.bytes);
  std::vector<std::string> record = Record();
  ASSERT_EQ(record.size(), 2u);
  EXPECT_EQ(record[1],
            "KNetInfo|GetProcessFluxInfoDWORDKProcFluxItemColl*|-1|00000000d204000000000000");
}

TEST_F(Service, EveryStubIsUnderstoodByTheService) {
  std::vector<NWALFLUX> flux;
  KProcFluxItemColl items;
  KConnectInfo info;
  BOOL b = 0;
  INT i = 0;
  DWORD d = 0, e = 0;
  std::wstring s = L"x";
  // The return values are ignored here; what counts is that the service could unpack the requests.
  // A stub added to the interface needs a call in this list and a higher count below.
  KNetInfo& c = *client;
  c.GetFluxInfo(&flux);
  c.GetProcessFluxInfo(1, &items);
  c.GetHide();
  c.SetHide(1);
  c.GetEnableFireWall();
  c.SetEnableFireWall(1);
  c.GetEnableArea();
  c.SetEnableArea(1);
  c.GetEnableNetwork();
  c.SetEnableNetwork(1);
  c.GetNetConnectInfo(&info);
  c.GetSoundOnAttack(&b);
  c.SetSoundOnAttack(1);
  c.GetSoundPath(&s);
  c.SetSoundPath(L"y");
  c.GetShieldCnt(&i);
  c.GetAutoShieldAttacker(&b);
  c.SetAutoShieldAttacker(1);
  c.GetShieldAttackCount(&i);
  c.SetShieldAttackCount(2);
  c.GetShieldTime(&i);
  c.SetShieldTime(3);
  c.GetEnableMsnCrypt(&b);
  c.SetEnableMsnCrypt(1);
  c.GetAutoEnableMsnCrypt(&b);
  c.SetAutoEnableMsnCrypt(1);
  c.GetTrustRep();
  c.SetTrustRep(1);
  c.GetUserType();
  c.SetUserType(4);
  c.CheckTrustMode(L"z", 1);
  c.StopProcess(99);
  c.ClearLog();
  c.GetLogMaxSize(&d);
  c.SetLogMaxSize(5);
  c.GetLogRetention(&d);
  c.SetLogRetention(6);
  c.GetLogPageCnt(&d);
  c.SetLogPageCnt(7);
  c.GetLogSize(&d, &e);
  std::vector<std::string> record = Record();
  EXPECT_EQ(record.size(), 40u);
  for (const std::string& line : record)
    EXPECT_EQ(line.find("malformed"), std::string::npos) << line;
  EXPECT_EQ(State("StoppedProcess"), "99");
  EXPECT_EQ(State("LogCleared"), "1");
  EXPECT_EQ(State("LogPageCnt"), "7");
}

TEST_F(Service, ErrorFlagAndEmptyReply) {
  Script("error.GetHide=1\nempty.GetUserType=1");
  try {
    client->GetHide();
    // Reached only if the call returns normally; without it a missing exception would pass
    // unnoticed.
    FAIL() << "no exception";
  } catch (const ClientInvokeException& e) {
    EXPECT_STREQ(e.what(), "ZebRPC:KNetInfo@@GetHide");
  }
  try {
    client->GetUserType();
    FAIL() << "no exception";
  } catch (const ClientInvokeException& e) {
    // An empty reply raises the same exception type as the error flag, but its text lacks the
    // interface and method name, so the text is what tells the two apart.
    EXPECT_STREQ(e.what(), "ClientInvokeException");
  }
  Script("EnableArea=1");
  EXPECT_EQ(client->GetEnableArea(), 1) << "the client stays usable after a failed call";
}

TEST_F(Service, EightThreadsOfAThousandCallsEach) {
  constexpr int kThreads = 8, kCalls = 1000;
  std::vector<std::unique_ptr<KNetInfo>> clients;
  for (int t = 0; t < kThreads; ++t) {
    KNetInfo* raw = nullptr;
    ASSERT_EQ(ConnectNetInfo(GUID{}, &raw), 0);
    clients.emplace_back(raw);
  }
  // The connects above were recorded too, and the final count must cover the 8000 calls of the
  // threads alone.
  ControlCall(kServicePipeName, "ZebTestCtl", "Reset");
  std::atomic<int> wrong{0}, failed{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // t is captured by value because the loop changes it while threads run. The other locals are
    // captured by reference, which holds because the threads are joined before the function ends.
    threads.emplace_back([&, t] {
      for (int i = 0; i < kCalls; ++i) {
        try {
          // Unique for each call, since i stays below 100000: thread 3, call 42 uses 300042. A
          // reply delivered to the wrong caller therefore shows up as a wrong answer.
          DWORD pid = DWORD(t * 100000 + i);
          if (i % 2 == 0) {
            KProcFluxItemColl items;
            WireWriter expect;
            expect.U32(pid).U32(~pid);
            if (clients[t]->GetProcessFluxInfo(pid, &items) != 0 || items.bytes != expect.bytes)
              ++wrong;
          } else {
            // Lengths run from 0 to 36, so the request size keeps changing and empty strings are
            // included.
            std::wstring path(size_t(i % 37), L'p');
            if (clients[t]->CheckTrustMode(path, pid) != int(pid ^ (DWORD(path.size()) << 16)))
              ++wrong;
          }
        } catch (const Exception&) {
          // An exception leaving a thread function would end the whole test program, so failures
          // are counted and checked after the join.
          ++failed;
        }
      }
    });
  }
  for (std::thread& th : threads) th.join();
  EXPECT_EQ(failed.load(), 0);
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_EQ(Record().size(), size_t(kThreads * kCalls));
}

TEST_F(Service, ServiceDownIsAConnectFailureWithZero) {
  ControlCall(kServicePipeName, "ZebTestCtl", "Shutdown");
  // Waits for the process to exit before connecting, so the calls below cannot still reach it.
  EXPECT_EQ(g_service->Wait(10000), 0u);
  KNetInfo* out = nullptr;
  try {
    ConnectNetInfo(GUID{}, &out);
    FAIL() << "no exception";
  } catch (const ClientConnectTimeOut& e) {
    EXPECT_STREQ(e.what(), "ClientConnectTimeOut:0");
  }
  EXPECT_EQ(out, nullptr);
  try {
    // This client was created while the service was up, yet it reports the same connect failure as
    // a new one.
    client->GetEnableFireWall();
    FAIL() << "no exception";
  } catch (const ClientConnectTimeOut& e) {
    EXPECT_STREQ(e.what(), "ClientConnectTimeOut:0");
  }
}

// --- the main window program
// ------------------------------------------------------------------------

TEST(MainWindowProgram, DoQuitIsAnsweredAndTheProgramEnds) {
  // The program quits after answering, so each answer needs a process of its own. The 7 shows that
  // the result is read from the reply.
  for (int answer : {0, 7}) {
    ChildProcess program;
    std::wstring ready = UniqueName(L"rpc-nwalfrm-ready");
    ASSERT_TRUE(program.Start(L"rpc_nwalfrm_double.exe",
                              L"--ready " + ready + L" --result " + std::to_wstring(answer),
                              ready));
    PipeEndpoint endpoint(kNwalfrmPipeName);
    // PipeClient deletes the endpoint it is given, so it gets a heap copy; the local endpoint is
    // destroyed by its own scope.
    PipeClient<IKNwalfrmService> client(endpoint.Clone());
    EXPECT_EQ(client.DoQuit(), answer);
    EXPECT_EQ(program.Wait(10000), 0u) << "it received exactly DoQuit's request and quit";
  }
}

TEST(MainWindowProgram, NotRunningIsAConnectFailure) {
  // No double is started here, and the test above waits for its own to exit. The test relies on
  // nothing else serving this pipe name.
  PipeEndpoint endpoint(kNwalfrmPipeName, 50);
  PipeClient<IKNwalfrmService> client(endpoint.Clone());
  EXPECT_THROW(client.DoQuit(), ClientConnectTimeOut);
}
