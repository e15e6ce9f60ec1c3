// The component-runtime loader with the Lumo.dll double: where the library is found,
// what is written back to the machine's registry, binding, unloading, the record's
// life, and the objects the runtime makes.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "byte_files.h"
#include "component_runtime.h"
#include "lumo_double.h"
#include "scoped_handle.h"
#include "temp_folder.h"
#include "test_process.h"

using namespace rpctest;

namespace {

// Pass a loaded module: for a null handle Windows returns the path of the test program itself. A
// failed call gives an empty string.
std::wstring ModulePath(HMODULE module) {
  wchar_t path[MAX_PATH];
  DWORD n = GetModuleFileNameW(module, path, MAX_PATH);
  return std::wstring(path, n);
}

// The result is ignored, because the key is often absent already.
void DeleteKey() {
  RegDeleteKeyW(HKEY_LOCAL_MACHINE, kComponentRuntimeKey);
}

// Makes the key exist without a default value, the state in which Load may record a path; it never
// creates the key itself. An ASSERT in such a helper leaves only the helper, not the calling test.
void CreateKey() {
  platform::ScopedRegKey key;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, kComponentRuntimeKey, 0, nullptr, 0, KEY_ALL_ACCESS,
                            nullptr, key.receive(), nullptr),
            ERROR_SUCCESS);
  // Opening an existing key keeps its old value, so that value has to be removed.
  RegDeleteValueW(key.get(), nullptr);
}

// Writes exactly the bytes given and creates the key when needed. It adds no terminator, which
// lets a test store an unterminated string.
void SetValue(DWORD type, const void* data, DWORD bytes) {
  platform::ScopedRegKey key;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, kComponentRuntimeKey, 0, nullptr, 0, KEY_ALL_ACCESS,
                            nullptr, key.receive(), nullptr),
            ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueExW(key.get(), nullptr, 0, type, static_cast<const BYTE*>(data), bytes),
            ERROR_SUCCESS);
}

void SetPath(const std::wstring& path, DWORD type = REG_SZ) {
  // The size includes the terminator, as a well-formed string value has it.
  SetValue(type, path.c_str(), DWORD((path.size() + 1) * sizeof(wchar_t)));
}

bool KeyExists() {
  platform::ScopedRegKey key;
  return RegOpenKeyExW(HKEY_LOCAL_MACHINE, kComponentRuntimeKey, 0, KEY_READ, key.receive()) ==
         ERROR_SUCCESS;
}

// The stored default value, its type and its size in bytes.
std::wstring StoredPath(DWORD* type = nullptr, DWORD* bytes = nullptr) {
  platform::ScopedRegKey key;
  // The failures come back as readable text in angle brackets, so a failed comparison prints what
  // was found instead of an empty string.
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kComponentRuntimeKey, 0, KEY_READ, key.receive()) !=
      ERROR_SUCCESS)
    return L"<no key>";
  wchar_t data[600] = {};
  // The last character is held back and stays zero, so even an unterminated value ends inside the
  // buffer: 1200 bytes in all, at most 1198 of them filled.
  DWORD t = 0, n = sizeof data - 2;
  LONG r = RegQueryValueExW(key.get(), nullptr, nullptr, &t, reinterpret_cast<BYTE*>(data), &n);
  if (r != ERROR_SUCCESS) return L"<no value>";
  if (type) *type = t;
  if (bytes) *bytes = n;
  return t == REG_SZ || t == REG_EXPAND_SZ ? std::wstring(data) : L"<other type>";
}

std::wstring BinLumo() {
  return GetModuleFolder() + L"Lumo.dll";
}

