// A section read whole with one profile call against the per-key profile calls on the
// same file: tricky lines give equal texts and integers, for every buffer size.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core_fixture.h"
#include "profile_section.h"

namespace {

// The [item] text mixes blanks and tabs round names and values, matched and unmatched quotes,
// lines without a name or an equals sign, a repeated key in other case and a second header of the
// same section. No expected results are written down, because the per-key calls supply them.
const wchar_t kLines[] =
    L"[other]\r\n"
    L"Plain=from another section\r\n"
    L"[item]\r\n"
    L"Plain=value\r\n"
    L"  Padded  =   spaced value   \r\n"
    L"Tabbed\t=\tvalue with tab\t\r\n"
    L"DoubleQuoted=\"quoted value\"\r\n"
    L"SingleQuoted='single'\r\n"
    L"HalfQuoted=\"open only\r\n"
    L"MixedQuotes=\"mixed'\r\n"
    L"QuoteInside=a\"b\"c\r\n"
    L"OneQuote=\"\r\n"
    L"TwoQuotes=\"\"\r\n"
    L"Empty=\r\n"
    L"NoValue\r\n"
    L"plain=second of the same key\r\n"
    L"Equals=a=b=c\r\n"
    L"Number=  42\r\n"
    L"Negative=-17\r\n"
    L"Plus=+8\r\n"
    L"Hex=0x1F\r\n"
    L"Trailing=12abc\r\n"
    L"Huge=99999999999\r\n"
    L"Spaced=1 2\r\n"
    L"Chinese=中文值\r\n"
    L";Comment=not a key\r\n"
    L"   \r\n"
    L"\r\n"
    L"=no key\r\n"
    L"Two Words = inner blank \r\n"
    L"Long=0123456789012345678901234567890123456789\r\n"
    L"QuotedLong=\"0123456789012345678901234567890123456789\"\r\n"
    L"[item]\r\n"
    L"Later=a second header of the section\r\n"
    // Keys that fold onto ASCII names only by some platforms' case rules.
    L"[folding]\r\n"
    L"\u212Aelvin=kelvin sign\r\n"
    L"Kelvin=ascii kelvin\r\n"
    L"\u0130con=dotted capital i\r\n"
    L"\u017Fize=long s\r\n"
    L"\u0131d=dotless i\r\n"
    L"Plain=value\r\n";

// Besides the keys in the file this asks for an absent key, an empty name and a comment line both
// with and without its semicolon.
const wchar_t* const kKeys[] = {
    L"Plain",      L"PLAIN",       L"Padded",      L"Tabbed",   L"DoubleQuoted", L"SingleQuoted",
    L"HalfQuoted", L"MixedQuotes", L"QuoteInside", L"OneQuote", L"TwoQuotes",    L"Empty",
    L"NoValue",    L"Equals",      L"Number",      L"Negative", L"Plus",         L"Hex",
    L"Trailing",   L"Huge",        L"Spaced",      L"Chinese",  L";Comment",     L"Long",
    L"QuotedLong", L"Later",       L"Absent",      L"",         L"Comment",      L"Two Words",
    L"Kelvin",     L"KELVIN",      L"Icon",        L"ICON",     L"Size",         L"SIZE",
    L"ID"};

TEST(ProfileSection, EveryKeyReadsAsThePerKeyCallReadsIt) {
  core_test::TempFolder folder(L"profile");
  const std::wstring path = folder / L"index.txt";
  ASSERT_TRUE(core_test::WriteIniUtf16(path, kLines));
  for (const wchar_t* name : {L"item", L"folding"}) {
    ProfileSection section;
    ASSERT_TRUE(section.Read(name, path.c_str()));
    // This object gives the reference answers; the section object, filled by one read, has to
    // agree with them.
    PerKeyProfile perKey(name, path.c_str());
    for (const wchar_t* key : kKeys) {
      // The sizes surround the lengths of the values. The five letters of "value" just miss in 5
      // and fit in 6 with the NUL, the 12 of "quoted value" fit in 13, and the 40 digits fit in
      // 41. With its quotes the long value has 42 characters, so 42 and 43 show whether a cut is
      // made before or after the quotes are removed.
      for (size_t chars : {1u, 2u, 5u, 6u, 12u, 13u, 14u, 41u, 42u, 43u, 260u}) {
        // Filled with '#' rather than zeros, so the NUL that ends each text has to come from the
        // call and not from the buffer.
        std::vector<wchar_t> a(chars + 1, L'#'), b(chars + 1, L'#');
        perKey.Text(key, L"fallback", a.data(), chars);
        section.Text(key, L"fallback", b.data(), chars);
        EXPECT_EQ(std::wstring(a.data()), std::wstring(b.data()))
            << name << ": " << key << " in " << chars;
      }
      // Three defaults tell a number really read as 0 or -1 from a default handed back.
      for (int def : {0, -1, 7})
        EXPECT_EQ(perKey.Int(key, def), section.Int(key, def)) << name << ": " << key;
    }
  }
}

TEST(ProfileSection, AMissingSectionOrFileGivesTheDefaults) {
  core_test::TempFolder folder(L"profile");
  const std::wstring path = folder / L"index.txt";
  ASSERT_TRUE(core_test::WriteIniUtf16(path, kLines));
  // The first path exists but lacks the section, the second does not exist. After either failed
  // read the object can still be asked and answers with the defaults.
  for (const std::wstring& file : {path, folder / L"absent.txt"}) {
    ProfileSection section;
    EXPECT_FALSE(section.Read(L"none", file.c_str()));
    wchar_t text[16];
    section.Text(L"Plain", L"def", text);
    EXPECT_STREQ(text, L"def");
    EXPECT_EQ(section.Int(L"Number", 5), 5);
  }
}

TEST(ProfileSection, ASectionLargerThanTheFirstBufferIsReadWhole) {
  core_test::TempFolder folder(L"profile");
  const std::wstring path = folder / L"index.txt";
  // The 2000 lines come to almost 57,000 characters, counting one NUL for each, so the reader has
  // to notice a full buffer and read again with a larger one.
  std::wstring text = L"[big]\r\n";
  for (int i = 0; i < 2000; ++i)
    text += L"Key" + std::to_wstring(i) + L"=" + std::wstring(20, L'v') + L"\r\n";
  text += L"Last=end\r\n";
  ASSERT_TRUE(core_test::WriteIniUtf16(path, text));
  ProfileSection section;
  ASSERT_TRUE(section.Read(L"big", path.c_str()));
  wchar_t value[16];
  // The key at the very end is the first to be lost if the section is cut, and the empty default
  // would then show in place of "end".
  section.Text(L"Last", L"", value);
  EXPECT_STREQ(value, L"end");
}

}  // namespace
