// Version numbers, installed-version readers, the old-style driver scan and every
// comparison mode of the outdated decision with its variants.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <string>

#include "checksums.h"
#include "core_fixture.h"
#include "run_state.h"
#include "update_data.h"
#include "update_item.h"
#include "version_compare.h"
#include "version_readers.h"

using namespace core_test;

namespace {

// Builds small drivers, headers and databases byte by byte, checks the readers that turn them into
// version numbers, and then checks the decisions based on those numbers. A version is two 32-bit
// halves, each holding two 16-bit parts. In the Decision tests, Item describes the wanted file and
// Install puts the present one in place; the item's CV picks the comparison, and the CRC settles
// equal versions where the mode compares them. CompareSignatureItem and IsDownloadedCopyCurrent
// are checked for where they part from CompareItemVersion.
void Put32(std::string& s, size_t at, uint32_t v) {
  memcpy(&s[at], &v, 4);
}
// Copies in the machine's own byte order, little-endian on Windows; both bytes must lie inside the
// string.
void Put16(std::string& s, size_t at, uint16_t v) {
  memcpy(&s[at], &v, 2);
}

// An old-style (LE) driver whose version resource holds `resource`.
std::string LeDriver(const std::string& resource, uint32_t offsetOverride = 0,
                     uint32_t lengthOverride = 0) {
  // A 64-byte DOS header, then 196 bytes for the LE header, enough for the offset and length
  // fields at 184 and 188.
  std::string f(64 + 196, '\0');
  f[0] = 'M';
  f[1] = 'Z';
  // Offset 60 of the DOS header holds the position of the next header, here 64.
  Put32(f, 60, 64);
  f[64] = 'L';
  f[65] = 'E';
  // The resource starts after 16 filler bytes, at 276.
  const uint32_t offset = static_cast<uint32_t>(f.size()) + 16;
  // An override of 0 means none, so a driver whose offset or length really is 0 cannot be built
  // this way.
  Put32(f, 64 + 184, offsetOverride ? offsetOverride : offset);
  Put32(f, 64 + 188, lengthOverride ? lengthOverride : static_cast<uint32_t>(resource.size()));
  f += std::string(16, '\x90');
  f += resource;
  return f;
}

std::string Resource(const std::string& value, bool terminated = true) {
  // The lengths are given because the texts contain NULs, which would otherwise end them early.
  // Another key comes before FileVersion, so the scan has to search past it.
  std::string r("\x01\x02junk\0FileDescription\0driver\0", 30);
  r += std::string("FileVersion\0\0\0", 14);
  r += value;
  if (terminated) r += std::string("\0more\0", 6);
  return r;
}

std::string Header148(uint32_t high, uint32_t low, size_t size = 148) {
  std::string h = Bytes(size, 5);
  // Below 68 bytes the second field would not fit, so neither is written.
  if (size >= 68) {
    Put32(h, 60, high);
    Put32(h, 64, low);
  }
  return h;
}

std::string Database368(uint32_t v, uint16_t b, bool goodMagic = true, size_t size = 368) {
  // Built at full size and cut at the end, so a short database still has its fields written within
  // bounds. The wrong magic differs in one letter near its end, which catches a comparison that
  // stops early.
  std::string h = Bytes(size < 368 ? 368 : size, 9);
  memcpy(&h[0], goodMagic ? "Solvanta AntiVirus Database." : "Solvanta AntiVirus Databasf.", 28);
  Put32(h, 84, v);
  Put16(h, 78, b);
  h.resize(size);
  return h;
}

uint32_t High(int a, int b) {
  return uint32_t(a) << 16 | uint32_t(b);
}

}  // namespace

