// Walks the updater's wizard the way a person would, for the demo's screenshots: starts
// Rivlox.exe with the switches given, waits for each page to be ready, says so on
// standard output ("page <name> <x> <y> <width> <height>", the frame's place on the
// screen) and waits for the demo to take its picture (the demo creates the marker
// file), then presses the button a person would press. The reboot question at the end
// is answered "later".
//
//   wizard_tour.exe RIVLOX.EXE MARKER [switches...]
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "scoped_handle.h"
#include "shared_wizard_state.h"

namespace {

constexpr DWORD kStepMs = 50;
constexpr DWORD kPatienceMs = 120000;

// A control that only one page of the wizard carries.
struct PageMark {
  const char* name;
  int control;
};
const PageMark kPages[] = {
    {"method", 1123}, {"index", 1061}, {"select", 1091}, {"download", 1039}, {"update", 1070},
};

HWND Wizard() {
  platform::ScopedKernelHandle mapping(
      OpenFileMappingW(FILE_MAP_READ, FALSE, kSharedStateMappingName));
  if (!mapping) return nullptr;
  platform::ScopedMappedView view(
      MapViewOfFile(mapping.get(), FILE_MAP_READ, 0, 0, sizeof(SharedWizardState)));
  if (!view) return nullptr;
  SharedWizardState state;
  std::memcpy(&state, view.get(), sizeof(state));
  HWND frame = WindowOfField(state.wizardWindow);
  return IsWindow(frame) ? frame : nullptr;
}

// The visible page of the frame that carries `control`, none when it is not shown.
HWND VisiblePage(HWND frame, int control) {
  for (HWND child = GetWindow(frame, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
    if (IsWindowVisible(child) && GetDlgItem(child, control)) return child;
  return nullptr;
}

bool WaitFor(bool (*ready)(HWND, int), HWND frame, int arg, DWORD ms = kPatienceMs) {
  for (DWORD waited = 0; waited < ms; waited += kStepMs) {
    if (!IsWindow(frame)) return false;
    if (ready(frame, arg)) return true;
    Sleep(kStepMs);
  }
  return false;
}

bool PageShown(HWND frame, int control) {
  return VisiblePage(frame, control) != nullptr;
}
bool ButtonEnabled(HWND frame, int id) {
  HWND button = GetDlgItem(frame, id);
  return button && IsWindowEnabled(button) && IsWindowVisible(button);
}

// Says where the window is and waits until the demo has taken its picture.
void Photograph(const char* name, HWND window, const std::wstring& marker) {
  DeleteFileW(marker.c_str());
  RECT r = {};
  GetWindowRect(window, &r);
  // Let the window finish drawing first.
  Sleep(400);
  std::printf("page %s %ld %ld %ld %ld\n", name, r.left, r.top, r.right - r.left, r.bottom - r.top);
  std::fflush(stdout);
  for (DWORD waited = 0; waited < 20000; waited += kStepMs) {
    if (GetFileAttributesW(marker.c_str()) != INVALID_FILE_ATTRIBUTES) break;
    Sleep(kStepMs);
  }
  DeleteFileW(marker.c_str());
}

void Press(HWND frame, int id) {
  PostMessageW(frame, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
               reinterpret_cast<LPARAM>(GetDlgItem(frame, id)));
}

struct TopWindow {
  DWORD process;
  HWND found;
};

BOOL CALLBACK FindDialog(HWND window, LPARAM param) {
  auto* s = reinterpret_cast<TopWindow*>(param);
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  wchar_t name[16] = {};
  GetClassNameW(window, name, 16);
  if (owner == s->process && IsWindowVisible(window) && wcscmp(name, L"#32770") == 0) {
    s->found = window;
    return FALSE;
  }
  return TRUE;
}

// A dialog of the process that is not the frame (the reboot question).
HWND OtherDialog(DWORD process, HWND frame) {
  TopWindow search = {process, nullptr};
  EnumWindows(&FindDialog, reinterpret_cast<LPARAM>(&search));
  return search.found != frame ? search.found : nullptr;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 3) return 2;
  const std::wstring exe = argv[1], marker = argv[2];
  std::wstring line = L"\"" + exe + L"\"";
  for (int i = 3; i < argc; ++i) line += std::wstring(L" ") + argv[i];
  const std::wstring folder = exe.substr(0, exe.find_last_of(L'\\'));
  STARTUPINFOW si = {};
  si.cb = sizeof(si);
  PROCESS_INFORMATION pi = {};
  if (!CreateProcessW(exe.c_str(), &line[0], nullptr, nullptr, FALSE, 0, nullptr, folder.c_str(),
                      &si, &pi))
    return 1;
  platform::ScopedKernelHandle process(pi.hProcess), thread(pi.hThread);

  HWND frame = nullptr;
  for (DWORD waited = 0; !frame && waited < kPatienceMs; waited += kStepMs) {
    Sleep(kStepMs);
    frame = Wizard();
  }
  if (!frame) return 1;

  // Each page once, as it comes; the wizard moves on by itself where no one presses.
  bool shot[sizeof(kPages) / sizeof(kPages[0])] = {};
  for (DWORD waited = 0; IsWindow(frame) && waited < kPatienceMs; waited += kStepMs) {
    for (size_t i = 0; i < sizeof(kPages) / sizeof(kPages[0]); ++i) {
      const PageMark& page = kPages[i];
      if (shot[i] || !PageShown(frame, page.control)) continue;
      shot[i] = true;
      const bool pressNext =
          std::strcmp(page.name, "download") != 0 && std::strcmp(page.name, "index") != 0;
      // The update page is photographed in its finish state, the others as they come.
      if (std::strcmp(page.name, "update") == 0) WaitFor(&ButtonEnabled, frame, 1001);
      Photograph(page.name, frame, marker);
      if (pressNext) {
        WaitFor(&ButtonEnabled, frame, 1001);
        Press(frame, 1001);
      }
      waited = 0;
    }
    Sleep(kStepMs);
  }

  // The reboot question, when a replaced file needs one.
  HWND prompt = nullptr;
  for (DWORD waited = 0; !prompt && waited < 10000; waited += kStepMs) {
    if (WaitForSingleObject(process.get(), 0) == WAIT_OBJECT_0) break;
    Sleep(kStepMs);
    prompt = OtherDialog(pi.dwProcessId, frame);
  }
  if (prompt) {
    Photograph("reboot", prompt, marker);
    PostMessageW(prompt, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
  }
  WaitForSingleObject(process.get(), kPatienceMs);
  DWORD code = 1;
  GetExitCodeProcess(process.get(), &code);
  std::printf("the updater ended with %lu\n", code);
  return static_cast<int>(code);
}
