// Decoders by encoding type, zlib unpacking with its room rule, base64, CRC-32 and MD5.
#include <gtest/gtest.h>
#include <windows.h>
#include <zlib.h>

#include <cstring>
#include <string>

#include "base64.h"
#include "checksums.h"
#include "core_fixture.h"
#include "decode.h"
#include "files.h"
#include "md5.h"
#include "update_item.h"
#include "xor_key.h"

using namespace core_test;

namespace {

std::string Zlib(const std::string& plain, int level = 6) {
  // compressBound gives the worst-case size, so compress2 cannot run out of room. It then sets n
  // to the real length, to which the string is cut.
  uLongf n = compressBound(static_cast<uLong>(plain.size()));
  std::string out(n, '\0');
  EXPECT_EQ(
      compress2(reinterpret_cast<Bytef*>(&out[0]), &n, reinterpret_cast<const Bytef*>(plain.data()),
                static_cast<uLong>(plain.size()), level),
      Z_OK);
  out.resize(n);
  return out;
}

std::string B64(const std::string& plain) {
  // Four characters for each started group of three, plus one for the terminator: 4 bytes need (4
  // + 2) / 3 * 4 + 1 = 9.
  std::string out((plain.size() + 2) / 3 * 4 + 1, '\0');
  size_t n = 0;
  EXPECT_TRUE(Base64Encode(&out[0], plain.data(), plain.size(), out.size(), &n));
  out.resize(n);
  return out;
}

// XOR with one fixed byte undoes itself, so the same loop that would decode serves here to make
// the stored form.
std::string Xor(std::string s) {
  for (auto& c : s) c = static_cast<char>(c ^ kServerXorByte);
  return s;
}

std::string Xhtml(const std::string& plain) {
  return std::string(kXhtmlHeader, kXhtmlHeaderLength) + B64(plain) +
         std::string(kXhtmlTrailer, kXhtmlTrailerLength);
}

bool Decode(const char* in, std::string* out) {
  size_t len = strlen(in);
  // Rounds up to whole groups and leaves a byte for the terminator: 5 characters give (5 + 3) / 4
  // * 3 + 1 = 7. The output is cut to the reported length even when decoding fails.
  std::string buf((len + 3) / 4 * 3 + 1, '\0');
  size_t n = 0;
  bool ok = Base64Decode(reinterpret_cast<unsigned char*>(&buf[0]), in, len, buf.size(), &n);
  buf.resize(n);
  *out = buf;
  return ok;
}

}  // namespace

// --- base64 -------------------------------------------------------------------

TEST(Base64, EncodesWithPadding) {
  // The last case needs its explicit length, since the leading zero byte would otherwise end the
  // string. Its bits 000000 001111 111100 give "AP8" and one padding sign.
  struct {
    std::string in, out;
  } cases[] = {
      {"abc", "YWJj"}, {"a", "YQ=="}, {"ab", "YWI="}, {"", ""}, {std::string("\0\xff", 2), "AP8="}};
  for (const auto& c : cases) EXPECT_EQ(B64(c.in), c.out) << c.in;
}

TEST(Base64, EncodeRoomRuleAndTerminator) {
  char out[8];
  // The fill of 'x' makes a written terminator visible, so the check on big[8] cannot pass by
  // accident.
  memset(out, 'x', sizeof out);
  size_t n = 99;
  EXPECT_FALSE(Base64Encode(out, "abcd", 4, 7, &n));  // needs 8
  ASSERT_TRUE(Base64Encode(out, "abcd", 4, 8, &n));
  EXPECT_EQ(n, 8u);
  EXPECT_EQ(std::string(out, 8), "YWJjZA==");  // no room for a terminator: none written
  char big[9];
  memset(big, 'x', sizeof big);
  ASSERT_TRUE(Base64Encode(big, "abcd", 4, 9, &n));
  EXPECT_EQ(big[8], '\0');
}

TEST(Base64, DecodesGroupsAndSkipsLineBreaksAndBlanks) {
  struct {
    const char* in;
    std::string out;
  } cases[] = {
      {"QUJD", "ABC"}, {"QU\r\nJD", "ABC"},  {"Q U J D", "ABC"}, {"QQ==", "A"},
      {"QUI=", "AB"},  {"QUJDQQ==", "ABCA"}, {"QUJDQ", "ABC"},  // a part group left over is ignored
      {"", ""}};
  for (const auto& c : cases) {
    std::string out;
    EXPECT_TRUE(Decode(c.in, &out)) << c.in;
    EXPECT_EQ(out, c.out) << c.in;
  }
}