TEST(ParseVersionString, PartsAndCarries) {
  struct {
    const wchar_t* text;
    uint32_t high, low;
  } cases[] = {
      {L"1.2", High(1, 2), 0},
      {L"", 0, 0},
      {L"2.x.3.4", High(2, 0), High(3, 4)},
      {L"1.70000.0.0", 65536 + 70000, 0},
      {L"0.0.65536.0", 1, 0},
      {L"-5.1", High(5, 1), 0},
      {L" 7.8", High(7, 8), 0},
      {L"1.2.3.4.5", High(1, 2), High(3, 4)},
      {L"65535.65535.65535.65535", 0xFFFFFFFFu, 0xFFFFFFFFu},
      {L"4.10.0.1998", High(4, 10), High(0, 1998)},
  };
  for (const auto& c : cases) {
    // Starting from 99 shows that both halves are written even for an empty text, which succeeds
    // as 0.0.0.0.
    uint32_t high = 99, low = 99;
    EXPECT_TRUE(ParseVersionString(c.text, &high, &low));
    EXPECT_EQ(high, c.high) << c.text;
    EXPECT_EQ(low, c.low) << c.text;
  }
}

TEST(InstalledVersion, PeResourceFromWindres) {
  uint32_t high = 0, low = 0;
  std::wstring dll = ProgramFolder() + L"vres_1_2_3_4.dll";
  ASSERT_TRUE(ReadInstalledVersion(&high, &low, dll.c_str(), 0));
  EXPECT_EQ(high, High(1, 2));
  EXPECT_EQ(low, High(3, 4));
  // A file without a version resource gives the same failure as an absent one in the next check.
  EXPECT_FALSE(GetFileVersionNumbers((ProgramFolder() + L"vres_none.dll").c_str(), &high, &low));
  EXPECT_FALSE(ReadInstalledVersion(&high, &low, (ProgramFolder() + L"absent.dll").c_str(), 0));
}

TEST(InstalledVersion, FixedHeadersAndTheirLimits) {
  TempFolder t(L"hdr");
  uint32_t high = 1, low = 1;
  ASSERT_TRUE(WriteBytes(t / L"h148", Header148(0x00050006, 0x00070008)));
  ASSERT_TRUE(ReadInstalledVersion(&high, &low, (t / L"h148").c_str(), 1));
  EXPECT_EQ(high, 0x00050006u);
  EXPECT_EQ(low, 0x00070008u);
  // One byte under the 148-byte minimum, though both fields would still lie inside the file.
  ASSERT_TRUE(WriteBytes(t / L"h147", Header148(1, 1, 147)));
  EXPECT_FALSE(ReadInstalledVersion(&high, &low, (t / L"h147").c_str(), 1));

  // The database's 32-bit value is split as 0A0B, 0C and 0D, and the 16-bit value forms the fourth
  // part.
  ASSERT_TRUE(WriteBytes(t / L"db", Database368(0x0A0B0C0D, 0x1234)));
  ASSERT_TRUE(ReadInstalledVersion(&high, &low, (t / L"db").c_str(), 2));
  EXPECT_EQ(high, 0x0A0B000Cu);  // 0x0A0B.0x0C
  EXPECT_EQ(low, 0x000D1234u);   // 0x0D.0x1234
  // Again one byte too short; the file after it has the full size but a wrong magic.
  ASSERT_TRUE(WriteBytes(t / L"db367", Database368(1, 1, true, 367)));
  EXPECT_FALSE(ReadInstalledVersion(&high, &low, (t / L"db367").c_str(), 2));
  ASSERT_TRUE(WriteBytes(t / L"dbmagic", Database368(1, 1, false)));
  EXPECT_FALSE(ReadInstalledVersion(&high, &low, (t / L"dbmagic").c_str(), 2));

  // Other kinds: present files read as 0.0.0.0.
  EXPECT_TRUE(ReadInstalledVersion(&high, &low, (t / L"db").c_str(), 6));
  EXPECT_EQ(high | low, 0u);
  EXPECT_FALSE(ReadInstalledVersion(&high, &low, (t / L"none").c_str(), 6));
}

