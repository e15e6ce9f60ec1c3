/*
 * Does the parts of an update run that need no page object: building the item list from a local
 * source, running the install on its thread, and making the report's texts and link decisions.
 * RunLocalCopy loads the program and engine indexes into the emptied global list, finalizes it,
 * adds signature items and then fetches files from an installed product if that is the source.
 * These steps read and write the same global list, run record and signature state, so their order
 * matters and nothing else may use the list meanwhile. The text helpers work on their arguments,
 * apart from the signature count kept in the registry.
 */
#include "update_run.h"

#include <cwchar>
#include <set>

#include "checksums.h"
#include "files.h"
#include "index_file.h"
#include "index_walk.h"
#include "install.h"
#include "lang_format.h"
#include "registry_path.h"
#include "signature_index.h"
#include "signature_merge.h"
#include "suite_paths.h"
#include "update_data.h"
#include "update_item.h"
#include "update_log.h"
#include "wizard_messages.h"

namespace {

enum : unsigned {
  kLogLocalPath = 32777,  // "本地、局域网路径：%s"
  kTextProgramFiles = 335,
  kTextEngineFiles = 336,
  kTextSignatureFiles = 337,
  kTextProductName = 176,
  kTextProductShortName = 181,
  kTextSummaryHeading = 257,
  kTextUpToDate = 132,     // " %s，目前已是最新版本。"
  kTextAllUpdated = 133,   // " %s，已升级到最新版本，%d个文件更新。"
  kTextPartUpdated = 141,  // " %s，%d个文件更新，%d个文件未更新。"
  kTextLatest = 137,       // "%s，已是最新。"
  kTextNewSignatures = 204,
};

constexpr wchar_t kLastVirusCountPath[] =
    L"HKEY_CURRENT_USER\\SOFTWARE\\Solvanta\\VUpdate\\LastVirusCount";
// A new-signature notice needs at least this many more signatures than last time.
constexpr uint32_t kNoticeThreshold = 100;
constexpr size_t kLinkMaxChars = 260;

// The length test reads at most as many characters as the prefix has and rejects shorter text:
// "Lin" against "Line:" gives 3, not 5, and fails before the comparison.
bool StartsWithNoCase(const wchar_t* text, const wchar_t* prefix) {
  const size_t n = wcslen(prefix);
  return wcsnlen(text, n) == n && _wcsnicmp(text, prefix, n) == 0;
}

std::wstring Hex(uint32_t value) {
  wchar_t text[16];
  swprintf(text, 16, L"%X", static_cast<unsigned>(value));
  return text;
}

// Copies the other installation's control file when the signature index names it.
// The source stays where it is: step 6 copies from it again.
void CopyControlFileOnce(const UpdateItemOwner& indexItem, const wchar_t* name) {
  if (!indexItem) return;
  const std::wstring source = std::wstring(g_UpdateData.szLocalSourceBase) + name;
  const std::wstring target = std::wstring(g_szDownloadDir) + L"vqg\\" + name;
  // TRUE makes the copy fail if the target exists, so a control file already in the vqg folder is
  // kept.
  CopyFileW(source.c_str(), target.c_str(), TRUE);
}

// Unlike CopyControlFileOnce, this replaces the file in the install folder. Folder and name are
// joined without a separator, so both base paths must end in a backslash.
void CopyControlFileOver(const UpdateItemOwner& indexItem, const wchar_t* name) {
  if (!indexItem) return;
  const std::wstring source = std::wstring(g_UpdateData.szLocalSourceBase) + name;
  const std::wstring target = std::wstring(g_szInstallDir) + name;
  CopyFileW(source.c_str(), target.c_str(), FALSE);
}

// The signature steps of a local source.
void AddLocalSignatureItems() {
  ReadVqgIndexFolder();
  std::wstring source =
      std::wstring(g_UpdateData.szLocalPath) + g_UpdateData.strSignIndexFolder + L"index.dat";
  for (wchar_t& c : source)
    if (c == L'/') c = L'\\';
  if (!UnpackLocalIndex(source.c_str(), g_UpdateItemList.fileTypes[2].mask)) return;
  if (g_UpdateData.bInstalledProductSource && g_UpdateData.szLocalSourceBase[0]) {
    CopyControlFileOnce(g_VqgIndexState.signsItem, L"signs.ini");
    CopyControlFileOnce(g_VqgIndexState.fileListItem, L"FileList.ini");
  }
  // Remembers the names already in the list, so an outdated signature file that an index has
  // listed is not added a second time.
  std::set<std::wstring> listed;
  for (const UpdateItem* item = g_UpdateItemList.head; item; item = item->next)
    listed.insert(item->SFN);
  // The order of the tests counts: the merge is prepared only for a changed index, and the
  // outdated list is read only after that preparation succeeded.
  if (!g_VqgIndexState.changed || PrepareSignatureMerge() != kMergePrepared ||
      !g_VqgIndexState.outdated)
    return;
  for (const UpdateItem* copy = g_VqgIndexState.outdated; copy; copy = copy->next) {
    if (listed.count(copy->SFN)) continue;
    // The update list gets its own copy, linked in at the head. release() gives up ownership once
    // the copy is linked, and the outdated list keeps its own nodes.
    UpdateItemOwner item(CopyUpdateItem(copy));
    if (!item) continue;
    item->next = g_UpdateItemList.head;
    g_UpdateItemList.head = item.get();
    AccountItem(item.release(), true);
  }
}

}  // namespace