// Each test starts with no key, the default fallback paths and nothing loaded, and ends the same
// way. The folder tree is shared by the suite, so a test picks a folder name of its own for its
// copy.
class Runtime : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    tree_ = std::make_unique<testsupport::TempFolder>(L"rpc-runtime");
    // Cuts the trailing separator, so the tests add their own before each name.
    root_ = tree_->path().substr(0, tree_->path().size() - 1);
  }
  static void TearDownTestSuite() {
    // By now TearDown has unloaded the library after each test, so no loaded copy should keep its
    // file in the folder locked.
    tree_.reset();
    DeleteKey();
  }
  void SetUp() override {
    DeleteKey();
    // An empty list brings back the default places; NoValueFallsBackToTheProgramFolderAndRecordsIt
    // relies on that.
    ComponentRuntime::SetFallbackPathsForTest({});
    // Fetched anew for each test, because two tests destroy the record and let another be made.
    runtime = ComponentRuntime::Instance();
    ASSERT_FALSE(runtime->loaded) << "a test left the library loaded";
  }
  void TearDown() override {
    Unload();
    ComponentRuntime::SetFallbackPathsForTest({});
    DeleteKey();
  }

  // A copy of the double in a folder of its own.
  static std::wstring CopyOfDouble(const wchar_t* folderName) {
    // Since each copy has its own folder, the path of the loaded module shows which place won.
    std::wstring dir = root_ + L"\\" + folderName;
    testsupport::MakeFolders(dir);
    std::wstring path = dir + L"\\Lumo.dll";
    CopyFileW(BinLumo().c_str(), path.c_str(), FALSE);
    return path;
  }

  template <class Fn>
  Fn Control(const char* name) {
    // The controls are looked up in the module that Load found, so this works only while it is
    // loaded. The double's state lives in that module: after a real unload the next Load starts
    // with the default script.
    return platform::GetProcAddressAs<Fn>(runtime->module, name);
  }

  void Unload() {
    if (!runtime->loaded) return;
    // Forces the double to answer 0, so the library goes even if a failed test left an
    // initialisation or an object behind.
    if (auto reset = Control<LumoTestSetUninitResultFn>("LumoTest_SetUninitResult")) reset(1, 0);
    ComponentRuntime::Uninitialize();
  }

  // Not owned by the fixture. A test that destroys the record must fetch this pointer again,
  // because TearDown reads through it.
  ComponentRuntime* runtime = nullptr;
  static std::unique_ptr<testsupport::TempFolder> tree_;
  static std::wstring root_;  // the folder without its trailing '\\'
};

std::unique_ptr<testsupport::TempFolder> Runtime::tree_;
std::wstring Runtime::root_;

}  // namespace

TEST_F(Runtime, FallBackOnlyToTheProgramFolderAndTheSystemFolder) {
  wchar_t system[MAX_PATH];
  GetSystemDirectoryW(system, MAX_PATH);
  // Asks for the list without loading anything; the order matters, with the program folder first.
  std::vector<std::wstring> paths = ComponentRuntime::DefaultFallbackPaths();
  ASSERT_EQ(paths.size(), 2u);
  EXPECT_EQ(paths[0], BinLumo());
  EXPECT_EQ(paths[1], std::wstring(system) + L"\\Lumo.dll");
}

TEST_F(Runtime, UninitializeBeforeAnyLoadChangesNothing) {
  // With nothing loaded there is no runtime to ask, and -1 tells this from the runtime's own
  // answers 0 and 1.
  EXPECT_EQ(ComponentRuntime::Uninitialize(), -1);
  EXPECT_FALSE(runtime->loaded);
  EXPECT_EQ(runtime->module, nullptr);
}

TEST_F(Runtime, RegisteredPathIsLoadedAndNotWrittenBack) {
  std::wstring copy = CopyOfDouble(L"registered");
  std::wstring upper = copy;
  // The registered path differs from the real one in case only. It still names the same file, and
  // a write-back of the module's own path would show up as a changed spelling.
  CharUpperW(&upper[0]);
  SetPath(upper);
  ASSERT_EQ(runtime->Load(), 0);
  EXPECT_TRUE(runtime->loaded);
  // Compared without case, since Windows may report the path in the spelling it was loaded with.
  EXPECT_EQ(_wcsicmp(ModulePath(runtime->module).c_str(), copy.c_str()), 0);
  EXPECT_EQ(StoredPath(), upper) << "the registry is left as it was";
}

