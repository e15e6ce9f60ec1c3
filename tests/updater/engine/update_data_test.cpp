// The run record: its reset before a run and the product features it reads.
#include <gtest/gtest.h>

#include "registry_fixture.h"
#include "temp_folder.h"
#include "engine_config.h"
#include "product_data.h"
#include "suite_paths.h"
#include "update_data.h"

namespace {

// Checks that ResetUpdateData takes a used g_UpdateData back to its starting values, keeps the
// settings that outlast a run, and reads two permissions from the product's data file. The fixture
// points the module folder at a temporary tree and sets the edition to 0x00000039, so each test
// decides whether that file exists. ResetProductFeatures follows each change of the module folder,
// so that features read under one folder do not carry over to the next.
class RunState : public ::testing::Test {
 protected:
  RunState()
      : versionTypes_(HKEY_LOCAL_MACHINE, L"Software\\Solvanta\\Antivirus", L"VersionTypes") {
    testsupport::SetRegDword(HKEY_LOCAL_MACHINE, L"Software\\Solvanta\\Antivirus", L"VersionTypes",
                             0x9000039);
    SetModuleFolderOverride(tree_.path().c_str());
    ResetProductFeatures();
  }
  ~RunState() override {
    SetModuleFolderOverride(nullptr);
    ResetProductFeatures();
  }

  // Gives the fields that the reset clears a value it would not leave there, so a skipped field
  // shows up in the checks.
  static void Dirty(UpdateData& d) {
    CopyToField(d.szCommandLine, L"/AutoRun /custom");
    CopyToField(d.szLocalPath, L"D:\\src\\");
    CopyToField(d.szLocalSourceBase, L"D:\\");
    d.bContinue = d.bAutoRun = d.bAutoMode = d.bRunTrvpe = d.bCustom = 1;
    d.nRunMode = 3;
    d.bConnect = d.bConnectionSetup = d.bInstalledProductSource = d.bInstalledProductFound = 1;
    d.dwTypeMask = 0xFF;
    d.bSelfUpdatePending = 1;
    d.strReadme = L"readme";
    d.strProgramComments = L"comments";
    d.bDownloadFailed = d.bInstallFailed = d.bRebootNeeded = d.bRebootPrompt = 1;
    d.bOpenNewsPage = 1;
    // Both ends of the array are filled, so a clearing loop that stops early is noticed.
    d.nIncludedCounts[0] = d.nIncludedCounts[31] = 5;
    d.nInstalledCounts[0] = d.nInstalledCounts[7] = 4;
    d.nTwoPassState = 2;
    d.bSelfUpdaterReady = 1;
    d.nReplaceMethod = 3;
    CopyToField(d.szNewsPage, L"http://old.example/");
    // Neither 0 nor 1, so either answer proves that the reset wrote the field.
    d.bNetworkUpdateAllowed = d.bConnectionSetupAllowed = 7;
    // Settings that the reset leaves alone.
    CopyToField(d.szProxyHost, L"proxy");
    d.nProxyPort = 8080;
    d.nSourceMode = SOURCE_LOCAL_FOLDER;
    d.mapServers.insert({0, L"http://server/"});
    d.nProductFlags[0] = 1;
  }

  testsupport::SavedRegValue versionTypes_;
  testsupport::TempFolder tree_;
};

TEST_F(RunState, ResetClearsTheRunAndReadsTheFeatures) {
  // Must exist before the reset, which reads it. The folder name comes from the edition in the
  // registry, and the two entries, 1 and 0, match the two permissions checked below.
  tree_.Write(L"oem\\0x00000039\\oem.dat", BuildProductDataFile({{93, 1}, {94, 0}}));
  UpdateData& d = g_UpdateData;
  Dirty(d);
  EXPECT_EQ(ResetUpdateData(), 1);
  EXPECT_STREQ(d.szCommandLine, L"");
  EXPECT_STREQ(d.szLocalPath, L"");
  EXPECT_STREQ(d.szLocalSourceBase, L"");
  for (int v : {d.bContinue, d.bAutoRun, d.bAutoMode, d.bRunTrvpe, d.bCustom, d.nRunMode,
                d.bConnect, d.bConnectionSetup, d.bInstalledProductSource, d.bInstalledProductFound,
                d.bSelfUpdatePending, d.bDownloadFailed, d.bInstallFailed, d.bRebootNeeded,
                d.bRebootPrompt, d.bOpenNewsPage, d.nTwoPassState, d.bSelfUpdaterReady})
    EXPECT_EQ(v, 0);
  EXPECT_EQ(d.dwTypeMask, 0u);
  EXPECT_TRUE(d.strReadme.empty());
  EXPECT_TRUE(d.strProgramComments.empty());
  for (int i = 0; i < 32; ++i) {
    EXPECT_EQ(d.nIncludedCounts[i], 0);
    EXPECT_EQ(d.nInstalledCounts[i], 0);
  }
  // This field rests at -1, not 0, both here and in a newly built record.
  EXPECT_EQ(d.nReplaceMethod, -1);
  EXPECT_STREQ(d.szNewsPage, kDefaultNewsPageUrl);
  EXPECT_EQ(d.bNetworkUpdateAllowed, 1);
  EXPECT_EQ(d.bConnectionSetupAllowed, 0);
  EXPECT_STREQ(d.szProxyHost, L"proxy");
  EXPECT_EQ(d.nProxyPort, 8080);
  EXPECT_EQ(d.nSourceMode, SOURCE_LOCAL_FOLDER);
  EXPECT_EQ(d.mapServers.size(), 1u);
  EXPECT_EQ(d.nProductFlags[0], 1);
}

// No oem.dat is written here, so both permissions must drop from 7 to 0.
TEST_F(RunState, WithoutProductDataNothingIsAllowed) {
  UpdateData& d = g_UpdateData;
  Dirty(d);
  ResetUpdateData();
  EXPECT_EQ(d.bNetworkUpdateAllowed, 0);
  EXPECT_EQ(d.bConnectionSetupAllowed, 0);
}

TEST(RunStateFields, FixedTextsAreCutToTheirRoom) {
  UpdateData d;
  EXPECT_EQ(d.nReplaceMethod, -1);
  // Longer than either field, so each copy must stop one short of its room and leave the last
  // place to the terminator.
  std::wstring longText(1000, L'c');
  CopyToField(d.szCommandLine, longText.c_str());
  EXPECT_EQ(wcslen(d.szCommandLine), static_cast<size_t>(kCommandLineChars - 1));
  CopyToField(d.szProxyHost, longText.c_str());
  EXPECT_EQ(wcslen(d.szProxyHost), static_cast<size_t>(kProxyFieldChars - 1));
  // A null source empties the field.
  CopyToField(d.szProxyUser, nullptr);
  EXPECT_STREQ(d.szProxyUser, L"");
  CopyToField(d.szLocalPath, L"D:\\x\\");
  EXPECT_STREQ(d.szLocalPath, L"D:\\x\\");
}

}  // namespace
