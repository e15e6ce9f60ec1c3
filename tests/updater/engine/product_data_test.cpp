// The product data file: every check of the loader, the id look-up, the oem.dat to
// zeb.dat fall-back and streams made to overrun the image.
#include <gtest/gtest.h>

#include <cstring>

#include "registry_fixture.h"
#include "temp_folder.h"
#include "depack.h"
#include "product_data.h"
#include "settings_rows.h"
#include "suite_paths.h"

namespace {

// A product data image laid out block by block, with the offsets kept for patching.
struct Image {
  std::vector<uint8_t> b;
  std::vector<size_t> records;
  // entries[r][k] is the offset of entry k of record r, so a test can damage one entry without
  // working out the layout.
  std::vector<std::vector<size_t>> entries;
  size_t trailer = 0;

  // The offset must lie inside the bytes already laid out, since nothing grows here. Copying the
  // bytes avoids unaligned writes, and the value lands in the machine's own little-endian order.
  void Put16(size_t at, uint16_t v) { std::memcpy(&b[at], &v, 2); }
  void Put32(size_t at, uint32_t v) { std::memcpy(&b[at], &v, 4); }
};

struct RecordLayout {
  uint32_t base;
  std::vector<uint32_t> values;  // value of id base + 1 + k
};

// Lays out the root with its table of record offsets, then each record with its table of entry
// offsets followed by its entries, and last an 8-byte trailer. Every block starts with a 16-bit
// type and a 16-bit body length, and all offsets count from the start of the image. Without
// records the result is 32 + 8 = 40 bytes.
Image MakeImage(const std::vector<RecordLayout>& recs) {
  Image im;
  const uint32_t c = static_cast<uint32_t>(recs.size());
  im.b.assign(32 + 4 * c, 0);
  im.Put16(0, 0x0100);
  // The body length leaves out the 4 bytes of type and length. With two records the root takes 40
  // bytes and this field holds 36.
  im.Put16(2, static_cast<uint16_t>(28 + 4 * c));
  im.Put32(4, 1);
  im.Put32(28, c);
  uint32_t total = 0;
  for (uint32_t r = 0; r < c; ++r) {
    const uint32_t n = static_cast<uint32_t>(recs[r].values.size());
    size_t at = im.b.size();
    im.records.push_back(at);
    im.Put32(32 + 4 * r, static_cast<uint32_t>(at));
    // A record is 12 bytes plus one 4-byte offset for each entry. Ten entries give 52 bytes, with
    // 48 as the body length.
    im.b.resize(at + 12 + 4 * n, 0);
    im.Put16(at, 0x0101);
    im.Put16(at + 2, static_cast<uint16_t>(8 + 4 * n));
    im.Put32(at + 4, recs[r].base);
    im.Put32(at + 8, n);
    im.entries.emplace_back();
    for (uint32_t k = 0; k < n; ++k) {
      // The offset is taken before the image grows, so it is where the new 12-byte entry begins.
      // Indexes are used throughout because resizing may move the storage.
      size_t e = im.b.size();
      im.entries.back().push_back(e);
      im.Put32(at + 12 + 4 * k, static_cast<uint32_t>(e));
      im.b.resize(e + 12, 0);
      im.Put16(e, 0x0102);
      im.Put16(e + 2, 8);
      // Ids start one above the base, so the base itself never has an entry: base 0x50 with ten
      // values covers 0x51 to 0x5A.
      im.Put32(e + 4, recs[r].base + 1 + k);
      im.Put32(e + 8, recs[r].values[k]);
    }
    total += n;
  }
  // Known only after all records are laid out. The good image has 10 + 3 = 13 entries.
  im.Put32(8, total);
  im.trailer = im.b.size();
  im.b.resize(im.trailer + 8, 0);
  im.Put16(im.trailer, 0x0FFF);
  im.Put16(im.trailer + 2, 4);
  return im;
}

// A file is a 4-byte header, the type and the unpacked size in 16 bits each, followed by the
// packed image. The default of -1 writes the true size; any other value lets a test state a size
// that disagrees with the stream.
std::vector<uint8_t> FileOf(const std::vector<uint8_t>& image, int sizeField = -1,
                            uint16_t type = 0x0100) {
  std::vector<uint8_t> f(4);
  uint16_t n = static_cast<uint16_t>(sizeField < 0 ? image.size() : sizeField);
  std::memcpy(&f[0], &type, 2);
  std::memcpy(&f[2], &n, 2);
  std::vector<uint8_t> s = ApPackLiterals(image.data(), image.size());
  f.insert(f.end(), s.begin(), s.end());
  return f;
}

// Record 0: base 0x50, ten entries 0x51..0x5A with values 100..109.
// Record 1: base 0x10000, ids 0x10001..0x10003.
Image GoodImage() {
  // The finished image is 280 bytes: 40 for the root, 172 for the first record with its entries,
  // 60 for the second and 8 for the trailer. Record 1 therefore starts at 212 and the trailer at
  // 272.
  RecordLayout r0{0x50, {}};
  for (uint32_t k = 0; k < 10; ++k) r0.values.push_back(100 + k);
  RecordLayout r1{0x10000, {7, 8, 9}};
  return MakeImage({r0, r1});
}

HRESULT Load(const std::vector<uint8_t>& file, ProductDataStore& s) {
  return s.LoadBytes(file.data(), file.size());
}

TEST(ProductData, GoodFileAnswersItsIds) {
  ProductDataStore s;
  ASSERT_EQ(Load(FileOf(GoodImage().b), s), S_OK);
  for (uint32_t id = 0x51; id <= 0x5A; ++id) EXPECT_EQ(s.Lookup(id), 100 + id - 0x51) << id;
  // The base of a record and the id just past its last entry are both outside its range.
  EXPECT_EQ(s.Lookup(0x50), 0u);
  EXPECT_EQ(s.Lookup(0x5B), 0u);
  // The high half of the id picks the record slot and the low half the entry: 0x10002 is slot 1,
  // second entry, so 8.
  EXPECT_EQ(s.Lookup(0x10002), 8u);
  EXPECT_EQ(s.Lookup(0x20001), 0u);  // slot 2 is not below C = 2
  // Slot 0xFFFF would index far beyond the record table, so the slot must be compared with the
  // count before the table is read.
  EXPECT_EQ(s.Lookup(0xFFFF0001), 0u);
}

TEST(ProductData, EmptyTableOfFortyBytesLoads) {
  ProductDataStore s;
  Image im = MakeImage({});
  ASSERT_EQ(im.b.size(), 40u);
  EXPECT_EQ(Load(FileOf(im.b), s), S_OK);
  EXPECT_EQ(s.Lookup(93), 0u);
}

// Every bounds and consistency check: the broken file is refused and the store stays
// empty.
TEST(ProductData, RefusesEveryBrokenFile) {
  struct Case {
    const char* what;
    std::vector<uint8_t> file;
  };
  std::vector<Case> cases;
  // Each patch gets its own good image and is applied before packing, so the file unpacks without
  // trouble and only the damaged field can cause the refusal.
  auto patched = [&](const char* what, void (*patch)(Image&)) {
    Image im = GoodImage();
    patch(im);
    cases.push_back({what, FileOf(im.b)});
  };
  const std::vector<uint8_t> good = FileOf(GoodImage().b);
  cases.push_back({"no bytes", {}});
  cases.push_back({"shorter than the header", {0x00, 0x01, 0x10}});
  // The header asks for 40 bytes, the smallest size accepted, but no packed data follows it.
  cases.push_back({"header only", {0x00, 0x01, 0x28, 0x00}});
  cases.push_back({"wrong file type", FileOf(GoodImage().b, -1, 0x0200)});
  cases.push_back({"size zero", FileOf(GoodImage().b, 0)});
  {
    Image im = MakeImage({});
    // One byte below the smallest image. The header states 39 as well, so the stated and the
    // unpacked size agree.
    im.b.resize(39);
    cases.push_back({"image below 40 bytes", FileOf(im.b)});
  }
  // States 281 for an image of 280 bytes, and the next case states 279, so the unpacked size must
  // match exactly in both directions.
  cases.push_back({"unpacks to less than N",
                   FileOf(GoodImage().b, static_cast<int>(GoodImage().b.size()) + 1)});
  cases.push_back({"unpacks to more than N",
                   FileOf(GoodImage().b, static_cast<int>(GoodImage().b.size()) - 1)});
  {
    std::vector<uint8_t> f = good;
    f.resize(f.size() - 3);
    cases.push_back({"truncated stream", f});
  }
  patched("root type", [](Image& im) { im.Put16(0, 0x0101); });
  patched("root body length", [](Image& im) { im.Put16(2, 28 + 4 * 3); });
  patched("root u32 at 4 not 1", [](Image& im) { im.Put32(4, 2); });
  // The body length is changed along with the count, so the length check passes and the count
  // itself has to be refused.
  patched("C = 5", [](Image& im) {
    im.Put32(28, 5);
    im.Put16(2, 28 + 4 * 5);
  });
  patched("wrong total entry count", [](Image& im) { im.Put32(8, 12); });
  patched("trailer type 0x0FFE", [](Image& im) { im.Put16(im.trailer, 0x0FFE); });
  patched("trailer body length", [](Image& im) { im.Put16(im.trailer + 2, 5); });
  patched("record type", [](Image& im) { im.Put16(im.records[1], 0x0102); });
  patched("record body length", [](Image& im) { im.Put16(im.records[1] + 2, 8 + 4 * 4); });
  patched("record slot not below C", [](Image& im) { im.Put32(im.records[1] + 4, 0x20000); });
  // Offset 268 lies before the trailer at 272, but the 12-byte record head would run on to 280, so
  // testing the start alone is not enough.
  patched("record offset past the trailer",
          [](Image& im) { im.Put32(32 + 4, static_cast<uint32_t>(im.trailer - 4)); });
  // Adding 16 to this offset in 32 bits wraps round to 0, so a bounds check on the sum could be
  // passed by mistake.
  patched("record offset far outside", [](Image& im) { im.Put32(32, 0xFFFFFFF0u); });
  {
    // Entry count and body length agree, but the offset table runs over the trailer.
    Image im = GoodImage();
    size_t r = im.records[1];
    // Here (272 - 212) / 4 gives 15 entries. The table would end at 212 + 12 + 60 = 284, beyond
    // both the trailer and the end of the image at 280.
    uint32_t n = static_cast<uint32_t>((im.trailer - r) / 4);
    im.Put32(r + 8, n);
    im.Put16(r + 2, static_cast<uint16_t>(8 + 4 * n));
    // The total is raised to 25 to match, which leaves the table's extent as the inconsistency to
    // be found.
    im.Put32(8, 10 + n);
    cases.push_back({"offset table over the trailer", FileOf(im.b)});
  }
  {
    // C = 4 with an image of just the root and the trailer: the record table would lie
    // past the end of the image.
    Image im = MakeImage({});
    // Four records need a root of 48 bytes, while the whole image has 40.
    im.Put32(28, 4);
    im.Put16(2, 28 + 16);
    cases.push_back({"root table over the trailer", FileOf(im.b)});
  }
  {
    // A slot-4 record when C is 4.
    Image im = MakeImage({{0x00, {1}}, {0x10000, {2}}, {0x20000, {3}}, {0x30000, {4}}});
    // With four records the valid slots are 0 to 3, so the base 0x40000 points one past the last.
    im.Put32(im.records[3] + 4, 0x40000);
    cases.push_back({"slot 4 with C = 4", FileOf(im.b)});
  }
  for (const auto& c : cases) {
    // A new store for each case, so nothing loaded earlier can stand in for the broken file. Id
    // 0x51 exists in the good image, and its 0 shows that no half-checked data is kept.
    ProductDataStore s;
    EXPECT_EQ(Load(c.file, s), E_FAIL) << c.what;
    EXPECT_FALSE(s.IsLoaded()) << c.what;
    EXPECT_EQ(s.Lookup(0x51), 0u) << c.what;
  }
}

TEST(ProductData, BadEntriesAnswerZeroButKeepTheFile) {
  Image im = GoodImage();
  im.Put32(im.records[0] + 12 + 4 * 1, static_cast<uint32_t>(im.trailer - 4));  // 0x52 outside
  im.Put16(im.entries[0][2], 0x0103);                                           // 0x53 wrong type
  im.Put32(im.entries[0][3] + 4, 0x99);                                         // 0x54 wrong id
  im.Put32(im.records[0] + 12 + 4 * 4, 0xFFFFFFFFu);                            // 0x55 far outside
  ProductDataStore s;
  // Entries are not a reason to refuse the file: a bad one is found at look-up and costs only its
  // own id. Id 0x56 comes after all the damaged entries and still answers 105.
  ASSERT_EQ(Load(FileOf(im.b), s), S_OK);
  EXPECT_EQ(s.Lookup(0x51), 100u);
  EXPECT_EQ(s.Lookup(0x52), 0u);
  EXPECT_EQ(s.Lookup(0x53), 0u);
  EXPECT_EQ(s.Lookup(0x54), 0u);
  EXPECT_EQ(s.Lookup(0x55), 0u);
  EXPECT_EQ(s.Lookup(0x56), 105u);
}

TEST(ProductData, StreamThatWouldOverrunIsRefused) {
  // The header claims 64 bytes; the stream repeats its first byte 5000 times.
  std::vector<uint8_t> f = {0x00, 0x01, 64, 0x00, 'A'};
  // 10 + gamma(2) + gamma(5000) at the offset 1 reused... written by hand: long match
  // with offset 1 (gamma 3, byte 1) and a length gamma of 5000.
  std::vector<int> bits = {1, 0};
  // Writes a number of at least 1 from its second-highest bit down, each bit followed by a flag
  // that is 1 while more bits come. The top bit is implied. So 3, binary 11, becomes 1 0, and 5000
  // with its 13 binary digits becomes 12 pairs, or 24 bits.
  auto gamma = [&](uint32_t v) {
    int top = 31;
    while (!((v >> top) & 1)) --top;
    for (int i = top - 1; i >= 0; --i) {
      bits.push_back((v >> i) & 1);
      bits.push_back(i > 0);
    }
  };
  gamma(3);
  // Four bits have been written by now, the two that open the match and the two for 3, and the
  // decoder reads the offset byte straight after them.
  size_t offsetByteAfterBits = bits.size();
  gamma(5000);
  // Pack bits into tag bytes, placing the offset byte where the decoder asks for it.
  std::vector<uint8_t> s;
  size_t tag = 0;
  int left = 0;
  // Tag bits and whole bytes share one stream: a new tag byte is added when the current one is
  // used up, and bits fill it from the highest down. The offset byte comes due with four bits of
  // the first tag left, so it lands right behind that tag. The 28 bits need four tags, which makes
  // five bytes in all.
  for (size_t i = 0; i < bits.size(); ++i) {
    if (i == offsetByteAfterBits) s.push_back(1);
    if (left == 0) {
      tag = s.size();
      s.push_back(0);
      left = 8;
    }
    --left;
    if (bits[i]) s[tag] |= static_cast<uint8_t>(1u << left);
  }
  f.insert(f.end(), s.begin(), s.end());
  ProductDataStore st;
  // The length of the match goes far beyond the 64 bytes the header allows, so the unpacker must
  // stop at the stated size and not at the end of the stream.
  EXPECT_EQ(Load(f, st), E_FAIL);
  EXPECT_FALSE(st.IsLoaded());
}

TEST(ProductData, BuilderMakesFilesTheLoaderReads) {
  // Id 0x30005 sits in slot 3 while slots 1 and 2 have no features, so the builder has to cope
  // with gaps. The look-up of 0x20001 shows that such an empty slot answers 0.
  std::map<uint32_t, uint32_t> features = {{93, 1}, {94, 0}, {100, 55}, {0x30005, 9}};
  std::vector<uint8_t> f = BuildProductDataFile(features);
  ProductDataStore s;
  ASSERT_EQ(Load(f, s), S_OK);
  EXPECT_EQ(s.Lookup(93), 1u);
  EXPECT_EQ(s.Lookup(94), 0u);
  EXPECT_EQ(s.Lookup(100), 55u);
  EXPECT_EQ(s.Lookup(99), 0u);
  EXPECT_EQ(s.Lookup(0x30005), 9u);
  EXPECT_EQ(s.Lookup(0x20001), 0u);
  EXPECT_TRUE(BuildProductDataFile({{0x40001, 1}}).empty());  // slot 4
  EXPECT_TRUE(BuildProductDataFile({{0x10000, 1}}).empty());  // no base below it in its slot
}

class ProductDataFiles : public ::testing::Test {
 protected:
  // The initialisers run before the body, so the three values are captured before the body writes
  // two of them. The machine's language value is captured without being changed here.
  ProductDataFiles()
      : versionTypes_(HKEY_LOCAL_MACHINE, L"Software\\Solvanta\\Antivirus", L"VersionTypes"),
        userLang_(HKEY_CURRENT_USER, L"Software\\Solvanta\\antivirus", L"Lang"),
        machineLang_(HKEY_LOCAL_MACHINE, L"Software\\Solvanta\\antivirus", L"Lang") {
    // The stored value is 0x9000031, but the edition folder in these tests is named 0x00000031, so
    // the folder name does not carry the upper digits.
    testsupport::SetRegDword(HKEY_LOCAL_MACHINE, L"Software\\Solvanta\\Antivirus", L"VersionTypes",
                             0x9000031);
    testsupport::SetRegString(HKEY_CURRENT_USER, L"Software\\Solvanta\\antivirus", L"Lang", L"chs");
    SetModuleFolderOverride(tree_.path().c_str());
    // Features are loaded once and kept, so without this a test could get answers from the tree of
    // the test before it.
    ResetProductFeatures();
  }
  ~ProductDataFiles() override {
    // Both settings are undone before the members are destroyed, so the engine no longer points
    // into the temporary tree when the tree goes.
    SetModuleFolderOverride(nullptr);
    ResetProductFeatures();
  }
  std::vector<uint8_t> FileWith(uint32_t v93) { return BuildProductDataFile({{93, v93}, {94, 1}}); }