// The answer is the driver's side of the comparison: -1 when it is older than the given text, 1
// when newer. Parts compare as numbers, so 10 is above 9, and only parts present on both sides
// count: 4.10 and 4.10.0.1998.5 both equal 4.10.0.1998. An empty text ranks below the driver.
TEST(DriverScan, ComparesTheFileVersionTextPartByPart) {
  TempFolder t(L"le");
  ASSERT_TRUE(WriteBytes(t / L"vxd", LeDriver(Resource("4, 10, 0, 1998"))));
  struct {
    const wchar_t* ver;
    int result;
  } cases[] = {{L"4.10.0.1998", 0}, {L"4.10.0.1999", -1},  {L"4.10.0.1997", 1}, {L"4.9", 1},
               {L"4.10", 0},        {L"4.10.0.1998.5", 0}, {L"5", -1},          {L"", 1}};
  for (const auto& c : cases)
    EXPECT_EQ(ScanDriverFileVersion((t / L"vxd").c_str(), c.ver), c.result) << c.ver;
}

// An unreadable driver answers 0, the same as an equal version, which sends the decision on to the
// CRC.
TEST(DriverScan, BadFilesAnswerZero) {
  TempFolder t(L"lebad");
  const std::string res = Resource("1, 0");
  // The resource says 1, 0 and the question is 9.9, so reading it by mistake would give -1 instead
  // of 0. In key_not_ended an extra letter follows the key, which therefore must not match.
  struct {
    const wchar_t* name;
    std::string bytes;
  } cases[] = {
      {L"past_end", LeDriver(res, 0, 0xFFFFFF00u)},
      {L"wraps", LeDriver(res, 0xFFFFFFF0u, 0x20)},  // 32-bit sum would wrap to 0x10
      {L"offset_out", LeDriver(res, 0x7FFFFFF0u, 4)},
      {L"no_mz", "XZ" + LeDriver(res).substr(2)},
      {L"no_le", LeDriver(res).replace(64, 2, "PE")},
      {L"short", LeDriver(res).substr(0, 100)},
      {L"key_not_ended", LeDriver(std::string("FILEVERSIONX\0\0"
                                              "1, 0\0",
                                              19))},
      {L"empty", ""},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(WriteBytes(t / c.name, c.bytes));
    EXPECT_EQ(ScanDriverFileVersion((t / c.name).c_str(), L"9.9"), 0) << c.name;
  }
  // A PE file has no LE header.
  EXPECT_EQ(ScanDriverFileVersion((ProgramFolder() + L"vres_1_2_3_4.dll").c_str(), L"9.9"), 0);
}

TEST(DriverScan, ValueTextEndsAtTheEndOfTheResource) {
  TempFolder t(L"leend");
  // The resource ends right after the value, with no NUL.
  ASSERT_TRUE(WriteBytes(t / L"vxd", LeDriver(Resource("4, 10", false))));
  // The value ends where the resource ends: 4 and 10 match, and the missing third part is not
  // compared.
  EXPECT_EQ(ScanDriverFileVersion((t / L"vxd").c_str(), L"4.10.1"), 0);
  EXPECT_EQ(ScanDriverFileVersion((t / L"vxd").c_str(), L"4.11"), -1);
  EXPECT_EQ(ScanDriverFileVersion((t / L"vxd").c_str(), L"3.99"), 1);
  // The key itself at the very end: nothing after it.
  ASSERT_TRUE(WriteBytes(t / L"keyonly", LeDriver(std::string("FileVersion\0", 12))));
  EXPECT_EQ(ScanDriverFileVersion((t / L"keyonly").c_str(), L"1.0"), 0);
  // Here even the NUL after the key is missing, so a reader that steps over it would leave the
  // resource.
  ASSERT_TRUE(WriteBytes(t / L"keycut", LeDriver(std::string("FileVersion"))));
  EXPECT_EQ(ScanDriverFileVersion((t / L"keycut").c_str(), L"1.0"), 0);
}

