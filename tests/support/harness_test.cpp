// Checks the test machine itself: the prefix scripts/test makes and the C runtime's
// wide formatting that the language strings rely on.
#include <gtest/gtest.h>
#include <windows.h>
#include <cstdio>
#include <cstdarg>
#include <string>

static std::wstring Fmt(const wchar_t* f, ...) {
  wchar_t b[128];
  va_list ap;
  va_start(ap, f);
  int n = _vsnwprintf(b, 127, f, ap);
  va_end(ap);
  b[127] = 0;
  return n < 0 ? std::wstring() : std::wstring(b);
}

TEST(Harness, RuntimeFormatsWideStringWithPercentS) {
  EXPECT_EQ(Fmt(L"[%s]", L"wide"), L"[wide]");
  EXPECT_EQ(Fmt(L"%d-%02d", 2026, 7), L"2026-07");
}

TEST(Harness, ChineseDialogFacesHaveASubstitute) {
  wchar_t v[64] = {};
  DWORD n = sizeof(v);
  LONG r = RegGetValueW(HKEY_LOCAL_MACHINE,
                        L"Software\\Microsoft\\Windows NT\\CurrentVersion\\FontSubstitutes",
                        L"\u5B8B\u4F53", RRF_RT_REG_SZ, nullptr, v, &n);
  ASSERT_EQ(r, ERROR_SUCCESS);
  EXPECT_STREQ(v, L"WenQuanYi Zen Hei");
}
