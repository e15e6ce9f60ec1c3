/*
 * Turns INI-style index files into the linked list of update items the run works on, and answers
 * the tree walk's questions about child counts, folder names and digests. ReadLeafIndex passes a
 * leaf to ReadLeafIndexItems, which sends its item sections through ProcessIndexItem: keys are
 * read, paths fixed, CompareItemVersion decides, and an outdated item is linked. Results meet in
 * g_UpdateItemList and settings come from g_UpdateData. The run must be active before a leaf is
 * read, and ReadIndexControlSection must have stored the index path before ReadNextPatchNote can
 * find a note.
 */
#include "index_file.h"

#include <windows.h>
#include <shlwapi.h>

#include <cstdio>
#include <cwchar>
#include <memory>
#include <new>
#include <vector>

#include "base64.h"
#include "checksums.h"
#include "decode.h"
#include "md5.h"
#include "path_macros.h"
#include "files.h"
#include "system.h"
#include "suite_paths.h"
#include "update_data.h"
#include "update_item.h"
#include "profile_section.h"
#include "update_log.h"
#include "version_compare.h"

namespace {

// Language texts.
const unsigned kTextCrcValidationFail = 407;
const unsigned kTextBinListDecoded = 402;
const unsigned kTextLocalIndexError = 44;
const unsigned kTextIndexError = 74;
const unsigned kTextProgramFile = 416;
const unsigned kTextProgramFileAv1 = 417;
const unsigned kTextProgramFileAv2 = 418;
const unsigned kTextEngineFile = 419;
const unsigned kTextSignatureFile = 420;

ClockTickSource g_tickSource = nullptr;
SectionSleeper g_sleeper = nullptr;

int GetInt(const wchar_t* section, const wchar_t* key, int def, const wchar_t* path) {
  return static_cast<int>(GetPrivateProfileIntW(section, key, def, path));
}

// N is deduced from the array, so the size given to the API matches the buffer. A longer value is
// cut to N - 1 characters and still terminated.
template <size_t N>
void GetText(const wchar_t* section, const wchar_t* key, const wchar_t* def, wchar_t (&out)[N],
             const wchar_t* path) {
  GetPrivateProfileStringW(section, key, def, out, static_cast<DWORD>(N), path);
}

// An empty part counts as not contained, so an edition folder that came back empty does not match
// a path.
bool ContainsNoCase(const std::wstring& text, const std::wstring& part) {
  return !part.empty() && StrStrIW(text.c_str(), part.c_str()) != nullptr;
}

// Folds only A to Z, which keeps the result independent of the locale. That is enough for the
// "bin" and "lang" search in ReadLeafIndexItems.
std::wstring Lower(std::wstring s) {
  for (auto& c : s)
    if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
  return s;
}

// TRV#####.DAT, TRV#####.UPD (five digits) and VAExtend.DAT keep their comments.
bool IsSignatureFileName(const wchar_t* fn) {
  if (lstrcmpiW(fn, L"VAExtend.DAT") == 0) return true;
  // Twelve is 3 letters, 5 digits and 4 characters of extension. Testing the length first keeps
  // the indexing below inside the name; TRV123.DAT has 10 characters and stops here.
  if (wcslen(fn) != 12 || _wcsnicmp(fn, L"TRV", 3) != 0) return false;
  for (int i = 3; i < 8; ++i)
    if (fn[i] < L'0' || fn[i] > L'9') return false;
  return _wcsicmp(fn + 8, L".DAT") == 0 || _wcsicmp(fn + 8, L".UPD") == 0;
}

// The file type wins over `av`, which has a say only for files that are neither engine nor
// signature.
unsigned DescriptionText(int ft, int av) {
  if (ft == 1) return kTextEngineFile;
  if (ft == 2) return kTextSignatureFile;
  if (av == 1) return kTextProgramFileAv1;
  if (av == 2) return kTextProgramFileAv2;
  return kTextProgramFile;
}

// The trailing separator is kept. A path without one yields an empty folder.
std::wstring FolderOf(const std::wstring& path) {
  size_t cut = path.find_last_of(L"\\/");
  return cut == std::wstring::npos ? std::wstring() : path.substr(0, cut + 1);
}

std::wstring InstallFile(const wchar_t* name) {
  std::wstring p = g_szInstallDir;
  AddTrailingBackslash(p);
  return p + name;
}

// The server-side download filter: decodes the list into the INI file when the
// edition's or the general list file exists.
bool PrepareDownloadFilter() {
  wchar_t edition[16];
  // The mask clears bits 24 to 27, so 0x01000031 names the folder 0x00000031. The text is 10
  // characters long and fits.
  _snwprintf(edition, 16, L"0x%08x", ReadTrvpeVersionType() & 0xF0FFFFFFu);
  edition[15] = 0;
  // Order is precedence: the edition's own list is tried first and the general one is used only
  // when that file is missing.
  std::wstring datFiles[2] = {InstallFile(L"oem\\") + edition + L"\\binfilefordownload.dat",
                              InstallFile(L"BinFileForDownload.dat")};
  const std::wstring ini = InstallFile(L"BinFileForDownload.ini");
  for (const auto& dat : datFiles) {
    if (!IsExistingFile(dat.c_str())) continue;
    // DecodeBinFileList removes the old INI only after the text has decoded. Deleting it here
    // keeps a failed decode from leaving the previous list in force.
    ForceDeleteFile(ini.c_str());
    DecodeBinFileList(ini.c_str(), dat.c_str());
    return true;
  }
  return false;
}

// The smallest n >= `from` and below `limit` of the index's Item{n} sections ("Item"
// and n in decimal, the name the notes are looked up by); -1 when there is none.
long long NextPatchNoteSection(const wchar_t* path, long long from, long long limit) {
  std::vector<wchar_t> names;
  if (!ReadIndexSectionNames(path, &names)) return -1;
  long long next = -1;
  for (const wchar_t* s = names.data(); *s; s += wcslen(s) + 1) {
    if (_wcsnicmp(s, L"Item", 4) != 0) continue;
    const wchar_t* d = s + 4;
    size_t digits = wcslen(d);
    // Item007 is refused because the lookup would build the name Item7. At most 10 digits are
    // taken, so the sum below cannot overflow.
    if (digits == 0 || digits > 10 || (d[0] == L'0' && digits > 1)) continue;
    long long n = 0;
    for (; *d >= L'0' && *d <= L'9'; ++d) n = n * 10 + (*d - L'0');
    // A character left at d means trailing text, as in Item5x, and rules the name out. Sections
    // may come in any order, so the smallest match is kept: from 2, the names Item9, Item3 and
    // Item5 give 3.
    if (!*d && n >= from && n < limit && (next < 0 || n < next)) next = n;
  }
  return next;
}

void PauseAfterSection() {
  uint32_t tick = g_tickSource ? g_tickSource() : GetClockTickMs();
  DWORD ms = IndexSectionPauseMs(tick, g_UpdateData.bAutoRun != 0);
  if (g_sleeper) {
    g_sleeper(ms);
  } else {
    Sleep(ms);
  }
}

}  // namespace

