// nwalsetup.dll as a test double: the installer object of the installer contract,
// scripted through NWAL_DOUBLE_SCRIPT and journalled through NWAL_DOUBLE_LOG.
//
// The script is space-separated key=value words:
//   get=ok|fail|null      what DllGetClassObject answers (S_OK with the object, E_FAIL,
//                         or S_OK with a null object)
//   start=ok|fail|failreporting
//                         what Start returns: S_OK; E_FAIL with no job run; or E_FAIL
//                         once the job's first report is waiting on the caller's thread
//   job=EVENTS            what the job reports on its own thread after Start; empty or
//                         absent: it never reports
//   switch=EVENTS         what each switch operation reports before it returns
//   switchthread=1        the switch reports come from a thread of their own, joined
//                         before the operation returns
//   service=0|1           what IsServiceInstalled finds
// EVENTS is a comma list of pN (OnProgress N), rN (OnResult N) and hold (wait until a
// Resume follows, or a Cancel comes). Pause, Resume and Cancel only set flags that the
// job looks at between events; they never wait for the job.
#include <windows.h>

#include <condition_variable>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "double_journal.h"
#include "export_guard.h"
#include "nwal_installer.h"

namespace {

using doubles::Journal;

struct Event {
  enum Kind { kProgress, kResult, kHold } kind;
  int value;
};

struct Script {
  std::wstring get = L"ok";
  enum StartAnswer { kStartOk, kStartFails, kStartFailsWhileReporting } start = kStartOk;
  std::vector<Event> job;
  std::vector<Event> switchEvents;
  bool switchThread = false;
  int service = 0;
};

std::vector<Event> ParseEvents(const std::wstring& list) {
  std::vector<Event> events;
  std::wstringstream in(list);
  std::wstring word;
  while (std::getline(in, word, L',')) {
    if (word == L"hold") {
      events.push_back({Event::kHold, 0});
    } else if (word.size() > 1 && (word[0] == L'p' || word[0] == L'r')) {
      int value = std::stoi(word.substr(1));
      events.push_back({word[0] == L'p' ? Event::kProgress : Event::kResult, value});
    }
  }
  return events;
}

Script ReadScript() {
  Script script;
  std::wstringstream in(doubles::Environment(doubles::kScriptVariable));
  std::wstring word;
  while (in >> word) {
    size_t eq = word.find(L'=');
    if (eq == std::wstring::npos) continue;
    std::wstring key = word.substr(0, eq), value = word.substr(eq + 1);
    if (key == L"get") script.get = value;
    if (key == L"start")
      script.start = value == L"fail"            ? Script::kStartFails
                     : value == L"failreporting" ? Script::kStartFailsWhileReporting
                                                 : Script::kStartOk;
    if (key == L"job") script.job = ParseEvents(value);
    if (key == L"switch") script.switchEvents = ParseEvents(value);
    if (key == L"switchthread") script.switchThread = value == L"1";
    if (key == L"service") script.service = std::stoi(value);
  }
  return script;
}

// True when another thread's sent message waits for this thread.
bool SentMessageWaiting() {
  return (HIWORD(::GetQueueStatus(QS_SENDMESSAGE)) & QS_SENDMESSAGE) != 0;
}

std::wstring Hr(HRESULT hr) {
  return hr == S_OK ? L"0" : std::to_wstring(hr);
}

class DoubleInstaller final : public INwalInstaller {
 public:
  HRESULT __stdcall QueryInterface(REFIID iid, void** object) override {
    if (!object) return E_POINTER;
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_INwalInstaller)) {
      *object = static_cast<INwalInstaller*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG __stdcall AddRef() override { return static_cast<ULONG>(InterlockedIncrement(&refs_)); }
  ULONG __stdcall Release() override {
    // The object is static: the job's thread may still hold it.
    LONG left = InterlockedDecrement(&refs_);
    Guarded([&] { Journal(L"Release " + std::to_wstring(left)); });
    return static_cast<ULONG>(left);
  }

  HRESULT __stdcall SetMode(int mode) override {
    return Guarded([&] { Journal(L"SetMode " + std::to_wstring(mode)); });
  }
  HRESULT __stdcall SetCallback(INwalInstallerCallBack* callback) override {
    return Guarded([&] {
      Journal(callback ? L"SetCallback" : L"SetCallback null");
      if (callback) callback->AddRef();
      callback_ = callback;
    });
  }
  HRESULT __stdcall Start() override {
    return platform::GuardedExport<HRESULT>(E_UNEXPECTED, [&] {
      Journal(L"Start");
      if (script_.start == Script::kStartFails) return E_FAIL;
      // Reports never come from inside Start on the caller's thread.
      std::thread([this] { RunJob(); }).detach();
      if (script_.start == Script::kStartOk) return S_OK;
      // A report sent to the caller's thread waits there until it takes messages again.
      for (int waited = 0; waited < 10000 && !SentMessageWaiting(); ++waited) ::Sleep(1);
      return E_FAIL;
    });
  }
  HRESULT __stdcall Finish() override {
    return Guarded([&] { Journal(L"Finish"); });
  }
  HRESULT __stdcall Pause() override {
    return Guarded([&] {
      Journal(L"Pause");
      std::lock_guard<std::mutex> lock(mutex_);
      paused_ = true;
    });
  }
  HRESULT __stdcall Resume() override {
    return Guarded([&] {
      Journal(L"Resume");
      std::lock_guard<std::mutex> lock(mutex_);
      paused_ = false;
      ++resumes_;
      changed_.notify_all();
    });
  }
  HRESULT __stdcall Cancel() override {
    return Guarded([&] {
      Journal(L"Cancel");
      std::lock_guard<std::mutex> lock(mutex_);
      cancelled_ = true;
      changed_.notify_all();
    });
  }
  HRESULT __stdcall IsServiceInstalled(const wchar_t* serviceName, int* found) override {
    return Guarded([&] {
      Journal(L"IsServiceInstalled " + std::wstring(serviceName ? serviceName : L"(null)"));
      if (found) *found = script_.service;
    });
  }
  HRESULT __stdcall Reserved() override {
    return Guarded([&] { Journal(L"Reserved"); });
  }
  HRESULT __stdcall SwitchToOldVersion() override { return Switch(L"SwitchToOldVersion"); }
  HRESULT __stdcall SwitchToNewVersion() override { return Switch(L"SwitchToNewVersion"); }

  void Load() { script_ = ReadScript(); }
  const Script& script() const { return script_; }

 private:
  template <class Body>
  static HRESULT Guarded(Body&& body) {
    return platform::GuardedExport<HRESULT>(E_UNEXPECTED, [&] {
      body();
      return S_OK;
    });
  }

  HRESULT Switch(const wchar_t* name) {
    return Guarded([&] {
      Journal(name);
      if (script_.switchThread) {
        std::thread reporter([this] { Report(script_.switchEvents); });
        reporter.join();
      } else {
        Report(script_.switchEvents);
      }
      Journal(std::wstring(name) + L" returns");
    });
  }

  void RunJob() {
    platform::GuardedExportVoid([&] {
      if (Report(script_.job)) Journal(L"job done");
    });
  }

  // False when the job was cancelled.
  bool Report(const std::vector<Event>& events) {
    for (const Event& event : events) {
      {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return !paused_ || cancelled_; });
        if (event.kind == Event::kHold) {
          int seen = resumes_;
          changed_.wait(lock, [&] { return resumes_ > seen || cancelled_; });
        }
        if (cancelled_) {
          Journal(L"job cancelled");
          return false;
        }
      }
      if (event.kind == Event::kHold || !callback_) continue;
      HRESULT hr = event.kind == Event::kProgress ? callback_->OnProgress(event.value)
                                                  : callback_->OnResult(event.value);
      Journal((event.kind == Event::kProgress ? L"OnProgress " : L"OnResult ") +
              std::to_wstring(event.value) + L" -> " + Hr(hr));
    }
    return true;
  }

  LONG refs_ = 0;
  Script script_;
  INwalInstallerCallBack* callback_ = nullptr;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool paused_ = false;
  bool cancelled_ = false;
  int resumes_ = 0;
};

DoubleInstaller& Installer() {
  static DoubleInstaller* installer = new DoubleInstaller();  // lives until the process ends
  return *installer;
}

}  // namespace

extern "C" HRESULT __stdcall DllGetClassObject(REFCLSID clsid, REFIID iid, void** object) {
  return platform::GuardedExport<HRESULT>(E_UNEXPECTED, [&]() -> HRESULT {
    DoubleInstaller& installer = Installer();
    installer.Load();
    bool contract = IsEqualCLSID(clsid, GUID_NULL) && IsEqualIID(iid, IID_INwalInstaller);
    Journal(contract ? L"DllGetClassObject" : L"DllGetClassObject unexpected identifiers");
    if (!object) return E_POINTER;
    *object = nullptr;
    if (!contract) return E_NOINTERFACE;
    if (installer.script().get == L"fail") return E_FAIL;
    if (installer.script().get == L"null") return S_OK;
    installer.AddRef();
    *object = static_cast<INwalInstaller*>(&installer);
    return S_OK;
  });
}
