// The language object: loading order (built-in resources, external files, archives),
// the replace rules across files and passes, variables, menus, images, fonts, the
// failure results and the process-wide object.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdarg>
#include <cwchar>
#include <string>
#include <vector>

#include "lang_test_util.h"
#include "langarchive.h"
#include "update_log.h"
#include "vqlang.h"

using langtest::InstallTree;
using langtest::MakeZip;
using langtest::ZipEntry;
using testsupport::WriteBytes;

namespace {

// A language object that is destroyed with the test.
struct Lang {
  CVQLangMain_Ex* p = new CVQLangMain_Ex;
  ~Lang() { p->Release(); }
  CVQLangMain_Ex* operator->() { return p; }
  // Tries external files before the built-in texts, despite the name. Resource 289 of the test
  // program holds the texts and 280 the command map, which is used even when a file supplies the
  // texts.
  int InitBuiltIn() { return p->Init(GetModuleHandleW(nullptr), 289, L"LANG", 280, L"LANG"); }
  // GetString answers 1 for an unknown id too and gives "Not Found", so the check holds for
  // missing texts and tests compare against that string.
  std::wstring Text(UINT id) {
    std::wstring t;
    EXPECT_EQ(p->GetString(t, id), 1);
    return t;
  }
};

// Wraps sections in a well-formed file with the root element the loader asks for; body has to be
// escaped XML already.
std::string Doc(const std::string& body) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<VQLang version=\"1\">\n" + body +
         "\n</VQLang>\n";
}

std::string StringsDoc(const std::string& items) {
  return Doc("<Strings>" + items + "</Strings>");
}

// Formats into 511 characters at most. _vsnwprintf returns a negative number when the result is
// longer, which becomes an empty string here, and writes no terminator when it fills the count
// exactly, hence the zero set by hand at the end.
std::wstring Format(const wchar_t* format, ...) {
  wchar_t buf[512];
  va_list ap;
  va_start(ap, format);
  int n = _vsnwprintf(buf, 511, format, ap);
  va_end(ap);
  buf[511] = 0;
  return n < 0 ? std::wstring() : std::wstring(buf);
}

// A 2 x 2 24-bit bitmap file.
std::string BitmapFile() {
  // 54 header bytes (14 for the file, 40 for the bitmap) and 16 for the pixels: a row takes 2 * 3
  // = 6 bytes and is padded to 8, twice.
  std::string b(54 + 16, '\0');
  // Writes byte by byte, lowest first, as the format stores its numbers; the offsets need not be
  // aligned.
  auto put32 = [&b](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<char>(v >> (8 * i));
  };
  b[0] = 'B';
  b[1] = 'M';
  put32(2, static_cast<uint32_t>(b.size()));
  put32(10, 54);
  put32(14, 40);
  put32(18, 2);
  put32(22, 2);
  // One plane and 24 bits per pixel. Both are 16-bit fields whose high byte is already zero from
  // the constructor.
  b[26] = 1;
  b[28] = 24;
  put32(34, 16);
  for (size_t i = 54; i < b.size(); ++i) b[i] = static_cast<char>(0x40 + i);
  return b;
}

// A 16 x 16 32-bit icon file.
std::string IconFile() {
  // Info header, 32-bit colour pixels and the mask. A mask row has 16 bits, 2 bytes, padded to 4,
  // so the sum is 40 + 1024 + 64 = 1128.
  const uint32_t imageSize = 40 + 16 * 16 * 4 + 16 * 4;
  std::string b(6 + 16 + imageSize, '\0');
  auto put16 = [&b](size_t at, uint16_t v) {
    b[at] = static_cast<char>(v);
    b[at + 1] = static_cast<char>(v >> 8);
  };
  auto put32 = [&b](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<char>(v >> (8 * i));
  };
  put16(2, 1);
  put16(4, 1);
  // The directory entry: 16 by 16, one plane, 32 bits, then the image's length and its offset 6 +
  // 16 = 22.
  b[6] = 16;
  b[7] = 16;
  put16(10, 1);
  put16(12, 32);
  put32(14, imageSize);
  put32(18, 22);
  put32(22, 40);
  put32(26, 16);
  // An icon's height counts the colour rows and the mask rows together, so 16 becomes 32.
  put32(30, 32);
  put16(34, 1);
  put16(36, 32);
  // Sets all 1024 colour bytes, which makes opaque white pixels. The mask after them stays zero.
  for (size_t i = 22 + 40; i < 22 + 40 + 1024; ++i) b[i] = static_cast<char>(0xFF);
  return b;
}

}  // namespace

// --- built-in resources --------------------------------------------------------------

class BuiltIn : public InstallTree {};

TEST_F(BuiltIn, WithoutFilesTheBuiltInTextsAreRead) {
  Lang lang;
  ASSERT_EQ(lang.InitBuiltIn(), 1);
  EXPECT_EQ(lang.Text(8), L"\u4FE1\u606F");  // 信息
  // The last path tried, not the last file read: no file is there, and the texts came from the
  // resources.
  EXPECT_EQ(lang->GetLastFile(), LangFile());
  EXPECT_GT(lang->CommandCount(), 0u);
  // Texts exactly as written, blanks and marks included.
  EXPECT_EQ(lang.Text(29), Utf8ToWide("升级模块文件版本：%d.%d.%d.%d "));
  EXPECT_EQ(lang.Text(132), Utf8ToWide(" %s，目前已是最新版本。"));
  EXPECT_EQ(lang.Text(32849), Utf8ToWide("完成(&C)"));
  EXPECT_EQ(lang.Text(406), Utf8ToWide("下载文件（［%s］%s）成功，现在进行CRC校验。"));
  EXPECT_EQ(lang.Text(75), Utf8ToWide("正在分析升级信息…"));
  EXPECT_EQ(lang.Text(194), Utf8ToWide("正在连接到 %s ..."));
  EXPECT_EQ(lang.Text(33021), Utf8ToWide(" 宽带连接保持，程序自更新。"));
  EXPECT_EQ(lang.Text(99999), L"Not Found");
  // Nothing of the loading was written to the temporary folder.
  EXPECT_TRUE(langtest::ListFiles(privateTemp_).empty());
  EXPECT_EQ(std::wstring(lang->GetTempFolder()), privateTemp_);
}

TEST_F(BuiltIn, TextsNamedByTheCommandMapAreTheSameTexts) {
  // Every name of the built-in command map points at a built-in text.
  Lang lang;
  ASSERT_EQ(lang.InitBuiltIn(), 1);
  struct Case {
    const char* name;
    UINT id;
  } cases[] = {
      {"IDS_TITLE_INFO", 8},         {"IDS_APPTITLE", 32793},
      {"IDS_FORMAT_MODULE", 413},    {"IDS_PROGRAM_NORMAL_EXIT", 190},
      {"IDS_RASCS_OPENPORT", 32937},
  };
  for (const Case& c : cases)
    EXPECT_EQ(lang->LookupCommandId(c.name), static_cast<int>(c.id)) << c.name;
  EXPECT_EQ(lang->LookupCommandId("IDS_NO_SUCH_NAME"), -1);
  EXPECT_EQ(lang->LookupCommandId(nullptr), -1);
  EXPECT_EQ(lang.Text(32793), Utf8ToWide("岚石铁闸2010 升级程序"));
}

