// Calls into the suite's outside components. Each call goes through a function of its
// own that is never inlined and keeps a frame pointer (outside_calls.cpp is built with
// one), so a component built with another calling convention than the one declared
// cannot leave the caller's stack unbalanced: the frame restores it on return.
#pragma once
#include "outside_components.h"

int CallCreateSignMergeObject(CreateSignMergeObjectFn create, ISignMergeObject** object);
int CallMergeInit(ISignMergeObject* object, ISignMergeCallbackW* callback,
                  const wchar_t* installFolder, const wchar_t* workFolder, const wchar_t* signs,
                  const wchar_t* fileList);
int CallMergeRelease(ISignMergeObject* object);
int CallMergePrepare(ISignMergeObject* object);
int CallMergeIsReady(ISignMergeObject* object);
int CallMergeCommit(ISignMergeObject* object);

int CallCreateModuleEx(CreateModuleExFn create, const GUID& classId, void** object);
int CallModuleCount(IModuleManager* manager, int* count);
int CallRefreshModule(IModuleManager* manager, int index);
int CallModuleRelease(IModuleManager* manager);

int CallHotFix(VAHotFixFn hotFix, int argument);
