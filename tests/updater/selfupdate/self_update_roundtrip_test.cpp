// The self-update round trip under Wine: a stand-in for the updater's exit path (the
// engine's real preparation and start) writes Update.inf and RivloSelf.DAT into its
// VUpdate folder and starts the helper at its exit; the helper replaces the updater's
// own file once it is free and restarts it with /CONTINUE and the first run's
// arguments. With a file held open by another process, that file waits for the next
// start (read back from PendingFileRenameOperations), the failure box is shown and
// nothing is restarted.
#include <gtest/gtest.h>
#include <windows.h>
#include <tlhelp32.h>

#include <string>

#include "byte_files.h"
#include "child_process.h"
#include "registry_fixture.h"
#include "temp_folder.h"
#include "core_fixture.h"
#include "pending_renames.h"
#include "rivloself_image.h"
#include "scoped_handle.h"
#include "self_update_program.h"

using core_test::Bytes;
using core_test::Exists;
using core_test::ReadBytes;
using core_test::TempFolder;
using core_test::WriteBytes;

namespace {

// Runs a program and waits for it; its exit code, or -1.
long RunAndWait(const std::wstring& program, const std::wstring& arguments) {
  testsupport::StartedProcess child =
      testsupport::StartProcess(L"", L"\"" + program + L"\" " + arguments);
  if (!child) return -1;
  DWORD code = static_cast<DWORD>(-1);
  if (WaitForSingleObject(child.process.get(), 60000) == WAIT_OBJECT_0)
    GetExitCodeProcess(child.process.get(), &code);
  return static_cast<long>(code);
}

std::wstring ReadText(const std::wstring& path) {
  const std::string raw = ReadBytes(path);
  return std::wstring(reinterpret_cast<const wchar_t*>(raw.data()), raw.size() / sizeof(wchar_t));
}

// Waits until `done` holds or about a minute has passed.
template <class F>
bool WaitFor(F done) {
  for (int i = 0; i < 600; ++i) {
    if (done()) return true;
    Sleep(100);
  }
  return done();
}

// Waits for every running process whose program file is named `name` to end.
void WaitForProcessesNamed(const wchar_t* name) {
  platform::ScopedKernelHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snapshot) return;
  PROCESSENTRY32W entry = {};
  entry.dwSize = sizeof(entry);
  for (BOOL ok = Process32FirstW(snapshot.get(), &entry); ok;
       ok = Process32NextW(snapshot.get(), &entry)) {
    if (lstrcmpiW(entry.szExeFile, name) != 0) continue;
    platform::ScopedKernelHandle process(OpenProcess(SYNCHRONIZE, FALSE, entry.th32ProcessID));
    if (process) WaitForSingleObject(process.get(), 60000);
  }
}

// The box's message: its longest static text.
BOOL CALLBACK FindMessageText(HWND child, LPARAM out) {
  wchar_t cls[32];
  GetClassNameW(child, cls, 32);
  if (lstrcmpiW(cls, L"Static") == 0 && GetWindowTextLengthW(child) > 10) {
    GetWindowTextW(child, reinterpret_cast<wchar_t*>(out), 512);
    return FALSE;
  }
  return TRUE;
}

}  // namespace

class SelfUpdateRoundTrip : public ::testing::Test {
 protected:
  SelfUpdateRoundTrip()
      : root_(L"sroot"),
        pending_(HKEY_LOCAL_MACHINE, install_test::kSessionManagerKey,
                 L"PendingFileRenameOperations") {}
  void SetUp() override {
    // A folder with a blank, as "Program Files" has.
    install_ = root_ / L"Solvanta Antivirus\\";
    core_test::MakeFolders(install_ + L"new\\");
    const std::string standIn = ReadBytes(core_test::ProgramFolder() + L"rivlox_standin.exe");
    ASSERT_FALSE(standIn.empty());
    updater_ = install_ + L"Rivlox.exe";
    WriteBytes(updater_, standIn);
    WriteBytes(install_ + L"data.bin", "old data");
    // The new updater: the same program with bytes appended, so it still runs.
    newUpdater_ = standIn + Bytes(3000, 9);
    WriteBytes(install_ + L"new\\Rivlox.exe", newUpdater_);
    WriteBytes(install_ + L"new\\data.bin", Bytes(5000, 4));
    // 700 characters of arguments.
    arguments_ = L"/AutoRun /custom ";
    while (arguments_.size() < 700) arguments_ += L"a";
  }
  TempFolder root_;
  testsupport::SavedRegValue pending_;
  std::wstring install_, updater_, arguments_;
  std::string newUpdater_;
};

TEST_F(SelfUpdateRoundTrip, TheHelperReplacesTheUpdaterAndRestartsIt) {
  ASSERT_EQ(RunAndWait(updater_, arguments_), 0);
  EXPECT_EQ(ReadText(install_ + L"prepared.txt"), L"1");
  EXPECT_EQ(
      ReadBytes(install_ + L"VUpdate\\RivloSelf.DAT"),
      std::string(reinterpret_cast<const char*>(RivloSelfImageBytes()), RivloSelfImageSize()));
  ASSERT_TRUE(WaitFor([&] { return Exists(install_ + L"continued.txt"); }))
      << "the updater was not started again";
  WaitForProcessesNamed(L"RivloSelf.DAT");
  EXPECT_EQ(ReadText(install_ + L"continued.txt"), L"/CONTINUE " + arguments_);
  EXPECT_EQ(ReadBytes(updater_), newUpdater_);
  EXPECT_EQ(ReadBytes(install_ + L"data.bin"), Bytes(5000, 4));
  EXPECT_FALSE(Exists(updater_ + L"_VD"));
}

TEST_F(SelfUpdateRoundTrip, AFileHeldOpenWaitsForTheNextStartAndNothingIsRestarted) {
  const std::wstring data = install_ + L"data.bin";
  platform::ScopedKernelHandle held(
      CreateFileW(data.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
  ASSERT_TRUE(held);
  ASSERT_EQ(RunAndWait(updater_, arguments_), 0);

  // The helper tries five times, a second apart, then shows its box.
  HWND box = nullptr;
  ASSERT_TRUE(WaitFor([&] {
    return (box = FindWindowW(L"#32770", kSelfUpdateDefaultTitle)) != nullptr;
  })) << "no failure box";
  wchar_t text[512] = {};
  EnumChildWindows(box, FindMessageText, reinterpret_cast<LPARAM>(text));
  EXPECT_EQ(std::wstring(text), kSelfUpdateDefaultMessage);
  PostMessageW(box, WM_COMMAND, IDOK, 0);
  WaitForProcessesNamed(L"RivloSelf.DAT");
  held.reset();

  EXPECT_TRUE(install_test::HasPendingRename(data + L"_VD", data));
  EXPECT_EQ(ReadBytes(data + L"_VD"), Bytes(5000, 4));
  EXPECT_EQ(ReadBytes(data), "old data");
  EXPECT_EQ(ReadBytes(updater_), newUpdater_);  // the free file was replaced
  EXPECT_FALSE(Exists(install_ + L"continued.txt"));
}
