/*
 * Text given to WriteLog, or looked up by id through LogString, reaches UpdateLog::Write, which
 * stamps it with the clock, has BuildLogLine normalize it and appends it to the file. The mutex
 * guards changes of file_ and each pair of seek and write, so a line goes out whole. Opening,
 * formatting and closing stay outside the lock. While no file is open, writing does nothing.
 */
#include "update_log.h"

#include <cstdio>
#include <utility>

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

UpdateLog::UpdateLog() : lock_(CreateMutexW(nullptr, FALSE, nullptr)), clock_(LocalClock) {}

UpdateLog::~UpdateLog() {
  Close();
}

bool UpdateLog::Lock() const {
  // Without a mutex this returns false; callers then go on unlocked and must skip Unlock.
  if (!lock_) return false;
  // A thread ended while holding the lock leaves it abandoned; the next owner carries on.
  DWORD r = WaitForSingleObject(lock_.get(), INFINITE);
  return r == WAIT_OBJECT_0 || r == WAIT_ABANDONED;
}

void UpdateLog::Unlock() const {
  ReleaseMutex(lock_.get());
}

bool UpdateLog::Open(const wchar_t* path) {
  if (!path) return false;
  platform::ScopedKernelHandle f(CreateFileW(path, GENERIC_WRITE,
                                             FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                             OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  // Saved before the swap, because afterwards `f` holds the previous file. A failed open swaps
  // too, so it leaves the log closed.
  const bool opened = f.valid();
  if (opened) {
    static const BYTE kMark[2] = {0xFF, 0xFE};
    DWORD done = 0;
    SetFilePointer(f.get(), 0, nullptr, FILE_BEGIN);
    WriteFile(f.get(), kMark, 2, &done, nullptr);
  }
  bool locked = Lock();
  std::swap(file_, f);  // the old file closes with `f`, outside the lock
  if (locked) Unlock();
  return opened;
}

bool UpdateLog::OpenDefault() {
  std::wstring path = GetModuleFolder() + kUpdateLogFileName;
  return Open(path.c_str());
}

void UpdateLog::Close() {
  platform::ScopedKernelHandle old;
  bool locked = Lock();
  std::swap(file_, old);
  if (locked) Unlock();
}

bool UpdateLog::IsOpen() const {
  return file_.valid();
}

HANDLE UpdateLog::Handle() const {
  return file_ ? file_.get() : INVALID_HANDLE_VALUE;
}

void UpdateLog::SetClock(Clock clock) {
  // Keeps clock_ non-null, since Write calls it untested.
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
  // Tested again because another thread may have closed the log since the first test.
  if (file_) {
    DWORD done = 0;
    // After Open the file pointer stands just behind the mark; without this seek the first line
    // would overwrite old text.
    SetFilePointer(file_.get(), 0, nullptr, FILE_END);
    WriteFile(file_.get(), line.data(), bytes, &done, nullptr);
  }
  if (locked) Unlock();
}

std::wstring BuildLogLine(const SYSTEMTIME& t, const wchar_t* text) {
  wchar_t prefix[64];
  _snwprintf(prefix, 64, L"%4d-%02d-%02d %02d:%02d:%02d ", t.wYear, t.wMonth, t.wDay, t.wHour,
             t.wMinute, t.wSecond);
  // _snwprintf writes no terminator when the output fills the buffer.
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
  // Read once, so that the pointer tested is the pointer called.
  LogTextSource source = g_textSource;
  return source ? source(id) : NotFoundText(id);
}

void LogString(unsigned id) {
  if (!GetUpdateLog().IsOpen()) return;
  WriteLog(GetLogText(id));
}
