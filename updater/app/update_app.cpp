/*
 * Takes one updater process from start to end: Run calls InitInstance, which prepares paths,
 * language texts, OLE, the run state, the single-instance objects, the log and HTTP and then
 * blocks in the wizard, and ExitInstance undoes it. A start that stops early simply returns;
 * ExitInstance tests which objects and flags were really set and releases those. The command line
 * is parsed before the instance check because the steps after it read g_UpdateData. A second
 * instance only signals the first through the shared record and ends.
 */
#include "update_app.h"

#include <winsock2.h>
#include <windows.h>
#include <objbase.h>
#include <commctrl.h>
#include <ole2.h>
#include <tlhelp32.h>

#include <memory>

#include "app_services.h"
#include "command_line.h"
#include "download_cleanup.h"
#include "engine_config.h"
#include "files.h"
#include "http_layer.h"
#include "http_settings.h"
#include "lang_host.h"
#include "module_folder.h"
#include "product_data.h"
#include "proxy_settings.h"
#include "server_list.h"
#include "settings_rows.h"
#include "shared_wizard_state.h"
#include "suite_paths.h"
#include "update_data.h"
#include "update_dlg.h"
#include "update_log.h"
#include "vqlang.h"

namespace {

constexpr wchar_t kAppName[] = L"Rivlox";
constexpr DWORD kStopExitCode = 1128;

// A function-local static is built at the first call, so code that runs early cannot meet an
// unbuilt object.
CUpdateApp& TheApp() {
  static CUpdateApp app;
  return app;
}

}  // namespace

CUpdateApp& GetUpdateApp() {
  return TheApp();
}

CUpdateApp::CUpdateApp() = default;

// ExitInstance has normally done this already; CleanupHttp clears what it frees, so a second call
// does nothing.
CUpdateApp::~CUpdateApp() {
  CleanupHttp();
}

// The result of InitInstance is dropped: a failed or second start also passes through
// ExitInstance, whose 0 becomes the exit code.
int CUpdateApp::Run() {
  InitInstance();
  return ExitInstance();
}

// Windows gives the same number to each process that registers the same string, so another program
// can address the wizard with it. The stop event uses the same name but is a separate object.
void CUpdateApp::RegisterStopMessage() {
  stopMessage_ = RegisterWindowMessageW(kStopName);
}

int CUpdateApp::InitInstance() {
  AppServices& services = GetAppServices();
  // 1. The program folder.
  wchar_t path[MAX_PATH];
  DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
  // A result equal to MAX_PATH means the path was cut, so it counts as a failure just like 0.
  if (n == 0 || n >= MAX_PATH) return 0;
  std::wstring exe(path, n);
  size_t slash = exe.rfind(L'\\');
  if (slash == std::wstring::npos) return 0;
  // The trailing backslash is kept, because file names are later appended directly to this folder.
  programFolder_ = exe.substr(0, slash + 1);
  InitModuleFolder();

  // 2-3. The edition, then the language object (a failure is silent).
  StoreVersionTypes();
  LangHost host;
  host.suiteFolder = &GetProductPathString;
  host.languageCode = &GetCurrentLanguageCode;
  host.textsReady = &SetLogTextSource;
  SetLangHost(host);
  CreateLangMain();

  // 4. The current user's root is opened afresh by later accesses.
  RegCloseKey(HKEY_CURRENT_USER);

  // 5. OLE.
  if (FAILED(OleInitialize(nullptr))) {
    services.messageBox(nullptr, LangString(180), kAppName, MB_OK | MB_ICONINFORMATION);
    return 0;
  }
  oleStarted_ = true;

  // 6. The stop message and the stop event.
  RegisterStopMessage();
  // Manual reset and unsignalled. If the name already exists, CreateEventW opens that event, so
  // one SetEvent reaches the waiters of all processes that hold it.
  stopEvent_.reset(CreateEventW(nullptr, TRUE, FALSE, kStopName));

  // 7-8. The run state and the command line.
  if (!ResetUpdateData()) return 0;
  // Step 11 already needs bAutoRun, so the switches must be applied before the instance check.
  ParseCommandLine();

  // 9. A running recycle program is ended.
  platform::ScopedKernelHandle recycle(EndRecycleProcess());

  // 10. The shared record and the single-instance mutex.
  mapping_.reset(CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                    sizeof(SharedWizardState), kSharedStateMappingName));
  if (!mapping_) return 0;
  mutex_.reset(CreateMutexW(nullptr, TRUE, kInstanceMutexName));
  if (!mutex_) return 0;
  // CreateMutexW also succeeds when the mutex exists and tells the difference only through the
  // last error, which later calls could overwrite.
  const bool existed = GetLastError() == ERROR_ALREADY_EXISTS;

  // 11. A second instance hands over to the running one and ends.
  if (existed) {
    // ownsInstance_ stays 0 on this path, so ExitInstance skips ShutdownUpdate and starts no other
    // program.
    SignalRunningInstance(mapping_.get(), g_UpdateData.bAutoRun != 0);
    mapping_.reset();
    ReleaseMutex(mutex_.get());
    mutex_.reset();
    return 1;
  }

  // 12. First instance: the stop waiter.
  ownsInstance_ = 1;
  // The thread gets the raw event handle, so it must have ended before stopEvent_ is closed;
  // ExitInstance keeps that order.
  stopWaiter_.reset(CreateThread(nullptr, 0, &StopWaiterThread, stopEvent_.get(), 0, nullptr));

  // 13. The common controls the pages use.
  INITCOMMONCONTROLSEX controls = {sizeof(controls), ICC_WIN95_CLASSES | ICC_STANDARD_CLASSES};
  InitCommonControlsEx(&controls);

  // 14-15.
  if (!CheckAdministrator()) return 0;
  if (!InitUpdate()) return 0;

  // 16-17.
  CreateRunEvents();
  if (g_UpdateData.bNetworkUpdateAllowed && !InitHttp()) return 0;

  // 18-19.
  cleanupThread_.reset(StartUpdateFolderCleanup(programFolder_.c_str()));
  LoadSpeedStats();

  // 20. The wizard, modally.
  {
    // The block destroys the wizard and its pages before ExitInstance closes the events they can
    // fetch from this object.
    auto wizard = std::make_unique<CUpdateDlg>();
    wizard->DoModal();
  }
  return 1;
}

