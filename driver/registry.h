// Small registry readers for PASSIVE_LEVEL code.
#pragma once

#include "ndisgate.h"

// Opens a key by its full path (\REGISTRY\...) for reading.
bool RegOpenKey(PUNICODE_STRING path, HANDLE* key);
// Reads a REG_DWORD value of 4 bytes.
bool RegReadDword(HANDLE key, PCWSTR name, ULONG* value);
// Reads a value of at most `capacity` data bytes into `info` (room for the header plus
// `capacity`). False when it is missing or longer.
bool RegReadValue(HANDLE key, PCWSTR name, PKEY_VALUE_PARTIAL_INFORMATION info, ULONG capacity);
