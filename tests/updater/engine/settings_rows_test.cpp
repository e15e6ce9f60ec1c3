// Settings rows and the values read from them (Lang, AutoCheckSASolution), the stored
// edition value and the search for the installed antivirus product.
#include <gtest/gtest.h>

#include "registry_fixture.h"
#include "temp_folder.h"
#include "engine_config.h"
#include "product_data.h"
#include "settings_rows.h"
#include "suite_paths.h"

namespace {

const wchar_t kSuiteKey[] = L"Software\\Solvanta\\antivirus";
const wchar_t kUpdateKey[] = L"Software\\Solvanta\\antivirus\\update";
// Differs from kSuiteKey only in letter case, which the registry ignores, so under the same root
// both name one key.
const wchar_t kEditionKey[] = L"SOFTWARE\\Solvanta\\Antivirus";

class SettingsRows : public ::testing::Test {
 protected:
  // The four values are captured by the initialisers before the body deletes them. Every test then
  // starts with none of them set and sees defaults until it writes its own.
  SettingsRows()
      : userLang_(HKEY_CURRENT_USER, kSuiteKey, L"Lang"),
        machineLang_(HKEY_LOCAL_MACHINE, kSuiteKey, L"Lang"),
        autoCheck_(HKEY_CURRENT_USER, kUpdateKey, L"AutoCheckSASolution"),
        machineAutoCheck_(HKEY_LOCAL_MACHINE, kUpdateKey, L"AutoCheckSASolution") {
    testsupport::DeleteRegValue(HKEY_CURRENT_USER, kSuiteKey, L"Lang");
    testsupport::DeleteRegValue(HKEY_LOCAL_MACHINE, kSuiteKey, L"Lang");
    testsupport::DeleteRegValue(HKEY_CURRENT_USER, kUpdateKey, L"AutoCheckSASolution");
    testsupport::DeleteRegValue(HKEY_LOCAL_MACHINE, kUpdateKey, L"AutoCheckSASolution");
    // The current language code is kept after its first use, so it is dropped both before and
    // after each test.
    ResetLanguageCodeCache();
  }
  ~SettingsRows() override { ResetLanguageCodeCache(); }

  // Writes exactly the bytes given, so a test can store strings without an ending NUL or with an
  // odd byte count, which the ordinary string helper is not meant for.
  static void SetRaw(HKEY root, const wchar_t* key, const wchar_t* name, DWORD type,
                     const std::vector<BYTE>& bytes) {
    testsupport::SetRegValue(root, key, name, type, bytes.data(), static_cast<DWORD>(bytes.size()));
  }