// Chooses by the record of the running instance. With silent 1, a visible start posts
// WM_WIZARD_NOTIFY; with silent 0 and closed 0, the wizard comes to the front; with closed 1, only
// the reboot prompt is left to raise.
void CUpdateApp::SignalRunningInstance(HANDLE mapping, bool selfSilent) {
  SharedWizardState state = {};
  if (!ReadSharedWizardState(mapping, &state)) return;
  HWND wizard = WindowOfField(state.wizardWindow);
  if (state.silent == 1) {
    // A visible start tells the silent wizard; a silent one does nothing.
    if (!selfSilent && wizard) PostMessageW(wizard, WM_WIZARD_NOTIFY, 0, 0);
    return;
  }
  if (state.closed == 0) {
    if (!wizard) return;
    // SetForegroundWindow does not restore a minimised window, so that is done first.
    if (IsIconic(wizard)) ShowWindow(wizard, SW_RESTORE);
    SetForegroundWindow(wizard);
    return;
  }
  HWND prompt = WindowOfField(state.rebootPrompt);
  if (prompt && IsWindow(prompt)) SetForegroundWindow(prompt);
}

DWORD WINAPI CUpdateApp::StopWaiterThread(void* stopEvent) {
  if (WaitForSingleObject(static_cast<HANDLE>(stopEvent), INFINITE) == WAIT_OBJECT_0) {
    // The hard stop of outside programs: no shutdown, no detach code behind other threads.
    TerminateProcess(GetCurrentProcess(), kStopExitCode);
  }
  return 0;
}

// The service manager is tried only before Vista, since the first operand decides otherwise. A
// silent run is refused without a box.
bool CUpdateApp::CheckAdministrator() {
  AppServices& services = GetAppServices();
  vistaOrLater_ = services.isVistaOrLater() ? 1 : 0;
  if (vistaOrLater_ || services.canOpenServiceManager()) return true;
  if (!g_UpdateData.bAutoRun)
    services.messageBox(nullptr, LangString(84), LangString(81), MB_OK | MB_ICONERROR);
  return false;
}

// The switches are parsed from the kept text, not from the raw command line, so whatever
// KeepCommandLine drops has no effect.
int CUpdateApp::ParseCommandLine() {
  const std::wstring kept =
      KeepCommandLine(CommandLineArguments(GetCommandLineW()), kCommandLineChars - 1);
  CopyToField(g_UpdateData.szCommandLine, kept.c_str());
  ApplySwitches(ParseSwitches(kept), &g_UpdateData);
  return 1;
}