TEST_F(Runtime, NoValueFallsBackToTheProgramFolderAndRecordsIt) {
  CreateKey();
  ASSERT_EQ(runtime->Load(), 0);
  std::wstring loaded = ModulePath(runtime->module);
  EXPECT_EQ(_wcsicmp(loaded.c_str(), BinLumo().c_str()), 0);
  DWORD type = 0, bytes = 0;
  EXPECT_EQ(StoredPath(&type, &bytes), loaded);
  EXPECT_EQ(type, DWORD(REG_SZ));
  // The stored size must cover the terminator; a string value without it could be read past its
  // end by others.
  EXPECT_EQ(bytes, DWORD((loaded.size() + 1) * sizeof(wchar_t))) << "stored with its NUL";
}

TEST_F(Runtime, MissingRegisteredFileIsReplacedByTheLoadedPath) {
  // The folder is never made, so Load has to go on to the fallback places and then correct the
  // stale value.
  SetPath(root_ + L"\\gone\\Lumo.dll");
  ASSERT_EQ(runtime->Load(), 0);
  EXPECT_EQ(StoredPath(), ModulePath(runtime->module));
}

TEST_F(Runtime, AbsentKeyIsNeverCreated) {
  // Checks the starting point first: if the key existed, the last line would say nothing about
  // Load.
  ASSERT_FALSE(KeyExists());
  ASSERT_EQ(runtime->Load(), 0);
  EXPECT_FALSE(KeyExists());
}

TEST_F(Runtime, ExpandableValueIsExpanded) {
  std::wstring copy = CopyOfDouble(L"expand");
  std::wstring dir = copy.substr(0, copy.rfind(L'\\'));
  SetEnvironmentVariableW(L"RPC_RUNTIME_DIR", dir.c_str());
  // Only an expanded path leads to the copy. The stored text must keep its variable, so a
  // successful load may not replace it with the expanded form.
  SetPath(L"%RPC_RUNTIME_DIR%\\Lumo.dll", REG_EXPAND_SZ);
  ASSERT_EQ(runtime->Load(), 0);
  EXPECT_EQ(_wcsicmp(ModulePath(runtime->module).c_str(), copy.c_str()), 0);
  EXPECT_EQ(StoredPath(), L"%RPC_RUNTIME_DIR%\\Lumo.dll");
}

TEST_F(Runtime, ValuesOfOtherTypesOrWithoutNulCountAsMissing) {
  DWORD number = 5;
  // A number is no path, so Load falls back and then overwrites the value, including its type.
  SetValue(REG_DWORD, &number, sizeof number);
  ASSERT_EQ(runtime->Load(), 0);
  EXPECT_EQ(StoredPath(), ModulePath(runtime->module)) << "replaced by the loaded path";
  // The second half needs a fresh Load, and the first library is still loaded here.
  Unload();

  // 260 units and no terminator: does not fit the 260-unit buffer with its NUL.
  std::wstring copy = CopyOfDouble(L"unterminated");
  std::wstring padded = copy;
  // The padding fills the path up to exactly 260 characters: a path of 60 gets 200 separators in
  // front. The path has to be shorter than 260 for this to work.
  padded.insert(0, 260 - copy.size(), L'\\');  // leading separators keep a usable path
  ASSERT_EQ(padded.size(), 260u);
  // These 520 bytes are the 260 characters alone; with a terminator it would take 522.
  SetValue(REG_SZ, padded.data(), 520);
  ASSERT_EQ(runtime->Load(), 0);
  // The program folder's library shows that the value was rejected; had it been accepted, the copy
  // would have been loaded.
  EXPECT_EQ(_wcsicmp(ModulePath(runtime->module).c_str(), BinLumo().c_str()), 0);
}

TEST_F(Runtime, APlantedLibraryOnTheSearchPathIsNeverLoaded) {
  std::wstring planted = CopyOfDouble(L"planted");
  std::wstring dir = planted.substr(0, planted.rfind(L'\\'));
  wchar_t oldDir[MAX_PATH];
  GetCurrentDirectoryW(MAX_PATH, oldDir);
  // The planted folder becomes both the current directory and the first entry of PATH, so a lookup
  // by bare name through either would find the copy.
  SetCurrentDirectoryW(dir.c_str());
  wchar_t oldPath[8192] = {};
  GetEnvironmentVariableW(L"PATH", oldPath, 8192);
  SetEnvironmentVariableW(L"PATH", (dir + L";" + oldPath).c_str());
  // A program folder without the library: the normal search would find the planted one.
  ComponentRuntime::SetFallbackPathsForTest(
      {root_ + L"\\empty\\Lumo.dll", root_ + L"\\system\\Lumo.dll"});
  CreateKey();
  // The checks from here on are EXPECT, so a failure still reaches the lines that restore the
  // directory and PATH, which the whole process shares.
  EXPECT_EQ(runtime->Load(), -1);
  EXPECT_FALSE(runtime->loaded);
  // A failed load must not record anything, although the key is there to take a value.
  EXPECT_EQ(StoredPath(), L"<no value>");
  SetCurrentDirectoryW(oldDir);
  SetEnvironmentVariableW(L"PATH", oldPath);
}

