// The update log UpdateLog.txt: one UTF-16LE file in the program folder; each line is
// the local time, the text and CR LF. One process-wide log object that works before
// the application object exists; the application opens it at start-up and closes it
// at shutdown. Lines from any thread never interleave.
#pragma once
#include <windows.h>
#include <string>

#include "scoped_handle.h"
#include "log_format.h"

class UpdateLog {
 public:
  typedef void (*Clock)(SYSTEMTIME* now);

  UpdateLog();
  ~UpdateLog();
  UpdateLog(const UpdateLog&) = delete;
  UpdateLog& operator=(const UpdateLog&) = delete;

  // Opens (or creates) the file for appending and writes the byte-order mark FF FE at
  // its start. A log already open is closed first. False when it cannot be opened.
  bool Open(const wchar_t* path);
  // Opens {exe folder}UpdateLog.txt.
  bool OpenDefault();
  void Close();
  bool IsOpen() const;
  // The open file handle, INVALID_HANDLE_VALUE when closed.
  HANDLE Handle() const;

  // Appends one line; nothing happens while the log is closed.
  void Write(const wchar_t* text);
  void Write(const std::wstring& text) { Write(text.c_str()); }

  // Time source of the line prefix (nullptr: the local time).
  void SetClock(Clock clock);

 private:
  bool Lock() const;
  void Unlock() const;

  platform::ScopedKernelHandle file_;
  platform::ScopedKernelHandle
      lock_;  // unnamed mutex: a thread ended inside Write leaves it abandoned, not stuck
  Clock clock_;
};

// The process-wide log.
UpdateLog& GetUpdateLog();

// One line as written: "%4d-%02d-%02d %02d:%02d:%02d " + text, ASCII letters lowered,
// tabs removed, '\' turned into '/' when the line holds "http:" and '/' into '\'
// otherwise, CR and LF removed, CR LF appended.
std::wstring BuildLogLine(const SYSTEMTIME& time, const wchar_t* text);

// Appends a line to the process-wide log.
void WriteLog(const wchar_t* text);
void WriteLog(const std::wstring& text);

// Language strings of the log lines. The language object installs its look-up here;
// until then every id reads "Not Found".
typedef std::wstring (*LogTextSource)(unsigned id);
void SetLogTextSource(LogTextSource source);
std::wstring GetLogText(unsigned id);

// Writes language string `id`.
void LogString(unsigned id);
// Writes language string `id` filled with `args` (unformatted when they do not fit it).
template <typename... Args>
void LogFormat(unsigned id, const Args&... args) {
  if (!GetUpdateLog().IsOpen()) return;
  WriteLog(FormatLangText(GetLogText(id), args...));
}
