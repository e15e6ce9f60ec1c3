// The in-memory template of a skin dialog, byte by byte, and a real dialog made from it.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include <tinyxml.h>

#include "dialog_template.h"
#include "skin_test_util.h"

using namespace VQGUI;

namespace {

using Entry = skintest::ParsedElement;

// Builds dialog templates from small XML entries and reads them back at fixed byte offsets,
// following the system's extended dialog layout. The header takes 30 bytes; the title, font
// numbers and face name come after it, so their offsets depend on the title's length and are found
// by walking the text. Two further tests check the rectangle helper and let the system create a
// real dialog from a template.
struct Template {
  explicit Template(const SkinXmlElement& e, DWORD style = kQuitDialogStyle,
                    DWORD exStyle = kQuitDialogExStyle)
      : bytes(BuildSkinDialogTemplate(e, style, exStyle)) {}
  // Low byte first. There is no bounds check, because the array does not carry its length.
  unsigned Word(size_t offset) const { return bytes[offset] | (bytes[offset + 1] << 8); }
  DWORD Dword(size_t offset) const { return Word(offset) | (Word(offset + 2) << 16); }
  // The UTF-16 text starting at offset, and the offset after its terminator.
  std::wstring Text(size_t offset, size_t* next) const {
    std::wstring text;
    for (; Word(offset) != 0; offset += 2) text.push_back(static_cast<wchar_t>(Word(offset)));
    *next = offset + 2;
    return text;
  }
  std::unique_ptr<BYTE[]> bytes;
};

// TRUE on WM_INITDIALOG lets the system set the initial focus, and FALSE leaves other messages to
// the default handling.
INT_PTR CALLBACK QuietDialogProc(HWND, UINT msg, WPARAM, LPARAM) {
  return msg == WM_INITDIALOG ? TRUE : FALSE;
}

}  // namespace

TEST(SkinDialogTemplate, HeaderUsesTheClassStylesAndTheEntrysRectangle) {
  // The entry's own Style and ExStyle are there to be ignored. The values expected below are the
  // ones passed to the builder.
  Entry entry(
      "<IDD_QUIT_NWAL Left=\"10\" Top=\"20\" Width=\"200\" Height=\"100\" Style=\"0x12345678\""
      " ExStyle=\"0x1\" Caption=\"Quit\"/>");
  Template t(entry.element());
  ASSERT_TRUE(t.bytes);
  // Version 1 and the signature 0xFFFF mark the extended template, in which the extended style
  // comes before the style.
  EXPECT_EQ(t.Word(0), 1u);
  EXPECT_EQ(t.Word(2), 0xFFFFu);
  EXPECT_EQ(t.Dword(4), 0u);
  EXPECT_EQ(t.Dword(8), kQuitDialogExStyle);
  EXPECT_EQ(t.Dword(12), kQuitDialogStyle);
  // No controls; the zero words at 26 and 28 likewise mean no menu and the default window class.
  EXPECT_EQ(t.Word(16), 0u);
  EXPECT_EQ(t.Word(18), 10u);
  EXPECT_EQ(t.Word(20), 20u);
  EXPECT_EQ(t.Word(22), 200u);
  EXPECT_EQ(t.Word(24), 100u);
  EXPECT_EQ(t.Word(26), 0u);
  EXPECT_EQ(t.Word(28), 0u);
  size_t next = 0;
  EXPECT_EQ(t.Text(30, &next), L"Quit");

  Template prompt(entry.element(), kPromptDialogStyle, kPromptDialogExStyle);
  EXPECT_EQ(prompt.Dword(8), 0x00010008u);
  EXPECT_EQ(prompt.Dword(12), 0x84000040u);
}

TEST(SkinDialogTemplate, FontFieldsFollowTheTitle) {
  // In the Font text the third part is the size, the fifth the weight and the sixth the italic
  // flag. A missing sixth part counts as 0, while a text that ends after the charset gives no font
  // at all.
  struct Case {
    const char* xml;
    std::wstring title;
    unsigned points, weight, italic, charset;
    std::wstring face;
  } cases[] = {
      {"<D Caption=\"\xE9\x80\x80\xE5\x87\xBA\" "
       "Font=\"\xE5\xAE\x8B\xE4\xBD\x93,GB2312_CHARSET,12,0,400,0\"/>",
       L"\u9000\u51FA", 12, 400, 0, 134, L"\u5B8B\u4F53"},
      {"<D Font=\"Tahoma,ANSI_CHARSET,9,0,0,1\"/>", L"", 9, 400, 1, 0, L"Tahoma"},
      // A character height (negative) becomes its size, not about 65,500 points.
      {"<D Font=\"Tahoma,ANSI_CHARSET,-16,0,700\"/>", L"", 16, 700, 0, 0, L"Tahoma"},
      {"<D Font=\"Tahoma,ANSI_CHARSET\"/>", L"", 0, 0, 0, 0, L""},
      {"<D Font=\"\"/>", L"", 0, 0, 0, 0, L""},
      {"<D Caption=\"x\"/>", L"x", 0, 0, 0, 0, L""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.xml);
    Entry entry(c.xml);
    Template t(entry.element());
    size_t at = 0;
    EXPECT_EQ(t.Text(30, &at), c.title);
    // With the two-character title of the first case, the text ends at 36: size at 36, weight at
    // 38, italic at 40, charset at 41 and the face from 42.
    EXPECT_EQ(t.Word(at), c.points);
    EXPECT_EQ(t.Word(at + 2), c.weight);
    EXPECT_EQ(t.bytes[at + 4], c.italic);
    EXPECT_EQ(t.bytes[at + 5], c.charset);
    size_t end = 0;
    EXPECT_EQ(t.Text(at + 6, &end), c.face);
  }
}