// Older means a file day before the given date; the same day is not older. Month goes before day:
// 2008.4.1 is later than March 15 although its day is smaller. A missing file counts as older than
// any date tried, even one in 1990.
TEST(FileDate, VerDateAgainstTheLocalModificationDay) {
  TempFolder t(L"date");
  std::wstring f = t / L"file";
  ASSERT_TRUE(WriteBytes(f, "x"));
  ASSERT_TRUE(SetFileDate(f, 2008, 3, 15));
  EXPECT_FALSE(IsFileDateOlder(L"2008.3.15", f.c_str()));
  EXPECT_TRUE(IsFileDateOlder(L"2008.3.16", f.c_str()));
  EXPECT_TRUE(IsFileDateOlder(L"2008.4.1", f.c_str()));
  EXPECT_FALSE(IsFileDateOlder(L"2008.2.28", f.c_str()));
  EXPECT_FALSE(IsFileDateOlder(L"2007.12.31", f.c_str()));
  EXPECT_TRUE(IsFileDateOlder(L"1990.1.1", (t / L"missing").c_str()));
}

// --- the decision ------------------------------------------------------------------

class Decision : public ::testing::Test {
 protected:
  Decision() : dl_(L"dl"), inst_(L"inst") {}
  void SetUp() override { testsupport::ResetRunState(dl_.path(), inst_.path()); }

  // The expected argument is the content the wanted file would have; only its CRC goes into the
  // item. Passing the installed bytes gives a matching CRC, anything else a differing one.
  UpdateItem Item(const wchar_t* fn, int cv, const wchar_t* ver, const std::string& expected) {
    UpdateItem item;
    InitUpdateItem(&item);
    SetItemText(item.section, fn);
    SetItemText(item.FN, fn);
    SetItemText(item.LP, inst_.path().c_str());
    item.CV = cv;
    SetItemText(item.Ver, ver);
    ParseVersionString(ver, &item.versionHigh, &item.versionLow);
    SetItemText(item.C, Decimal(Crc(expected)).c_str());
    return item;
  }
  // A fatal assertion in a helper ends only the helper, so after a failed write the test goes on
  // and may report follow-up failures.
  void Install(const wchar_t* fn, const std::string& bytes) {
    ASSERT_TRUE(WriteBytes(inst_ / fn, bytes));
  }
  void InstallPe(const wchar_t* fn) {
    ASSERT_TRUE(
        CopyFileW((ProgramFolder() + L"vres_1_2_3_4.dll").c_str(), (inst_ / fn).c_str(), FALSE));
  }
  std::string Pe() { return ReadBytes(ProgramFolder() + L"vres_1_2_3_4.dll"); }
  // Works on a copy, so marks set on the item are lost. Tests that look at include or outdated
  // call CompareItemVersion themselves.
  bool Outdated(UpdateItem item, const wchar_t* index = L"") {
    return CompareItemVersion(index, &item);
  }

  TempFolder dl_, inst_;
};

TEST_F(Decision, CrcOnlyAndAlways) {
  Install(L"a.dat", "same");
  // The 9.9 plays no part, since mode 3 looks at the CRC alone.
  EXPECT_FALSE(Outdated(Item(L"a.dat", 3, L"9.9", "same")));
  EXPECT_TRUE(Outdated(Item(L"a.dat", 3, L"", "other")));
  EXPECT_TRUE(Outdated(Item(L"a.dat", 4, L"", "same")));  // identical, still outdated
  // A file that cannot be read has CRC 0: only C = 0 makes it current.
  UpdateItem missing = Item(L"none.dat", 3, L"", "");
  SetItemText(missing.C, L"0");
  EXPECT_FALSE(Outdated(missing));
  EXPECT_TRUE(Outdated(Item(L"none.dat", 3, L"", "x")));
}

