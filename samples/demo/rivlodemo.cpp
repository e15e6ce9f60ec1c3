// Runs the updater's start-up steps against the installation it sits in: stores the
// edition, loads the language object, reads the product data file, fills the suite
// folders and writes the update log. Exit code 0 when every step worked.
#include <windows.h>

#include <string>

#include "lang_host.h"
#include "product_data.h"
#include "settings_rows.h"
#include "suite_paths.h"
#include "update_data.h"
#include "update_log.h"
#include "vqlang.h"

namespace {

void Line(const std::wstring& text) {
  WriteLog(text);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  int failures = 0;
  StoreVersionTypes();
  InitModuleFolder();
  LangHost host;
  host.suiteFolder = &GetProductPathString;
  host.languageCode = &GetCurrentLanguageCode;
  host.textsReady = &SetLogTextSource;
  SetLangHost(host);
  if (!CreateLangMain()) ++failures;
  ResetUpdateData();
  if (!InitUpdatePaths()) ++failures;
  if (!GetUpdateLog().OpenDefault()) return 2;

  LogString(81);  // the updater's caption
  LogFormat(29, 1, 0, 0, 1);
  Line(L"install folder: " + std::wstring(g_szInstallDir));
  Line(L"language code: " + GetCurrentLanguageCode());
  Line(L"edition folder: " + GetProductPathString(SUITE_FOLDER_EDITION));
  Line(L"language folder: " + GetProductPathString(SUITE_FOLDER_LANG));
  Line(L"log folder: " + GetProductPathString(SUITE_FOLDER_LOG));
  wchar_t buf[64];
  const unsigned features[] = {kFeatureNetworkUpdate, kFeatureConnectionSetup};
  for (unsigned id : features) {
    unsigned value = GetProductFeature(id);
    if (value == 0) ++failures;
    _snwprintf(buf, 63, L"product feature %u = %u", id, value);
    buf[63] = 0;
    Line(buf);
  }
  LogString(75);   // analysing the update information...
  LogString(190);  // normal exit
  GetUpdateLog().Close();
  ReleaseLangMain();
  return failures == 0 ? 0 : 1;
}