HANDLE CUpdateApp::EndRecycleProcess() {
  platform::ScopedKernelHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snapshot) return nullptr;
  PROCESSENTRY32W entry = {};
  // Process32FirstW fails unless the size is filled in beforehand.
  entry.dwSize = sizeof(entry);
  DWORD match = 0;
  bool found = false;
  for (BOOL more = Process32FirstW(snapshot.get(), &entry); more;
       more = Process32NextW(snapshot.get(), &entry)) {
    const wchar_t* name = wcsrchr(entry.szExeFile, L'\\');
    name = name ? name + 1 : entry.szExeFile;
    // The loop goes on after a match, so with two such processes the one listed last is ended.
    if (lstrcmpiW(name, L"vrecycle.exe") == 0) {
      match = entry.th32ProcessID;
      found = true;
    }
  }
  if (!found) return nullptr;
  HANDLE process = OpenProcess(PROCESS_ALL_ACCESS, FALSE, match);
  if (process) TerminateProcess(process, 0);
  return process;
}

// A failure undoes nothing here: ownsInstance_ is already set, so ShutdownUpdate closes the log
// and balances Winsock according to winsockStarted_.
int CUpdateApp::InitUpdate() {
  UpdateData& d = g_UpdateData;
  InitUpdatePaths();
  for (int& flag : d.nProductFlags) flag = 0;
  d.nProductFlags[0] = 1;
  if (!GetUpdateLog().Open((programFolder_ + kUpdateLogFileName).c_str())) return 0;
  if (d.bNetworkUpdateAllowed) {
    WSADATA data;
    if (WSAStartup(MAKEWORD(2, 2), &data) != 0) {
      GetAppServices().messageBox(nullptr, L"Load socket error!", L"Solvanta AntiVirus Update",
                                  MB_OK | MB_ICONINFORMATION);
      return 0;
    }
    winsockStarted_ = 1;
  }
  // Must come before InitDownloadFolder, which reads the proxy settings through this key.
  CopyToField(d.szSettingsKey, kUpdaterSettingsKey);
  InitDownloadFolder();
  LoadServerList();
  return 1;
}

void CUpdateApp::InitDownloadFolder() {
  CopyToField(g_szDownloadDir, MAX_PATH, (programFolder_ + L"VUpdate\\").c_str());
  ReadProxySettings(g_UpdateData.szSettingsKey);
}

int CUpdateApp::LoadServerList() {
  return ::LoadServerList(std::wstring(), LangString(1305));
}

// The leading :: selects the free function; without it the method would call itself endlessly.
int CUpdateApp::ReadProxySettings(const wchar_t* keyPath) {
  return ::ReadProxySettings(keyPath);
}

int CUpdateApp::SaveProxySettings(const wchar_t* keyPath) {
  return WriteProxySettings(keyPath);
}

// The dialog knows kind 0 and 1, the settings mode 1 and 5. Another mode, say 3, becomes 5 before
// the dialog opens and is shown as kind 1; kind 0 is stored back as mode 1.
int CUpdateApp::EditProxySettings() {
  UpdateData& d = g_UpdateData;
  if (d.nProxyMode != 1 && d.nProxyMode != 5) d.nProxyMode = 5;
  ProxyDialogFields fields;
  fields.method = d.nProxyMethod;
  fields.kind = d.nProxyMode == 1 ? 0 : 1;
  fields.host = d.szProxyHost;
  fields.port = d.nProxyPort;
  fields.user = d.szProxyUser;
  fields.password = d.szProxyPassword;
  const INT_PTR answer = GetAppServices().editProxyDialog(&fields);
  const bool ok = answer == IDOK;
  if (ok) {
    d.nProxyMethod = fields.method;
    d.nProxyMode = fields.kind == 0 ? 1 : 5;
    // Each text is cut to one character less than the field, leaving room for the terminator.
    CopyToField(d.szProxyHost, fields.host.substr(0, kProxyFieldChars - 1).c_str());
    CopyToField(d.szProxyUser, fields.user.substr(0, kProxyFieldChars - 1).c_str());
    CopyToField(d.szProxyPassword, fields.password.substr(0, kProxyFieldChars - 1).c_str());
    d.nProxyPort = fields.port;
    SaveProxySettings(d.szSettingsKey);
  }
  // The password copy is wiped after OK and Cancel alike; a plain memset before the end of its
  // life could be optimised away.
  SecureZeroMemory(&fields.password[0], fields.password.size() * sizeof(wchar_t));
  return ok ? 1 : 0;
}

// The key is created when missing, so a first run succeeds too. Only success sets speedLoaded_,
// which ExitInstance needs before it stores anything.
int CUpdateApp::LoadSpeedStats() {
  platform::ScopedRegKey key;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, kUpdaterSettingsKey, 0, nullptr, 0, KEY_READ | KEY_WRITE,
                      nullptr, key.receive(), nullptr) != ERROR_SUCCESS)
    return 0;
  ReadSpeedStats(key.get(), &g_DownloadSpeed);
  speedLoaded_ = true;
  return 1;
}

