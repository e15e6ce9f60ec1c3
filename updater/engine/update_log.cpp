#include "update_log.h"

#include <cstdio>

#include "engine_config.h"
#include "suite_paths.h"

namespace {

void LocalClock(SYSTEMTIME* now) {
  GetLocalTime(now);
}

std::wstring NotFoundText(unsigned) {
  return L"Not Found";
}

LogTextSource volatile g_textSource = nullptr;

}  // namespace

UpdateLog::UpdateLog()
    : file_(INVALID_HANDLE_VALUE),
      lock_(CreateMutexW(nullptr, FALSE, nullptr)),
      clock_(LocalClock) {}

UpdateLog::~UpdateLog() {
  Close();
  if (lock_) CloseHandle(lock_);
}

bool UpdateLog::Lock() const {
  if (!lock_) return false;
  // A thread ended while holding the lock leaves it abandoned; the next owner carries on.
  DWORD r = WaitForSingleObject(lock_, INFINITE);
  return r == WAIT_OBJECT_0 || r == WAIT_ABANDONED;
}

void UpdateLog::Unlock() const {
  ReleaseMutex(lock_);
}

bool UpdateLog::Open(const wchar_t* path) {
  if (!path) return false;
  HANDLE f = CreateFileW(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (f != INVALID_HANDLE_VALUE) {
    static const BYTE kMark[2] = {0xFF, 0xFE};
    DWORD done = 0;
    SetFilePointer(f, 0, nullptr, FILE_BEGIN);
    WriteFile(f, kMark, 2, &done, nullptr);
  }
  bool locked = Lock();
  HANDLE old = file_;
  file_ = f;
  if (locked) Unlock();
  if (old != INVALID_HANDLE_VALUE) CloseHandle(old);
  return f != INVALID_HANDLE_VALUE;
}

bool UpdateLog::OpenDefault() {
  std::wstring path = GetModuleFolder() + kUpdateLogFileName;
  return Open(path.c_str());
}

void UpdateLog::Close() {
  bool locked = Lock();
  HANDLE old = file_;
  file_ = INVALID_HANDLE_VALUE;
  if (locked) Unlock();
  if (old != INVALID_HANDLE_VALUE) CloseHandle(old);
}

bool UpdateLog::IsOpen() const {
  return file_ != INVALID_HANDLE_VALUE;
}

HANDLE UpdateLog::Handle() const {
  return file_;
}

void UpdateLog::SetClock(Clock clock) {
  clock_ = clock ? clock : LocalClock;
}

void UpdateLog::Write(const wchar_t* text) {
  if (!IsOpen()) return;
  SYSTEMTIME now = {};
  clock_(&now);
  // The line is built before the lock is taken: only the seek and the write are
  // under it.
  std::wstring line = BuildLogLine(now, text ? text : L"");
  const DWORD bytes = static_cast<DWORD>(line.size() * sizeof(wchar_t));
  bool locked = Lock();
  if (file_ != INVALID_HANDLE_VALUE) {
    DWORD done = 0;
    SetFilePointer(file_, 0, nullptr, FILE_END);
    WriteFile(file_, line.data(), bytes, &done, nullptr);
  }
  if (locked) Unlock();
}

std::wstring BuildLogLine(const SYSTEMTIME& t, const wchar_t* text) {
  wchar_t prefix[64];
  _snwprintf(prefix, 64, L"%4d-%02d-%02d %02d:%02d:%02d ", t.wYear, t.wMonth, t.wDay, t.wHour,
             t.wMinute, t.wSecond);
  prefix[63] = 0;
  std::wstring line = prefix;
  if (text) line += text;
  std::wstring out;
  out.reserve(line.size() + 2);
  for (wchar_t c : line) {
    if (c == L'\t') continue;
    if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
    out += c;
  }
  const bool url = out.find(L"http:") != std::wstring::npos;
  std::wstring final;
  final.reserve(out.size() + 2);
  for (wchar_t c : out) {
    if (c == L'\r' || c == L'\n') continue;
    if (url && c == L'\\')
      c = L'/';
    else if (!url && c == L'/')
      c = L'\\';
    final += c;
  }
  final += L"\r\n";
  return final;
}

UpdateLog& GetUpdateLog() {
  static UpdateLog log;
  return log;
}

void WriteLog(const wchar_t* text) {
  GetUpdateLog().Write(text);
}

void WriteLog(const std::wstring& text) {
  GetUpdateLog().Write(text.c_str());
}

void SetLogTextSource(LogTextSource source) {
  g_textSource = source;
}

std::wstring GetLogText(unsigned id) {
  LogTextSource source = g_textSource;
  return source ? source(id) : NotFoundText(id);
}

void LogString(unsigned id) {
  if (!GetUpdateLog().IsOpen()) return;
  WriteLog(GetLogText(id));
}