DWORD IndexSectionPauseMs(uint32_t tickMs, bool silent) {
  // The product is formed in 64 bits because 8 times a large tick would overflow 32. A tick of 16
  // gives 127 ms in silent mode and 15 ms otherwise.
  uint64_t total = uint64_t(tickMs) * (silent ? 8 : 1);
  if (total < 1) return 0;
  // INFINITE would make Sleep wait forever, so the result stops one below it.
  if (total - 1 >= INFINITE) return INFINITE - 1;
  return static_cast<DWORD>(total - 1);
}

void SetIndexSectionPacing(ClockTickSource tick, SectionSleeper sleeper) {
  g_tickSource = tick;
  g_sleeper = sleeper;
}

// The buffer starts at 20480 characters and grows by 10240 until the names fit with room to spare.
// On failure the list is two NULs, so a caller that walks it anyway ends at once.
bool ReadIndexSectionNames(const wchar_t* path, std::vector<wchar_t>* names) {
  names->assign(20480, 0);
  for (;;) {
    DWORD got =
        GetPrivateProfileSectionNamesW(names->data(), static_cast<DWORD>(names->size()), path);
    if (got == 0) {
      names->assign(2, 0);
      return false;
    }
    // A truncated read returns the size minus 2, leaving a gap of 2, so it can never pass this
    // test. At 20480 characters a result of 20220 is accepted and 20221 is read again into a
    // larger buffer.
    if (names->size() - got >= 260) {
      names->resize(got + 2);
      (*names)[got] = 0;
      (*names)[got + 1] = 0;
      return true;
    }
    names->assign(names->size() + 10240, 0);
  }
}

