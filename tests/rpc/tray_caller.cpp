// Calls IKNwaltrayService::DoQuit on the tray's pipe from a process of its own.
//   rpc_tray_caller.exe [--calls n] [--threads t] [--wait ms] [--tolerate] [--until-gone]
// Without --tolerate every call must answer result 0 (exit 0, else 1). With it, calls
// may also fail with the framework's exceptions (a server being stopped), but nothing
// else may happen; --until-gone ends each thread at its first failed connect (the pipe
// is gone). Prints "answered=<a> refused=<r> wrong=<w>".
#include <windows.h>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "persist.h"
#include "pipe_client.h"

namespace {

int g_calls = 1, g_threads = 1;
DWORD g_wait = 1000;
bool g_tolerate = false, g_untilGone = false;
LONG g_answered = 0, g_refused = 0, g_wrong = 0;

void Caller() {
  PipeEndpoint endpoint(kNwaltrayPipeName, g_wait);
  for (int i = 0; i < g_calls; ++i) {
    try {
      int result = 0;
      RpcBuffer buffer(4);
      uint32_t length = persist::PackArgs(buffer.data(), 4, result);
      int n = endpoint.Call("IKNwaltrayService", "DoQuit", buffer, length, true);
      if (n == 0) throw ClientInvokeException();
      result = -1;
      persist::UnpackArgs(buffer.data(), uint32_t(n), result);
      if (n == 4 && result == 0)
        InterlockedIncrement(&g_answered);
      else
        InterlockedIncrement(&g_wrong);
    } catch (const ClientConnectTimeOut&) {
      InterlockedIncrement(&g_refused);
      if (g_untilGone) return;
    } catch (const Exception&) {
      InterlockedIncrement(&g_refused);
    } catch (...) {
      InterlockedIncrement(&g_wrong);
    }
  }
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  for (int i = 1; i < argc; ++i) {
    std::wstring key = argv[i];
    if (key == L"--calls" && i + 1 < argc)
      g_calls = _wtoi(argv[++i]);
    else if (key == L"--threads" && i + 1 < argc)
      g_threads = _wtoi(argv[++i]);
    else if (key == L"--wait" && i + 1 < argc)
      g_wait = DWORD(_wtoi(argv[++i]));
    else if (key == L"--tolerate")
      g_tolerate = true;
    else if (key == L"--until-gone")
      g_untilGone = g_tolerate = true;
  }
  std::vector<std::thread> threads;
  for (int t = 0; t < g_threads; ++t) threads.emplace_back(&Caller);
  for (std::thread& t : threads) t.join();
  std::printf("answered=%ld refused=%ld wrong=%ld\n", g_answered, g_refused, g_wrong);
  std::fflush(stdout);
  if (g_wrong) return 1;
  return (g_refused == 0 || g_tolerate) ? 0 : 1;
}
