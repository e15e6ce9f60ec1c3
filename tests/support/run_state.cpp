/*
 * Puts the engine's global run data into one known state. The resets come first because the
 * assignments after them would otherwise be wiped out. The state is global, so values from an
 * earlier test stay until the next call.
 */
#include "run_state.h"

#include <windows.h>

#include "core_fixture.h"
#include "index_file.h"
#include "suite_paths.h"
#include "update_data.h"
#include "update_item.h"
#include "update_log.h"

namespace testsupport {

namespace {

void NoSleep(DWORD) {}
// A fixed tick makes the pacing independent of the real clock.
uint32_t TickOfFifteen() {
  return 15;
}

}  // namespace

void ResetRunState(const std::wstring& downloadFolder, const std::wstring& installFolder) {
  ResetUpdateData();
  ResetUpdateItemList(&g_UpdateItemList);
  g_UpdateItemList.runActive = 1;
  g_UpdateItemList.progressWindow = nullptr;
  g_UpdateItemList.pauseEvent = nullptr;
  SetFileTypeRows(&g_UpdateItemList, L"program", L"engine", L"signature");
  UpdateData& d = g_UpdateData;
  d.nSourceMode = SOURCE_INTERNET;
  for (int& f : d.nProductFlags) f = 0;
  d.nProductFlags[0] = 1;
  // lstrcpynW terminates the copy and cuts a longer path to MAX_PATH - 1 characters.
  lstrcpynW(g_szDownloadDir, downloadFolder.c_str(), MAX_PATH);
  lstrcpynW(g_szInstallDir, installFolder.c_str(), MAX_PATH);
  SetModuleFolderOverride(installFolder.c_str());
  SetLogTextSource(core_test::TestText);
  SetIndexSectionPacing(TickOfFifteen, NoSleep);
}

}  // namespace testsupport
