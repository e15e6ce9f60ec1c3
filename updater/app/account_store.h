// The ADSL account store: the broadband user name and password kept under a class key
// of the registry. Every save makes a new record key text (a GUID's text); the user
// name and the password are enciphered with RC4 under its two halves, the text itself
// under the store key, and a check value covers all three. Values are hexadecimal text
// in REG_BINARY values named "5" (remember flag), "3" (user name), "1" (password),
// "4" (check value) and "2" (record key text).
#pragma once
#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

constexpr wchar_t kAccountStorePath[] = L"CLSID\\{ADBE9AFB-89C9-4d80-8AF3-3B2658F8ADFA}";

// Characters of a record key text ("{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}").
constexpr size_t kRecordKeyChars = 38;
// Longest user name or password value that loads: the hexadecimal text of 256
// characters, the most the page's edits take.
constexpr size_t kAccountValueMaxBytes = 1024;

struct AdslAccount {
  int remember = 0;
  std::wstring user;
  std::wstring password;
};

// h = (M * h - c) mod 2^32 over the units up to the first NUL or `count`.
uint32_t AccountTextHash(const wchar_t* units, size_t count);
// H(G) mod 38, and 17 in place of 0.
size_t AccountSplitPoint(const std::wstring& recordKey);

// RC4 over `data` in place (key schedule over 256 bytes with the key repeated).
void Rc4Apply(const uint8_t* key, size_t keyLength, uint8_t* data, size_t length);
// Enciphered bytes as upper-case hexadecimal text (two digits a byte, high first).
std::string EncipherToHex(const void* data, size_t length, const uint8_t* key, size_t keyLength);
// False for an odd length or a character that is not a hexadecimal digit (either case).
bool DecipherFromHex(const std::string& hex, const uint8_t* key, size_t keyLength,
                     std::vector<uint8_t>* bytes);

// The check value "4": H of G followed by the bytes of "3" and of "1", read as
// little-endian UTF-16 units.
uint32_t AccountCheckValue(const std::wstring& recordKey, const std::string& userHex,
                           const std::string& passwordHex);

// With the remember flag set: the whole record under a new record key text, 1 when
// every value was written. With it clear: only "5" = 0 stays (the other values are
// deleted; missing ones are no error), 1 when "5" was written. 0 when the key cannot
// be opened or created.
int SaveAdslAccount(const AdslAccount& account);
// The same with a given record key text (38 characters).
int SaveAdslAccountWithKey(const AdslAccount& account, const std::wstring& recordKey);
// 1 with the account when "5" is 1 and the record is complete and consistent; else 0
// and the account untouched. A missing "5" is written as 0.
int LoadAdslAccount(AdslAccount* account);
