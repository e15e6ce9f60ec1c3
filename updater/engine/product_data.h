// The installed edition and product: the edition value VersionTypes, the installed
// antivirus product's folder, and the product data file (oem.dat, fall-back
// zeb.dat), a packed table of 32-bit feature values looked up by 32-bit id.
#pragma once
#include <windows.h>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

// Product features the updater reads.
constexpr uint32_t kFeatureNetworkUpdate = 93;    // update over the Internet allowed
constexpr uint32_t kFeatureConnectionSetup = 94;  // connection set-up allowed

// Reads `vt` of [info] in trvpe.ini beside the executable ("0x" hex or decimal); a
// value other than the two known editions becomes the default 0x31; stores it with
// WriteVersionTypes.
void StoreVersionTypes();
// REG_DWORD VersionTypes under HKEY_LOCAL_MACHINE "SOFTWARE\Solvanta\Antivirus";
// false when the write failed.
bool WriteVersionTypes(DWORD value);
// Parses a `vt` text: "0x"/"0X" + hex, else decimal; false when empty or unreadable.
bool ParseVersionTypeText(const wchar_t* text, DWORD* value);

// Finds the installed antivirus product: on each fixed drive with zebinstall.dat,
// [zeb] installpath names a folder holding trv32.exe. 1 with {drive}{installpath}
// in `path`, else 0 with `path` empty.
int FindProductInstallPath(std::wstring& path);
// The same walk over a given drive string list (each root followed by its NUL, the
// list ending with an empty string; `length` characters without the last NUL, as
// GetLogicalDriveStringsW returns) and a given drive-type query.
typedef UINT (*DriveTypeQuery)(const wchar_t* root);
int FindProductInstallPathIn(const wchar_t* driveStrings, DWORD length, DriveTypeQuery driveType,
                             std::wstring& path);

// Value of feature `id`, 0 when absent or when no product data file could be used.
// The file is loaded on the first call and kept for the life of the process.
uint32_t GetProductFeature(uint32_t id);
// Forgets the loaded product data so that the next GetProductFeature loads it again.
void ResetProductFeatures();

// One loaded product data image.
class ProductDataStore {
 public:
  ProductDataStore();
  // S_OK when the file was read and passed every check, else E_FAIL (store empty).
  HRESULT LoadFile(const wchar_t* path);
  // The same on the bytes of a file.
  HRESULT LoadBytes(const uint8_t* data, size_t size);
  void Clear();
  bool IsLoaded() const { return root_ != nullptr; }
  // Value of `id`, 0 when absent.
  uint32_t Lookup(uint32_t id) const;

 private:
  std::vector<uint8_t> image_;
  const uint8_t* root_;
  const uint8_t* trailer_;
  const uint8_t* slots_[4];
};

// Loads oem.dat of the edition folder, else zeb.dat of the language folder, into
// `store`. S_OK or E_FAIL.
HRESULT LoadProductData(ProductDataStore& store);

// Builds the bytes of a product data file whose records hold `features` (grouped by
// the high 16 bits of the id into slots 0-3; each record's base id is the lowest id
// of its slot minus 1). Empty when an id's slot is above 3 or the image would not fit
// in 64 KiB. For samples and tests.
std::vector<uint8_t> BuildProductDataFile(const std::map<uint32_t, uint32_t>& features);
