// Row encoding, payload codec and the request URL (no database, no server).
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "base64.h"
#include "sender.h"

namespace {

// Checks the stages that turn a row into a request. The encoder joins name and value pairs into
// text, the codec packs that text into a framed base64 payload with "#" in place of "+", and
// BuildRequestUrl escapes the "#" again for the wire. The helpers here return "<fail>" when a step
// fails, so tests can compare plain strings. None of this needs a database or a server, and a last
// test loads statcs.dll to check its exports.
std::string Joined(CStatcDataEncoder& e) {
  std::string t;
  e.JoinedText(&t);
  return t;
}

std::string Decoded(const std::string& payload) {
  CStatcDataEncrypt c;
  std::vector<unsigned char> out(4096);
  // The size goes in as the room available and comes back as the decoded length, so texts here are
  // limited to 4096 bytes.
  int size = static_cast<int>(out.size());
  if (!c.Decode(static_cast<int>(payload.size()),
                reinterpret_cast<const unsigned char*>(payload.data()), &size, out.data()))
    return "<fail>";
  return std::string(reinterpret_cast<char*>(out.data()), static_cast<size_t>(size));
}

// The default room of 519 leaves one byte of a 520-byte row buffer unused. The size is overwritten
// with the payload length on success.
std::string Encoded(CStatcDataEncoder& e, unsigned room = 519) {
  std::vector<unsigned char> buf(room + 1, 0);
  unsigned size = room;
  if (e.Encode(&size, buf.data()) != S_OK) return "<fail>";
  return std::string(reinterpret_cast<char*>(buf.data()), size);
}

TEST(EncoderTest, PairsJoinInNameOrderPercentEncoded) {
  CStatcDataEncoder e;
  EXPECT_EQ(e.AddItem(0, L"SendTime", 0, L"77"), S_OK);
  EXPECT_EQ(e.AddItem(0, L"ActionName", 0, L"TrayStartTable"), S_OK);
  EXPECT_EQ(Joined(e), "ActionName=TrayStartTable&SendTime=77");
  EXPECT_EQ(e.AddItem(0, L"SendTime", 0, L"78"), E_FAIL);  // the first value stays
  EXPECT_EQ(e.AddItem(0, L"nwstart", 0, L"a b-c.d"), S_OK);
  EXPECT_EQ(e.AddItem(0, L"v", 0, L"统&="), S_OK);
  // Order follows character codes, so the capital S of SendTime sorts before the small n of
  // nwstart. This form escapes "-" and "." too, and the Chinese character becomes its three UTF-8
  // bytes.
  EXPECT_EQ(Joined(e),
            "ActionName=TrayStartTable&SendTime=77&nwstart=a%20b%2Dc%2Ed&v=%E7%BB%9F%26%3D");
  int v = 0;
  EXPECT_EQ(e.GetVersion(&v), S_OK);
  EXPECT_EQ(v, 1);
}

TEST(EncoderTest, ItemsOfUpTo1023CharactersAreAccepted) {
  CStatcDataEncoder ok;
  // The limit is observed through Encode, not through AddItem's result. The last case shows that
  // an encoder without items fails as well.
  ok.AddItem(0, std::wstring(1023, L'n').c_str(), 0, std::wstring(1023, L'v').c_str());
  EXPECT_NE(Encoded(ok, 4000), "<fail>");
  CStatcDataEncoder longName;
  longName.AddItem(0, std::wstring(1024, L'n').c_str(), 0, L"v");
  EXPECT_EQ(Encoded(longName, 4000), "<fail>");
  CStatcDataEncoder longValue;
  longValue.AddItem(0, L"n", 0, std::wstring(1024, L'v').c_str());
  EXPECT_EQ(Encoded(longValue, 4000), "<fail>");
  CStatcDataEncoder empty;
  EXPECT_EQ(Encoded(empty), "<fail>");
}

TEST(EncoderTest, PayloadDecodesBackToTheJoinedText) {
  CStatcDataEncoder e;
  e.AddItem(0, L"ActionName", 0, L"TrayStartTable");
  e.AddItem(0, L"x", 0, L"it's %&#\r\n统计");
  std::string payload = Encoded(e);
  ASSERT_NE(payload, "<fail>");
  // The payload has "#" wherever base64 would have "+", and padding keeps its length a multiple of
  // four.
  EXPECT_EQ(payload.find('+'), std::string::npos);
  EXPECT_EQ(payload.size() % 4, 0u);
  EXPECT_EQ(Decoded(payload), Joined(e));
}

TEST(EncoderTest, FrameHeaderAndHashSubstitution) {
  // Find a payload holding "#" (a "+" of base64).
  for (int i = 0; i < 500; ++i) {
    CStatcDataEncrypt c;
    // Changing numbers give a different base64 text each round. The first payload with a "#" is
    // checked and ends the test; 500 rounds without one fail it.
    std::string text = "n=" + std::to_string(i * 7919) + "&m=" + std::to_string(i);
    std::vector<unsigned char> out(c.GetEncodedBound(static_cast<unsigned>(text.size())));
    int size = static_cast<int>(out.size());
    ASSERT_EQ(c.Encode(static_cast<unsigned>(text.size()),
                       reinterpret_cast<const unsigned char*>(text.data()), &size, out.data()),
              1);
    std::string payload(reinterpret_cast<char*>(out.data()), static_cast<size_t>(size));
    if (payload.find('#') == std::string::npos) continue;
    EXPECT_EQ(Decoded(payload), text);
    std::string unrestored = payload;
    for (auto& ch : unrestored)
      if (ch == '#') ch = '+';
    // Decode expects "#": with "+" given to it, base64 of the text still decodes, so
    // turn the "#" into something else to show the substitution matters.
    std::string broken = payload;
    for (auto& ch : broken)
      if (ch == '#') ch = '-';
    EXPECT_EQ(Decoded(broken), "<fail>");
    std::string frame;
    // The strict decoder knows only the standard alphabet, so it needs the "+" put back. What it
    // yields is the raw frame, header included.
    ASSERT_TRUE(
        Base64DecodeToString(unrestored.data(), unrestored.size(), 4096, &frame, kBase64Strict));
    const unsigned char* f = reinterpret_cast<const unsigned char*>(frame.data());
    EXPECT_EQ(memcmp(f, "\x45\x44\x49\x4B\x10\x00\x00\x00", 8), 0);
    // Bytes 8 and 9 hold the length of the data after the 16-byte header, low byte first: 300
    // bytes would be stored as 2C 01.
    EXPECT_EQ(f[8] | f[9] << 8, static_cast<int>(frame.size() - 16));
    EXPECT_EQ(memcmp(f + 12, "\x01\x00\x00\x00", 4), 0);
    return;
  }
  FAIL() << "no payload with '#' found";
}

TEST(EncoderTest, PayloadTooLargeForTheRowBufferFails) {
  CStatcDataEncoder e;
  std::wstring noise;  // little to compress: the payload outgrows 516 characters
  unsigned seed = 12345;
  for (int i = 0; i < 600; ++i) {
    // A generator with a fixed seed gives the same noise on each run, so the payload size does not
    // vary between runs.
    seed = seed * 1103515245u + 12345u;
    noise += L"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789"[(seed >> 16) % 62];
  }
  e.AddItem(0, L"v", 0, noise.c_str());
  unsigned char buf[520] = {};
  unsigned size = 519;
  EXPECT_EQ(e.Encode(&size, buf), E_FAIL);
  // A failed Encode must leave the caller's size and buffer as they were.
  EXPECT_EQ(size, 519u);
  EXPECT_EQ(buf[0], 0);
}

TEST(CodecTest, BoundsAndRoomChecks) {
  CStatcDataEncrypt c;
  EXPECT_EQ(c.GetVersion(), 1);
  // c = 100 + 0 + 0 + 11 = 111; 112 / 3 * 4 = 148; (148 + 75) / 76 * 3 = 6; + 5136
  EXPECT_EQ(c.GetEncodedBound(100), 148u + 6u + 5136u);
  EXPECT_EQ(c.GetDecodedBound(21), 42);
  const unsigned char text[] = "abc";
  std::vector<unsigned char> out(6000);
  // This is 5273, while GetEncodedBound gives 5290 for the same length, so a buffer of that bound
  // has 16 bytes to spare.
  int size = 148 + 6 + 5119;  // one below the room Encode asks for
  EXPECT_EQ(c.Encode(100, out.data(), &size, out.data()), 0);
  // Less than the 5273 just refused, yet enough here because the room needed depends on the text
  // length, now 3.
  size = 5200;
  EXPECT_EQ(c.Encode(3, text, &size, out.data()), 1);
  // Decode needs size >= the compressed length.
  std::string payload(reinterpret_cast<char*>(out.data()), static_cast<size_t>(size));
  unsigned char plain[16];
  int small = 2;
  EXPECT_EQ(c.Decode(static_cast<int>(payload.size()),
                     reinterpret_cast<const unsigned char*>(payload.data()), &small, plain),
            0);
  // "QUJD" is valid base64 for the three bytes "ABC", fewer than the 16 of a frame header.
  EXPECT_EQ(Decoded("QUJD"), "<fail>");  // too short for a frame
}

TEST(RequestTest, UrlEscapesHashAndCountsItsLength) {
  // A bare "#" would begin a URL fragment, which is not sent to a server, so it must travel as
  // %23. The "&" and "=" of the next case pass unchanged.
  EXPECT_EQ(BuildRequestUrl("http://h/s", "param=", "ab#c#"), "http://h/s?param=ab%23c%23");
  EXPECT_EQ(BuildRequestUrl("http://h/p", "", "a=1&b=2"), "http://h/p?a=1&b=2");
  EXPECT_EQ(HttpGet("http://127.0.0.1:1/", "", ""), -1);
  EXPECT_EQ(HttpGet("http://127.0.0.1:1/", "", nullptr), -1);
  std::string url = "http://127.0.0.1:1/";
  // The URL has 19 characters and "?" adds one, so 1004 characters of payload make 1024, one over
  // the limit.
  std::string payload(1024 - url.size() - 1, 'x');  // 1024 characters as sent
  EXPECT_EQ(HttpGet(url.c_str(), "", payload.c_str()), -1);
  // Now 1001 characters plus "#" give a raw length of 1022, within the limit. Escaping adds two
  // more and reaches 1024, so the check has to measure the escaped URL.
  payload.resize(payload.size() - 3);
  payload += "#";  // 1023 - 2 + 3: over the limit only once escaped
  EXPECT_EQ(BuildRequestUrl(url.c_str(), "", payload.c_str()).size(), 1024u);
  EXPECT_EQ(HttpGet(url.c_str(), "", payload.c_str()), -1);
}

TEST(RequestTest, PlainTextEncoding) {
  EXPECT_EQ(PlainQueryEncode(L"a-b.c_d~e"), "a-b.c_d~e");
  // Carriage return and line feed are escaped one by one, and a space becomes %20, not "+".
  EXPECT_EQ(PlainQueryEncode(L"a&b=c #%\r\n+"), "a%26b%3Dc%20%23%25%0D%0A%2B");
  EXPECT_EQ(PlainQueryEncode(L"it's"), "it%27s");
}

}  // namespace

namespace {

TEST(StatcsDllTest, ExportsItsFunctionsUndecorated) {
  HMODULE m = LoadLibraryW(L"statcs.dll");
  ASSERT_TRUE(m);
  StatcsExports api;
  EXPECT_TRUE(api.Bind(m));
  EXPECT_EQ(GetProcAddress(m, "SendDataOneTable@8"), nullptr);
  EXPECT_EQ(api.SendFinished(), 0);  // 0 after loading, before any run
  FreeLibrary(m);
}

}  // namespace