// Either reason is enough: an earlier file day or a different CRC. The same day with the same
// bytes is current, while one day earlier makes identical bytes outdated.
TEST_F(Decision, DateMode) {
  Install(L"d.dat", "body");
  ASSERT_TRUE(SetFileDate(inst_ / L"d.dat", 2008, 3, 15));
  EXPECT_FALSE(Outdated(Item(L"d.dat", 5, L"2008.3.15", "body")));
  EXPECT_TRUE(Outdated(Item(L"d.dat", 5, L"2008.3.15", "changed")));
  ASSERT_TRUE(SetFileDate(inst_ / L"d.dat", 2008, 3, 14));
  EXPECT_TRUE(Outdated(Item(L"d.dat", 5, L"2008.3.15", "body")));
  EXPECT_TRUE(Outdated(Item(L"gone.dat", 5, L"2000.1.1", "body")));
}

TEST_F(Decision, IndexDatVersionMode) {
  std::wstring index = dl_ / L"index.txt";
  struct {
    const wchar_t* text;
    bool outdated;
  } cases[] = {
      {L"[TRV00001.DAT]\r\nVer=1.0.0.5\r\n[x.dat]\r\nOldVersion=1.0.0.5\r\n", true},
      {L"[TRV00001.DAT]\r\nVer=1.0.0.6\r\n[x.dat]\r\nOldVersion=1.0.0.5\r\n", false},
      // the first TRV00???.DAT section counts; .UPD sections do not
      {L"[TRV00009.UPD]\r\nVer=1.0.0.5\r\n[trv00002.dat]\r\nVer=2.0\r\n[TRV00003.DAT]\r\n"
       L"Ver=1.0.0.5\r\n[x.dat]\r\nOldVersion=2.0.0.0\r\n",
       true},
      // no such section: 0.0.0.0, which equals the default OldVersion "0"
      {L"[x.dat]\r\nFN=x.dat\r\n", true},
      {L"[x.dat]\r\nOldVersion=0.0.0.1\r\n", false},
  };
  int n = 0;
  for (const auto& c : cases) {
    // Each row gets a file of its own, so no row can see sections from an earlier one.
    index = dl_ / (L"index" + Decimal(n++) + L".txt");
    ASSERT_TRUE(WriteIniUtf16(index, c.text));
    EXPECT_EQ(Outdated(Item(L"x.dat", 7, L"", ""), index.c_str()), c.outdated) << c.text;
  }
}

// The installed file is 1.2.3.4. A higher wanted version is outdated whatever the CRC, a lower one
// is current even when the bytes differ, and only a tie looks at the CRC.
TEST_F(Decision, PeVersionMode) {
  InstallPe(L"p.dll");
  const std::string pe = Pe();
  EXPECT_TRUE(Outdated(Item(L"p.dll", 0, L"1.2.3.5", "")));
  EXPECT_TRUE(Outdated(Item(L"p.dll", 0, L"1.3", "")));
  EXPECT_FALSE(Outdated(Item(L"p.dll", 0, L"1.2.3.4", pe)));
  EXPECT_TRUE(Outdated(Item(L"p.dll", 0, L"1.2.3.4", "other bytes")));  // tie: CRC
  EXPECT_FALSE(Outdated(Item(L"p.dll", 0, L"1.2.3.3", "other bytes")));
  EXPECT_TRUE(Outdated(Item(L"missing.dll", 0, L"0.0.0.1", "")));
}

// The driver scan runs after the version resource gives nothing: -1 means outdated, 1 means
// current, and 0 leaves it to the CRC. Hence 4.10.0.1999 is outdated although the bytes match.
TEST_F(Decision, WithoutAVersionResourceTheDriverScanDecides) {
  const std::string vxd = LeDriver(Resource("4, 10, 0, 1998"));
  Install(L"drv.vxd", vxd);
  EXPECT_TRUE(Outdated(Item(L"drv.vxd", 0, L"4.10.0.1999", vxd)));
  EXPECT_FALSE(Outdated(Item(L"drv.vxd", 0, L"4.10.0.1997", "other")));
  EXPECT_FALSE(Outdated(Item(L"drv.vxd", 0, L"4.10.0.1998", vxd)));
  EXPECT_TRUE(Outdated(Item(L"drv.vxd", 0, L"4.10.0.1998", "other")));
  // A PE file without a version resource: the scan answers 0, the CRC decides.
  const std::string plain = ReadBytes(ProgramFolder() + L"vres_none.dll");
  Install(L"plain.dll", plain);
  EXPECT_FALSE(Outdated(Item(L"plain.dll", 0, L"9.9", plain)));
  EXPECT_TRUE(Outdated(Item(L"plain.dll", 0, L"9.9", "other")));
}

