/*
 * Turns the sections of an unpacked signature index, read through the Windows profile calls, into
 * update items held in g_VqgIndexState. ReadVqgIndexFolder has to succeed first, because
 * UnpackLocalIndex refuses to work with an empty strSignIndexFolder. Control then runs from
 * UnpackLocalIndex through ReadSignatureIndex to ReadSignatureIndexItem, which parses a section,
 * compares it and files the item by its name. Successful reads add to the chains already there,
 * and FreeVqgIndexState brings the state back to empty.
 */
#include "signature_index.h"

#include <cwchar>
#include <vector>

#include "checksums.h"
#include "decode.h"
#include "index_file.h"
#include "path_macros.h"
#include "scoped_handle.h"
#include "files.h"
#include "suite_paths.h"
#include "update_data.h"
#include "update_log.h"
#include "version_compare.h"

VqgIndexState g_VqgIndexState;

const wchar_t kSignaturePauseEventName[] = L"{771E5C27-5B57-4575-8AEC-28EBCD488CE0}";

namespace {

const unsigned kTextSignatureFile = 420;

int GetInt(const wchar_t* section, const wchar_t* key, int def, const wchar_t* path) {
  return static_cast<int>(GetPrivateProfileIntW(section, key, def, path));
}

// N comes from the array itself, so the size passed is in characters and fits the buffer; a longer
// value is cut to N - 1 characters.
template <size_t N>
void GetText(const wchar_t* section, const wchar_t* key, const wchar_t* def, wchar_t (&out)[N],
             const wchar_t* path) {
  GetPrivateProfileStringW(section, key, def, out, static_cast<DWORD>(N), path);
}

std::wstring FileNameOf(const wchar_t* path) {
  const wchar_t* name = path;
  for (const wchar_t* p = path; *p; ++p)
    if (*p == L'\\' || *p == L'/') name = p + 1;
  return name;
}

void Push(UpdateItem** head, UpdateItem* item) {
  item->next = *head;
  *head = item;
}

// A copy of an outdated item for the outdated list (when collecting).
void CollectOutdated(bool collect, const UpdateItem* item) {
  if (!collect) return;
  UpdateItem* copy = CopyUpdateItem(item);
  // A failed copy is left out of both the chain and outdatedCount, so the two stay in step.
  if (!copy) return;
  Push(&g_VqgIndexState.outdated, copy);
  ++g_VqgIndexState.outdatedCount;
}

}  // namespace

bool ReadVqgIndexFolder() {
  UpdateData& d = g_UpdateData;
  d.strSignIndexFolder.clear();
  const std::wstring download = g_szDownloadDir;
  const std::wstring list = download + L"indexvqg.txt";
  if (!IsExistingFile(list.c_str())) return false;
  wchar_t p0[260];
  GetText(L"info", L"p0", L"", p0, list.c_str());
  // The folder comes from the source: it must stay below the download folder.
  if (!IsFollowableIndexChild(download, p0)) return false;
  std::wstring folder = p0;
  AddTrailingBackslash(folder);
  d.strSignIndexFolder = folder;
  return true;
}

bool UnpackLocalIndex(const wchar_t* source, uint32_t typeMask) {
  if (!source) return false;
  const std::wstring name = FileNameOf(source);
  bool collect;
  const wchar_t* targetName;
  if (lstrcmpiW(name.c_str(), L"index.dat") == 0) {
    collect = true;
    targetName = L"index.txt";
  } else if (lstrcmpiW(name.c_str(), L"indexall.dat") == 0) {
    collect = false;
    targetName = L"indexall.txt";
  } else {
    return false;
  }
  // Without a signature-index folder the source's main index would be read as the
  // signature index.
  if (g_UpdateData.strSignIndexFolder.empty()) return false;
  const std::wstring target =
      Backslashed(std::wstring(g_szDownloadDir) + g_UpdateData.strSignIndexFolder + targetName);
  if (!IsExistingFile(source)) return false;
  // A read-only target left by an earlier run could not be opened for writing. With no target yet
  // the call just fails, and its result is ignored.
  SetFileAttributesW(target.c_str(), FILE_ATTRIBUTE_NORMAL);
  if (!UnpackIndexFile(source, target.c_str())) return false;
  return ReadSignatureIndex(collect, target.c_str(), typeMask);
}