namespace {

// Consulted both when an ItemKeys is built and when it is used. It must not change in between, or
// get() could return a section that was never read.
bool g_readItemsByKey = false;

// The keys of an item's section: read once as a whole, or key by key.
class ItemKeys {
 public:
  ItemKeys(const wchar_t* section, const wchar_t* path) : perKey_(section, path) {
    if (!g_readItemsByKey) section_.Read(section, path);
  }
  // The reference points into this object, so the ItemKeys must outlive every use of it.
  const ProfileKeys& get() const {
    return g_readItemsByKey ? static_cast<const ProfileKeys&>(perKey_) : section_;
  }

 private:
  PerKeyProfile perKey_;
  ProfileSection section_;
};

// Order matters: PlaceItemFiles needs FN, which is read here, and RP, SFN and LP, which
// ReadItemKeysFrom sets. On false the item may be partly filled and should be dropped.
bool ParseUpdateItemFrom(const ProfileKeys& keys, UpdateItem* item, const wchar_t* localSourceBase,
                         const wchar_t* leafFolder) {
  item->FU = keys.Int(L"FU", 0);
  item->NUA = keys.Int(L"NUA", 0);
  int et = keys.Int(L"ET", kEtZlib);
  // A missing ET means kEtZlib, whereas a value outside 0 to 4 becomes 0.
  item->ET = et >= 0 && et <= 4 ? et : 0;
  keys.Text(L"FN", L"", item->FN);
  if (!ReadItemKeysFrom(keys, item, leafFolder, false)) return false;
  item->SDF = keys.Int(L"SDF", 0);
  int ft = keys.Int(L"FT", 0);
  // Keeps the shift for typeMask within bits 0 to 2; FT=2 gives mask 4, and FT=7 is treated as 0,
  // giving mask 1.
  if (ft < 0 || ft > 2) ft = 0;

  // A null local folder becomes an empty base, which PlaceItemFiles rejects.
  const std::wstring base = g_UpdateData.nSourceMode == SOURCE_LOCAL_FOLDER
                                ? std::wstring(localSourceBase ? localSourceBase : L"")
                                : std::wstring(g_szDownloadDir);
  if (!PlaceItemFiles(item, base)) return false;

  // A file already in place with the CRC from C counts as finished. Existence is tested first, so
  // a missing file goes straight to kItemNew.
  item->state = IsExistingFile(item->localFile.c_str()) &&
                        CheckFileCrc32(ParseCrcText(item->C), item->localFile.c_str())
                    ? kItemDone
                    : kItemNew;
  item->description = GetLogText(DescriptionText(ft, item->AV));
  item->typeMask = 1u << ft;
  item->outdated = 0;
  // Added before the version decision, so the text also gathers comments of items later found to
  // be current.
  if (!item->comments.empty() && !IsSignatureFileName(item->FN))
    g_UpdateItemList.programComments += item->comments;
  return true;
}

}  // namespace

void SetIndexItemsReadByKey(bool byKey) {
  g_readItemsByKey = byKey;
}

