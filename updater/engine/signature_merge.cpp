/*
 * Runs the signature merge through an outside library and carries its answers into the run's item
 * list and type mask; local packages, the module refresh and the hot fix are handled here too.
 * PrepareSignatureMerge relies on g_VqgIndexState, so the signature index has to be read before
 * it. The library answers through CKSignMergeCallback, whose vectors the later steps read:
 * required names become list items to fetch, offered ones become done items. Applying and
 * committing both depend on IsSignatureMergeReady. AccountItem accompanies the list changes made
 * here, which keeps the counts and size totals in line with the list.
 */
#include "signature_merge.h"

#include <cwchar>
#include <functional>

#include "checksums.h"
#include "export_guard.h"
#include "outside_calls.h"
#include "path_macros.h"
#include "proc_address.h"
#include "signature_index.h"
#include "files.h"
#include "suite_paths.h"
#include "update_data.h"
#include "update_item.h"
#include "version_compare.h"

SignMergeState g_SignMerge;

namespace {

std::wstring InstallPath(const wchar_t* name) {
  std::wstring path = g_szInstallDir;
  AddTrailingBackslash(path);
  return path + name;
}

// The suite's components are loaded by their full path in the install folder only.
platform::ScopedModule LoadComponent(const std::wstring& path) {
  // With this flag and a full path, the DLLs a component depends on are looked for in its own
  // folder instead of the program's.
  return platform::ScopedModule(
      LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH));
}

uint32_t SignatureRowMask() {
  return g_UpdateItemList.fileTypes[2].mask;
}

void LinkAtHead(UpdateItem* item) {
  item->next = g_UpdateItemList.head;
  g_UpdateItemList.head = item;
}

// Releases the merge object and forgets it, so nothing calls or releases it again.
void DropMergeObject() {
  SignMergeState& m = g_SignMerge;
  if (m.object) CallMergeRelease(m.object);
  m.object = nullptr;
  // `applied` is left alone, so a result that was already applied is not applied again for a new
  // object.
  m.prepared = false;
}

// Removes (un-accounts and frees) every item of the run's list that `match` selects.
void RemoveItemsIf(const std::function<bool(const UpdateItem*)>& match) {
  // `link` points at the pointer that leads to the current item, so the head needs no special
  // case. Removing B from A, B, C sets A->next to C, and `link` stays put to test C next.
  UpdateItem** link = &g_UpdateItemList.head;
  while (*link) {
    UpdateItem* item = *link;
    if (match(item)) {
      *link = item->next;
      // The item's size and type mask are still needed here, so it is un-accounted before it is
      // freed.
      AccountItem(item, false);
      FreeUpdateItem(item);
    } else {
      link = &item->next;
    }
  }
}

// A copy of `source` joins the run's list in state 3; false when memory ran out.
bool AddDoneCopy(const UpdateItem* source, bool setMask) {
  UpdateItemOwner copy(CopyUpdateItem(source));
  if (!copy) return false;
  copy->state = kItemDone;
  // The mask has to be in place before AccountItem, which picks the file-type row by it.
  if (setMask) {
    copy->typeMask = g_VqgIndexState.typeMask;
    copy->outdated = 1;
  }
  AccountItem(copy.get(), true);
  LinkAtHead(copy.release());
  return true;
}

// Copies at most 259 characters and terminates them; a null text becomes an empty one.
void CopyName(wchar_t (&field)[260], const wchar_t* text) {
  lstrcpynW(field, text ? text : L"", 260);
}

}  // namespace

int CKSignMergeCallback::OnRequiredFile(const wchar_t* name, int a, int b) {
  return platform::GuardedExport(-1, [&] {
    // The record holds its own copy of the name, because PrepareSignatureMerge and later steps
    // read it after the library's call has ended.
    RequiredVQGFileInfo info{};
    CopyName(info.name, name);
    info.a = a;
    info.b = b;
    required.push_back(info);
    return 0;
  });
}

int CKSignMergeCallback::OnAvailableFile(const wchar_t* name, int a, const wchar_t* path) {
  return platform::GuardedExport(-1, [&] {
    AvailableVQGFileInfo info{};
    CopyName(info.name, name);
    info.a = a;
    CopyName(info.path, path);
    available.push_back(info);
    return 0;
  });
}

