#include "core_run.h"

#include <windows.h>

#include "core_fixture.h"
#include "index_file.h"
#include "suite_paths.h"
#include "update_data.h"
#include "update_item.h"
#include "update_log.h"

namespace core_test {

namespace {

void NoSleep(DWORD) {}
uint32_t TickOfFifteen() {
  return 15;
}

}  // namespace

void ResetRun(const std::wstring& downloadFolder, const std::wstring& installFolder) {
  ResetUpdateItemList(&g_UpdateItemList);
  g_UpdateItemList.runActive = 1;
  g_UpdateItemList.progressWindow = nullptr;
  g_UpdateItemList.pauseEvent = nullptr;
  SetFileTypeRows(&g_UpdateItemList, L"program", L"engine", L"signature");
  UpdateData& d = g_UpdateData;
  d.nSourceMode = SOURCE_INTERNET;
  d.bInstalledProductSource = 0;
  d.szLocalPath[0] = 0;
  d.bAutoRun = 0;
  d.dwTypeMask = 0;
  d.bSelfUpdatePending = 0;
  d.strReadme.clear();
  d.strProgramComments.clear();
  d.nTwoPassState = 0;
  for (int& f : d.nProductFlags) f = 0;
  d.nProductFlags[0] = 1;
  for (int& c : d.nIncludedCounts) c = 0;
  lstrcpynW(g_szDownloadDir, downloadFolder.c_str(), MAX_PATH);
  lstrcpynW(g_szInstallDir, installFolder.c_str(), MAX_PATH);
  SetModuleFolderOverride(installFolder.c_str());
  SetLogTextSource(TestText);
  SetIndexSectionPacing(TickOfFifteen, NoSleep);
}

}  // namespace core_test
