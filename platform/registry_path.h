// Registry values addressed by one text path, {root}\{sub-key}\{value name}, the root
// one of HKEY_CLASSES_ROOT, HKEY_CURRENT_CONFIG, HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE,
// HKEY_USERS (matched as a prefix in that order).
#pragma once
#include <windows.h>

// 0 on success, 1 for an unknown root or a missing argument, 2 (reader) when the value
// is not a 4-byte REG_DWORD, else the registry error code. Writers create the key.
int RegWriteDwordByPath(DWORD value, const wchar_t* path);
int RegWriteBinaryByPath(const wchar_t* path, const void* bytes, DWORD byteCount);
int RegReadDwordByPath(const wchar_t* path, DWORD* value);
