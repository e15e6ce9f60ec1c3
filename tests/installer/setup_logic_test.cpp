// setupnwal's pieces that need no wizard: the finish page's text rules, the command
// line, and the callback object (its COM identity and its forwarding across threads).
#include <gtest/gtest.h>

#include <windows.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "install_callback.h"
#include "setup_command_line.h"
#include "setup_texts.h"

namespace {

// One row of the finish text table: the mode and result code passed to FinishText, and the exact
// text it must return.
struct FinishCase {
  int mode;
  int code;
  const wchar_t* text;
};

class Finish : public testing::TestWithParam<FinishCase> {};

TEST_P(Finish, TextForTheResultCode) {
  // EXPECT_STREQ compares characters, not pointers, and a null result fails against a non-null
  // text.
  EXPECT_STREQ(setup::FinishText(GetParam().mode, GetParam().code), GetParam().text);
}

constexpr int kInstall = setup::kModeInstall;
constexpr int kUninstall = setup::kModeUninstall;

// The mode matters as much as the code: 3 names the service installation when installing, but
// gives the general failure text when uninstalling. The lowest int is written as -2147483647 - 1
// because the literal 2147483648 does not fit an int.
INSTANTIATE_TEST_SUITE_P(
    Codes, Finish,
    testing::Values(
        FinishCase{kInstall, 1, L"注册COM组件失败! 请重新执行安装程序!"},
        FinishCase{kInstall, 2, L"检查铁闸服务失败! 请重新执行安装程序!"},
        FinishCase{kInstall, 3, L"安装铁闸服务失败! 请重新执行安装程序!"},
        FinishCase{kInstall, 4, L"卸载铁闸服务失败! 请重新执行安装程序!"},
        FinishCase{kInstall, 5, L"安装驱动失败! 请重新执行安装程序!"},
        FinishCase{kInstall, 6, L"卸载驱动失败!"},
        FinishCase{kInstall, 7, L"激活铁闸相关组件失败! 请重新执行安装程序!"},
        FinishCase{kInstall, 8, L"铁闸安装成功!"}, FinishCase{kInstall, 9, L"铁闸安装失败!"},
        // Codes outside 1..9 read as a failed installation.
        FinishCase{kInstall, 0, L"铁闸安装失败!"}, FinishCase{kInstall, 10, L"铁闸安装失败!"},
        FinishCase{kInstall, -2147483647 - 1, L"铁闸安装失败!"},
        // Uninstall: success only for 8; 4 and 6 keep their own texts.
        FinishCase{kUninstall, 8, L"铁闸卸载成功, 请重启动电脑!"},
        FinishCase{kUninstall, 4, L"卸载铁闸服务失败! 请重新执行安装程序!"},
        FinishCase{kUninstall, 6, L"卸载驱动失败!"}, FinishCase{kUninstall, 1, L"铁闸卸载失败!"},
        FinishCase{kUninstall, 3, L"铁闸卸载失败!"}, FinishCase{kUninstall, 9, L"铁闸卸载失败!"},
        FinishCase{kUninstall, 77, L"铁闸卸载失败!"}));

TEST(StepText, EachStepAndNothingOutside) {
  const wchar_t* expected[] = {L"正在初始化...",   L"检查相关服务...", L"注册COM组件...",
                               L"安装铁闸服务...", L"安装驱动程序...", L"开启铁闸...",
                               L"反初始化...",     L"安装完成..."};
  // Steps count from 1 and the array from 0, so step 3 is compared with expected[2].
  for (int step = 1; step <= 8; ++step) EXPECT_STREQ(setup::StepText(step), expected[step - 1]);
  // A step outside 1..8 must give a null pointer, not an empty text, so callers can tell that
  // there is nothing to show.
  for (int step : {0, 9, -1, 1 << 30}) EXPECT_EQ(setup::StepText(step), nullptr) << step;
}

struct ArgumentsCase {
  const wchar_t* commandLine;
  int mode;
};

class Arguments : public testing::TestWithParam<ArgumentsCase> {};

TEST_P(Arguments, LastInstallOrUninstallSwitchWins) {
  EXPECT_EQ(setup::ModeFromCommandLine(GetParam().commandLine), GetParam().mode)
      << GetParam().commandLine;
}

// The rows pin down the matching: case is ignored, an unknown word between switches changes
// nothing, and "-install" is no match because the whole argument must be the switch. In the quoted
// row the space belongs to the argument, so "-i " is not "-i" either.
INSTANTIATE_TEST_SUITE_P(
    CommandLines, Arguments,
    testing::Values(ArgumentsCase{L"setupnwal.exe -i", setup::kModeInstall},
                    ArgumentsCase{L"setupnwal.exe -U", setup::kModeUninstall},
                    ArgumentsCase{L"setupnwal.exe -i -u", setup::kModeUninstall},
                    ArgumentsCase{L"setupnwal.exe -u other -I", setup::kModeInstall},
                    ArgumentsCase{L"setupnwal.exe", setup::kModeUnset},
                    ArgumentsCase{L"setupnwal.exe /i", setup::kModeUnset},
                    ArgumentsCase{L"setupnwal.exe -install", setup::kModeUnset},
                    ArgumentsCase{L"setupnwal.exe \"-i \"", setup::kModeUnset},
                    // The program's own path counts as an argument.
                    ArgumentsCase{L"-u", setup::kModeUninstall}));

TEST(CallBack, AnswersItsOwnIdentifierAndIUnknownOnly) {
  CInstallCallBackImp callback;
  void* object = nullptr;
  EXPECT_EQ(callback.QueryInterface(IID_INwalInstallerCallBack, &object), S_OK);
  // Both identifiers must yield the same pointer, since COM clients compare IUnknown pointers to
  // decide whether two interfaces belong to one object.
  EXPECT_EQ(object, static_cast<INwalInstallerCallBack*>(&callback));
  object = nullptr;
  EXPECT_EQ(callback.QueryInterface(IID_IUnknown, &object), S_OK);
  EXPECT_EQ(object, static_cast<INwalInstallerCallBack*>(&callback));
  // Each of the two successful queries added a reference to a count that starts at 0.
  EXPECT_EQ(callback.refCount(), 2);

  // Preset to a non-null value, so that the null found below proves that the failed query cleared
  // it.
  object = &callback;
  EXPECT_EQ(callback.QueryInterface(IID_INwalInstaller, &object), E_NOINTERFACE);
  EXPECT_EQ(object, nullptr);
  EXPECT_EQ(callback.QueryInterface(IID_IUnknown, nullptr), E_INVALIDARG);
  EXPECT_EQ(callback.refCount(), 2);
}

TEST(CallBack, CountsWithoutFreeing) {
  // Ownership stays with the unique_ptr; a Release that deleted the object at 0 would make the
  // next call use freed memory and the pointer free it twice.
  auto callback = std::make_unique<CInstallCallBackImp>();
  EXPECT_EQ(callback->AddRef(), 1u);
  EXPECT_EQ(callback->Release(), 0u);
  // Still a live object: 0 freed nothing.
  EXPECT_EQ(callback->AddRef(), 1u);
}

// A window that records the messages it gets (and on which thread).
struct Recorder {
  // Only the two setup messages read the user data, so messages that arrive during window
  // creation, before the pointer is stored, go to DefWindowProcW without touching it.
  static LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_SETUP_RESULT || msg == WM_SETUP_STEP) {
      auto* self = reinterpret_cast<Recorder*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
      self->got.push_back({msg, static_cast<int>(wp), ::GetCurrentThreadId()});
      return 0;
    }
    return ::DefWindowProcW(hwnd, msg, wp, lp);
  }
  struct Got {
    UINT msg;
    int value;
    DWORD thread;
  };
  // Needs no lock: the window procedure runs on the thread that created the window, which is also
  // the thread that reads the list.
  std::vector<Got> got;
};

