// Version numbers and the decision whether an installed file is outdated.
#pragma once
#include <cstdint>

struct UpdateItem;

// Comparison modes (index key CV).
enum : int32_t {
  kCvPeVersion = 0,
  kCvHeaderVersion = 1,
  kCvDatabaseVersion = 2,
  kCvCrcOnly = 3,
  kCvAlways = 4,
  kCvDate = 5,
  kCvIndexDatVersion = 7,
};

// "a.b.c.d" -> a*2^48 + b*2^32 + c*2^16 + d (a part above 65535 carries into its
// left neighbour). Each part is the absolute value of its leading integer; missing
// parts count as 0. False only when memory runs out.
bool ParseVersionString(const wchar_t* text, uint32_t* high, uint32_t* low);

// -1, 0, 1: unsigned comparison, high half first.
int CompareVersionNumbers(uint32_t aHigh, uint32_t aLow, uint32_t bHigh, uint32_t bLow);

// Sets the item's outdated and include flags for the run (index path: the leaf
// index the item came from). True when outdated.
bool CompareItemVersion(const wchar_t* indexPath, UpdateItem* item);

// The signature-package variant: include on every item looked at (product
// installed, AV 0), no CV 4/5/7 handling, no included-item count.
bool CompareSignatureItem(UpdateItem* item);

// Whether the item's downloaded copy (its local file) is current; ignores AV and
// the product flag.
bool IsDownloadedCopyCurrent(const UpdateItem* item);
