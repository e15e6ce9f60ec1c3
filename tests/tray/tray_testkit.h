// Fixtures of the tray's tests beside those of tests/support: environment values put
// back afterwards, registry values read back, journal files of the doubles, the firewall
// service double with its notification queue and the answers it received, and a running
// nwaltray.exe.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "scoped_handle.h"
#include "test_process.h"
#include "tray_wire.h"

namespace traytest {

// Sets an environment variable for the scope (null: removed), then restores it.
class ScopedEnvironment {
 public:
  ScopedEnvironment(const wchar_t* name, const wchar_t* value);
  ~ScopedEnvironment();
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

 private:
  std::wstring name_;
  std::wstring old_;
  bool had_ = false;
};

// Lines of a UTF-16 journal file (no BOM, LF or CR LF), empty when it is missing.
std::vector<std::wstring> ReadLines(const std::wstring& path);
// Waits up to `ms` until the file holds at least `count` lines.
std::vector<std::wstring> WaitForLines(const std::wstring& path, size_t count, DWORD ms = 10000);

// A registry value as it is stored.
struct RegValue {
  bool present = false;
  DWORD type = 0;
  std::vector<uint8_t> bytes;
  std::wstring Text() const;  // REG_SZ data without its NUL
};
RegValue ReadRegValue(HKEY root, const wchar_t* key, const wchar_t* name);

// The autorun value nwal2 under the per-user Run key.
extern const wchar_t kRunKeyPath[];
RegValue ReadRunValue();
void WriteRunValue(DWORD type, const wchar_t* text);

// One answer the service received.
struct ServiceReply {
  int32_t id = 0;
  bool isNull = false;
  Bytes bytes;
};

// The firewall service double (rpc_service_double.exe) on the service's pipe.
class ServiceDouble {
 public:
  bool Start();
  void Stop();
  ~ServiceDouble() { Stop(); }

  // "key=value" lines for the scripted KNetInfo state.
  bool Set(const std::string& lines);
  std::string Record();
  void Reset();

  // Queues a notification; its sequence number (0 on failure).
  uint32_t Notify(uint32_t type, int32_t id, const Bytes& payload);
  // Waits until the tray's side has handled the notification with this sequence.
  bool WaitDelivered(uint32_t sequence, DWORD ms = 15000);
  // Waits until the tray's notification object has registered (advised).
  bool WaitAdvised(DWORD ms = 15000);
  uint32_t AdviseMask();
  int32_t LastNotifyResult();
  uint32_t ReplyCount();

  std::vector<ServiceReply> Replies();
  // Waits until at least `count` answers arrived.
  std::vector<ServiceReply> WaitReplies(size_t count, DWORD ms = 15000);

  // One raw call on the service's pipe ("ZebTestCtl", signature).
  std::vector<uint8_t> Control(const char* signature, const std::vector<uint8_t>& payload);

 private:
  rpctest::ChildProcess child_;
  bool running_ = false;
};

// The environment variable that links the Lumo.dll double to the service double.
inline constexpr wchar_t kServiceLinkVariable[] = L"LUMO_DOUBLE_SERVICE_LINK";
std::wstring ServicePipe();

// A running nwaltray.exe: the program beside the tests, or a copy elsewhere.
class TrayProcess {
 public:
  TrayProcess() = default;
  ~TrayProcess() { Kill(); }
  TrayProcess(const TrayProcess&) = delete;
  TrayProcess& operator=(const TrayProcess&) = delete;

  // exe empty: <test folder>\nwaltray.exe; folder empty: the test's current folder.
  bool Start(const std::wstring& arguments = L"", const std::wstring& exe = L"",
             const std::wstring& folder = L"");
  // The exit code, or STILL_ACTIVE.
  DWORD Wait(DWORD ms);
  void Kill();
  DWORD pid() const { return pid_; }

  // The hidden main window, once it exists.
  HWND MainWindow(DWORD ms = 15000);
  // The process's visible dialogs (prompts and the quit dialog).
  std::vector<HWND> Dialogs() const;
  // Waits until `count` dialogs are on show (or none, for count 0).
  std::vector<HWND> WaitForDialogs(size_t count, DWORD ms = 15000) const;
  // Waits until the tray serves its pipe.
  bool WaitForPipe(DWORD ms = 15000) const;
  // IKNwaltrayService::DoQuit over the tray's pipe; its reply's result, or -1.
  int CallDoQuit() const;

 private:
  platform::ScopedKernelHandle process_;
  DWORD pid_ = 0;
};

// Without a window manager (Xvfb) Wine waits 2 s at each hide of a window it leaves to
// the window manager; windows of the named program (for example L"nwaltray.exe") are
// drawn by Wine itself instead. Takes effect for processes started afterwards.
void DrawWindowsInWine(const std::wstring& exeName);
// For the running program: true when its windows are drawn by Wine already; otherwise
// the setting is written (it counts from the next start of the program).
bool OwnWindowsDrawnByWine();

// The window class name of a window.
std::wstring ClassOf(HWND window);
// Children of `parent` with the class name.
std::vector<HWND> ChildrenOfClass(HWND parent, const wchar_t* className);

}  // namespace traytest