TEST(Base64, RejectsMalformedInput) {
  // Padding may stand only in the last two places of a group. A tab is refused although blanks and
  // line breaks are skipped, and so is the '-' of the URL-safe alphabet. The literal is split
  // after \x80 because the hex escape would otherwise take in the letters A that follow.
  const char* bad[] = {"=QUJ",
                       "Q=UJ",
                       "QU*D",
                       "QUJ\tD",
                       "QUJD\x80"
                       "AAA",
                       "QU-D"};
  for (const char* in : bad) {
    std::string out;
    EXPECT_FALSE(Decode(in, &out)) << in;
  }
}

TEST(Base64, DecodeRoomRules) {
  unsigned char out[8];
  size_t n = 0;
  // A full group needs three bytes of room. Exactly three is enough and leaves out the terminator,
  // while a fourth byte receives it.
  EXPECT_FALSE(Base64Decode(out, "QUJD", 4, 2, &n));  // room below 3
  ASSERT_TRUE(Base64Decode(out, "QUJD", 4, 3, &n));
  EXPECT_EQ(n, 3u);
  memset(out, 'x', sizeof out);
  ASSERT_TRUE(Base64Decode(out, "QUJD", 4, 4, &n));
  EXPECT_EQ(out[3], '\0');
}

TEST(Base64, RoundTripsEveryByteValue) {
  std::string all;
  for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
  // The total is 256 + 1000 = 1256 bytes, two more than a multiple of three, so the round trip
  // also covers a padded last group.
  all += Bytes(1000, 7);
  std::string text = B64(all);
  std::string back;
  ASSERT_TRUE(Decode(text.c_str(), &back));
  EXPECT_EQ(back, all);
}

// --- checksums -------------------------------------------------------------------

TEST(Crc32, KnownValueAndContinuation) {
  // This is the published check value of CRC-32 for the digits 1 to 9.
  EXPECT_EQ(Crc32Update(0, "123456789", 9), 0xCBF43926u);
  // The result of one call is the start value of the next, so data read in pieces gives the same
  // sum as data read at once.
  EXPECT_EQ(Crc32Update(Crc32Update(0, "1234", 4), "56789", 5), 0xCBF43926u);
  // A null buffer gives 0 and drops the running value rather than keeping it.
  EXPECT_EQ(Crc32Update(0x1234, nullptr, 5), 0u);
  EXPECT_EQ(ParseCrcText(L"3421780262"), 0xCBF43926u);
  EXPECT_EQ(ParseCrcText(L"4294967295"), 0xFFFFFFFFu);
  EXPECT_EQ(ParseCrcText(L"       123"), 123u);  // the "%10u" form
  EXPECT_EQ(ParseCrcText(L"x"), 0u);
}

TEST(Crc32, FileFormsAgreeAcrossBlockBoundaries) {
  TempFolder t(L"crc");
  // The sizes are nothing, one byte, exactly 1 MiB, one byte more, and two full MiB with a partial
  // rest, so an error at the edge of a block shows up.
  for (size_t size : {size_t(0), size_t(1), size_t(0x100000), size_t(0x100001), size_t(0x250003)}) {
    std::string data = Bytes(size, static_cast<uint32_t>(size) + 3);
    std::wstring path = t / L"f.bin";
    ASSERT_TRUE(WriteBytes(path, data));
    EXPECT_EQ(FileCrc32(path.c_str()), Crc(data)) << size;
    EXPECT_EQ(FileCrc32Blocks(path.c_str()), Crc(data)) << size;
    EXPECT_TRUE(CheckFileCrc32(Crc(data), path.c_str()));
  }
  // An empty file has CRC 0 too, so the result alone does not tell it from a missing file.
  EXPECT_EQ(FileCrc32((t / L"missing").c_str()), 0u);
  EXPECT_EQ(FileCrc32Blocks((t / L"missing").c_str()), 0u);
}

// --- MD5 -------------------------------------------------------------------------

