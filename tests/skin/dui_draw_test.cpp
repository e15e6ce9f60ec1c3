// Drawing primitives: the windowless drawing items of a skin dialog, the HSL colour
// model, and the line, frame, gradient, bitmap and text helpers, read back from pixels.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include <tinyxml.h>

#include "dui_draw.h"
#include "skin_res.h"
#include "skin_test_util.h"

using namespace VQGUI;
using skintest::PixelCanvas;

namespace {

// Draws onto in-memory canvases and reads single pixels back, so the tests pin down which edges,
// colours and fonts a drawing call really uses. The colour tests work on plain numbers: a colour
// goes to a packed hue, saturation and lightness value and back. The item tests go through the
// factory, then load from an XML element, then draw; an item whose loading failed is not used
// further. The helper tests call the drawing functions directly, and several of them share one
// canvas, so their shapes are placed apart.
const COLORREF kWhite = RGB(255, 255, 255), kBlack = RGB(0, 0, 0);

using Element = skintest::ParsedElement;

// Gives null when the element is refused, so a caller that expects success can assert on the
// result. The name is widened character by character, which is enough for ASCII.
std::unique_ptr<duidrawbase> Load(const char* className, const char* xml) {
  std::unique_ptr<duidrawbase> item =
      CreateDuiDrawItem(std::wstring(className, className + strlen(className)));
  EXPECT_TRUE(item) << className;
  Element e(xml);
  if (item && !item->Load(e.win())) item.reset();
  return item;
}

// The packed value has the hue in its low byte, the lightness in the middle one and the saturation
// above it.
BYTE Lightness(DWORD hsl) {
  return static_cast<BYTE>((hsl >> 8) & 0xFF);
}

}  // namespace

// --- the colour model ------------------------------------------------------------

TEST(SkinColours, GreysHaveNoHueOrSaturationAndComeBack) {
  for (int v : {0, 1, 0x80, 0xC0, 0xFE, 0xFF}) {
    DWORD hsl = RgbToHsl(RGB(v, v, v));
    EXPECT_EQ(hsl & 0xFF, 0u) << v;
    EXPECT_EQ((hsl >> 16) & 0xFF, 0u) << v;
    EXPECT_EQ(HslToRgb(hsl), RGB(v, v, v)) << v;
  }
  EXPECT_EQ(Lightness(RgbToHsl(0x00808080)), 128);
}

TEST(SkinColours, LighteningAndDarkening) {
  EXPECT_EQ(LightenColor(0x00808080, 100), kWhite);
  // The percentage is taken of the distance left to white: 127 * 50 / 100 is 63 in whole numbers.
  EXPECT_EQ(LightenColor(0x00808080, 50), RGB(191, 191, 191));  // 128 + 63
  EXPECT_EQ(LightenColor(0x00808080, 0), RGB(128, 128, 128));
  // From black the whole range is left, so 80 percent gives 204 in all three components.
  EXPECT_EQ(LightenColor(kBlack, 80), RGB(204, 204, 204));
  // 255 * 0.9 is 229.5, and the fraction is dropped.
  EXPECT_EQ(DarkenColorToNineTenths(kWhite), RGB(229, 229, 229));
  // A colour keeps its hue as it lightens: the tray's grey-blue main colour.
  COLORREF light = LightenColor(0x00BE948A, 50);
  // The constant holds blue in its high byte: blue 0xBE, green 0x94, red 0x8A. Blue must still
  // lead after lightening.
  EXPECT_GT(GetBValue(light), GetRValue(light));
  EXPECT_GT(Lightness(RgbToHsl(light)), Lightness(RgbToHsl(0x00BE948A)));
}

TEST(SkinColours, PrimariesRoundTripClosely) {
  struct Case {
    // Degrees are scaled to 0-255 and cut to whole numbers: yellow at 60 degrees is 42.5 and
    // becomes 42, magenta at 300 degrees becomes 212.
    COLORREF color;
    int hue;  // 0-255
  } cases[] = {{RGB(255, 0, 0), 0},    {RGB(0, 255, 0), 85},    {RGB(0, 0, 255), 170},
               {RGB(255, 255, 0), 42}, {RGB(0, 255, 255), 127}, {RGB(255, 0, 255), 212}};
  for (const Case& c : cases) {
    DWORD hsl = RgbToHsl(c.color);
    EXPECT_EQ(static_cast<int>(hsl & 0xFF), c.hue) << std::hex << c.color;
    EXPECT_EQ((hsl >> 16) & 0xFF, 255u);
    COLORREF back = HslToRgb(hsl);
    for (int shift : {0, 8, 16}) {
      int a = (c.color >> shift) & 0xFF, b = (back >> shift) & 0xFF;
      // Hue loses its fraction in the packed form. One hue step is about 1.4 degrees, which moves
      // a component by about 6.
      EXPECT_NEAR(a, b, 6) << std::hex << c.color << " came back as " << back;
    }
  }
  // 420 and -300 both wrap to 60 degrees, where the component has reached its upper bound. At 300
  // degrees it is at its lower bound.
  EXPECT_EQ(HueToComponent(0.0f, 1.0f, 420.0f), 255);  // wrapped once into 0-360
  EXPECT_EQ(HueToComponent(0.0f, 1.0f, -300.0f), 255);
  EXPECT_EQ(HueToComponent(0.0f, 1.0f, 300.0f), 0);
}

