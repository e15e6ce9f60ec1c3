// Small file, folder, registry and process helpers shared by the updater and its
// self-update program.
#pragma once
#include <windows.h>
#include <cstdint>
#include <string>

// Appends '\' unless the text already ends with '\' or '/'. The buffer form needs
// room for `capacity` characters (NUL included) and leaves a full buffer unchanged.
void AddTrailingBackslash(wchar_t* path, size_t capacity = MAX_PATH);
void AddTrailingBackslash(std::wstring& path);

// True when the name exists and is not a folder. Names holding '*' or '?' are false.
bool IsExistingFile(const wchar_t* path);
// Deletes a file, read-only ones included: true when it is gone or never existed.
// False for paths longer than MAX_PATH, names holding '*' or '?', and folders.
bool ForceDeleteFile(const wchar_t* path);
// Makes the folder, first deleting a plain file that stands in its place. True when
// the folder exists afterwards.
bool PrepareFolder(const wchar_t* path);
// Creates every folder level from the left through PrepareFolder ('/' read as '\',
// drive parts skipped). True when the whole folder exists afterwards.
bool CreateDirectoryPath(const wchar_t* path);
// When the path does not exist, creates every prefix ending before a '\' and then the
// whole path. True when the path exists afterwards.
bool CreateDirectoryChain(const wchar_t* path);
// For a path that begins with a root such as "C:\", creates each folder level after
// the root that is not already a folder. Always 1.
int CreateFolderLevels(const wchar_t* path);

// Registry values by text path {root}\{sub-key}\{value name}, the root one of
// HKEY_CLASSES_ROOT, HKEY_CURRENT_CONFIG, HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE,
// HKEY_USERS. 0 on success, 1 for an unknown root or a missing argument, 2 (reader)
// when the value is not a REG_DWORD, else the registry error code.
int RegWriteDwordByPath(DWORD value, const wchar_t* path);
int RegWriteBinaryByPath(const wchar_t* path, const void* bytes, DWORD byteCount);
int RegReadDwordByPath(const wchar_t* path, DWORD* value);

// Starts the program (the path as application name, no command line, handles
// inherited). 0 on success, else the system error code.
uint32_t LaunchProgram(const wchar_t* path);

// The system clock interrupt interval in milliseconds; 15 when it cannot be read or
// is below one millisecond, so that "one tick minus 1 ms" never reaches INFINITE.
uint32_t GetClockTickMs();

// Decimal value of the leading digits; 0 when the text does not begin with a digit.
// Values past 32 bits stay at 0xFFFFFFFF.
uint32_t ParseDecimalPrefix(const wchar_t* text);
