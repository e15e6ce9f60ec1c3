#include "tray_testkit.h"

#include <shellapi.h>

#include <cstdio>
#include <cstring>

#include "pipe_endpoint.h"
#include "scoped_handle.h"

namespace traytest {

namespace {

const wchar_t kRunKey[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";

void RemoveTree(const std::wstring& folder) {
  WIN32_FIND_DATAW found;
  platform::ScopedFindHandle find(FindFirstFileW((folder + L"*").c_str(), &found));
  if (find) {
    do {
      std::wstring name = found.cFileName;
      if (name == L"." || name == L"..") continue;
      std::wstring path = folder + name;
      if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        RemoveTree(path + L"\\");
      } else {
        SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileW(path.c_str());
      }
    } while (FindNextFileW(find.get(), &found));
  }
  find.reset();
  RemoveDirectoryW(folder.c_str());
}

}  // namespace

TempFolder::TempFolder(const wchar_t* tag) {
  wchar_t base[MAX_PATH] = L"";
  GetTempPathW(MAX_PATH, base);
  path_ = std::wstring(base) + rpctest::UniqueName(tag) + L"\\";
  CreateDirectoryW(path_.c_str(), nullptr);
}

TempFolder::~TempFolder() {
  RemoveTree(path_);
}

ScopedEnvironment::ScopedEnvironment(const wchar_t* name, const wchar_t* value) : name_(name) {
  wchar_t buffer[4096];
  DWORD n = GetEnvironmentVariableW(name, buffer, 4096);
  had_ = n > 0 && n < 4096;
  if (had_) old_.assign(buffer, n);
  SetEnvironmentVariableW(name, value);
}

ScopedEnvironment::~ScopedEnvironment() {
  SetEnvironmentVariableW(name_.c_str(), had_ ? old_.c_str() : nullptr);
}

std::vector<std::wstring> ReadLines(const std::wstring& path) {
  std::vector<std::wstring> lines;
  FILE* f = _wfopen(path.c_str(), L"rb");
  if (!f) return lines;
  std::wstring text;
  wchar_t unit;
  while (std::fread(&unit, sizeof unit, 1, f) == 1) text.push_back(unit);
  std::fclose(f);
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find(L"\r\n", start);
    if (end == std::wstring::npos) break;  // a line still being written
    lines.push_back(text.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

std::vector<std::wstring> WaitForLines(const std::wstring& path, size_t count, DWORD ms) {
  DWORD start = GetTickCount();
  std::vector<std::wstring> lines = ReadLines(path);
  while (lines.size() < count && GetTickCount() - start < ms) {
    Sleep(20);
    lines = ReadLines(path);
  }
  return lines;
}

std::wstring SavedValue::Text() const {
  std::wstring text(reinterpret_cast<const wchar_t*>(bytes.data()), bytes.size() / 2);
  while (!text.empty() && text.back() == L'\0') text.pop_back();
  return text;
}

SavedValue ReadValue(HKEY root, const wchar_t* key, const wchar_t* name) {
  SavedValue v;
  platform::ScopedRegKey k;
  if (RegOpenKeyExW(root, key, 0, KEY_QUERY_VALUE, k.receive()) != ERROR_SUCCESS) return v;
  DWORD bytes = 0;
  if (RegQueryValueExW(k.get(), name, nullptr, &v.type, nullptr, &bytes) != ERROR_SUCCESS) return v;
  v.bytes.resize(bytes);
  if (RegQueryValueExW(k.get(), name, nullptr, &v.type, v.bytes.data(), &bytes) != ERROR_SUCCESS)
    return SavedValue();
  v.bytes.resize(bytes);
  v.present = true;
  return v;
}

void WriteValue(HKEY root, const wchar_t* key, const wchar_t* name, DWORD type, const void* data,
                DWORD bytes) {
  platform::ScopedRegKey k;
  if (RegCreateKeyExW(root, key, 0, nullptr, 0, KEY_SET_VALUE, nullptr, k.receive(), nullptr) !=
      ERROR_SUCCESS)
    return;
  RegSetValueExW(k.get(), name, 0, type, static_cast<const BYTE*>(data), bytes);
}

void DeleteValue(HKEY root, const wchar_t* key, const wchar_t* name) {
  platform::ScopedRegKey k;
  if (RegOpenKeyExW(root, key, 0, KEY_SET_VALUE, k.receive()) == ERROR_SUCCESS)
    RegDeleteValueW(k.get(), name);
}

void DeleteKey(HKEY root, const wchar_t* key) {
  RegDeleteKeyW(root, key);
}

void RestoreValue(HKEY root, const wchar_t* key, const wchar_t* name, const SavedValue& value) {
  if (!value.present) {
    DeleteValue(root, key, name);
    return;
  }
  WriteValue(root, key, name, value.type, value.bytes.data(), DWORD(value.bytes.size()));
}

SavedValue ReadRunValue() {
  return ReadValue(HKEY_CURRENT_USER, kRunKey, L"nwal2");
}

void RestoreRunValue(const SavedValue& value) {
  RestoreValue(HKEY_CURRENT_USER, kRunKey, L"nwal2", value);
}

void WriteRunValue(DWORD type, const wchar_t* text) {
  WriteValue(HKEY_CURRENT_USER, kRunKey, L"nwal2", type, text,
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
  RpcBuffer buffer(payload.empty() ? 1 : uint32_t(payload.size()));
  if (!payload.empty()) std::memcpy(buffer.data(), payload.data(), payload.size());
  int n = endpoint.Call("ZebTestCtl", signature, buffer, uint32_t(payload.size()), true);
  return std::vector<uint8_t>(buffer.data(), buffer.data() + (n > 0 ? n : 0));
}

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
  w.U32(type).U32(uint32_t(id)).Bytes(payload.data(), payload.size());
  std::vector<uint8_t> r = Control("Notify", w.bytes);
  rpctest::WireReader in(r);
  uint32_t sequence = 0;
  in.U32(sequence);
  return sequence;
}

namespace {
struct Notified {
  uint32_t delivered = 0, adviseCount = 0, mask = 0, lastResult = 0;
};
}  // namespace

static Notified ReadNotified(const std::vector<uint8_t>& r) {
  Notified n;
  rpctest::WireReader in(r);
  in.U32(n.delivered);
  in.U32(n.adviseCount);
  in.U32(n.mask);
  in.U32(n.lastResult);
  return n;
}

bool ServiceDouble::WaitDelivered(uint32_t sequence, DWORD ms) {
  DWORD start = GetTickCount();
  do {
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

std::vector<ServiceReply> ServiceDouble::Replies() {
  std::vector<uint8_t> r = Control("Replies", {});
  rpctest::WireReader in(r);
  std::vector<ServiceReply> replies;
  uint32_t count = 0;
  if (!in.U32(count)) return replies;
  for (uint32_t i = 0; i < count; ++i) {
    ServiceReply reply;
    uint32_t id = 0, isNull = 0;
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

}  // namespace traytest