// --- drawing items --------------------------------------------------------------

TEST(DuiDrawItems, OnlyTheThreeExactNamesMakeItems) {
  EXPECT_TRUE(CreateDuiDrawItem(L"skinduidrawtext"));
  EXPECT_TRUE(CreateDuiDrawItem(L"skinduidrawbmp"));
  EXPECT_TRUE(CreateDuiDrawItem(L"skinduidrawrect"));
  // Names are compared with their case, and an unknown name gives null rather than a default item.
  EXPECT_FALSE(CreateDuiDrawItem(L"SkinDuiDrawRect"));
  EXPECT_FALSE(CreateDuiDrawItem(L"skinxmlbutton"));
  EXPECT_FALSE(CreateDuiDrawItem(L""));
}

TEST(DuiDrawItems, AllFourPositionValuesAreNeeded) {
  // One of the four values is left out in each entry, so no single one can have a default.
  const char* incomplete[] = {
      "<r Top=\"1\" Width=\"2\" Height=\"3\"/>", "<r Left=\"1\" Width=\"2\" Height=\"3\"/>",
      "<r Left=\"1\" Top=\"1\" Height=\"3\"/>", "<r Left=\"1\" Top=\"1\" Width=\"3\"/>"};
  for (const char* xml : incomplete) {
    auto item = CreateDuiDrawItem(L"skinduidrawrect");
    Element e(xml);
    EXPECT_FALSE(item->Load(e.win())) << xml;
  }
  auto item = Load("skinduidrawrect", "<frame Left=\"5\" Top=\"6\" Width=\"7\" Height=\"8\"/>");
  ASSERT_TRUE(item);
  // The item's name is the tag of its element, not an attribute.
  EXPECT_EQ(item->Name(), L"frame");
  RECT r = item->Rect();
  EXPECT_EQ(r.left, 5);
  EXPECT_EQ(r.top, 6);
  // The rectangle holds corners: 5 + 7 = 12 and 6 + 8 = 14.
  EXPECT_EQ(r.right, 12);
  EXPECT_EQ(r.bottom, 14);
}

TEST(DuiDrawItems, PlainRectangleIsABlackFrameFilledWhite) {
  PixelCanvas canvas(60, 40);
  // A blue ground tells pixels that were not drawn apart from both the white filling and the black
  // frame.
  canvas.Fill(RGB(0, 0, 255));
  auto item = Load("skinduidrawrect", "<r Left=\"10\" Top=\"10\" Width=\"30\" Height=\"20\"/>");
  item->Draw(canvas.dc());
  EXPECT_EQ(canvas.At(10, 10), kBlack);
  // Right and bottom are exclusive: 10 + 30 and 10 + 20 put the last drawn pixel at 39, 29.
  EXPECT_EQ(canvas.At(39, 29), kBlack);
  EXPECT_EQ(canvas.At(25, 20), kWhite);
  EXPECT_EQ(canvas.At(40, 30), RGB(0, 0, 255));
}

TEST(DuiDrawItems, RoundedRectangleLeavesItsCornersAndTakesItsColours) {
  PixelCanvas canvas(60, 40);
  canvas.Fill(RGB(0, 0, 255));
  auto item = Load("skinduidrawrect",
                   "<r Left=\"10\" Top=\"10\" Width=\"30\" Height=\"20\" RoundWidth=\"6\""
                   " TextColor=\"0x000000FF\" BkColor=\"0x0000FF00\" PenWidth=\"1\"/>");
  item->Draw(canvas.dc());
  EXPECT_EQ(canvas.At(10, 10), RGB(0, 0, 255));  // the corner is cut
  // The middle of the top edge, away from the rounding. Colours are written blue-green-red, so
  // 0x000000FF is red.
  EXPECT_EQ(canvas.At(25, 10), RGB(255, 0, 0));
  EXPECT_EQ(canvas.At(25, 20), RGB(0, 255, 0));
}