// The texts keep %s for strings, which the wide printf family of the Microsoft runtime reads as a
// wide string; the Chinese path would come out wrong if it were taken as narrow.
TEST_F(BuiltIn, LanguageStringsFormatWideTextWithPercentS) {
  Lang lang;
  ASSERT_EQ(lang.InitBuiltIn(), 1);
  std::wstring format = lang.Text(413);  // 升级模块路经：%s
  std::wstring path = L"C:\\\u7A0B\u5E8F\\Rivlox.exe";
  EXPECT_EQ(Format(format.c_str(), path.c_str()), Utf8ToWide("升级模块路经：") + path);
  EXPECT_EQ(Format(lang.Text(60).c_str(), 4), Utf8ToWide("(4K 推荐下载)"));
}

// The size counts the terminator. "Not Found" has 9 characters and needs 10; text 8 has 2 and fits
// in exactly 3. A buffer that is too small is left as it was, which the # filling shows, instead
// of receiving a cut text.
TEST_F(BuiltIn, LoadStringNeedsRoomForTheTerminator) {
  Lang lang;
  ASSERT_EQ(lang.InitBuiltIn(), 1);
  wchar_t buf[16];
  wmemset(buf, L'#', 16);
  EXPECT_EQ(lang->LoadString(buf, 9, 99999), 0);  // "Not Found" needs 10
  EXPECT_EQ(buf[0], L'#');
  EXPECT_EQ(lang->LoadString(buf, 10, 99999), 1);
  EXPECT_STREQ(buf, L"Not Found");
  EXPECT_EQ(lang->LoadString(buf, 3, 8), 1);
  EXPECT_STREQ(buf, L"\u4FE1\u606F");
  EXPECT_EQ(lang->LoadString(nullptr, 10, 8), 0);
  EXPECT_EQ(lang->LoadString(buf, 0, 8), 0);
}

TEST_F(BuiltIn, DefaultFontComesFromTheBuiltInFonts) {
  Lang lang;
  ASSERT_EQ(lang.InitBuiltIn(), 1);
  HFONT f = lang->GetDefaultFont();
  ASSERT_NE(f, nullptr);
  LOGFONTW lf = {};
  ASSERT_TRUE(GetObjectW(f, sizeof(lf), &lf));
  EXPECT_STREQ(lf.lfFaceName, L"\u5B8B\u4F53");  // 宋体
  EXPECT_EQ(lf.lfHeight, -12);
  EXPECT_EQ(lf.lfCharSet, GB2312_CHARSET);
  EXPECT_EQ(lang->GetFont(12345), f);  // no font manager: the default font
}

// Both objects read resource 9281 the same way, so only the source of 9290 differs. Its bytes hold
// \r\n, and both readings give plain \n.
TEST_F(BuiltIn, ResourceLineEndsReadAsTheFileLoaderReadsThem) {
  // The same bytes as a resource and as a file give the same text.
  Lang fromResource;
  ASSERT_TRUE(fromResource->ParseBuiltInResource(9281, L"LANG"));
  ASSERT_TRUE(fromResource->ParseBuiltInResource(9290, L"LANG"));
  Lang fromFile;
  ASSERT_TRUE(fromFile->ParseBuiltInResource(9281, L"LANG"));
  HRSRC r = FindResourceW(nullptr, MAKEINTRESOURCEW(9290), L"LANG");
  ASSERT_NE(r, nullptr);
  // Built with an explicit length, because resource data carries no terminator of its own.
  std::string bytes(static_cast<const char*>(LockResource(LoadResource(nullptr, r))),
                    SizeofResource(nullptr, r));
  // Without this the comparison would also pass on data that has no such line ends and prove
  // nothing.
  ASSERT_NE(bytes.find("\r\n"), std::string::npos);
  ASSERT_TRUE(WriteBytes(root_ + L"crlf.xml", bytes));
  ASSERT_TRUE(fromFile->ParseLanguageFile(root_ + L"crlf.xml"));
  EXPECT_EQ(fromResource.Text(77), L"one\ntwo\nthree");
  EXPECT_EQ(fromFile.Text(77), fromResource.Text(77));
}

TEST_F(BuiltIn, MissingOrBrokenResourcesFailTheInit) {
  struct Case {
    UINT id1, id2;
  } cases[] = {
      {289, 7777},  // no command map at all
      {289, 9280},  // a command map that fails half-way
      {9289, 280},  // texts that are not well-formed XML
      {7777, 280},  // no texts
  };
  for (const Case& c : cases) {
    // A fresh object for each pair, so nothing loaded by an earlier case can help a later one.
    Lang lang;
    EXPECT_EQ(lang->Init(GetModuleHandleW(nullptr), c.id1, L"LANG", c.id2, L"LANG"), 0)
        << c.id1 << " " << c.id2;
  }
  Lang lang;
  // Zero ids, null types and an unknown resource type fail as well. One object takes all these
  // calls, so a failed Init must not stop the next from running.
  EXPECT_EQ(lang->Init(GetModuleHandleW(nullptr), 0, L"LANG", 280, L"LANG"), 0);
  EXPECT_EQ(lang->Init(GetModuleHandleW(nullptr), 289, nullptr, 280, L"LANG"), 0);
  EXPECT_EQ(lang->Init(GetModuleHandleW(nullptr), 289, L"LANG", 0, L"LANG"), 0);
  EXPECT_EQ(lang->Init(GetModuleHandleW(nullptr), 289, L"LANG", 280, nullptr), 0);
  EXPECT_EQ(lang->Init(GetModuleHandleW(nullptr), 289, L"OTHER", 280, L"LANG"), 0);
}

// The second Init finds no command map and fails. It also drops what the first one loaded, so a
// caller can't go on with the old texts after a 0.
TEST_F(BuiltIn, AFailedInitLeavesACleanObject) {
  Lang lang;
  ASSERT_EQ(lang.InitBuiltIn(), 1);
  ASSERT_EQ(lang.Text(8), L"\u4FE1\u606F");
  EXPECT_EQ(lang->Init(GetModuleHandleW(nullptr), 289, L"LANG", 7777, L"LANG"), 0);
  EXPECT_EQ(lang.Text(8), L"Not Found");
  EXPECT_EQ(lang->StringCount(), 0u);
  EXPECT_EQ(lang->CommandCount(), 0u);
  EXPECT_EQ(lang->GetMenu(L"Main"), nullptr);
}

// --- external files and archives -----------------------------------------------------

class Files : public InstallTree {};

