// Stands in for the updater's exit path until Rivlox exists, with the engine's real
// self-update code. Started without /CONTINUE, it makes one self-update item for every
// file in {its folder}new\ (target: its own folder), runs the install step (which
// prepares the self-update), writes "prepared.txt" with the result and, at its exit,
// starts RivloSelf. Started with /CONTINUE (by RivloSelf), it writes its command line
// into "continued.txt" and ends.
#include <windows.h>

#include <string>

#include "checksums.h"
#include "install.h"
#include "scoped_handle.h"
#include "self_update.h"
#include "files.h"
#include "suite_paths.h"
#include "update_data.h"
#include "update_item.h"

namespace {

void WriteText(const std::wstring& path, const std::wstring& text) {
  platform::ScopedKernelHandle file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr,
                                                CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  DWORD written = 0;
  WriteFile(file.get(), text.data(), static_cast<DWORD>(text.size() * sizeof(wchar_t)), &written,
            nullptr);
}

// The arguments after the program name, as the application keeps them.
std::wstring Arguments() {
  const wchar_t* p = GetCommandLineW();
  if (*p == L'"') {
    for (++p; *p && *p != L'"'; ++p) {
    }
    if (*p) ++p;
  } else {
    while (*p && *p != L' ') ++p;
  }
  while (*p == L' ') ++p;
  return p;
}

}  // namespace

int wmain() {
  InitUpdatePaths();
  const std::wstring folder = g_szInstallDir;
  const std::wstring arguments = Arguments();
  if (arguments.compare(0, 9, L"/CONTINUE") == 0) {
    WriteText(folder + L"continued.txt", arguments);
    return 0;
  }

  ResetUpdateData();
  CopyToField(g_UpdateData.szCommandLine, arguments.c_str());
  g_UpdateData.bSelfUpdatePending = 1;
  g_UpdateItemList.selfUpdatePending = 1;
  WIN32_FIND_DATAW found;
  platform::ScopedFindHandle find(FindFirstFileW((folder + L"new\\*").c_str(), &found));
  if (find) {
    do {
      if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
      UpdateItem* item = NewUpdateItem();
      SetItemText(item->section, found.cFileName);
      SetItemText(item->FN, found.cFileName);
      SetItemText(item->LP, folder.c_str());
      item->localFile = folder + L"new\\" + found.cFileName;
      SetItemText(item->C, std::to_wstring(FileCrc32(item->localFile.c_str())).c_str());
      item->state = kItemDone;
      item->UR = 1;
      item->outdated = 1;
      item->typeMask = kTypeProgram;
      item->next = g_UpdateItemList.head;
      g_UpdateItemList.head = item;
    } while (FindNextFileW(find.get(), &found));
  }
  const int installed = InstallUpdates();
  WriteText(folder + L"prepared.txt", std::to_wstring(installed));
  // The last step of the updater's shutdown.
  StartSelfUpdater();
  ClearUpdateItemList(&g_UpdateItemList);
  return 0;
}
