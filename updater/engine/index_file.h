// Index files: reading update items from a leaf index, the control sections, the
// tree rules shared by the index walks, the download filter and the patch notes.
#pragma once
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

struct UpdateItem;

// Section names of an index file as a double-NUL-terminated list; false when no
// name can be read (missing file, or a file without sections).
bool ReadIndexSectionNames(const wchar_t* path, std::vector<wchar_t>* names);

// Items' sections are read whole, one profile call each; `byKey` reads them key by key
// instead (the slower way, kept for comparison).
void SetIndexItemsReadByKey(bool byKey);

// Reads the item's section (item->section) into the item; false rejects it.
bool ParseUpdateItem(const wchar_t* indexPath, UpdateItem* item, const wchar_t* localSourceBase,
                     const wchar_t* leafFolder);
// The keys the leaf and the signature-package indexes read alike: FS, SFS, CV, Ver and
// the version, C, SFN, Rb, UR, SNR, RP (after `rpPrefix`), LP, AV and the comments.
// False rejects the item (no FS, SFS, C or SFN; no Ver when `requireVersion`).
class ProfileKeys;
bool ReadItemKeysFrom(const ProfileKeys& keys, UpdateItem* item, const wchar_t* rpPrefix,
                      bool requireVersion);
bool ReadItemKeys(const wchar_t* indexPath, UpdateItem* item, const wchar_t* rpPrefix,
                  bool requireVersion);
// Sets the item's server and local file below `base` + RP. False (the item is to be
// rejected) when RP, SFN or FN holds ':', when either file would not lie below `base`,
// or when LP + FN would not lie below LP.
bool PlaceItemFiles(UpdateItem* item, std::wstring base);
// One section: parse, version decision, and linking of an outdated item at the
// head of the run's list. False when the section was rejected.
bool ProcessIndexItem(const wchar_t* section, const wchar_t* indexPath, int checkLocalCopy,
                      const wchar_t* localSourceBase, const wchar_t* leafFolder);
// Every section of one leaf index.
bool ReadLeafIndexItems(const wchar_t* indexPath, int checkLocalCopy,
                        const wchar_t* localSourceBase, const wchar_t* leafFolder);
// 1 when the leaf was read. 0 when the run is not active or the leaf could not be
// read; then (except for a local-folder source) the list is cleared and the run
// ends, so no later leaf adds items.
int ReadLeafIndex(const wchar_t* indexPath, const wchar_t* relativeFolder);

// [COMMENT] of the top index; keeps the index path for the patch notes. Always 1.
int ReadIndexControlSection(const wchar_t* indexPath);
// [info] c.
int GetIndexChildCount(const wchar_t* indexPath);
// How many of the first `count` children can name a folder at all: the [info]
// keys p{n} present bound it, so a huge c in a small file costs nothing.
int GetIndexChildSlots(const wchar_t* indexPath, int count);

enum : int { kIndexFolderPlain = 0, kIndexFolderLang = 3, kIndexFolderOem = 4 };
// "lang/" 3, "oem/" 4 (ignoring case, whole text), anything else 0.
int ClassifyIndexFolder(const wchar_t* folder);
// 3: "chs/"; 4: the edition's index folder; other kinds: empty.
void ResolveIndexFolder(int kind, std::wstring* folder);
// "0x%08x/" of VersionTypes & 0xFFFFFF when that is non-zero; else "0x00000031/"
// when trvpe.exe is beside the program, else "0x00000030/". Always 1.
int GetEditionIndexFolder(std::wstring* folder);
// The child digest of an index.txt as 32 lower-case hexadecimal characters.
bool GetIndexFileDigest(const wchar_t* path, std::wstring* text);
// A child folder p{n} is walked only when it is non-empty, holds no ':' and names
// a proper subfolder of the node's folder (so a node can neither name itself nor
// leave the index tree).
bool IsFollowableIndexChild(const std::wstring& nodeFolder, const wchar_t* child);

struct PatchNote {
  wchar_t caption[300];
  wchar_t link[300];
  wchar_t tip[300];
  int icon;
  int color;
};
// The next Item{n} section present in the top index, below the ITEM maximum, while
// the run is active.
bool ReadNextPatchNote(PatchNote* note);

// Decodes the base64 list file into the INI file read by IsWantedByBinList.
bool DecodeBinFileList(const wchar_t* iniPath, const wchar_t* datPath);
// [DOWNLOADFILE] {section} of {install folder}BinFileForDownload.ini.
int IsWantedByBinList(const wchar_t* section);
// vt of [info] in {install folder}trvpe.ini (decimal or 0x-hex), default 0.
uint32_t ReadTrvpeVersionType();

// Pause after each section: k ticks minus 1 ms (k = 8 in silent mode, else 1),
// and 0 when that is below 1 ms.
DWORD IndexSectionPauseMs(uint32_t tickMs, bool silent);
typedef uint32_t (*ClockTickSource)();
typedef void (*SectionSleeper)(DWORD ms);
// Replaces the clock-tick source and the sleep of the section pause (nullptr:
// GetClockTickMs and Sleep).
void SetIndexSectionPacing(ClockTickSource tick, SectionSleeper sleeper);
