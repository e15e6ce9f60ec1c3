// 1,000 network-access prompts from the service double, each shown and answered, against
// a raw RPC call of the same size on the same pipe. The tray's main window runs in this
// process exactly as in nwaltray.exe (its loop on the main thread); a driver thread asks
// the service double for each request, waits for the prompt, answers it with the
// allow message and waits until the answer has reached the double. Memory and GDI
// objects are counted before (after a warm-up) and after, with counters of our own:
// Wine answers 0 for GetGuiResources and for the private-bytes field.
//   bench_tray.exe [prompts]
// Without a window manager (Xvfb) Wine waits 2 s at each hide of a window it leaves to
// one, which no desktop does: the benchmark's windows are drawn by Wine itself, and a run
// that finds this not yet set sets it and starts itself again.
#include <windows.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "bench.h"
#include "skin_res.h"
#include "tray_testkit.h"
#include "tray_wire.h"
#include "wnd_center.h"

using namespace traytest;

namespace {

// Committed private memory of the process, from its address space.
SIZE_T PrivateBytes() {
  SIZE_T total = 0;
  MEMORY_BASIC_INFORMATION info;
  for (const char* p = nullptr; VirtualQuery(p, &info, sizeof info) == sizeof info;) {
    if (info.State == MEM_COMMIT && info.Type == MEM_PRIVATE) total += info.RegionSize;
    const char* next = static_cast<const char*>(info.BaseAddress) + info.RegionSize;
    if (next <= p) break;
    p = next;
  }
  return total;
}

// Live GDI objects of the process: Wine takes a handle's table index alone.
int GdiObjects() {
  int n = 0;
  for (UINT_PTR i = 1; i < 0x10000; ++i)
    if (GetObjectType(reinterpret_cast<HGDIOBJ>(i))) ++n;
  return n;
}

struct DialogSearch {
  HWND found = nullptr;
};

BOOL CALLBACK FindPrompt(HWND window, LPARAM param) {
  wchar_t name[16] = L"";
  GetClassNameW(window, name, 16);
  if (IsWindowVisible(window) && wcscmp(name, L"#32770") == 0) {
    reinterpret_cast<DialogSearch*>(param)->found = window;
    return FALSE;
  }
  return TRUE;
}

HWND WaitForPrompt(DWORD thread) {
  for (int i = 0; i < 200000; ++i) {
    DialogSearch search;
    EnumThreadWindows(thread, &FindPrompt, reinterpret_cast<LPARAM>(&search));
    if (search.found) return search.found;
    Sleep(0);
  }
  return nullptr;
}

struct Result {
  double roundTripMs = 0;
  double rawCallMs = 0;
  bool ok = true;
};

}  // namespace

int wmain(int argc, wchar_t** argv) {
  int prompts = argc > 1 ? _wtoi(argv[1]) : 1000;
  if (prompts <= 0) prompts = 1000;
  const int warmUp = 20;

  if (!OwnWindowsDrawnByWine()) {
    STARTUPINFOW si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi = {};
    std::wstring line = GetCommandLineW();
    if (!CreateProcessW(nullptr, &line[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi))
      return 2;
    platform::ScopedKernelHandle process(pi.hProcess), thread(pi.hThread);
    WaitForSingleObject(process.get(), INFINITE);
    DWORD code = 2;
    GetExitCodeProcess(process.get(), &code);
    return static_cast<int>(code);
  }

  ServiceDouble service;
  if (!service.Start()) {
    std::printf("cannot start the service double\n");
    return 2;
  }
  SetEnvironmentVariableW(kServiceLinkVariable, ServicePipe().c_str());
  if (!VQGUI::skinres::CreateInstance()) {
    std::printf("no skin beside the benchmark (lang\\chs\\nwaltray.xml)\n");
    return 2;
  }

  CWndCenter center;
  if (!center.CreateHidden()) return 2;
  DWORD guiThread = GetCurrentThreadId();
  service.WaitAdvised();

  AppRequest request;
  request.main = Module{L"C:\\Program Files\\Bench\\client.exe", L"", 1, 0x20000, 0x40000};
  request.modules = {Module{L"C:\\Program Files\\Bench\\net.dll", L"", 0, 0x10000, 0x10000}};
  Bytes payload = Request(request);

  Result result;
  SIZE_T bytesBefore = 0, bytesAfter = 0;
  int gdiBefore = 0, gdiAfter = 0;
  std::atomic<bool> done{false};

  // Where the time of a round trip goes: the request's call, until the prompt shows,
  // until the answer is at the double; printed per hundred prompts.
  double toShown = 0, toAnswer = 0;
  std::thread driver([&] {
    auto prompt = [&](int id) {
      uint32_t before = service.ReplyCount();
      double start = bench::Now();
      service.Notify(1, id, payload);
      HWND window = WaitForPrompt(guiThread);
      double shown = bench::Now();
      if (!window) return false;
      PostMessageW(window, 3007, 0, 0);  // the prompt's allow message
      while (service.ReplyCount() == before) Sleep(0);
      toShown += shown - start;
      toAnswer += bench::Now() - shown;
      if (id >= 1000 && (id - 999) % 100 == 0) {
        std::printf("%-48s %8.3f + %8.3f ms\n",
                    ("prompts " + std::to_string(id - 1099) + "-" + std::to_string(id - 1000) +
                     ": shown + answered")
                        .c_str(),
                    toShown * 10, toAnswer * 10);
        toShown = toAnswer = 0;
      }
      return true;
    };
    for (int i = 0; i < warmUp && result.ok; ++i) result.ok = prompt(i);
    toShown = toAnswer = 0;
    // Counted once the last prompt's object has gone (it is freed by a posted message).
    Sleep(300);
    bytesBefore = PrivateBytes();
    gdiBefore = GdiObjects();

    double start = bench::Now();
    for (int i = 0; i < prompts && result.ok; ++i) result.ok = prompt(1000 + i);
    result.roundTripMs = (bench::Now() - start) * 1000.0 / prompts;

    Sleep(300);
    bytesAfter = PrivateBytes();
    gdiAfter = GdiObjects();

    std::vector<uint8_t> same(payload.begin(), payload.end());
    start = bench::Now();
    for (int i = 0; i < prompts; ++i) service.Control("Echo", same);
    result.rawCallMs = (bench::Now() - start) * 1000.0 / prompts;
    done = true;
    PostMessageW(center.hwnd_, WM_CLOSE, 0, 0);
  });

  CMessageLoop loop;
  loop.Run();
  driver.join();
  center.DestroyWindow();
  VQGUI::skinres::DestroyInstance();

  if (!result.ok) {
    std::printf("a prompt did not appear\n");
    return 1;
  }
  std::printf("%-48s %14d\n", "prompts shown and answered", prompts);
  std::printf("%-48s %14.3f ms\n", "prompt round trip (request to answer)", result.roundTripMs);
  std::printf("%-48s %14.3f ms\n", "raw call of the same size", result.rawCallMs);
  bench::Ratio("round trip / raw call", result.roundTripMs, result.rawCallMs);
  std::printf("%-48s %14lu -> %lu KiB\n", "private bytes before -> after",
              static_cast<unsigned long>(bytesBefore / 1024),
              static_cast<unsigned long>(bytesAfter / 1024));
  std::printf("%-48s %14d -> %d\n", "GDI objects before -> after", gdiBefore, gdiAfter);
  std::fflush(stdout);
  return 0;
}