// item->section must be set before the call, since it names the section to read.
bool ParseUpdateItem(const wchar_t* indexPath, UpdateItem* item, const wchar_t* localSourceBase,
                     const wchar_t* leafFolder) {
  ItemKeys keys(item->section, indexPath);
  return ParseUpdateItemFrom(keys.get(), item, localSourceBase, leafFolder);
}

bool ReadItemKeys(const wchar_t* indexPath, UpdateItem* item, const wchar_t* rpPrefix,
                  bool requireVersion) {
  ItemKeys keys(item->section, indexPath);
  return ReadItemKeysFrom(keys.get(), item, rpPrefix, requireVersion);
}

// Keys are stored one after another, so a rejection midway leaves the earlier fields changed.
// Callers must not use the item after false.
bool ReadItemKeysFrom(const ProfileKeys& keys, UpdateItem* item, const wchar_t* rpPrefix,
                      bool requireVersion) {
  item->FS = static_cast<uint32_t>(keys.Int(L"FS", 0));
  if (!item->FS) return false;
  item->SFS = static_cast<uint32_t>(keys.Int(L"SFS", 0));
  if (!item->SFS) return false;
  item->CV = keys.Int(L"CV", kCvCrcOnly);
  wchar_t ver[50];
  keys.Text(L"Ver", L"", ver);
  if (requireVersion && !ver[0]) return false;
  SetItemText(item->Ver, ver);
  item->versionHigh = item->versionLow = 0;
  // Only the remaining CV kinds need a numeric version, and for those an unparsable Ver rejects
  // the item. With CV missing the kind is kCvCrcOnly, so Ver may be empty unless requireVersion is
  // set.
  if (item->CV != kCvCrcOnly && item->CV != kCvAlways && item->CV != kCvDate) {
    if (!ParseVersionString(ver, &item->versionHigh, &item->versionLow)) return false;
  }
  keys.Text(L"C", L"", item->C);
  if (!item->C[0]) return false;
  keys.Text(L"SFN", L"", item->SFN);
  if (!item->SFN[0]) return false;
  item->Rb = keys.Int(L"Rb", 0);
  item->UR = keys.Int(L"UR", 0);
  // A missing SNR counts as 1, so a replacement delayed to the next start asks for a reboot unless
  // the index sets SNR=0 and Rb is 0 too.
  item->SNR = keys.Int(L"SNR", 1);
  wchar_t rp[260];
  keys.Text(L"RP", L"", rp);
  // "." stands for the leaf's own folder. With prefix "bin/" it leaves RP as "bin/", while RP=x/
  // gives "bin/x/".
  if (wcscmp(rp, L".") == 0) rp[0] = 0;
  SetItemText(item->RP, (std::wstring(rpPrefix ? rpPrefix : L"") + rp).c_str());
  wchar_t lp[260];
  keys.Text(L"LP", L"%P%", lp);
  SetItemText(item->LP, ExpandPathMacros(lp, g_szInstallDir).c_str());
  item->AV = keys.Int(L"AV", 0);
  item->comments.clear();
  // Numbering starts at 1 and ends at the first missing or empty key: with Comment1, Comment2 and
  // Comment4 present, two lines are taken.
  for (int n = 1;; ++n) {
    wchar_t key[24], line[1024];
    _snwprintf(key, 24, L"Comment%d", n);
    key[23] = 0;
    keys.Text(key, L"", line);
    if (!line[0]) break;
    item->comments += line;
    item->comments += L"\r\n";
  }
  return true;
}