// An ordinary folder needs only a path; an installed product used as the source must also have
// been found. On false the page goes to the install without a walk.
bool ShouldRunLocalCopy() {
  if (g_UpdateData.nSourceMode != SOURCE_LOCAL_FOLDER || !g_UpdateData.szLocalPath[0]) return false;
  return !g_UpdateData.bInstalledProductSource || g_UpdateData.bInstalledProductFound;
}

void RunLocalCopy() {
  LogFormat(kLogLocalPath, g_UpdateData.szLocalPath);
  UpdateItemList& list = g_UpdateItemList;
  ClearUpdateItemList(&list);
  list.runActive = 1;
  list.progressWindow = nullptr;
  SetFileTypeRows(&list, LangString(kTextProgramFiles), LangString(kTextEngineFiles),
                  LangString(kTextSignatureFiles));
  LoadLocalIndexTree(g_UpdateData.szLocalPath, L"", L"", true);
  LoadLocalEngineIndexTree(g_UpdateData.szLocalPath, L"", L"", true);
  FinalizeUpdateList(&list);
  // This is a first verdict. For an installed-product source, CopyLocalFiles replaces it below.
  g_UpdateData.bDownloadFailed = list.localCopyFailed;

  // A pending self-update leaves the signature items out of the list.
  if (!list.selfUpdatePending) AddLocalSignatureItems();

  // The control files are overwritten after the product's files were copied. The other branch only
  // collects signature files, because CopyLocalFiles does that collecting itself.
  if (g_UpdateData.bInstalledProductSource) {
    CopyLocalFiles();
    CopyControlFileOver(g_VqgIndexState.signsItem, L"signs.ini");
    CopyControlFileOver(g_VqgIndexState.fileListItem, L"FileList.ini");
  } else if (SignatureMergeRequiresFiles()) {
    CollectLocalVqgFiles();
  }
}

std::wstring LocalSourceOf(const UpdateItem& item, const std::wstring& installFolder,
                           const std::wstring& sourceBase) {
  std::wstring folder = item.LP;
  std::wstring install = installFolder;
  AddTrailingBackslash(install);
  if (!install.empty() && folder.size() >= install.size() &&
      _wcsnicmp(folder.c_str(), install.c_str(), install.size()) == 0) {
    std::wstring base = sourceBase;
    AddTrailingBackslash(base);
    folder = base + folder.substr(install.size());
  }
  return folder + item.FN;
}

void CopyLocalFiles() {
  int count = 0;
  for (UpdateItem* item = g_UpdateItemList.head; item; item = item->next) {
    ++count;
    // A file already in place is accepted without a checksum test and its state is left alone.
    // That is why a bad copy must be deleted below: left behind, it would be accepted here on the
    // next run.
    if (IsExistingFile(item->localFile.c_str())) continue;
    const std::wstring source =
        LocalSourceOf(*item, g_szInstallDir, g_UpdateData.szLocalSourceBase);
    if (!IsExistingFile(source.c_str())) continue;
    const size_t slash = item->localFile.find_last_of(L'\\');
    if (slash != std::wstring::npos)
      CreateDirectoryPath(item->localFile.substr(0, slash + 1).c_str());
    if (!CopyFileW(source.c_str(), item->localFile.c_str(), FALSE)) continue;
    // The copy is installed later only when it is the file the index describes.
    if (CheckFileCrc32(ParseCrcText(item->C), item->localFile.c_str()))
      item->state = kItemDone;
    else
      ForceDeleteFile(item->localFile.c_str());
  }
  // Runs after the loop, so the files just copied are there to be collected.
  if (SignatureMergeRequiresFiles()) CollectLocalVqgFiles();

  bool failure = false;
  // A signature item that is not done does not count as a failure; an unfinished item of another
  // type does.
  for (const UpdateItem* item = g_UpdateItemList.head; item; item = item->next)
    if (item->state != kItemDone && item->typeMask != kTypeSignature) failure = true;
  // Outside a self-update the list must also be complete: with 5 files included but 4 in the list,
  // the run counts as failed even if all 4 were copied.
  if (g_UpdateData.bSelfUpdatePending)
    g_UpdateData.bDownloadFailed = failure ? 1 : 0;
  else
    g_UpdateData.bDownloadFailed = count == g_UpdateData.nIncludedCounts[0] ? (failure ? 1 : 0) : 1;
}