// The first place where the file exists decides, as for every optional library of the
// suite: a broken copy beside the program is not replaced by the next place's.
TEST_F(Runtime, ABrokenCopyInTheFirstPlaceIsNotReplacedByTheNext) {
  std::wstring broken = root_ + L"\\broken\\Lumo.dll";
  testsupport::MakeFolders(root_ + L"\\broken");
  // The file exists but is no library, so finding it succeeds and loading it fails.
  ASSERT_TRUE(testsupport::WriteBytes(broken, std::string("not a library")));
  std::wstring next = CopyOfDouble(L"next");
  ComponentRuntime::SetFallbackPathsForTest({broken, next});
  CreateKey();
  EXPECT_EQ(runtime->Load(), -1);
  EXPECT_FALSE(runtime->loaded);
  EXPECT_EQ(StoredPath(), L"<no value>");

  // The counterpart: with the first file absent rather than broken, the same second copy loads.
  // This shows that the failure above was not the second copy's doing.
  ComponentRuntime::SetFallbackPathsForTest({root_ + L"\\absent\\Lumo.dll", next});
  ASSERT_EQ(runtime->Load(), 0);
  EXPECT_EQ(_wcsicmp(ModulePath(runtime->module).c_str(), next.c_str()), 0);
}

TEST_F(Runtime, NoLibraryLeavesEveryCellEmpty) {
  ComponentRuntime::SetFallbackPathsForTest({root_ + L"\\none\\Lumo.dll"});
  EXPECT_EQ(runtime->Load(), -1);
  EXPECT_FALSE(runtime->loaded);
  EXPECT_EQ(runtime->module, nullptr);
  // A failed Load may not leave pointers behind, because callers fetch their functions from these
  // cells.
  for (FARPROC cell : runtime->cells) EXPECT_EQ(cell, nullptr);
  EXPECT_EQ(ComponentRuntime::Uninitialize(), -1);
}

TEST_F(Runtime, BindsTheTwentyEightExportsByName) {
  ASSERT_EQ(runtime->Load(), 0);
  for (int i = 0; i < ComponentRuntime::kCells; ++i) {
    SCOPED_TRACE(i + 1);
    const char* name = ComponentRuntime::kExportNames[i];
    // Two positions of the table have no name and must stay empty. The trace counts from 1, so a
    // failure at these indexes is reported as 16 or 18.
    if (i == 15 || i == 17) {
      EXPECT_EQ(name, nullptr);
      EXPECT_EQ(runtime->cells[i], nullptr);
    } else {
      ASSERT_NE(name, nullptr);
      EXPECT_EQ(runtime->cells[i], GetProcAddress(runtime->module, name)) << name;
      EXPECT_NE(runtime->cells[i], nullptr) << name;
    }
  }
  // Fixed points at the start, between the two gaps and at the end, so a shift in the order of the
  // names is noticed even when each name is bound correctly.
  EXPECT_STREQ(ComponentRuntime::kExportNames[0], "VQCoCreateInstance");
  EXPECT_STREQ(ComponentRuntime::kExportNames[16], "VQCoLoadLibrary");
  EXPECT_STREQ(ComponentRuntime::kExportNames[29], "VQCoCLSIDFromProgIDW");
}