bool PlaceItemFiles(UpdateItem* item, std::wstring base) {
  // Names from the index must keep the item's files inside their folders.
  if (wcschr(item->RP, L':') || wcschr(item->SFN, L':') || wcschr(item->FN, L':')) return false;
  // An empty base gives no folder to hold the files below, so the item is refused before a path is
  // built.
  if (base.empty()) return false;
  AddTrailingBackslash(base);
  std::wstring folder = Backslashed(base + item->RP);
  AddTrailingBackslash(folder);
  item->serverFile = folder + item->SFN;
  item->localFile = folder + item->FN;
  if (!IsPathBelow(base, item->localFile) || !IsPathBelow(base, item->serverFile)) return false;
  // The install step later writes to LP + FN, so a name that climbs out of LP has to be refused
  // here as well.
  return IsPathBelow(item->LP, std::wstring(item->LP) + item->FN);
}

// True means the section was handled, not that an item was linked: switched-off and current items
// return true as well. Until release() the owner frees the item on every early return.
bool ProcessIndexItem(const wchar_t* section, const wchar_t* indexPath, int checkLocalCopy,
                      const wchar_t* localSourceBase, const wchar_t* leafFolder) {
  ItemKeys keys(section, indexPath);
  // Sections with UF=0 are switched off and count as success. A missing UF means 1.
  if (keys.get().Int(L"UF", 1) == 0) return true;
  UpdateItemOwner item(NewUpdateItem());
  if (!item) return false;
  SetItemText(item->section, section);
  // The item's keys are those of its kept (possibly cut) name.
  std::unique_ptr<ItemKeys> cut;
  if (wcscmp(item->section, section) != 0) cut.reset(new ItemKeys(item->section, indexPath));
  if (!ParseUpdateItemFrom((cut ? *cut : keys).get(), item.get(), localSourceBase, leafFolder))
    return false;
  CompareItemVersion(indexPath, item.get());
  if (!item->outdated) return true;
  UpdateItemList& list = g_UpdateItemList;
  // With a local copy nothing is left to fetch, so the file is judged now. A bad one is still
  // linked, but as kItemFailed, which the install step passes over.
  if (checkLocalCopy) {
    if (CheckFileCrc32(ParseCrcText(item->C), item->localFile.c_str())) {
      item->state = kItemDone;
    } else {
      item->state = kItemFailed;
      list.localCopyFailed = 1;
      WriteLog(std::wstring(item->FN) + L" " + GetLogText(kTextCrcValidationFail));
    }
  } else {
    CreateDirectoryPath(FolderOf(item->localFile).c_str());
  }
  // Moves the state only from 0 to 1, so a pass already under way is not set back.
  if (item->FU && g_UpdateData.nTwoPassState == 0) g_UpdateData.nTwoPassState = 1;
  // Worked out before release(), after which `item` no longer holds the pointer.
  const bool selfUpdate = item->UR && list.NewUpdateSelfFirstFlag;
  // Linking at the head leaves the list in the reverse order of the sections.
  item->next = list.head;
  list.head = item.release();
  if (selfUpdate) list.selfUpdatePending = 1;
  return true;
}

