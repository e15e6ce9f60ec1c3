// Readers of the installed version of a file.
#pragma once
#include <cstdint>

// The magic at the start of a 368-byte database header (no terminator).
extern const char kDatabaseMagic[];  // "Solvanta AntiVirus Database." (28 bytes)
const unsigned kHeaderVersionBytes = 148;
const unsigned kDatabaseHeaderBytes = 368;

// Both outputs 0 first; false when the file does not exist. Kind 0: the PE version
// resource; 1: the 148-byte header; 2: the 368-byte database header; any other
// kind: true with 0/0.
bool ReadInstalledVersion(uint32_t* high, uint32_t* low, const wchar_t* path, int kind);

// The PE version resource's fixed part: dwFileVersionMS / dwFileVersionLS.
bool GetFileVersionNumbers(const wchar_t* path, uint32_t* high, uint32_t* low);
// u32 at byte 60 (high) and 64 (low) of the first 148 bytes.
bool ReadHeaderVersion(const wchar_t* path, uint32_t* high, uint32_t* low);
// The database header: magic, V = u32 at 84, B = u16 at 78.
bool ReadDatabaseVersion(const wchar_t* path, uint32_t* high, uint32_t* low);

// Old-style (LE) driver files: compares the FILEVERSION text of the version
// resource with Ver. -1 installed older, 1 installed newer, 0 equal or unknown.
int ScanDriverFileVersion(const wchar_t* path, const wchar_t* ver);
// The scan over a resource already in memory (the bytes read from the file).
int CompareDriverVersionText(const unsigned char* resource, uint32_t length, const wchar_t* ver);

// True when the date year.month.day in Ver is later than the file's last
// modification date (local time), or when the file's status cannot be read.
bool IsFileDateOlder(const wchar_t* ver, const wchar_t* path);

// Ver of the index's first TRV00???.DAT section, parsed; 0.0.0.0 when there is
// none; false when the section names cannot be read.
bool ReadIndexDatVersion(uint32_t* high, uint32_t* low, const wchar_t* indexPath);