TEST_F(Decision, HeaderAndDatabaseModes) {
  const std::string h = Header148(High(3, 0), High(0, 7));
  Install(L"h.bin", h);
  EXPECT_TRUE(Outdated(Item(L"h.bin", 1, L"3.0.0.8", h)));
  EXPECT_FALSE(Outdated(Item(L"h.bin", 1, L"3.0.0.7", h)));
  EXPECT_TRUE(Outdated(Item(L"h.bin", 1, L"3.0.0.7", "other")));
  EXPECT_FALSE(Outdated(Item(L"h.bin", 1, L"2.9", "other")));

  const std::string db = Database368(0x0A0B0C0D, 0x1234);
  Install(L"db.dat", db);
  // 2571 is 0x0A0B and 4660 is 0x1234, so this is the installed version written in decimal; the
  // next line asks for one more in the last part.
  EXPECT_FALSE(Outdated(Item(L"db.dat", 2, L"2571.12.13.4660", db)));  // 0x0A0B.0x0C.0x0D.0x1234
  EXPECT_TRUE(Outdated(Item(L"db.dat", 2, L"2571.12.13.4661", db)));
  // 367 bytes or a wrong magic: the driver scan answers 0, so the CRC decides.
  const std::string shortDb = Database368(1, 1, true, 367);
  Install(L"short.dat", shortDb);
  // The high 99.0 does not make the file outdated, since there is no version to hold it against
  // and the CRC matches.
  EXPECT_FALSE(Outdated(Item(L"short.dat", 2, L"99.0", shortDb)));
  EXPECT_TRUE(Outdated(Item(L"short.dat", 2, L"99.0", "x")));
  const std::string badDb = Database368(1, 1, false);
  Install(L"bad.dat", badDb);
  EXPECT_FALSE(Outdated(Item(L"bad.dat", 2, L"99.0", badDb)));
}

// These modes take a present file as 0.0.0.0. A wanted version above that is outdated even with
// equal bytes; an empty one ties, and the CRC decides.
TEST_F(Decision, OtherModesCompareAgainstZero) {
  Install(L"o.bin", "content");
  EXPECT_TRUE(Outdated(Item(L"o.bin", 6, L"0.0.0.1", "content")));
  EXPECT_FALSE(Outdated(Item(L"o.bin", 6, L"", "content")));
  EXPECT_TRUE(Outdated(Item(L"o.bin", 9, L"", "changed")));
}

TEST_F(Decision, OtherProductsAndAMissingProductAreNeverOutdated) {
  Install(L"a.dat", "x");
  // Mode 4 would otherwise always be outdated, so a false here can only come from the product
  // check.
  UpdateItem item = Item(L"a.dat", 4, L"", "y");
  item.AV = 1;
  EXPECT_FALSE(CompareItemVersion(L"", &item));
  EXPECT_EQ(item.include, 0);
  item.AV = 0;
  // With the item's own product back in place, clearing its flag alone must be enough to refuse it
  // and leave the count at 0.
  g_UpdateData.nProductFlags[0] = 0;
  EXPECT_FALSE(CompareItemVersion(L"", &item));
  EXPECT_EQ(g_UpdateData.nIncludedCounts[0], 0);
}

