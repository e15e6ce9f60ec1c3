/*
 * Holds the single process-wide run record and gives it its starting values. The constructor sets
 * up the whole record once, and ResetUpdateData prepares it for a run, leaving fields it does not
 * name, such as the source mode and the proxy settings, as they were.
 */
#include "update_data.h"

#include <cwchar>

#include "engine_config.h"
#include "product_data.h"

UpdateData g_UpdateData;

UpdateData::UpdateData()
    : szCommandLine{},
      bContinue(0),
      bAutoRun(0),
      bAutoMode(0),
      bRunTrvpe(0),
      bCustom(0),
      szSettingsKey{},
      nSourceMode(SOURCE_INTERNET),
      bInstalledProductSource(0),
      szLocalSourceBase{},
      szLocalPath{},
      dwTypeMask(0),
      bSelfUpdatePending(0),
      nReplaceMethod(-1),
      bDownloadFailed(0),
      bInstallFailed(0),
      bRebootNeeded(0),
      bRebootPrompt(0),
      bOpenNewsPage(0),
      szNewsPage{},
      nRunMode(0),
      nProductFlags{},
      bVQADataInstalled(0),
      nIncludedCounts{},
      nInstalledCounts{},
      nTwoPassState(0),
      bSelfUpdaterReady(0),
      bConnect(0),
      bConnectionSetup(0),
      nProxyMethod(0),
      nProxyMode(0),
      szProxyHost{},
      nProxyPort(0),
      szProxyUser{},
      szProxyPassword{},
      bNetworkUpdateAllowed(0),
      bConnectionSetupAllowed(0),
      bInstalledProductFound(0) {}

UpdateData::~UpdateData() {
  // Unlike a plain memset before the object's end, this call is not optimised away, so the
  // password does not linger in memory.
  SecureZeroMemory(szProxyPassword, sizeof(szProxyPassword));
}

// A null text empties the field, and a null or zero-length field is left alone. With chars 4,
// "abcdef" is stored as "abc".
void CopyToField(wchar_t* field, size_t chars, const wchar_t* text) {
  if (!field || chars == 0) return;
  size_t n = 0;
  if (text)
    while (n + 1 < chars && text[n]) ++n;
  if (n) std::wmemcpy(field, text, n);
  field[n] = 0;
}

int ResetUpdateData() {
  UpdateData& d = g_UpdateData;
  d.szCommandLine[0] = 0;
  d.szLocalPath[0] = 0;
  d.szLocalSourceBase[0] = 0;
  d.bContinue = 0;
  d.bAutoRun = 0;
  d.bAutoMode = 0;
  d.bRunTrvpe = 0;
  d.bCustom = 0;
  d.nRunMode = 0;
  d.bConnect = 0;
  d.bConnectionSetup = 0;
  d.bInstalledProductSource = 0;
  d.bInstalledProductFound = 0;

  d.dwTypeMask = 0;
  d.bSelfUpdatePending = 0;
  d.strReadme.clear();
  d.strProgramComments.clear();
  d.bDownloadFailed = 0;
  d.bInstallFailed = 0;
  d.bRebootNeeded = 0;
  d.bRebootPrompt = 0;
  d.bOpenNewsPage = 0;
  for (int i = 0; i < 32; ++i) {
    d.nIncludedCounts[i] = 0;
    d.nInstalledCounts[i] = 0;
  }
  d.nTwoPassState = 0;
  d.bSelfUpdaterReady = 0;
  // Zero would pass for a computed method, so the reset restores -1.
  d.nReplaceMethod = -1;

  CopyToField(d.szNewsPage, kDefaultNewsPageUrl);

  // Read again at each reset, so the flags follow the product data current at that moment.
  d.bNetworkUpdateAllowed = static_cast<int>(GetProductFeature(kFeatureNetworkUpdate));
  d.bConnectionSetupAllowed = static_cast<int>(GetProductFeature(kFeatureConnectionSetup));
  return 1;
}
