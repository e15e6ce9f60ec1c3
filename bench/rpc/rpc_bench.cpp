// Each remote call opens its own pipe connection. Measures calls per second of a
// DoQuit-sized call and of a call carrying a 64 KiB argument through the client stubs,
// against a baseline that does the same connect-write-read-close exchange with raw
// Win32 pipe calls, both against one echo server in a second process. The framework
// and the baseline run in alternating rounds, so drift on a busy machine hits both.
//   rpc_bench.exe              runs the benchmark (starts its own server)
//   rpc_bench.exe --serve <pipe> <ready event>
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "bench.h"
#include "pipe_client.h"
#include "rpc_header.h"

namespace {

// --- the echo server ------------------------------------------------------------------------

bool ReadAll(HANDLE h, void* data, DWORD n) {
  // In message mode a read smaller than the waiting message fails with ERROR_MORE_DATA although it
  // filled the buffer, so that case counts as progress. A read of zero bytes ends the loop with
  // false, as it would otherwise never advance. A request for zero bytes succeeds without reading.
  DWORD total = 0;
  while (total < n) {
    DWORD got = 0;
    if (!ReadFile(h, static_cast<char*>(data) + total, n - total, &got, nullptr) &&
        GetLastError() != ERROR_MORE_DATA)
      return false;
    if (got == 0) return false;
    total += got;
  }
  return true;
}

// Owns one pipe instance and serves one client at a time: connect, read header and payload, echo
// both, wait for the client to close, disconnect, start again. The payload buffer outlives the
// calls, so repeated sizes need no new allocation.
DWORD WINAPI ServeInstance(void* param) {
  HANDLE pipe = static_cast<HANDLE>(param);
  std::vector<char> payload;
  for (;;) {
    // ERROR_PIPE_CONNECTED means that the client arrived before ConnectNamedPipe was called, which
    // is as good as a normal connection.
    if (!ConnectNamedPipe(pipe, nullptr) && GetLastError() != ERROR_PIPE_CONNECTED) {
      DisconnectNamedPipe(pipe);
      continue;
    }
    RpcCallHeader header;
    DWORD got = 0;
    // The length is checked before the resize, so a header cannot ask for a buffer above the reply
    // limit. A short or oversized request gets no reply, just the disconnect below.
    if (ReadFile(pipe, &header, sizeof header, &got, nullptr) && got == sizeof header &&
        header.payloadLength <= kRpcMaxReplyPayload) {
      payload.resize(header.payloadLength);
      if (header.payloadLength == 0 || ReadAll(pipe, payload.data(), header.payloadLength)) {
        DWORD n;
        // The request header goes back unchanged, so its payloadLength also describes the reply.
        WriteFile(pipe, &header, sizeof header, &n, nullptr);
        if (header.payloadLength)
          WriteFile(pipe, payload.data(), header.payloadLength, &n, nullptr);
        // DisconnectNamedPipe throws away data the client has not read yet. Blocking here until
        // the client closes its end keeps the reply from being lost.
        char sink;
        ReadFile(pipe, &sink, 1, &n, nullptr);  // until the client has closed
      }
    }
    DisconnectNamedPipe(pipe);
  }
  return 0;
}

int Serve(const wchar_t* name, const wchar_t* ready) {
  // All four instances exist before the event is set, so the parent's first connection finds a
  // pipe. Closing the thread handle does not stop the thread.
  for (int i = 0; i < 4; ++i) {
    HANDLE pipe = CreateNamedPipeW(name, PIPE_ACCESS_DUPLEX,
                                   PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT,
                                   PIPE_UNLIMITED_INSTANCES, 65536, 65536, 0, nullptr);
    if (pipe == INVALID_HANDLE_VALUE) return 2;
    CloseHandle(CreateThread(nullptr, 0, &ServeInstance, pipe, 0, nullptr));
  }
  HANDLE event = OpenEventW(EVENT_MODIFY_STATE, FALSE, ready);
  if (event) SetEvent(event), CloseHandle(event);
  // Returning would end the process and its serving threads; the parent terminates it instead.
  Sleep(INFINITE);
  return 0;
}

// --- the raw baseline ---------------------------------------------------------------------------

void RawExchange(const wchar_t* pipe, const char* iface, const char* sig,
                 const std::vector<char>& request, std::vector<char>& reply) {
  HANDLE h;
  // While all instances are taken, or one is not yet listening again after its last client, the
  // open fails with ERROR_PIPE_BUSY. The wait only says that an instance came free, and another
  // client may take it first, so the open is retried. Any other error, or a wait of one second
  // without success, ends the benchmark.
  for (;;) {
    h = CreateFileW(pipe, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h != INVALID_HANDLE_VALUE) break;
    if (GetLastError() != ERROR_PIPE_BUSY || !WaitNamedPipeW(pipe, 1000)) {
      std::fprintf(stderr, "raw connect failed\n");
      ExitProcess(3);
    }
  }
  // A client handle starts in byte mode. In message mode the header read below stops at the end of
  // the header message and leaves the payload to ReadAll.
  DWORD mode = PIPE_READMODE_MESSAGE;
  SetNamedPipeHandleState(h, &mode, nullptr, nullptr);
  // Zeroed first, because the two names are copied without their terminators.
  RpcCallHeader header = {};
  std::memcpy(header.interfaceName, iface, std::strlen(iface));
  std::memcpy(header.signature, sig, std::strlen(sig));
  header.methodIndex = -1;
  header.payloadLength = DWORD(request.size());
  DWORD n;
  WriteFile(h, &header, sizeof header, &n, nullptr);
  WriteFile(h, request.data(), DWORD(request.size()), &n, nullptr);
  ReadFile(h, &header, sizeof header, &n, nullptr);
  reply.resize(header.payloadLength);
  ReadAll(h, reply.data(), header.payloadLength);
  // The close releases the server thread from its one-byte read, so this instance can take the
  // next client.
  CloseHandle(h);
}

// Reads the clock after each call, so a round runs past its time by at most one call. That small
// cost falls on both sides of the comparison alike.
double Rate(const std::function<void()>& call, double seconds) {
  long ops = 0;
  double start = bench::Now(), t = start;
  while (t - start < seconds) {
    call();
    ++ops;
    t = bench::Now();
  }
  return ops / (t - start);
}

// Takes a copy, since it sorts. The list must not be empty; seven rounds give index 3, the true
// middle, so one disturbed round does not shift the result.
double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Alternating rounds of both; prints the median rate of each and their ratio.
void Compare(const char* framework, const std::function<void()>& fwCall, const char* raw,
             const std::function<void()>& rawCall) {
  // One untimed call of each keeps first-use costs out of the first round.
  fwCall();
  rawCall();
  std::vector<double> fw, base;
  for (int round = 0; round < 7; ++round) {
    fw.push_back(Rate(fwCall, 0.4));
    base.push_back(Rate(rawCall, 0.4));
  }
  double a = Median(fw), b = Median(base);
  std::printf("%-48s %14.1f ops/s\n", framework, a);
  std::printf("%-48s %14.1f ops/s\n", raw, b);
  bench::Ratio(std::string(framework) + " / raw", a, b);
  std::fflush(stdout);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc >= 4 && std::wstring(argv[1]) == L"--serve") return Serve(argv[2], argv[3]);