// One good file replaces the built-in texts as a whole: ids it lacks, such as 190, are not filled
// in from the resources. The command map is still the built-in one, so IDS_TITLE_INFO resolves to
// 8.
TEST_F(Files, AFileInTheLanguageFolderTakesThePlaceOfTheBuiltInTexts) {
  ASSERT_TRUE(WriteBytes(LangFile(), StringsDoc("<Item ID=\"IDS_TITLE_INFO\" Text=\"Information\"/>"
                                                "<Item ID=\"7000\" Text=\"seven\"/>")));
  Lang lang;
  ASSERT_EQ(lang.InitBuiltIn(), 1);
  EXPECT_EQ(lang.Text(8), L"Information");  // named through the built-in command map
  EXPECT_EQ(lang.Text(7000), L"seven");
  EXPECT_EQ(lang.Text(190), L"Not Found");  // the built-in texts were not read
  EXPECT_EQ(lang->GetLastFile(), LangFile());
  // A real window, so the 0 comes from the missing Dialogs section and not from a null argument.
  // Detach gives the borrowed handle back before the wrapper is destroyed.
  CWnd desktop(GetDesktopWindow());
  EXPECT_EQ(lang->ApplyDialog(L"CUpdateDlg", &desktop), 0);  // no Dialogs section was read
  desktop.Detach();
}

TEST_F(Files, TheEditionFolderComesFirst) {
  ASSERT_TRUE(WriteBytes(EditionFile(), StringsDoc("<Item ID=\"8\" Text=\"edition\"/>")));
  ASSERT_TRUE(WriteBytes(LangFile(), StringsDoc("<Item ID=\"8\" Text=\"language\"/>")));
  Lang lang;
  ASSERT_EQ(lang.InitBuiltIn(), 1);
  EXPECT_EQ(lang.Text(8), L"edition");
  // The expected path has two backslashes in a row: edition_ already ends in one, and the path is
  // compared as text, exactly as it was put together.
  EXPECT_EQ(lang->GetLastFile(), edition_ + L"\\" + fileName_);
}

// Two of the four entries bear the wanted file name, in capitals. The search does not stop at the
// first of them: "archive" replaces "first".
TEST_F(Files, ArchivesAreSearchedAfterTheFiles) {
  std::string upper = langtest::WideToUtf8ForTest(fileName_, true);
  ASSERT_TRUE(
      MakeZip(LangArchive(), {{"other.xml", StringsDoc("<Item ID=\"8\" Text=\"wrong\"/>")},
                              {upper, StringsDoc("<Item ID=\"8\" Text=\"first\"/>")},
                              {"sub/" + upper, StringsDoc("<Item ID=\"8\" Text=\"wrong\"/>")},
                              {upper, StringsDoc("<Item ID=\"8\" Text=\"archive\"/>")}}));
  Lang lang;
  ASSERT_EQ(lang.InitBuiltIn(), 1);
  EXPECT_EQ(lang.Text(8), L"archive");      // names ignore case; the last match wins
  EXPECT_EQ(lang.Text(190), L"Not Found");  // and the built-in texts stay out
  // Nothing was extracted to disk.
  EXPECT_TRUE(langtest::ListFiles(privateTemp_).empty());
  EXPECT_FALSE(GetFileAttributesW((privateTemp_ + fileName_).c_str()) != INVALID_FILE_ATTRIBUTES);

  // A file of the pass wins over its archive.
  ASSERT_TRUE(WriteBytes(LangFile(), StringsDoc("<Item ID=\"8\" Text=\"file\"/>")));
  // A new object loads the same folder again; the archive is still there but is no longer reached,
  // since the file gives a good result first.
  Lang again;
  ASSERT_EQ(again.InitBuiltIn(), 1);
  EXPECT_EQ(again.Text(8), L"file");
}

TEST_F(Files, TheEditionArchiveIsNamedDotAr) {
  ASSERT_TRUE(
      MakeZip(EditionArchive(), {{langtest::WideToUtf8ForTest(fileName_, false),
                                  StringsDoc("<Item ID=\"8\" Text=\"edition archive\"/>")}}));
  Lang lang;
  ASSERT_EQ(lang.InitBuiltIn(), 1);
  EXPECT_EQ(lang.Text(8), L"edition archive");
}

// The last match normally wins, so reading "good" instead of "after" shows that the search stopped
// at the damaged entry in the middle and kept what it had.
TEST_F(Files, ADamagedEntryEndsTheSearchAndKeepsTheLastGoodOne) {
  std::string name = langtest::WideToUtf8ForTest(fileName_, false);
  ASSERT_TRUE(
      MakeZip(LangArchive(), {{name, StringsDoc("<Item ID=\"8\" Text=\"good\"/>")},
                              {name, StringsDoc("<Item ID=\"8\" Text=\"DAMAGEME\"/>"), true},
                              {name, StringsDoc("<Item ID=\"8\" Text=\"after\"/>")}}));
  ASSERT_TRUE(langtest::DamageFile(LangArchive(), "DAMAGEME"));
  Lang lang;
  ASSERT_EQ(lang.InitBuiltIn(), 1);
  EXPECT_EQ(lang.Text(8), L"good");

  // With only the damaged entry the archive gives nothing and the built-in texts load.
  ASSERT_TRUE(
      MakeZip(LangArchive(), {{name, StringsDoc("<Item ID=\"8\" Text=\"DAMAGEME\"/>"), true}}));
  ASSERT_TRUE(langtest::DamageFile(LangArchive(), "DAMAGEME"));
  Lang builtIn;
  ASSERT_EQ(builtIn.InitBuiltIn(), 1);
  EXPECT_EQ(builtIn.Text(8), L"\u4FE1\u606F");
}

// One archive begins with the zip signature but has no valid structure behind it, the other is
// zero bytes long. Neither makes Init fail.
TEST_F(Files, ArchivesThatAreNotZipFilesAreSkipped) {
  ASSERT_TRUE(WriteBytes(LangArchive(), "PK\x03\x04 this is not a zip archive"));
  ASSERT_TRUE(WriteBytes(EditionArchive(), std::string()));
  Lang lang;
  ASSERT_EQ(lang.InitBuiltIn(), 1);
  EXPECT_EQ(lang.Text(8), L"\u4FE1\u606F");
}

