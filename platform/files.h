// File and folder routines: trailing separators, existence, forced deletion, the
// folder-creation forms the suite's callers rely on, and whole-file reading and writing.
// The buffer form of AddTrailingBackslash, IsExistingFile, ForceDeleteFile, PrepareFolder
// and CreateDirectoryPath (files_plain.cpp) are also compiled into the self-update
// program, so they use no part of the C++ library.
#pragma once
#include <windows.h>

#include <string>
#include <vector>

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

// Reads a whole file; false when it is missing, unreadable, larger than `maxBytes`,
// empty (unless `allowEmpty`) or when its bytes cannot be held.
bool ReadWholeFile(const wchar_t* path, std::vector<unsigned char>* bytes, bool allowEmpty = false,
                   size_t maxBytes = 0x7FFFFFFE);
// Creates or truncates the file (shared read and write, normal attributes) and writes
// the bytes once; true only when all `count` bytes were written.
bool WriteBufferToFile(const wchar_t* path, const void* bytes, size_t count);
