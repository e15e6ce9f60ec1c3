// The ADSL account store: the cipher and hash it rests on, accounts that round-trip
// (long names included), a declined save that keeps nothing, and records that must not
// load (tampered, of the wrong type or size, or not hexadecimal).
#include <gtest/gtest.h>
#include <windows.h>
#include <objbase.h>

#include <cstring>
#include <set>
#include <string>

#include "account_store.h"
#include "scoped_handle.h"

namespace {

// The store's key, emptied before and after each test.
class AccountStoreTest : public ::testing::Test {
 protected:
  void SetUp() override { Clear(); }
  void TearDown() override { Clear(); }

  // The result is ignored because the key need not exist, as before the first save. RegDeleteKeyW
  // takes the key's values with it but refuses a key that has subkeys, so this empties the store
  // only while the store is one flat key.
  static void Clear() { RegDeleteKeyW(HKEY_CLASSES_ROOT, kAccountStorePath); }

  // Creates the key when it is absent, so an empty store can be inspected too. The caller owns the
  // returned handle. EXPECT_EQ is used because the ASSERT macros need a function that returns
  // void.
  static platform::ScopedRegKey Open() {
    platform::ScopedRegKey key;
    EXPECT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, kAccountStorePath, 0, nullptr, 0,
                              KEY_READ | KEY_WRITE, nullptr, key.receive(), nullptr),
              ERROR_SUCCESS);
    return key;
  }

  // Lists the value names by rising index until the registry reports anything but success, which
  // is normally the end of the values. A set makes the comparison independent of the order in
  // which they are enumerated.
  static std::set<std::wstring> ValueNames() {
    std::set<std::wstring> names;
    platform::ScopedRegKey key = Open();
    for (DWORD i = 0;; ++i) {
      wchar_t name[64];
      // Must be set again on each pass: the call takes the buffer size in characters here and
      // overwrites it with the length of the name it found.
      DWORD length = 64;
      if (RegEnumValueW(key.get(), i, name, &length, nullptr, nullptr, nullptr, nullptr) !=
          ERROR_SUCCESS)
        break;
      names.insert(name);
    }
    return names;
  }

  // Asks for the size first, then reads that many bytes. A missing value and an empty one both
  // come back as an empty string, and the stored type is not checked.
  static std::string Binary(const wchar_t* name) {
    platform::ScopedRegKey key = Open();
    DWORD type = 0, size = 0;
    if (RegQueryValueExW(key.get(), name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS)
      return std::string();
    std::string bytes(size, '\0');
    RegQueryValueExW(key.get(), name, nullptr, &type, reinterpret_cast<BYTE*>(&bytes[0]), &size);
    return bytes;
  }

  // The type can be chosen so that a test can put correct bytes under a wrong type. A failed
  // ASSERT_EQ leaves this helper but not the test that called it.
  static void SetBinary(const wchar_t* name, const std::string& bytes, DWORD type = REG_BINARY) {
    platform::ScopedRegKey key = Open();
    ASSERT_EQ(RegSetValueExW(key.get(), name, 0, type, reinterpret_cast<const BYTE*>(bytes.data()),
                             static_cast<DWORD>(bytes.size())),
              ERROR_SUCCESS);
  }

  static AdslAccount Account(const std::wstring& user, const std::wstring& password) {
    AdslAccount account;
    account.remember = 1;
    account.user = user;
    account.password = password;
    return account;
  }

  // A loaded account that must stay as it was when loading fails.
  static AdslAccount Untouched() {
    // The remember flag keeps its default here; the test of damaged records expects it still to be
    // 0 after a failed load.
    AdslAccount account;
    account.user = L"keep";
    account.password = L"keep";
    return account;
  }
};

std::wstring NewGuidText() {
  GUID guid;
  EXPECT_EQ(CoCreateGuid(&guid), S_OK);
  // The text form has 32 digits, 4 hyphens and 2 braces, 38 characters, and the terminator makes
  // 39.
  wchar_t text[39];
  StringFromGUID2(guid, text, 39);
  return text;
}

}  // namespace

TEST(AccountCipher, Rc4MatchesThePublishedVectorsAndUndoesItself) {
  const struct {
    const char* key;
    const char* plain;
    const char* hex;
  } cases[] = {
      {"Key", "Plaintext", "BBF316E8D940AF0AD3"},
      {"Wiki", "pedia", "1021BF0420"},
      {"Secret", "Attack at dawn", "459448701A190F4FA514250A38D4"},
  };
  for (const auto& c : cases) {
    const auto* key = reinterpret_cast<const uint8_t*>(c.key);
    const std::string hex = EncipherToHex(c.plain, std::strlen(c.plain), key, std::strlen(c.key));
    EXPECT_EQ(hex, c.hex) << c.key;
    std::vector<uint8_t> back;
    // The same vector is filled again by the lower-case pass below, so that comparison also shows
    // that a second call replaces the old bytes instead of adding to them.
    ASSERT_TRUE(DecipherFromHex(hex, key, std::strlen(c.key), &back));
    EXPECT_EQ(std::string(back.begin(), back.end()), c.plain);
    // Either case of digit reads.
    std::string lower = hex;
    for (char& ch : lower) ch = static_cast<char>(tolower(ch));
    ASSERT_TRUE(DecipherFromHex(lower, key, std::strlen(c.key), &back));
    EXPECT_EQ(std::string(back.begin(), back.end()), c.plain);
  }
  std::vector<uint8_t> bytes;
  const auto* key = reinterpret_cast<const uint8_t*>("k");
  // Three ways to be refused: an odd number of digits, a letter past F, and a space where a digit
  // belongs.
  EXPECT_FALSE(DecipherFromHex("ABC", key, 1, &bytes));
  EXPECT_FALSE(DecipherFromHex("0G", key, 1, &bytes));
  EXPECT_FALSE(DecipherFromHex("0 ", key, 1, &bytes));
}