// The result is posted, not sent. The page's thread may be waiting for this thread in StopWorkers,
// and a sent message would then leave both waiting for each other.
DWORD WINAPI InstallThread(void* pageWindow) {
  const int result = InstallUpdates();
  const bool nothing = NothingToInstall();
  PostMessageW(static_cast<HWND>(pageWindow), WM_UPDATE_RESULT, static_cast<WPARAM>(result),
               nothing ? 1 : 0);
  return 0;
}

// Returns false for a link of another kind, and the caller then drops the note. A web link without
// a tip shows its address as the tip, a Line link its caption.
bool PatchNoteRow(const PatchNote& note, ReportRow* row) {
  int colour = note.color < 0 || note.color > 2 ? 0 : note.color;
  row->icon = note.icon;
  if (!note.link[0]) {
    row->text = note.caption;
    row->colour = colour;
    return true;
  }
  std::wstring tip = note.tip;
  if (StartsWithNoCase(note.link, L"Http:")) {
    if (tip.empty()) tip = note.link;
    colour = 2;
  } else if (StartsWithNoCase(note.link, L"Line:")) {
    if (tip.empty()) tip = note.caption;
    colour = 0;
  } else {
    return false;
  }
  // The caption is marked with kReportColours[2] for both kinds of link, whatever row->colour
  // says.
  row->text = std::wstring(L"<LINK ") + note.link + L"><TIP " + tip + L"><CHF 0x" +
              Hex(kReportColours[2]) + L">" + note.caption + L"<>";
  row->colour = colour;
  return true;
}

// With 5 due and 3 installed the line reports 3 updated and 2 not updated. If more were installed
// than due, no count is formatted and the text stays the heading.
std::wstring SummaryRowText(int due, int installed) {
  const std::wstring product = LangString(kTextProductName);
  std::wstring text = LangString(kTextSummaryHeading);
  if (due == 0)
    FormatLangString(&text, kTextUpToDate, product);
  else if (due == installed)
    FormatLangString(&text, kTextAllUpdated, product, installed);
  else if (due > installed)
    FormatLangString(&text, kTextPartUpdated, product, installed, due - installed);
  return text;
}

// With 1000 stored, a count of 1100 produces the notice; 1099 does not but still returns true. A
// missing or higher stored value makes the count the new baseline, even when store is false, and
// returns false. Testing count >= last first keeps the unsigned subtraction from wrapping.
bool LastVirusCountNotice(std::wstring* notice, uint32_t count, bool store) {
  DWORD last = 0;
  if (RegReadDwordByPath(kLastVirusCountPath, &last) == 0 && count >= last) {
    if (count - last >= kNoticeThreshold)
      FormatLangString(notice, kTextNewSignatures, static_cast<int32_t>(count - last));
    if (store) RegWriteDwordByPath(count, kLastVirusCountPath);
    return true;
  }
  RegWriteDwordByPath(count, kLastVirusCountPath);
  return false;
}

std::wstring UpToDateText() {
  std::wstring text;
  FormatLangString(&text, kTextLatest, LangString(kTextProductShortName));
  return text + L"  ";
}

ReportLinkAction ClassifyReportLink(const wchar_t* link, int* row) {
  // A link of 260 characters passes and one of 261 is refused; the scan stops there, however long
  // the text is.
  if (!link || wcsnlen(link, kLinkMaxChars + 1) > kLinkMaxChars) return ReportLinkAction::kNone;
  if (StartsWithNoCase(link, L"Line:")) {
    const wchar_t* digits = link + 5;
    // Requiring a digit rejects the signs and spaces that wcstol would accept, so "Line:-1" does
    // nothing and "Line:12" gives row 12.
    if (*digits < L'0' || *digits > L'9') return ReportLinkAction::kNone;
    if (row) *row = static_cast<int>(wcstol(digits, nullptr, 10));
    return ReportLinkAction::kScrollToRow;
  }
  // Captions come from the index, so only web addresses are opened.
  if (StartsWithNoCase(link, L"http:") || StartsWithNoCase(link, L"https:"))
    return ReportLinkAction::kOpen;
  return ReportLinkAction::kNone;
}
