// The tray's two text fillers: built-in wide formats (Microsoft rules, bounded, always
// ended) and skin formats, whose %s and %d take the values in order while every other
// % stays as it is.
#include <gtest/gtest.h>

#include "tray_format.h"

TEST(FormatBounded, WideStringsAndNumbersFollowTheRuntimeRules) {
  EXPECT_EQ(FormatBounded(64, L"[%s]", L"wide"), L"[wide]");
  EXPECT_EQ(FormatBounded(64, L"popup=%d,reason=%ld", 1, 2L), L"popup=1,reason=2");
  EXPECT_EQ(FormatBounded(64, L"%02d.%02d.%02d.%02d", 1, 2, 30, 4), L"01.02.30.04");
}

TEST(FormatBounded, CutsAtItsBoundAndAlwaysEnds) {
  std::wstring long200(200, L'x');
  std::wstring cut = FormatBounded(129, L"路径: %s", long200.c_str());
  EXPECT_EQ(cut.size(), 129u);
  EXPECT_EQ(cut.substr(0, 4), L"路径: ");
  EXPECT_EQ(FormatBounded(4, L"%s", L"abcdef"), L"abcd");
  EXPECT_EQ(FormatBounded(0, L"%s", L"abc"), L"");
  EXPECT_EQ(FormatBounded(8, nullptr), L"");
}

TEST(FillSkinFormat, ValuesReplaceOnlyPercentSAndPercentDInOrder) {
  struct Case {
    const wchar_t* format;
    std::wstring expected;
  } cases[] = {
      {L"%s 对 %s 发起了攻击", L"10.0.0.1 对 ARP 发起了攻击"},
      {L"100% 拦截 %s", L"100% 拦截 10.0.0.1"},
      {L"%n%x%%%1$s %s", L"%n%x%%%1$s 10.0.0.1"},
      {L"%s%s%s%s", L"10.0.0.1ARP"},  // values used up: nothing for the rest
      {L"末尾%", L"末尾%"},
      {L"无值", L"无值"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(FillSkinFormat(c.format, {L"10.0.0.1", L"ARP"}), c.expected) << c.format;
  EXPECT_EQ(FillSkinFormat(L"%d 次, 协议 %s", {7, L"TCP"}), L"7 次, 协议 TCP");
  EXPECT_EQ(FillSkinFormat(L"%s%d", {L"%d", L"%s"}), L"%d%s");  // values are never formats
}
