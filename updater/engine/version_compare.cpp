/*
 * Decides whether a file must give way to the one an index item describes. The item's CV picks the
 * test, and where file versions tie or stay unknown the CRC settles it. CompareItemVersion and
 * CompareSignatureItem judge the installed file and record the result in the item's flags;
 * IsDownloadedCopyCurrent applies the signature tests to the downloaded copy and changes nothing.
 */
#include "version_compare.h"

#include <windows.h>

#include <cstdlib>
#include <cwchar>
#include <string>

#include "checksums.h"
#include "files.h"
#include "update_data.h"
#include "update_item.h"
#include "version_readers.h"

bool ParseVersionString(const wchar_t* text, uint32_t* high, uint32_t* low) {
  uint64_t value = 0;
  const wchar_t* p = text ? text : L"";
  bool more = true;
  for (int i = 0; i < 4; ++i) {
    uint64_t part = 0;
    if (more) {
      part = static_cast<uint64_t>(llabs(static_cast<long long>(_wtoi(p))));
      const wchar_t* dot = wcschr(p, L'.');
      if (dot) {
        p = dot + 1;
      } else {
        more = false;
      }
    }
    // Runs for missing parts too, which shifts the earlier ones into place: "1.2" gives high
    // 0x00010002 and low 0. In "1.2.70000.1" the third part carries, giving high 0x00010003 and
    // low 4464 * 65536 + 1.
    value = value * 65536 + part;
  }
  *high = static_cast<uint32_t>(value >> 32);
  *low = static_cast<uint32_t>(value);
  return true;
}

int CompareVersionNumbers(uint32_t aHigh, uint32_t aLow, uint32_t bHigh, uint32_t bLow) {
  if (aHigh != bHigh) return aHigh < bHigh ? -1 : 1;
  if (aLow != bLow) return aLow < bLow ? -1 : 1;
  return 0;
}

namespace {

std::wstring TargetOf(const UpdateItem* item) {
  return std::wstring(item->LP) + item->FN;
}

bool CrcDiffers(const UpdateItem* item, const std::wstring& path) {
  return FileCrc32(path.c_str()) != ParseCrcText(item->C);
}

// Outdated decision on an existing file by its PE version, else by the driver
// scan; the CRC decides a tie.
bool PeOrDriverOutdated(const UpdateItem* item, const std::wstring& path) {
  uint32_t high = 0, low = 0;
  if (!GetFileVersionNumbers(path.c_str(), &high, &low)) {
    int scan = ScanDriverFileVersion(path.c_str(), item->Ver);
    // The scan's sign is the installed file against the item, the reverse of `c` below, where the
    // item comes first. Zero also covers a file without readable version text.
    if (scan < 0) return true;
    if (scan > 0) return false;
    return CrcDiffers(item, path);
  }
  int c = CompareVersionNumbers(item->versionHigh, item->versionLow, high, low);
  if (c != 0) return c > 0;
  return CrcDiffers(item, path);
}

// Item version against 0.0.0.0: above -> outdated, equal -> CRC test.
bool AgainstZeroOutdated(const UpdateItem* item, const std::wstring& path) {
  // The file is not consulted here: a nonzero item version is enough.
  if (item->versionHigh || item->versionLow) return true;
  return CrcDiffers(item, path);
}

bool ProductInstalled() {
  return g_UpdateData.nProductFlags[0] != 0;
}

}  // namespace

bool CompareItemVersion(const wchar_t* indexPath, UpdateItem* item) {
  // Cleared before the early return, so a skipped item keeps no flags from an earlier run.
  item->outdated = 0;
  item->include = 0;
  if (!ProductInstalled() || item->AV != 0) return false;
  const std::wstring target = TargetOf(item);
  bool outdated = false;
  switch (item->CV) {
    case kCvAlways:
      outdated = true;
      break;
    case kCvCrcOnly:
      outdated = CrcDiffers(item, target);
      break;
    case kCvDate:
      // A file with the same or a later date still has to match the CRC.
      outdated = IsFileDateOlder(item->Ver, target.c_str()) || CrcDiffers(item, target);
      break;
    case kCvIndexDatVersion: {
      wchar_t old[20] = {};
      GetPrivateProfileStringW(item->section, L"OldVersion", L"0", old, 20, indexPath);
      uint32_t oHigh = 0, oLow = 0, dHigh = 0, dLow = 0;
      ParseVersionString(old, &oHigh, &oLow);
      ReadIndexDatVersion(&dHigh, &dLow, indexPath);
      outdated = oHigh == dHigh && oLow == dLow;
      break;
    }
    default: {
      if (!IsExistingFile(target.c_str())) {
        outdated = true;
        break;
      }
      uint32_t high = 0, low = 0;
      if (!ReadInstalledVersion(&high, &low, target.c_str(), item->CV)) {
        int scan = ScanDriverFileVersion(target.c_str(), item->Ver);
        outdated = scan < 0 || (scan == 0 && CrcDiffers(item, target));
        break;
      }
      int c = CompareVersionNumbers(item->versionHigh, item->versionLow, high, low);
      outdated = c > 0 || (c == 0 && CrcDiffers(item, target));
      break;
    }
  }
  if (outdated) {
    item->outdated = 1;
    item->include = 1;
    ++g_UpdateData.nIncludedCounts[0];
  }
  return outdated;
}

bool CompareSignatureItem(UpdateItem* item) {
  item->outdated = 0;
  item->include = 0;
  if (!ProductInstalled() || item->AV != 0) return false;
  // Set before the comparison, so a current item is included as well.
  item->include = 1;
  const std::wstring target = TargetOf(item);
  bool outdated;
  if (item->CV == kCvCrcOnly) {
    outdated = CrcDiffers(item, target);
  } else if (item->CV == kCvPeVersion) {
    outdated = !IsExistingFile(target.c_str()) || PeOrDriverOutdated(item, target);
  } else {
    outdated = AgainstZeroOutdated(item, target);
  }
  item->outdated = outdated ? 1 : 0;
  return outdated;
}

// Uses the same branches as CompareSignatureItem with the answer negated, on localFile instead of
// the install path; a change to one usually concerns the other.
bool IsDownloadedCopyCurrent(const UpdateItem* item) {
  const std::wstring& copy = item->localFile;
  if (item->CV == kCvCrcOnly) return IsExistingFile(copy.c_str()) && !CrcDiffers(item, copy);
  if (item->CV == kCvPeVersion)
    return IsExistingFile(copy.c_str()) && !PeOrDriverOutdated(item, copy);
  return !AgainstZeroOutdated(item, copy);
}
