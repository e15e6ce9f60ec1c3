/*
 * Walks a local index tree depth first and hands its leaves to ReadLeafIndex, which fills the
 * shared item list. A node with no positive child count is a leaf; otherwise its p{n} children are
 * visited in ascending order. In the ordinary tree the top node reads the control section before
 * any leaf and finishes the list afterwards, while the engine tree does neither.
 */
#include "index_walk.h"

#include <windows.h>

#include <cstdio>
#include <string>

#include "index_file.h"
#include "files.h"
#include "update_item.h"

namespace {

int Walk(const std::wstring& root, const std::wstring& parent, const std::wstring& folder, bool top,
         bool engine, int* lastLeafResult) {
  const std::wstring relative = parent + folder;
  const std::wstring nodeFolder = root + relative;
  const std::wstring file = nodeFolder + (top && engine ? L"indexengine.txt" : L"index.txt");
  if (top && !engine) ReadIndexControlSection(file.c_str());

  int result = 0;
  int c = GetIndexChildCount(file.c_str());
  if (c <= 0) {
    result = ReadLeafIndex(file.c_str(), relative.c_str());
    if (lastLeafResult) *lastLeafResult = result;
  } else {
    // Under "lang/" or "oem/" only the child matching the resolved folder is followed. The engine
    // walk treats these nodes as plain and takes all children.
    const int kind = engine ? kIndexFolderPlain : ClassifyIndexFolder(folder.c_str());
    std::wstring wanted;
    if (kind != kIndexFolderPlain) ResolveIndexFolder(kind, &wanted);
    const int slots = GetIndexChildSlots(file.c_str(), c);
    for (int n = 0; n < slots; ++n) {
      wchar_t key[16], child[260];
      _snwprintf(key, 16, L"p%d", n);
      key[15] = 0;
      GetPrivateProfileStringW(L"info", key, L"", child, 260, file.c_str());
      // An accepted child lies deeper than its node, and the length test below reserves 9
      // characters for index.txt, so the recursion must end.
      if (!IsFollowableIndexChild(nodeFolder, child)) continue;
      if (kind != kIndexFolderPlain && lstrcmpiW(child, wanted.c_str()) != 0) continue;
      // The profile functions read no longer paths.
      if (nodeFolder.size() + wcslen(child) + 9 >= MAX_PATH) continue;
      // The child's result is dropped; leaf results reach the caller only through lastLeafResult.
      Walk(root, relative, child, false, engine, lastLeafResult);
    }
  }
  if (top && !engine) FinalizeUpdateList(&g_UpdateItemList);
  return result;
}

std::wstring RootOf(const wchar_t* root) {
  std::wstring r = root ? root : L"";
  AddTrailingBackslash(r);
  return r;
}

}  // namespace

int LoadLocalIndexTree(const wchar_t* root, const wchar_t* parent, const wchar_t* folder, bool top,
                       int* lastLeafResult) {
  return Walk(RootOf(root), parent ? parent : L"", folder ? folder : L"", top, false,
              lastLeafResult);
}

int LoadLocalEngineIndexTree(const wchar_t* root, const wchar_t* parent, const wchar_t* folder,
                             bool top, int* lastLeafResult) {
  return Walk(RootOf(root), parent ? parent : L"", folder ? folder : L"", top, true,
              lastLeafResult);
}
