// Reading a leaf index of 5,000 item sections and judging each against an installed
// tree, without the pause between sections: each section read whole, and key by key.
// Prints items per second of both and their ratio.
#include <windows.h>

#include <cstdio>
#include <string>

#include "bench.h"
#include "checksums.h"
#include "index_file.h"
#include "suite_paths.h"
#include "update_data.h"
#include "update_item.h"

namespace {

const int kItems = 5000;

uint32_t NoTick() {
  return 0;
}
void NoSleep(DWORD) {}

bool Write(const std::wstring& path, const std::string& bytes) {
  HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  DWORD done = 0;
  BOOL ok = WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &done, nullptr);
  CloseHandle(h);
  return ok && done == bytes.size();
}

}  // namespace

int main() {
  wchar_t tmp[MAX_PATH];
  GetTempPathW(MAX_PATH, tmp);
  std::wstring root =
      std::wstring(tmp) + L"rivlo_leaf_bench_" + std::to_wstring(GetCurrentProcessId()) + L"\\";
  const std::wstring inst = root + L"inst\\", dl = root + L"dl\\";
  CreateDirectoryW(root.c_str(), nullptr);
  CreateDirectoryW(inst.c_str(), nullptr);
  CreateDirectoryW(dl.c_str(), nullptr);

  // A third of the items are current by CRC, a third outdated by their header
  // version, a third not installed.
  std::string index = "[info]\r\nc=0\r\n[COMMENT]\r\nUpdateItemCount=5000\r\n";
  for (int i = 0; i < kItems; ++i) {
    std::string fn = "file" + std::to_string(i) + ".dat";
    std::string body = "installed " + std::to_string(i);
    int cv = 3;
    uint32_t crc = Crc32Update(0, body.data(), body.size());
    if (i % 3 == 0) {
      Write(inst + std::wstring(fn.begin(), fn.end()), body);
    } else if (i % 3 == 1) {
      std::string header(148, '\0');
      header[62] = 1;  // installed 1.0.0.0; offered 2.0.0.0
      Write(inst + std::wstring(fn.begin(), fn.end()), header);
      cv = 1;
    }
    index += "[" + fn + "]\r\nFN=" + fn + "\r\nFS=" + std::to_string(body.size()) +
             "\r\nSFS=100\r\nCV=" + std::to_string(cv) +
             "\r\nVer=2.0.0.0\r\nC=" + std::to_string(crc) + "\r\nSFN=" + fn +
             ".z\r\nET=2\r\nFT=" + std::to_string(i % 3) + "\r\nComment1=note\r\n";
  }
  const std::wstring indexPath = root + L"index.txt";
  Write(indexPath, index);

  lstrcpynW(g_szInstallDir, inst.c_str(), MAX_PATH);
  lstrcpynW(g_szDownloadDir, dl.c_str(), MAX_PATH);
  SetModuleFolderOverride(inst.c_str());
  g_UpdateData.nProductFlags[0] = 1;
  g_UpdateData.nSourceMode = SOURCE_INTERNET;
  SetIndexSectionPacing(NoTick, NoSleep);

  // One run key by key takes long under Wine (every key is a profile look-up in a file
  // of 5,000 sections), so each rate comes from a single timed run.
  auto run = [&](bool byKey, size_t* outdated) {
    SetIndexItemsReadByKey(byKey);
    ClearUpdateItemList(&g_UpdateItemList);
    g_UpdateItemList.runActive = 1;
    const double start = bench::Now();
    ReadLeafIndexItems(indexPath.c_str(), 0, L"", L"bin/");
    const double seconds = bench::Now() - start;
    *outdated = 0;
    for (UpdateItem* i = g_UpdateItemList.head; i; i = i->next) ++*outdated;
    ClearUpdateItemList(&g_UpdateItemList);
    return kItems / seconds;
  };
  size_t outdated = 0, outdatedByKey = 0;
  const double bySection = run(false, &outdated);
  const double byKey = run(true, &outdatedByKey);
  SetIndexItemsReadByKey(false);
  std::printf("%-48s %14.1f items/s\n", "leaf index of 5000 sections, by section", bySection);
  std::printf("%-48s %14.1f items/s\n", "leaf index of 5000 sections, key by key", byKey);
  std::printf("%-48s %14.1f\n", "ratio (section / key by key)", bySection / byKey);
  std::printf("%-48s %14zu\n", "outdated items", outdated);
  if (outdatedByKey != outdated) return 1;

  WIN32_FIND_DATAW d;
  for (const std::wstring& folder : {inst, dl + L"bin\\", dl}) {
    HANDLE h = FindFirstFileW((folder + L"*").c_str(), &d);
    if (h != INVALID_HANDLE_VALUE) {
      do {
        if (!(d.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
          DeleteFileW((folder + d.cFileName).c_str());
      } while (FindNextFileW(h, &d));
      FindClose(h);
    }
    RemoveDirectoryW(folder.c_str());
  }
  DeleteFileW(indexPath.c_str());
  RemoveDirectoryW(root.c_str());
  // Items 1, 2 mod 3 are outdated.
  return outdated == size_t(kItems - (kItems + 2) / 3) ? 0 : 1;
}
