// The signature-package index of a local source: indexvqg.txt names its folder, whose
// zlib-packed index.dat (or indexall.dat) lists the offered package files. Every
// package becomes a candidate item; outdated ones are copied into the outdated list,
// and the control files signs.ini and FileList.ini are kept apart for the merge.
#pragma once
#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>

#include "update_item.h"

struct VqgIndexState {
  UpdateItem* candidates = nullptr;  // every package item of the index (chain, owned)
  UpdateItem* outdated = nullptr;    // copies of the outdated ones (chain, owned)
  int outdatedCount = 0;
  std::wstring signsFolder;  // RP of the signs.ini item
  UpdateItemOwner signsItem;
  UpdateItemOwner fileListItem;
  int SignVirusCount = 0;
  int changed = 0;        // some signature file is outdated
  uint32_t typeMask = 0;  // the type mask the index was read with
};
extern VqgIndexState g_VqgIndexState;

// Name of the manual-reset event that holds the reader between sections.
extern const wchar_t kSignaturePauseEventName[];

// Reads [info] p0 of {download folder}indexvqg.txt into the run's signature-index
// folder (with a trailing '\'). Only a non-empty p0 without ':' that names a proper
// subfolder of the download folder is taken; otherwise the folder stays empty and the
// result is false.
bool ReadVqgIndexFolder();
// Unpacks "index.dat" (outdated copies collected) or "indexall.dat" (none collected)
// into {download folder}{signature-index folder}index.txt / indexall.txt and reads it.
// False for any other name, an empty signature-index folder, a missing source or a
// failed unpacking.
bool UnpackLocalIndex(const wchar_t* source, uint32_t typeMask);
// Reads [SignStat] SignVirusCount and every section of an unpacked index; false (and
// the candidates freed) when the file is missing or has no sections.
bool ReadSignatureIndex(bool collectOutdated, const wchar_t* path, uint32_t typeMask);
// One section. False when it was rejected.
bool ReadSignatureIndexItem(bool collectOutdated, const wchar_t* path, const wchar_t* section,
                            uint32_t typeMask);
// The item keys of a signature section (item->section); false rejects it.
bool ParseSignatureItem(UpdateItem* item, const wchar_t* path);
// Frees everything the state holds.
void FreeVqgIndexState();
