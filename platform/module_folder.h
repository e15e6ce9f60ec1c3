// The folder of a loaded module, and the running executable's folder kept for the
// process (with an override for tools and tests that work on another installation).
#pragma once
#include <windows.h>

#include <string>

// Folder of `module` (nullptr: the executable) with a trailing '\', empty when its
// path holds no '\'. False when the module file name cannot be obtained.
bool QueryModuleFolder(HMODULE module, std::wstring* folder);

// Stores the executable's folder for GetModuleFolder; 0 when the module file name
// cannot be obtained. Guarded by its own lock.
int InitModuleFolder();
// Folder of the running executable with a trailing '\' (empty when its path holds no
// '\'), stored on first use.
std::wstring GetModuleFolder();
// Makes every later look-up use `folder` as the executable's folder (a trailing '\'
// is added); nullptr returns to the real one.
void SetModuleFolderOverride(const wchar_t* folder);
// Forgets the stored folder, so the next look-up stores it afresh.
void ResetModuleFolder();
// Changes whenever the override is set or cleared or the folder is forgotten: caches built from the
// executable's folder compare it to know they are stale.
unsigned ModuleFolderGeneration();
