/*
 * Creates, copies, searches and frees the heap records of offered files, and keeps the run's list
 * that owns them through their `next` links. Once a list is filled, FinalizeUpdateList trims or
 * totals it and publishes the outcome to g_UpdateData. SkipItemInPass and IsUpdateListEmpty then
 * read the two-pass state there to decide which items count.
 */
#include "update_item.h"

#include <new>

#include "update_data.h"

UpdateItemList g_UpdateItemList{};

// Needs a constructed record that is not linked: `next` is overwritten without freeing what
// follows.
void InitUpdateItem(UpdateItem* item) {
  item->next = nullptr;
  item->section[0] = 0;
  item->FN[0] = 0;
  item->FS = 0;
  item->SFS = 0;
  item->Ver[0] = 0;
  item->versionHigh = 0;
  item->versionLow = 0;
  item->CV = 3;
  item->state = kItemNew;
  item->Rb = 0;
  item->SNR = 1;
  item->typeMask = 0;
  item->RP[0] = 0;
  item->LP[0] = 0;
  item->description.clear();
  item->AV = 0;
  item->C[0] = 0;
  item->localFile.clear();
  item->comments.clear();
  item->UR = 0;
  item->outdated = 0;
  item->include = 0;
  item->NUA = 0;
  item->ET = 2;
  item->serverFile.clear();
  item->SFN[0] = 0;
  item->FU = 0;
  item->SDF = 0;
}

UpdateItem* NewUpdateItem() {
  UpdateItem* item = new (std::nothrow) UpdateItem;
  if (item) InitUpdateItem(item);
  return item;
}

UpdateItem* CopyUpdateItem(const UpdateItem* item) {
  if (!item) return nullptr;
  UpdateItem* copy = nullptr;
  // Copying the strings can throw as well as the allocation itself; both end as null, the same
  // signal NewUpdateItem gives.
  try {
    copy = new UpdateItem(*item);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  copy->next = nullptr;
  return copy;
}

void AssignUpdateItem(UpdateItem* target, const UpdateItem* source) {
  if (!target || !source || target == source) return;
  // Saved across the assignment: taking over the source's `next` would lose the target's
  // successors and leave two lists owning the same items.
  UpdateItem* next = target->next;
  int32_t sdf = target->SDF;
  *target = *source;
  target->next = next;
  target->SDF = sdf;
}

void FreeUpdateItem(UpdateItem* item) {
  delete item;
}

void ClearUpdateItemList(UpdateItemList* list) {
  UpdateItem* item = list->head;
  // Detached first, so the list does not point at items being freed.
  list->head = nullptr;
  FreeItemChain(item);
}

void ResetUpdateItemList(UpdateItemList* list) {
  ClearUpdateItemList(list);
  list->localCopyFailed = 0;
  list->selfUpdatePending = 0;
  list->runActive = 0;
  list->NewUpdateSelfFirstFlag = 0;
  list->itemMaximum = 0;
  list->patchNoteCursor = 0;
  list->SecondUpdateMode = 0;
  list->Readme.clear();
  list->programComments.clear();
  list->indexFile.clear();
  list->progress = IndexProgressRecord{0, 0};
  // FinalizeUpdateList adds onto these totals, so they must start from zero for each run.
  for (auto& row : list->fileTypes) row.total = 0;
}

void SetFileTypeRows(UpdateItemList* list, const std::wstring& program, const std::wstring& engine,
                     const std::wstring& signature) {
  list->fileTypes[0] = FileTypeEntry{program, kTypeProgram, 0};
  list->fileTypes[1] = FileTypeEntry{engine, kTypeEngine, 0};
  list->fileTypes[2] = FileTypeEntry{signature, kTypeSignature, 0};
}

UpdateItem* FindItemByFileName(const UpdateItemList* list, const wchar_t* name) {
  return FindItemInChain(list->head, name);
}

UpdateItem* FindItemInChain(UpdateItem* head, const wchar_t* name) {
  // An empty name finds nothing, even though a fresh item has an empty FN.
  if (!name || !*name) return nullptr;
  for (UpdateItem* item = head; item; item = item->next)
    if (lstrcmpiW(item->FN, name) == 0) return item;
  return nullptr;
}

void FreeItemChain(UpdateItem* head) {
  while (head) {
    UpdateItem* next = head->next;
    FreeUpdateItem(head);
    head = next;
  }
}

bool IsUpdateListEmpty(const UpdateItemList* list) {
  // In pass 2 items with FU set do not count, in line with SkipItemInPass, so a list holding
  // nothing else is reported as empty.
  if (g_UpdateData.nTwoPassState == 2) {
    for (const UpdateItem* item = list->head; item; item = item->next)
      if (!item->FU) return false;
    return true;
  }
  return list->head == nullptr;
}

// Pass 1 takes the items with FU set and pass 2 the rest. A pending self-update overrides the
// passes and skips nothing.
bool SkipItemInPass(const UpdateItem* item) {
  if (g_UpdateItemList.selfUpdatePending) return false;
  if (g_UpdateData.nTwoPassState == 1) return !item->FU;
  if (g_UpdateData.nTwoPassState == 2) return item->FU != 0;
  return false;
}

// Each matching name is followed by a space, the last one too: mask 5 gives the program and
// signature names. `out` is emptied even when the result is false.
bool GetFileTypeNames(std::wstring* out, uint32_t mask) {
  out->clear();
  if (!g_UpdateItemList.runActive) return false;
  for (const auto& row : g_UpdateItemList.fileTypes) {
    if (row.mask & mask) {
      *out += row.name;
      *out += L' ';
    }
  }
  return true;
}

int FinalizeUpdateList(UpdateItemList* list) {
  if (list->selfUpdatePending) {
    // Only the updater's own files are fetched and installed first.
    UpdateItem** link = &list->head;
    // `link` addresses the pointer that leads to the item, so removing the head needs no special
    // case. After a removal it stays put, as it already leads to the next item.
    while (*link) {
      UpdateItem* item = *link;
      if (!item->UR) {
        *link = item->next;
        FreeUpdateItem(item);
      } else {
        link = &item->next;
      }
    }
    if (list->runActive) {
      g_UpdateData.dwTypeMask =
          list->fileTypes[0].mask | list->fileTypes[1].mask | list->fileTypes[2].mask;
    }
  } else {
    // The mask must match a row exactly, so an item with typeMask 3 is added to none. Engine items
    // of SFS 100 and 50 give that row 150 and, if alone, a run mask of 2.
    for (const UpdateItem* item = list->head; item; item = item->next)
      for (auto& row : list->fileTypes)
        if (row.mask == item->typeMask) row.total += item->SFS;
    if (list->runActive) {
      uint32_t mask = 0;
      for (const auto& row : list->fileTypes)
        if (row.total) mask |= row.mask;
      g_UpdateData.dwTypeMask = mask;
    }
  }
  g_UpdateData.bSelfUpdatePending = list->selfUpdatePending;
  g_UpdateData.strReadme = list->Readme;
  g_UpdateData.strProgramComments = list->programComments;
  // Switches the two-pass scheme off, since the trimmed list is handled in a single go.
  if (list->selfUpdatePending) g_UpdateData.nTwoPassState = 0;
  return 1;
}