TEST_F(Runtime, UnloadsOnlyWhenTheRuntimeSaysSo) {
  ASSERT_EQ(runtime->Load(), 0);
  // Taken while the module handle is still valid, for the check after the unload.
  std::wstring path = ModulePath(runtime->module);
  auto script = Control<LumoTestSetUninitResultFn>("LumoTest_SetUninitResult");
  ASSERT_NE(script, nullptr);
  // The answer 1 stands for a runtime still in use: the library must stay and its functions must
  // remain callable.
  script(1, 1);
  EXPECT_EQ(ComponentRuntime::Uninitialize(), 1);
  EXPECT_TRUE(runtime->loaded);
  EXPECT_NE(runtime->CoCreateInstance(), nullptr);

  // The script pointer lies inside the library, so this is its last use; after the unload it
  // points to nothing.
  script(1, 0);
  EXPECT_EQ(ComponentRuntime::Uninitialize(), 0);
  EXPECT_FALSE(runtime->loaded);
  EXPECT_EQ(runtime->module, nullptr);
  for (FARPROC cell : runtime->cells) EXPECT_EQ(cell, nullptr);
  // GetModuleHandleW only looks and never loads. Null shows that no reference to the module was
  // left over, such as one from a second LoadLibrary.
  EXPECT_EQ(GetModuleHandleW(path.c_str()), nullptr) << "the library is gone";

  ASSERT_EQ(runtime->Load(), 0) << "the next user loads it again";
  EXPECT_TRUE(runtime->loaded);
}

TEST_F(Runtime, CountingRuntimeStaysWhileInitialisedOrObjectsLive) {
  ASSERT_EQ(runtime->Load(), 0);
  ASSERT_EQ(runtime->CoInitialize()(nullptr), 0);
  ASSERT_EQ(runtime->CoInitialize()(nullptr), 0);
  void* object = nullptr;
  // Uses the double's real counting, with no scripted answer: two initialisations and one object.
  ASSERT_EQ(runtime->CoCreateInstance()(&CLSID_PipeRpcServer, &IID_IPipeRpcServer, &object), 0);
  // Takes the count from 2 to 1 with one object alive, so the answer is 1 and the library stays.
  EXPECT_NE(ComponentRuntime::Uninitialize(), 0) << "initialised twice, one object alive";
  EXPECT_TRUE(runtime->loaded);
  static_cast<IPipeRpcServer*>(object)->Release();
  // Takes the count from 1 to 0 with no object alive, so the answer is 0 and the library goes.
  EXPECT_EQ(ComponentRuntime::Uninitialize(), 0) << "every initialisation matched, no object alive";
  EXPECT_FALSE(runtime->loaded);
}

TEST_F(Runtime, DeadReferenceAfterExitTimeDestruction) {
  // Puts the record into the state it has after the destruction at exit; a later request must then
  // throw instead of handing out a dead pointer.
  ComponentRuntime::DestroyForTest();
  try {
    ComponentRuntime::Instance();
    FAIL() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Dead Reference Detected");
  }
  // Without this the next test's SetUp would meet the same exception. The pointer is fetched again
  // because TearDown uses it.
  ComponentRuntime::ReviveForTest();
  runtime = ComponentRuntime::Instance();
  EXPECT_NE(runtime, nullptr);
}

TEST_F(Runtime, ConcurrentFirstRequestsMakeOneRecord) {
  // Destroying and reviving leaves no record, so the threads below compete to make the first one.
  ComponentRuntime::DestroyForTest();
  ComponentRuntime::ReviveForTest();
  std::vector<ComponentRuntime*> seen(8, nullptr);
  std::vector<std::thread> threads;
  std::atomic<bool> go{false};
  for (int i = 0; i < 8; ++i)
    threads.emplace_back([&, i] {
      while (!go) Sleep(0);
      // Each thread writes its own element and the results are read only after the joins, so the
      // vector needs no lock. All threads wait for the flag first, which makes their requests
      // likely to collide.
      seen[i] = ComponentRuntime::Instance();
    });
  go = true;
  for (std::thread& t : threads) t.join();
  for (ComponentRuntime* r : seen) EXPECT_EQ(r, seen[0]);
  // The fixture's pointer still named the destroyed record.
  runtime = ComponentRuntime::Instance();
}

// --- the objects the runtime makes
// ----------------------------------------------------------------

