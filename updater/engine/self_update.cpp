/*
 * Prepares a list of verified files and a helper program on disk, then starts that helper as a
 * separate process. PrepareSelfUpdate must come first: it writes source and target pairs plus the
 * restart values into the list, flushes it, writes the helper and finally sets bSelfUpdaterReady
 * in g_UpdateData. StartSelfUpdater relies on that flag alone and builds the same helper path from
 * SelfUpdateFolder.
 */
#include "self_update.h"

#include <vector>

#include "checksums.h"
#include "rivloself_image.h"
#include "scoped_handle.h"
#include "files.h"
#include "suite_paths.h"
#include "update_data.h"
#include "update_item.h"
#include "update_log.h"

namespace {

const unsigned kTextSelfUpdateFiles = 332;  // "优先自更新以下文件："

// RivloSelf reads every path value into 260 characters.
const size_t kHelperPathChars = 259;

const wchar_t kListSection[] = L"UpdateSelf";

// The list has one section; the key names written here are the interface to the helper.
bool WriteValue(const std::wstring& key, const std::wstring& value, const std::wstring& list) {
  return WritePrivateProfileStringW(kListSection, key.c_str(), value.c_str(), list.c_str()) != 0;
}

// A new, empty UTF-16LE file: the profile functions then keep the list Unicode, so
// paths outside the ANSI code page reach the helper as they are.
bool CreateUnicodeList(const std::wstring& path) {
  // CREATE_NEW depends on the old list being gone. The handle shares nothing, so it has to be
  // closed, as happens on return, before the profile functions can open the file.
  platform::ScopedKernelHandle file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                                FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return false;
  const unsigned char bom[2] = {0xFF, 0xFE};
  DWORD written = 0;
  return WriteFile(file.get(), bom, sizeof(bom), &written, nullptr) && written == sizeof(bom);
}

}  // namespace

std::wstring SelfUpdateFolder() {
  std::wstring folder = g_szInstallDir;
  AddTrailingBackslash(folder);
  return folder + L"VUpdate\\";
}

// The ready flag is cleared first and set last, so an early return leaves StartSelfUpdater
// inactive even if a partial list stays on disk.
bool PrepareSelfUpdate() {
  UpdateData& d = g_UpdateData;
  d.bSelfUpdaterReady = 0;
  if (!d.bSelfUpdatePending || d.bDownloadFailed) return false;
  std::wstring message = GetLogText(kTextSelfUpdateFiles);

  // Always the program's own folder: a local source may be read-only or the user's,
  // and the start-up clean-up looks only here.
  const std::wstring folder = SelfUpdateFolder();
  // The result is not tested: if the folder is missing, creating the list below fails and ends the
  // preparation.
  CreateDirectoryPath(folder.c_str());
  const std::wstring list = folder + L"Update.inf";
  // An old list that stays would hand its stale pairs to the helper.
  if (GetFileAttributesW(list.c_str()) != INVALID_FILE_ATTRIBUTES && !DeleteFileW(list.c_str()))
    return false;
  if (!CreateUnicodeList(list)) return false;

  int n = 0;
  // Numbering starts at 0 without gaps, since one unfit item abandons the whole list. The CRC is
  // computed again on the file that the helper will be told to copy.
  for (const UpdateItem* item = g_UpdateItemList.head; item; item = item->next, ++n) {
    if (item->state != kItemDone || !CheckFileCrc32(ParseCrcText(item->C), item->localFile.c_str()))
      return false;
    // Joined without adding a separator, so LP must already end with one.
    const std::wstring target = std::wstring(item->LP) + item->FN;
    // A longer value would reach the helper cut, naming another file.
    if (item->localFile.size() > kHelperPathChars || target.size() > kHelperPathChars) return false;
    const std::wstring number = std::to_wstring(n);
    if (!WriteValue(L"SrcFile" + number, item->localFile, list) ||
        !WriteValue(L"DesFile" + number, target, list))
      return false;
    if (item->UR) message += std::wstring(item->FN) + L"  ";
  }
  if (d.nSourceMode == SOURCE_LOCAL_FOLDER) WriteLog(message);

  std::wstring name;
  // The running executable's own name is used, so a renamed program is still found; its folder is
  // taken from g_szInstallDir.
  if (!GetModuleFileNamePart(&name)) return false;
  std::wstring program = g_szInstallDir;
  AddTrailingBackslash(program);
  program += name;
  if (program.size() > kHelperPathChars) return false;
  if (!WriteValue(L"Parameter", std::wstring(L"/CONTINUE ") + d.szCommandLine, list) ||
      !WriteValue(L"FullPathName", program, list))
    return false;
  // Without the flush the helper could read a list still held in the profile cache. The call
  // returns zero when it flushes, so its result says nothing about success.
  WritePrivateProfileStringW(nullptr, nullptr, nullptr, list.c_str());  // flush

  if (!WriteSelfUpdater((folder + L"RivloSelf.DAT").c_str())) return false;
  d.bSelfUpdaterReady = 1;
  return true;
}

bool WriteSelfUpdater(const wchar_t* path) {
  if (!path) return false;
  const size_t size = RivloSelfImageSize();
  // WriteFile takes a 32-bit length; a larger image would be cut by the cast below.
  if (size == 0 || size > 0xFFFFFFFFu) return false;
  platform::ScopedKernelHandle file(
      CreateFileW(path, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                  FILE_ATTRIBUTE_NORMAL | FILE_ATTRIBUTE_ARCHIVE, nullptr));
  if (!file) return false;
  DWORD written = 0;
  return WriteFile(file.get(), RivloSelfImageBytes(), static_cast<DWORD>(size), &written,
                   nullptr) &&
         written == size;
}

bool StartSelfUpdater() {
  if (!g_UpdateData.bSelfUpdaterReady) return false;
  // Quoted because the folder may contain blanks and, with no application name given,
  // CreateProcessW takes the program from the command line. The .DAT extension does not matter to
  // it.
  const std::wstring quoted = L"\"" + SelfUpdateFolder() + L"RivloSelf.DAT\"";
  // CreateProcessW may modify the command line, so it needs a writable, terminated buffer.
  std::vector<wchar_t> commandLine(quoted.begin(), quoted.end());
  commandLine.push_back(0);
  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  // Hands the updater's own start-up settings, such as the window state, on to the helper.
  GetStartupInfoW(&startup);
  PROCESS_INFORMATION process = {};
  if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, NORMAL_PRIORITY_CLASS,
                      nullptr, nullptr, &startup, &process))
    return false;
  // Closing both handles does not end the helper; it runs on after the updater exits.
  platform::ScopedKernelHandle thread(process.hThread), handle(process.hProcess);
  return true;
}

bool GetModuleFileNamePart(std::wstring* name) {
  if (!name) return false;
  std::vector<wchar_t> path(MAX_PATH);
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (n == 0) return false;
    // A truncated path returns the buffer size itself, so only a smaller n means the path is
    // complete. Otherwise the buffer doubles, 260 to 520 and so on.
    if (n < path.size()) {
      const std::wstring full(path.data(), n);
      const size_t slash = full.find_last_of(L'\\');
      *name = slash == std::wstring::npos ? full : full.substr(slash + 1);
      return !name->empty();
    }
    path.resize(path.size() * 2);
  }
}