  testsupport::SavedRegValue userLang_, machineLang_, autoCheck_, machineAutoCheck_;
};

TEST_F(SettingsRows, TableAndFallback) {
  EXPECT_EQ(GetSettingsFallbackRow(), 6);
  ASSERT_NE(GetSettingsRow(14), nullptr);
  EXPECT_EQ(GetSettingsRow(14)->root, HKEY_LOCAL_MACHINE);
  // A row can name another that is tried when it has no usable value. Here row 13, a user row by
  // this pairing, leads to row 14 under the machine root.
  EXPECT_EQ(GetSettingsRow(13)->fallbackRow, 14);
  EXPECT_EQ(GetSettingsRow(5)->subKey, nullptr);
  EXPECT_EQ(GetSettingsRow(15), nullptr);
  EXPECT_EQ(GetSettingsRow(-1), nullptr);
  EXPECT_EQ(OpenSettingsRow(15), nullptr);
  HKEY k = OpenSettingsRow(11);  // the machine root itself
  // The returned key belongs to the caller, so it is closed here.
  ASSERT_NE(k, nullptr);
  RegCloseKey(k);
}

TEST_F(SettingsRows, ValueBufferIsPaddedAndTerminated) {
  SetRaw(HKEY_CURRENT_USER, kSuiteKey, L"Lang", REG_SZ, {'c', 0, 'h', 0, 's', 0});  // no NUL
  DWORD type = 0, size = 0;
  BYTE* v = ReadSettingsValue(0, L"Lang", &type, &size);
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
  // The size is that of the stored data, three letters of two bytes. The two zero bytes behind it
  // are extra and not counted, and they let the buffer be read as a wide string even though the
  // stored value has no end mark.
  EXPECT_EQ(size, 6u);
  EXPECT_EQ(v[6], 0);
  EXPECT_EQ(v[7], 0);
  FreeSettingsValue(v);
  EXPECT_EQ(ReadSettingsValue(0, L"NoSuchValue", &type, &size), nullptr);
  EXPECT_EQ(ReadSettingsValue(99, L"Lang", &type, &size), nullptr);
}

TEST_F(SettingsRows, LanguageCodeFromEachValueKind) {
  struct Case {
    const char* what;
    DWORD type;
    std::vector<BYTE> bytes;
    const wchar_t* code;
    bool usedDefault;
  };
  // The first NUL ends a string, an odd last byte is dropped, and a number becomes decimal text,
  // so the bytes 09 04 give 0x0409 or 1033. The code is used as a folder name, as in
  // lang\chs\zeb.dat, so text with separators, a colon, control characters or nothing but dots and
  // blanks is replaced by the default.
  const Case cases[] = {
      {"string", REG_SZ, {'e', 0, 'n', 0, 'u', 0, 0, 0}, L"enu", false},
      {"unterminated string", REG_SZ, {'c', 0, 'h', 0, 't', 0}, L"cht", false},
      {"odd byte count", REG_SZ, {'c', 0, 'h', 0, 't', 0, 'x'}, L"cht", false},
      {"expand string", REG_EXPAND_SZ, {'j', 0, 'p', 0, 0, 0}, L"jp", false},
      {"multi string takes the first",
       REG_MULTI_SZ,
       {'k', 0, 'r', 0, 0, 0, 'x', 0, 0, 0, 0, 0},
       L"kr",
       false},
      {"dword", REG_DWORD, {0x09, 0x04, 0, 0}, L"1033", false},
      {"empty string", REG_SZ, {}, L"chs", true},
      {"just a NUL", REG_SZ, {0, 0}, L"chs", true},
      {"binary", REG_BINARY, {'e', 0, 'n', 0}, L"chs", true},
      {"parent folder", REG_SZ, {'.', 0, '.', 0, 0, 0}, L"chs", true},
      {"dots and blanks", REG_SZ, {'.', 0, ' ', 0, '.', 0, 0, 0}, L"chs", true},
      {"backslash", REG_SZ, {'.', 0, '.', 0, '\\', 0, 'x', 0, 0, 0}, L"chs", true},
      {"slash", REG_SZ, {'a', 0, '/', 0, 'b', 0, 0, 0}, L"chs", true},
      {"drive", REG_SZ, {'C', 0, ':', 0, 0, 0}, L"chs", true},
      {"control character", REG_SZ, {'c', 0, 0x09, 0, 0, 0}, L"chs", true},
  };
  for (const auto& c : cases) {
    SetRaw(HKEY_CURRENT_USER, kSuiteKey, L"Lang", c.type, c.bytes);
    // Filled in beforehand, so the code must be written by the call in the default cases too.
    std::wstring code = L"unset";
    EXPECT_EQ(ReadLangSetting(0, code), c.usedDefault) << c.what;
    EXPECT_EQ(code, c.code) << c.what;
  }
  testsupport::DeleteRegValue(HKEY_CURRENT_USER, kSuiteKey, L"Lang");
  std::wstring code;
  EXPECT_TRUE(ReadLangSetting(0, code));
  EXPECT_EQ(code, L"chs");
}

TEST_F(SettingsRows, MachineRowStandsInForTheUserRow) {
  // This call reads the registry each time, so it follows every change below without a reset,
  // unlike GetCurrentLanguageCode.
  EXPECT_EQ(GetLanguageCode(), L"chs");
  testsupport::SetRegString(HKEY_LOCAL_MACHINE, kSuiteKey, L"Lang", L"enu");
  EXPECT_EQ(GetLanguageCode(), L"enu");
  testsupport::SetRegString(HKEY_CURRENT_USER, kSuiteKey, L"Lang", L"cht");
  EXPECT_EQ(GetLanguageCode(), L"cht");
  // An unusable user value counts as none: the machine's value is used.
  testsupport::SetRegString(HKEY_CURRENT_USER, kSuiteKey, L"Lang", L"..");
  EXPECT_EQ(GetLanguageCode(), L"enu");
  testsupport::SetRegString(HKEY_LOCAL_MACHINE, kSuiteKey, L"Lang", L"C:\\x");
  // Both values are unusable now, so the search ends at the built-in default.
  EXPECT_EQ(GetLanguageCode(), L"chs");
}

TEST_F(SettingsRows, CurrentLanguageCodeIsKept) {
  testsupport::SetRegString(HKEY_CURRENT_USER, kSuiteKey, L"Lang", L"enu");
  EXPECT_EQ(GetCurrentLanguageCode(), L"enu");
  testsupport::SetRegString(HKEY_CURRENT_USER, kSuiteKey, L"Lang", L"cht");
  // The second write to the registry goes unseen, because the first answer is kept until the cache
  // is reset.
  EXPECT_EQ(GetCurrentLanguageCode(), L"enu");
}

TEST_F(SettingsRows, AutoCheckSASolution) {
  struct Case {
    const char* what;
    DWORD type;
    std::vector<BYTE> bytes;
    int value;
    int usedDefault;
  };
  // An empty string counts as a value and gives 0, not the default of 1. The binary row holds four
  // zero bytes and still gives 1, so the value's type decides before its content is looked at. In
  // the row with garbage the odd third byte is dropped, which leaves 1 and not 17.
  const Case cases[] = {
      {"string 0", REG_SZ, {'0', 0, 0, 0}, 0, 0},
      {"string 2", REG_SZ, {'2', 0, 0, 0}, 2, 0},
      {"unterminated 12", REG_SZ, {'1', 0, '2', 0}, 12, 0},
      {"unterminated 1 then garbage", REG_EXPAND_SZ, {'1', 0, '7'}, 1, 0},
      {"empty string", REG_SZ, {}, 0, 0},
      {"dword", REG_DWORD, {5, 0, 0, 0}, 5, 0},
      {"none", REG_NONE, {1, 2}, 1, 1},
      {"binary", REG_BINARY, {0, 0, 0, 0}, 1, 1},
  };
  for (const auto& c : cases) {
    SetRaw(HKEY_CURRENT_USER, kUpdateKey, L"AutoCheckSASolution", c.type, c.bytes);
    int used = -1;
    EXPECT_EQ(ReadAutoCheckSASolution(&used), c.value) << c.what;
    EXPECT_EQ(used, c.usedDefault) << c.what;
  }
  testsupport::DeleteRegValue(HKEY_CURRENT_USER, kUpdateKey, L"AutoCheckSASolution");
  // The machine's 0 would be returned if this setting fell back the way the language does. The 1
  // shows that only the user's value is read.
  testsupport::SetRegDword(HKEY_LOCAL_MACHINE, kUpdateKey, L"AutoCheckSASolution",
                           0);  // no fall-back
  int used = -1;
  EXPECT_EQ(ReadAutoCheckSASolution(&used), 1);
  EXPECT_EQ(used, 1);
  EXPECT_EQ(ReadAutoCheckSASolution(), 1);
}

class VersionTypesStore : public ::testing::Test {
 protected:
  VersionTypesStore() : saved_(HKEY_LOCAL_MACHINE, kEditionKey, L"VersionTypes") {
    SetModuleFolderOverride(tree_.path().c_str());
  }
  ~VersionTypesStore() override { SetModuleFolderOverride(nullptr); }

