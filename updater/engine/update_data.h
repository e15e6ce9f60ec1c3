// The process-wide record of one update run: the command-line switches, the source
// of the run, the proxy settings, the servers, and the flags and counters that the
// run produces and the wizard reports. Each field has one writer at a time (start-up
// code, then the single worker of each wizard step), so the record takes no lock.
#pragma once
#include <windows.h>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

// Fixed text fields hold at most N - 1 characters and a NUL; longer values are cut.
constexpr int kCommandLineChars = 780;
constexpr int kProxyFieldChars = 100;

// Source of the run (nSourceMode).
enum UpdateSourceMode {
  SOURCE_INTERNET = 0,
  SOURCE_LOCAL_FOLDER = 1,
  SOURCE_INSTALLED_PRODUCT = 2  // the installed product's update folder (Windows sync)
};

struct UpdateData {
  wchar_t szCommandLine[kCommandLineChars];  // arguments as started; reused for the restart
  int bContinue;                             // /CONTINUE
  int bAutoRun;                              // /AutoRun: silent mode
  int bAutoMode;                             // the run goes on without questions
  int bRunTrvpe;                             // start trvpe.exe at exit (/runtrvpe)
  int bCustom;                               // /custom
  wchar_t szSettingsKey[MAX_PATH];           // the updater's registry key
  int nSourceMode;                           // UpdateSourceMode
  int bInstalledProductSource;          // the local source is an installed product's update folder
  wchar_t szLocalSourceBase[MAX_PATH];  // folder text of the installed product's source
  wchar_t szLocalPath[MAX_PATH];        // local source folder of a local or Windows-sync run
  std::wstring strSignIndexFolder;      // [info] p0 of indexvqg.txt with a trailing '\'
  std::wstring strServerListName;       // [update] name of the server list
  std::multimap<int, std::wstring> mapServers;  // file type -> server URL
  uint32_t dwTypeMask;                          // file types of this run
  int bSelfUpdatePending;                       // the finished item list starts with a self-update
  std::wstring strReadme;                       // [COMMENT] Readme of the index
  std::wstring strProgramComments;              // collected comments of program files
  int nReplaceMethod;                           // -1 until computed
  int bDownloadFailed;
  int bInstallFailed;
  int bRebootNeeded;                            // an installed file needs a reboot
  int bRebootPrompt;                            // offer the reboot at exit
  int bOpenNewsPage;                            // open the news page at exit
  wchar_t szNewsPage[MAX_PATH];                 // address of the virus-news page (empty: none)
  int nRunMode;                                 // stored as UpdateRunMode
  int nProductFlags[32];                        // flag 0: this product is installed
  int bVQADataInstalled;                        // a file named VQAData.DAT was installed
  int nIncludedCounts[32];                      // element 0: items included in the run
  int nInstalledCounts[32];                     // element 0: included files installed
  std::vector<uint32_t> vecRecommendedServers;  // server addresses chosen by the index page
  int nTwoPassState;                            // 0 off, 1 pass 1, 2 pass 2
  int bSelfUpdaterReady;                        // the self-update was prepared: start it at exit
  int bConnect;                                 // /connect
  int bConnectionSetup;                         // the connection set-up pages take part in the run
  int nProxyMethod;  // 0 none, 1 Internet Explorer's proxy, 2 own settings
  int nProxyMode;    // kind of the own proxy
  wchar_t szProxyHost[kProxyFieldChars];
  int nProxyPort;
  wchar_t szProxyUser[kProxyFieldChars];
  wchar_t szProxyPassword[kProxyFieldChars];  // in memory only while the process runs
  int bNetworkUpdateAllowed;                  // product feature 93
  int bConnectionSetupAllowed;                // product feature 94
  int bInstalledProductFound;                 // the installed antivirus product was found

  UpdateData();
  ~UpdateData();
  UpdateData(const UpdateData&) = delete;
  UpdateData& operator=(const UpdateData&) = delete;
};

extern UpdateData g_UpdateData;

// Resets the run fields before a run and reads the two product features. Always 1.
int ResetUpdateData();

// Copies `text` into a fixed field of `chars` characters, cutting it to chars - 1.
void CopyToField(wchar_t* field, size_t chars, const wchar_t* text);
template <size_t N>
void CopyToField(wchar_t (&field)[N], const wchar_t* text) {
  CopyToField(field, N, text);
}
