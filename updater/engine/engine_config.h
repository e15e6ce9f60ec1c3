// Build-time settings of the update engine.
#pragma once
#include <windows.h>

// Edition value stored as VersionTypes when trvpe.ini names no known edition.
constexpr DWORD kDefaultVersionType = 0x31;
// The two editions that trvpe.ini may name.
constexpr DWORD kVersionTypeStandard = 0x9000031;
constexpr DWORD kVersionTypeOther = 0x9000039;

// Address of the maker's virus-news page, opened at exit when the user asked for it.
// Empty: nothing is opened.
constexpr wchar_t kDefaultNewsPageUrl[] = L"";

// Address of the maker's page of offline update packages (its path is
// "/download/package/all.shtml"), linked from the index-failure tip. Empty: the link
// opens nothing.
constexpr wchar_t kOfflinePackageUrl[] = L"";

// Language code used when the settings give none (or an unusable one).
constexpr wchar_t kDefaultLanguageCode[] = L"chs";

// Log file kept in the program folder.
constexpr wchar_t kUpdateLogFileName[] = L"UpdateLog.txt";

// Product data files: the edition's file and the language folder's fall-back.
constexpr wchar_t kProductDataFileName[] = L"oem.dat";
constexpr wchar_t kProductDataFallbackFileName[] = L"zeb.dat";
// Larger product data files are refused unread (the image itself is at most 64 KiB).
constexpr DWORD kProductDataMaxFileBytes = 4u * 1024u * 1024u;

// Per-user key of the updater's own settings.
constexpr wchar_t kUpdaterSettingsKey[] = L"SOFTWARE\\Solvanta\\VUpdate";