// An outdated item is marked in both fields and raises the count of its product. A current one
// changes neither its include mark nor the count, so the total stays 1.
TEST_F(Decision, OutdatedItemsAreIncludedAndCounted) {
  Install(L"a.dat", "x");
  UpdateItem a = Item(L"a.dat", 4, L"", "x");
  UpdateItem b = Item(L"a.dat", 3, L"", "x");
  EXPECT_TRUE(CompareItemVersion(L"", &a));
  EXPECT_EQ(a.outdated, 1);
  EXPECT_EQ(a.include, 1);
  EXPECT_FALSE(CompareItemVersion(L"", &b));
  EXPECT_EQ(b.include, 0);
  EXPECT_EQ(g_UpdateData.nIncludedCounts[0], 1);
}

// Unlike CompareItemVersion, this marks a current item as included as well, and it leaves the
// product's count alone. Items of another product are still refused and not marked.
TEST_F(Decision, SignatureVariant) {
  Install(L"s.vqg", "pkg");
  UpdateItem same = Item(L"s.vqg", 4, L"", "pkg");  // no CV 4 rule: against 0.0.0.0, CRC
  EXPECT_FALSE(CompareSignatureItem(&same));
  EXPECT_EQ(same.include, 1);                            // included whether outdated or not
  UpdateItem header = Item(L"s.vqg", 1, L"1.0", "pkg");  // no header reader here
  EXPECT_TRUE(CompareSignatureItem(&header));
  UpdateItem crc = Item(L"s.vqg", 3, L"", "new");
  EXPECT_TRUE(CompareSignatureItem(&crc));
  UpdateItem missing = Item(L"gone.vqg", 0, L"1.0", "");
  EXPECT_TRUE(CompareSignatureItem(&missing));
  InstallPe(L"p.dll");
  UpdateItem pe = Item(L"p.dll", 0, L"1.2.3.4", Pe());
  EXPECT_FALSE(CompareSignatureItem(&pe));
  UpdateItem other = Item(L"s.vqg", 4, L"", "new");
  other.AV = 2;
  EXPECT_FALSE(CompareSignatureItem(&other));
  EXPECT_EQ(other.include, 0);
  EXPECT_EQ(g_UpdateData.nIncludedCounts[0], 0);
}

// The answer is turned round: true means the copy can be kept. The file examined is the one named
// by localFile, so the copies lie in a folder apart from the installed files.
TEST_F(Decision, DownloadedCopyVariant) {
  TempFolder copies(L"copies");
  auto Copy = [&](const wchar_t* fn, int cv, const wchar_t* ver, const std::string& expected) {
    UpdateItem item = Item(fn, cv, ver, expected);
    item.localFile = copies / fn;
    item.AV = 1;  // not looked at
    return item;
  };
  // Takes the item by value because the function needs a pointer and Copy returns a temporary.
  auto Current = [](UpdateItem item) { return IsDownloadedCopyCurrent(&item); };
  ASSERT_TRUE(WriteBytes(copies / L"c.dat", "copy"));
  EXPECT_TRUE(Current(Copy(L"c.dat", 3, L"", "copy")));
  EXPECT_FALSE(Current(Copy(L"c.dat", 3, L"", "other")));
  // A missing copy is not current, even though the expected content is empty.
  EXPECT_FALSE(Current(Copy(L"none.dat", 3, L"", "")));
  EXPECT_TRUE(Current(Copy(L"c.dat", 6, L"", "copy")));
  EXPECT_FALSE(Current(Copy(L"c.dat", 6, L"1.0", "copy")));
  ASSERT_TRUE(CopyFileW((ProgramFolder() + L"vres_1_2_3_4.dll").c_str(),
                        (copies / L"p.dll").c_str(), FALSE));
  EXPECT_TRUE(Current(Copy(L"p.dll", 0, L"1.2.3.4", Pe())));
  EXPECT_FALSE(Current(Copy(L"p.dll", 0, L"1.2.3.5", Pe())));
  EXPECT_FALSE(Current(Copy(L"gone.dll", 0, L"1.0", "")));
}
