// The updater's application object: everything that lives as long as the process (the
// single-instance guard and the other named objects, the command line, the shared HTTP
// handle, the run's cancel events, the log, the proxy settings, the server table) and
// the start-up and shutdown sequences around the modal wizard.
#pragma once
#include <windows.h>
#include <curl/curl.h>

#include <atomic>
#include <string>

#include "scoped_handle.h"

struct ProxyDialogFields;

class CUpdateApp {
 public:
  CUpdateApp();
  ~CUpdateApp();
  CUpdateApp(const CUpdateApp&) = delete;
  CUpdateApp& operator=(const CUpdateApp&) = delete;

  // InitInstance, then ExitInstance; the process's exit code.
  int Run();
  // The start-up sequence; it runs the wizard modally. 0 when a step failed.
  int InitInstance();
  // The shutdown sequence; the exit code.
  int ExitInstance();

  // Steps of the start-up, also used on their own by tests.
  int ParseCommandLine();
  int InitUpdate();
  void InitDownloadFolder();
  int LoadServerList();
  int LoadSpeedStats();
  int SaveSpeedStats();
  // Step 16: the cancel events and the download run event.
  void CreateRunEvents();
  // Step 17: the global libcurl state and the shared handle; false when either fails.
  bool InitHttp();
  void CleanupHttp();
  // Ends the last running vrecycle.exe; its process handle (the caller closes it).
  static HANDLE EndRecycleProcess();

  int ReadProxySettings(const wchar_t* keyPath);
  int SaveProxySettings(const wchar_t* keyPath);
  // The proxy settings dialog of the connection set-up; 1 when it ended with OK and the
  // settings were stored.
  int EditProxySettings();
  int ShutdownUpdate();

  // Used by the wizard and its pages.
  CURL* HttpHandle() const { return http_; }
  HANDLE CancelEvent() const { return cancelEvent_.get(); }
  HANDLE IndexCancelEvent() const { return indexCancelEvent_.get(); }
  // Manual reset, signalled while the download worker may run; the frame resets it
  // while the exit question is open.
  HANDLE DownloadRunEvent() const { return downloadRunEvent_.get(); }
  UINT StopMessage() const { return stopMessage_; }
  HANDLE SharedStateMapping() const { return mapping_.get(); }
  const std::wstring& ProgramFolder() const { return programFolder_; }
  void SetProgramFolder(const std::wstring& folder) { programFolder_ = folder; }
  bool VistaOrLater() const { return vistaOrLater_ != 0; }
  int MayClose() const { return mayClose_; }
  void SetMayClose(int value) { mayClose_ = value; }
  int LastDownloadError() const { return lastDownloadError_.load(); }
  void SetLastDownloadError(int code) { lastDownloadError_.store(code); }
  // The index page counts its failures here.
  int IndexFailures() const { return indexPageCounter_; }
  void CountIndexFailure() { ++indexPageCounter_; }
  bool OwnsInstance() const { return ownsInstance_ != 0; }
  // Registers the stop message (the wizard's soft stop).
  void RegisterStopMessage();

  // The second-instance hand-over (start-up step 11) on a record another instance wrote.
  static void SignalRunningInstance(HANDLE mapping, bool selfSilent);

 private:
  static DWORD WINAPI StopWaiterThread(void* stopEvent);
  bool CheckAdministrator();
  void OpenNewsPageIfAsked();
  void CloseInstanceObjects();

  std::atomic<int> lastDownloadError_{0};
  CURL* http_ = nullptr;
  bool curlGlobal_ = false;
  int winsockStarted_ = 0;
  platform::ScopedKernelHandle mutex_;
  int ownsInstance_ = 0;
  int indexPageCounter_ = 0;
  UINT stopMessage_ = 0;
  platform::ScopedKernelHandle stopEvent_;
  platform::ScopedKernelHandle stopWaiter_;
  int mayClose_ = 1;
  platform::ScopedKernelHandle cancelEvent_;
  platform::ScopedKernelHandle indexCancelEvent_;
  platform::ScopedKernelHandle downloadRunEvent_;
  platform::ScopedKernelHandle cleanupThread_;
  std::wstring programFolder_;
  int vistaOrLater_ = 0;
  // Set once this run read the stored speed: only then is there a speed to store back.
  bool speedLoaded_ = false;
  platform::ScopedKernelHandle mapping_;
  bool oleStarted_ = false;
};

// The process-wide application object.
CUpdateApp& GetUpdateApp();
