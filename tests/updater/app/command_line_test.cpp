// The command line: what the run keeps of it, and the switches read from the kept text
// with the product's features narrowing them.
#include <gtest/gtest.h>

#include <string>

#include "command_line.h"
#include "update_data.h"

namespace {

TEST(CommandLine, TheArgumentsFollowTheProgramName) {
  const struct {
    const wchar_t* full;
    const wchar_t* arguments;
  } cases[] = {
      {L"\"C:\\Program Files\\Rivlox.exe\" /AutoRun  /custom", L"/AutoRun  /custom"},
      {L"Rivlox.exe /connect", L"/connect"},
      {L"Rivlox.exe", L""},
      {L"\"Rivlox.exe\"", L""},
      {L"Rivlox.exe\t \t/winsyn", L"/winsyn"},
  };
  for (const auto& c : cases) EXPECT_EQ(CommandLineArguments(c.full), c.arguments) << c.full;
}

TEST(CommandLine, ALongLineIsCutAfterItsLastWholeToken) {
  const std::wstring word(100, L'a');
  std::wstring line;
  for (int i = 0; i < 10; ++i) line += (i ? L" " : L"") + word;  // 1009 units
  const std::wstring kept = KeepCommandLine(line, 779);
  EXPECT_EQ(kept.size(), 7u * 100 + 6);  // seven tokens and their six blanks
  EXPECT_EQ(kept.back(), L'a');

  // A token that ends exactly at the limit is kept whole.
  const std::wstring exact = std::wstring(779, L'x') + L" /AutoRun";
  EXPECT_EQ(KeepCommandLine(exact, 779), std::wstring(779, L'x'));
  // A first token longer than the field keeps nothing rather than half a switch.
  EXPECT_EQ(KeepCommandLine(std::wstring(800, L'y'), 779), L"");
  EXPECT_EQ(KeepCommandLine(L"/AutoRun /custom", 779), L"/AutoRun /custom");
}

TEST(CommandLine, SwitchesAreNamesAfterADashOrSlashWhateverTheirCase) {
  const struct {
    const wchar_t* line;
    bool autoRun;
  } cases[] = {
      {L"/AUTORUN", true},   {L"-autorun", true}, {L"/AutoRun", true},
      {L"/AutoRunX", false}, {L"AutoRun", false}, {L"//AutoRun", false},
      {L"x /autorun", true}, {L"/", false},       {L"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseSwitches(c.line).autoRun, c.autoRun) << c.line;

  const CommandSwitches all = ParseSwitches(L"/CONTINUE -runtrvpe /Custom /WINSYN -connect /x");
  EXPECT_TRUE(all.cont);
  EXPECT_TRUE(all.runTrvpe);
  EXPECT_TRUE(all.custom);
  EXPECT_TRUE(all.winsyn);
  EXPECT_TRUE(all.connect);
  EXPECT_FALSE(all.autoRun);
}

TEST(CommandLine, TheProductsFeaturesNarrowTheSwitches) {
  const struct {
    int internet, setup;
    const wchar_t* line;
    int sourceMode, custom, connect;
  } cases[] = {
      {1, 1, L"/custom /connect", SOURCE_INTERNET, 1, 1},
      // Without Internet update: Windows sync, no method page, no connection pages.
      {0, 1, L"/winsyn /custom", SOURCE_INSTALLED_PRODUCT, 0, 0},
      {0, 1, L"/connect", SOURCE_INSTALLED_PRODUCT, 0, 0},
      // Without connection set-up only the connection flags go.
      {1, 0, L"/connect /custom", SOURCE_INTERNET, 1, 0},
      {1, 1, L"/winsyn", SOURCE_INSTALLED_PRODUCT, 0, 0},
  };
  for (const auto& c : cases) {
    ResetUpdateData();
    g_UpdateData.nSourceMode = SOURCE_INTERNET;
    g_UpdateData.bNetworkUpdateAllowed = c.internet;
    g_UpdateData.bConnectionSetupAllowed = c.setup;
    ApplySwitches(ParseSwitches(c.line), &g_UpdateData);
    EXPECT_EQ(g_UpdateData.nSourceMode, c.sourceMode) << c.line;
    EXPECT_EQ(g_UpdateData.bCustom, c.custom) << c.line;
    EXPECT_EQ(g_UpdateData.bConnect, c.connect) << c.line;
    EXPECT_EQ(g_UpdateData.bConnectionSetup, c.connect) << c.line;
  }
}

}  // namespace