int CKSignMergeCallback::OnFileName(const wchar_t* name) {
  return platform::GuardedExport(-1, [&] {
    fileNames.emplace_back(name ? name : L"");
    return 0;
  });
}

int CKSignMergeCallback::OnOther(int, int) {
  return 0;
}

int PrepareSignatureMerge() {
  SignMergeState& m = g_SignMerge;
  const std::wstring libraryPath = InstallPath(kSignMergeLibraryName);
  if (!IsExistingFile(libraryPath.c_str())) {
    m.libraryPresent = false;
    return kMergeNoLibrary;
  }
  m.libraryPresent = true;
  // An object from an earlier call goes before its callback is replaced below, as it may still
  // hold a pointer to that callback.
  DropMergeObject();
  if (!m.library) m.library = LoadComponent(libraryPath);
  auto create = platform::GetProcAddressAs<CreateSignMergeObjectFn>(m.library.get(),
                                                                    kCreateSignMergeObjectExport);
  if (!create) return kMergeFailed;
  ISignMergeObject* object = nullptr;
  CallCreateSignMergeObject(create, &object);
  if (!object) return kMergeFailed;
  // Stored at once, so after a failure further down ReleaseSignatureMerge can still release it.
  m.object = object;
  m.callback.reset(new CKSignMergeCallback);

  std::wstring source =
      g_UpdateData.nSourceMode == SOURCE_INTERNET ? g_szDownloadDir : g_UpdateData.szLocalPath;
  AddTrailingBackslash(source);
  std::wstring folder = Backslashed(source + g_VqgIndexState.signsFolder);
  AddTrailingBackslash(folder);
  const std::wstring signs = folder + L"signs.ini";
  const std::wstring work = folder + L"vqg\\";
  const std::wstring list = folder + L"FileList.ini";
  CreateFolderLevels(work.c_str());
  const bool haveSigns = IsExistingFile(signs.c_str());
  const bool haveList = IsExistingFile(list.c_str());
  // A control file that does not exist is passed as nullptr, not as a path. Any result but 0 is a
  // failure.
  if (CallMergeInit(m.object, m.callback.get(), g_szInstallDir, work.c_str(),
                    haveSigns ? signs.c_str() : nullptr, haveList ? list.c_str() : nullptr) != 0)
    return kMergeFailed;
  // Set once Init has succeeded, so it is already true while Prepare runs and stays true if
  // Prepare fails.
  m.prepared = true;
  if (CallMergePrepare(m.object) != 0) return kMergeFailed;

  // Nothing has to be fetched, so the answer can be applied without waiting for a download.
  if (m.callback->required.empty()) {
    ApplySignatureMergeResult();
    return kMergePrepared;
  }
  for (const RequiredVQGFileInfo& file : m.callback->required) {
    const UpdateItem* candidate = FindItemInChain(g_VqgIndexState.candidates, file.name);
    if (!candidate) {
      // Emptied so that SignatureMergeRequiresFiles answers false once the merge is given up.
      m.callback->required.clear();
      DropMergeObject();
      return kMergeUnknownFile;
    }
    UpdateItemOwner copy(CopyUpdateItem(candidate));
    if (!copy) return kMergeFailed;
    // A package already downloaded in its current form joins the list as done and is not marked
    // for fetching again.
    copy->state = IsDownloadedCopyCurrent(copy.get()) ? kItemDone : kItemNew;
    AccountItem(copy.get(), true);
    LinkAtHead(copy.release());
  }
  g_UpdateData.dwTypeMask |= SignatureRowMask();
  return kMergePrepared;
}