namespace {

// Keeps the last notification for the test. It needs no lock, because LumoTest_FireNotify returns
// only after the notifying thread has ended.
class RecordingCallback : public INotifyCallback {
 public:
  // Empty because the object lives on the test's stack and must not delete itself.
  void __stdcall Destroy() override {}
  int __stdcall Notify(int type_, int id_, const uint8_t* payload, uint32_t length) override {
    type = type_;
    id = id_;
    // Copied, since the payload is only lent for the duration of the call.
    bytes.assign(payload, payload + length);
    thread = GetCurrentThreadId();
    return 0;
  }
  int type = 0, id = 0;
  std::vector<uint8_t> bytes;
  DWORD thread = 0;
};

}  // namespace

TEST_F(Runtime, NotificationAndMessengerObjects) {
  ASSERT_EQ(runtime->Load(), 0);
  runtime->CoInitialize()(nullptr);

  void* object = nullptr;
  ASSERT_EQ(runtime->CoCreateInstance()(&CLSID_NotifyService, &IID_INotifyService, &object), 0);
  INotifyService* notify = static_cast<INotifyService*>(object);
  RecordingCallback callback;
  // The service keeps the bare pointer, so it has to be released before the callback goes out of
  // scope.
  notify->Advise(0x41F, &callback);
  EXPECT_EQ(Control<LumoTestAdviseMaskFn>("LumoTest_AdviseMask")(), 0x41Fu);
  const uint8_t payload[8] = {8, 0, 0, 0, 1, 0, 0, 0};
  EXPECT_EQ(Control<LumoTestFireNotifyFn>("LumoTest_FireNotify")(1, 42, payload, 8), 0);
  EXPECT_EQ(callback.type, 1);
  EXPECT_EQ(callback.id, 42);
  EXPECT_EQ(callback.bytes, std::vector<uint8_t>(payload, payload + 8));
  EXPECT_NE(callback.thread, GetCurrentThreadId())
      << "notifications arrive on the service's thread";
  const uint8_t answer[3] = {1, 2, 3};
  EXPECT_GE(notify->Reply(42, answer, 3), 0);
  // A reply without an answer is accepted as well and recorded.
  EXPECT_GE(notify->Reply(43, nullptr, 0), 0);
  int id = 0;
  uint8_t got[8] = {};
  EXPECT_EQ(Control<LumoTestGetReplyFn>("LumoTest_GetReply")(0, &id, got, sizeof got), 3);
  EXPECT_EQ(id, 42);
  EXPECT_EQ(got[2], 3);
  // The result 0 is the length of the empty reply; had it not been recorded, the result would be
  // -1.
  EXPECT_EQ(Control<LumoTestGetReplyFn>("LumoTest_GetReply")(1, &id, got, sizeof got), 0);
  // Destroying the service object also takes the callback out of the double.
  notify->Release();

  Control<LumoTestSetMsnFn>("LumoTest_SetMsn")(1, 1);
  ASSERT_EQ(runtime->CoCreateInstance()(&CLSID_MsnComponent, &IID_IMsnComponent, &object), 0);
  IMsnComponent* msn = static_cast<IMsnComponent*>(object);
  EXPECT_EQ(msn->IsAvailable(), 1);
  EXPECT_NE(msn->IsSuggestionDue(), 0);
  msn->SetOption(L"EnableMsn", L"True");
  wchar_t name[32], value[32];
  ASSERT_EQ(Control<LumoTestGetMsnOptionFn>("LumoTest_GetMsnOption")(name, 32, value, 32), 1);
  EXPECT_STREQ(name, L"EnableMsn");
  EXPECT_STREQ(value, L"True");
  msn->Release();

  GUID other = {1, 2, 3, {4}};
  // An unknown class and a known class with the wrong interface are both refused with a negative
  // code, and the count below shows that neither attempt left an object.
  EXPECT_LT(runtime->CoCreateInstance()(&other, &IID_IMsnComponent, &object), 0);
  EXPECT_LT(runtime->CoCreateInstance()(&CLSID_MsnComponent, &IID_INotifyService, &object), 0);
  EXPECT_EQ(Control<LumoTestCountFn>("LumoTest_LiveObjects")(), 0);
  // The single initialisation is matched and nothing is alive, so the runtime agrees to go and
  // TearDown finds nothing loaded.
  EXPECT_EQ(ComponentRuntime::Uninitialize(), 0);
}