  wchar_t pipe[128], ready[128];
  // The process id in both names keeps runs at the same time from meeting each other's pipe or
  // event.
  _snwprintf(pipe, 127, L"\\\\.\\pipe\\rpc-bench-%lu", GetCurrentProcessId());
  _snwprintf(ready, 127, L"rpc-bench-ready-%lu", GetCurrentProcessId());
  // Created before the server starts, because the server only opens the event by name. It is
  // manual-reset and begins unsignalled.
  HANDLE readyEvent = CreateEventW(nullptr, TRUE, FALSE, ready);
  wchar_t self[MAX_PATH];
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  // CreateProcessW may write into its command line, so it gets a modifiable string; the quotes
  // keep a path with spaces in one argument.
  std::wstring command = std::wstring(L"\"") + self + L"\" --serve " + pipe + L" " + ready;
  STARTUPINFOW si = {};
  si.cb = sizeof si;
  PROCESS_INFORMATION server = {};
  if (!CreateProcessW(self, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si,
                      &server) ||
      WaitForSingleObject(readyEvent, 15000) != WAIT_OBJECT_0) {
    std::fprintf(stderr, "cannot start the echo server\n");
    return 2;
  }

  PipeEndpoint endpoint(pipe);
  PipeClient<IKNwalfrmService> quitClient(endpoint.Clone());
  PipeClient<KNetInfo> netClient(endpoint.Clone());
  // SetSoundPath with 32763 units: 4 + 4 + 2 * 32764 = 65536 bytes each way.
  std::wstring path(32763, L'p');
  std::vector<char> small(4, 0), large(65536, 'p'), reply;

  Compare(
      "framework DoQuit call", [&] { quitClient.DoQuit(); }, "raw pipe exchange, 4-byte payload",
      [&] { RawExchange(pipe, "IKNwalfrmService", "DoQuit", small, reply); });
  Compare(
      "framework SetSoundPath call, 64 KiB", [&] { netClient.SetSoundPath(path); },
      "raw pipe exchange, 64 KiB payload",
      [&] { RawExchange(pipe, "KNetInfo", "SetSoundPathATL::CString", large, reply); });

  // The server sleeps forever, so it has to be ended from here.
  TerminateProcess(server.hProcess, 0);
  WaitForSingleObject(server.hProcess, 5000);
  CloseHandle(server.hProcess);
  CloseHandle(server.hThread);
  return 0;
}
