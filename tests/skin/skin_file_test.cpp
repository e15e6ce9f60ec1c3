// The skin file: loading, each section with present, missing and malformed entries, the
// value forms and fonts, the folder table and the element wrapper.
#include <gtest/gtest.h>

#include <windows.h>

#include <climits>
#include <string>

#include "skin_res.h"
#include "skin_test_util.h"
#include "skin_xml.h"

using namespace VQGUI;
using skintest::LoadSkinText;

namespace {

// The doubled backslash in the Open caption puts a backslash and a t into the file, not a tab;
// turning them into one is the menu loader's work. IDS_REF holds one hexadecimal and one decimal
// reference, and 25991 is U+6587. IDB_GONE names a file that must not exist, and IDB_NO_NAME lacks
// the FileName attribute.
const char kSkin[] =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
    "<NwalSkin>\n"
    " <StringTable>\n"
    "  <IDS_HELLO Text=\"\xE4\xBD\xA0\xE5\xA5\xBD, skin\"/>\n"
    "  <IDS_EMPTY Text=\"\"/>\n"
    "  <IDS_NO_TEXT Caption=\"x\"/>\n"
    "  <IDS_REF Text=\"&#x4E2D;&#25991;\"/>\n"
    " </StringTable>\n"
    " <DialogList>\n"
    "  <IDD_QUIT_NWAL Caption=\"Quit\" Left=\"10\"/>\n"
    " </DialogList>\n"
    " <Image>\n"
    "  <IDB_RED FileName=\"red.bmp\"/>\n"
    "  <IDB_GONE FileName=\"gone.bmp\"/>\n"
    "  <IDB_NO_NAME Other=\"red.bmp\"/>\n"
    "  <IDB_ICON FileName=\"blue.ico\"/>\n"
    "  <IDB_CURSOR FileName=\"green.cur\"/>\n"
    " </Image>\n"
    " <Menu>\n"
    "  <IDM_BAR IsPopup=\"TRUE\"><Item Caption=\"A\" ItemId=\"1\"/></IDM_BAR>\n"
    "  <IDM_POP>\n"
    "   <Item Caption=\"Open\\tCtrl+O\" ItemId=\"0x10\"/>\n"
    "   <Item Caption=\"\"/>\n"
    "   <Item Caption=\"-\" ItemId=\"5\"/>\n"
    "   <Item ItemId=\"77\"/>\n"
    "   <Item Caption=\"More\" IsPopup=\"true\">\n"
    "    <Item Caption=\"Inner\" ItemId=\"33\"/>\n"
    "   </Item>\n"
    "   <Item Caption=\"Last\"/>\n"
    "  </IDM_POP>\n"
    " </Menu>\n"
    "</NwalSkin>\n";

// There is no SetUp, as the tests differ in what they load. TearDown clears the shared instance
// and the file, so nothing carries over to the next test.
class SkinFile : public ::testing::Test {
 protected:
  void TearDown() override {
    skinres::DestroyInstance();
    skintest::RemoveSkinFile();
  }
};

// Looks the item up by position, because separators and sub-menus have no useful id. Gives an
// empty string for an item without text.
std::wstring MenuText(HMENU menu, int index) {
  wchar_t text[64] = L"";
  GetMenuStringW(menu, static_cast<UINT>(index), text, 64, MF_BYPOSITION);
  return text;
}

}  // namespace

// --- loading -------------------------------------------------------------------

TEST_F(SkinFile, LoadsAWellFormedFileWhateverTheRootIsCalled) {
  ASSERT_TRUE(LoadSkinText(kSkin));
  skinres* skin = skinres::GetInstance();
  ASSERT_NE(skin, nullptr);
  EXPECT_NE(skin->GetConfig(), nullptr);
  EXPECT_NE(skin->GetStringRes(), nullptr);
  EXPECT_NE(skin->GetDialogRes(), nullptr);
  EXPECT_NE(skin->GetImageRes(), nullptr);
  EXPECT_NE(skin->GetMenuRes(), nullptr);
  // The bytes in the file are UTF-8 and come back as UTF-16, so this also checks the conversion.
  EXPECT_EQ(GetSkinString(L"IDS_HELLO"), L"\u4F60\u597D, skin");
}