bool ReadLeafIndexItems(const wchar_t* indexPath, int checkLocalCopy,
                        const wchar_t* localSourceBase, const wchar_t* leafFolder) {
  std::vector<wchar_t> names;
  if (!ReadIndexSectionNames(indexPath, &names)) {
    // For an installed product, an unreadable leaf under the edition's folder or /chs/ is accepted
    // as having no items. For other sources, or elsewhere in the tree, it fails the leaf.
    if (!g_UpdateData.bInstalledProductSource) return false;
    std::wstring edition;
    GetEditionIndexFolder(&edition);
    std::wstring path = indexPath;
    return ContainsNoCase(path, edition) || ContainsNoCase(path, L"/chs/");
  }
  // The filter INI is decoded anew for each leaf and deleted after the loop, so it exists only
  // while sections are being tested.
  const bool filter = PrepareDownloadFilter();
  UpdateItemList& list = g_UpdateItemList;
  const std::wstring leaf = Lower(leafFolder ? leafFolder : L"");
  // "bin" is tested first, so a folder holding both words is phase 1. Phase 0 sends no progress
  // messages.
  const int phase = leaf.find(L"bin") != std::wstring::npos    ? 1
                    : leaf.find(L"lang") != std::wstring::npos ? 2
                                                               : 0;
  const unsigned count =
      static_cast<unsigned>(GetPrivateProfileIntW(L"COMMENT", L"UpdateItemCount", 0, indexPath));

  for (const wchar_t* name = names.data(); *name; name += wcslen(name) + 1) {
    // Holds the walk before the next section for as long as the event is not signalled.
    if (list.pauseEvent) WaitForSingleObject(list.pauseEvent, INFINITE);
    if (list.progressWindow && phase) {
      // Sent, not posted: the page reads the record before the next section
      // rewrites it.
      list.progress.phase = phase;
      list.progress.count = count;
      SendMessageW(list.progressWindow, WM_INDEX_PROGRESS, reinterpret_cast<WPARAM>(&list.progress),
                   0);
    }
    wchar_t head[40];
    lstrcpynW(head, name, 40);
    // ITEM sections are patch notes, not files, so only their highest number is kept.
    // ReadNextPatchNote treats it as an exclusive limit: ITEM12 allows notes up to Item11.
    if (wcslen(head) > 4 && _wcsnicmp(head, L"ITEM", 4) == 0) {
      int n = _wtoi(head + 4);
      if (n > list.itemMaximum) list.itemMaximum = n;
    } else if (!filter || IsWantedByBinList(name)) {
      // The result is ignored so that one rejected section does not fail the leaf. A section
      // without FS, such as a plain COMMENT section, drops out this way.
      ProcessIndexItem(name, indexPath, checkLocalCopy, localSourceBase, leafFolder);
    }
    PauseAfterSection();
  }
  if (filter) ForceDeleteFile(InstallFile(L"BinFileForDownload.ini").c_str());
  return true;
}

int ReadLeafIndex(const wchar_t* indexPath, const wchar_t* relativeFolder) {
  UpdateItemList& list = g_UpdateItemList;
  // The source mode doubles as checkLocalCopy, so any non-zero mode has its files verified at
  // once. When the run is not active, the index is not opened at all.
  if (list.runActive && ReadLeafIndexItems(indexPath, g_UpdateData.nSourceMode,
                                           g_UpdateData.szLocalPath, relativeFolder))
    return 1;
  const bool localFolder = g_UpdateData.nSourceMode == SOURCE_LOCAL_FOLDER;
  if (!localFolder) {
    // The run's list is lost: end the run so that no later leaf refills it.
    ClearUpdateItemList(&list);
    list.runActive = 0;
  }
  LogString(localFolder ? kTextLocalIndexError : kTextIndexError);
  WriteLog(FormatLangText(L"strIndex: %s  strParent: %s g_UpdateData.szLocalPath: %s",
                          indexPath ? indexPath : L"", relativeFolder ? relativeFolder : L"",
                          static_cast<const wchar_t*>(g_UpdateData.szLocalPath)));
  return 0;
}

int ReadIndexControlSection(const wchar_t* indexPath) {
  UpdateItemList& list = g_UpdateItemList;
  list.NewUpdateSelfFirstFlag = GetInt(L"COMMENT", L"NewUpdateSelfFirstFlag", 0, indexPath);
  wchar_t readme[1024];
  GetText(L"COMMENT", L"Readme", L"", readme, indexPath);
  list.Readme.clear();
  for (const wchar_t* p = readme; *p; ++p) {
    // A profile value is a single line, so '#' marks the line breaks: "A#B" becomes two lines.
    if (*p == L'#') {
      list.Readme += L"\r\n";
    } else {
      list.Readme += *p;
    }
  }
  list.SecondUpdateMode = GetInt(L"COMMENT", L"SecondUpdateMode", 0, indexPath);
  list.indexFile = indexPath ? indexPath : L"";
  return 1;
}

int GetIndexChildCount(const wchar_t* indexPath) {
  return GetInt(L"info", L"c", 0, indexPath);
}

