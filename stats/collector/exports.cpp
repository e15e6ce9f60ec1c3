// The exported functions of statcc.
#include "collector.h"
#include "files.h"

extern "C" {

int __stdcall IsStatcUrlEnable(void) {
  return ReadStatcEnabled();
}

IStatcCollect* __stdcall GetStatcInstance(int tableNo) {
  return GetInstanceByKey(tableNo, CollectKey(tableNo, nullptr));
}

IStatcCollect* __stdcall GetStatcInstanceByID(int tableNo, const wchar_t* id) {
  return GetInstanceByKey(tableNo, CollectKey(tableNo, id));
}

void __stdcall ReleaseInstance(int tableNo) {
  ReleaseInstanceByKey(CollectKey(tableNo, nullptr));
}

void __stdcall ReleaseInstanceByID(int tableNo, const wchar_t* id) {
  ReleaseInstanceByKey(CollectKey(tableNo, id));
}

static int AddAllDataWithKey(int force, int tableNo, const std::wstring& key, const wchar_t* data) {
  if (!IsStatcUrlEnable() && !force) return 0;
  int result = 0;
  IStatcCollect* c = GetInstanceByKey(tableNo, key);
  if (c) {
    c->Begin(1);
    c->SetData(data);
    result = c->Commit();
  }
  ReleaseInstanceByKey(key);
  return result;
}

int __stdcall AddAllData(int force, int tableNo, const wchar_t* data) {
  return AddAllDataWithKey(force, tableNo, CollectKey(tableNo, nullptr), data);
}

int __stdcall AddAllDataByID(int force, int tableNo, const wchar_t* id, const wchar_t* data) {
  return AddAllDataWithKey(force, tableNo, CollectKey(tableNo, id), data);
}

void __stdcall Updata(void) {
  KOperDB* db = new (std::nothrow) KOperDB();
  if (!db) return;
  if (db->Open()) RefreshUserInfoRow(db);
  db->Close();
  delete db;
}

void __stdcall UnitDllData(void) {
  KCollectSettings* s = KCollectSettings::Get();
  if (s && s->loaded) KCollectSettings::Free();
}

void __stdcall UnitDllDataAndSave(void) {
  KCollectSettings* s = KCollectSettings::Get();
  if (!s) return;
  if (s->loaded) KCollectSettings::Free();
  CommitAndForgetInstances();
}

int __stdcall RemoveStatcDB(void) {
  std::wstring folder;
  if (!GetStatcDataFolder(&folder)) return 0;
  std::wstring path = folder + L"statc.db";
  if (!IsExistingFile(path.c_str())) return 0;
  return MoveFileExW(path.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT) ? 1 : 0;
}

}  // extern "C"