  testsupport::SavedRegValue versionTypes_, userLang_, machineLang_;
  testsupport::TempFolder tree_;
};

TEST_F(ProductDataFiles, EditionFileComesFirst) {
  // The two files give different values for id 93, so the number read tells which file was used.
  tree_.Write(L"oem\\0x00000031\\oem.dat", FileWith(1));
  tree_.Write(L"lang\\chs\\zeb.dat", FileWith(2));
  EXPECT_EQ(GetProductFeature(93), 1u);
  EXPECT_EQ(GetProductFeature(94), 1u);
}

TEST_F(ProductDataFiles, BrokenEditionFileFallsBackToZebDat) {
  std::vector<uint8_t> broken = FileWith(1);
  // Half the file keeps a valid header but cuts the packed data short, so the failure comes up
  // only while loading, after the file was found.
  broken.resize(broken.size() / 2);
  tree_.Write(L"oem\\0x00000031\\oem.dat", broken);
  tree_.Write(L"lang\\chs\\zeb.dat", FileWith(2));
  EXPECT_EQ(GetProductFeature(93), 2u);
}

TEST_F(ProductDataFiles, MissingEditionFileFallsBackToZebDat) {
  tree_.Write(L"lang\\chs\\zeb.dat", FileWith(3));
  EXPECT_EQ(GetProductFeature(93), 3u);
}

TEST_F(ProductDataFiles, NoUsableFileMakesEveryFeatureZero) {
  // The length is passed because the first byte is a NUL, which would otherwise end the string at
  // once. Two bytes are less than the header, and the tree has no zeb.dat to fall back on.
  tree_.Write(L"oem\\0x00000031\\oem.dat", std::string("\x00\x01", 2));
  EXPECT_EQ(GetProductFeature(93), 0u);
  EXPECT_EQ(GetProductFeature(94), 0u);
}

TEST_F(ProductDataFiles, FileIsLoadedOnceAndKept) {
  tree_.Write(L"lang\\chs\\zeb.dat", FileWith(4));
  EXPECT_EQ(GetProductFeature(93), 4u);
  // With the file gone, the same answer can come only from memory.
  DeleteFileW((tree_ / L"lang\\chs\\zeb.dat").c_str());
  EXPECT_EQ(GetProductFeature(93), 4u);
}

TEST_F(ProductDataFiles, OversizedFileIsRefusedUnread) {
  std::vector<uint8_t> big = FileWith(5);
  // The start of the file is still valid, so the refusal is due to its size alone. The later case
  // with 1000 extra bytes loads, which puts the limit somewhere between the two.
  big.resize(5u * 1024 * 1024, 0);  // valid stream followed by megabytes of padding
  tree_.Write(L"oem\\0x00000031\\oem.dat", big);
  ProductDataStore s;
  EXPECT_EQ(s.LoadFile((tree_ / L"oem\\0x00000031\\oem.dat").c_str()), E_FAIL);
  big.resize(FileWith(5).size() + 1000);  // modest trailing bytes are ignored
  tree_.Write(L"oem\\0x00000031\\oem.dat", big);
  // The same store failed just before and now loads, so a failed load leaves it usable.
  EXPECT_EQ(s.LoadFile((tree_ / L"oem\\0x00000031\\oem.dat").c_str()), S_OK);
  EXPECT_EQ(s.Lookup(93), 5u);
}

TEST_F(ProductDataFiles, MissingFileFails) {
  ProductDataStore s;
  EXPECT_EQ(s.LoadFile((tree_ / L"nothing.dat").c_str()), E_FAIL);
  EXPECT_EQ(s.LoadFile(nullptr), E_FAIL);
}

}  // namespace
