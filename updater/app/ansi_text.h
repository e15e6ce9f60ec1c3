// Wide text into the 8-bit code page for the HTTP layer's narrow interface, exactly or
// not at all: no best-fit substitutes (which can turn a harmless character into '.',
// '/' or '\'), no default characters and no cut.
#pragma once
#include <string>

// True with the converted text when every character converts, the result converts back
// to the same text and it fits `roomBytes` with its NUL (0: no limit).
bool WideToAnsiExact(const std::wstring& text, size_t roomBytes, std::string* out);