TEST(SkinDialogTemplate, LongCaptionsAndFacesAreCut) {
  std::string xml = "<D Caption=\"" + std::string(300, 'c') + "\" Font=\"" + std::string(40, 'f') +
                    ",ANSI_CHARSET,12\"/>";
  Entry entry(xml.c_str());
  Template t(entry.element());
  size_t at = 0;
  EXPECT_EQ(t.Text(30, &at), std::wstring(254, L'c'));
  size_t end = 0;
  EXPECT_EQ(t.Text(at + 6, &end), std::wstring(31, L'f'));
  // The longest result: 30 + 510 bytes puts the font at 540, the face starts at 546 and takes 64
  // bytes, so the end is 610.
  EXPECT_LE(end, kSkinDialogTemplateBytes);
}

TEST(SkinDialogTemplate, NoEntryGivesAnEmptyTemplate) {
  // Braces are needed, as parentheses would make this line declare a function.
  Template t{SkinXmlElement()};
  ASSERT_TRUE(t.bytes);
  EXPECT_EQ(t.Word(18), 0u);  // low 16 bits of CW_USEDEFAULT
  EXPECT_EQ(t.Word(20), 0u);
  EXPECT_EQ(t.Word(22), 0u);
  EXPECT_EQ(t.Word(24), 0u);
  size_t at = 0;
  EXPECT_EQ(t.Text(30, &at), L"");
  // The title's terminator ends at 32, and everything from there on, font fields included, has to
  // be zero.
  for (size_t i = at; i < kSkinDialogTemplateBytes; ++i) ASSERT_EQ(t.bytes[i], 0) << i;
}

TEST(SkinDialogRect, HoldsPositionAndSizeNotCorners) {
  Entry entry("<D Left=\"5\" Top=\"6\" Width=\"70\"/>");
  RECT r = {1, 2, 3, 4};
  ASSERT_TRUE(GetSkinDialogRect(entry.element(), r));
  EXPECT_EQ(r.left, 5);
  EXPECT_EQ(r.top, 6);
  // The width itself, not 5 + 70. The missing Height reads as 0.
  EXPECT_EQ(r.right, 70);
  EXPECT_EQ(r.bottom, 0);
  // Without an entry the call fails and must leave the caller's rectangle alone.
  RECT kept = {1, 2, 3, 4};
  EXPECT_FALSE(GetSkinDialogRect(SkinXmlElement(), kept));
  EXPECT_EQ(kept.right, 3);
}

TEST(SkinDialogTemplate, TheSystemMakesADialogFromIt) {
  Entry entry(
      "<D Caption=\"\xE9\x80\x80\xE5\x87\xBA\" Left=\"0\" Top=\"0\" Width=\"120\" Height=\"60\""
      " Font=\"\xE5\xAE\x8B\xE4\xBD\x93,GB2312_CHARSET,12,0,400,0\"/>");
  // Taking out WS_VISIBLE keeps the test from showing a window on the desktop.
  Template t(entry.element(), kQuitDialogStyle & ~WS_VISIBLE, kQuitDialogExStyle);
  HWND dialog = CreateDialogIndirectParamW(GetModuleHandleW(nullptr),
                                           reinterpret_cast<LPCDLGTEMPLATEW>(t.bytes.get()),
                                           nullptr, QuietDialogProc, 0);
  ASSERT_NE(dialog, nullptr);
  wchar_t title[16] = L"";
  GetWindowTextW(dialog, title, 16);
  EXPECT_STREQ(title, L"\u9000\u51FA");
  LONG style = GetWindowLongW(dialog, GWL_STYLE);
  EXPECT_TRUE(style & WS_CAPTION);
  EXPECT_TRUE(style & WS_POPUP);
  RECT client = {};
  GetClientRect(dialog, &client);
  RECT units = {0, 0, 120, 60};
  // Converts with the dialog's own font, so the sizes agree only if the system read both the
  // rectangle and the font from the template.
  MapDialogRect(dialog, &units);
  EXPECT_EQ(client.right, units.right);
  EXPECT_GT(client.right, 120);  // dialog units, not pixels
  LOGFONTW font = {};
  GetObjectW(reinterpret_cast<HFONT>(SendMessageW(dialog, WM_GETFONT, 0, 0)), sizeof(font), &font);
  EXPECT_STREQ(font.lfFaceName, L"\u5B8B\u4F53");
  DestroyWindow(dialog);
}
