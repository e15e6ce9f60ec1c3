/*
 * Builds a complete updater run in a temporary folder and replaces its outside calls, so that
 * wizard code can work for real against a loopback server. WizardTest::SetUp points the
 * process-wide state (module folder, language host, g_UpdateData, item list, log) at a new
 * Installation and then installs lambdas that record into calls_; TearDown takes this down again
 * before the folder goes. ServeTree writes the server list and LoadServers must follow it to read
 * the list. The server helpers go through ServerGet, a libcurl request separate from the updater's
 * own HTTP handle.
 */
#include "app_testkit.h"

#include <curl/curl.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "files.h"
#include "gdi.h"
#include "http_layer.h"
#include "lang_host.h"
#include "module_folder.h"
#include "scoped_handle.h"
#include "server_list.h"
#include "settings_rows.h"
#include "suite_paths.h"
#include "text.h"
#include "update_app.h"
#include "update_data.h"
#include "update_item.h"
#include "update_log.h"
#include "vqlang.h"

namespace app_test {

// ---- server --------------------------------------------------------------------------

int ServerPort() {
  const char* port = std::getenv("RIVLO_SERVER_PORT");
  // A missing variable, or text that atoi cannot read, gives port 0, and the URLs are still built
  // with it.
  return port ? std::atoi(port) : 0;
}

std::wstring TreeUrl(const std::wstring& tree) {
  return L"http://127.0.0.1:" + std::to_wstring(ServerPort()) + L"/tree/" + tree + L"/";
}

std::string AdmissionUrl(int n) {
  return "http://127.0.0.1:" + std::to_string(ServerPort()) + "/adm/" + std::to_string(n) + "/";
}

namespace {

// libcurl may deliver a body in several pieces, hence the append. It takes a return value other
// than the number of bytes offered as a write error and ends the transfer.
size_t Collect(char* data, size_t size, size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}

struct EasyCleanup {
  void operator()(CURL* h) const { curl_easy_cleanup(h); }
};

}  // namespace

// Blocks the caller for up to ten seconds. An HTTP error status is not a failure here: the body of
// the error page is returned like any other.
std::string ServerGet(const std::string& pathAndQuery) {
  std::unique_ptr<CURL, EasyCleanup> h(curl_easy_init());
  if (!h) return std::string();
  std::string body;
  const std::string url = "http://127.0.0.1:" + std::to_string(ServerPort()) + pathAndQuery;
  curl_easy_setopt(h.get(), CURLOPT_URL, url.c_str());
  curl_easy_setopt(h.get(), CURLOPT_PROXY, "");
  curl_easy_setopt(h.get(), CURLOPT_TIMEOUT, 10L);
  curl_easy_setopt(h.get(), CURLOPT_WRITEFUNCTION, &Collect);
  curl_easy_setopt(h.get(), CURLOPT_WRITEDATA, &body);
  if (curl_easy_perform(h.get()) != CURLE_OK) return std::string();
  return body;
}

void ServerReset() {
  ServerGet("/control?reset=1");
}

// Fetches the log anew on each call. A failed request gives an empty list, which looks the same as
// a server that was asked for nothing.
std::vector<std::string> ServerLog() {
  std::vector<std::string> lines;
  std::istringstream in(ServerGet("/log"));
  std::string line;
  while (std::getline(in, line))
    if (!line.empty()) lines.push_back(line);
  return lines;
}

// The prefix is compared with the start of the whole line, so "/tree/a" also finds "/tree/ab/";
// end it with a slash to mean one tree.
std::vector<std::string> RequestsTo(const std::string& prefix) {
  std::vector<std::string> out;
  for (const std::string& line : ServerLog())
    if (line.compare(0, prefix.size(), prefix) == 0) out.push_back(line);
  return out;
}

std::string UrlEncode(const std::string& text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  // The unsigned type matters: isalnum needs a non-negative value, and both table indexes must
  // stay within 0 to 15. The byte 0xE4 gives 14 and 4, so "%E4"; as a negative char it would index
  // before the table.
  for (unsigned char c : text) {
    if (isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

// ---- doubles -------------------------------------------------------------------------

void InstallDoubles(Calls* calls) {
  // The lambdas keep the bare pointer, so `calls` must live until they are replaced or
  // ResetAppServices runs, as it does in TearDown.
  AppServices& s = GetAppServices();
  s.messageBox = [calls](HWND owner, const std::wstring& text, const std::wstring& caption,
                         UINT type) {
    Box box{owner, text, caption, type};
    // Recorded before boxAnswer runs, so an answer function already finds the current box in the
    // list.
    calls->boxes.push_back(box);
    if (calls->boxAnswer) return calls->boxAnswer(box);
    // The mask removes the icon and default-button bits: MB_YESNO | MB_ICONQUESTION is 0x24, and
    // 0x24 & 0x0F is 4, which is MB_YESNO.
    switch (type & MB_TYPEMASK) {
      case MB_YESNO:
      case MB_YESNOCANCEL:
        return IDYES;
      default:
        return IDOK;
    }
  };
  s.shellOpen = [calls](HWND, const std::wstring& target) {
    calls->opened.push_back(target);
    return true;
  };
  s.launchProgram = [calls](const std::wstring& path) {
    calls->launched.push_back(path);
    return 0u;
  };
  s.runHotFix = [calls] {
    ++calls->hotFix;
    return 0;
  };
  s.rebootSystem = [calls] {
    ++calls->reboots;
    return calls->rebootWorks;
  };
  s.startSelfUpdater = [calls] {
    ++calls->selfUpdaterStarts;
    return true;
  };
  // Read at the time of the call, so a test can change mergeWaiting after the doubles are in
  // place.
  s.signatureMergeWaiting = [calls] { return calls->mergeWaiting; };
  s.releaseSignatureMerge = [] {};
  s.promptForReboot = [calls](const std::wstring&, const std::wstring&, const std::wstring&) {
    ++calls->rebootPrompts;
    return calls->rebootAnswer;
  };
  s.askProxyCredentials = [calls](HWND, std::wstring* user, std::wstring* password) {
    ++calls->credentialAsks;
    // A refusal leaves both output strings untouched.
    if (!calls->giveCredentials) return false;
    *user = calls->user;
    *password = calls->password;
    return true;
  };
  s.showIndexFailedTip = [calls](HWND, const std::wstring& message) {
    calls->failedTips.push_back(message);
  };
  // Answers Cancel at once, since a real modal dialog would block a test that has nobody to close
  // it.
  s.editProxyDialog = [](ProxyDialogFields*) { return static_cast<INT_PTR>(IDCANCEL); };
  s.sleep = [](DWORD) {};
}

// ---- installation --------------------------------------------------------------------

Installation::Installation() : temp_(L"app") {
  core_test::MakeFolders(temp_.path() + L"lang\\chs\\");
}

Installation::~Installation() = default;

void Installation::WriteServerList(const std::wstring& text) const {
  core_test::WriteIniUtf16(temp_.path() + L"lang\\chs\\rivlo.svr", text);
}

void Installation::ServeTree(const std::wstring& tree, const std::wstring& admission) const {
  // The admission text is appended raw, so keys without a section header of their own belong to
  // [update].
  WriteServerList(L"[update]\r\nname=Loopback\r\nc=1\r\nserver0=" + TreeUrl(tree) +
                  L"\r\nfiletype0=0\r\n" + admission);
}

std::vector<std::wstring> LogLines(const Installation& install) {
  return core_test::LogLines(install.LogPath());
}

// Uses the log's own formatter with a fixed date and then cuts the time off, so the result can be
// compared with what LogLines returns.
std::wstring Logged(unsigned id) {
  SYSTEMTIME t = {};
  t.wYear = 2000;
  t.wMonth = t.wDay = 1;
  std::wstring line = BuildLogLine(t, LangString(id).c_str());
  // The time takes up the first 20 units. If the format in BuildLogLine changes, this number must
  // change too; substr throws when the line is shorter.
  line = line.substr(20);
  if (line.size() >= 2 && line.compare(line.size() - 2, 2, L"\r\n") == 0)
    line.resize(line.size() - 2);
  return line;
}

bool HasLine(const std::vector<std::wstring>& lines, const std::wstring& line) {
  return CountLines(lines, line) > 0;
}

// Compares whole lines, so a text inside a longer line does not count.
int CountLines(const std::vector<std::wstring>& lines, const std::wstring& line) {
  int n = 0;
  for (const std::wstring& l : lines)
    if (l == line) ++n;
  return n;
}

void WizardTest::SetUp() {
  install_ = std::make_unique<Installation>();
  const std::wstring& folder = install_->folder();
  // The override and the cache resets come before anything asks for a path; otherwise the folder
  // of an earlier test could come back.
  SetModuleFolderOverride(folder.c_str());
  ResetSuitePathCaches();
  ResetLanguageCodeCache();
  CUpdateApp& app = GetUpdateApp();
  app.SetProgramFolder(folder);
  app.SetMayClose(1);
  app.SetLastDownloadError(0);
  LangHost host;
  host.suiteFolder = &GetProductPathString;
  host.languageCode = &GetCurrentLanguageCode;
  host.textsReady = &SetLogTextSource;
  SetLangHost(host);
  ASSERT_TRUE(CreateLangMain());
  ResetUpdateData();
  // ApplySwitches narrows a run by these two flags: with the first at 0 it turns to the installed
  // product as source, with the second at 0 it drops the connection pages.
  g_UpdateData.bNetworkUpdateAllowed = 1;
  g_UpdateData.bConnectionSetupAllowed = 1;
  g_UpdateData.nSourceMode = SOURCE_INTERNET;
  g_UpdateData.mapServers.clear();
  for (int& flag : g_UpdateData.nProductFlags) flag = 0;
  g_UpdateData.nProductFlags[0] = 1;  // as the start-up sets it
  g_DownloadSpeed = DownloadSpeedStats{};
  InitUpdatePaths();
  // Comes after InitUpdatePaths so that this value is the one that stays.
  CopyToField(g_szDownloadDir, MAX_PATH, install_->DownloadFolder().c_str());
  ASSERT_TRUE(GetUpdateLog().Open(install_->LogPath().c_str()));
  ResetUpdateItemList(&g_UpdateItemList);
  // Both handles are cleared by hand here and in TearDown, so that none from an earlier test stays
  // in the global list.
  g_UpdateItemList.progressWindow = nullptr;
  g_UpdateItemList.pauseEvent = nullptr;
  app.RegisterStopMessage();
  app.CreateRunEvents();
  ASSERT_TRUE(app.InitHttp());
  InstallDoubles(&calls_);
  ServerReset();
}

void WizardTest::TearDown() {
  // Has to come first: the log file lies in the folder that install_ owns, and the reset at the
  // end gives that up.
  if (HasFailure()) {
    // What the run wrote tells what went wrong.
    for (const std::wstring& line : LogLines(*install_))
      std::printf("  log: %s\n", WideToUtf8(line).c_str());
    for (const std::string& line : ServerLog()) std::printf("  server: %s\n", line.c_str());
  }
  ResetAppServices();
  // Closed before install_ goes, because an open file can keep Windows from removing the folder.
  GetUpdateLog().Close();
  ReleaseLangMain();
  ResetUpdateItemList(&g_UpdateItemList);
  g_UpdateItemList.progressWindow = nullptr;
  g_UpdateItemList.pauseEvent = nullptr;
  GetUpdateApp().SetMayClose(1);
  SetModuleFolderOverride(nullptr);
  ResetSuitePathCaches();
  install_.reset();
}

void WizardTest::LoadServers() {
  LoadServerList(std::wstring(), L"http://default.example/");
}

// ---- messages and windows ------------------------------------------------------------

void Pump(DWORD ms) {
  // The condition never holds, so the full time is used.
  PumpUntil([] { return false; }, ms);
}

bool PumpUntil(const std::function<bool()>& condition, DWORD ms) {
  const DWORD start = GetTickCount();
  for (;;) {
    MSG msg;
    // The queue is emptied before the condition is checked, so the condition sees the effect of
    // the messages handled. WM_QUIT is taken like any other message and does not end the wait.
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    if (condition()) return true;
    // Unsigned subtraction survives the wrap of the tick count: from 0xFFFFFFF0 to 0x10 is 0x20,
    // that is 32 ms.
    if (GetTickCount() - start >= ms) return condition();
    // Wakes on a message or after 10 ms, so a condition changed by another thread is noticed
    // without one.
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
  }
}

void DrawWindowsInWine(const std::wstring& exeName) {
  const std::wstring path = L"Software\\Wine\\AppDefaults\\" + exeName + L"\\X11 Driver";
  platform::ScopedRegKey key;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr,
                      key.receive(), nullptr) != ERROR_SUCCESS)
    return;
  static const wchar_t kNo[] = L"N";
  // sizeof counts the terminating null, which REG_SZ data should include: 4 bytes for this one
  // letter.
  RegSetValueExW(key.get(), L"Managed", 0, REG_SZ, reinterpret_cast<const BYTE*>(kNo), sizeof(kNo));
}

bool SaveScreenshot(HWND window, const std::wstring& name) {
  wchar_t env[MAX_PATH] = {};
  std::wstring folder;
  if (GetEnvironmentVariableW(L"RIVLO_SHOTS_DIR", env, MAX_PATH)) {
    folder = env;
  } else {
    wchar_t exe[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, exe, MAX_PATH);
    folder = exe;
    folder = folder.substr(0, folder.find_last_of(L'\\') + 1) + L"shots";
  }
  CreateDirectoryPath(folder.c_str());
  RECT r;
  if (!GetWindowRect(window, &r)) return false;
  const int w = r.right - r.left, h = r.bottom - r.top;
  if (w <= 0 || h <= 0) return false;
  // A null window gives the device context of the whole screen, which matches the screen
  // coordinates in r.
  CClientDC screen(nullptr);
  platform::ScopedMemoryDc memory(CreateCompatibleDC(screen));
  BITMAPINFO info = {};
  info.bmiHeader.biSize = sizeof(info.bmiHeader);
  info.bmiHeader.biWidth = w;
  // A positive height means rows from the bottom up, the order a BMP file uses, so the bits can be
  // written unchanged.
  info.bmiHeader.biHeight = h;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 24;
  void* bits = nullptr;
  platform::ScopedBitmap dib(CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0));
  bool ok = false;
  if (memory && dib) {
    HGDIOBJ old = SelectObject(memory.get(), dib.get());
    ok = BitBlt(memory.get(), 0, 0, w, h, screen, r.left, r.top, SRCCOPY) != FALSE;
    // A bitmap cannot be deleted while it is selected, and dib is destroyed before memory, so the
    // old object goes back first.
    SelectObject(memory.get(), old);
  }
  if (!ok) return false;
  // Rows are padded to a multiple of four bytes: a width of 50 gives 150 bytes, rounded up to 152.
  const DWORD stride = ((w * 3) + 3) & ~3u;
  const DWORD size = stride * h;
  BITMAPFILEHEADER file = {};
  file.bfType = 0x4D42;
  // The pixels follow the two headers directly, 14 + 40 = 54 bytes in, because a 24-bit bitmap
  // needs no palette.
  file.bfOffBits = sizeof(file) + sizeof(info.bmiHeader);
  file.bfSize = file.bfOffBits + size;
  std::string bytes(reinterpret_cast<const char*>(&file), sizeof(file));
  bytes.append(reinterpret_cast<const char*>(&info.bmiHeader), sizeof(info.bmiHeader));
  bytes.append(static_cast<const char*>(bits), size);
  return core_test::WriteBytes(folder + L"\\" + name + L".bmp", bytes);
}

}  // namespace app_test