void ApplySignatureMergeResult() {
  SignMergeState& m = g_SignMerge;
  // `applied` is set only when the merge was ready, so a call that came too early can be repeated.
  if (m.applied || !m.libraryPresent) return;
  const bool requiresFiles = m.callback && !m.callback->required.empty();
  const bool offersFiles = m.callback && !m.callback->available.empty();
  if (IsSignatureMergeReady()) {
    // Clearing comes before setting, so offered files win when both hold: with a row mask of 4, a
    // type mask of 7 goes to 3 and back to 7.
    if (requiresFiles) g_UpdateData.dwTypeMask &= ~SignatureRowMask();
    if (offersFiles) g_UpdateData.dwTypeMask |= SignatureRowMask();
    m.applied = true;
  }
  if (m.prepared) {
    // Package items leave the list even when the merge is not ready; the offered ones are added
    // only once it was.
    RemovePackageItems();
    if (m.applied) AddMergedFiles();
    // These two items exist only when outdated, so they select the signature row even if no
    // package is offered.
    if ((g_VqgIndexState.signsItem || g_VqgIndexState.fileListItem) && !offersFiles)
      g_UpdateData.dwTypeMask |= SignatureRowMask();
  }
}

bool IsSignatureMergeReady() {
  const SignMergeState& m = g_SignMerge;
  // The order matters: the object is asked only after it is known to exist and to be prepared. An
  // answer of 0 means ready.
  return m.object && m.prepared && CallMergeIsReady(m.object) == 0;
}

void CommitSignatureMergeIfReady() {
  if (IsSignatureMergeReady()) CallMergeCommit(g_SignMerge.object);
}

bool SignatureMergeRequiresFiles() {
  return g_SignMerge.callback && !g_SignMerge.callback->required.empty();
}

void ReleaseSignatureMerge() {
  SignMergeState& m = g_SignMerge;
  // The object goes first: it may still talk to its callback while it ends.
  DropMergeObject();
  m.callback.reset();
  // The library goes last, since the code of the object's Release lives in it.
  m.library.reset();
}

void AccountItem(UpdateItem* item, bool add) {
  item->include = g_UpdateData.nProductFlags[0] != 0 && item->AV == 0 ? 1 : 0;
  g_UpdateData.nIncludedCounts[0] += add ? 1 : -1;
  // An item whose mask equals no row's mask changes no total. Mask and SFS must be the same on
  // removal as on adding: a total of 1200 goes to 1700 for an SFS of 500 and back to 1200.
  for (FileTypeEntry& row : g_UpdateItemList.fileTypes) {
    if (row.mask != item->typeMask) continue;
    if (add) {
      row.total += item->SFS;
    } else {
      row.total -= item->SFS;
    }
  }
}

int RemoveSignatureItems() {
  RemoveItemsIf([](const UpdateItem* item) { return item->typeMask == kTypeSignature; });
  return 1;
}

bool RemovePackageItems() {
  RemoveItemsIf([](const UpdateItem* item) {
    const size_t n = wcslen(item->FN);
    // The length check keeps the pointer inside short names. Case is ignored and no dot is asked
    // for.
    return n >= 3 && _wcsicmp(item->FN + n - 3, L"vqg") == 0;
  });
  return true;
}

bool AddMergedFiles() {
  const SignMergeState& m = g_SignMerge;
  if (m.callback) {
    for (const AvailableVQGFileInfo& file : m.callback->available) {
      // The lookup uses the last part of the offered path, not the reported name: "C:\w\vqg\a.vqg"
      // is looked up as "a.vqg". A package without a candidate is skipped.
      const wchar_t* name = std::wcsrchr(file.path, L'\\');
      name = name ? name + 1 : file.path;
      const UpdateItem* candidate = FindItemInChain(g_VqgIndexState.candidates, name);
      if (candidate && !AddDoneCopy(candidate, true)) return false;
    }
  }
  if (g_VqgIndexState.fileListItem && !AddDoneCopy(g_VqgIndexState.fileListItem.get(), false))
    return false;
  // Items are linked at the head, so signs.ini, added last, ends up in front of FileList.ini and
  // the packages.
  if (g_VqgIndexState.signsItem && !AddDoneCopy(g_VqgIndexState.signsItem.get(), false))
    return false;
  return true;
}

