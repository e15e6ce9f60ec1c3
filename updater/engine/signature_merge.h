// The updater's side of the suite's outside components: the signature-package merge
// through VQGMerge.DLL (which packages a run needs and which it offers), how its result
// changes the run's item list and type mask, the local source's packages compared with
// the installed ones, the module refresh through vdevmgr.dll and the hot fix of
// VAHotFix.VHF. The components are loaded from the install folder.
#pragma once
#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "outside_components.h"
#include "scoped_handle.h"

struct UpdateItem;

struct RequiredVQGFileInfo {
  wchar_t name[260];
  int a;
  int b;
};

struct AvailableVQGFileInfo {
  wchar_t name[260];
  int a;
  wchar_t path[260];
};

// The callback object handed to the merge library; it keeps what the library reports.
class CKSignMergeCallback : public ISignMergeCallbackW {
 public:
  int RIVLO_OUTSIDE_CALL OnRequiredFile(const wchar_t* name, int a, int b) override;
  int RIVLO_OUTSIDE_CALL OnAvailableFile(const wchar_t* name, int a, const wchar_t* path) override;
  int RIVLO_OUTSIDE_CALL OnFileName(const wchar_t* name) override;
  int RIVLO_OUTSIDE_CALL OnOther(int a, int b) override;

  std::vector<RequiredVQGFileInfo> required;
  std::vector<AvailableVQGFileInfo> available;
  std::vector<std::wstring> fileNames;
};

// Process-wide merge state. The library stays loaded from PrepareSignatureMerge until
// ReleaseSignatureMerge at shutdown.
struct SignMergeState {
  bool libraryPresent = false;
  platform::ScopedModule library;
  ISignMergeObject* object = nullptr;  // released through its own Release
  bool prepared = false;
  bool applied = false;
  std::unique_ptr<CKSignMergeCallback> callback;
};
extern SignMergeState g_SignMerge;

// Results of PrepareSignatureMerge.
enum : int {
  kMergePrepared = 0,
  kMergeFailed = -1,
  kMergeNoLibrary = -2,
  kMergeUnknownFile = -3,
};
// Loads the merge library, hands it signs.ini and FileList.ini of the signature index's
// folder and adds a copy of every package it requires to the run's list.
int PrepareSignatureMerge();
// Applies the merge's answer to the type mask and the list, once per process.
void ApplySignatureMergeResult();
// True when the merge object exists, was prepared and says it is ready.
bool IsSignatureMergeReady();
// Commits the merge when it is ready (the install step's last call).
void CommitSignatureMergeIfReady();
// True when the merge library asked for packages.
bool SignatureMergeRequiresFiles();
// Releases the merge object, deletes the callback and frees the library (shutdown).
void ReleaseSignatureMerge();

// Sets the item's include flag and, with `add`, counts it and adds its SFS to its
// file-type row (without `add`, the reverse).
void AccountItem(UpdateItem* item, bool add);
// Removes every signature item (type mask 4) from the run's list. Always 1.
int RemoveSignatureItems();
// Removes every item whose FN ends in "vqg".
bool RemovePackageItems();
// Adds the packages the merge offers, then the FileList.ini and signs.ini items.
bool AddMergedFiles();
// Local sources: every package of {szLocalPath}vqg\vqg\ that differs from the
// installed one becomes a done item. 0 when no signature item waits or the folder
// cannot be listed.
bool CollectLocalVqgFiles();
// One done item for a package file of a local source.
void AddLocalVqgItem(const wchar_t* path);

// Tells the module manager to reload every module.
void RefreshModules();
// Results of RunHotFix.
enum : int { kHotFixRan = 0, kHotFixNotLoaded = 1, kHotFixNoExport = 2, kHotFixFailed = 3 };
int RunHotFix();