TEST(CallBack, ForwardsReportsFromAnotherThreadToTheOwnersThread) {
  WNDCLASSW windowClass = {};
  windowClass.lpfnWndProc = Recorder::Proc;
  windowClass.hInstance = ::GetModuleHandleW(nullptr);
  windowClass.lpszClassName = L"SetupCallbackRecorder";
  ::RegisterClassW(&windowClass);
  Recorder recorder;
  // A message-only window is never shown but still receives messages sent to its handle.
  CWnd owner(::CreateWindowExW(0, windowClass.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE,
                               nullptr, windowClass.hInstance, nullptr));
  ASSERT_TRUE(owner.GetSafeHwnd());
  ::SetWindowLongPtrW(owner, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&recorder));

  CInstallCallBackImp callback;
  // No owner yet: nothing is sent, and the reports still succeed.
  EXPECT_EQ(callback.OnResult(3), S_OK);
  callback.SetOwner(&owner);

  // Both start as failures, so S_OK afterwards proves that the calls were made and returned.
  HRESULT results[2] = {E_FAIL, E_FAIL};
  // Each report blocks this worker until the owner's thread has handled the message, so joining
  // before the loop below would deadlock.
  std::thread installer([&] {
    results[0] = callback.OnProgress(5);
    results[1] = callback.OnResult(4);
  });
  // Sent messages are taken while this thread waits for messages.
  while (recorder.got.size() < 2) {
    ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 5000, QS_SENDMESSAGE);
    // The wait only wakes this thread; it is the peek that dispatches the pending sent messages,
    // even though it removes nothing from the queue.
    MSG msg;
    ::PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);
  }
  // The second message is recorded before its sender has returned, so results may be read only
  // after the join.
  installer.join();
  EXPECT_EQ(results[0], S_OK);
  EXPECT_EQ(results[1], S_OK);
  ASSERT_EQ(recorder.got.size(), 2u);
  EXPECT_EQ(recorder.got[0].msg, WM_SETUP_STEP);
  EXPECT_EQ(recorder.got[0].value, 5);
  EXPECT_EQ(recorder.got[1].msg, WM_SETUP_RESULT);
  EXPECT_EQ(recorder.got[1].value, 4);
  EXPECT_EQ(recorder.got[0].thread, ::GetCurrentThreadId());

  // Once the page's window is gone a late report reaches nothing and does not block.
  ::DestroyWindow(owner.Detach());
  // Detach has emptied the owner, though the callback still points to it. This thread takes no
  // messages during the join, so a report that was still sent to a window of this thread would
  // hang here.
  std::thread late([&] { results[0] = callback.OnResult(9); });
  late.join();
  EXPECT_EQ(results[0], S_OK);
  EXPECT_EQ(recorder.got.size(), 2u);
}

}  // namespace