TEST(AccountHash, SplitPointAndCheckValueFollowTheTextHash) {
  // The split point is H(G) mod 38, except that 0 becomes 17: find texts of both kinds.
  bool sawZero = false, sawOther = false;
  // If the hash spreads evenly, about one text in 38 gives 0, so 5000 tries are ample. The limit
  // turns a hash that never gives 0 into a failure instead of an endless loop.
  for (int i = 0; i < 5000 && !(sawZero && sawOther); ++i) {
    const std::wstring g = NewGuidText();
    const size_t mod = AccountTextHash(g.c_str(), g.size()) % 38;
    if (mod == 0) {
      EXPECT_EQ(AccountSplitPoint(g), 17u) << g;
      sawZero = true;
    } else {
      EXPECT_EQ(AccountSplitPoint(g), mod) << g;
      sawOther = true;
    }
  }
  // Without this the loop could pass having tried just one of the two branches.
  EXPECT_TRUE(sawZero && sawOther);

  // The hash stops at a NUL, and the check value reads the hexadecimal bytes of "3" and
  // "1" as little-endian UTF-16 units after G.
  EXPECT_EQ(AccountTextHash(L"ab\0cd", 5), AccountTextHash(L"ab", 2));
  const std::wstring g = NewGuidText();
  // The digits themselves are hashed, not the bytes they spell. '3' is 0x33 and 'A' is 0x41, so
  // the pair makes the unit 0x4133; "0F" makes 0x4630 and "1E" makes 0x4531. That is three units
  // more than G.
  EXPECT_EQ(AccountCheckValue(g, "3A", "0F1E"),
            AccountTextHash((g + L"\x4133\x4630\x4531").c_str(), g.size() + 3));
}

TEST_F(AccountStoreTest, AccountsRoundTripUpToTheLongestTheEditsTake) {
  const struct {
    std::wstring user, password;
  } cases[] = {
      {L"adsl0001", L"pw"},
      {L"宽带用户", L"密码Ab1!"},
      {std::wstring(63, L'u'), std::wstring(63, L'p')},
      {std::wstring(64, L'u'), std::wstring(64, L'p')},
      {std::wstring(256, L'用'), std::wstring(256, L'x')},
  };
  // The store is not emptied between cases, so each save after the first must fully replace the
  // record before it.
  for (const auto& c : cases) {
    ASSERT_EQ(SaveAdslAccount(Account(c.user, c.password)), 1);
    EXPECT_EQ(ValueNames(), (std::set<std::wstring>{L"1", L"2", L"3", L"4", L"5"}));
    // Nothing is stored in the clear.
    const std::string userBytes = Binary(L"3");
    // A character is two bytes of UTF-16 and a byte is two hexadecimal digits, hence four stored
    // bytes per character. The longest case, 256 characters, gives 1024, the most the user value
    // may hold.
    EXPECT_EQ(userBytes.size(), c.user.size() * 4);
    AdslAccount loaded;
    ASSERT_EQ(LoadAdslAccount(&loaded), 1) << c.user.size();
    EXPECT_EQ(loaded.remember, 1);
    EXPECT_EQ(loaded.user, c.user);
    EXPECT_EQ(loaded.password, c.password);
  }
}

// Supplying the record key makes the special split point occur on every run. The account comes
// back only if saving and loading both turn the remainder 0 into 17.
TEST_F(AccountStoreTest, RecordKeyWhoseHashIsAMultipleOf38SplitsAt17) {
  std::wstring g;
  for (int i = 0; i < 5000 && g.empty(); ++i) {
    const std::wstring candidate = NewGuidText();
    if (AccountTextHash(candidate.c_str(), candidate.size()) % 38 == 0) g = candidate;
  }
  ASSERT_FALSE(g.empty());
  ASSERT_EQ(SaveAdslAccountWithKey(Account(L"name", L"secret"), g), 1);
  AdslAccount loaded;
  ASSERT_EQ(LoadAdslAccount(&loaded), 1);
  EXPECT_EQ(loaded.user, L"name");
  EXPECT_EQ(loaded.password, L"secret");
}

