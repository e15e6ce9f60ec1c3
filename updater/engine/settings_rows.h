// The suite's settings rows: registry keys of the suite with a per-user to
// per-machine fall-back, and the values the updater reads from them.
#pragma once
#include <windows.h>
#include <memory>
#include <string>

constexpr int kSettingsRowCount = 15;

struct SettingsRow {
  HKEY root;
  const wchar_t* subKey;  // nullptr: the root key itself
  int fallbackRow;        // -1: none
};

// The row table entry, nullptr for rows outside 0-14.
const SettingsRow* GetSettingsRow(int row);
// Opens the row's key for reading; nullptr when it is missing or the row is unknown.
HKEY OpenSettingsRow(int row);
// Reads a value of the row. The buffer holds max(size, 4) + 2 bytes, zeroed past the
// data, so text values are always terminated. nullptr when the key or value is
// missing. Free it with FreeSettingsValue.
BYTE* ReadSettingsValue(int row, const wchar_t* valueName, DWORD* type, DWORD* byteSize);
void FreeSettingsValue(BYTE* value);
struct SettingsValueDeleter {
  void operator()(BYTE* value) const { FreeSettingsValue(value); }
};
using SettingsValueOwner = std::unique_ptr<BYTE, SettingsValueDeleter>;
// The fall-back row of row 0 (6), -1 when the table gives none.
int GetSettingsFallbackRow();

// Text of a string value: up to its first NUL within byteSize / 2 characters.
std::wstring SettingsValueText(const BYTE* data, DWORD byteSize);
// A language code is used as one folder name: non-empty, no '\', '/', ':' or control
// character, and not made only of dots and blanks.
bool IsUsableLanguageCode(const std::wstring& code);

// Reads `Lang` of the row into `code`. String types are taken as text, REG_DWORD is
// formatted "%d". Returns false when a usable value was read; true when the default
// "chs" was set instead (value missing, of another type, or unusable).
bool ReadLangSetting(int row, std::wstring& code);
// "chs" unless row 0, or else its fall-back row, gives a usable `Lang`.
std::wstring GetLanguageCode();
// GetLanguageCode computed once per process.
const std::wstring& GetCurrentLanguageCode();
// Drops the kept language code (tests, and after the module folder override changes).
void ResetLanguageCodeCache();

// `AutoCheckSASolution` of row 4: string types as a decimal integer, REG_DWORD as it
// is, else 1. *usedDefault (optional) is 1 when the default was used, else 0.
int ReadAutoCheckSASolution(int* usedDefault = nullptr);
