// Fixtures of the tray's tests: temporary folders, environment and registry values put
// back afterwards, journal files of the doubles, and the firewall service double with
// its notification queue and the answers it received.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "test_process.h"
#include "tray_wire.h"

namespace traytest {

// A fresh folder under the temporary folder, removed with its files at the end.
class TempFolder {
 public:
  explicit TempFolder(const wchar_t* tag);
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::wstring& path() const { return path_; }  // with a trailing backslash

 private:
  std::wstring path_;
};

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

// Lines of a UTF-16 journal file (no BOM, CR LF), empty when it is missing.
std::vector<std::wstring> ReadLines(const std::wstring& path);
// Waits up to `ms` until the file holds at least `count` lines.
std::vector<std::wstring> WaitForLines(const std::wstring& path, size_t count, DWORD ms = 10000);

// A registry value as it was, to put it back.
struct SavedValue {
  bool present = false;
  DWORD type = 0;
  std::vector<uint8_t> bytes;
  std::wstring Text() const;  // REG_SZ data without its NUL
};
SavedValue ReadValue(HKEY root, const wchar_t* key, const wchar_t* name);
void RestoreValue(HKEY root, const wchar_t* key, const wchar_t* name, const SavedValue& value);
void WriteValue(HKEY root, const wchar_t* key, const wchar_t* name, DWORD type, const void* data,
                DWORD bytes);
void DeleteValue(HKEY root, const wchar_t* key, const wchar_t* name);
void DeleteKey(HKEY root, const wchar_t* key);

// The autorun value nwal2 under the per-user Run key.
SavedValue ReadRunValue();
void RestoreRunValue(const SavedValue& value);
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

  std::vector<ServiceReply> Replies();
  // Waits until at least `count` answers arrived.
  std::vector<ServiceReply> WaitReplies(size_t count, DWORD ms = 15000);

 private:
  std::vector<uint8_t> Control(const char* signature, const std::vector<uint8_t>& payload);
  rpctest::ChildProcess child_;
  bool running_ = false;
};

// The environment variable that links the Lumo.dll double to the service double.
inline constexpr wchar_t kServiceLinkVariable[] = L"LUMO_DOUBLE_SERVICE_LINK";
std::wstring ServicePipe();

}  // namespace traytest
