// Loads the suite's optional DLLs by full path only: beside the program first, then
// the System folder. Never by bare name, so a DLL planted in the current folder or
// on PATH is never picked up.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "scoped_handle.h"

namespace platform {

// The two places in order: "<folder of the program>\name", "<System folder>\name".
std::vector<std::wstring> TrustedLibraryPaths(const wchar_t* name);

// Loads the first of `paths` whose file exists; the places after it are never tried,
// also when it does not load. An empty owner when none exists or it does not load.
// `loadedFrom` (optional) gets the path used.
ScopedModule LoadFirstExistingLibrary(const std::vector<std::wstring>& paths,
                                      std::wstring* loadedFrom = nullptr);

// Loads `name` from the first of the two places where the file exists; an empty owner
// when it is in neither or does not load. `loadedFrom` (optional) gets the path used.
ScopedModule LoadTrustedLibrary(const wchar_t* name, std::wstring* loadedFrom = nullptr);

}  // namespace platform
