/*
 * Serves named-pipe clients for test programs. Start creates the pipe instances and gives each a
 * worker thread; Serve then loops through connect, handler, optional wait for the client to close,
 * and disconnect. PipeConnection does the overlapped transfers, which wait on the worker's own
 * event and on the server's stop event together, so Stop can interrupt them. RunPipeDouble wraps a
 * server in a program's main loop, which a handler ends through the process-wide quit event.
 */
#include "test_pipe_server.h"

#include <cstdio>
#include <cstring>
#include <utility>

#include "scoped_handle.h"

namespace rpctest {

// strnlen never looks past width, so a field filled to its last byte without a NUL is read whole
// and no further.
std::string FieldText(const char* field, size_t width) {
  return std::string(field, strnlen(field, width));
}

void SignalReady(const std::wstring& eventName) {
  if (eventName.empty()) return;
  platform::ScopedKernelHandle event(OpenEventW(EVENT_MODIFY_STATE, FALSE, eventName.c_str()));
  if (event) SetEvent(event.get());
}

namespace {

// One event for the whole process, shared by RunPipeDouble and QuitPipeDouble. It is manual-reset
// and nothing resets it, so a quit that arrives before the main loop waits is not lost.
HANDLE QuitEvent() {
  static platform::ScopedKernelHandle quit(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  return quit.get();
}

}  // namespace

int RunPipeDouble(const char* doubleName, const std::wstring& pipeName, int instances,
                  TestPipeServer::Handler handler, const std::wstring& readyEvent) {
  HANDLE quit = QuitEvent();
  TestPipeServer server;
  if (!quit || !server.Start(pipeName, instances, std::move(handler))) {
    std::fprintf(stderr, "%s: cannot create the pipe (%lu)\n", doubleName, GetLastError());
    return 2;
  }
  // Only after Start, when the pipe instances exist and a client can connect.
  SignalReady(readyEvent);
  WaitForSingleObject(quit, INFINITE);
  server.Stop();  // waits until the callers have read their answers and closed
  return 0;
}

void QuitPipeDouble() {
  SetEvent(QuitEvent());
}

bool QuitAfterReply(PipeConnection& connection) {
  connection.WaitForClose(5000);  // the caller has its answer before the program ends
  QuitPipeDouble();
  // False tells Serve not to wait for the close a second time.
  return false;
}

// Completes an overlapped call that the caller has just started; it must follow directly because
// it reads GetLastError. False means failure, time-out or a server stop. A message longer than the
// buffer counts as success with *more set.
bool PipeConnection::Finish(BOOL started, OVERLAPPED& ov, DWORD* transferred, bool* more,
                            DWORD timeoutMs) {
  if (more) *more = false;
  if (!started) {
    DWORD error = GetLastError();
    if (error == ERROR_MORE_DATA) {
      // Completed at once with a longer message.
    } else if (error != ERROR_IO_PENDING) {
      return false;
    } else {
      // The transfer's event comes first: when both are signalled, the lower index is reported, so
      // a finished transfer wins over a stop.
      HANDLE waits[2] = {ov.hEvent, stop_};
      DWORD w = WaitForMultipleObjects(2, waits, FALSE, timeoutMs);
      if (w != WAIT_OBJECT_0) {
        CancelIo(pipe_);
        DWORD ignored;
        // Waits until the cancelled operation has really ended. The OVERLAPPED and often the
        // buffer are on the caller's stack and must not be written after this returns.
        GetOverlappedResult(pipe_, &ov, &ignored, TRUE);
        return false;
      }
    }
  }
  if (!GetOverlappedResult(pipe_, &ov, transferred, TRUE)) {
    if (GetLastError() == ERROR_MORE_DATA) {
      if (more) *more = true;
      return true;
    }
    return false;
  }
  return true;
}

bool PipeConnection::ReadMessage(void* data, DWORD capacity, DWORD* got, bool* more,
                                 DWORD timeoutMs) {
  OVERLAPPED ov = {};
  ov.hEvent = event_;
  ResetEvent(event_);
  BOOL started = ReadFile(pipe_, data, capacity, nullptr, &ov);
  *got = 0;
  return Finish(started, ov, got, more, timeoutMs);
}

bool PipeConnection::ReadExact(void* data, DWORD n, DWORD timeoutMs) {
  DWORD total = 0;
  while (total < n) {
    DWORD got = 0;
    bool more = false;
    // `more` needs no check, since the next pass reads the rest of the message. For n = 10 and
    // messages of 4 and 6 bytes, total goes 4, then 10. The time-out applies to each read, not to
    // the whole.
    if (!ReadMessage(static_cast<uint8_t*>(data) + total, n - total, &got, &more, timeoutMs))
      return false;
    // An empty message makes no progress and ends the read as a failure.
    if (got == 0) return false;
    total += got;
  }
  return true;
}

bool PipeConnection::Write(const void* data, DWORD n) {
  OVERLAPPED ov = {};
  ov.hEvent = event_;
  ResetEvent(event_);
  BOOL started = WriteFile(pipe_, data, n, nullptr, &ov);
  DWORD written = 0;
  return Finish(started, ov, &written, nullptr, 10000) && written == n;
}

void PipeConnection::WaitForClose(DWORD timeoutMs) {
  // A stop of the server does not end the wait at once: the answer may still be in the
  // pipe, and disconnecting now would throw it away. A client that has its answer closes
  // within moments; a silent one holds the stop up only for the grace.
  constexpr DWORD kStopGraceMs = 500;
  // Whatever the client still sends is read and dropped; only the failing read that follows its
  // close matters.
  uint8_t sink[256];
  bool stopping = false;
  for (;;) {
    OVERLAPPED ov = {};
    ov.hEvent = event_;
    ResetEvent(event_);
    if (!ReadFile(pipe_, sink, sizeof sink, nullptr, &ov) && GetLastError() != ERROR_IO_PENDING &&
        GetLastError() != ERROR_MORE_DATA)
      return;  // closed
    HANDLE waits[2] = {ov.hEvent, stop_};
    // The stop event stays signalled, so once stopping, a wait on both handles would return at
    // once and give no grace.
    DWORD w = stopping ? WaitForSingleObject(ov.hEvent, kStopGraceMs)
                       : WaitForMultipleObjects(2, waits, FALSE, timeoutMs);
    if (w == WAIT_OBJECT_0 + 1) {
      stopping = true;
      w = WaitForSingleObject(ov.hEvent, kStopGraceMs);
    }
    DWORD got = 0;
    if (w != WAIT_OBJECT_0) {
      CancelIo(pipe_);
      GetOverlappedResult(pipe_, &ov, &got, TRUE);
      return;
    }
    if (!GetOverlappedResult(pipe_, &ov, &got, TRUE) && GetLastError() != ERROR_MORE_DATA)
      return;  // closed
  }
}

bool ReadRequest(PipeConnection& connection, ServedRequest& request, uint32_t maxPayload) {
  DWORD got = 0;
  bool more = false;
  if (!connection.ReadMessage(&request.header, sizeof request.header, &got, &more)) return false;
  if (more || got != sizeof request.header) return false;
  uint32_t n = request.header.payloadLength;
  // Checked before the buffer is sized, so the length in the header cannot ask for more than the
  // caller allows.
  if (n > maxPayload) return false;
  request.payload.assign(n, 0);
  return n == 0 || connection.ReadExact(request.payload.data(), n);
}

bool WriteReply(PipeConnection& connection, const RpcCallHeader& header, const void* payload) {
  if (!connection.Write(&header, sizeof header)) return false;
  // Header and payload go out as two messages, which is how ReadRequest takes them in; an empty
  // payload sends no second message.
  return header.payloadLength == 0 || connection.Write(payload, header.payloadLength);
}

bool TestPipeServer::Start(const std::wstring& pipeName, int instances, Handler handler) {
  if (running()) return false;
  handler_ = std::move(handler);
  stop_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  for (int i = 0; i < instances; ++i) {
    HANDLE pipe = CreateNamedPipeW(pipeName.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED,
                                   PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT,
                                   PIPE_UNLIMITED_INSTANCES, 65536, 65536, 0, nullptr);
    if (pipe == INVALID_HANDLE_VALUE) {
      // No thread runs yet, so Stop closes the pipes made so far itself. That is why threads start
      // in a second loop.
      Stop();
      return false;
    }
    Worker* worker = new Worker{this, pipe, nullptr};
    workers_.push_back(worker);
  }
  for (Worker* worker : workers_)
    worker->thread = CreateThread(nullptr, 0, &Run, worker, 0, nullptr);
  return true;
}

void TestPipeServer::Stop() {
  if (!stop_) return;
  SetEvent(stop_);
  for (Worker* worker : workers_) {
    if (worker->thread) {
      WaitForSingleObject(worker->thread, INFINITE);
      CloseHandle(worker->thread);
    } else {
      // A running worker closes its own pipe in Run; only one without a thread still has it open
      // here.
      CloseHandle(worker->pipe);
    }
    delete worker;
  }
  workers_.clear();
  CloseHandle(stop_);
  stop_ = nullptr;
}

DWORD WINAPI TestPipeServer::Run(void* param) {
  Worker* worker = static_cast<Worker*>(param);
  worker->server->Serve(worker->pipe);
  CloseHandle(worker->pipe);
  return 0;
}

void TestPipeServer::Serve(HANDLE pipe) {
  HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  while (WaitForSingleObject(stop_, 0) != WAIT_OBJECT_0) {
    OVERLAPPED ov = {};
    ov.hEvent = event;
    ResetEvent(event);
    bool connected = false;
    if (ConnectNamedPipe(pipe, &ov)) {
      connected = true;
    } else {
      DWORD error = GetLastError();
      // The client connected before ConnectNamedPipe was called. No event is signalled for this,
      // so it must not be waited for.
      if (error == ERROR_PIPE_CONNECTED) {
        connected = true;
      } else if (error == ERROR_IO_PENDING) {
        HANDLE waits[2] = {event, stop_};
        DWORD w = WaitForMultipleObjects(2, waits, FALSE, INFINITE);
        DWORD ignored = 0;
        if (w != WAIT_OBJECT_0) {
          CancelIo(pipe);
          GetOverlappedResult(pipe, &ov, &ignored, TRUE);
          break;
        }
        connected = GetOverlappedResult(pipe, &ov, &ignored, FALSE) != FALSE;
      } else if (error != ERROR_NO_DATA) {
        Sleep(1);  // nothing sensible to do but try again
      }
    }
    if (connected) {
      PipeConnection connection(pipe, stop_, event);
      if (handler_(connection)) connection.WaitForClose(5000);
    }
    // Frees the instance for the next client. Disconnecting discards unread data, hence the wait
    // for the close above.
    DisconnectNamedPipe(pipe);
  }
  CloseHandle(event);
}

}  // namespace rpctest