// Each sample is put in the edition file, the language file and the language archive, so all three
// are refused before the built-in texts load. The binary sample is given with its length because
// it starts with a zero byte. Init still returns 1.
TEST_F(Files, MalformedFilesFallThroughToTheNextSource) {
  struct Case {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"not well-formed", "<VQLang><Strings><Item ID=\"8\" Text=\"x\"/></Strings>"},
      {"empty", ""},
      {"binary", std::string("\x00\xFF\xFE<", 4)},
      {"root in other letter case",
       "<vqlang><Strings><Item ID=\"8\" Text=\"x\"/></Strings></vqlang>"},
      {"root without sections", "<VQLang version=\"1\"></VQLang>"},
      {"another root", "<Skin><Strings><Item ID=\"8\" Text=\"x\"/></Strings></Skin>"},
      {"menu without a name", Doc("<Menus><Menu><Item ID=\"1\" Text=\"x\"/></Menu></Menus>")},
      {"command map with a stray element",
       Doc("<CommandsMap><Entry Name=\"A\" ID=\"1\"/></CommandsMap>")},
      {"command map id that is no number",
       Doc("<CommandsMap><Item Name=\"A\" ID=\"one\"/></CommandsMap>")},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(WriteBytes(EditionFile(), c.bytes));
    ASSERT_TRUE(WriteBytes(LangFile(), c.bytes));
    ASSERT_TRUE(MakeZip(LangArchive(), {{langtest::WideToUtf8ForTest(fileName_, false), c.bytes}}));
    Lang lang;
    EXPECT_EQ(lang.InitBuiltIn(), 1) << c.what;
    EXPECT_EQ(lang.Text(8), L"\u4FE1\u606F") << c.what;
  }
}

TEST_F(Files, SectionNamesIgnoreLetterCase) {
  ASSERT_TRUE(WriteBytes(LangFile(), Doc("<STRINGS><item id=\"8\" TEXT=\"any case\"/></STRINGS>")));
  Lang lang;
  ASSERT_EQ(lang.InitBuiltIn(), 1);
  EXPECT_EQ(lang.Text(8), L"any case");
}

// The three mark bytes before the XML declaration are skipped, and the bytes after them are read
// as UTF-8.
TEST_F(Files, ATextFileWithAByteOrderMarkReads) {
  ASSERT_TRUE(WriteBytes(
      LangFile(), "\xEF\xBB\xBF" + StringsDoc("<Item ID=\"8\" Text=\"\xE4\xBF\xA1 bom\"/>")));
  Lang lang;
  ASSERT_EQ(lang.InitBuiltIn(), 1);
  EXPECT_EQ(lang.Text(8), L"\u4FE1 bom");
}

