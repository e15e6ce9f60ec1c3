#include "tray_testkit.h"

#include <shellapi.h>

#include <cstdio>
#include <cstring>

#include "module_folder.h"
#include "byte_files.h"
#include "child_process.h"
#include "pipe_endpoint.h"
#include "registry_fixture.h"
#include "scoped_handle.h"

namespace traytest {

ScopedEnvironment::ScopedEnvironment(const wchar_t* name, const wchar_t* value) : name_(name) {
  wchar_t buffer[4096];
  DWORD n = GetEnvironmentVariableW(name, buffer, 4096);
  // GetEnvironmentVariableW returns the needed size when the buffer is too small, so a result of
  // 4096 or more means nothing was copied. Such a value, like an empty one, counts as not set, and
  // the destructor then removes the variable.
  had_ = n > 0 && n < 4096;
  if (had_) old_.assign(buffer, n);
  SetEnvironmentVariableW(name, value);
}

ScopedEnvironment::~ScopedEnvironment() {
  SetEnvironmentVariableW(name_.c_str(), had_ ? old_.c_str() : nullptr);
}

std::vector<std::wstring> ReadLines(const std::wstring& path) {
  std::vector<std::wstring> lines;
  std::string bytes = testsupport::ReadBytes(path);
  // The halving drops an odd last byte, which is half a character that the writer has not
  // finished.
  std::wstring text(reinterpret_cast<const wchar_t*>(bytes.data()), bytes.size() / 2);
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find(L'\n', start);
    // Text after the last LF is left out: "a\r\nb" gives the one line "a", and "b" appears once
    // its own LF is written. WaitForLines therefore counts finished lines.
    if (end == std::wstring::npos) break;  // a line still being written
    std::wstring line = text.substr(start, end - start);
    if (!line.empty() && line.back() == L'\r') line.pop_back();
    lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

// On timeout this returns the lines read so far, so callers check the size before indexing.
std::vector<std::wstring> WaitForLines(const std::wstring& path, size_t count, DWORD ms) {
  DWORD start = GetTickCount();
  std::vector<std::wstring> lines = ReadLines(path);
  while (lines.size() < count && GetTickCount() - start < ms) {
    Sleep(20);
    lines = ReadLines(path);
  }
  return lines;
}

std::wstring RegValue::Text() const {
  std::wstring text(reinterpret_cast<const wchar_t*>(bytes.data()), bytes.size() / 2);
  while (!text.empty() && text.back() == L'\0') text.pop_back();
  return text;
}

// Asks for the size first, then for the data. A failure at any step returns a value with present
// false, while a stored value of zero length comes back with present true and no bytes.
RegValue ReadRegValue(HKEY root, const wchar_t* key, const wchar_t* name) {
  RegValue v;
  platform::ScopedRegKey k;
  if (RegOpenKeyExW(root, key, 0, KEY_QUERY_VALUE, k.receive()) != ERROR_SUCCESS) return v;
  DWORD bytes = 0;
  if (RegQueryValueExW(k.get(), name, nullptr, &v.type, nullptr, &bytes) != ERROR_SUCCESS) return v;
  v.bytes.resize(bytes);
  if (RegQueryValueExW(k.get(), name, nullptr, &v.type, v.bytes.data(), &bytes) != ERROR_SUCCESS)
    return RegValue();
  // The second query reports the size it really wrote, which can be smaller if the value changed
  // between the two calls.
  v.bytes.resize(bytes);
  v.present = true;
  return v;
}

// A const at namespace scope would be local to this file; the extern declaration in the header
// gives it external linkage.
const wchar_t kRunKeyPath[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";

RegValue ReadRunValue() {
  return ReadRegValue(HKEY_CURRENT_USER, kRunKeyPath, L"nwal2");
}

void WriteRunValue(DWORD type, const wchar_t* text) {
  // The size is in bytes and includes the ending NUL: "ab" is stored as 6 bytes, whatever type is
  // passed.
  testsupport::SetRegValue(HKEY_CURRENT_USER, kRunKeyPath, L"nwal2", type, text,
                           DWORD((wcslen(text) + 1) * sizeof(wchar_t)));
}

// --- the service double ---------------------------------------------------------------

std::wstring ServicePipe() {
  return L"\\\\.\\pipe\\ZEB-59B5689B-B5C7-4365-B50C-39CF902F5F35";
}

bool ServiceDouble::Start() {
  std::wstring ready = rpctest::UniqueName(L"tray-service-ready");
  running_ = child_.Start(L"rpc_service_double.exe", L"--ready " + ready, ready);
  return running_;
}

void ServiceDouble::Stop() {
  if (!running_) return;
  // Cleared before the shutdown request, so a later Stop, such as the destructor's, returns at
  // once.
  running_ = false;
  try {
    Control("Shutdown", {});
  } catch (...) {
  }
  if (child_.Wait(5000) == STILL_ACTIVE) child_.Kill();
}

std::vector<uint8_t> ServiceDouble::Control(const char* signature,
                                            const std::vector<uint8_t>& payload) {
  PipeEndpoint endpoint(ServicePipe().c_str(), 2000);
  // The buffer has at least one byte even for an empty payload. The reply is read back from this
  // same buffer, with the call's result as its length; zero or a negative result gives an empty
  // vector.
  RpcBuffer buffer(payload.empty() ? 1 : uint32_t(payload.size()));
  if (!payload.empty()) std::memcpy(buffer.data(), payload.data(), payload.size());
  int n = endpoint.Call("ZebTestCtl", signature, buffer, uint32_t(payload.size()), true);
  return std::vector<uint8_t>(buffer.data(), buffer.data() + (n > 0 ? n : 0));
}

// Turns an exception from Control into false. Record, Notify, the waits and the other queries let
// it through to the test.
bool ServiceDouble::Set(const std::string& lines) {
  try {
    Control("Set", std::vector<uint8_t>(lines.begin(), lines.end()));
    return true;
  } catch (...) {
    return false;
  }
}

std::string ServiceDouble::Record() {
  std::vector<uint8_t> r = Control("Record", {});
  return std::string(r.begin(), r.end());
}

void ServiceDouble::Reset() {
  Control("Reset", {});
}

uint32_t ServiceDouble::Notify(uint32_t type, int32_t id, const Bytes& payload) {
  rpctest::WireWriter w;
  // Type and id go first as 32-bit numbers, then the payload without a length, so it runs to the
  // end of the request.
  w.U32(type).U32(uint32_t(id)).Bytes(payload.data(), payload.size());
  std::vector<uint8_t> r = Control("Notify", w.bytes);
  rpctest::WireReader in(r);
  uint32_t sequence = 0;
  in.U32(sequence);
  return sequence;
}

namespace {
// Counters and last values from one "Notified" reply. The fields are read in the order of
// ReadNotified, which has to match what the double writes.
struct Notified {
  uint32_t delivered = 0, adviseCount = 0, mask = 0, lastResult = 0, replies = 0;
};
}  // namespace

static Notified ReadNotified(const std::vector<uint8_t>& r) {
  Notified n;
  rpctest::WireReader in(r);
  in.U32(n.delivered);
  in.U32(n.adviseCount);
  in.U32(n.mask);
  in.U32(n.lastResult);
  in.U32(n.replies);
  return n;
}

bool ServiceDouble::WaitDelivered(uint32_t sequence, DWORD ms) {
  DWORD start = GetTickCount();
  do {
    // Compares with >= because later notifications may be handled between two polls: waiting for 3
    // succeeds when the count is already 5.
    if (ReadNotified(Control("Notified", {})).delivered >= sequence) return true;
    Sleep(10);
  } while (GetTickCount() - start < ms);
  return false;
}

bool ServiceDouble::WaitAdvised(DWORD ms) {
  DWORD start = GetTickCount();
  do {
    if (ReadNotified(Control("Notified", {})).adviseCount > 0) return true;
    Sleep(20);
  } while (GetTickCount() - start < ms);
  return false;
}

uint32_t ServiceDouble::AdviseMask() {
  return ReadNotified(Control("Notified", {})).mask;
}

int32_t ServiceDouble::LastNotifyResult() {
  return int32_t(ReadNotified(Control("Notified", {})).lastResult);
}

uint32_t ServiceDouble::ReplyCount() {
  return ReadNotified(Control("Notified", {})).replies;
}

std::vector<ServiceReply> ServiceDouble::Replies() {
  std::vector<uint8_t> r = Control("Replies", {});
  rpctest::WireReader in(r);
  std::vector<ServiceReply> replies;
  uint32_t count = 0;
  if (!in.U32(count)) return replies;
  for (uint32_t i = 0; i < count; ++i) {
    ServiceReply reply;
    uint32_t id = 0, isNull = 0;
    // A cut-off entry ends the list; the complete ones before it are kept.
    if (!in.U32(id) || !in.U32(isNull) || !in.Blob(reply.bytes)) break;
    reply.id = int32_t(id);
    reply.isNull = isNull != 0;
    replies.push_back(std::move(reply));
  }
  return replies;
}

std::vector<ServiceReply> ServiceDouble::WaitReplies(size_t count, DWORD ms) {
  DWORD start = GetTickCount();
  std::vector<ServiceReply> replies = Replies();
  while (replies.size() < count && GetTickCount() - start < ms) {
    Sleep(10);
    replies = Replies();
  }
  return replies;
}

// --- the tray process ---------------------------------------------------------------------

bool TrayProcess::Start(const std::wstring& arguments, const std::wstring& exe,
                        const std::wstring& folder) {
  std::wstring path = exe.empty() ? GetModuleFolder() + L"nwaltray.exe" : exe;
  DrawWindowsInWine(L"nwaltray.exe");
  // The quotes keep a path with spaces together as the first argument.
  std::wstring command = L"\"" + path + L"\"" + (arguments.empty() ? L"" : L" " + arguments);
  testsupport::StartedProcess started = testsupport::StartProcess(path, command, folder);
  if (!started) return false;
  process_ = std::move(started.process);
  pid_ = started.id;
  return true;
}

// Returns STILL_ACTIVE both when the time runs out and when no process was started. Wait(0) is the
// check without waiting used by Kill and MainWindow.
DWORD TrayProcess::Wait(DWORD ms) {
  if (!process_) return STILL_ACTIVE;
  WaitForSingleObject(process_.get(), ms);
  DWORD code = STILL_ACTIVE;
  GetExitCodeProcess(process_.get(), &code);
  return code;
}

void TrayProcess::Kill() {
  if (!process_) return;
  if (Wait(0) == STILL_ACTIVE) {
    TerminateProcess(process_.get(), 99);
    // TerminateProcess returns before the process is gone, so this waits up to 5 s for its end
    // before the handle is closed.
    WaitForSingleObject(process_.get(), 5000);
  }
  process_.reset();
}

namespace {

struct WindowSearch {
  DWORD pid;
  const wchar_t* className;
  bool visibleOnly;
  std::vector<HWND> found;
};

// Returns TRUE for skipped windows too, since FALSE would end the enumeration.
BOOL CALLBACK CollectWindow(HWND window, LPARAM param) {
  auto* search = reinterpret_cast<WindowSearch*>(param);
  DWORD pid = 0;
  GetWindowThreadProcessId(window, &pid);
  if (pid != search->pid) return TRUE;
  if (search->visibleOnly && !IsWindowVisible(window)) return TRUE;
  if (ClassOf(window) == search->className) search->found.push_back(window);
  return TRUE;
}

std::vector<HWND> TopWindows(DWORD pid, const wchar_t* className, bool visibleOnly) {
  WindowSearch search{pid, className, visibleOnly, {}};
  // EnumWindows calls back before it returns, so passing the address of a local is valid.
  EnumWindows(&CollectWindow, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

}  // namespace

void DrawWindowsInWine(const std::wstring& exeName) {
  std::wstring keyPath = L"Software\\Wine\\AppDefaults\\" + exeName + L"\\X11 Driver";
  testsupport::SetRegString(HKEY_CURRENT_USER, keyPath.c_str(), L"Managed", L"N");
}

bool OwnWindowsDrawnByWine() {
  wchar_t path[MAX_PATH] = L"";
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring exe = path;
  // Keeps the file name after the last backslash; with no backslash, npos + 1 is 0 and the whole
  // string stays.
  exe = exe.substr(exe.find_last_of(L"\\") + 1);
  std::wstring keyPath = L"Software\\Wine\\AppDefaults\\" + exe + L"\\X11 Driver";
  if (ReadRegValue(HKEY_CURRENT_USER, keyPath.c_str(), L"Managed").Text() == L"N") return true;
  DrawWindowsInWine(exe);
  return false;
}

std::wstring ClassOf(HWND window) {
  wchar_t name[128] = L"";
  GetClassNameW(window, name, 128);
  return name;
}

std::vector<HWND> ChildrenOfClass(HWND parent, const wchar_t* className) {
  std::vector<HWND> out;
  for (HWND child = FindWindowExW(parent, nullptr, className, nullptr); child;
       child = FindWindowExW(parent, child, className, nullptr))
    out.push_back(child);
  return out;
}

HWND TrayProcess::MainWindow(DWORD ms) {
  DWORD start = GetTickCount();
  do {
    std::vector<HWND> found = TopWindows(pid_, L"ZEB_WndCenter", false);
    if (!found.empty()) return found[0];
    Sleep(20);
  } while (GetTickCount() - start < ms && Wait(0) == STILL_ACTIVE);
  return nullptr;
}

std::vector<HWND> TrayProcess::Dialogs() const {
  return TopWindows(pid_, L"#32770", true);
}

std::vector<HWND> TrayProcess::WaitForDialogs(size_t count, DWORD ms) const {
  DWORD start = GetTickCount();
  std::vector<HWND> found = Dialogs();
  // Waits for exactly this number, so 0 waits until the dialogs have closed. On timeout the last
  // list found is returned, whatever its size.
  while (found.size() != count && GetTickCount() - start < ms) {
    Sleep(20);
    found = Dialogs();
  }
  return found;
}

bool TrayProcess::WaitForPipe(DWORD ms) const {
  const wchar_t kPipe[] = L"\\\\.\\pipe\\nwaltray_rpc_38A619E9-7E2F-4085-9C85-F78650F97DF9";
  DWORD start = GetTickCount();
  do {
    if (WaitNamedPipeW(kPipe, 100)) return true;
    // WaitNamedPipeW fails at once while no such pipe exists, ignoring its 100 ms, so this pause
    // keeps the loop from spinning.
    Sleep(20);
  } while (GetTickCount() - start < ms);
  return false;
}

int TrayProcess::CallDoQuit() const {
  try {
    PipeEndpoint endpoint(L"\\\\.\\pipe\\nwaltray_rpc_38A619E9-7E2F-4085-9C85-F78650F97DF9", 2000);
    RpcBuffer buffer(4);
    std::memset(buffer.data(), 0, 4);
    int n = endpoint.Call("IKNwaltrayService", "DoQuit", buffer, 4, true);
    // The four zeroed bytes sent are replaced by the result; a reply of another length counts as a
    // failure, as an exception does.
    if (n != 4) return -1;
    int result;
    std::memcpy(&result, buffer.data(), 4);
    return result;
  } catch (...) {
    return -1;
  }
}

}  // namespace traytest
