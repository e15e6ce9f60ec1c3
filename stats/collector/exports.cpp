// The exported functions of statcc. Each runs its body through the export guard: the
// caller is outside this library, so no exception may reach it.
#include "collector.h"
#include "export_guard.h"
#include "files.h"

using platform::GuardedExport;
using platform::GuardedExportVoid;

namespace {

// Stores one row in a single call: opens, fills, commits and releases the instance under the key.
// Returns 0 when collecting is disabled and force is 0, before the registry is touched.
int AddAllDataWithKey(int force, int tableNo, const std::wstring& key, const wchar_t* data) {
  if (!ReadStatcEnabled() && !force) return 0;
  int result = 0;
  IStatcCollect* c = GetInstanceByKey(tableNo, key);
  if (c) {
    // Append mode keeps the rows already in the table. A failed Begin leaves no store, so Commit
    // then returns 0 and no separate check is needed.
    c->Begin(1);
    c->SetData(data);
    result = c->Commit();
  }
  // Drops the registry's reference even if the commit failed. An instance fetched earlier under
  // the same key goes too, unless its holder added a reference.
  ReleaseInstanceByKey(key);
  return result;
}

}  // namespace

extern "C" {

int __stdcall IsStatcUrlEnable(void) {
  return GuardedExport(0, [] { return ReadStatcEnabled(); });
}

// The pointer is borrowed: no reference is added for the caller, and repeated calls give the same
// instance until it is released.
IStatcCollect* __stdcall GetStatcInstance(int tableNo) {
  return GuardedExport<IStatcCollect*>(
      nullptr, [&] { return GetInstanceByKey(tableNo, CollectKey(tableNo, nullptr)); });
}

IStatcCollect* __stdcall GetStatcInstanceByID(int tableNo, const wchar_t* id) {
  return GuardedExport<IStatcCollect*>(
      nullptr, [&] { return GetInstanceByKey(tableNo, CollectKey(tableNo, id)); });
}

void __stdcall ReleaseInstance(int tableNo) {
  GuardedExportVoid([&] { ReleaseInstanceByKey(CollectKey(tableNo, nullptr)); });
}

// The id must be the one used to get the instance; a key that is not registered is ignored.
void __stdcall ReleaseInstanceByID(int tableNo, const wchar_t* id) {
  GuardedExportVoid([&] { ReleaseInstanceByKey(CollectKey(tableNo, id)); });
}

int __stdcall AddAllData(int force, int tableNo, const wchar_t* data) {
  return GuardedExport(
      0, [&] { return AddAllDataWithKey(force, tableNo, CollectKey(tableNo, nullptr), data); });
}

int __stdcall AddAllDataByID(int force, int tableNo, const wchar_t* id, const wchar_t* data) {
  return GuardedExport(
      0, [&] { return AddAllDataWithKey(force, tableNo, CollectKey(tableNo, id), data); });
}

void __stdcall Updata(void) {
  GuardedExportVoid([] {
    KOperDB db;
    if (db.Open()) RefreshUserInfoRow(&db);
    db.Close();
  });
}

void __stdcall UnitDllData(void) {
  GuardedExportVoid([] {
    KCollectSettings* s = KCollectSettings::Get();
    if (s->loaded) KCollectSettings::Free();
  });
}

// An instance with no open store writes nothing here, because its Commit returns at once.
void __stdcall UnitDllDataAndSave(void) {
  GuardedExportVoid([] {
    KCollectSettings* s = KCollectSettings::Get();
    if (s->loaded) KCollectSettings::Free();
    CommitAndForgetInstances();
  });
}

int __stdcall RemoveStatcDB(void) {
  return GuardedExport(0, [] {
    std::wstring folder;
    if (!GetStatcDataFolder(&folder)) return 0;
    std::wstring path = folder + L"statc.db";
    if (!IsExistingFile(path.c_str())) return 0;
    // A null target with this flag means deletion at the next restart, so 1 says only that the
    // removal is scheduled; the file stays until then.
    return MoveFileExW(path.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT) ? 1 : 0;
  });
}

}  // extern "C"