TEST_F(AccountStoreTest, SaveWithTheRememberBoxClearKeepsOnlyTheFlag) {
  // A full record is saved first so that the declined save has four values to remove.
  ASSERT_EQ(SaveAdslAccount(Account(L"user", L"password")), 1);
  AdslAccount declined = Account(L"user", L"password");
  declined.remember = 0;
  // The return value reports that the save worked, not that an account was kept, so declining also
  // gives 1.
  EXPECT_EQ(SaveAdslAccount(declined), 1);
  EXPECT_EQ(ValueNames(), std::set<std::wstring>{L"5"});
  // Declining again, with nothing left to delete, still succeeds.
  EXPECT_EQ(SaveAdslAccount(declined), 1);
  AdslAccount loaded = Untouched();
  EXPECT_EQ(LoadAdslAccount(&loaded), 0);
  EXPECT_EQ(loaded.user, L"keep");
}

TEST_F(AccountStoreTest, MissingFlagIsWrittenAsZeroAndNothingLoads) {
  // The store is empty at this point, so the flag read back below can only have been written by
  // the load itself.
  AdslAccount loaded = Untouched();
  EXPECT_EQ(LoadAdslAccount(&loaded), 0);
  EXPECT_EQ(loaded.user, L"keep");
  platform::ScopedRegKey key = Open();
  // Starts at 7 so that the 0 expected below must come from the registry.
  DWORD value = 7, size = sizeof(value), type = 0;
  ASSERT_EQ(
      RegQueryValueExW(key.get(), L"5", nullptr, &type, reinterpret_cast<BYTE*>(&value), &size),
      ERROR_SUCCESS);
  EXPECT_EQ(type, static_cast<DWORD>(REG_DWORD));
  EXPECT_EQ(value, 0u);
}

TEST_F(AccountStoreTest, RecordsThatAreDamagedOrOutOfShapeDoNotLoad) {
  const struct {
    const char* what;
    const wchar_t* name;
    // Turns the intact stored bytes into the damaged ones. The lambdas capture nothing, which lets
    // them convert to a plain function pointer.
    std::string (*change)(const std::string& stored);
    DWORD type;
  } cases[] = {
      {"user digit changed", L"3",
       [](const std::string& s) {
         std::string t = s;
         // The result always differs from the old digit and is still hexadecimal: '0' becomes '1'
         // and '7' becomes '0'. The record is therefore refused for its content, not for an
         // unreadable digit.
         t[0] = t[0] == '0' ? '1' : '0';
         return t;
       },
       REG_BINARY},
      {"password cut", L"1", [](const std::string& s) { return s.substr(0, s.size() - 2); },
       REG_BINARY},
      {"odd length", L"1", [](const std::string& s) { return s + "0"; }, REG_BINARY},
      {"not a digit", L"3", [](const std::string& s) { return "Z" + s.substr(1); }, REG_BINARY},
      {"record key short", L"2", [](const std::string& s) { return s.substr(0, 150); }, REG_BINARY},
      {"record key of the wrong type", L"2", [](const std::string& s) { return s; }, REG_SZ},
      {"user over 1024 bytes", L"3",
       [](const std::string& s) { return s + std::string(1026, 'A'); }, REG_BINARY},
  };
  for (const auto& c : cases) {
    // A fresh save on each pass undoes the previous damage, so the value changed next is the only
    // one at fault.
    ASSERT_EQ(SaveAdslAccount(Account(L"someone", L"hidden")), 1);
    SetBinary(c.name, c.change(Binary(c.name)), c.type);
    AdslAccount loaded = Untouched();
    EXPECT_EQ(LoadAdslAccount(&loaded), 0) << c.what;
    EXPECT_EQ(loaded.user, L"keep") << c.what;
    EXPECT_EQ(loaded.remember, 0) << c.what;
  }
  // A check value that does not match.
  ASSERT_EQ(SaveAdslAccount(Account(L"someone", L"hidden")), 1);
  {
    platform::ScopedRegKey key = Open();
    DWORD check = 0, size = sizeof(check);
    RegQueryValueExW(key.get(), L"4", nullptr, nullptr, reinterpret_cast<BYTE*>(&check), &size);
    // Adding one gives a different number whatever the stored value was, even when it wraps to 0.
    // Type and size stay right, so only the comparison can refuse the record.
    ++check;
    RegSetValueExW(key.get(), L"4", 0, REG_DWORD, reinterpret_cast<BYTE*>(&check), sizeof(check));
  }
  AdslAccount loaded = Untouched();
  EXPECT_EQ(LoadAdslAccount(&loaded), 0);
  // Lower-case digits of an intact record still load.
  ASSERT_EQ(SaveAdslAccount(Account(L"someone", L"hidden")), 1);
  // Only the record key is changed. Lowering the letters A to F alters neither the length nor the
  // bytes the digits stand for.
  std::string record = Binary(L"2");
  for (char& ch : record) ch = static_cast<char>(tolower(ch));
  SetBinary(L"2", record);
  ASSERT_EQ(LoadAdslAccount(&loaded), 1);
  EXPECT_EQ(loaded.password, L"hidden");
}
