/*
 * Brings the process-wide run state, log, System folder and test doubles to a known start before
 * each test and releases them afterwards. SetUp must run before the helpers, since it sets the
 * paths they use and resets the list that AddItem fills. Tests then run the install code and read
 * the outcome back through Log and Journal, which read their files anew on each call. Because the
 * state is global, two such tests cannot share a process at the same time.
 */
#include "install_fixture.h"

#include "run_state.h"
#include "double_journal.h"
#include "install.h"
#include "outside_double.h"
#include "signature_index.h"
#include "signature_merge.h"
#include "suite_paths.h"
#include "update_data.h"
#include "update_item.h"
#include "update_log.h"

namespace install_test {

using namespace core_test;

namespace {

// Id 12 gives "T12 %s %s", so a log line names its message by number and shows its first two
// arguments, independent of any language text.
std::wstring TextWithArguments(unsigned id) {
  return L"T" + Decimal(id) + L" %s %s";
}

void RecordSleep(DWORD ms) {
  InstallRun::sleeps_.push_back(ms);
}

}  // namespace

// Static because RecordSleep is a plain function without a fixture object to write to. It
// therefore outlives a test, and SetUp has to clear it.
std::vector<DWORD> InstallRun::sleeps_;

InstallRun::InstallRun()
    : dl_(L"idl"),
      inst_(L"iinst"),
      sys_(L"isys"),
      work_(L"iwork"),
      pending_(HKEY_LOCAL_MACHINE, kSessionManagerKey, L"PendingFileRenameOperations") {}

InstallRun::~InstallRun() = default;

void InstallRun::SetUp() {
  // Comes first, because the lines below adjust single fields of the state it resets.
  testsupport::ResetRunState(dl_.path(), inst_.path());
  SetLogTextSource(TextWithArguments);
  // Points the System folder at a private one, so code that uses g_szSystemDir does not write to
  // the real one.
  lstrcpynW(g_szSystemDir, sys_.path().c_str(), MAX_PATH);
  CreateDirectoryW((sys_ / L"drivers").c_str(), nullptr);
  log_ = work_ / L"UpdateLog.txt";
  GetUpdateLog().Open(log_.c_str());
  journal_ = work_ / L"journal.txt";
  script_ = work_ / L"script.ini";
  // Handed over through the environment, which processes started by the test inherit.
  SetEnvironmentVariableW(doubles::kJournalVariable, journal_.c_str());
  SetEnvironmentVariableW(outside_double::kScriptVariable, script_.c_str());
  UpdateData& d = g_UpdateData;
  d.dwTypeMask = kTypeProgram | kTypeEngine | kTypeSignature;
  d.bInstallFailed = d.bRebootNeeded = d.bVQADataInstalled = 0;
  d.bDownloadFailed = d.bSelfUpdaterReady = 0;
  d.nInstalledCounts[0] = 0;
  d.nReplaceMethod = -1;
  d.szCommandLine[0] = 0;
  sleeps_.clear();
  SetInstallSleepFunction(RecordSleep);
  // Null here and in the next line drops a replacement function that an earlier test may have set.
  SetDelayedMoveFunction(nullptr);
  SetExitWindowsFunction(nullptr);
  ClearLockedApplications();
}

void InstallRun::TearDown() {
  ReleaseSignatureMerge();
  g_SignMerge.applied = false;
  g_SignMerge.libraryPresent = false;
  FreeVqgIndexState();
  GetUpdateLog().Close();
  ResetUpdateItemList(&g_UpdateItemList);
  SetInstallSleepFunction(nullptr);
  SetEnvironmentVariableW(doubles::kJournalVariable, nullptr);
  SetEnvironmentVariableW(outside_double::kScriptVariable, nullptr);
}

UpdateItem* InstallRun::AddItem(const std::wstring& fn, const std::string& bytes) {
  UpdateItem* item = NewUpdateItem();
  SetItemText(item->section, fn.c_str());
  SetItemText(item->FN, fn.c_str());
  SetItemText(item->SFN, (fn + L".z").c_str());
  SetItemText(item->LP, inst_.path().c_str());
  // Size and CRC are taken from the same bytes that are written to localFile, so the item agrees
  // with its downloaded copy unless a test changes one of them.
  SetItemText(item->C, Decimal(Crc(bytes)).c_str());
  item->FS = item->SFS = static_cast<uint32_t>(bytes.size());
  item->localFile = dl_ / fn;
  WriteBytes(item->localFile, bytes);
  item->state = kItemDone;
  item->typeMask = kTypeProgram;
  item->outdated = 1;
  item->include = 1;
  item->SNR = 1;
  // Linking at the head reverses the order: adding a.dll and then b.dll makes a walk of the list
  // meet b.dll first.
  item->next = g_UpdateItemList.head;
  g_UpdateItemList.head = item;
  return item;
}

std::vector<std::wstring> InstallRun::Log() const {
  return LogLines(log_);
}

// Matches a whole line, not a part of one. "T12 A.dll" is looked up as "t12 a.dll"; letters
// outside A to Z are compared unchanged.
bool InstallRun::LogHas(const std::wstring& line) const {
  // As the log writes it: ASCII letters lowered.
  std::wstring want = line;
  for (auto& c : want)
    if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
  for (const auto& l : Log())
    if (l == want) return true;
  return false;
}

std::vector<std::wstring> InstallRun::Journal() const {
  return doubles::ReadJournal(journal_);
}

void InstallRun::InstallDouble(const wchar_t* built, const wchar_t* installedAs) const {
  // Overwrites a file already installed under that name. A failed copy ends only this helper, and
  // the test itself runs on.
  ASSERT_TRUE(CopyFileW((ProgramFolder() + built).c_str(), (inst_ / installedAs).c_str(), FALSE))
      << "double " << std::string(built, built + wcslen(built));
}

void InstallRun::Script(const std::wstring& text) const {
  ASSERT_TRUE(WriteIniUtf16(script_, text));
}

}  // namespace install_test