bool ReadSignatureIndex(bool collectOutdated, const wchar_t* path, uint32_t typeMask) {
  if (!path || !IsExistingFile(path)) return false;
  VqgIndexState& state = g_VqgIndexState;
  state.typeMask = typeMask;
  state.SignVirusCount = GetInt(L"SignStat", L"SignVirusCount", 0, path);
  std::vector<wchar_t> names;
  if (!ReadIndexSectionNames(path, &names)) {
    FreeItemChain(state.candidates);
    state.candidates = nullptr;
    return false;
  }
  // Opened afresh for each read, so no stale handle is ever waited on.
  platform::ScopedKernelHandle pause(OpenEventW(SYNCHRONIZE, FALSE, kSignaturePauseEventName));
  // The names lie end to end and an empty one closes them: "A\0B\0\0" gives A, then B, then stops.
  // SignStat is passed on too and is rejected for want of an FN key.
  for (const wchar_t* name = names.data(); *name; name += wcslen(name) + 1) {
    // While the event is reset this blocks without a time limit; with no such event the sections
    // are read straight through.
    if (pause) WaitForSingleObject(pause.get(), INFINITE);
    ReadSignatureIndexItem(collectOutdated, path, name, typeMask);
  }
  return true;
}

bool ReadSignatureIndexItem(bool collectOutdated, const wchar_t* path, const wchar_t* section,
                            uint32_t typeMask) {
  // UF=0 skips the section and still counts as success; a missing UF counts as 1.
  if (GetInt(section, L"UF", 1, path) == 0) return true;
  UpdateItemOwner item(NewUpdateItem());
  if (!item) return false;
  SetItemText(item->section, section);
  if (!ParseSignatureItem(item.get(), path)) return false;
  item->typeMask = typeMask;
  const bool outdated = CompareSignatureItem(item.get());
  VqgIndexState& state = g_VqgIndexState;
  if (lstrcmpiW(item->FN, L"signs.ini") == 0) {
    // Kept even when signs.ini is up to date, since PrepareSignatureMerge builds its folder from
    // it.
    state.signsFolder = item->RP;
    if (outdated) {
      // The copy has to be taken before the move below, which leaves `item` empty.
      CollectOutdated(collectOutdated, item.get());
      state.signsItem = std::move(item);
      state.changed = 1;
    }
    return true;
  }
  if (lstrcmpiW(item->FN, L"FileList.ini") == 0) {
    if (outdated) {
      CollectOutdated(collectOutdated, item.get());
      state.fileListItem = std::move(item);
      state.changed = 1;
    }
    return true;
  }
  if (outdated) {
    CollectOutdated(collectOutdated, item.get());
    state.changed = 1;
  }
  // Packages that are up to date are chained as well, because the merge looks up the files it
  // requires here by name.
  Push(&state.candidates, item.release());
  return true;
}

bool ParseSignatureItem(UpdateItem* item, const wchar_t* path) {
  const wchar_t* s = item->section;
  item->FU = GetInt(s, L"FU", 0, path);
  item->NUA = GetInt(s, L"NUA", 0, path);
  const int et = GetInt(s, L"ET", kEtZlib, path);
  // A missing ET means kEtZlib, but a present value other than the two known ones becomes kEtXor0.
  item->ET = et == kEtXor0 || et == kEtZlib ? et : kEtXor0;
  GetText(s, L"FN", L"", item->FN, path);
  if (!item->FN[0]) return false;
  if (!ReadItemKeys(path, item, g_UpdateData.strSignIndexFolder.c_str(), true)) return false;
  // The packages' files always lie in the download folder.
  if (!PlaceItemFiles(item, g_szDownloadDir)) return false;
  // Presence is not enough: the file's CRC must also match C before the item counts as done.
  item->state = IsExistingFile(item->localFile.c_str()) &&
                        CheckFileCrc32(ParseCrcText(item->C), item->localFile.c_str())
                    ? kItemDone
                    : kItemNew;
  item->description = GetLogText(kTextSignatureFile);
  item->outdated = 0;
  return true;
}

void FreeVqgIndexState() {
  VqgIndexState& state = g_VqgIndexState;
  state.signsItem.reset();
  state.fileListItem.reset();
  FreeItemChain(state.candidates);
  // The heads are cleared so that a later Push cannot link onto freed items.
  state.candidates = nullptr;
  FreeItemChain(state.outdated);
  state.outdated = nullptr;
  state.outdatedCount = 0;
  state.signsFolder.clear();
  state.SignVirusCount = 0;
  state.changed = 0;
  state.typeMask = 0;
}
