// Test controls of the Lumo.dll double, beside the runtime's own exports. A test that
// scripts the double loads it first itself (pinning it), sets what it needs, and then
// lets the component runtime load the same module.
#pragma once
#include <windows.h>

#include <cstdint>

extern "C" {
typedef void(__stdcall* LumoTestResetFn)(void);
// VQCoInitialize's answer (default 0).
typedef void(__stdcall* LumoTestSetInitResultFn)(int result);
// enabled = 0 restores the counting answer of VQCoUninitialize.
typedef void(__stdcall* LumoTestSetUninitResultFn)(int enabled, int result);
// A negative hr makes VQCoCreateInstance refuse that class with it; 0 allows it again.
typedef void(__stdcall* LumoTestFailCreateFn)(const GUID* classId, int hr);
typedef void(__stdcall* LumoTestSetBindResultFn)(int result);
typedef void(__stdcall* LumoTestSetPipeInstancesFn)(int instances);
typedef int(__stdcall* LumoTestCountFn)(void);
// Copies the last name given to IPipeRpcServer::Bind; returns the mode passed with it.
typedef int(__stdcall* LumoTestLastBindFn)(wchar_t* name, int capacity);
// Calls the advised INotifyCallback on a thread of its own and returns its result
// (-1 without a callback).
typedef int(__stdcall* LumoTestFireNotifyFn)(int type, int id, const uint8_t* payload,
                                             uint32_t length);
// The index-th INotifyService::Reply: its id and bytes; returns the length or -1.
typedef int(__stdcall* LumoTestGetReplyFn)(int index, int* id, uint8_t* buffer, uint32_t capacity);
typedef uint32_t(__stdcall* LumoTestAdviseMaskFn)(void);
typedef void(__stdcall* LumoTestSetMsnFn)(int available, int due);
// The last IMsnComponent::SetOption; returns 0 when none was made.
typedef int(__stdcall* LumoTestGetMsnOptionFn)(wchar_t* name, int nameCapacity, wchar_t* value,
                                               int valueCapacity);
}

// Counters read through LumoTestCountFn:
//   LumoTest_InitCount, LumoTest_LiveObjects, LumoTest_UninitCalls, LumoTest_PipeCalls,
//   LumoTest_ReplyCount
