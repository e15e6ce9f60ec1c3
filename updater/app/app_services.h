// What the wizard asks of the world outside it, behind replaceable calls: message
// boxes, the shell's "open", program starts, the reboot, the hot-fix module, the
// signature merge, the self-update start, the dialogs of the connection set-up, the
// administrator probe and the clock. The program uses the real ones; tests put
// doubles in their place so that no test reboots, opens a browser or waits for a click.
#pragma once
#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>

// The proxy settings as the proxy dialog shows and returns them.
struct ProxyDialogFields {
  int method = 0;  // 0 direct, 1 Internet Explorer's proxy, 2 the custom proxy
  int kind = 0;    // custom proxy: 0 HTTP, 1 SOCKS 5
  std::wstring host;
  int port = 0;
  std::wstring user;
  std::wstring password;
};

struct AppServices {
  // MessageBoxW; its answer.
  std::function<int(HWND owner, const std::wstring& text, const std::wstring& caption, UINT type)>
      messageBox;
  // The shell's "open" verb on a file or address, shown normally; true when it started.
  std::function<bool(HWND owner, const std::wstring& target)> shellOpen;
  // Starts a program by its path (no command line); 0 or the system error.
  std::function<uint32_t(const std::wstring& path)> launchProgram;
  // The hot-fix module of the suite.
  std::function<int()> runHotFix;
  // Restarts the computer; false when that could not be started.
  std::function<bool()> rebootSystem;
  // Starts the prepared self-update program; false when none was prepared.
  std::function<bool()> startSelfUpdater;
  // A signature merge waits to be committed.
  std::function<bool()> signatureMergeWaiting;
  // Shutdown: the merge object is released.
  std::function<void()> releaseSignatureMerge;

  // The reboot question at exit: IDOK restarts, IDCANCEL does not; -1 when it could
  // not be shown.
  std::function<INT_PTR(const std::wstring& message, const std::wstring& okText,
                        const std::wstring& cancelText)>
      promptForReboot;
  // The proxy wants credentials: true with both texts when the user gave them.
  std::function<bool(HWND owner, std::wstring* user, std::wstring* password)> askProxyCredentials;
  // The explanation shown when the index cannot be fetched.
  std::function<void(HWND owner, const std::wstring& message)> showIndexFailedTip;
  // The proxy settings dialog, preloaded with `fields`; IDOK returns the new ones in it.
  std::function<INT_PTR(ProxyDialogFields* fields)> editProxyDialog;

  // The administrator check.
  std::function<bool()> isVistaOrLater;
  std::function<bool()> canOpenServiceManager;

  // Clock of the Cancel button's repeat guard, and the pause after the index page.
  std::function<DWORD()> tickCount;
  std::function<void(DWORD ms)> sleep;

  // Makes a page worker suspended (its priority is set before it runs); none when the
  // system cannot make it.
  std::function<HANDLE(LPTHREAD_START_ROUTINE routine, void* parameter)> startWorker;
};

// The process-wide set; the real calls until something replaces them.
AppServices& GetAppServices();
// Puts the real calls back.
void ResetAppServices();
