// Owners of Win32 resources: a move-only scoped handle over a traits type, one alias
// per kind of handle, and a scoped critical-section lock. Each owner closes what it
// holds when it goes out of scope; release() hands the handle on without closing it.
#pragma once

#include <windows.h>

#include <utility>

namespace platform {

// Traits: `Handle` the stored type, `Invalid()` the empty value, `IsValid(h)` which
// values are owned, `Close(h)` the call that gives one back.
template <class Traits>
class ScopedHandle {
 public:
  using Handle = typename Traits::Handle;

  ScopedHandle() = default;
  explicit ScopedHandle(Handle h) : handle_(h) {}
  ScopedHandle(const ScopedHandle&) = delete;
  ScopedHandle& operator=(const ScopedHandle&) = delete;
  ScopedHandle(ScopedHandle&& other) noexcept : handle_(other.release()) {}
  ScopedHandle& operator=(ScopedHandle&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  ~ScopedHandle() { reset(); }

  Handle get() const { return handle_; }
  bool valid() const { return Traits::IsValid(handle_); }
  explicit operator bool() const { return valid(); }

  // Closes what is held and takes `h`.
  void reset(Handle h = Traits::Invalid()) {
    Handle old = std::exchange(handle_, h);
    if (Traits::IsValid(old) && old != h) Traits::Close(old);
  }
  Handle release() { return std::exchange(handle_, Traits::Invalid()); }

  // For out-parameters (RegOpenKeyExW(..., key.receive())): closes what is held first.
  Handle* receive() {
    reset();
    return &handle_;
  }

 private:
  Handle handle_ = Traits::Invalid();
};

// Kernel handles: CreateFile answers INVALID_HANDLE_VALUE, most other calls null, so
// both count as empty.
struct KernelHandleTraits {
  using Handle = HANDLE;
  static Handle Invalid() { return nullptr; }
  static bool IsValid(Handle h) { return h != nullptr && h != INVALID_HANDLE_VALUE; }
  static void Close(Handle h) { ::CloseHandle(h); }
};

struct FindHandleTraits {
  using Handle = HANDLE;
  static Handle Invalid() { return INVALID_HANDLE_VALUE; }
  static bool IsValid(Handle h) { return h != nullptr && h != INVALID_HANDLE_VALUE; }
  static void Close(Handle h) { ::FindClose(h); }
};

// Predefined roots (HKEY_CURRENT_USER ...) are never closed.
struct RegKeyTraits {
  using Handle = HKEY;
  static Handle Invalid() { return nullptr; }
  static bool IsValid(Handle h) {
    return h != nullptr && (reinterpret_cast<ULONG_PTR>(h) & 0x80000000u) == 0;
  }
  static void Close(Handle h) { ::RegCloseKey(h); }
};

struct LocalMemoryTraits {
  using Handle = HLOCAL;
  static Handle Invalid() { return nullptr; }
  static bool IsValid(Handle h) { return h != nullptr; }
  static void Close(Handle h) { ::LocalFree(h); }
};

// SIDs made by AllocateAndInitializeSid.
struct SidTraits {
  using Handle = PSID;
  static Handle Invalid() { return nullptr; }
  static bool IsValid(Handle h) { return h != nullptr; }
  static void Close(Handle h) { ::FreeSid(h); }
};

// Fonts, bitmaps, brushes, pens and regions; never one selected into a DC.
template <class T>
struct GdiObjectTraits {
  using Handle = T;
  static Handle Invalid() { return nullptr; }
  static bool IsValid(Handle h) { return h != nullptr; }
  static void Close(Handle h) { ::DeleteObject(h); }
};

struct ModuleTraits {
  using Handle = HMODULE;
  static Handle Invalid() { return nullptr; }
  static bool IsValid(Handle h) { return h != nullptr; }
  static void Close(Handle h) { ::FreeLibrary(h); }
};

struct FileMappingViewTraits {
  using Handle = void*;
  static Handle Invalid() { return nullptr; }
  static bool IsValid(Handle h) { return h != nullptr; }
  static void Close(Handle h) { ::UnmapViewOfFile(h); }
};

struct IconTraits {
  using Handle = HICON;
  static Handle Invalid() { return nullptr; }
  static bool IsValid(Handle h) { return h != nullptr; }
  static void Close(Handle h) { ::DestroyIcon(h); }
};

// Cursors loaded from files (LoadImageW with LR_LOADFROMFILE); shared system cursors
// are never put in an owner.
struct CursorTraits {
  using Handle = HCURSOR;
  static Handle Invalid() { return nullptr; }
  static bool IsValid(Handle h) { return h != nullptr; }
  static void Close(Handle h) { ::DestroyCursor(h); }
};

// A menu not attached to a window; DestroyMenu takes its sub-menus with it.
struct MenuTraits {
  using Handle = HMENU;
  static Handle Invalid() { return nullptr; }
  static bool IsValid(Handle h) { return h != nullptr; }
  static void Close(Handle h) { ::DestroyMenu(h); }
};

// Memory DCs from CreateCompatibleDC (window DCs go back through ReleaseDC instead).
struct MemoryDcTraits {
  using Handle = HDC;
  static Handle Invalid() { return nullptr; }
  static bool IsValid(Handle h) { return h != nullptr; }
  static void Close(Handle h) { ::DeleteDC(h); }
};

using ScopedKernelHandle = ScopedHandle<KernelHandleTraits>;
using ScopedFindHandle = ScopedHandle<FindHandleTraits>;
using ScopedRegKey = ScopedHandle<RegKeyTraits>;
using ScopedLocalMemory = ScopedHandle<LocalMemoryTraits>;
using ScopedSid = ScopedHandle<SidTraits>;
using ScopedModule = ScopedHandle<ModuleTraits>;
using ScopedMappedView = ScopedHandle<FileMappingViewTraits>;
using ScopedIcon = ScopedHandle<IconTraits>;
using ScopedCursor = ScopedHandle<CursorTraits>;
using ScopedMenu = ScopedHandle<MenuTraits>;
using ScopedMemoryDc = ScopedHandle<MemoryDcTraits>;
using ScopedGdiObject = ScopedHandle<GdiObjectTraits<HGDIOBJ>>;
using ScopedFont = ScopedHandle<GdiObjectTraits<HFONT>>;
using ScopedBitmap = ScopedHandle<GdiObjectTraits<HBITMAP>>;
using ScopedBrush = ScopedHandle<GdiObjectTraits<HBRUSH>>;
using ScopedPen = ScopedHandle<GdiObjectTraits<HPEN>>;
using ScopedRegion = ScopedHandle<GdiObjectTraits<HRGN>>;

// A critical section that initialises and deletes itself.
class CriticalSection {
 public:
  CriticalSection() { ::InitializeCriticalSection(&section_); }
  ~CriticalSection() { ::DeleteCriticalSection(&section_); }
  CriticalSection(const CriticalSection&) = delete;
  CriticalSection& operator=(const CriticalSection&) = delete;
  void Enter() { ::EnterCriticalSection(&section_); }
  void Leave() { ::LeaveCriticalSection(&section_); }
  CRITICAL_SECTION* native() { return &section_; }

 private:
  CRITICAL_SECTION section_;
};

// Holds a critical section for its scope.
class ScopedLock {
 public:
  explicit ScopedLock(CRITICAL_SECTION* section) : section_(section) {
    ::EnterCriticalSection(section_);
  }
  explicit ScopedLock(CriticalSection& section) : ScopedLock(section.native()) {}
  ~ScopedLock() { ::LeaveCriticalSection(section_); }
  ScopedLock(const ScopedLock&) = delete;
  ScopedLock& operator=(const ScopedLock&) = delete;

 private:
  CRITICAL_SECTION* section_;
};

}  // namespace platform
