// A program folder too long for the skin's folder table. The table is built once per
// process, so this program has it to itself.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "module_folder.h"
#include "skin_res.h"

using namespace VQGUI;

TEST(SkinFolders, AFolderTooLongForThePathLimitGivesNoFolderRatherThanACutOne) {
  std::wstring folder = L"C:\\" + std::wstring(140, L'a') + L"\\" + std::wstring(140, L'b') + L"\\";
  SetModuleFolderOverride(folder.c_str());
  std::wstring text = L"kept";
  EXPECT_EQ(skinconfig::GetPath(0, text), static_cast<int>(folder.size()));
  EXPECT_EQ(text, folder);
  for (int index = 1; index <= 8; ++index) {
    text = L"kept";
    EXPECT_EQ(skinconfig::GetPath(index, text), 0) << index;
    EXPECT_EQ(text, L"") << index;
  }
  skinconfig config;
  EXPECT_EQ(config.GetSkinPath(), L"");
  EXPECT_EQ(config.GetImagePath(), L"");
  EXPECT_FALSE(skinres::CreateInstance());
  EXPECT_EQ(GetSkinString(L"IDS_TT_INFO"), L"");
  skinres::DestroyInstance();
  SetModuleFolderOverride(nullptr);
}
