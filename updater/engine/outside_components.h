// The binary interfaces of the suite's components that the updater loads but does not
// build: the signature-package merge library VQGMerge.DLL (its merge object and the
// callback the updater hands it), the module manager vdevmgr.dll and the hot-fix module
// VAHotFix.VHF. Their doubles in the tests are built from this header too.
//
// Every slot and export uses RIVLO_OUTSIDE_CALL, so a change of calling convention is
// this one line. The interfaces declare no destructors (GCC's virtual destructors take
// two slots), and the exports are found by their undecorated names.
#pragma once
#include <windows.h>

#define RIVLO_OUTSIDE_CALL __stdcall

// The callback the merge library calls during Init and Prepare.
struct ISignMergeCallbackW {
  virtual int RIVLO_OUTSIDE_CALL OnRequiredFile(const wchar_t* name, int a, int b) = 0;
  virtual int RIVLO_OUTSIDE_CALL OnAvailableFile(const wchar_t* name, int a,
                                                 const wchar_t* path) = 0;
  virtual int RIVLO_OUTSIDE_CALL OnFileName(const wchar_t* name) = 0;
  virtual int RIVLO_OUTSIDE_CALL OnOther(int a, int b) = 0;
};

// The merge object: seven slots, the first two not called by the updater.
struct ISignMergeObject {
  virtual int RIVLO_OUTSIDE_CALL Reserved0() = 0;
  virtual int RIVLO_OUTSIDE_CALL Reserved1() = 0;
  // 0 on success. `signs` and `fileList` are null when the files do not exist.
  virtual int RIVLO_OUTSIDE_CALL Init(ISignMergeCallbackW* callback, const wchar_t* installFolder,
                                      const wchar_t* workFolder, int zero, const wchar_t* signs,
                                      const wchar_t* fileList) = 0;
  virtual int RIVLO_OUTSIDE_CALL Release() = 0;
  virtual int RIVLO_OUTSIDE_CALL Prepare() = 0;  // 0 on success
  virtual int RIVLO_OUTSIDE_CALL IsReady() = 0;  // 0 when the merge is ready
  virtual int RIVLO_OUTSIDE_CALL Commit() = 0;
};

// VQGMerge.DLL: makes the merge object.
typedef int(RIVLO_OUTSIDE_CALL* CreateSignMergeObjectFn)(ISignMergeObject** object);
constexpr char kCreateSignMergeObjectExport[] = "CreateWithRemoveSignMergeObj";

// The module manager object of vdevmgr.dll: nine slots, of which the updater calls the
// first (module count), the third (refresh one module) and the ninth (release).
struct IModuleManager {
  virtual int RIVLO_OUTSIDE_CALL GetModuleCount(int* count) = 0;
  virtual int RIVLO_OUTSIDE_CALL Reserved1() = 0;
  virtual int RIVLO_OUTSIDE_CALL RefreshModule(int index, int flags) = 0;
  virtual int RIVLO_OUTSIDE_CALL Reserved3() = 0;
  virtual int RIVLO_OUTSIDE_CALL Reserved4() = 0;
  virtual int RIVLO_OUTSIDE_CALL Reserved5() = 0;
  virtual int RIVLO_OUTSIDE_CALL Reserved6() = 0;
  virtual int RIVLO_OUTSIDE_CALL Reserved7() = 0;
  virtual int RIVLO_OUTSIDE_CALL Release() = 0;
};

// vdevmgr.dll: makes a module object for a class id passed by value; negative fails.
typedef int(RIVLO_OUTSIDE_CALL* CreateModuleExFn)(GUID classId, void** object);
constexpr char kCreateModuleExExport[] = "CreateModuleEx";
// {3821ED46-F746-4179-B4AF-875693BD0C26}
constexpr GUID kModuleManagerClassId = {
    0x3821ED46, 0xF746, 0x4179, {0xB4, 0xAF, 0x87, 0x56, 0x93, 0xBD, 0x0C, 0x26}};

// VAHotFix.VHF: runs the hot fix; non-zero means it ran.
typedef int(RIVLO_OUTSIDE_CALL* VAHotFixFn)(int argument);
constexpr char kVAHotFixExport[] = "VAHotFix";

// File names in the install folder.
constexpr wchar_t kSignMergeLibraryName[] = L"VQGMerge.DLL";
constexpr wchar_t kModuleManagerLibraryName[] = L"vdevmgr.dll";
constexpr wchar_t kHotFixModuleName[] = L"VAHotFix.VHF";
