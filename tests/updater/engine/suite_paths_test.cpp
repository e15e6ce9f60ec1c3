// Suite folders: the folder table, its bounded copies, the edition part, the user's
// application-data folder, the OS class and the start-up path buffers.
#include <gtest/gtest.h>

#include <climits>

#include "registry_fixture.h"
#include "files.h"
#include "suite_paths.h"

namespace {

// Checks the folder functions against literal paths and the Windows classification against a table
// of version records. The SuiteFolders fixture writes known registry values and overrides the
// module folder, so the expected strings do not depend on the machine. The edition and language
// parts are kept between calls, so a test that changes one in the registry calls
// ResetSuitePathCaches before it expects a new path, unless the keeping itself is under test. The
// override is process-wide state, and whoever sets it takes it back with nullptr.
const wchar_t kEditionKey[] = L"Software\\Solvanta\\Antivirus";
// Differs from kEditionKey only in case, which the registry ignores, so under one root key both
// name the same key.
const wchar_t kSuiteKey[] = L"Software\\Solvanta\\antivirus";

class SuiteFolders : public ::testing::Test {
 protected:
  SuiteFolders()
      : versionTypes_(HKEY_LOCAL_MACHINE, kEditionKey, L"VersionTypes"),
        userLang_(HKEY_CURRENT_USER, kSuiteKey, L"Lang"),
        machineLang_(HKEY_LOCAL_MACHINE, kSuiteKey, L"Lang") {
    // The folder name keeps the low 24 bits, so 0x09000031 shows up in the paths as 0x00000031.
    testsupport::SetRegDword(HKEY_LOCAL_MACHINE, kEditionKey, L"VersionTypes", 0x9000031);
    testsupport::SetRegString(HKEY_CURRENT_USER, kSuiteKey, L"Lang", L"chs");
    // Given without a closing backslash, while the expected paths have exactly one after it.
    SetModuleFolderOverride(L"C:\\Suite");
  }
  ~SuiteFolders() override { SetModuleFolderOverride(nullptr); }