TEST(DuiDrawItems, TextUsesTheDcsFontWithoutOneOfItsOwn) {
  platform::ScopedFont big(
      CreateFontW(-30, 0, 0, 0, 700, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, L"Tahoma"));
  auto plain = Load("skinduidrawtext",
                    "<t Left=\"0\" Top=\"0\" Width=\"200\" Height=\"50\" Caption=\"WWW\""
                    " TextColor=\"0x000000FF\"/>");
  auto small = Load("skinduidrawtext",
                    "<t Left=\"0\" Top=\"0\" Width=\"200\" Height=\"50\" Caption=\"WWW\""
                    " Font=\"Tahoma,ANSI_CHARSET,-10,0,400\"/>");
  PixelCanvas a(200, 50), b(200, 50);
  // Both canvases get the big font, so the height of the text tells whose font was used: the
  // canvas's for the item without a Font, its own for the other.
  SelectObject(a.dc(), big.get());
  SelectObject(b.dc(), big.get());
  plain->Draw(a.dc());
  small->Draw(b.dc());
  RECT inkA = a.Extent(kWhite), inkB = b.Extent(kWhite);
  EXPECT_GT(inkA.bottom - inkA.top, 15);
  EXPECT_LT(inkB.bottom - inkB.top, 12);
  EXPECT_GT(a.Count(RGB(255, 0, 0)), 50);  // TextColor, drawn transparent
  // A font should not be deleted while it is selected into a DC, so both canvases get a stock font
  // back before the big one is released.
  SelectObject(a.dc(), GetStockObject(SYSTEM_FONT));
  SelectObject(b.dc(), GetStockObject(SYSTEM_FONT));
}

TEST(DuiDrawItems, TextFlagsNeverLetTheTextBeWritten) {
  PixelCanvas canvas(40, 20);
  std::wstring text = L"a long caption that cannot fit";
  const std::wstring before = text;
  // With these flags DrawText may write the shortened text, ellipsis included, into the string it
  // is given. The caption is far wider than 40 pixels, so a shortening is certain.
  DrawTextInColor(kBlack, canvas.dc(), nullptr, RECT{0, 0, 40, 20}, text,
                  DT_MODIFYSTRING | DT_END_ELLIPSIS | DT_SINGLELINE);
  EXPECT_EQ(text, before);
  auto item = Load("skinduidrawtext",
                   "<t Left=\"0\" Top=\"0\" Width=\"20\" Height=\"20\" Caption=\"abcdefghijklmnop\""
                   " DrawTextFlags=\"0x18020\"/>");
  item->Draw(canvas.dc());  // with DT_MODIFYSTRING the runtime would write past the text
}

class DuiBitmapItems : public ::testing::Test {
 protected:
  void SetUp() override {
    // The bitmap is written before the skin that names it is loaded. The second image entry has no
    // file, for the case of a missing bitmap.
    ASSERT_TRUE(skintest::WriteSolidBmp(L"big.bmp", 50, 30, RGB(0, 128, 0)));
    ASSERT_TRUE(skintest::LoadSkinText(
        "<S><Image><IDB_BIG FileName=\"big.bmp\"/><IDB_GONE FileName=\"none.bmp\"/></Image></S>"));
  }
  void TearDown() override {
    // The loaded skin is shared state, so it is dropped here to keep it from reaching the next
    // test.
    skinres::DestroyInstance();
    skintest::RemoveSkinFile();
  }
};

TEST_F(DuiBitmapItems, BitmapIsDrawnWholeBeyondItsRectangle) {
  auto item = Load("skinduidrawbmp",
                   "<b Left=\"5\" Top=\"5\" Width=\"10\" Height=\"10\" Bitbmp=\"IDB_BIG\"/>");
  ASSERT_TRUE(item);
  PixelCanvas canvas(80, 50);
  item->Draw(canvas.dc());
  EXPECT_EQ(canvas.At(5, 5), RGB(0, 128, 0));
  // The 50 x 30 bitmap starts at 5, 5 and so ends at 54, 34. The item's 10 x 10 rectangle neither
  // clips nor stretches it.
  EXPECT_EQ(canvas.At(54, 34), RGB(0, 128, 0));
  EXPECT_EQ(canvas.At(55, 35), kWhite);
  auto missing = Load("skinduidrawbmp",
                      "<b Left=\"5\" Top=\"5\" Width=\"10\" Height=\"10\" Bitbmp=\"IDB_GONE\"/>");
  // A missing picture does not make loading fail, so the rest of a dialog can still be shown.
  ASSERT_TRUE(missing);  // made, draws nothing
  PixelCanvas empty(80, 50);
  missing->Draw(empty.dc());
  EXPECT_EQ(empty.Count(kWhite), 80 * 50);
}

// --- helpers --------------------------------------------------------------------