  DWORD Stored() {
    DWORD v = 0;
    // The marker makes a failed read show up as a mismatch instead of passing for a stored 0.
    return ReadVersionTypes(&v) ? v : 0xDEAD;
  }

  testsupport::SavedRegValue saved_;
  testsupport::TempFolder tree_;
};

TEST_F(VersionTypesStore, KnownEditionsAreKeptOthersBecomeTheDefault) {
  struct Case {
    const char* ini;  // nullptr: no trvpe.ini
    DWORD stored;
  };
  // 150994993 is 0x9000031 in decimal, so both spellings are accepted. 0x9000032 can be parsed but
  // is not a known edition, and 0x31 alone is refused although a known value ends in those digits.
  const Case cases[] = {
      {"[info]\r\nvt=0x9000031\r\n", 0x9000031},
      {"[info]\r\nvt=0X9000039\r\n", 0x9000039},
      {"[info]\r\nvt=150994993\r\n", 0x9000031},
      {"[info]\r\nvt=0x9000032\r\n", kDefaultVersionType},
      {"[info]\r\nvt=0x31\r\n", kDefaultVersionType},
      {"[info]\r\nvt=garbage\r\n", kDefaultVersionType},
      {"[info]\r\nvt=0x\r\n", kDefaultVersionType},
      {"[info]\r\nvt=\r\n", kDefaultVersionType},
      {"[other]\r\nvt=0x9000031\r\n", kDefaultVersionType},
      {nullptr, kDefaultVersionType},
  };
  for (const auto& c : cases) {
    // Removes the file of the row before, or the row without a file would read that one.
    DeleteFileW((tree_ / L"trvpe.ini").c_str());
    if (c.ini) tree_.Write(L"trvpe.ini", std::string(c.ini));
    // A value that no row expects, so a call that stores nothing cannot pass.
    testsupport::SetRegDword(HKEY_LOCAL_MACHINE, kEditionKey, L"VersionTypes", 0x12345);
    StoreVersionTypes();
    EXPECT_EQ(Stored(), c.stored) << (c.ini ? c.ini : "no file");
  }
}

TEST(VersionTypeText, ParsesHexAndDecimal) {
  DWORD v = 0;
  EXPECT_TRUE(ParseVersionTypeText(L"0x9000031", &v));
  EXPECT_EQ(v, 0x9000031u);
  // Blanks round the digits are allowed, while letters after them are not, as the 12ab case shows.
  EXPECT_TRUE(ParseVersionTypeText(L" 49 ", &v));
  EXPECT_EQ(v, 49u);
  EXPECT_FALSE(ParseVersionTypeText(L"", &v));
  EXPECT_FALSE(ParseVersionTypeText(L"0x", &v));
  EXPECT_FALSE(ParseVersionTypeText(L"12ab", &v));
  // Needs 33 bits, so it must be refused and not cut down to 0xFFFFFFFF.
  EXPECT_FALSE(ParseVersionTypeText(L"0x1FFFFFFFF", &v));
  EXPECT_FALSE(ParseVersionTypeText(nullptr, &v));
}

// Drive roots are folders of a temporary tree; the query says which are fixed.
const testsupport::TempFolder* g_drives = nullptr;
// The words are looked for in the whole path, so the temporary folder's own path must contain
// neither of them for the other drives to count as fixed.
UINT FakeDriveType(const wchar_t* root) {
  std::wstring r(root);
  if (r.find(L"removable") != std::wstring::npos) return DRIVE_REMOVABLE;
  if (r.find(L"net") != std::wstring::npos) return DRIVE_REMOTE;
  return DRIVE_FIXED;
}

TEST(InstalledProduct, FirstFixedDriveWithTheProductWins) {
  testsupport::TempFolder t;
  g_drives = &t;
  // removable: has everything but is not fixed; c: marker without installpath;
  // d: installpath whose folder lacks trv32.exe; e: the product; f: a second product.
  t.Write(L"removable\\zebinstall.dat", std::string("[zeb]\r\ninstallpath=av\\\r\n"));
  t.Write(L"removable\\av\\trv32.exe", std::string("x"));
  t.Write(L"net\\zebinstall.dat", std::string("[zeb]\r\ninstallpath=av\\\r\n"));
  t.Write(L"net\\av\\trv32.exe", std::string("x"));
  t.Write(L"c\\zebinstall.dat", std::string("[zeb]\r\nother=1\r\n"));
  t.Write(L"d\\zebinstall.dat", std::string("[zeb]\r\ninstallpath=empty\\\r\n"));
  testsupport::MakeFolders(t / L"d\\empty");
  t.Write(L"e\\zebinstall.dat", std::string("[zeb]\r\ninstallpath=Program Files\\av\\\r\n"));
  t.Write(L"e\\Program Files\\av\\trv32.exe", std::string("x"));
  t.Write(L"f\\zebinstall.dat", std::string("[zeb]\r\ninstallpath=av\\\r\n"));
  t.Write(L"f\\av\\trv32.exe", std::string("x"));

  std::wstring list;
  // The two drives that are not fixed come first and hold a complete product, so only their type
  // can keep them from being chosen.
  for (const wchar_t* d : {L"removable\\", L"net\\", L"c\\", L"d\\", L"e\\", L"f\\"}) {
    list += (t / d);
    // Each root ends in a NUL, in the form GetLogicalDriveStrings uses. The string's own
    // terminator supplies the second NUL that closes the list, and size() does not count it.
    list += L'\0';
  }
  std::wstring found = L"old";
  EXPECT_EQ(
      FindProductInstallPathIn(list.c_str(), static_cast<DWORD>(list.size()), FakeDriveType, found),
      1);
  // The result joins the drive root with the text from the file and keeps the ending backslash.
  // Drive f is complete as well, so this also shows that the search stops at the first match.
  EXPECT_EQ(found, (t / L"e\\Program Files\\av\\"));

  // Cutting the list just before e leaves the four drives that each fail for a reason of their
  // own.
  std::wstring none = list.substr(0, list.find((t / L"e\\")));
  EXPECT_EQ(
      FindProductInstallPathIn(none.c_str(), static_cast<DWORD>(none.size()), FakeDriveType, found),
      0);
  // A failed search clears the path found earlier, so a caller cannot go on with a stale one.
  EXPECT_EQ(found, L"");
}

TEST(InstalledProduct, LongDriveListYieldsNothing) {
  std::wstring list;
  while (list.size() < MAX_PATH) list += std::wstring(L"C:\\") + L'\0';
  // Each root adds four characters with its NUL, so the list is exactly MAX_PATH, 260 characters,
  // after 65 rounds. That length is already too long, and the search gives up with 0.
  std::wstring found;
  EXPECT_EQ(
      FindProductInstallPathIn(list.c_str(), static_cast<DWORD>(list.size()), FakeDriveType, found),
      0);
  EXPECT_EQ(FindProductInstallPath(found), 0);  // nothing installed on this machine
}

}  // namespace