// After a failed load the instance exists but its config and section pointers are null, so code
// that uses them directly has to check. GetSkinString and GetSkinBitmap cope with it and return
// empty results.
TEST_F(SkinFile, BrokenFilesFailTheLoadAndLeaveAnEmptyInstance) {
  struct Case {
    const char* what;
    const char* xml;
  } cases[] = {
      {"empty file", ""},
      {"not XML", "just some text"},
      {"only a declaration", "<?xml version=\"1.0\"?>"},
      // Everything up to the error would otherwise stay loaded.
      {"root left open after StringTable",
       "<Skin><StringTable><IDS_HELLO Text=\"hi\"/></StringTable>"},
      {"mismatched end tag", "<Skin><StringTable><IDS_HELLO Text=\"hi\"/></Strings></Skin>"},
      {"entry name with brackets",
       "<Skin><StringTable><ResId(5) Text=\"x\"/></StringTable></Skin>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(LoadSkinText(c.xml));
    skinres* skin = skinres::GetInstance();
    ASSERT_NE(skin, nullptr);  // stays in place, empty
    EXPECT_EQ(skin->GetConfig(), nullptr);
    EXPECT_EQ(skin->GetStringRes(), nullptr);
    EXPECT_EQ(skin->GetDialogRes(), nullptr);
    EXPECT_EQ(skin->GetImageRes(), nullptr);
    EXPECT_EQ(skin->GetMenuRes(), nullptr);
    EXPECT_EQ(GetSkinString(L"IDS_HELLO"), L"");
    EXPECT_FALSE(GetSkinBitmap(L"IDB_RED"));
  }
}

TEST_F(SkinFile, MissingFileFailsTheLoad) {
  // The file is removed and CreateInstance called directly, because LoadSkinText would write a new
  // one.
  skintest::RemoveSkinFile();
  EXPECT_FALSE(skinres::CreateInstance());
  EXPECT_EQ(GetSkinString(L"IDS_HELLO"), L"");
}

// The global helpers may be called before a skin is created or after it is gone; they return empty
// results instead of failing.
TEST_F(SkinFile, NoInstanceGivesEmptyTextsAndNoBitmaps) {
  skinres::DestroyInstance();
  EXPECT_EQ(skinres::GetInstance(), nullptr);
  EXPECT_EQ(GetSkinString(L"IDS_HELLO"), L"");
  EXPECT_FALSE(GetSkinBitmap(L"IDB_RED"));
  skinres::DestroyInstance();  // nothing happens a second time
}

// Nothing of the first file remains visible: the same name gives the text of the second.
TEST_F(SkinFile, CreateInstanceReplacesTheInstanceAndReloads) {
  ASSERT_TRUE(LoadSkinText(kSkin));
  ASSERT_TRUE(LoadSkinText("<S><StringTable><IDS_HELLO Text=\"second\"/></StringTable></S>"));
  EXPECT_EQ(GetSkinString(L"IDS_HELLO"), L"second");
}

// The opposite of a broken file: the file is well formed, so the section objects exist and the
// lookups themselves report failure.
TEST_F(SkinFile, MissingSectionsExistButFindNothing) {
  ASSERT_TRUE(LoadSkinText("<Skin><Other/></Skin>"));
  skinres* skin = skinres::GetInstance();
  // A preset value shows that a failed lookup leaves its output alone, so callers can pass in a
  // default.
  std::wstring text = L"kept";
  ASSERT_NE(skin->GetStringRes(), nullptr);
  EXPECT_FALSE(skin->GetStringRes()->GetString(L"IDS_HELLO", text));
  EXPECT_EQ(text, L"kept");
  skinxmldialog dialog;
  EXPECT_FALSE(skin->GetDialogRes()->GetDialog(L"IDD_QUIT_NWAL", dialog));
  EXPECT_FALSE(skin->GetImageRes()->LoadBitmap(L"IDB_RED"));
  EXPECT_FALSE(skin->GetMenuRes()->LoadMenu(L"IDM_POP"));
}

// A file without a declaration is still read as UTF-8: references above 255 survive.
TEST_F(SkinFile, CharacterReferencesAboveLatinOneSurviveWithoutADeclaration) {
  std::string xml = kSkin;
  // Cuts everything up to and including the first line break, which is exactly the declaration
  // line of kSkin.
  xml.erase(0, xml.find('\n') + 1);
  ASSERT_TRUE(LoadSkinText(xml));
  EXPECT_EQ(GetSkinString(L"IDS_REF"), L"\u4E2D\u6587");
  EXPECT_EQ(GetSkinString(L"IDS_HELLO"), L"\u4F60\u597D, skin");
}

// --- strings -------------------------------------------------------------------

TEST_F(SkinFile, StringEntriesAreFoundByExactName) {
  ASSERT_TRUE(LoadSkinText(kSkin));
  skinstrres* strings = skinres::GetInstance()->GetStringRes();
  std::wstring text = L"unchanged";
  // An entry whose Text is present but empty counts as found and overwrites the output, unlike
  // IDS_NO_TEXT below, which has no Text attribute and counts as missing.
  EXPECT_TRUE(strings->GetString(L"IDS_EMPTY", text));
  EXPECT_EQ(text, L"");
  text = L"unchanged";
  EXPECT_FALSE(strings->GetString(L"ids_hello", text));
  EXPECT_FALSE(strings->GetString(L"IDS_MISSING", text));
  EXPECT_FALSE(strings->GetString(L"IDS_NO_TEXT", text));
  // None of these four failures may touch the output, so one check after them covers them all.
  EXPECT_FALSE(strings->GetStringById(5, text));
  EXPECT_EQ(text, L"unchanged");
  // Through this helper a missing entry looks the same as an empty one; GetString tells them apart
  // by its result.
  EXPECT_EQ(GetSkinString(L"IDS_MISSING"), L"");
}

// --- dialogs -------------------------------------------------------------------

TEST_F(SkinFile, DialogEntriesAttachAsViews) {
  ASSERT_TRUE(LoadSkinText(kSkin));
  skindlgres* dialogs = skinres::GetInstance()->GetDialogRes();
  skinxmldialog dialog;
  ASSERT_TRUE(dialogs->GetDialog(L"IDD_QUIT_NWAL", dialog));
  // The dialog only points into the skin's tree, so it is valid no longer than the loaded skin.
  EXPECT_FALSE(dialog.Element().Owns());
  std::wstring caption;
  EXPECT_TRUE(dialog.GetStringAttribute(L"Caption", caption));
  EXPECT_EQ(caption, L"Quit");
  int left = 0;
  EXPECT_TRUE(dialog.GetIntAttribute(L"Left", left));
  EXPECT_EQ(left, 10);
  // The preset -5 survives because Top is missing; a reader that wrote 0 on failure would show up
  // here.
  int top = -5;
  EXPECT_FALSE(dialog.GetIntAttribute(L"Top", top));
  EXPECT_EQ(top, -5);
  skinxmldialog other;
  EXPECT_FALSE(dialogs->GetDialog(L"idd_quit_nwal", other));
  EXPECT_FALSE(dialogs->GetDialog(L"IDD_POPBASE", other));
  EXPECT_TRUE(other.Element().IsEmpty());
}

// --- images --------------------------------------------------------------------

TEST_F(SkinFile, ImagesLoadFromTheImageFolder) {
  // Width and height differ, so swapping them would be noticed in the checks below.
  ASSERT_TRUE(skintest::WriteSolidBmp(L"red.bmp", 30, 12, RGB(255, 0, 0)));
  ASSERT_TRUE(skintest::WriteBytes(skintest::ImageFolder() + L"blue.ico",
                                   skintest::IconBytes(32, 1, RGB(0, 0, 255))));
  ASSERT_TRUE(skintest::WriteBytes(skintest::ImageFolder() + L"green.cur",
                                   skintest::IconBytes(32, 2, RGB(0, 255, 0))));
  // The entry exists, so the file itself must be absent. The result is ignored because usually
  // there is nothing to delete.
  DeleteFileW((skintest::ImageFolder() + L"gone.bmp").c_str());
  ASSERT_TRUE(LoadSkinText(kSkin));
  skinimageres* images = skinres::GetInstance()->GetImageRes();

  platform::ScopedBitmap red = images->LoadBitmap(L"IDB_RED");
  ASSERT_TRUE(red);
  BITMAP info = {};
  ASSERT_TRUE(GetObjectW(red.get(), sizeof(info), &info));
  EXPECT_EQ(info.bmWidth, 30);
  EXPECT_EQ(info.bmHeight, 12);
  EXPECT_TRUE(GetSkinBitmap(L"IDB_RED"));

  std::wstring file;
  EXPECT_TRUE(images->GetFileName(L"IDB_RED", file));
  EXPECT_EQ(file, L"red.bmp");
  EXPECT_FALSE(images->LoadBitmap(L"IDB_GONE"));     // file missing
  EXPECT_FALSE(images->LoadBitmap(L"IDB_NO_NAME"));  // no FileName
  EXPECT_FALSE(images->LoadBitmap(L"IDB_MISSING"));  // no entry
  EXPECT_FALSE(images->LoadBitmap(L"idb_red"));      // names are exact

  // The source image is made with 32 pixels and asked for at 16, so the width check below shows
  // that the loader respects the requested size.
  platform::ScopedIcon icon = images->LoadIcon(L"IDB_ICON", 16, 16);
  ASSERT_TRUE(icon);
  ICONINFO iconInfo = {};
  ASSERT_TRUE(GetIconInfo(icon.get(), &iconInfo));
  // GetIconInfo creates new bitmaps that the caller must delete, hence the scoped holders. The
  // cursor check below does the same.
  platform::ScopedBitmap iconColor(iconInfo.hbmColor), iconMask(iconInfo.hbmMask);
  EXPECT_TRUE(iconInfo.fIcon);
  ASSERT_TRUE(GetObjectW(iconColor.get(), sizeof(info), &info));
  EXPECT_EQ(info.bmWidth, 16);  // at the size asked for
  EXPECT_FALSE(images->LoadIcon(L"IDB_GONE", 16, 16));

  platform::ScopedCursor cursor = images->LoadCursor(L"IDB_CURSOR");
  ASSERT_TRUE(cursor);
  ICONINFO cursorInfo = {};
  ASSERT_TRUE(GetIconInfo(cursor.get(), &cursorInfo));
  platform::ScopedBitmap cursorColor(cursorInfo.hbmColor), cursorMask(cursorInfo.hbmMask);
  // fIcon is false for a cursor, so this tells that the file was not loaded as an icon.
  EXPECT_FALSE(cursorInfo.fIcon);
  EXPECT_FALSE(images->LoadCursor(L"IDB_MISSING"));
}

// --- menus ---------------------------------------------------------------------

TEST_F(SkinFile, MenuItemsSeparatorsTabsAndSubMenus) {
  ASSERT_TRUE(LoadSkinText(kSkin));
  skinmenures* menus = skinres::GetInstance()->GetMenuRes();
  platform::ScopedMenu menu = menus->LoadMenu(L"IDM_POP");
  ASSERT_TRUE(menu);
  // IDM_POP has six items. The one with ItemId 77 has no Caption and takes no position, so More is
  // at 3 and Last at 4.
  ASSERT_EQ(GetMenuItemCount(menu.get()), 5);  // the item without Caption is left out
  // The two characters backslash and t in the file have become a real tab, which Windows uses to
  // set the shortcut text apart in its own column.
  EXPECT_EQ(MenuText(menu.get(), 0), L"Open\tCtrl+O");
  // ItemId accepts the hexadecimal form: 0x10 is 16.
  EXPECT_EQ(GetMenuItemID(menu.get(), 0), 0x10u);
  // Both forms make a separator: an empty Caption, and a Caption of "-" even though that item has
  // an ItemId.
  EXPECT_TRUE(GetMenuState(menu.get(), 1, MF_BYPOSITION) & MF_SEPARATOR);
  EXPECT_TRUE(GetMenuState(menu.get(), 2, MF_BYPOSITION) & MF_SEPARATOR);
  // A plain handle, since the sub-menu belongs to the menu and is destroyed along with it.
  HMENU sub = GetSubMenu(menu.get(), 3);
  ASSERT_NE(sub, nullptr);
  EXPECT_EQ(MenuText(menu.get(), 3), L"More");
  ASSERT_EQ(GetMenuItemCount(sub), 1);
  EXPECT_EQ(GetMenuItemID(sub, 0), 33u);
  EXPECT_EQ(GetMenuItemID(menu.get(), 4), 0u);  // no ItemId
  EXPECT_FALSE(menus->LoadMenu(L"IDM_MISSING"));
  EXPECT_FALSE(menus->LoadMenu(L"idm_pop"));
}

// IDM_BAR writes TRUE in capitals on the entry itself, while the More item writes true on an inner
// item.
TEST_F(SkinFile, MenuEntryMarkedAsPopupInCapitalsLoadsItsItems) {
  ASSERT_TRUE(LoadSkinText(kSkin));
  skinmenures* menus = skinres::GetInstance()->GetMenuRes();
  platform::ScopedMenu bar = menus->LoadMenu(L"IDM_BAR");
  platform::ScopedMenu popup = menus->LoadMenu(L"IDM_POP");
  ASSERT_TRUE(bar);
  ASSERT_TRUE(popup);
  EXPECT_EQ(GetMenuItemCount(bar.get()), 1);
  // Wine has no call that tells a menu bar from a pop-up menu, so only the load is checked.
}

// --- value forms ---------------------------------------------------------------

TEST(SkinValues, Integers) {
  // ParseSkinInteger reads decimal only: leading blanks, a sign, then digits up to the first other
  // character. So "+12px" gives 12, while "0x1F" stops at the x and gives 0. Values that do not
  // fit are held at the ends of the int range instead of wrapping.
  struct Case {
    const wchar_t* text;
    int value;
  } cases[] = {
      {L"31", 31},
      {L"  -7", -7},
      {L"+12px", 12},
      {L"px12", 0},
      {L"", 0},
      {L"0x1F", 0},
      {L"99999999999", INT_MAX},
      {L"-99999999999", INT_MIN},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseSkinInteger(c.text), c.value) << c.text;
}

// ParseSkinNumber accepts decimal and 0x values and keeps the low 32 bits, so a style above
// INT_MAX survives as a negative int with the same bits: 2429026368 is 0x90C80040. Text without
// digits still counts as read and gives 0; only a 0x prefix with no hexadecimal digit after it
// fails.
TEST(SkinValues, Numbers) {
  struct Case {
    const wchar_t* text;
    bool read;
    int value;
  } cases[] = {
      {L"0x1F", true, 31},
      {L"0X1F", true, 31},
      {L"31", true, 31},
      {L"2429026368", true, static_cast<int>(0x90C80040u)},  // a style written in decimal
      {L"4294967295", true, -1},
      {L"-1", true, -1},
      {L"abc", true, 0},
      {L"0x", true, 0},        // too short for the prefix: decimal 0
      {L"0xZZ", false, 1234},  // prefix without a digit: unchanged
      {L"0x123456789", true, 0x23456789},
      {L"99999999999999999999999", true, -1},  // saturates at 64 bits, then the low 32
  };
  for (const Case& c : cases) {
    // Preset to a value that differs from the expected results of the successful rows, so
    // "unchanged" cannot be mistaken for a written 0.
    int value = 1234;
    EXPECT_EQ(ParseSkinNumber(c.text, value), c.read) << c.text;
    EXPECT_EQ(value, c.value) << c.text;
  }
}

// Stricter than ParseSkinNumber: the prefix must be 0x with a small x, and a value without it is
// refused. Blanks are skipped even between the prefix and the digits. The number is stored as it
// stands, so in COLORREF's order 0x0000FF00 is pure green and the lowest byte is red. In the last
// row clamping and cutting to 32 bits would give the same result.
TEST(SkinValues, Colours) {
  struct Case {
    const wchar_t* text;
    bool read;
    COLORREF color;
  } cases[] = {
      {L" 0x 00FF00 ", true, 0x0000FF00},
      {L"0x00BE948A", true, 0x00BE948A},
      {L"", true, 0},
      {L"00FF00", false, 0x123},
      {L"0X00FF00", false, 0x123},
      {L"0x", false, 0x123},
      {L"0xGG", false, 0x123},
      {L"0x1FFFFFFFF", true, 0xFFFFFFFF},
  };
  for (const Case& c : cases) {
    COLORREF color = 0x123;
    EXPECT_EQ(ParseSkinColor(c.text, color), c.read) << c.text;
    EXPECT_EQ(color, c.color) << c.text;
  }
}

// The fields are face, charset, height, width, weight, italic and underline, and at least two
// commas are needed before anything is filled in. Blanks around numbers do no harm, but the face
// keeps its blanks and a charset name with one in front is unknown, which gives 1. Italic 257 ends
// up as 1 because the field is a single byte, while underline 2 stays 2: flags are not reduced to
// 0 or 1.
TEST(SkinValues, FontDescriptions) {
  struct Case {
    const wchar_t* text;
    const wchar_t* face;
    int charset, height, width, weight, italic, underline;
  } cases[] = {
      {L"\u5B8B\u4F53,GB2312_CHARSET,12,0,400,0", L"\u5B8B\u4F53", 134, 12, 0, 400, 0, 0},
      {L"Tahoma,gb2312_charset,-16,0,700,1,1", L"Tahoma", 134, -16, 0, 700, 1, 1},
      {L"Tahoma,ANSI_CHARSET,12", L"Tahoma", 0, 12, 0, 400, 0, 0},  // no weight: 400
      {L"Arial,ANSI_CHARSET, 9 , 3 , 600 , 257 , 2", L"Arial", 0, 9, 3, 600, 1, 2},
      {L" Arial ,ANSI_CHARSET,9", L" Arial ", 0, 9, 0, 400, 0, 0},
      {L"Arial, ANSI_CHARSET,9", L"Arial", 1, 9, 0, 400, 0, 0},  // leading blank: unknown
      {L"Arial,NO_SUCH_CHARSET,9", L"Arial", 1, 9, 0, 400, 0, 0},
      {L"Arial,ANSI_CHARSET,x,5", L"Arial", 0, 0, 0, 400, 0, 0},
      {L"Arial,ANSI_CHARSET,99999999999", L"Arial", 0, INT_MAX, 0, 400, 0, 0},
      {L"Arial", L"", 0, 0, 0, 0, 0, 0},               // no comma: all zero
      {L"Arial,ANSI_CHARSET", L"", 0, 0, 0, 0, 0, 0},  // one comma: all zero
      {L"", L"", 0, 0, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "font " << static_cast<const void*>(c.text));
    LOGFONTW font;
    // The structure is otherwise left uninitialised. That this 9 is 0 afterwards shows that
    // ParseFontString clears the fields it has no value for, so callers need not.
    font.lfQuality = 9;
    ParseFontString(c.text, font);
    EXPECT_STREQ(font.lfFaceName, c.face);
    EXPECT_EQ(font.lfCharSet, c.charset);
    EXPECT_EQ(font.lfHeight, c.height);
    EXPECT_EQ(font.lfWidth, c.width);
    EXPECT_EQ(font.lfWeight, c.weight);
    EXPECT_EQ(font.lfItalic, c.italic);
    EXPECT_EQ(font.lfUnderline, c.underline);
    EXPECT_EQ(font.lfQuality, 0);  // everything else zero
  }
}

// lfFaceName holds 32 characters including the terminating zero, so 31 remain of the 40. The
// fields after the face are still read from behind the comma.
TEST(SkinValues, FaceNamesAreCutAt31Characters) {
  std::wstring face(40, L'F');
  LOGFONTW font;
  ParseFontString((face + L",ANSI_CHARSET,12").c_str(), font);
  EXPECT_EQ(std::wstring(font.lfFaceName), std::wstring(31, L'F'));
}

TEST(SkinValues, CharsetNamesIgnoreCase) {
  EXPECT_EQ(ParseCharsetName(L"SHIFTJIS_CHARSET"), 128);
  EXPECT_EQ(ParseCharsetName(L"thai_charset"), 222);
  EXPECT_EQ(ParseCharsetName(L"Oem_Charset"), 255);
  // DEFAULT without the _CHARSET ending is not a known name; it gives 1 because that is the
  // fallback for unknown names.
  EXPECT_EQ(ParseCharsetName(L"DEFAULT"), 1);
}

TEST(SkinValues, CreateSkinFontMakesTheDescribedFont) {
  EXPECT_FALSE(CreateSkinFont(L""));
  platform::ScopedFont font = CreateSkinFont(L"Tahoma,ANSI_CHARSET,-13,0,700,1,0");
  ASSERT_TRUE(font);
  // GetObjectW returns the description the font was made from, not the face the system picked, so
  // Tahoma need not be installed.
  LOGFONTW back = {};
  ASSERT_TRUE(GetObjectW(font.get(), sizeof(back), &back));
  EXPECT_EQ(back.lfHeight, -13);
  EXPECT_EQ(back.lfWeight, 700);
  EXPECT_EQ(back.lfItalic, 1);
  EXPECT_STREQ(back.lfFaceName, L"Tahoma");
  // Too few commas leave the whole description zero, and GDI still makes a font from that. A
  // non-null font is therefore no sign that the text was understood.
  EXPECT_TRUE(CreateSkinFont(L"Arial"));  // all-zero description still makes a font
}

TEST_F(SkinFile, AttributeReadersLeaveOutputsAloneWhenMissing) {
  ASSERT_TRUE(LoadSkinText(
      "<S><DialogList><D Num=\"0xZZ\" Clr=\"red\" Font=\"\" Big=\"Tahoma,ANSI_CHARSET,20\"/>"
      "</DialogList></S>"));
  skinxmldialog d;
  ASSERT_TRUE(skinres::GetInstance()->GetDialogRes()->GetDialog(L"D", d));
  int n = 7;
  // One attribute is present but malformed and the other is absent; both fail and leave the 7 in
  // place.
  EXPECT_FALSE(d.GetNumberAttribute(L"Num", n));
  EXPECT_FALSE(d.GetNumberAttribute(L"Missing", n));
  EXPECT_EQ(n, 7);
  COLORREF color = 0x42;
  EXPECT_FALSE(d.GetColorAttribute(L"Clr", color));
  EXPECT_EQ(color, 0x42u);
  platform::ScopedFont font;
  EXPECT_FALSE(d.GetFontAttribute(L"Missing", font));
  // The result only says that the attribute exists. Here no font was made, so callers must check
  // the font as well.
  EXPECT_TRUE(d.GetFontAttribute(L"Font", font));
  EXPECT_FALSE(font);  // empty value: no font
  EXPECT_TRUE(d.GetFontAttribute(L"Big", font));
  EXPECT_TRUE(font);
  // A wrapper with no element attached can still be read from; the read just reports failure.
  skinxmlobject empty;
  std::wstring text = L"x";
  EXPECT_FALSE(empty.GetStringAttribute(L"Num", text));
  EXPECT_EQ(text, L"x");
}

// --- folders -------------------------------------------------------------------

TEST(SkinFolders, PathTable) {
  // The program folder already ends in a backslash, so the table can append names directly.
  // Indexes 2 and 3 give the same folder, and index 8 is the one row whose path has no backslash
  // at the end.
  std::wstring exe = skintest::ProgramFolder();
  struct Case {
    int index;
    std::wstring path;
  } cases[] = {
      {0, exe},
      {1, exe + L"lang\\"},
      {2, exe + L"lang\\chs\\"},
      {3, exe + L"lang\\chs\\"},
      {4, exe + L"lang\\chs\\images\\"},
      {5, exe + L"lang\\chs\\snd\\"},
      {6, exe + L"lang\\chs\\web\\"},
      {7, exe + L"plugins\\"},
      {8, exe + L"oem\\chs"},
  };
  for (const Case& c : cases) {
    std::wstring text;
    // The result is the length of the path in characters, not a success flag; failure is -1.
    EXPECT_EQ(skinconfig::GetPath(c.index, text), static_cast<int>(c.path.size()));
    EXPECT_EQ(text, c.path) << c.index;
  }
  std::wstring common;
  // The start of this path depends on the machine, so only the last 13 characters, the length of
  // the expected ending, are compared.
  ASSERT_GT(skinconfig::GetPath(9, common), 0);
  EXPECT_EQ(common.substr(common.size() - 13), L"\\solvanta\\zeb");
  // Covers the first index past the table, the first below it and the extreme value; each must
  // leave the output unchanged.
  for (int bad : {10, -1, INT_MIN}) {
    std::wstring text = L"kept";
    EXPECT_EQ(skinconfig::GetPath(bad, text), -1);
    EXPECT_EQ(text, L"kept");
  }
  skinconfig config;
  EXPECT_EQ(config.GetSkinPath(), exe + L"lang\\chs\\");
  EXPECT_EQ(config.GetImagePath(), exe + L"lang\\chs\\images\\");
}

// --- the element wrapper -------------------------------------------------------

TEST_F(SkinFile, OwningCopiesOutliveTheSkinAndSurviveSelfAssignment) {
  ASSERT_TRUE(LoadSkinText(kSkin));
  skinxmldialog dialog;
  ASSERT_TRUE(skinres::GetInstance()->GetDialogRes()->GetDialog(L"IDD_QUIT_NWAL", dialog));
  // CopyOf makes the wrapper own its tree, so it stays valid when the skin is destroyed below. The
  // dialog view above does not and is not used again after that.
  SkinXmlElement copy = SkinXmlElement::CopyOf(dialog.Element());
  ASSERT_TRUE(copy.Owns());
  SkinXmlElement second = copy;  // copying an owning wrapper copies deeply
  EXPECT_TRUE(second.Owns());
  // Each wrapper has its own tree, so both can free what they hold.
  EXPECT_NE(second.Get(), copy.Get());
  skinres::DestroyInstance();

  // An assignment that freed the old tree before copying would read freed memory here; the Caption
  // check afterwards would catch lost content.
  copy.Assign(copy);
  copy = copy;
  std::wstring caption;
  ASSERT_TRUE(copy.GetAttribute(L"Caption", caption));
  EXPECT_EQ(caption, L"Quit");
  ASSERT_TRUE(second.GetAttribute(L"Caption", caption));
  EXPECT_EQ(caption, L"Quit");
  std::wstring name;
  EXPECT_TRUE(copy.GetName(name));
  EXPECT_EQ(name, L"IDD_QUIT_NWAL");

  // A view into the copy, assigned to the copy, keeps what it shows.
  ASSERT_TRUE(LoadSkinText(kSkin));
  SkinXmlElement menu = SkinXmlElement::CopyOf(
      skinres::GetInstance()->GetMenuRes()->Element().ChildElement(L"IDM_POP"));
  // The source lies inside the tree that the assignment replaces, so the child has to be copied
  // before the old tree is freed. Though the source is a view, the result still owns its element.
  menu = menu.ChildElement(L"Item");
  skinres::DestroyInstance();
  EXPECT_TRUE(menu.Owns());
  ASSERT_TRUE(menu.GetAttribute(L"Caption", caption));
  // The wrapper returns the attribute as written, with backslash and t as two characters; only
  // loading a menu converts them.
  EXPECT_EQ(caption, L"Open\\tCtrl+O");

  // This view borrows the element that copy owns, so releasing it must only detach the pointer and
  // leave the element to copy.
  SkinXmlElement view(copy.Get());
  EXPECT_FALSE(view.Owns());
  view.Release();
  EXPECT_TRUE(view.IsEmpty());
  EXPECT_FALSE(view.GetName(name));
  // Lookups on an empty wrapper give another empty wrapper, so calls can be chained and checked
  // once at the end.
  EXPECT_TRUE(view.ChildElement(L"x").IsEmpty());
  EXPECT_TRUE(view.FirstChildElement().IsEmpty());
}
