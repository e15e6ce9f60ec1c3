/*
 * Reports tray starts and answered prompts to a statistics library that may be absent. Each call
 * looks its export up by name through StatisticsModule, which loads the library on demand, and
 * does nothing when either is missing. A prompt reports in two steps on one shared instance:
 * BeginPromptStatistic when it is shown, and CommitPromptStatistic, which sends the whole row,
 * when it is answered.
 */
#include "tray_statistics.h"

#include <cwchar>

#include "module_folder.h"
#include "pop_payloads.h"
#include "proc_address.h"
#include "tray_format.h"

namespace {

// One per process, never freed: collector instances live in the library.
HMODULE g_statistics = nullptr;

HMODULE StatisticsModule() {
  // A failed load is not remembered, so the next call tries again; after a success the stored
  // handle is returned at once.
  return LoadStatisticsDll() ? g_statistics : nullptr;
}

std::wstring Trim(const wchar_t* text) {
  std::wstring s = text ? text : L"";
  size_t first = s.find_first_not_of(L" \t\r\n\v\f");
  if (first == std::wstring::npos) return std::wstring();
  size_t last = s.find_last_not_of(L" \t\r\n\v\f");
  return s.substr(first, last - first + 1);
}

std::wstring PopupText(int reason) {
  // The cast matches %ld, which reads a long from the variable arguments. Reason 2 gives
  // "popup=1,reason=2".
  return FormatBounded(kTrayTextUnits, L"popup=%d,reason=%ld", 1, static_cast<long>(reason));
}

}  // namespace

bool LoadStatisticsDll() {
  if (g_statistics) return true;
  std::wstring folder = GetModuleFolder();
  if (folder.empty()) return false;
  // A full path: the library beside the tray, never one found by the search order.
  g_statistics = LoadLibraryW((folder + L"statcc.dll").c_str());
  return g_statistics != nullptr;
}

int IsStatisticsEnabled() {
  auto enabled =
      platform::GetProcAddressAs<PFN_IsStatcUrlEnable>(StatisticsModule(), "IsStatcUrlEnable");
  return enabled ? enabled() : 0;
}

IStatcCollect* GetStatisticsInstance() {
  auto get =
      platform::GetProcAddressAs<PFN_GetStatcInstance>(StatisticsModule(), "GetStatcInstance");
  return get ? get(kPopupChoiceTable) : nullptr;
}

void ReleaseStatisticsInstance() {
  auto release =
      platform::GetProcAddressAs<PFN_ReleaseInstance>(StatisticsModule(), "ReleaseInstance");
  if (release) release(kPopupChoiceTable);
}

std::wstring StartStatisticText(const wchar_t* commandLine) {
  std::wstring line = Trim(commandLine);
  // A plain substring search, so the switch may stand anywhere in the line: "-autorun" gives
  // "nwstart=2,type=1", an empty line "nwstart=1,type=1".
  bool special =
      line.find(L"-autorun") != std::wstring::npos || line.find(L"-firstrun") != std::wstring::npos;
  return FormatBounded(kTrayTextUnits, L"nwstart=%d,type=%d", special ? 2 : 1, 1);
}

void ReportStart(const wchar_t* commandLine) {
  std::wstring text = StartStatisticText(commandLine);
  auto add = platform::GetProcAddressAs<PFN_AddAllData>(StatisticsModule(), "AddAllData");
  if (add) add(0, kTrayStartTable, text.c_str());
}

int PromptReason(const KPopAppInfo& request) {
  // The main module may be null and is tested for it; the entries of modules are not, so they must
  // all be set.
  if (request.mainModule && request.mainModule->moduleState == 8) return 2;
  for (const auto& module : request.modules)
    if (module->moduleState == 8) return 2;
  return 1;
}

void BeginPromptStatistic(int reason) {
  if (!IsStatisticsEnabled()) return;
  IStatcCollect* instance = GetStatisticsInstance();
  if (!instance) return;
  // Begun but not committed here: the row is stored only once the prompt is answered.
  instance->Begin(1);
  instance->SetData(PopupText(reason).c_str());
}

void CommitPromptStatistic(int reason, int choice, int forever) {
  if (!IsStatisticsEnabled()) return;
  IStatcCollect* instance = GetStatisticsInstance();
  if (!instance) return;
  instance->Begin(1);
  instance->SetData(PopupText(reason).c_str());
  std::wstring answer =
      FormatBounded(kTrayTextUnits, L"choose=%d,forever=%d,type=%d", choice, forever, 3);
  // Second part of the row: choice 1 with forever 0 gives "choose=1,forever=0,type=3".
  instance->SetData(answer.c_str());
  instance->Commit();
  // Comes last, because the instance is used up to and including Commit.
  ReleaseStatisticsInstance();
}