TEST(DrawHelpers, LinesFramesAndFills) {
  PixelCanvas canvas(60, 40);
  DrawLine(RGB(255, 0, 0), canvas.dc(), 2, 2, 12, 2);
  EXPECT_EQ(canvas.At(2, 2), RGB(255, 0, 0));
  EXPECT_EQ(canvas.At(11, 2), RGB(255, 0, 0));
  EXPECT_EQ(canvas.At(12, 2), kWhite);  // the end point is not drawn

  DrawDoubleFrame(RGB(0, 0, 255), canvas.dc(), RECT{20, 10, 40, 30});
  // The frame is two pixels thick: the points include the outer corners and the ones a pixel
  // further in. 22, 12 is the first pixel inside.
  for (POINT p : {POINT{20, 10}, POINT{21, 11}, POINT{39, 29}, POINT{38, 28}, POINT{30, 10}})
    EXPECT_EQ(canvas.At(p.x, p.y), RGB(0, 0, 255)) << p.x << "," << p.y;
  EXPECT_EQ(canvas.At(22, 12), kWhite);

  // The first colour goes to the left and top edges, the second to the right and bottom ones, and
  // the inside is left as it was.
  Draw3dFrame(canvas.dc(), RECT{0, 20, 10, 30}, RGB(255, 0, 0), RGB(0, 255, 0));
  EXPECT_EQ(canvas.At(0, 20), RGB(255, 0, 0));
  EXPECT_EQ(canvas.At(5, 20), RGB(255, 0, 0));
  EXPECT_EQ(canvas.At(0, 25), RGB(255, 0, 0));
  EXPECT_EQ(canvas.At(9, 25), RGB(0, 255, 0));
  EXPECT_EQ(canvas.At(5, 29), RGB(0, 255, 0));
  EXPECT_EQ(canvas.At(5, 25), kWhite);

  DrawFilledRect(kBlack, canvas.dc(), 45, 5, 55, 15, RGB(255, 255, 0));
  EXPECT_EQ(canvas.At(45, 5), kBlack);
  EXPECT_EQ(canvas.At(50, 10), RGB(255, 255, 0));
  DrawFilledRoundRect(kBlack, canvas.dc(), 45, 20, 55, 30, RGB(0, 255, 255));
  EXPECT_EQ(canvas.At(50, 25), RGB(0, 255, 255));
  // A point in the middle of the top edge, since the corners are rounded off.
  EXPECT_EQ(canvas.At(50, 20), kBlack);
}

TEST(DrawHelpers, VerticalGradientRunsFromTopToBottom) {
  PixelCanvas canvas(20, 101);
  // The first colour ends up at the bottom and the second at the top. With 101 rows, row 50 lies
  // exactly halfway.
  FillVerticalGradient(RGB(0, 0, 255), RGB(255, 255, 255), RECT{0, 0, 20, 101}, canvas.dc());
  COLORREF top = canvas.At(10, 0), middle = canvas.At(10, 50), bottom = canvas.At(10, 100);
  // Blue is 255 in both colours, so the red component is what shows the progress: from 255 down to
  // 0, about 128 in the middle.
  EXPECT_GT(GetRValue(top), 245);
  EXPECT_LT(GetRValue(bottom), 10);
  EXPECT_GT(GetBValue(bottom), 245);
  EXPECT_NEAR(GetRValue(middle), 128, 8);
}

TEST(DrawHelpers, BitmapsAtTheirSizeOrStretched) {
  // A bitmap made without bits has undefined content, so it is painted red before it is used.
  platform::ScopedBitmap bitmap(CreateBitmap(5, 4, 1, 32, nullptr));
  {
    PixelCanvas tmp(1, 1);
    HGDIOBJ old = SelectObject(tmp.dc(), bitmap.get());
    FillSolidRect(tmp.dc(), RECT{0, 0, 5, 4}, RGB(255, 0, 0));
    // A bitmap can be selected into one DC at a time, so it has to leave this one before the
    // helpers can draw from it.
    SelectObject(tmp.dc(), old);
  }
  PixelCanvas canvas(40, 40);
  EXPECT_FALSE(DrawBitmapAt(nullptr, canvas.dc(), 0, 0));
  EXPECT_TRUE(DrawBitmapAt(bitmap.get(), canvas.dc(), 2, 3));
  EXPECT_EQ(canvas.Count(RGB(255, 0, 0)), 20);
  EXPECT_EQ(canvas.At(2, 3), RGB(255, 0, 0));
  EXPECT_TRUE(StretchBitmapInto(bitmap.get(), canvas.dc(), RECT{10, 10, 30, 30}));
  // The stretched copy covers 20 x 20 = 400 pixels and does not touch the 5 x 4 copy at 2, 3, so
  // the counts simply add up.
  EXPECT_EQ(canvas.Count(RGB(255, 0, 0)), 20 + 400);
  SIZE size = BitmapSize(bitmap.get());
  EXPECT_EQ(size.cx, 5);
  EXPECT_EQ(size.cy, 4);
  EXPECT_EQ(BitmapSize(nullptr).cx, 0);
}