// Takes the highest p{n} plus one, capped at `count`. Keys p0, p1 and p5 with a count of 1000000
// give 6; with a count of 3 they give 3. Gaps are counted, and the walk skips them as empty names.
int GetIndexChildSlots(const wchar_t* indexPath, int count) {
  if (count <= 0) return 0;
  std::vector<wchar_t> section(4096);
  for (;;) {
    DWORD got = GetPrivateProfileSectionW(L"info", section.data(),
                                          static_cast<DWORD>(section.size()), indexPath);
    // A return of the size minus 2 means the section was cut, so the buffer doubles and the read
    // is repeated. The limit of 1 << 24 characters bounds the memory a huge section can claim.
    if (got < section.size() - 2 || section.size() >= (1u << 24)) break;
    section.assign(section.size() * 2, 0);
  }
  long long slots = 0;
  for (const wchar_t* line = section.data(); *line; line += wcslen(line) + 1) {
    const wchar_t* p = line;
    while (*p == L' ' || *p == L'\t') ++p;
    if (*p != L'p' && *p != L'P') continue;
    ++p;
    if (*p < L'0' || *p > L'9') continue;
    // Digits are taken only while n is below 1 << 40, so a very long number cannot overflow. The
    // cap at `count` then decides.
    long long n = 0;
    while (*p >= L'0' && *p <= L'9' && n < (1LL << 40)) n = n * 10 + (*p++ - L'0');
    if (n + 1 > slots) slots = n + 1;
  }
  return static_cast<int>(slots < count ? slots : count);
}

int ClassifyIndexFolder(const wchar_t* folder) {
  if (!folder) return kIndexFolderPlain;
  if (lstrcmpiW(folder, L"lang/") == 0) return kIndexFolderLang;
  if (lstrcmpiW(folder, L"oem/") == 0) return kIndexFolderOem;
  return kIndexFolderPlain;
}

void ResolveIndexFolder(int kind, std::wstring* folder) {
  folder->clear();
  if (kind == kIndexFolderLang) {
    *folder = L"chs/";
  } else if (kind == kIndexFolderOem) {
    GetEditionIndexFolder(folder);
  }
}

int GetEditionIndexFolder(std::wstring* folder) {
  DWORD value = 0;
  // If only the high byte is set, the masked value is 0 and the trvpe.exe fallback is used.
  // 0x01000031 gives "0x00000031/".
  if (ReadVersionTypes(&value) && (value & 0xFFFFFF)) {
    wchar_t text[16];
    _snwprintf(text, 16, L"0x%08x/", static_cast<unsigned>(value & 0xFFFFFF));
    text[15] = 0;
    *folder = text;
  } else {
    std::wstring trvpe = GetModuleFolder() + L"trvpe.exe";
    *folder = IsExistingFile(trvpe.c_str()) ? L"0x00000031/" : L"0x00000030/";
  }
  return 1;
}

// Digests twice: first the content, then the 32 characters of that result followed by the file
// name. For index.txt the second input is 41 characters, so the same bytes under another name give
// a different digest.
bool GetIndexFileDigest(const wchar_t* path, std::wstring* text) {
  text->clear();
  std::vector<unsigned char> bytes;
  if (!ReadWholeFile(path, &bytes)) return false;
  char first[33];
  if (!Md5HexText(bytes.data(), bytes.size(), first)) return false;
  // The upper-case digest and the file's own name, lower-cased, as 8-bit text.
  std::string second = first;
  for (const wchar_t* c = PathFindFileNameW(path); *c; ++c) second += static_cast<char>(*c);
  for (auto& c : second)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  char digest[33];
  if (!Md5HexText(second.data(), second.size(), digest)) return false;
  for (const char* c = digest; *c; ++c)
    text->push_back(static_cast<wchar_t>(*c >= 'A' && *c <= 'Z' ? *c - 'A' + 'a' : *c));
  return true;
}

