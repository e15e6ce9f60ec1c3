// Whole files as bytes, for tests: written and read back with plain Win32 calls, so
// they do not lean on the file routines under test.
#pragma once
#include <string>
#include <vector>

namespace testsupport {

// Creates or truncates the file and writes the bytes; false when any step fails.
bool WriteBytes(const std::wstring& path, const std::string& bytes);
bool WriteBytes(const std::wstring& path, const std::vector<unsigned char>& bytes);
bool WriteBytes(const std::wstring& path, const void* data, size_t size);
// The whole file (shared for reading and writing); empty when it cannot be opened.
std::string ReadBytes(const std::wstring& path);
// A file or folder of that name exists.
bool Exists(const std::wstring& path);

}  // namespace testsupport
