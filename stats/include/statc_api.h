// Binary interface of the statistics libraries: the collector statcc.dll and the
// sender statcs.dll. Both are loaded by path and bound by name (GetProcAddress);
// every export is __stdcall with an undecorated name, texts are UTF-16, results int.
#pragma once

#include <windows.h>
#include <unknwn.h>

#include "proc_address.h"

// {339FFD80-79EC-425D-80E3-F93D678E0C5C}
static const IID IID_IStatcCollect = {
    0x339FFD80, 0x79EC, 0x425D, {0x80, 0xE3, 0xF9, 0x3D, 0x67, 0x8E, 0x0C, 0x5C}};

// A collector instance for one numbered table: pairs are fed over time with SetData
// and stored as one row by Commit. Method order is the binary contract.
struct IStatcCollect : public IUnknown {
  // Opens the instance's store; append 0 empties the table at the next Commit.
  virtual int STDMETHODCALLTYPE Begin(int append) = 0;
  // Takes "name=value,name=value"; 1 when the text was taken.
  virtual int STDMETHODCALLTYPE SetData(const wchar_t* data) = 0;
  // Stores the pending row (with the user-information columns and the time) and
  // closes the store; 1 when stored or when there was nothing to store.
  virtual int STDMETHODCALLTYPE Commit() = 0;
  // Copies the column's value(s) into buffer; *size in characters, set to the length
  // copied (0 when the buffer is too short); *count gets the number of rows.
  virtual int STDMETHODCALLTYPE GetValue(const wchar_t* name, wchar_t* buffer, int* size,
                                         int* count) = 0;
  // Sets the column in every row of the table (adding the column when missing).
  virtual int STDMETHODCALLTYPE SetValue(const wchar_t* name, const wchar_t* value) = 0;
};

extern "C" {

// --- statcc.dll ---------------------------------------------------------------
int __stdcall IsStatcUrlEnable(void);
IStatcCollect* __stdcall GetStatcInstance(int tableNo);
IStatcCollect* __stdcall GetStatcInstanceByID(int tableNo, const wchar_t* id);
void __stdcall ReleaseInstance(int tableNo);
void __stdcall ReleaseInstanceByID(int tableNo, const wchar_t* id);
int __stdcall AddAllData(int force, int tableNo, const wchar_t* data);
int __stdcall AddAllDataByID(int force, int tableNo, const wchar_t* id, const wchar_t* data);
void __stdcall Updata(void);
void __stdcall UnitDllData(void);
void __stdcall UnitDllDataAndSave(void);
int __stdcall RemoveStatcDB(void);

// --- statcs.dll (also exports IsStatcUrlEnable and UnitDllData, as above) ----------
int __stdcall SendStatc(void);
int __stdcall SendFinished(void);
int __stdcall SendDataOneTable(int tableNo, int deleteRows);

}  // extern "C"

typedef int(__stdcall* PFN_IsStatcUrlEnable)(void);
typedef IStatcCollect*(__stdcall* PFN_GetStatcInstance)(int);
typedef IStatcCollect*(__stdcall* PFN_GetStatcInstanceByID)(int, const wchar_t*);
typedef void(__stdcall* PFN_ReleaseInstance)(int);
typedef void(__stdcall* PFN_ReleaseInstanceByID)(int, const wchar_t*);
typedef int(__stdcall* PFN_AddAllData)(int, int, const wchar_t*);
typedef int(__stdcall* PFN_AddAllDataByID)(int, int, const wchar_t*, const wchar_t*);
typedef void(__stdcall* PFN_Updata)(void);
typedef void(__stdcall* PFN_UnitDllData)(void);
typedef void(__stdcall* PFN_UnitDllDataAndSave)(void);
typedef int(__stdcall* PFN_RemoveStatcDB)(void);
typedef int(__stdcall* PFN_SendStatc)(void);
typedef int(__stdcall* PFN_SendFinished)(void);
typedef int(__stdcall* PFN_SendDataOneTable)(int, int);

// Binds the collector's exports from a loaded statcc.dll. Any missing entry leaves
// its pointer null; ok() tells whether all were found.
struct StatccExports {
  PFN_IsStatcUrlEnable IsStatcUrlEnable = nullptr;
  PFN_GetStatcInstance GetStatcInstance = nullptr;
  PFN_GetStatcInstanceByID GetStatcInstanceByID = nullptr;
  PFN_ReleaseInstance ReleaseInstance = nullptr;
  PFN_ReleaseInstanceByID ReleaseInstanceByID = nullptr;
  PFN_AddAllData AddAllData = nullptr;
  PFN_AddAllDataByID AddAllDataByID = nullptr;
  PFN_Updata Updata = nullptr;
  PFN_UnitDllData UnitDllData = nullptr;
  PFN_UnitDllDataAndSave UnitDllDataAndSave = nullptr;
  PFN_RemoveStatcDB RemoveStatcDB = nullptr;

  bool Bind(HMODULE m) {
#define STATC_BIND(n) platform::BindProc(m, #n, &n)
    STATC_BIND(IsStatcUrlEnable);
    STATC_BIND(GetStatcInstance);
    STATC_BIND(GetStatcInstanceByID);
    STATC_BIND(ReleaseInstance);
    STATC_BIND(ReleaseInstanceByID);
    STATC_BIND(AddAllData);
    STATC_BIND(AddAllDataByID);
    STATC_BIND(Updata);
    STATC_BIND(UnitDllData);
    STATC_BIND(UnitDllDataAndSave);
    STATC_BIND(RemoveStatcDB);
#undef STATC_BIND
    return ok();
  }
  bool ok() const {
    return IsStatcUrlEnable && GetStatcInstance && GetStatcInstanceByID && ReleaseInstance &&
           ReleaseInstanceByID && AddAllData && AddAllDataByID && Updata && UnitDllData &&
           UnitDllDataAndSave && RemoveStatcDB;
  }
};

// Binds the sender's exports from a loaded statcs.dll.
struct StatcsExports {
  PFN_SendStatc SendStatc = nullptr;
  PFN_SendFinished SendFinished = nullptr;
  PFN_SendDataOneTable SendDataOneTable = nullptr;
  PFN_UnitDllData UnitDllData = nullptr;
  PFN_IsStatcUrlEnable IsStatcUrlEnable = nullptr;

  bool Bind(HMODULE m) {
#define STATC_BIND(n) platform::BindProc(m, #n, &n)
    STATC_BIND(SendStatc);
    STATC_BIND(SendFinished);
    STATC_BIND(SendDataOneTable);
    STATC_BIND(UnitDllData);
    STATC_BIND(IsStatcUrlEnable);
#undef STATC_BIND
    return ok();
  }
  bool ok() const {
    return SendStatc && SendFinished && SendDataOneTable && UnitDllData && IsStatcUrlEnable;
  }
};