bool CollectLocalVqgFiles() {
  bool waiting = false;
  for (const UpdateItem* item = g_UpdateItemList.head; item && !waiting; item = item->next)
    waiting = item->typeMask == kTypeSignature && item->state == kItemNew;
  if (!waiting) return false;
  // Done signature items go as well, and they go before the folder is listed: if the listing
  // fails, none are left in the run.
  RemoveSignatureItems();
  std::wstring folder = g_UpdateData.szLocalPath;
  AddTrailingBackslash(folder);
  folder += L"vqg\\vqg\\";
  const std::wstring installed = InstallPath(L"vqg\\");
  WIN32_FIND_DATAW found;
  platform::ScopedFindHandle find(FindFirstFileW((folder + L"*").c_str(), &found));
  if (!find) return false;
  do {
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
    const wchar_t* dot = std::wcsrchr(found.cFileName, L'.');
    // Only the last extension counts, so "a.vqg.bak" is passed over.
    if (!dot || _wcsicmp(dot, L".vqg") != 0) continue;
    const std::wstring listed = folder + found.cFileName;
    if (FileCrc32Blocks((installed + found.cFileName).c_str()) != FileCrc32Blocks(listed.c_str()))
      AddLocalVqgItem(listed.c_str());
  } while (FindNextFileW(find.get(), &found));
  return true;
}

void AddLocalVqgItem(const wchar_t* path) {
  if (!path) return;
  UpdateItemOwner item(NewUpdateItem());
  if (!item) return;
  const wchar_t* slash = std::wcsrchr(path, L'\\');
  const wchar_t* name = slash ? slash + 1 : path;
  SetItemText(item->section, name);
  SetItemText(item->FN, name);
  uint32_t size = 0;
  platform::ScopedKernelHandle file(CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr,
                                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (file) {
    const DWORD got = GetFileSize(file.get(), nullptr);
    // A file that cannot be opened or measured still gives an item, with size 0.
    size = got == INVALID_FILE_SIZE ? 0 : got;
  }
  item->FS = item->SFS = size;
  item->Ver[0] = 0;
  item->CV = kCvCrcOnly;
  item->state = kItemDone;
  item->versionHigh = item->versionLow = 0;
  item->Rb = 0;
  item->SNR = 1;
  item->typeMask = kTypeSignature;
  SetItemText(item->RP, L"vqg\\vqg\\");
  SetItemText(item->LP, InstallPath(L"vqg\\").c_str());
  item->AV = 0;
  // The number is padded with blanks to ten characters, the most a 32-bit value needs, so it fits
  // in C.
  _snwprintf(item->C, 20, L"%10u", FileCrc32Blocks(path));
  item->C[19] = 0;
  std::wstring local = g_UpdateData.szLocalPath;
  AddTrailingBackslash(local);
  // RP names the same subfolder that CollectLocalVqgFiles scans, so this leads back to the file
  // found there.
  item->localFile = local + item->RP + item->FN;
  item->NUA = 2;
  item->ET = 2;
  item->UR = 0;
  item->outdated = 1;
  item->include = 1;
  item->SFN[0] = 0;
  item->FU = 0;
  AccountItem(item.get(), true);
  LinkAtHead(item.release());
}

void RefreshModules() {
  platform::ScopedModule library = LoadComponent(InstallPath(kModuleManagerLibraryName));
  auto create = platform::GetProcAddressAs<CreateModuleExFn>(library.get(), kCreateModuleExExport);
  if (!create) return;
  void* object = nullptr;
  // A negative result is a failure; a null object is refused too.
  if (CallCreateModuleEx(create, kModuleManagerClassId, &object) < 0 || !object) return;
  IModuleManager* manager = static_cast<IModuleManager*>(object);
  // Stays 0 if the manager does not fill it in, and then no module is refreshed.
  int count = 0;
  CallModuleCount(manager, &count);
  for (int i = 0; i < count; ++i) CallRefreshModule(manager, i);
  // The manager has to be released before `library` goes out of scope at the end of the function.
  CallModuleRelease(manager);
}

int RunHotFix() {
  platform::ScopedModule module = LoadComponent(InstallPath(kHotFixModuleName));
  if (!module) return kHotFixNotLoaded;
  auto hotFix = platform::GetProcAddressAs<VAHotFixFn>(module.get(), kVAHotFixExport);
  if (!hotFix) return kHotFixNoExport;
  // The export reports success with a nonzero value, while the result of this function is 0 on
  // success.
  return CallHotFix(hotFix, 0) != 0 ? kHotFixRan : kHotFixFailed;
}
