// Puts a running tray into each state worth a screenshot: the network-access prompt
// (plain, with a row opened and the details table, with the action picker), every
// balloon kind, the network-area question, the quit dialog and the icon's menu. For each
// state it writes <folder>\want_<name> and waits for <folder>\done_<name>, which the
// screenshot script (take_shots.sh) writes after taking the picture.
//   tray_shot_driver.exe <folder>
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "module_folder.h"
#include "tray_testkit.h"
#include "tray_wire.h"

using namespace traytest;

namespace {

std::wstring g_folder;

bool Exists(const std::wstring& path) {
  return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Hands one state to the script and waits until its picture is taken.
void Shot(const wchar_t* name) {
  Sleep(900);  // fades and paints are over
  std::wstring want = g_folder + L"want_" + name, done = g_folder + L"done_" + name;
  FILE* f = _wfopen(want.c_str(), L"wb");
  if (f) fclose(f);
  for (int i = 0; i < 600 && !Exists(done); ++i) Sleep(100);
  std::wprintf(L"shot %ls\n", name);
  std::fflush(stdout);
}

void Click(HWND window, POINT p) {
  PostMessageW(window, WM_MOUSEMOVE, 0, MAKELPARAM(p.x, p.y));
  PostMessageW(window, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(p.x, p.y));
  PostMessageW(window, WM_LBUTTONUP, 0, MAKELPARAM(p.x, p.y));
}

HWND WaitForClass(const wchar_t* className, DWORD ms = 10000) {
  DWORD start = GetTickCount();
  HWND h = nullptr;
  while (!(h = FindWindowW(className, nullptr)) && GetTickCount() - start < ms) Sleep(50);
  return h;
}

Bytes ArpPayload() {
  rpctest::WireWriter w;
  Bytes block(32, 0);
  block[18] = 192, block[19] = 168, block[20] = 1, block[21] = 77;
  w.Bytes(block.data(), 32).U32(2);
  return Envelope(2, w.bytes);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) return 2;
  g_folder = argv[1];
  if (g_folder.back() != L'\\') g_folder += L'\\';

  ServiceDouble service;
  if (!service.Start()) return 3;
  service.Set("EnableFireWall=1");
  SetEnvironmentVariableW(kServiceLinkVariable, ServicePipe().c_str());
  TrayProcess tray;
  if (!tray.Start() || !service.WaitAdvised() || !tray.WaitForPipe()) return 4;
  HWND center = tray.MainWindow();
  if (!center) return 5;
  Sleep(1000);

  // The prompt: a program and its modules.
  AppRequest r;
  r.access.protocol = 0;
  r.access.processId = 3420;
  r.access.remoteAddress = 0x6E0AA8C0;  // 192.168.10.110
  r.access.remotePort = 443;
  r.access.localPort = 52114;
  wchar_t system[MAX_PATH];
  GetSystemDirectoryW(system, MAX_PATH);
  std::wstring sys = system;
  r.main = Module{sys + L"\\iexplore.exe", L"", 1, 0x10000, 0x40000};
  r.modules = {Module{sys + L"\\wininet.dll", L"", 0, 0x20000, 0x20000},
               Module{sys + L"\\ws2_32.dll", L"", 0, 0x20000, 0x10000},
               Module{L"C:\\Users\\Public\\Downloads\\toolbar_helper_component.dll", L"", 8,
                      0x30000, 0x30000}};
  service.Notify(1, 1, Request(r));
  std::vector<HWND> dialogs = tray.WaitForDialogs(1);
  if (dialogs.size() != 1) return 6;
  HWND prompt = dialogs[0];
  Shot(L"prompt");

  // A row opened, then the action picker.
  HWND list = FindWindowExW(prompt, nullptr, L"StripWnd", nullptr);
  Click(list, POINT{60, 40});
  Shot(L"prompt_row_open");
  Click(list, POINT{60, 40});
  Click(list, POINT{341, 16});
  Shot(L"prompt_picker");
  Click(list, POINT{5, 5});
  // The details table of the link.
  PostMessageW(prompt, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(256, 42));
  Sleep(1200);
  Shot(L"prompt_details");
  SendMessageW(GetDlgItem(prompt, 1000), BM_CLICK, 0, 0);
  tray.WaitForDialogs(0);

  // Every balloon kind; each hides after its five ticks.
  rpctest::WireWriter virus, packet, area, defend, trust;
  virus.U32(1).Str(u"").Str(u"Trojan.Win32.Agent").Str(u"C:\\Users\\Public\\setup_crack.exe");
  packet.U32(0x0F01A8C0).U32(36).U32(1);
  area.Str(u"办公室无线").U32(0x20000);
  defend.U32(0x2D0A0A0A).U32(12);
  trust.Str(u"C:\\Program Files\\Office\\outlook.exe");
  struct Balloon {
    const wchar_t* name;
    Bytes payload;
  } balloons[] = {
      {L"balloon_2_arp", ArpPayload()},
      {L"balloon_4_virus", Envelope(4, virus.bytes)},
      {L"balloon_5_packet", Envelope(5, packet.bytes)},
      {L"balloon_6_area_changed", Envelope(6, area.bytes)},
      {L"balloon_7_defend", Envelope(7, defend.bytes)},
      {L"balloon_8_messenger", Envelope(8)},
      {L"balloon_9_error", Envelope(9)},
      {L"balloon_10_trusted", Envelope(10, trust.bytes)},
      {L"balloon_11_update", Envelope(11)},
      {L"balloon_12_msn_suggestion", Envelope(12)},
  };
  for (const Balloon& b : balloons) {
    service.Notify(2, 0, b.payload);
    Shot(b.name);
    Sleep(5500);
  }
  service.Notify(1, 2, Envelope(3, Bytes(16, 0)));
  Shot(L"balloon_3_area_question");
  Sleep(15500);

  // The quit dialog: the firewall is on, so Exit asks first.
  PostMessageW(center, WM_COMMAND, 105, 0);
  dialogs = tray.WaitForDialogs(1);
  if (dialogs.size() == 1) {
    Shot(L"quit_dialog");
    PostMessageW(dialogs[0], WM_COMMAND, 1002, 0);
    tray.WaitForDialogs(0);
  }

  // The icon's menu beside the icon (the pointer just left of it, so that the shell's tip
  // for the icon does not cover the menu), with autorun on so that its check shows. The
  // pointer is moved as the user moves it: the tray asks the system where it is.
  PostMessageW(center, WM_COMMAND, 32774, 0);
  INPUT move = {};
  move.type = INPUT_MOUSE;
  move.mi.dx = MulDiv(GetSystemMetrics(SM_CXSCREEN) - 44, 65535, GetSystemMetrics(SM_CXSCREEN));
  move.mi.dy = MulDiv(GetSystemMetrics(SM_CYSCREEN) - 12, 65535, GetSystemMetrics(SM_CYSCREEN));
  move.mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
  SendInput(1, &move, sizeof move);
  Sleep(200);
  PostMessageW(center, 0x400 + 19, 4096, WM_RBUTTONUP);
  if (HWND menu = WaitForClass(L"#32768")) {
    Shot(L"tray_menu");
    PostMessageW(menu, WM_KEYDOWN, VK_ESCAPE, 0);
  }
  Sleep(300);
  PostMessageW(center, WM_COMMAND, 32774, 0);  // autorun back off
  Sleep(300);
  tray.CallDoQuit();
  tray.Wait(10000);
  return 0;
}