TEST_F(Files, AnOversizedFileIsNotRead) {
  ASSERT_TRUE(WriteBytes(LangFile(), StringsDoc("<Item ID=\"8\" Text=\"huge\"/>")));
  HANDLE f = CreateFileW(LangFile().c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(f, INVALID_HANDLE_VALUE);
  LARGE_INTEGER size;
  // One byte past the limit. Moving the pointer and setting the end there grows the file without
  // writing that much data; the text at its start stays.
  size.QuadPart = static_cast<LONGLONG>(langarchive::kMaxEntryBytes) + 1;
  ASSERT_TRUE(SetFilePointerEx(f, size, nullptr, FILE_BEGIN));
  ASSERT_TRUE(SetEndOfFile(f));
  // Opened without sharing, so it has to be closed before Init; otherwise the loader couldn't open
  // the file at all and the size would not be tested.
  CloseHandle(f);
  Lang lang;
  ASSERT_EQ(lang.InitBuiltIn(), 1);
  EXPECT_EQ(lang.Text(8), L"\u4FE1\u606F");
}

// The path exists but is a folder, so an existence check alone would not be enough to choose it.
TEST_F(Files, AFolderWhereTheFileShouldBeIsSkipped) {
  ASSERT_TRUE(CreateDirectoryW(LangFile().c_str(), nullptr));
  Lang lang;
  ASSERT_EQ(lang.InitBuiltIn(), 1);
  EXPECT_EQ(lang.Text(8), L"\u4FE1\u606F");
}

// Folder names outside the ANSI code page: every file is opened by its wide path.
class WidePaths : public InstallTree {
 protected:
  std::wstring RootSuffix() const override { return L"_\u8BED\u8A00\u0416"; }  // 语言Ж
};

TEST_F(WidePaths, FilesArchivesVariablesAndImagesLoad) {
  // Makes sure the suffix really is part of the install path; otherwise the test would run on an
  // ordinary folder name.
  ASSERT_NE(root_.find(L"\u8BED"), std::wstring::npos);
  ASSERT_TRUE(WriteBytes(edition_ + L"trvtemp.xml",
                         Doc("<Strings><Item ID=\"v\" Text=\"var\"/></Strings>")));
  ASSERT_TRUE(MakeZip(LangArchive(), {{"pic.bmp", BitmapFile()}}));
  ASSERT_TRUE(WriteBytes(LangFile(), Doc("<Strings><Item ID=\"8\" Text=\"wide $$v$$\"/></Strings>"
                                         "<Bitmaps><Bitmap FileName=\"pic.bmp\"/></Bitmaps>")));
  Lang lang;
  ASSERT_EQ(lang.InitBuiltIn(), 1);
  EXPECT_EQ(lang.Text(8), L"wide var");
  EXPECT_NE(lang->GetBitmap(L"pic.bmp"), nullptr);
  EXPECT_EQ(std::wstring(lang->GetTempFolder()), privateTemp_);

  // With the file gone the search goes on to the archives. The language archive holds only the
  // bitmap, so the text has to come from the edition archive.
  DeleteFileW(LangFile().c_str());
  ASSERT_TRUE(MakeZip(EditionArchive(), {{langtest::WideToUtf8ForTest(fileName_, false),
                                          StringsDoc("<Item ID=\"8\" Text=\"wide archive\"/>")}}));
  Lang fromArchive;
  ASSERT_EQ(fromArchive.InitBuiltIn(), 1);
  EXPECT_EQ(fromArchive.Text(8), L"wide archive");
}

// An installation folder whose paths pass the 260-character limit: every step that
// builds such a path fails, and the built-in texts remain.
class LongPaths : public ::testing::Test {
 protected:
  void SetUp() override {
    // 3 + 240 + 1 = 244 characters. That is still below MAX_PATH by itself; the folder and file
    // names added behind it push the full path over.
    std::wstring folder = L"C:\\" + std::wstring(240, L'p') + L"\\";
    langtest::UseUpdaterHost();
    SetModuleFolderOverride(folder.c_str());
    // The language code is cached for the process, so it has to be reset after the folder changes
    // here and once more in TearDown.
    ResetLanguageCodeCache();
  }
  void TearDown() override {
    SetModuleFolderOverride(nullptr);
    ResetLanguageCodeCache();
  }
};

TEST_F(LongPaths, PathsOverTheLimitAreNotTried) {
  // Checks the premise: if the names became shorter, the path would fit and the test would no
  // longer reach the limit.
  ASSERT_GE(
      GetProductPathString(SUITE_FOLDER_LANG).size() + langtest::ProgramLanguageFileName().size(),
      static_cast<size_t>(MAX_PATH));
  Lang lang;
  ASSERT_EQ(lang.InitBuiltIn(), 1);
  EXPECT_EQ(lang.Text(8), L"\u4FE1\u606F");
  // Empty, since no path could be built that might have been tried.
  EXPECT_EQ(lang->GetLastFile(), L"");
}

// A program that hands the kit no host: no external file is tried (no folder to build
// a path from), the built-in texts are read and the language code is the default.
TEST(NoHost, OnlyTheBuiltInTextsAreRead) {
  SetLangHost(LangHost());
  Lang lang;
  ASSERT_EQ(lang.InitBuiltIn(), 1);
  EXPECT_EQ(lang.Text(8), L"\u4FE1\u606F");
  EXPECT_EQ(lang->GetLastFile(), L"");
  std::wstring code;
  lang->GetLanguage(code);
  EXPECT_EQ(code, L"chs");
}

// --- replace rules -------------------------------------------------------------------

class Replace : public InstallTree {};

// The edition file fails at the Item without a Name. Texts 8 and 7001 and the name IDS_MINE come
// before it and stay; 7003 comes after it and is not reached. The built-in texts then load on top
// and replace only the ids they have, so 8 changes and 7001 does not.
TEST_F(Replace, AFailedFileKeepsWhatItAddedAndTheNextSourceAddsOnTop) {
  // Pass 1: the edition file adds texts and a command name, then fails on its command map.
  ASSERT_TRUE(
      WriteBytes(EditionFile(), Doc("<Strings><Item ID=\"8\" Text=\"from edition\"/>"
                                    "<Item ID=\"7001\" Text=\"edition only\"/></Strings>"
                                    "<CommandsMap><Item Name=\"IDS_MINE\" ID=\"7002\"/>"
                                    "<Item ID=\"9\"/></CommandsMap>"
                                    "<Strings><Item ID=\"7003\" Text=\"never read\"/></Strings>")));
  Lang lang;
  ASSERT_EQ(lang.InitBuiltIn(), 1);
  EXPECT_EQ(lang.Text(8), L"\u4FE1\u606F");     // the built-in text replaced it in pass 2
  EXPECT_EQ(lang.Text(7001), L"edition only");  // not cleared between the passes
  EXPECT_EQ(lang->LookupCommandId("IDS_MINE"), 7002);
  EXPECT_EQ(lang.Text(7003), L"Not Found");  // reading stopped at the failure
}

TEST_F(Replace, LaterEntriesReplaceEarlierOnesWithinAndAcrossSections) {
  Lang lang;
  ASSERT_TRUE(lang->ParseBuiltInResource(280, L"LANG"));
  ASSERT_TRUE(lang->ParseLanguageText(nullptr, 0) == false);
  std::string first =
      Doc("<CommandsMap><Item Name=\"IDS_X\" ID=\"100\"/></CommandsMap>"
          "<Strings><Item ID=\"IDS_X\" Text=\"a\"/><Item ID=\"100\" Text=\"b\"/></Strings>"
          "<CommandsMap><Item Name=\"IDS_X\" ID=\"200\"/></CommandsMap>"
          "<Strings><Item ID=\"IDS_X\" Text=\"c\"/></Strings>"
          "<Dialogs><Dialog Name=\"Old\"/></Dialogs>"
          "<Fonts><Font id=\"1\" Face=\"Old\" Default=\"true\"/></Fonts>"
          "<Menus><Menu Name=\"M\"><Item ID=\"1\" Text=\"old\"/></Menu></Menus>");
  ASSERT_TRUE(lang->ParseLanguageText(first.data(), first.size()));
  // Names resolve while the file is read. IDS_X is 100 at first, so "a" lands there and "b"
  // replaces it by number; the second map moves the name to 200, and "c" goes there without
  // touching 100.
  EXPECT_EQ(lang.Text(100), L"b");
  EXPECT_EQ(lang.Text(200), L"c");
  EXPECT_EQ(lang->LookupCommandId("IDS_X"), 200);
  auto* dialogs = static_cast<KCfgDialogs*>(lang->GetConfig(LANGCFG_DIALOGS));
  ASSERT_NE(dialogs, nullptr);
  EXPECT_NE(dialogs->FindByName(L"Old"), nullptr);

  // Texts are merged id by id, while Dialogs, Fonts and a menu of the same name are replaced: the
  // second file changes text 100 and leaves 200.
  std::string second =
      Doc("<Strings><Item ID=\"100\" Text=\"new\"/></Strings>"
          "<Dialogs><Dialog Name=\"New\"/></Dialogs>"
          "<Fonts><Font id=\"1\" Face=\"New\" Default=\"true\"/></Fonts>"
          "<Menus><Menu Name=\"M\"><Item ID=\"2\" Text=\"new\"/></Menu></Menus>");
  ASSERT_TRUE(lang->ParseLanguageText(second.data(), second.size()));
  EXPECT_EQ(lang.Text(100), L"new");
  EXPECT_EQ(lang.Text(200), L"c");  // kept from the first file
  // Fetched again, because the pointer from before belongs to the model that this parse has
  // replaced.
  dialogs = static_cast<KCfgDialogs*>(lang->GetConfig(LANGCFG_DIALOGS));
  EXPECT_EQ(dialogs->FindByName(L"Old"), nullptr);  // a section replaces the whole model
  EXPECT_NE(dialogs->FindByName(L"New"), nullptr);
  LOGFONTW lf = {};
  GetObjectW(lang->GetDefaultFont(), sizeof(lf), &lf);
  EXPECT_STREQ(lf.lfFaceName, L"New");
  HMENU m = lang->GetMenuHandle(L"M");
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(GetMenuItemCount(m), 1);
  EXPECT_EQ(GetMenuItemID(m, 0), 2u);
}

TEST_F(Replace, ItemIdsResolveByNumberOrName) {
  Lang lang;
  std::string doc = Doc(
      "<CommandsMap><Item Name=\"IDS_N\" ID=\"300\"/><Item Name=\"9x\" ID=\"301\"/></CommandsMap>"
      "<Strings>"
      "<Item ID=\"IDS_N\" Text=\"by name\"/>"
      "<Item ID=\"302\" Text=\"by number\"/>"
      "<Item ID=\" 303\" Text=\"blank then number\"/>"
      "<Item ID=\"9x\" Text=\"digits first: read as a number\"/>"
      "<Item ID=\"IDS_UNKNOWN\" Text=\"skipped\"/>"
      "<Item ID=\"0\" Text=\"skipped\"/>"
      "<Item Text=\"no id\"/>"
      "<Item ID=\"304\"/>"
      "<Other ID=\"305\" Text=\"not an item\"/>"
      "<Item ID=\"306\" Text=\"cr{r}lf{n}end\"/>"
      "</Strings>");
  ASSERT_TRUE(lang->ParseLanguageText(doc.data(), doc.size()));
  EXPECT_EQ(lang.Text(300), L"by name");
  EXPECT_EQ(lang.Text(302), L"by number");
  EXPECT_EQ(lang.Text(303), L"blank then number");
  // An id that starts with a digit is read as a number up to the first other character: "9x" gives
  // 9, although the command map has that very name for 301.
  EXPECT_EQ(lang.Text(9), L"digits first: read as a number");
  EXPECT_EQ(lang.Text(301), L"Not Found");
  EXPECT_EQ(lang.Text(304), L"Not Found");
  EXPECT_EQ(lang.Text(305), L"Not Found");
  EXPECT_EQ(lang.Text(306), L"cr\rlf\nend");
  // The stored ids are 300, 302, 303, 9 and 306; an unknown name, 0, a missing ID, a missing Text
  // and a foreign element add nothing.
  EXPECT_EQ(lang->StringCount(), 5u);
}

// Reading stops at the Item without a Name: IDS_A stays, IDS_C is not reached. An empty command
// map is no failure.
TEST_F(Replace, ACommandMapFailureKeepsTheEntriesBeforeIt) {
  Lang lang;
  std::string doc =
      Doc("<CommandsMap><Item Name=\"IDS_A\" ID=\"1\"/><Item ID=\"2\"/>"
          "<Item Name=\"IDS_C\" ID=\"3\"/></CommandsMap>");
  EXPECT_FALSE(lang->ParseLanguageText(doc.data(), doc.size()));
  EXPECT_EQ(lang->LookupCommandId("IDS_A"), 1);
  EXPECT_EQ(lang->LookupCommandId("IDS_C"), -1);
  std::string empty = Doc("<CommandsMap/>");
  EXPECT_TRUE(lang->ParseLanguageText(empty.data(), empty.size()));
}

// --- variables -----------------------------------------------------------------------

class Variables : public InstallTree {};

// The edition file's x is 1 and beats the language folder's. Text 1 expands in a single pass: a,
// 1, b, 2, c. An unknown name becomes nothing, while a lone $$ without its partner stays as
// written.
TEST_F(Variables, TheEditionVariablesFileExpandsTexts) {
  ASSERT_TRUE(WriteBytes(edition_ + L"trvtemp.xml",
                         Doc("<Other><Item ID=\"x\" Text=\"wrong section\"/></Other>"
                             "<Strings><Item ID=\"x\" Text=\"1\"/><Item ID=\"y\" Text=\"2\"/>"
                             "<Item ID=\"nl\" Text=\"a{n}b\"/><Item ID=\"z\"/>"
                             "<Item ID=\"self\" Text=\"$$x$$\"/></Strings>")));
  ASSERT_TRUE(WriteBytes(langFolder_ + L"trvtemp.xml",
                         Doc("<Strings><Item ID=\"x\" Text=\"lang\"/></Strings>")));
  ASSERT_TRUE(WriteBytes(LangFile(), StringsDoc("<Item ID=\"1\" Text=\"a$$x$$b$$y$$c\"/>"
                                                "<Item ID=\"2\" Text=\"$$nope$$\"/>"
                                                "<Item ID=\"3\" Text=\"x$$\"/>"
                                                "<Item ID=\"4\" Text=\"[$$ nl $$]\"/>"
                                                "<Item ID=\"5\" Text=\"$$self$$\"/>"
                                                "<Item ID=\"6\" Text=\"$$z$$\"/>")));
  Lang lang;
  ASSERT_EQ(lang.InitBuiltIn(), 1);
  EXPECT_EQ(lang.Text(1), L"a1b2c");
  EXPECT_EQ(lang.Text(2), L"");
  EXPECT_EQ(lang.Text(3), L"x$$");
  // Blanks around a name are ignored, and {n} in the value has become a line feed.
  EXPECT_EQ(lang.Text(4), L"[a\nb]");
  EXPECT_EQ(lang.Text(5), L"$$x$$");  // a value is not expanded again
  EXPECT_EQ(lang.Text(6), L"");       // an item without Text is no variable
  // x, y, nl and self; z has no Text, and the x in the Other section is not read.
  EXPECT_EQ(lang->GetVariables().size(), 4u);
  EXPECT_EQ(langxml::GetProcessVariables(), &lang->GetVariables());
}

// The edition file is well-formed but defines no variable, and that is enough to move on to the
// language folder's file.
TEST_F(Variables, TheLanguageFolderFileIsTheFallBack) {
  ASSERT_TRUE(WriteBytes(edition_ + L"trvtemp.xml", Doc("<Strings/>")));
  ASSERT_TRUE(WriteBytes(langFolder_ + L"trvtemp.xml",
                         Doc("<Strings><Item ID=\"x\" Text=\"lang\"/></Strings>")));
  ASSERT_TRUE(WriteBytes(LangFile(), StringsDoc("<Item ID=\"1\" Text=\"$$x$$\"/>")));
  Lang lang;
  ASSERT_EQ(lang.InitBuiltIn(), 1);
  EXPECT_EQ(lang.Text(1), L"lang");
}

TEST_F(Variables, WithoutVariablesFilesNamesExpandToNothingAndReleaseClearsThePointer) {
  ASSERT_TRUE(WriteBytes(edition_ + L"trvtemp.xml", "<VQLang><Strings>"));  // malformed
  ASSERT_TRUE(WriteBytes(LangFile(), StringsDoc("<Item ID=\"1\" Text=\"a$$x$$b\"/>")));
  {
    // The inner block ends the object's life before the last check: the process-wide pointer
    // refers to this object's variables and must not outlive them.
    Lang lang;
    ASSERT_EQ(lang.InitBuiltIn(), 1);
    EXPECT_EQ(lang.Text(1), L"ab");
    EXPECT_NE(langxml::GetProcessVariables(), nullptr);
  }
  EXPECT_EQ(langxml::GetProcessVariables(), nullptr);
}

// --- menus ---------------------------------------------------------------------------

class Menus : public InstallTree {};

namespace {

std::wstring MenuText(HMENU m, int pos) {
  wchar_t buf[128] = {};
  // By position, since separators and submenus can't be found by a command id.
  GetMenuStringW(m, static_cast<UINT>(pos), buf, 128, MF_BYPOSITION);
  return buf;
}

}  // namespace

// The Item with ID 0 and the Bogus element are skipped, so Tray has 4 entries: two items, the
// separator and the submenu. A shortcut follows its text after a tab, and an empty one adds no
// tab.
TEST_F(Menus, MenusAreBuiltFromTheirElements) {
  Lang lang;
  std::string doc =
      Doc("<CommandsMap><Item Name=\"ID_OPEN\" ID=\"32773\"/></CommandsMap>"
          "<Menus>"
          "<Menu Name=\"Tray\">"
          "  <Item ID=\"ID_OPEN\" Text=\"Open\" Shortcut=\"Ctrl+O\"/>"
          "  <Item ID=\"32774\"/>"
          "  <Separator/>"
          "  <Item ID=\"0\" Text=\"skipped\"/>"
          "  <Menu Text=\"More\"><Item ID=\"105\" Text=\"Exit\" Shortcut=\"\"/><Bogus/></Menu>"
          "</Menu>"
          "<Menu Name=\"Bar\" Type=\"bar\"><Menu Text=\"File\"><Item ID=\"1\" "
          "Text=\"New\"/></Menu></Menu>"
          "<NotAMenu Name=\"X\"/>"
          "</Menus>");
  ASSERT_TRUE(lang->ParseLanguageText(doc.data(), doc.size()));
  HMENU tray = lang->GetMenuHandle(L"Tray");
  ASSERT_NE(tray, nullptr);
  EXPECT_EQ(lang->GetMenu(L"Tray")->GetSafeHmenu(), tray);
  ASSERT_EQ(GetMenuItemCount(tray), 4);
  EXPECT_EQ(GetMenuItemID(tray, 0), 32773u);
  EXPECT_EQ(MenuText(tray, 0), L"Open\tCtrl+O");
  EXPECT_EQ(GetMenuItemID(tray, 1), 32774u);
  EXPECT_EQ(MenuText(tray, 1), L"Open");  // no Text: the text before it
  EXPECT_EQ(GetMenuState(tray, 2, MF_BYPOSITION) & MF_SEPARATOR, static_cast<UINT>(MF_SEPARATOR));
  HMENU more = GetSubMenu(tray, 3);
  ASSERT_NE(more, nullptr);
  EXPECT_EQ(MenuText(tray, 3), L"More");
  ASSERT_EQ(GetMenuItemCount(more), 1);
  EXPECT_EQ(MenuText(more, 0), L"Exit");
  EXPECT_NE(lang->GetMenuHandle(L"Bar"), nullptr);
  EXPECT_EQ(lang->GetMenu(L"X"), nullptr);
  EXPECT_EQ(lang->GetMenu(L"tray"), nullptr);
  EXPECT_EQ(lang->GetMenu(nullptr), nullptr);
}

// Item 11 has an empty text and is dropped, so 4 source entries give 3. The submenu must be a copy
// with its own handle: destroying a menu destroys its submenus, and a shared one would go with
// whichever menu went first.
TEST_F(Menus, CopyMenuCopiesDeepAndDropsEmptyTexts) {
  Lang lang;
  CMenu source;
  ASSERT_TRUE(source.CreatePopupMenu());
  AppendMenuW(source.GetSafeHmenu(), MF_STRING, 10, L"Ten");
  AppendMenuW(source.GetSafeHmenu(), MF_SEPARATOR, 0, nullptr);
  AppendMenuW(source.GetSafeHmenu(), MF_STRING, 11, L"");
  HMENU sub = CreatePopupMenu();
  AppendMenuW(sub, MF_STRING, 12, L"Twelve");
  AppendMenuW(source.GetSafeHmenu(), MF_POPUP, reinterpret_cast<UINT_PTR>(sub), L"Sub");
  CMenu target;
  lang->CopyMenu(&source, &target);
  HMENU t = target.GetSafeHmenu();
  ASSERT_NE(t, nullptr);
  ASSERT_EQ(GetMenuItemCount(t), 3);
  EXPECT_EQ(GetMenuItemID(t, 0), 10u);
  EXPECT_EQ(MenuText(t, 0), L"Ten");
  EXPECT_EQ(GetMenuState(t, 1, MF_BYPOSITION) & MF_SEPARATOR, static_cast<UINT>(MF_SEPARATOR));
  HMENU copied = GetSubMenu(t, 2);
  ASSERT_NE(copied, nullptr);
  EXPECT_NE(copied, sub);
  EXPECT_EQ(MenuText(copied, 0), L"Twelve");
  lang->CopyMenu(nullptr, &target);
  lang->CopyMenu(&source, nullptr);
  EXPECT_EQ(GetMenuItemCount(t), 3);
}

// --- images --------------------------------------------------------------------------

class Images : public InstallTree {};

// One bitmap for each place: edition folder, language folder, language archive and edition
// archive. The archive entry ARCHIVED.BMP is found under its name in small letters. A missing
// image gives a null handle and does not fail the load.
TEST_F(Images, ImagesComeFromFilesOrArchivesAndMissingOnesAreSkipped) {
  ASSERT_TRUE(WriteBytes(edition_ + L"edition.bmp", BitmapFile()));
  ASSERT_TRUE(WriteBytes(langFolder_ + L"lang.bmp", BitmapFile()));
  ASSERT_TRUE(MakeZip(LangArchive(), {{"ARCHIVED.BMP", BitmapFile()}, {"app.ico", IconFile()}}));
  ASSERT_TRUE(MakeZip(EditionArchive(), {{"edition_archive.bmp", BitmapFile()}}));
  // A file of the entry's name in the temporary folder is never opened or touched.
  ASSERT_TRUE(WriteBytes(privateTemp_ + L"archived.bmp", "keep me"));
  ASSERT_TRUE(WriteBytes(
      LangFile(),
      Doc("<Bitmaps>"
          "<Bitmap FileName=\"edition.bmp\"/><Bitmap FileName=\"lang.bmp\"/>"
          "<Bitmap FileName=\"archived.bmp\"/><Bitmap FileName=\"edition_archive.bmp\"/>"
          "<Bitmap FileName=\"missing.bmp\"/><Bitmap FileName=\"\"/>"
          "<Icon FileName=\"app.ico\"/>"
          "</Bitmaps><Icons><Icon FileName=\"app.ico\"/><Icon FileName=\"none.ico\"/></Icons>")));
  Lang lang;
  ASSERT_EQ(lang.InitBuiltIn(), 1);
  for (const wchar_t* name :
       {L"edition.bmp", L"lang.bmp", L"archived.bmp", L"edition_archive.bmp"}) {
    HBITMAP b = lang->GetBitmap(name);
    ASSERT_NE(b, nullptr) << name;
    BITMAP info = {};
    ASSERT_TRUE(GetObjectW(b, sizeof(info), &info));
    EXPECT_EQ(info.bmWidth, 2);
    EXPECT_EQ(info.bmHeight, 2);
  }
  EXPECT_EQ(lang->GetBitmap(L"missing.bmp"), nullptr);
  EXPECT_EQ(lang->GetBitmap(L"app.ico"), nullptr);  // an Icon inside Bitmaps is skipped
  HICON icon = lang->GetIcon(L"app.ico");
  ASSERT_NE(icon, nullptr);
  ICONINFO ii = {};
  ASSERT_TRUE(GetIconInfo(icon, &ii));
  // GetIconInfo creates new bitmaps that the caller has to delete.
  if (ii.hbmColor) DeleteObject(ii.hbmColor);
  if (ii.hbmMask) DeleteObject(ii.hbmMask);
  EXPECT_EQ(lang->GetIcon(L"none.ico"), nullptr);
  // Only the file that was there before is left in the temporary folder, unchanged.
  std::vector<std::wstring> left = langtest::ListFiles(privateTemp_);
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0], L"archived.bmp");
  EXPECT_EQ(testsupport::ReadBytes(privateTemp_ + L"archived.bmp"), "keep me");
}

