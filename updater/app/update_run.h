// The work of the update page outside its window: the local walk of a local-folder or
// Windows-sync run (the item list built from the source folder, the signature steps,
// the copies from the other installation), the install worker, and the texts of the
// run report (patch-note rows, the summary, the new-signature notice, the up-to-date
// line) with the rule that decides what a click on a row's link may do.
#pragma once
#include <windows.h>

#include <cstdint>
#include <string>

struct PatchNote;
struct UpdateItem;

// ---- the local walk ----------------------------------------------------------------

// Whether the update page starts the local walk: a local-folder run with a source
// folder; for Windows sync the product must also have been found.
bool ShouldRunLocalCopy();
// The walk (the local copy worker's work before it posts WM_UPDATE_START).
void RunLocalCopy();
// Windows sync: the items whose local file is missing are copied from the other
// installation, and each copy counts only when it matches the item's CRC.
void CopyLocalFiles();
// Where an item's file lies in the other installation: LP + FN with the install
// folder at its start (whole folder names, letter case ignored) replaced by the local
// source base; LP + FN unchanged when LP lies elsewhere.
std::wstring LocalSourceOf(const UpdateItem& item, const std::wstring& installFolder,
                           const std::wstring& sourceBase);

// ---- the install worker ------------------------------------------------------------

// Thread routine; the argument is the page's window, which gets WM_UPDATE_RESULT
// (InstallUpdates' result, NothingToInstall's).
DWORD WINAPI InstallThread(void* pageWindow);

// ---- report texts ------------------------------------------------------------------

// Colours of the report rows by index (COLORREF).
constexpr COLORREF kReportColours[3] = {0x000000, 0x16DAFF, 0xFF0000};
constexpr int kReportIconPlain = 10;
constexpr int kReportIconHeading = 1;

struct ReportRow {
  std::wstring text;
  int colour = 0;  // index into kReportColours
  int icon = kReportIconPlain;
};

// The row of a patch note; false when the note adds none (a link of another kind).
bool PatchNoteRow(const PatchNote& note, ReportRow* row);
// The summary row of the finished run from the files due (A) and installed (B).
std::wstring SummaryRowText(int due, int installed);
// LastVirusCount against the new count: 1 (and, with `store`, the count written) when
// the stored value was read and is not above the count, with the notice of language
// string 204 when the count grew by 100 or more; else 0 with the count written.
bool LastVirusCountNotice(std::wstring* notice, uint32_t count, bool store);
// "%s，已是最新。" of the product name, and two blanks.
std::wstring UpToDateText();

// What a click on a report link does.
enum class ReportLinkAction { kNone, kScrollToRow, kOpen };
// "Line:" and decimal digits scroll (row in *row); "http:" and "https:" (letter case
// ignored) open; anything else, or a text longer than 260 characters, does nothing.
ReportLinkAction ClassifyReportLink(const wchar_t* link, int* row);
