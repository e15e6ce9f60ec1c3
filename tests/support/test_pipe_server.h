// A multi-instance message-mode pipe server for the test doubles (one worker thread per
// instance, overlapped I/O so Stop never waits on a silent client), and the one main
// loop of a double that serves a pipe until told to quit.
#pragma once
#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "rpc_header.h"

namespace rpctest {

class PipeConnection {
 public:
  PipeConnection(HANDLE pipe, HANDLE stop, HANDLE event)
      : pipe_(pipe), stop_(stop), event_(event) {}

  // One message of at most `capacity` bytes; *more is set when the message was longer
  // (the rest stays to be read).
  bool ReadMessage(void* data, DWORD capacity, DWORD* got, bool* more, DWORD timeoutMs = 10000);
  // Exactly n bytes, over as many messages as it takes.
  bool ReadExact(void* data, DWORD n, DWORD timeoutMs = 10000);
  // One message.
  bool Write(const void* data, DWORD n);
  // Waits until the client has closed its end (it has read what was sent by then), at
  // most `timeoutMs`; once the server stops, only a short grace more.
  void WaitForClose(DWORD timeoutMs);

 private:
  bool Finish(BOOL started, OVERLAPPED& ov, DWORD* transferred, bool* more, DWORD timeoutMs);

  HANDLE pipe_;
  HANDLE stop_;
  HANDLE event_;
};

struct ServedRequest {
  RpcCallHeader header;
  std::vector<uint8_t> payload;
};

// Header (exactly 188 bytes in one message) and payload; false for anything else.
bool ReadRequest(PipeConnection& connection, ServedRequest& request,
                 uint32_t maxPayload = kRpcMaxReplyPayload);
bool WriteReply(PipeConnection& connection, const RpcCallHeader& header, const void* payload);

// Field text up to its NUL or its width.
std::string FieldText(const char* field, size_t width);

// Tells the test that started this program that its pipe is served now (no-op for an
// empty name).
void SignalReady(const std::wstring& eventName);

class TestPipeServer {
 public:
  // Returns true to let the client read everything and close first, false to drop
  // the connection at once.
  using Handler = std::function<bool(PipeConnection&)>;

  TestPipeServer() = default;
  ~TestPipeServer() { Stop(); }
  TestPipeServer(const TestPipeServer&) = delete;
  TestPipeServer& operator=(const TestPipeServer&) = delete;

  // Creates every instance before returning, so a client may call at once.
  bool Start(const std::wstring& pipeName, int instances, Handler handler);
  // Ends every worker and waits for them; a handler still running finishes first.
  void Stop();
  bool running() const { return !workers_.empty(); }

 private:
  struct Worker {
    TestPipeServer* server;
    HANDLE pipe;
    HANDLE thread;
  };
  static DWORD WINAPI Run(void* worker);
  void Serve(HANDLE pipe);

  Handler handler_;
  HANDLE stop_ = nullptr;
  std::vector<Worker*> workers_;
};

// The main loop of a pipe double: serves `pipeName` with `instances` instances through
// `handler`, tells `readyEvent` (may be empty), and runs until a handler calls
// QuitPipeDouble; the server is stopped before it returns. 0 then; 2 when the pipe
// cannot be created (said on stderr under `doubleName`).
int RunPipeDouble(const char* doubleName, const std::wstring& pipeName, int instances,
                  TestPipeServer::Handler handler, const std::wstring& readyEvent);
// Ends RunPipeDouble (from a handler, after its reply has been read).
void QuitPipeDouble();
// For a handler that has written the reply to a quit request: waits until the caller has
// read it and closed, then ends RunPipeDouble. Returns the handler's answer (false).
bool QuitAfterReply(PipeConnection& connection);

}  // namespace rpctest