// --- temporary folder ----------------------------------------------------------------

class TempFolder : public InstallTree {};

TEST_F(TempFolder, AnUnusableTemporaryFolderFallsBackToTheApplicationData) {
  ASSERT_TRUE(WriteBytes(root_ + L"plainfile", "x"));
  // A folder can't be created below a plain file, so this path is unusable without any change to
  // access rights.
  std::wstring unusable = root_ + L"plainfile\\sub\\";
  SetEnvironmentVariableW(L"TMP", unusable.c_str());
  Lang lang;
  ASSERT_EQ(lang.InitBuiltIn(), 1);
  std::wstring chosen = lang->GetTempFolder();
  EXPECT_NE(chosen, unusable);
  ASSERT_GE(chosen.size(), 10u);
  EXPECT_EQ(chosen.substr(chosen.size() - 10), L"\\ZEB_Temp\\");
  EXPECT_NE(GetFileAttributesW(chosen.c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(testsupport::ReadBytes(root_ + L"plainfile"), "x");
}

TEST_F(TempFolder, TheProbeLeavesExistingFilesAlone) {
  ASSERT_TRUE(WriteBytes(privateTemp_ + L"test", "precious"));
  Lang lang;
  ASSERT_EQ(lang.InitBuiltIn(), 1);
  EXPECT_EQ(std::wstring(lang->GetTempFolder()), privateTemp_);
  EXPECT_EQ(testsupport::ReadBytes(privateTemp_ + L"test"), "precious");
  // The count shows that whatever the loader did to try the folder left no file of its own.
  EXPECT_EQ(langtest::ListFiles(privateTemp_).size(), 1u);
}

// --- the interface's other slots and the model root ----------------------------------

class Slots : public InstallTree {};

TEST_F(Slots, ConfigReservedSlotsAndTheRootAnswers) {
  ASSERT_TRUE(WriteBytes(LangFile(),
                         Doc("<Dialogs><Dialog Name=\"D\"/></Dialogs><Maindlg Title=\"T\"/>"
                             "<CommandsMap><Item Name=\"IDF_A\" ID=\"500\"/></CommandsMap>"
                             "<Fonts><Font id=\"3\" Face=\"Three\"/><Font id=\"4\" Face=\"Four\" "
                             "Default=\"true\"/></Fonts>"
                             "<FontMgr><FontMap Default=\"true\"><Item id=\"IDF_A\" fontid=\"3\"/>"
                             "<Item id=\"IDF_B\" fontid=\"9\"/></FontMap></FontMgr>")));
  Lang lang;
  ASSERT_EQ(lang.InitBuiltIn(), 1);
  EXPECT_NE(lang->GetConfig(LANGCFG_DIALOGS), nullptr);
  EXPECT_NE(lang->GetConfig(LANGCFG_MAINDLG), nullptr);
  EXPECT_EQ(lang->GetConfig(3), nullptr);
  EXPECT_EQ(lang->GetChildByKind(LANGCFG_DIALOGS), lang->GetConfig(LANGCFG_DIALOGS));
  EXPECT_EQ(lang->Reserved13(nullptr), E_NOTIMPL);
  EXPECT_EQ(lang->Reserved14(), 0);
  EXPECT_EQ(lang->Reserved15(nullptr), 0);
  EXPECT_EQ(lang->GetValue(1, nullptr), E_NOTIMPL);
  EXPECT_EQ(lang->FindChildById(1), nullptr);
  EXPECT_EQ(lang->GetChild(1, 0), nullptr);
  EXPECT_EQ(lang->LookupText(8), nullptr);
  EXPECT_EQ(lang->AddChild(1, nullptr), 0);
  EXPECT_EQ(lang->SetAttribute(1, nullptr), 0);
  // Both tables end with an entry whose name is null; the attribute table consists of that entry
  // alone.
  const zeb::LangNameEntry* children = lang->GetChildNameTable();
  EXPECT_STREQ(children[0].name, "FontMgr");
  EXPECT_EQ(children[0].kind, 1);
  EXPECT_STREQ(children[1].name, "Fonts");
  EXPECT_EQ(children[1].kind, 2);
  EXPECT_EQ(children[2].name, nullptr);
  EXPECT_EQ(lang->GetAttributeNameTable()[0].name, nullptr);

  // Fonts: the mapped font; an unmapped id falls to the default font in GetFont but
  // to none in the model's look-up.
  LOGFONTW lf = {};
  GetObjectW(lang->GetFont(500), sizeof(lf), &lf);
  EXPECT_STREQ(lf.lfFaceName, L"Three");
  EXPECT_EQ(lang->LookupFont(500), lang->GetFont(500));
  GetObjectW(lang->GetFont(501), sizeof(lf), &lf);
  EXPECT_STREQ(lf.lfFaceName, L"Four");
  EXPECT_EQ(lang->LookupFont(501), nullptr);
  std::wstring code;
  lang->GetLanguage(code);
  EXPECT_EQ(code, code_);
}

// The file has no Fonts section and keeps the built-in texts and their fonts from loading, so the
// fixed Tahoma font is what remains.
TEST_F(Slots, WithoutFontsTheBuiltInTahomaIsTheDefault) {
  ASSERT_TRUE(WriteBytes(LangFile(), StringsDoc("<Item ID=\"8\" Text=\"x\"/>")));
  Lang lang;
  ASSERT_EQ(lang.InitBuiltIn(), 1);
  HFONT f = lang->GetDefaultFont();
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(lang->GetFont(1), f);
  EXPECT_EQ(lang->LookupFont(1), nullptr);
  LOGFONTW lf = {};
  ASSERT_TRUE(GetObjectW(f, sizeof(lf), &lf));
  EXPECT_STREQ(lf.lfFaceName, L"Tahoma");
  EXPECT_EQ(lf.lfHeight, -12);
  EXPECT_EQ(lf.lfWeight, FW_NORMAL);
  EXPECT_EQ(lf.lfCharSet, DEFAULT_CHARSET);
}

// --- the process-wide object ---------------------------------------------------------

class ProcessObject : public InstallTree {};

TEST_F(ProcessObject, CreateAndReleaseHandTheTextsToTheLog) {
  // The test needs a process without a language object; one left behind by another test would make
  // the next checks meaningless.
  ASSERT_EQ(g_pLangMain, nullptr);
  EXPECT_EQ(GetLogText(190), L"Not Found");
  ASSERT_EQ(CreateLangMain(), 1);
  ASSERT_NE(g_pLangMain, nullptr);
  EXPECT_EQ(LangString(190), Utf8ToWide("程序正常退出。"));
  EXPECT_EQ(GetLogText(190), Utf8ToWide("程序正常退出。"));
  EXPECT_EQ(ReleaseLangMain(), 1);
  EXPECT_EQ(g_pLangMain, nullptr);
  // After the release the log no longer reads from the language object and answers with the
  // fallback text.
  EXPECT_EQ(GetLogText(190), L"Not Found");
  EXPECT_EQ(LangString(190), L"Not Found");
  // A second release with no object left is accepted and reports success too.
  EXPECT_EQ(ReleaseLangMain(), 1);
}