  // Members are constructed before the constructor's body, so they meet the registry before the
  // fixture overwrites the three values.
  testsupport::SavedRegValue versionTypes_, userLang_, machineLang_;
};

// The position of a row is its folder id, so the rows must stay in the order of the ids. Row 3 is
// a file and the one entry without a closing backslash; rows 2 and 4 are the same folder.
TEST_F(SuiteFolders, TableGivesEveryFolder) {
  const std::wstring app = GetUserAppDataFolder();
  const std::wstring table[SUITE_FOLDER_COUNT] = {
      L"C:\\Suite\\",
      L"C:\\Suite\\lang\\",
      L"C:\\Suite\\lang\\chs\\",
      L"C:\\Suite\\lang\\chs\\lang.ar",
      L"C:\\Suite\\lang\\chs\\",
      L"C:\\Suite\\lang\\chs\\snd\\",
      L"C:\\Suite\\lang\\chs\\web\\",
      L"C:\\Suite\\log\\",
      L"C:\\Suite\\lang\\chs\\rules\\",
      app + L"solvanta\\zeb\\nwal32\\rules\\",
      L"C:\\Suite\\lang\\chs\\mf\\",
      app + L"solvanta\\zeb\\mail\\mf\\",
      L"C:\\Suite\\oem\\0x00000031\\agent\\",
      L"C:\\Suite\\update\\",
      L"C:\\Suite\\oem\\0x00000031\\",
  };
  for (int id = 0; id < SUITE_FOLDER_COUNT; ++id) {
    EXPECT_EQ(GetProductPathString(id), table[id]) << id;
    // A null buffer with no room asks for the length alone, not counting the terminator.
    EXPECT_EQ(GetProductPath(id, nullptr, 0), static_cast<int>(table[id].size())) << id;
  }
}

// The ids run from 0 to 14, so 15 is the first one past the table. A refused id leaves the
// caller's buffer as it was, and the string form answers with an empty text.
TEST_F(SuiteFolders, UnknownIdsGiveMinusOne) {
  wchar_t buf[8] = L"keep";
  for (int id : {15, 16, -1, INT_MIN, INT_MAX}) EXPECT_EQ(GetProductPath(id, buf, 8), -1) << id;
  EXPECT_STREQ(buf, L"keep");
  EXPECT_EQ(GetProductPathString(15), L"");
}

// The result is the full length even when the copy is cut, so a caller sees a cut by comparing it
// with the room.
TEST_F(SuiteFolders, CopiesAreBoundedAndTerminated) {
  const std::wstring full = L"C:\\Suite\\lang\\chs\\rules\\";
  const int n = GetProductPath(SUITE_FOLDER_RULES, nullptr, 0);
  ASSERT_EQ(n, static_cast<int>(full.size()));
  // The full path has 24 characters: room 25 holds it whole, 24 loses the last backslash, 9 gives
  // C:\Suite and 1 leaves just the terminator.
  for (int room : {n + 1, n, 10, 9, 8, 2, 1}) {
    // The four extra characters are guards; the first of them must still be there after the copy.
    std::vector<wchar_t> buf(room + 4, L'#');
    EXPECT_EQ(GetProductPath(SUITE_FOLDER_RULES, buf.data(), room), n);
    std::wstring got(buf.data());
    EXPECT_EQ(got, full.substr(0, room - 1)) << room;
    EXPECT_EQ(buf[room], L'#') << "wrote past the room of " << room;
  }
  wchar_t untouched[4] = L"abc";
  // Zero or negative room writes nothing, not even a terminator, but still reports the length.
  EXPECT_EQ(GetProductPath(SUITE_FOLDER_RULES, untouched, 0), n);
  EXPECT_EQ(GetProductPath(SUITE_FOLDER_RULES, untouched, -5), n);
  EXPECT_STREQ(untouched, L"abc");
}

// The first request fixes the edition part at 31. After the registry changes, SUITE_FOLDER_EDITION
// shows 39, while the agent folder and GetEditionFolderName keep 31, so that fresh read does not
// renew the kept name.
TEST_F(SuiteFolders, EditionFolderIsReadAnewOnlyForItsOwnId) {
  EXPECT_EQ(GetProductPathString(SUITE_FOLDER_OEM_AGENT), L"C:\\Suite\\oem\\0x00000031\\agent\\");
  testsupport::SetRegDword(HKEY_LOCAL_MACHINE, kEditionKey, L"VersionTypes", 0x9000039);
  EXPECT_EQ(GetProductPathString(SUITE_FOLDER_EDITION), L"C:\\Suite\\oem\\0x00000039\\");
  EXPECT_EQ(GetProductPathString(SUITE_FOLDER_OEM_AGENT), L"C:\\Suite\\oem\\0x00000031\\agent\\");
  EXPECT_EQ(GetEditionFolderName(), L"0x00000031");
}

TEST_F(SuiteFolders, EditionNameNeedsAFourByteDword) {
  struct Case {
    const char* what;
    DWORD type;
    std::vector<BYTE> data;
    const wchar_t* name;
  };
  // The bytes are little-endian: 78 56 34 12 is 0x12345678, which becomes 0x00345678. The string
  // row holds 49, which is 0x31 in decimal, so converting the text to a number would show.
  const Case cases[] = {
      {"dword", REG_DWORD, {0x31, 0x00, 0x00, 0x09}, L"0x00000031"},
      {"high byte dropped", REG_DWORD, {0x78, 0x56, 0x34, 0x12}, L"0x00345678"},
      {"string", REG_SZ, {'4', 0, '9', 0, 0, 0}, L"0x00000000"},
      {"binary", REG_BINARY, {0x31, 0x00, 0x00, 0x09}, L"0x00000000"},
      {"short dword", REG_DWORD, {0x31, 0x00}, L"0x00000000"},
  };
  for (const auto& c : cases) {
    testsupport::SetRegValue(HKEY_LOCAL_MACHINE, kEditionKey, L"VersionTypes", c.type,
                             c.data.data(), static_cast<DWORD>(c.data.size()));
    EXPECT_EQ(ReadEditionFolderName(), c.name) << c.what;
  }
  testsupport::DeleteRegValue(HKEY_LOCAL_MACHINE, kEditionKey, L"VersionTypes");
  EXPECT_EQ(ReadEditionFolderName(), L"0x00000000");
  // ReadEditionFolderName looks at the registry each time, but the paths use the kept name until
  // this reset.
  ResetSuitePathCaches();
  EXPECT_EQ(GetProductPathString(SUITE_FOLDER_OEM_AGENT), L"C:\\Suite\\oem\\0x00000000\\agent\\");
}

// A DWORD turns into its decimal digits. A text with path parts must not reach the path, where it
// would lead out of the lang folder, so chs appears instead.
TEST_F(SuiteFolders, LanguageCodeBecomesTheFolderPart) {
  testsupport::SetRegDword(HKEY_CURRENT_USER, kSuiteKey, L"Lang", 1033);
  ResetSuitePathCaches();
  EXPECT_EQ(GetProductPathString(SUITE_FOLDER_LANG), L"C:\\Suite\\lang\\1033\\");
  testsupport::SetRegString(HKEY_CURRENT_USER, kSuiteKey, L"Lang", L"..\\..\\Windows");
  ResetSuitePathCaches();
  EXPECT_EQ(GetProductPathString(SUITE_FOLDER_LANG), L"C:\\Suite\\lang\\chs\\");
}

TEST(ModuleFolder, IsTheProgramsFolder) {
  wchar_t path[MAX_PATH];
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring p(path);
  std::wstring folder = p.substr(0, p.rfind(L'\\') + 1);
  EXPECT_EQ(InitModuleFolder(), 1);
  EXPECT_EQ(GetModuleFolder(), folder);
  SetModuleFolderOverride(L"D:\\elsewhere\\");
  EXPECT_EQ(GetModuleFolder(), L"D:\\elsewhere\\");
  // Initialising again succeeds but must not displace an override that is in force.
  EXPECT_EQ(InitModuleFolder(), 1);
  EXPECT_EQ(GetModuleFolder(), L"D:\\elsewhere\\");
  SetModuleFolderOverride(nullptr);
  EXPECT_EQ(GetModuleFolder(), folder);
}

TEST(UpdatePaths, BuffersEndWithABackslash) {
  EXPECT_EQ(InitUpdatePaths(), 1);
  for (const wchar_t* b :
       {g_szWindowsDir, g_szSystemDir, g_szCurrentDir, g_szTempDir, g_szInstallDir}) {
    size_t n = wcslen(b);
    ASSERT_GT(n, 0u);
    EXPECT_EQ(b[n - 1], L'\\') << std::wstring(b).c_str();
  }
  EXPECT_EQ(std::wstring(g_szSystemDrive), std::wstring(g_szWindowsDir).substr(0, 3));
  EXPECT_EQ(std::wstring(g_szInstallDir), GetModuleFolder());
  wchar_t win[MAX_PATH];
  GetWindowsDirectoryW(win, MAX_PATH);
  EXPECT_EQ(std::wstring(g_szWindowsDir), std::wstring(win) + L"\\");
}

// The shell's folder wins, then the profile with a suffix chosen by OS class, then User under the
// program folder. Among these rows only class 11 gets AppData\Roaming; 7 and 12 get Application
// Data. A closing backslash already present is not doubled.
TEST(AppDataFolder, FallsBackThroughProfileAndProgramFolder) {
  struct Case {
    const wchar_t* shell;
    const wchar_t* profile;
    int osClass;
    const wchar_t* want;
  };
  const Case cases[] = {
      {L"C:\\users\\bob\\AppData\\Roaming", L"C:\\users\\bob", 11,
       L"C:\\users\\bob\\AppData\\Roaming\\"},
      {L"C:\\users\\bob\\Application Data\\", L"", 7, L"C:\\users\\bob\\Application Data\\"},
      {L"", L"C:\\Users\\bob", 11, L"C:\\Users\\bob\\AppData\\Roaming\\"},
      {L"", L"C:\\Users\\bob\\", 11, L"C:\\Users\\bob\\AppData\\Roaming\\"},
      {L"", L"C:\\Documents and Settings\\bob", 7,
       L"C:\\Documents and Settings\\bob\\Application Data\\"},
      {L"", L"C:\\Users\\bob", 12, L"C:\\Users\\bob\\Application Data\\"},
      {L"", L"", 11, L"C:\\Suite\\User\\"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ComposeUserAppDataFolder(c.shell, c.profile, c.osClass, L"C:\\Suite\\"), c.want)
        << std::wstring(c.profile).size() << " " << c.osClass;
  std::wstring real = GetUserAppDataFolder();
  ASSERT_FALSE(real.empty());
  EXPECT_EQ(real.back(), L'\\');
}

TEST(OSVersion, ClassTable) {
  struct Case {
    DWORD platform, major, minor;
    BYTE product;
    bool r2, amd64;
    int want;
  };
  const BYTE ws = VER_NT_WORKSTATION, srv = VER_NT_SERVER;
  // For NT 5.2 the R2 flag comes first and gives 10; otherwise only a 64-bit workstation gives 8,
  // and the rest give 9. Servers from major version 6 on share 13, while workstations after 6.1
  // fall to 0.
  const Case cases[] = {
      {VER_PLATFORM_WIN32_WINDOWS, 4, 0, 0, false, false, 2},
      {VER_PLATFORM_WIN32_WINDOWS, 4, 10, 0, false, false, 3},
      {VER_PLATFORM_WIN32_WINDOWS, 4, 90, 0, false, false, 4},
      {VER_PLATFORM_WIN32_WINDOWS, 4, 3, 0, false, false, 0},
      {VER_PLATFORM_WIN32s, 3, 1, 0, false, false, 1},
      {VER_PLATFORM_WIN32_NT, 4, 0, ws, false, false, 5},
      {VER_PLATFORM_WIN32_NT, 3, 51, ws, false, false, 5},
      {VER_PLATFORM_WIN32_NT, 5, 0, ws, false, false, 6},
      {VER_PLATFORM_WIN32_NT, 5, 1, ws, false, false, 7},
      {VER_PLATFORM_WIN32_NT, 5, 2, ws, false, true, 8},
      {VER_PLATFORM_WIN32_NT, 5, 2, ws, false, false, 9},
      {VER_PLATFORM_WIN32_NT, 5, 2, srv, false, true, 9},
      {VER_PLATFORM_WIN32_NT, 5, 2, srv, true, false, 10},
      {VER_PLATFORM_WIN32_NT, 5, 2, ws, true, true, 10},
      {VER_PLATFORM_WIN32_NT, 6, 0, ws, false, false, 11},
      {VER_PLATFORM_WIN32_NT, 6, 1, ws, false, false, 12},
      {VER_PLATFORM_WIN32_NT, 6, 2, ws, false, false, 0},
      {VER_PLATFORM_WIN32_NT, 10, 0, ws, false, false, 0},
      {VER_PLATFORM_WIN32_NT, 6, 0, srv, false, false, 13},
      {VER_PLATFORM_WIN32_NT, 10, 0, srv, false, false, 13},
  };
  for (const auto& c : cases) {
    OSVERSIONINFOEXW v = {};
    v.dwPlatformId = c.platform;
    v.dwMajorVersion = c.major;
    v.dwMinorVersion = c.minor;
    v.wProductType = c.product;
    EXPECT_EQ(ClassifyOSVersion(v, c.r2, c.amd64), c.want)
        << c.platform << " " << c.major << "." << c.minor;
  }
}

TEST(OSVersion, WineAsWindows10IsClassZero) {
  // Starts at -1 so that a class of 0 proves the call wrote it. Class 0 means no known class here,
  // yet IsVistaOrLater must still say yes, so it cannot rest on comparing class numbers.
  int cls = -1;
  EXPECT_EQ(GetOSVersionClass(&cls), 1);
  EXPECT_EQ(cls, 0);
  EXPECT_TRUE(IsVistaOrLater());
}

}  // namespace
