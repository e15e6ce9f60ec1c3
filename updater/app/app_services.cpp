/*
 * Fills a table of std::function members with lambdas that forward to the system and to the
 * suite's own functions, and keeps one such table for the process. Callers reach it through the
 * accessor's reference, and a reset assigns fresh lambdas into that same object, so references
 * taken earlier stay valid.
 */
#include "app_services.h"

#include <shellapi.h>

#include <memory>

#include "install.h"
#include "os_version.h"
#include "proxy_dialogs.h"
#include "self_update.h"
#include "signature_merge.h"
#include "small_dialogs.h"
#include "system.h"
#include "vqlang.h"

namespace {

struct ServiceHandleCloser {
  void operator()(SC_HANDLE handle) const { CloseServiceHandle(handle); }
};

AppServices RealServices() {
  AppServices s;
  s.messageBox = [](HWND owner, const std::wstring& text, const std::wstring& caption, UINT type) {
    return MessageBoxW(owner, text.c_str(), caption.c_str(), type);
  };
  s.shellOpen = [](HWND owner, const std::wstring& target) {
    // ShellExecuteW answers a value above 32 on success and an error code up to 32 otherwise.
    return reinterpret_cast<INT_PTR>(
               ShellExecuteW(owner, L"open", target.c_str(), nullptr, nullptr, SW_SHOWNORMAL)) > 32;
  };
  s.launchProgram = [](const std::wstring& path) { return LaunchProgram(path.c_str()); };
  s.runHotFix = [] { return RunHotFix(); };
  s.rebootSystem = [] { return RebootSystem(); };
  s.startSelfUpdater = [] { return StartSelfUpdater(); };
  s.signatureMergeWaiting = [] { return IsSignatureMergeReady(); };
  s.releaseSignatureMerge = [] { ReleaseSignatureMerge(); };
  s.promptForReboot = [](const std::wstring& message, const std::wstring& okText,
                         const std::wstring& cancelText) {
    return ShowRebootPrompt(message, okText, cancelText);
  };
  s.askProxyCredentials = [](HWND owner, std::wstring* user, std::wstring* password) {
    return AskProxyAccount(owner, user, password);
  };
  s.showIndexFailedTip = [](HWND owner, const std::wstring& message) {
    ShowIndexFailedTip(owner, message);
  };
  s.editProxyDialog = [](ProxyDialogFields* fields) {
    return RunProxySettingsDialog(GetActiveWindow(), fields);
  };
  s.isVistaOrLater = [] { return IsVistaOrLater(); };
  s.canOpenServiceManager = [] {
    // Asking for full access is the test: it fails for an account without administrator rights.
    // The unique_ptr closes an opened handle on return.
    std::unique_ptr<SC_HANDLE__, ServiceHandleCloser> manager(
        OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
    return manager != nullptr;
  };
  s.tickCount = [] { return GetTickCount(); };
  s.sleep = [](DWORD ms) { Sleep(ms); };
  s.startWorker = [](LPTHREAD_START_ROUTINE routine, void* parameter) {
    // The caller must resume the thread to start it and close the returned handle.
    return CreateThread(nullptr, 0, routine, parameter, CREATE_SUSPENDED, nullptr);
  };
  return s;
}

}  // namespace

AppServices& GetAppServices() {
  // Built on the first call, so the order of static initialisation does not matter.
  static AppServices services = RealServices();
  return services;
}

void ResetAppServices() {
  GetAppServices() = RealServices();
}
