// CRC-32 of buffers and files (the reflected 0xEDB88320 CRC, as zlib's crc32).
#pragma once
#include <cstddef>
#include <cstdint>

// Continues a CRC-32; start with 0. A null buffer gives 0.
uint32_t Crc32Update(uint32_t crc, const void* bytes, size_t count);

// CRC-32 of the whole file; 0 when it cannot be opened or read.
uint32_t FileCrc32(const wchar_t* path);

// The same value, reading 1 MiB at a time (bounded memory for large packages).
uint32_t FileCrc32Blocks(const wchar_t* path);

bool CheckFileCrc32(uint32_t expected, const wchar_t* path);

// The index key C: unsigned decimal text (leading blanks allowed).
uint32_t ParseCrcText(const wchar_t* text);