bool IsFollowableIndexChild(const std::wstring& nodeFolder, const wchar_t* child) {
  if (!child || !*child || wcschr(child, L':')) return false;
  return IsPathBelow(nodeFolder, nodeFolder + child);
}

// patchNoteCursor carries the position between calls. With Item3 and Item7 present and a maximum
// of 9, successive calls return 3, then 7, then false.
bool ReadNextPatchNote(PatchNote* note) {
  UpdateItemList& list = g_UpdateItemList;
  if (!list.runActive || list.patchNoteCursor >= list.itemMaximum ||
      !IsExistingFile(list.indexFile.c_str()))
    return false;
  // Only the notes the index holds are read: the ITEM number comes from the server,
  // and counting up to a huge one would keep the report busy for hours.
  const long long n =
      NextPatchNoteSection(list.indexFile.c_str(), list.patchNoteCursor, list.itemMaximum);
  if (n < 0) {
    // Moving the cursor to the limit lets later calls return before the section names are read
    // again.
    list.patchNoteCursor = list.itemMaximum;
    return false;
  }
  list.patchNoteCursor = static_cast<int32_t>(n);
  wchar_t section[32];
  _snwprintf(section, 32, L"%s%d", L"Item", list.patchNoteCursor);
  section[31] = 0;
  const wchar_t* path = list.indexFile.c_str();
  GetText(section, L"Caption", L"", note->caption, path);
  GetText(section, L"Link", L"", note->link, path);
  GetText(section, L"Tip", L"", note->tip, path);
  note->icon = GetInt(section, L"Icon", 10, path);
  note->color = GetInt(section, L"Color", 0, path);
  ++list.patchNoteCursor;
  return true;
}

bool DecodeBinFileList(const wchar_t* iniPath, const wchar_t* datPath) {
  std::vector<unsigned char> text;
  if (!ReadWholeFile(datPath, &text)) return false;
  const size_t n = text.size();
  // Four base64 characters hold three bytes. The count is rounded up to whole groups plus one
  // spare byte, so 10 characters reserve 10 bytes.
  size_t room = (n + 3) / 4 * 3 + 1;
  std::unique_ptr<unsigned char[]> out(new (std::nothrow) unsigned char[room]);
  size_t length = 0;
  if (!out ||
      !Base64Decode(out.get(), reinterpret_cast<const char*>(text.data()), n, room, &length))
    return false;
  // Reached only with decoded data in hand, so a corrupt list leaves an existing INI untouched by
  // this function.
  ForceDeleteFile(iniPath);
  std::wstring folder = Backslashed(iniPath);
  size_t cut = folder.find_last_of(L'\\');
  // In C:\x.ini the last backslash is at position 2, and a drive root needs no creating.
  if (cut != std::wstring::npos && cut > 2) CreateDirectoryChain(folder.substr(0, cut).c_str());
  if (!WriteBufferToFile(iniPath, out.get(), length)) return false;
  LogFormat(kTextBinListDecoded, datPath, iniPath);
  return true;
}

// The section name serves as the key. A missing key or a missing INI gives 0, which means not
// wanted.
int IsWantedByBinList(const wchar_t* section) {
  return GetInt(L"DOWNLOADFILE", section, 0, InstallFile(L"BinFileForDownload.ini").c_str());
}

uint32_t ReadTrvpeVersionType() {
  wchar_t text[64];
  GetPrivateProfileStringW(L"info", L"vt", L"", text, 64, InstallFile(L"trvpe.ini").c_str());
  const wchar_t* p = text;
  while (*p == L' ' || *p == L'\t') ++p;
  // The base is chosen by hand so that a leading zero does not mean octal: "010" reads as 10 and
  // "0x10" as 16. Text that is no number gives 0.
  if (p[0] == L'0' && (p[1] == L'x' || p[1] == L'X'))
    return static_cast<uint32_t>(wcstoul(p + 2, nullptr, 16));
  return static_cast<uint32_t>(wcstoul(p, nullptr, 10));
}
