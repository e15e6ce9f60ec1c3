// statcc.dll as its callers see it: loaded by path, bound by name.
#include <gtest/gtest.h>

#include <memory>
#include <set>

#include "statc_api.h"
#include "statc_dll.h"
#include "stats_testkit.h"

using namespace statstest;

namespace {

// Loads statcc.dll anew for each test and drives it only through its bound exports, then checks
// the outcome by querying the database directly. SetUp clears the database and writes the settings
// before the library is loaded, and TearDown unloads it before the settings go. The last test
// leaves the storing to two separate processes, so that they compete for one database.
class StatccDll : public ::testing::Test {
 protected:
  void SetUp() override {
    RemoveDatabase();
    SetStatcad(false);
    WriteSettings(Settings());
    dll = std::make_unique<testsupport::StatccDll>(L"statcc.dll");
    ASSERT_TRUE(dll->ok());
    module = dll->module();
    api = dll->api();
  }
  void TearDown() override {
    dll.reset();
    RemoveSettings();
  }
  std::unique_ptr<testsupport::StatccDll> dll;
  HMODULE module = nullptr;
  StatccExports api;
};

TEST_F(StatccDll, ExportsEveryFunctionUnderItsModuleName) {
  // A module handle is the address where the image is mapped, so the headers can be read in place
  // and each relative address only needs base added.
  auto* base = reinterpret_cast<unsigned char*>(module);
  auto* dos = reinterpret_cast<IMAGE_DOS_HEADER*>(base);
  auto* nt = reinterpret_cast<IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY& d = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
  ASSERT_NE(d.VirtualAddress, 0u);
  auto* exp = reinterpret_cast<IMAGE_EXPORT_DIRECTORY*>(base + d.VirtualAddress);
  EXPECT_STREQ(reinterpret_cast<const char*>(base + exp->Name), "StatcUrlCollect.dll");
  EXPECT_EQ(exp->NumberOfNames, 11u);
  // Decorated stdcall names must not leak out.
  EXPECT_EQ(GetProcAddress(module, "_AddAllData@12"), nullptr);
  EXPECT_EQ(GetProcAddress(module, "AddAllData@12"), nullptr);
}

TEST_F(StatccDll, StoresARowThroughTheExports) {
  EXPECT_EQ(api.IsStatcUrlEnable(), 1);
  EXPECT_EQ(api.AddAllData(0, 39, L"nwstart=1,type=2"), 1);
  // The row is built in steps: reason=5 is set before Begin and choose=1 after it, yet Commit must
  // put both into a single row.
  IStatcCollect* c = api.GetStatcInstance(40);
  ASSERT_TRUE(c);
  EXPECT_EQ(c->SetData(L"popup=1,reason=5"), 1);
  EXPECT_EQ(c->Begin(1), 1);
  EXPECT_EQ(c->SetData(L"choose=1,forever=0,type=1"), 1);
  EXPECT_EQ(c->Commit(), 1);
  api.ReleaseInstance(40);
  Rows t = Query("SELECT * FROM TrayStartTable");
  ASSERT_EQ(t.size(), 1u);
  EXPECT_EQ(t[0][L"nwstart"], L"1");
  Rows p = Query("SELECT * FROM PopupChoiceTable");
  ASSERT_EQ(p.size(), 1u);
  EXPECT_EQ(p[0][L"reason"], L"5");
  EXPECT_EQ(p[0][L"choose"], L"1");
}

TEST_F(StatccDll, TwoWriterProcessesLoseNoRowAndShareNoNumber) {
  const int kRows = 2000;
  std::wstring go = L"statc-writers-go-" + std::to_wstring(GetCurrentProcessId());
  // The event is manual-reset, so one SetEvent releases both writers, and one that starts waiting
  // late still gets through.
  HANDLE start = CreateEventW(nullptr, TRUE, FALSE, go.c_str());
  // The writers skip the pause before each statement: more contention, less waiting.
  SetEnvironmentVariableW(L"STATC_STATEMENT_PAUSE_MS", L"0");
  HANDLE a = StartProgram(L"stats_writer.exe", L"A " + std::to_wstring(kRows) + L" " + go);
  HANDLE b = StartProgram(L"stats_writer.exe", L"B " + std::to_wstring(kRows) + L" " + go);
  SetEnvironmentVariableW(L"STATC_STATEMENT_PAUSE_MS", nullptr);
  ASSERT_TRUE(a && b);
  Sleep(300);  // both are loaded and waiting
  SetEvent(start);
  // A writer exits with the number of rows it failed to store, so 0 means all 2000 went in.
  EXPECT_EQ(WaitExit(a, 240000), 0u) << "writer A lost rows";
  EXPECT_EQ(WaitExit(b, 240000), 0u) << "writer B lost rows";
  CloseHandle(start);

  Rows r = Query("SELECT No, writer, seq FROM TrayStartTable");
  EXPECT_EQ(r.size(), static_cast<size_t>(2 * kRows));
  // Sets drop duplicates: if two of the 4000 rows had the same No, numbers would hold 3999 entries
  // and the size comparison would fail.
  std::set<std::wstring> numbers, rows;
  for (auto& row : r) {
    numbers.insert(row[L"No"]);
    rows.insert(row[L"writer"] + L"/" + row[L"seq"]);
  }
  EXPECT_EQ(numbers.size(), r.size()) << "two rows share a number";
  for (int i = 0; i < kRows; ++i) {
    EXPECT_TRUE(rows.count(L"A/" + std::to_wstring(i))) << "A " << i;
    EXPECT_TRUE(rows.count(L"B/" + std::to_wstring(i))) << "B " << i;
  }
  EXPECT_EQ(Count(L"SqlErrorTable"), 0);
  EXPECT_EQ(Count(L"UserInfoTable"), 1);
}

}  // namespace
