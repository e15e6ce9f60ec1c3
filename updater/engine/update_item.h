// Update items read from index files and the run's item list.
#pragma once
#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>

// Item states.
enum : int32_t {
  kItemNew = 0,  // to be fetched
  kItemDownloading = 1,
  kItemFailed = 2,  // a local copy failed its checksum
  kItemDone = 3,    // a verified copy is in the download folder
};

// File-type masks.
enum : uint32_t { kTypeProgram = 1, kTypeEngine = 2, kTypeSignature = 4 };

// One offered file. Heap record, singly linked, owned by the list that holds it.
struct UpdateItem {
  UpdateItem* next;
  wchar_t section[100];
  wchar_t FN[260];
  uint32_t FS;
  uint32_t SFS;
  wchar_t Ver[20];
  uint32_t versionHigh;
  uint32_t versionLow;
  int32_t CV;
  int32_t state;
  int32_t Rb;
  int32_t SNR;
  uint32_t typeMask;
  wchar_t RP[260];
  wchar_t LP[260];
  std::wstring description;
  int32_t AV;
  wchar_t C[20];
  std::wstring localFile;
  std::wstring comments;
  int32_t UR;
  int32_t outdated;
  int32_t include;
  int32_t NUA;
  int32_t ET;
  std::wstring serverFile;
  wchar_t SFN[260];
  int32_t FU;
  int32_t SDF;
};

struct FileTypeEntry {
  std::wstring name;
  uint32_t mask;
  uint32_t total;  // summed SFS of the run's items of this type
};

// {phase, item count}, the record whose address goes with WM_INDEX_PROGRESS.
struct IndexProgressRecord {
  int phase;
  unsigned count;
};

const UINT WM_INDEX_PROGRESS = 0x453;

struct UpdateItemList {
  UpdateItem* head;
  int32_t localCopyFailed;
  int32_t selfUpdatePending;
  int32_t runActive;
  int32_t NewUpdateSelfFirstFlag;
  int32_t itemMaximum;
  int32_t patchNoteCursor;
  int32_t SecondUpdateMode;
  std::wstring Readme;
  std::wstring programComments;
  std::wstring indexFile;
  IndexProgressRecord progress;
  HWND progressWindow;
  HANDLE pauseEvent;  // the page owns it and clears this copy when it closes it
  FileTypeEntry fileTypes[3];
};

extern UpdateItemList g_UpdateItemList;

// A new record, initialised (InitUpdateItem); none when memory runs out.
UpdateItem* NewUpdateItem();
void InitUpdateItem(UpdateItem* item);
UpdateItem* CopyUpdateItem(const UpdateItem* item);
// Every field except SDF, which keeps the target's value. `next` is kept too.
void AssignUpdateItem(UpdateItem* target, const UpdateItem* source);
void FreeUpdateItem(UpdateItem* item);
void ClearUpdateItemList(UpdateItemList* list);

// Owns an item until it joins a list (release() it onto the list's head).
struct UpdateItemDeleter {
  void operator()(UpdateItem* item) const { FreeUpdateItem(item); }
};
using UpdateItemOwner = std::unique_ptr<UpdateItem, UpdateItemDeleter>;

// Frees the items and resets the run fields, leaving the handles and file-type
// names alone.
void ResetUpdateItemList(UpdateItemList* list);

// Fills the three file-type rows (program 1, engine 2, signature 4) with totals 0.
void SetFileTypeRows(UpdateItemList* list, const std::wstring& program, const std::wstring& engine,
                     const std::wstring& signature);

UpdateItem* FindItemByFileName(const UpdateItemList* list, const wchar_t* name);
// The first item of a chain whose FN is `name` (letter case ignored).
UpdateItem* FindItemInChain(UpdateItem* head, const wchar_t* name);
// Frees every item of a chain.
void FreeItemChain(UpdateItem* head);
bool IsUpdateListEmpty(const UpdateItemList* list);
bool SkipItemInPass(const UpdateItem* item);
bool GetFileTypeNames(std::wstring* out, uint32_t mask);
int FinalizeUpdateList(UpdateItemList* list);

// Bounded copy into a fixed text field (cut, always NUL-terminated).
template <size_t N>
inline void SetItemText(wchar_t (&field)[N], const wchar_t* text) {
  lstrcpynW(field, text ? text : L"", static_cast<int>(N));
}