int CUpdateApp::SaveSpeedStats() {
  platform::ScopedRegKey key;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, kUpdaterSettingsKey, 0, nullptr, 0, KEY_READ | KEY_WRITE,
                      nullptr, key.receive(), nullptr) != ERROR_SUCCESS)
    return 0;
  WriteSpeedStats(key.get(), g_DownloadSpeed);
  return 1;
}

void CUpdateApp::CreateRunEvents() {
  cancelEvent_.reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  indexCancelEvent_.reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  downloadRunEvent_.reset(CreateEventW(nullptr, TRUE, TRUE, nullptr));
}

// A repeated call keeps the existing handle. If only curl_easy_init fails, curlGlobal_ is already
// true and CleanupHttp still balances the global start.
bool CUpdateApp::InitHttp() {
  if (http_) return true;
  if (curl_global_init(CURL_GLOBAL_ALL) != CURLE_OK) return false;
  curlGlobal_ = true;
  http_ = curl_easy_init();
  return http_ != nullptr;
}

void CUpdateApp::CleanupHttp() {
  // The easy handle has to go before the global state it relies on.
  if (http_) {
    curl_easy_cleanup(http_);
    http_ = nullptr;
  }
  if (curlGlobal_) {
    curl_global_cleanup();
    curlGlobal_ = false;
  }
}

// The page is held back when a self-update or a reboot is to follow.
void CUpdateApp::OpenNewsPageIfAsked() {
  const UpdateData& d = g_UpdateData;
  if (!d.bOpenNewsPage || d.bSelfUpdatePending || d.bRebootNeeded || !d.szNewsPage[0]) return;
  GetAppServices().shellOpen(nullptr, d.szNewsPage);
}

int CUpdateApp::ShutdownUpdate() {
  AppServices& services = GetAppServices();
  GetUpdateLog().Close();
  if (winsockStarted_) {
    WSACleanup();
    winsockStarted_ = 0;
  }
  services.releaseSignatureMerge();
  // A silent run is not asked. IDCANCEL ends quietly, IDOK restarts and shows the box only if that
  // fails, and another answer such as -1 shows the box without a restart.
  if (g_UpdateData.bRebootNeeded && !g_UpdateData.bAutoRun) {
    const INT_PTR answer =
        services.promptForReboot(LangString(32819), LangString(300), LangString(301));
    // Only an explicit OK restarts; a prompt that could not be shown asks again by box.
    if (answer != IDCANCEL && (answer != IDOK || !services.rebootSystem()))
      services.messageBox(nullptr, LangString(32818), LangString(8), MB_OK);
  }
  // The module manager is released by each refresh itself: no module object outlives it.
  return 1;
}

// Must follow ShutdownUpdate, whose prompts still need the language texts.
void CUpdateApp::CloseInstanceObjects() {
  ReleaseLangMain();
  mapping_.reset();
  if (mutex_) {
    ReleaseMutex(mutex_.get());
    mutex_.reset();
  }
}

int CUpdateApp::ExitInstance() {
  AppServices& services = GetAppServices();
  // A start that ended before reading the stored speed (a second instance, a failed
  // start) would write its unknown speed over the one the runs have measured.
  if (speedLoaded_) SaveSpeedStats();
  CleanupHttp();
  // The clean-up walk is bounded: it is waited for, never cut short. The stop waiter is
  // always in its wait and holds nothing.
  if (cleanupThread_) {
    WaitForSingleObject(cleanupThread_.get(), INFINITE);
    cleanupThread_.reset();
  }
  if (stopWaiter_) {
    // The event is normally unsignalled here, so the 20 ms run out and the thread is ended before
    // its event is closed.
    if (WaitForSingleObject(stopWaiter_.get(), 20) != WAIT_OBJECT_0)
      TerminateThread(stopWaiter_.get(), 0xFFFFFFFF);
    stopWaiter_.reset();
  }
  stopEvent_.reset();
  cancelEvent_.reset();
  indexCancelEvent_.reset();
  downloadRunEvent_.reset();
  OpenNewsPageIfAsked();

  if (ownsInstance_) {
    // Written before ShutdownUpdate closes the log; the language object can be null because its
    // creation may fail silently.
    if (g_pLangMain) LogString(190);
    ShutdownUpdate();
    CloseInstanceObjects();
    // The self-updater has priority over trvpe.exe, but a failed download lets the second branch
    // decide. Both start after the instance mutex has been released.
    if (g_UpdateData.bSelfUpdatePending && !g_UpdateData.bDownloadFailed) {
      services.startSelfUpdater();
    } else if (g_UpdateData.bRunTrvpe) {
      services.launchProgram(programFolder_ + L"trvpe.exe");
    }
  } else {
    CloseInstanceObjects();
  }
  if (oleStarted_) {
    OleUninitialize();
    oleStarted_ = false;
  }
  return 0;
}
