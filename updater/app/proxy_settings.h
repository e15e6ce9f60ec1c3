// The proxy settings of the run in the updater's per-user key: reading them into the
// run state, writing them back, and the password's protection for the current user.
#pragma once
#include <windows.h>

#include <string>
#include <vector>

// Reads the proxy values of HKEY_CURRENT_USER\{keyPath} (opened for reading and
// writing, created when missing) into the run state. A password still stored as plain
// text is written back protected at once. 0 when the key cannot be opened.
int ReadProxySettings(const wchar_t* keyPath);
// Writes the run state's proxy values (the password protected) and UpdateRunMode 0.
// 0 when the key cannot be opened or a value cannot be written.
int WriteProxySettings(const wchar_t* keyPath);

// The password blob: the UTF-16LE text without its NUL, protected for the current user
// with no entropy and no description. Unprotecting accepts one trailing NUL; a blob
// that does not unprotect (another user, another machine) fails.
bool ProtectPassword(const std::wstring& password, std::vector<BYTE>* blob);
bool UnprotectPassword(const BYTE* blob, DWORD size, std::wstring* password);
