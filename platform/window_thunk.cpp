/*
 * Hands out small pieces of 32-bit x86 code that serve as window procedures and put an object
 * pointer where the window handle was passed. Slots come from chunks of two pages, code and data;
 * the code is written once, and binding changes only the data it reads. Allocate must take a slot
 * before it can be bound, and Free or Park gives it up. The pool lock guards the chunk list and
 * the search for a free slot.
 */
#include "window_thunk.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

#include "scoped_handle.h"

namespace platform {

namespace {

const size_t kPage = 4096;
const size_t kCodeSize = 32;
// 4096 / 32 gives 128 slots a chunk; their data, 8 bytes each in a 32-bit process, fits the second
// page.
const size_t kSlotsPerChunk = kPage / kCodeSize;

// Volatile because the generated code reads these cells, which the compiler cannot see.
struct SlotData {
  void* volatile object;
  void* volatile target;
};

}  // namespace

struct Chunk;

// A free slot can be handed out again; an orphan still counts as used, but Allocate passes it
// over.
enum class SlotState { kFree, kInUse, kOrphan };

struct WindowThunk::Slot {
  Chunk* chunk;
  size_t index;
  SlotState state;
};

struct Chunk {
  unsigned char* code;  // read-and-execute once written
  SlotData* data;       // the page after the code page
  WindowThunk::Slot* slots;
  Chunk* next;
};

namespace {

CriticalSection& PoolLock() {
  static CriticalSection lock;
  return lock;
}

Chunk* g_chunks = nullptr;

// Lowest byte first, as x86 expects: 0x12345678 becomes 78 56 34 12.
void PutLe32(unsigned char* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

// Each slot's code: mov eax,[object]; mov ecx,[target]; mov [esp+4],eax; jmp ecx.
void WriteSlotCode(unsigned char* code, SlotData* data) {
  // The instructions take 5 + 6 + 6 = 17 bytes; the filler covers the other 15.
  std::memset(code, 0xCC, kCodeSize);
  code[0] = 0xA1;
  PutLe32(code + 1, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&data->object)));
  code[5] = 0x8B;
  code[6] = 0x0D;
  PutLe32(code + 7, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&data->target)));
  const unsigned char tail[] = {0x89, 0x44, 0x24, 0x04, 0xFF, 0xE1};
  std::memcpy(code + 11, tail, sizeof(tail));
}

struct PagesFree {
  void operator()(unsigned char* pages) const { ::VirtualFree(pages, 0, MEM_RELEASE); }
};

// Chunks live as long as the process: windows may call their slots until the very end.
Chunk* NewChunk() {
  std::unique_ptr<unsigned char, PagesFree> pages(
      static_cast<unsigned char*>(::VirtualAlloc(nullptr, 2 * kPage, MEM_COMMIT, PAGE_READWRITE)));
  std::unique_ptr<Chunk> chunk(new (std::nothrow) Chunk);
  std::unique_ptr<WindowThunk::Slot[]> slots(new (std::nothrow) WindowThunk::Slot[kSlotsPerChunk]);
  // An early return frees whatever was obtained, as ownership is released only after the last step
  // that can fail.
  if (!pages || !chunk || !slots) return nullptr;
  unsigned char* code = pages.get();
  chunk->code = code;
  chunk->data = reinterpret_cast<SlotData*>(code + kPage);
  chunk->next = nullptr;
  for (size_t i = 0; i < kSlotsPerChunk; ++i) {
    WriteSlotCode(code + i * kCodeSize, &chunk->data[i]);
    slots[i] = {chunk.get(), i, SlotState::kFree};
  }
  // The code must be complete by now, since its page loses write access.
  DWORD old = 0;
  if (!::VirtualProtect(code, kPage, PAGE_EXECUTE_READ, &old)) return nullptr;
  ::FlushInstructionCache(::GetCurrentProcess(), code, kPage);
  chunk->slots = slots.release();
  pages.release();
  return chunk.release();
}

// A thunk called while no object is bound (never expected) answers like an empty
// procedure rather than jumping through a null pointer.
LRESULT CALLBACK UnboundProc(void*, UINT, WPARAM, LPARAM) {
  return 0;
}

}  // namespace

bool WindowThunk::Allocate() {
  if (slot_) return true;
  ScopedLock lock(PoolLock());
  for (Chunk* c = g_chunks; c; c = c->next) {
    for (size_t i = 0; i < kSlotsPerChunk; ++i) {
      if (c->slots[i].state == SlotState::kFree) {
        slot_ = &c->slots[i];
        break;
      }
    }
    if (slot_) break;
  }
  if (!slot_) {
    Chunk* c = NewChunk();
    if (!c) {
      ::SetLastError(ERROR_OUTOFMEMORY);
      return false;
    }
    c->next = g_chunks;
    g_chunks = c;
    slot_ = &c->slots[0];
  }
  slot_->state = SlotState::kInUse;
  SlotData& d = slot_->chunk->data[slot_->index];
  d.object = nullptr;
  d.target = AddressOf(&UnboundProc);
  return true;
}

// Takes no lock itself; OrphanAddress calls it with the pool lock held.
void WindowThunk::BindAddress(void* object, void* target) {
  if (!slot_) return;
  SlotData& d = slot_->chunk->data[slot_->index];
  d.target = target;
  d.object = object;
}

void* WindowThunk::code() const {
  return slot_ ? slot_->chunk->code + slot_->index * kCodeSize : nullptr;
}

// Call this only once nothing can call the code any more, because a later Allocate may give the
// slot to another object.
void WindowThunk::Free() {
  if (!slot_) return;
  ScopedLock lock(PoolLock());
  SlotData& d = slot_->chunk->data[slot_->index];
  d.object = nullptr;
  d.target = AddressOf(&UnboundProc);
  slot_->state = SlotState::kFree;
  slot_ = nullptr;
}

// Leaves slot_ set, so code() still works and a later Free can reclaim the slot. Park drops slot_
// as well, which makes the orphan permanent.
void WindowThunk::OrphanAddress(void* object, void* target) {
  if (!slot_) return;
  ScopedLock lock(PoolLock());
  BindAddress(object, target);
  slot_->state = SlotState::kOrphan;
}

void WindowThunk::Park() {
  if (!slot_) return;
  OrphanAddress(nullptr, AddressOf(&UnboundProc));
  slot_ = nullptr;  // not freed: the window may call it as long as it lives
}

size_t WindowThunk::SlotsInUse() {
  ScopedLock lock(PoolLock());
  size_t n = 0;
  for (Chunk* c = g_chunks; c; c = c->next) {
    for (size_t i = 0; i < kSlotsPerChunk; ++i) n += c->slots[i].state != SlotState::kFree;
  }
  return n;
}

// Maps a procedure address back to its bound object. An address outside the pool or in an orphaned
// slot gives null.
void* WindowThunk::ObjectOf(const void* proc) {
  auto address = reinterpret_cast<uintptr_t>(proc);
  if (!address) return nullptr;
  ScopedLock lock(PoolLock());
  for (Chunk* c = g_chunks; c; c = c->next) {
    auto base = reinterpret_cast<uintptr_t>(c->code);
    // Only the start of a slot counts: base + 64 is slot 2, base + 70 is none.
    if (address < base || address >= base + kPage || (address - base) % kCodeSize != 0) continue;
    size_t index = (address - base) / kCodeSize;
    return c->slots[index].state == SlotState::kInUse ? c->data[index].object : nullptr;
  }
  return nullptr;
}

}  // namespace platform
