// Build-time settings of the updater application: the two values of the ADSL account
// store. Records written under other values do not load (they read as no record).
#pragma once
#include <cstdint>

// Key of the store's record key text: 11 characters, used as their 22 UTF-16LE bytes.
constexpr wchar_t kAccountStoreKey[] = L"Rv7q!Ls2#Kp";
static_assert(sizeof(kAccountStoreKey) / sizeof(wchar_t) == 12, "the store key has 11 characters");

// Multiplier of the store's text hash (split point and check value).
constexpr uint32_t kAccountHashMultiplier = 0x01000193u;
