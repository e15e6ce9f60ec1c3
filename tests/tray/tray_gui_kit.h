// Fixtures of the tray's in-process window tests: message pumping while another thread
// plays the service, the Lumo.dll double's controls in the copy this process loaded,
// a balloon locator with a fixed point, and the tray settings key put back afterwards.
#pragma once

#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "component_runtime.h"
#include "lumo_double.h"
#include "proc_address.h"
#include "tooltip_wnd.h"
#include "tray_testkit.h"

namespace traytest {

// Handles this thread's messages until `done` holds or `ms` have passed.
inline bool PumpUntil(const std::function<bool()>& done, DWORD ms = 5000) {
  DWORD start = GetTickCount();
  for (;;) {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    if (done()) return true;
    if (GetTickCount() - start > ms) return false;
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
  }
}

// Runs `body` on a thread of its own (as the service's notification thread does) while
// this thread handles the messages it sends.
inline void OnOtherThread(const std::function<void()>& body) {
  std::atomic<bool> finished{false};
  std::thread t([&] {
    body();
    finished = true;
  });
  PumpUntil([&] { return finished.load(); }, 30000);
  t.join();
}

// A control of the Lumo.dll double the component runtime loaded.
template <class Fn>
Fn Lumo(const char* name) {
  ComponentRuntime* runtime = ComponentRuntime::Instance();
  if (!runtime->loaded) runtime->Load();
  return platform::GetProcAddressAs<Fn>(runtime->module, name);
}

struct LumoReply {
  int id = 0;
  int length = -1;  // -1: no such reply
  Bytes bytes;
};
inline int LumoReplyCount() {
  return Lumo<LumoTestCountFn>("LumoTest_ReplyCount")();
}
inline LumoReply LumoGetReply(int index) {
  LumoReply r;
  std::vector<uint8_t> buffer(1 << 16);
  r.length = Lumo<LumoTestGetReplyFn>("LumoTest_GetReply")(index, &r.id, buffer.data(),
                                                           uint32_t(buffer.size()));
  if (r.length > 0) r.bytes.assign(buffer.begin(), buffer.begin() + r.length);
  return r;
}

// Balloons of the tests show at a fixed point and without fades.
class FixedLocator : public TrayIconLocator {
 public:
  POINT Locate(HWND) override { return POINT{900, 900}; }
};
class QuickBalloons {
 public:
  QuickBalloons() {
    previous_ = SetTrayIconLocator(&locator_);
    KToolTipWnd::SetFadeDuration(0);
  }
  ~QuickBalloons() {
    SetTrayIconLocator(previous_);
    KToolTipWnd::SetFadeDuration(500);
  }

 private:
  FixedLocator locator_;
  TrayIconLocator* previous_ = nullptr;
};

// HKEY_CURRENT_USER\SOFTWARE\Solvanta\nwal\nwaltray emptied for a test and removed after.
class TraySettingsKey {
 public:
  TraySettingsKey() { Clear(); }
  ~TraySettingsKey() { Clear(); }
  static void Clear() { RegDeleteKeyW(HKEY_CURRENT_USER, L"SOFTWARE\\Solvanta\\nwal\\nwaltray"); }
};

}  // namespace traytest
