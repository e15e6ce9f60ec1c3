/*
 * Forwards calls to the loaded components, one function per export or virtual slot. Each passes
 * its arguments on and returns the component's own result, whose meaning differs from call to
 * call. No pointer is checked here, so the caller must have a valid function or object first.
 */
#include "outside_calls.h"

// Built with -fno-omit-frame-pointer (see CMakeLists.txt).
#define OUTSIDE_CALL_WRAPPER __attribute__((noinline))

OUTSIDE_CALL_WRAPPER int CallCreateSignMergeObject(CreateSignMergeObjectFn create,
                                                   ISignMergeObject** object) {
  return create(object);
}

OUTSIDE_CALL_WRAPPER int CallMergeInit(ISignMergeObject* object, ISignMergeCallbackW* callback,
                                       const wchar_t* installFolder, const wchar_t* workFolder,
                                       const wchar_t* signs, const wchar_t* fileList) {
  // The fourth argument is fixed at 0 here, so callers cannot choose it.
  return object->Init(callback, installFolder, workFolder, 0, signs, fileList);
}

OUTSIDE_CALL_WRAPPER int CallMergeRelease(ISignMergeObject* object) {
  return object->Release();
}

OUTSIDE_CALL_WRAPPER int CallMergePrepare(ISignMergeObject* object) {
  return object->Prepare();
}

OUTSIDE_CALL_WRAPPER int CallMergeIsReady(ISignMergeObject* object) {
  return object->IsReady();
}

OUTSIDE_CALL_WRAPPER int CallMergeCommit(ISignMergeObject* object) {
  return object->Commit();
}

OUTSIDE_CALL_WRAPPER int CallCreateModuleEx(CreateModuleExFn create, const GUID& classId,
                                            void** object) {
  // `classId` arrives by reference but is copied for this call, as the export takes the GUID by
  // value.
  return create(classId, object);
}

OUTSIDE_CALL_WRAPPER int CallModuleCount(IModuleManager* manager, int* count) {
  return manager->GetModuleCount(count);
}

OUTSIDE_CALL_WRAPPER int CallRefreshModule(IModuleManager* manager, int index) {
  // The flags are fixed at 0; `index` is passed on without a check against the module count.
  return manager->RefreshModule(index, 0);
}

OUTSIDE_CALL_WRAPPER int CallModuleRelease(IModuleManager* manager) {
  return manager->Release();
}

OUTSIDE_CALL_WRAPPER int CallHotFix(VAHotFixFn hotFix, int argument) {
  return hotFix(argument);
}
