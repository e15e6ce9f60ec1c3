// The base library's owners, typed export look-up, export guard and trusted loader.
#include <gtest/gtest.h>

#include <windows.h>

#include <new>
#include <stdexcept>
#include <string>
#include <utility>

#include "export_guard.h"
#include "library_loader.h"
#include "proc_address.h"
#include "scoped_handle.h"
#include "temp_folder.h"

namespace {

// Asks the kernel about a raw value without touching the object. A closed value can be handed out
// again, so the tests ask straight after the close, before another handle is made.
bool IsOpenHandle(HANDLE h) {
  DWORD flags = 0;
  return ::GetHandleInformation(h, &flags) != FALSE;
}

TEST(ScopedHandle, ClosesWhatItHoldsAtScopeEnd) {
  HANDLE raw = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ASSERT_TRUE(IsOpenHandle(raw));
  { platform::ScopedKernelHandle owner(raw); }
  EXPECT_FALSE(IsOpenHandle(raw));
}

TEST(ScopedHandle, MoveHandsOwnershipOnOnce) {
  platform::ScopedKernelHandle first(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
  HANDLE raw = first.get();
  platform::ScopedKernelHandle second(std::move(first));
  // The moved-from owner must be empty; otherwise both destructors would close the same value.
  EXPECT_FALSE(first.valid());
  EXPECT_EQ(second.get(), raw);
  platform::ScopedKernelHandle third;
  third = std::move(second);
  EXPECT_TRUE(IsOpenHandle(raw));
  // reset() closes at once, before the owner's scope ends.
  third.reset();
  EXPECT_FALSE(IsOpenHandle(raw));
}

TEST(ScopedHandle, ReleaseKeepsTheHandleOpen) {
  platform::ScopedKernelHandle owner(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
  // After release() nobody owns the event, so the test closes it itself.
  HANDLE raw = owner.release();
  EXPECT_FALSE(owner.valid());
  EXPECT_TRUE(IsOpenHandle(raw));
  ::CloseHandle(raw);
}

TEST(ScopedHandle, BothKernelEmptyValuesCountAsEmpty) {
  // CreateFileW reports failure with INVALID_HANDLE_VALUE and CreateEventW with null, so an owner
  // of kernel handles has to treat both as holding nothing.
  platform::ScopedKernelHandle fromCreateFile(INVALID_HANDLE_VALUE);
  EXPECT_FALSE(fromCreateFile.valid());
  platform::ScopedKernelHandle none;
  EXPECT_FALSE(none.valid());
}

TEST(ScopedHandle, RegistryKeyThroughReceiveAndPredefinedRootsLeftOpen) {
  platform::ScopedRegKey key;
  ASSERT_EQ(::RegOpenKeyExW(HKEY_CURRENT_USER, L"Software", 0, KEY_READ, key.receive()),
            ERROR_SUCCESS);
  EXPECT_TRUE(key.valid());
  { platform::ScopedRegKey root(HKEY_CURRENT_USER); }  // must not close the root
  // Opens a key under the root once more, after an owner of the root has come and gone.
  platform::ScopedRegKey again;
  EXPECT_EQ(::RegOpenKeyExW(HKEY_CURRENT_USER, L"Software", 0, KEY_READ, again.receive()),
            ERROR_SUCCESS);
}

TEST(ScopedLock, HoldsTheSectionForItsScope) {
  platform::CriticalSection section;
  {
    platform::ScopedLock lock(section);
    EXPECT_TRUE(::TryEnterCriticalSection(section.native()));  // recursive on its owner
    // Matches the TryEnter above: the count goes from 2 back to 1, and the last release is left to
    // the ScopedLock.
    section.Leave();
  }
  EXPECT_TRUE(::TryEnterCriticalSection(section.native()));
  section.Leave();
}

TEST(ProcAddress, TypedExportOrNull) {
  HMODULE k32 = ::GetModuleHandleW(L"kernel32.dll");
  // WINAPI belongs in the type: in 32-bit code it decides who clears the arguments off the stack,
  // and a cast without it would unbalance the call.
  auto tick = platform::GetProcAddressAs<DWORD(WINAPI*)()>(k32, "GetTickCount");
  ASSERT_NE(tick, nullptr);
  EXPECT_GT(tick(), 0u);
  EXPECT_EQ(platform::GetProcAddressAs<DWORD(WINAPI*)()>(k32, "NoSuchExport"), nullptr);
  EXPECT_EQ(platform::GetProcAddressAs<DWORD(WINAPI*)()>(nullptr, "GetTickCount"), nullptr);
  // BindProc takes the function type from this variable, so the type is not written a second time
  // in the call.
  DWORD(WINAPI * bound)() = nullptr;
  EXPECT_TRUE(platform::BindProc(k32, "GetTickCount", &bound));
  EXPECT_EQ(bound, tick);
}

int __stdcall ExportThatRuns(int x) {
  return platform::GuardedExport(0, [&] { return x + 1; });
}
int __stdcall ExportThatRunsOutOfMemory() {
  return platform::GuardedExport(0, []() -> int { throw std::bad_alloc(); });
}
int __stdcall ExportThatThrowsAnything() {
  // An int is not derived from std::exception, so a guard that caught that base alone would let it
  // through.
  return platform::GuardedExport(-1, []() -> int { throw 7; });
}

TEST(ExportGuard, ResultOrFailureValueNeverAnException) {
  EXPECT_EQ(ExportThatRuns(41), 42);
  EXPECT_EQ(ExportThatRunsOutOfMemory(), 0);
  EXPECT_EQ(ExportThatThrowsAnything(), -1);
  // A void guard has no failure value to look at. The flag shows that the body ran up to its
  // throw.
  bool ran = false;
  platform::GuardedExportVoid([&] {
    ran = true;
    throw std::runtime_error("x");
  });
  EXPECT_TRUE(ran);
}

// The probe DLL is built beside the test program; these tests move copies of it into a
// scratch folder used as the current folder.
class TrustedLoader : public ::testing::Test {
 protected:
  void SetUp() override {
    wchar_t exe[MAX_PATH] = {};
    ::GetModuleFileNameW(nullptr, exe, MAX_PATH);
    exeFolder_ = exe;
    // Keeps the last backslash, so a file name can be appended directly: "C:\t\a.exe" becomes
    // "C:\t\".
    exeFolder_.resize(exeFolder_.find_last_of(L'\\') + 1);
    scratch_ = scratchFolder_.path();
    ::GetCurrentDirectoryW(MAX_PATH, previousCurrent_);
    ::SetCurrentDirectoryW(scratch_.c_str());
  }
  // The old current folder comes back first, because Windows does not remove a folder that is a
  // process's current one, and scratchFolder_ is destroyed after this. The delete simply fails in
  // a test that put no copy beside the program.
  void TearDown() override {
    ::SetCurrentDirectoryW(previousCurrent_);
    ::DeleteFileW((exeFolder_ + kBeside).c_str());
  }
  std::wstring Probe() const { return exeFolder_ + L"platform_probe.dll"; }

  static constexpr const wchar_t* kPlanted = L"rivlo_planted_probe.dll";
  static constexpr const wchar_t* kBeside = L"rivlo_beside_probe.dll";
  testsupport::TempFolder scratchFolder_{L"loader"};
  std::wstring exeFolder_;
  std::wstring scratch_;
  wchar_t previousCurrent_[MAX_PATH] = {};
};

TEST_F(TrustedLoader, NeverLoadsADllThatLiesOnlyInTheCurrentFolder) {
  ASSERT_TRUE(::CopyFileW(Probe().c_str(), (scratch_ + kPlanted).c_str(), FALSE));
  // The bare name would find it: the normal search order looks in the current folder.
  HMODULE bare = ::LoadLibraryW(kPlanted);
  // The control half of the test: the copy can be loaded by its bare name, so the trusted loader's
  // refusal is down to where the file lies.
  ASSERT_NE(bare, nullptr);
  ::FreeLibrary(bare);
  // The bare load had to be freed before this, since a module already in the process is found by
  // its name without a search of the folders.
  platform::ScopedModule trusted = platform::LoadTrustedLibrary(kPlanted);
  EXPECT_FALSE(trusted.valid());
}

TEST_F(TrustedLoader, LoadsFromBesideTheProgramByFullPath) {
  ASSERT_TRUE(::CopyFileW(Probe().c_str(), (exeFolder_ + kBeside).c_str(), FALSE));
  std::wstring from;
  {
    // The module's scope ends before TearDown deletes the copy; Windows refuses to delete the file
    // of a DLL that is still loaded.
    platform::ScopedModule module = platform::LoadTrustedLibrary(kBeside, &from);
    ASSERT_TRUE(module.valid());
    EXPECT_EQ(from, exeFolder_ + kBeside);
    auto answer = platform::GetProcAddressAs<int(__stdcall*)()>(module.get(), "ProbeAnswer");
    // 32-bit stdcall exports may carry the size of their arguments in the name, here @0 for none,
    // depending on how the DLL was linked.
    if (!answer)
      answer = platform::GetProcAddressAs<int(__stdcall*)()>(module.get(), "ProbeAnswer@0");
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer(), 42);
  }
}

TEST(TrustedLibraryPaths, ProgramFolderThenSystemFolder) {
  auto paths = platform::TrustedLibraryPaths(L"dump.DLL");
  ASSERT_EQ(paths.size(), 2u);
  wchar_t system[MAX_PATH] = {};
  ::GetSystemDirectoryW(system, MAX_PATH);
  EXPECT_EQ(paths[1], std::wstring(system) + L"\\dump.DLL");
  EXPECT_NE(paths[0].find(L"\\dump.DLL"), std::wstring::npos);
  // An empty name gives no candidates, rather than the bare folders.
  EXPECT_TRUE(platform::TrustedLibraryPaths(L"").empty());
}

}  // namespace
