// Process-wide loader of the suite's component runtime Lumo.dll: finds it through the
// machine's registry entry (or beside the program, or in the system folder), binds its
// exports by name and unloads it when the runtime says it may go.
#pragma once
#include <windows.h>

#include <string>
#include <vector>

#include "lumo_runtime.h"
#include "proc_address.h"

class ComponentRuntime {
 public:
  static constexpr int kCells = 30;

  // The record, made on first use; after it was destroyed at exit, throws
  // std::runtime_error("Dead Reference Detected").
  static ComponentRuntime* Instance();

  // 0 when the library is loaded and bound, -1 when no library could be loaded.
  int Load();

  // VQCoUninitialize's answer (0 unloads the library), or -1 when it is not bound.
  static int Uninitialize();

  // Export names in cell order; nullptr marks the two cells that are never bound.
  static const char* const kExportNames[kCells];

  // Where the library is looked for when the registry names none that loads: the
  // program's own folder, then the system folder. Full paths only.
  static std::vector<std::wstring> DefaultFallbackPaths();
  // Replaces the fall-back paths (an empty list restores the default).
  static void SetFallbackPathsForTest(const std::vector<std::wstring>& paths);
  // Runs the exit-time destruction now, or undoes it, so both states can be tested.
  static void DestroyForTest();
  static void ReviveForTest();

  VQCoCreateInstanceFn CoCreateInstance() const {
    return platform::ProcCast<VQCoCreateInstanceFn>(cells[0]);
  }
  VQCoInitializeFn CoInitialize() const { return platform::ProcCast<VQCoInitializeFn>(cells[1]); }
  VQCoUninitializeFn CoUninitialize() const {
    return platform::ProcCast<VQCoUninitializeFn>(cells[2]);
  }

  bool loaded = false;
  // Deliberately no owner: the library goes only when VQCoUninitialize allows it, and
  // the exit-time destruction of the record leaves it loaded for the runtime's threads.
  HMODULE module = nullptr;
  FARPROC cells[kCells] = {};

 private:
  ComponentRuntime() = default;
  static void DestroyAtExit();
  HMODULE LocateAndLoad();
};

// The machine-wide key whose default value names the runtime library.
extern const wchar_t kComponentRuntimeKey[];