TEST(Md5, Rfc1321Vectors) {
  // MD5 adds one marker byte and an 8-byte length and fills up to 64. 55 bytes just fit one block
  // (55 + 1 + 8 = 64), 56 spill into a second, and 64 fill a block before any padding.
  struct {
    std::string in;
    const char* hex;
  } cases[] = {
      {"a", "0CC175B9C0F1B6A831C399E269772661"},
      {"abc", "900150983CD24FB0D6963F7D28E17F72"},
      {"message digest", "F96B697D7CB7938D525A2F31AAF161D0"},
      {"abcdefghijklmnopqrstuvwxyz", "C3FCD3D76192E4007DFB496CCA67E13B"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57EDF4A22BE3C955AC49DA2E2107B67A"},
      {std::string(55, 'x'), nullptr},  // padding edges: checked against the streaming form
      {std::string(56, 'x'), nullptr},
      {std::string(64, 'x'), nullptr},
  };
  for (const auto& c : cases) {
    char text[33];
    ASSERT_TRUE(Md5HexText(c.in.data(), c.in.size(), text));
    if (c.hex) {
      EXPECT_STREQ(text, c.hex) << c.in;
    }
    // Fed in pieces, the digest is the same.
    Md5 m;
    // Single bytes force the object to collect partial blocks itself, which one large Update would
    // hardly test.
    for (char ch : c.in) m.Update(&ch, 1);
    unsigned char d1[16], d2[16];
    m.Final(d1);
    Md5Digest(c.in.data(), c.in.size(), d2);
    EXPECT_EQ(memcmp(d1, d2, 16), 0) << c.in;
  }
  unsigned char empty[16];
  Md5Digest("", 0, empty);
  EXPECT_EQ(empty[0], 0xd4);  // d41d8cd9...
  char text[33];
  // The text form refuses empty input, although Md5Digest above accepts it.
  EXPECT_FALSE(Md5HexText("", 0, text));
  EXPECT_FALSE(Md5HexText(nullptr, 3, text));
}

// --- write helper ----------------------------------------------------------------

TEST(WriteBufferToFile, WritesAllBytesOrReportsFailure) {
  TempFolder t(L"write");
  std::wstring path = t / L"out.bin";
  ASSERT_TRUE(WriteBufferToFile(path.c_str(), "hello", 5));
  EXPECT_EQ(ReadBytes(path), "hello");
  ASSERT_TRUE(WriteBufferToFile(path.c_str(), "hi", 2));  // truncated, not appended
  EXPECT_EQ(ReadBytes(path), "hi");
  // The helper does not create missing parent folders, so the caller has to.
  EXPECT_FALSE(WriteBufferToFile((t / L"no\\such\\folder\\x").c_str(), "a", 1));
}

// --- zlib files ------------------------------------------------------------------

TEST(UncompressFile, GrowsRoomByDoublingUpToTheLimit) {
  TempFolder t(L"zlib");
  struct {
    size_t size;
    bool ok;
  } cases[] = {{10, true},
               {3u << 20, true},   // 1 MiB, 2 MiB, then 4 MiB
               {60u << 20, true},  // up to 64 MiB
               {100u << 20, false}};
  for (const auto& c : cases) {
    std::string plain(c.size, 'z');
    // A different first byte lets the comparison notice output that is shifted or starts in the
    // wrong place.
    plain[0] = 'a';
    std::wstring src = t / L"in.dat", dst = t / L"out.txt";
    ASSERT_TRUE(WriteBytes(src, Zlib(plain, 9)));
    // An existing target shows whether a failed unpack left it alone.
    ASSERT_TRUE(WriteBytes(dst, "old"));
    EXPECT_EQ(UnpackIndexFile(src.c_str(), dst.c_str()), c.ok) << c.size;
    if (c.ok) {
      // Compared inside EXPECT_TRUE so that a mismatch does not print megabytes of data.
      EXPECT_TRUE(ReadBytes(dst) == plain) << c.size;
    } else {
      EXPECT_EQ(ReadBytes(dst), "old");  // never a partial or missing target
    }
  }
}

TEST(UncompressFile, SizeHintAboveOneMiBSetsTheFirstRoom) {
  TempFolder t(L"hint");
  std::string plain(120u << 20, 'q');
  std::wstring src = t / L"in.dat", dst = t / L"out.bin";
  // Mind the argument order: UncompressFile takes the target first, while UnpackIndexFile takes
  // the source first.
  ASSERT_TRUE(WriteBytes(src, Zlib(plain, 9)));
  // 120 MiB is past the doubling limit, but a hint of that size unpacks at once.
  EXPECT_TRUE(UncompressFile(dst.c_str(), src.c_str(), 120u << 20));
  EXPECT_EQ(ReadBytes(dst).size(), plain.size());
  // A hint at or below 0xFFFFF leaves the 1 MiB start in place.
  EXPECT_FALSE(UncompressFile(dst.c_str(), src.c_str(), 0xFFFFF));
}

TEST(UncompressFile, BadStreamsFailWithoutTouchingTheTarget) {
  TempFolder t(L"badz");
  const std::string plain = Bytes(5000, 3);
  std::string good = Zlib(plain);
  // A zlib stream ends in a four-byte checksum. With its last byte gone, all data can still be
  // unpacked, so the decoder must insist on reaching the end of the stream. The single byte \x78
  // is a valid first header byte with nothing after it.
  std::string cases[] = {
      good.substr(0, good.size() / 2),  // truncated
      good.substr(0, good.size() - 1),  // checksum cut
      "not a zlib stream at all",
      std::string(1, '\x78'),
  };
  std::wstring dst = t / L"index.txt";
  for (const auto& c : cases) {
    std::wstring src = t / L"in.dat";
    ASSERT_TRUE(WriteBytes(src, c));
    ASSERT_TRUE(WriteBytes(dst, "kept"));
    EXPECT_FALSE(UnpackIndexFile(src.c_str(), dst.c_str()));
    EXPECT_EQ(ReadBytes(dst), "kept");
  }
  // Bytes after the end of the stream are not read.
  ASSERT_TRUE(WriteBytes(t / L"tail.dat", good + "trailing junk"));
  // This is the good stream again, so only the bytes behind its end could make it fail.
  EXPECT_TRUE(UnpackIndexFile((t / L"tail.dat").c_str(), dst.c_str()));
  EXPECT_TRUE(ReadBytes(dst) == plain);
  EXPECT_FALSE(UnpackIndexFile((t / L"missing.dat").c_str(), dst.c_str()));
  ASSERT_TRUE(WriteBytes(t / L"empty.dat", ""));
  EXPECT_FALSE(UnpackIndexFile((t / L"empty.dat").c_str(), dst.c_str()));
}

// --- ET 0-4 ----------------------------------------------------------------------

TEST(Decoders, EveryEncodingTypeDecodesToTheFile) {
  TempFolder t(L"et");
  // 70004 bytes of hardly compressible data with a known ending, so a lost tail shows in the
  // comparison.
  const std::string plain = Bytes(70000, 11) + "tail";
  struct {
    int et;
    std::string stored;
  } cases[] = {
      {0, Xor(plain)}, {1, Xor(plain)}, {2, Zlib(plain)}, {3, B64(plain)}, {4, Xhtml(plain)}};
  for (const auto& c : cases) {
    UpdateItem item;
    InitUpdateItem(&item);
    item.ET = c.et;
    // FS takes the decoded size, not the size of the stored form.
    item.FS = static_cast<uint32_t>(plain.size());
    item.serverFile = t / (L"srv" + Decimal(c.et));
    // The folders "deep\er" do not exist yet, so decoding has to create them before it writes.
    item.localFile = t.path() + L"deep\\er\\file" + Decimal(c.et) + L".bin";
    ASSERT_TRUE(WriteBytes(item.serverFile, c.stored));
    EXPECT_TRUE(DecodeDownloadedFile(&item)) << c.et;
    EXPECT_TRUE(ReadBytes(item.localFile) == plain) << c.et;
    EXPECT_FALSE(Exists(item.serverFile)) << "server file of ET " << c.et << " kept";
  }
}

TEST(Decoders, XorIsItsOwnInverseWhateverTheByte) {
  unsigned char b[3] = {0x00, 0x7F, 0xFF};
  XorDecodeBuffer(b, 3);
  // Zero XORed with the key byte is the key byte itself, and the second pass below brings the
  // original values back.
  EXPECT_EQ(b[0], kServerXorByte);
  XorDecodeBuffer(b, 3);
  EXPECT_EQ(b[1], 0x7F);
}

TEST(Decoders, FailedDecodingKeepsTheServerFileAndStillReportsTrue) {
  TempFolder t(L"etbad");
  struct {
    int et;
    std::string stored;
  } cases[] = {{2, "garbage"},
               {3, "QU*D"},
               {4, std::string(500, 'x')},            // no marker
               {4, std::string(kXhtmlHeader, 100)}};  // too short
  for (const auto& c : cases) {
    UpdateItem item;
    InitUpdateItem(&item);
    item.ET = c.et;
    item.serverFile = t / L"srv.bin";
    item.localFile = t / L"local.bin";
    ASSERT_TRUE(WriteBytes(item.serverFile, c.stored));
    // In these cases true does not mean that decoding worked. A caller has to look at the files:
    // the server file is still there and no local file was made.
    EXPECT_TRUE(DecodeDownloadedFile(&item)) << c.et;
    EXPECT_TRUE(Exists(item.serverFile)) << c.et;
    EXPECT_FALSE(Exists(item.localFile)) << c.et;
  }
}

TEST(Decoders, MissingServerFileReturnsFalseAndLeavesTheLocalFile) {
  TempFolder t(L"etmiss");
  UpdateItem item;
  InitUpdateItem(&item);
  // Nothing is written at this path. Unlike a file that fails to decode, a missing one is reported
  // as false.
  item.serverFile = t / L"none.z";
  item.localFile = t / L"local.bin";
  ASSERT_TRUE(WriteBytes(item.localFile, "installed"));
  EXPECT_FALSE(DecodeDownloadedFile(&item));
  EXPECT_EQ(ReadBytes(item.localFile), "installed");
}

TEST(Decoders, ServerFileNamedLikeTheLocalFileIsNotDeletedAfterDecoding) {
  TempFolder t(L"etsame");
  UpdateItem item;
  InitUpdateItem(&item);
  item.ET = 3;
  item.serverFile = t / L"same.dll";
  // Windows file names ignore case, so both paths mean one file. Deleting the server file after
  // decoding would delete the result, and an exact comparison of the names would miss that.
  item.localFile = t / L"SAME.dll";
  ASSERT_TRUE(WriteBytes(item.serverFile, B64("payload")));
  EXPECT_TRUE(DecodeDownloadedFile(&item));
  EXPECT_EQ(ReadBytes(item.localFile), "payload");
}

TEST(Decoders, XhtmlPayloadFoundByMarkerWithinTheHeader) {
  const std::string payload = B64("content");
  const std::string trailer(kXhtmlTrailer, kXhtmlTrailerLength);
  const std::string header(kXhtmlHeader, kXhtmlHeaderLength);
  // The marker has 12 characters. After 395 dashes it takes up indexes 395 to 406, and after 396
  // dashes its last byte falls on 407, just outside the part that is searched.
  struct {
    std::string page;
    bool found;
  } cases[] = {
      {header + payload + trailer, true},
      // the marker's last byte is byte 406: still inside the header's span
      {std::string(395, '-') + "<body><span>" + payload + trailer, true},
      // one byte later it is not
      {std::string(396, '-') + "<body><span>" + payload + trailer, false},
      {std::string(500, 'x'), false},
      {header.substr(0, 427), false},  // shorter than header + trailer
  };
  for (const auto& c : cases) {
    size_t start = 0, length = 0;
    bool found = FindXhtmlPayload(reinterpret_cast<const unsigned char*>(c.page.data()),
                                  c.page.size(), &start, &length);
    ASSERT_EQ(found, c.found) << c.page.substr(0, 40);
    // The start and length mean something only when a payload was found.
    if (found) {
      EXPECT_EQ(c.page.substr(start, length), payload);
    }
  }
  // Another document type with the marker early is decoded; blanks after the
  // payload are skipped.
  TempFolder t(L"xhtml");
  // The 400 blanks also make up for the short head, since a page shorter than header and trailer
  // together is refused.
  std::string page = "<!DOCTYPE html><html><head></head><body><span>" + B64("abc") +
                     std::string(400, ' ') + trailer;
  ASSERT_TRUE(WriteBytes(t / L"p.htm", page));
  EXPECT_TRUE(XhtmlBase64DecodeFile((t / L"p.htm").c_str(), (t / L"p.bin").c_str()));
  EXPECT_EQ(ReadBytes(t / L"p.bin"), "abc");
}

TEST(Decoders, EmptyOrMissingSourcesFail) {
  TempFolder t(L"etempty");
  ASSERT_TRUE(WriteBytes(t / L"empty", ""));
  // The file forms treat an empty source as a failure, although Base64Decode itself accepts empty
  // text.
  for (auto fn : {XorDecodeFile, Base64DecodeFile, XhtmlBase64DecodeFile}) {
    EXPECT_FALSE(fn((t / L"empty").c_str(), (t / L"out").c_str()));
    EXPECT_FALSE(fn((t / L"missing").c_str(), (t / L"out").c_str()));
  }
}
