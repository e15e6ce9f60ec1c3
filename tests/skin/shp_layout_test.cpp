// Layout, painting and mouse handling of the pop-up mark-up, on memory DCs: rectangles
// at several widths, what each kind paints (read back from pixels), hit-testing, hover
// and clicks, and the fonts the items make.
#include <gtest/gtest.h>

#include <windows.h>

#include <set>
#include <string>
#include <vector>

#include "dui_draw.h"
#include "shp_item.h"
#include "skin_gdi.h"
#include "skin_test_util.h"

using namespace VQGUI;
using skintest::PixelCanvas;

namespace {

// The client area Draw uses by default. It need not match the canvas: a rule without a width ends
// at x = 400 even on a canvas 200 wide, because the layout follows this rectangle and not the
// bitmap.
const RECT kClient = {0, 0, 400, 300};

// One parsed tree with shortcuts for the tests. Draw has to come before Rect or Mouse, since the
// first drawing is what lays the items out; the rectangles then stay as they are until
// ResetShpLayout.
struct Markup {
  explicit Markup(const std::wstring& text) { ParseShpMarkup(tree, text); }
  // An unknown id is recorded as a failure but does not stop the test, and the null pointer is
  // still returned, so Rect checks it again before using it.
  shp_tree_item* Item(const wchar_t* id) {
    shp_tree_item* item = FindShpItem(tree.root.get(), id);
    EXPECT_NE(item, nullptr) << id;
    return item;
  }
  // For a missing item the answer is a rectangle that no test expects, so the comparison fails as
  // well instead of the test crashing on a null pointer.
  RECT Rect(const wchar_t* id) {
    shp_tree_item* item = Item(id);
    return item ? item->GetRect() : RECT{-9, -9, -9, -9};
  }
  void Draw(HDC dc, const RECT& client = kClient) {
    DrawShpTree(dc, tree.root.get(), client, nullptr);
  }
  // The DC is needed because items repaint themselves while handling the message; several tests
  // read pixels straight after this call without another Draw. The result is empty when no item
  // answers, which differs from an answer holding an empty string, so tests check the result
  // itself before its text.
  ShpResult Mouse(HDC dc, UINT message, int x, int y) {
    return DispatchShpMouseEvent(tree.root.get(), dc, message, x, y);
  }
  ShpTree tree;
};

::testing::AssertionResult SameRect(const RECT& actual, const RECT& expected) {
  // EqualRect compares the four coordinates as they stand, so rectangles whose right lies left of
  // their left, such as {257,0,250,10}, can be compared too. The wrapper exists to print both
  // rectangles on a failure.
  if (EqualRect(&actual, &expected)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << "{" << actual.left << "," << actual.top << "," << actual.right << "," << actual.bottom
         << "} instead of {" << expected.left << "," << expected.top << "," << expected.right << ","
         << expected.bottom << "}";
}

// Pixels whose colour leans to red, or to blue (text is smoothed, so not one colour).
int Reddish(const PixelCanvas& c, const RECT& r) {
  int n = 0;
  for (int y = r.top; y < r.bottom; ++y)
    for (int x = r.left; x < r.right; ++x) {
      COLORREF p = c.At(x, y);
      // The comparison adds 0 or 1. White is left out because its green and blue are 255, while a
      // half-covered edge of red text on white, about (255,127,127), still counts.
      n += GetRValue(p) > 160 && GetBValue(p) < 150 && GetGValue(p) < 150;
    }
  return n;
}
int Bluish(const PixelCanvas& c, const RECT& r) {
  int n = 0;
  for (int y = r.top; y < r.bottom; ++y)
    for (int x = r.left; x < r.right; ++x) {
      COLORREF p = c.At(x, y);
      // The limit on red is tighter than the limits in Reddish: white fails it, and so does a
      // half-covered blue edge of about (127,127,255), so mainly the solid parts of blue strokes
      // count.
      n += GetBValue(p) > 160 && GetRValue(p) < 120;
    }
  return n;
}
// Counts the pixels that are not pure white, as the area minus the white ones. The rectangle is
// first cut to the canvas, otherwise places outside it would enter the area without ever being
// counted as white. A rectangle with nothing left after the cut gives 0.
int Inked(const PixelCanvas& c, const RECT& r) {
  RECT clipped = {std::max<LONG>(r.left, 0), std::max<LONG>(r.top, 0),
                  std::min<LONG>(r.right, c.width()), std::min<LONG>(r.bottom, c.height())};
  return clipped.right > clipped.left && clipped.bottom > clipped.top
             ? (clipped.right - clipped.left) * (clipped.bottom - clipped.top) -
                   c.Count(RGB(255, 255, 255), &clipped)
             : 0;
}

// A bitmap of one colour, with a black first column when `marked`.
platform::ScopedBitmap FilledBitmap(int width, int height, COLORREF color, bool marked = false) {
  // Without initial bits the contents of the new bitmap are undefined, so the fill below has to
  // cover all of it.
  platform::ScopedBitmap bitmap(CreateBitmap(width, height, 1, 32, nullptr));
  // This canvas only lends its DC. Once the new bitmap is selected, drawing is bounded by that
  // bitmap's size and not by the canvas's single pixel.
  PixelCanvas tmp(1, 1);
  HGDIOBJ old = SelectObject(tmp.dc(), bitmap.get());
  FillSolidRect(tmp.dc(), RECT{0, 0, width, height}, color);
  if (marked) FillSolidRect(tmp.dc(), RECT{0, 0, 1, height}, RGB(0, 0, 0));
  // The bitmap must leave the DC before it is returned: GDI lets a bitmap be selected into only
  // one DC at a time, and the caller's code has to select it for drawing.
  SelectObject(tmp.dc(), old);
  return bitmap;
}

// Reads the metrics of a font as this DC realises it. A null font means whatever the DC has
// selected already, and the saved state puts the earlier font back on return, so the caller may
// delete the font afterwards.
TEXTMETRICW MetricsOf(HDC dc, HFONT font) {
  platform::ScopedSaveDc saved(dc);
  if (font) SelectObject(dc, font);
  TEXTMETRICW m = {};
  GetTextMetricsW(dc, &m);
  return m;
}

}  // namespace

// --- div placement --------------------------------------------------------------

TEST(ShpLayout, DivsBesideAndBelowTheirSiblings) {
  PixelCanvas canvas(400, 300);
  // The offsets add up as follows: "b" starts at a's right edge, 110, and its top of 99 has no
  // effect. "c" starts at 10 + 3 = 13 and at b's bottom plus its own top, 35 + 5 = 40. "d" starts
  // at 73 + 4 = 77, on c's top.
  Markup m(
      L"<div id=\"root\" left=\"10\" top=\"20\">"
      L"<div id=\"a\" width=\"100\" height=\"20\">A</div>"
      L"<div id=\"b\" width=\"50\" height=\"15\" top=\"99\">B</div>"
      L"<div id=\"c\" br=\"1\" top=\"5\" left=\"3\" width=\"60\" height=\"10\">C</div>"
      L"<div id=\"d\" left=\"4\" height=\"10\">D</div>"
      L"</div>");
  m.Draw(canvas.dc());
  EXPECT_TRUE(SameRect(m.Rect(L"a"), RECT{10, 20, 110, 40}));
  // Beside the previous sibling: its top, whatever its own.
  EXPECT_TRUE(SameRect(m.Rect(L"b"), RECT{110, 20, 160, 35}));
  // br: back at the parent's left, below the previous sibling.
  EXPECT_TRUE(SameRect(m.Rect(L"c"), RECT{13, 40, 73, 50}));
  // Without width it reaches the parent's right edge.
  EXPECT_TRUE(SameRect(m.Rect(L"d"), RECT{77, 40, 400, 50}));
}

TEST(ShpLayout, DivBesideASiblingInAnIndentedParentEndsAtTheParentsRight) {
  PixelCanvas canvas(400, 300);
  // The parent spans 50 to 250. "b" starts at 90 and must end at 250, not at 90 + 200. "c" starts
  // at 250 + 7 = 257 while its right edge stays at 250, and the inverted rectangle is kept as it
  // is.
  Markup m(
      L"<div left=\"50\" width=\"200\"><div id=\"a\" width=\"40\" height=\"10\">A</div>"
      L"<div id=\"b\" height=\"10\">B</div><div id=\"c\" left=\"7\" height=\"10\">C</div></div>");
  m.Draw(canvas.dc());
  EXPECT_TRUE(SameRect(m.Rect(L"a"), RECT{50, 0, 90, 10}));
  EXPECT_TRUE(SameRect(m.Rect(L"b"), RECT{90, 0, 250, 10}));
  EXPECT_TRUE(SameRect(m.Rect(L"c"), RECT{257, 0, 250, 10}));  // past the edge: empty
}

TEST(ShpLayout, DivHeightIsTheTextsUnlessGiven) {
  PixelCanvas canvas(400, 300);
  Markup m(
      L"<div><div id=\"free\" font_face=\"Tahoma\" font_size=\"16\">Hello</div>"
      L"<div id=\"fixed\" br=\"1\" height=\"20\" font_face=\"Tahoma\" font_size=\"16\">Hello</div>"
      L"</div>");
  m.Draw(canvas.dc());
  auto* free = static_cast<shp_div_item*>(m.Item(L"free"));
  // The expected height is read with the font the item itself made, so the test holds whichever
  // real font the system picks for the requested face.
  TEXTMETRICW metrics = MetricsOf(canvas.dc(), free->Font());
  RECT r = m.Rect(L"free");
  EXPECT_EQ(r.bottom - r.top, metrics.tmHeight);
  RECT f = m.Rect(L"fixed");
  EXPECT_EQ(f.bottom - f.top, 20);
  // With br and no top, the second div starts exactly at the bottom of the first, without a gap.
  EXPECT_EQ(f.top, r.bottom);
}

TEST(ShpLayout, WrappedDivsGrowAsTheyNarrow) {
  std::wstring text = L"The quick brown fox jumps over the lazy dog and keeps on running far away.";
  // The widths run from wide to narrow, so each height must exceed the one before it. Starting at
  // 0 only asks the first div to have some height.
  int previous = 0;
  for (int width : {400, 200, 100, 50}) {
    SCOPED_TRACE(width);
    PixelCanvas canvas(400, 300);
    Markup m(L"<div id=\"d\" multiline=\"1\" font_face=\"Tahoma\" font_size=\"14\" width=\"" +
             std::to_wstring(width) + L"\">" + text + L"</div>");
    m.Draw(canvas.dc());
    RECT r = m.Rect(L"d");
    EXPECT_EQ(r.right - r.left, width);
    EXPECT_GT(r.bottom - r.top, previous);
    previous = r.bottom - r.top;
    // Only the word-break bit is tested here; the exact flag combinations are left to
    // TextFlagsFollowTheAttributes.
    EXPECT_EQ(static_cast<shp_div_item*>(m.Item(L"d"))->TextFlags() & DT_WORDBREAK,
              static_cast<UINT>(DT_WORDBREAK));
  }
}

// The flags are compared whole, so an extra bit fails as well. Alignment 1 adds nothing because
// DT_LEFT and DT_TOP are 0. Only multiline 1 gives word breaking: 2 stays on a single line.
// DT_VCENTER and DT_BOTTOM work in DrawText only together with DT_SINGLELINE, which those rows
// contain.
TEST(ShpLayout, TextFlagsFollowTheAttributes) {
  struct Case {
    const wchar_t* attributes;
    UINT flags;
  } cases[] = {
      {L"", DT_SINGLELINE},
      {L"align=\"2\" valign=\"2\"", DT_SINGLELINE | DT_CENTER | DT_VCENTER},
      {L"align=\"3\" valign=\"3\" ellip=\"1\"",
       DT_SINGLELINE | DT_RIGHT | DT_BOTTOM | DT_END_ELLIPSIS},
      {L"align=\"1\" multiline=\"1\"", DT_WORDBREAK},
      {L"multiline=\"2\" ellip=\"0\"", DT_SINGLELINE},
  };
  for (const Case& c : cases) {
    PixelCanvas canvas(100, 100);
    Markup m(std::wstring(L"<div id=\"d\" ") + c.attributes + L">x</div>");
    m.Draw(canvas.dc());
    EXPECT_EQ(static_cast<shp_div_item*>(m.Item(L"d"))->TextFlags(), c.flags) << c.attributes;
  }
}

// --- the character-wrapping routine at several widths ----------------------------

TEST(ShpLayout, TxtWrapsByCharactersAtSeveralWidths) {
  PixelCanvas probe(10, 10);
  platform::ScopedFont font(
      CreateFontW(-14, 0, 0, 0, 400, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, L"Tahoma"));
  TEXTMETRICW metrics = MetricsOf(probe.dc(), font.get());
  // The widths below are built from the average character width and the heights from this line
  // height, so the expected line counts do not depend on the real width of each letter.
  int average = metrics.tmAveCharWidth, line = metrics.tmHeight + metrics.tmExternalLeading;
  ASSERT_GT(average, 0);
  // Twenty characters: ten narrow, then five wide ones (counted twice), as columns.
  std::wstring text = L"abcdefghij\u4E00\u4E01\u4E02\u4E03\u4E04";
  struct Case {
    int columns;  // available width in average characters
    int lines;
  } cases[] = {{20, 1}, {10, 2}, {8, 3}, {5, 5}, {2, 10}, {1, 15}, {0, 15}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.columns);
    PixelCanvas canvas(400, 600);
    Markup m(
        L"<txt id=\"t\" top=\"5\" left=\"3\" font_face=\"Tahoma\" font_size=\"-14\" "
        L"linespace=\"4\" width=\"" +
        std::to_wstring(c.columns * average) + L"\">" + text + L"</txt>");
    m.Draw(canvas.dc());
    RECT r = m.Rect(L"t");
    EXPECT_EQ(r.left, 3);
    EXPECT_EQ(r.top, 5);
    // The extra line space stands only between lines: three lines give 5 + 3 * line + 2 * 4, with
    // nothing added after the last.
    EXPECT_EQ(r.bottom, 5 + (c.lines - 1) * (line + 4) + line);
  }
  // Without width the right edge is left - 1: one character a line, and it ends.
  PixelCanvas canvas(400, 600);
  // With linespace 0 the three one-character lines add up to exactly three line heights.
  Markup m(L"<txt id=\"t\" font_face=\"Tahoma\" font_size=\"-14\" linespace=\"0\">abc</txt>");
  m.Draw(canvas.dc());
  EXPECT_EQ(m.Rect(L"t").bottom, 3 * line);
}

TEST(ShpLayout, TxtIndentsItsFirstLineAndColoursTheSpecialWord) {
  PixelCanvas canvas(400, 200);
  Markup m(
      L"<txt id=\"t\" font_face=\"Tahoma\" font_size=\"-20\" font_weight=\"700\" width=\"390\" "
      L"fp_cnt=\"2\" spe_text=\"FIRE\" spe_cnt=\"2\" spe_clr=\"ff0000\" clr_text=\"0000ff\">"
      L"one FIRE two FIRE three FIRE</txt>");
  m.Draw(canvas.dc());
  auto* txt = static_cast<shp_txt_item*>(m.Item(L"t"));
  // A first-line indent of 2 becomes four spaces, two for each unit. They are part of the
  // displayed text and so shift the columns used below by four.
  EXPECT_EQ(txt->DisplayText(), L"    one FIRE two FIRE three FIRE");
  TEXTMETRICW metrics = MetricsOf(canvas.dc(), txt->Font());
  int w = metrics.tmAveCharWidth, h = metrics.tmHeight;
  // The special word is drawn again in red at its first two places, not the third.
  EXPECT_GT(Reddish(canvas, RECT{8 * w, 0, 12 * w, h}), 10);
  // Places are counted in average character widths: four spaces, "one" at 4 to 6, the first FIRE
  // at 8 to 11, "two" at 13 to 15, the second FIRE at 17 to 20 and the third at 28. The red copy
  // is looked for at those columns.
  EXPECT_GT(Reddish(canvas, RECT{17 * w, 0, 21 * w, h}), 10);
  EXPECT_EQ(Reddish(canvas, RECT{28 * w, 0, 40 * w, h}), 0);
  EXPECT_GT(Bluish(canvas, RECT{4 * w, 0, 7 * w, h}), 10);
  // Nothing stands in the indent (four real spaces; lines are drawn with real widths).
  SIZE indent = {};
  {
    platform::ScopedSaveDc saved(canvas.dc());
    SelectObject(canvas.dc(), txt->Font());
    GetTextExtentPoint32W(canvas.dc(), L"    ", 4, &indent);
  }
  // The last column before the text is left out, because the smoothing of the first letter may
  // reach into it.
  EXPECT_EQ(Inked(canvas, RECT{0, 0, indent.cx - 1, h}), 0);
}

// --- links ------------------------------------------------------------------------

TEST(ShpLayout, LinksAreAsWideAsTheirText) {
  PixelCanvas canvas(400, 300);
  Markup m(
      L"<div left=\"20\"><div id=\"a\" width=\"100\" height=\"20\">x</div>"
      L"<link id=\"l\">Details</link><link id=\"w\" br=\"1\" width=\"77\">Wide</link></div>");
  m.Draw(canvas.dc());
  // The link has no width, so its rectangle must come from measuring the text. The test measures
  // the same string with the link's own font to get the number it expects.
  auto* link = static_cast<shp_link_item*>(m.Item(L"l"));
  SIZE extent = {};
  {
    platform::ScopedSaveDc saved(canvas.dc());
    SelectObject(canvas.dc(), link->StateFont(0));
    GetTextExtentPoint32W(canvas.dc(), L"Details", 7, &extent);
  }
  RECT r = m.Rect(L"l");
  // The parent's left of 20 plus the sibling's width of 100. With br the second link goes back to
  // 20, and its given width of 77 replaces the measured one.
  EXPECT_EQ(r.left, 120);
  EXPECT_EQ(r.top, 0);
  EXPECT_EQ(r.right - r.left, extent.cx);
  RECT w = m.Rect(L"w");
  EXPECT_EQ(w.left, 20);
  EXPECT_EQ(w.right - w.left, 77);
  // The standard link font: 12 high, underlined.
  LOGFONTW font = {};
  // For a font, GetObjectW returns the description it was created with and not the face the system
  // chose, so these checks hold even where the named face is not installed.
  GetObjectW(link->StateFont(0), sizeof(font), &font);
  EXPECT_EQ(font.lfHeight, 12);
  EXPECT_EQ(font.lfUnderline, 1);
  EXPECT_STREQ(font.lfFaceName, L"\u5B8B\u4F53");
}

TEST(ShpLayout, AWrappedLinkBesideASiblingMeasuresToTheParentsRight) {
  PixelCanvas canvas(400, 300);
  std::wstring text = L"one two three four five six seven eight nine ten eleven twelve";
  Markup m(
      L"<div left=\"100\" width=\"200\"><div id=\"v\" width=\"50\" height=\"10\">v</div>"
      L"<link id=\"l\" multiline=\"1\" font_face=\"Tahoma\" font_size=\"-12\">" +
      text + L"</link></div>");
  m.Draw(canvas.dc());
  auto* link = static_cast<shp_link_item*>(m.Item(L"l"));
  // Measured in the room left beside the sibling: 300 - 150, not that less the parent's left.
  RECT measured = {0, 0, 150, 0};
  {
    platform::ScopedSaveDc saved(canvas.dc());
    SelectObject(canvas.dc(), link->StateFont(0));
    // DT_CALCRECT draws nothing: it only writes the size of the wrapped text into the rectangle,
    // so the canvas stays as the markup left it.
    DrawTextW(canvas.dc(), text.c_str(), static_cast<int>(text.size()), &measured,
              DT_WORDBREAK | DT_CALCRECT);
  }
  RECT r = m.Rect(L"l");
  EXPECT_EQ(r.left, 150);
  EXPECT_EQ(r.bottom - r.top, measured.bottom);
  EXPECT_EQ(r.right - r.left, measured.right);
  EXPECT_LE(r.right, 300);
}

TEST(ShpMouse, LinkHoverAndClickChangeItsColour) {
  PixelCanvas canvas(300, 100);
  // Only the hover colour is red, so red pixels prove the hover. Rest and clicked are both blue
  // and can be told apart only through LastState.
  Markup m(
      L"<div><link id=\"l\" font_face=\"Tahoma\" font_size=\"-24\" normal_color=\"0000ff\" "
      L"over_color=\"ff0000\" hit_color=\"0000ff\">Link</link></div>");
  m.Draw(canvas.dc());
  auto* link = static_cast<shp_link_item*>(m.Item(L"l"));
  RECT r = link->GetRect();
  EXPECT_EQ(link->LastState(), shp_link_item::kStateRest);
  EXPECT_GT(Bluish(canvas, r), 20);
  EXPECT_EQ(Reddish(canvas, r), 0);

  int x = (r.left + r.right) / 2, y = (r.top + r.bottom) / 2;
  // A link takes note of the move and repaints itself, but gives no answer to it, so the result
  // stays empty although the state has changed.
  EXPECT_FALSE(m.Mouse(canvas.dc(), WM_MOUSEMOVE, x, y));
  EXPECT_TRUE(link->IsOver());
  EXPECT_EQ(link->LastState(), shp_link_item::kStateOver);
  EXPECT_GT(Reddish(canvas, r), 20);
  EXPECT_EQ(Bluish(canvas, r), 0);

  // The press goes unanswered; a link reports its click on the release.
  EXPECT_FALSE(m.Mouse(canvas.dc(), WM_LBUTTONDOWN, x, y));
  ShpResult click = m.Mouse(canvas.dc(), WM_LBUTTONUP, x, y);
  ASSERT_TRUE(click);
  EXPECT_EQ(*click, L"l");
  EXPECT_TRUE(link->IsClicked());

  // Once clicked, a link goes back to the clicked state and not to rest when the mouse leaves it.
  EXPECT_FALSE(m.Mouse(canvas.dc(), WM_MOUSEMOVE, 290, 90));
  EXPECT_FALSE(link->IsOver());
  EXPECT_EQ(link->LastState(), shp_link_item::kStateClicked);
  EXPECT_GT(Bluish(canvas, r), 20);
  // The mouse has to enter again first, so that the leave message has a hover to undo. Its
  // position of -1, -1 lies outside the link.
  m.Mouse(canvas.dc(), WM_MOUSEMOVE, x, y);
  m.Mouse(canvas.dc(), WM_MOUSELEAVE, -1, -1);
  EXPECT_FALSE(link->IsOver());
  EXPECT_EQ(link->LastState(), shp_link_item::kStateClicked);
}

TEST(ShpMouse, LinkWithoutIdClicksWithAnEmptyTextThatEndsTheWalk) {
  PixelCanvas canvas(300, 100);
  // The button's left of -100 counts from the link's right edge at 100, so it starts at 0 and lies
  // exactly under the link. Its top is given as 0 because a missing one would count as -1.
  Markup m(
      L"<div><link width=\"100\" height=\"20\">a</link>"
      L"<btn id=\"under\" left=\"-100\" top=\"0\" width=\"100\" height=\"20\"></btn></div>");
  m.Draw(canvas.dc());
  auto* button = static_cast<shp_btn_item*>(m.Item(L"under"));
  // A link clicks on a release alone, with no press before it, unlike a button. The answer is
  // present but empty, and it must stop the walk before the button is asked.
  ShpResult result = m.Mouse(canvas.dc(), WM_LBUTTONUP, 10, 10);
  ASSERT_TRUE(result);
  EXPECT_EQ(*result, L"");
  EXPECT_FALSE(button->IsPressed());
  ASSERT_TRUE(m.Mouse(canvas.dc(), WM_LBUTTONDOWN, 10, 10));  // the link lets it through
  EXPECT_TRUE(button->IsPressed());
}

TEST(ShpMouse, DisabledLinksAreDrawnGreyAndDeafOnlyAtZero) {
  PixelCanvas canvas(300, 100);
  // Both values draw the link as disabled, but only 0 makes it deaf. The second link stands below
  // the first, from y = 20 to 40, so the release at y = 30 reaches it and is answered.
  Markup m(
      L"<div><link id=\"off\" enable=\"0\" width=\"100\" height=\"20\">a</link>"
      L"<link id=\"two\" br=\"1\" enable=\"2\" width=\"100\" height=\"20\">b</link></div>");
  m.Draw(canvas.dc());
  auto* off = static_cast<shp_link_item*>(m.Item(L"off"));
  auto* two = static_cast<shp_link_item*>(m.Item(L"two"));
  EXPECT_EQ(off->LastState(), shp_link_item::kStateDisabled);
  EXPECT_EQ(two->LastState(), shp_link_item::kStateDisabled);
  EXPECT_FALSE(m.Mouse(canvas.dc(), WM_LBUTTONUP, 10, 10));
  ShpResult second = m.Mouse(canvas.dc(), WM_LBUTTONUP, 10, 30);
  ASSERT_TRUE(second);
  EXPECT_EQ(*second, L"two");
}

// --- moves reach every item -------------------------------------------------------

TEST(ShpMouse, AMoveReachesEveryItemAndAnswersWithTheFirstId) {
  PixelCanvas canvas(300, 100);
  // The link covers x from 0 to 100. The button gives no left or top, each counted as -1, so it
  // covers 99 to 199 and -1 to 19. Both lie inside the covering div, whose own text and id make it
  // answer moves.
  Markup m(
      L"<div id=\"cover\" width=\"300\" height=\"100\" no_bgclr=\"1\">"
      L"<link id=\"l\" width=\"100\" height=\"20\">a</link>"
      L"<btn id=\"b\" width=\"100\" height=\"20\"></btn>cover</div>");
  m.Draw(canvas.dc());
  auto* link = static_cast<shp_link_item*>(m.Item(L"l"));
  auto* button = static_cast<shp_btn_item*>(m.Item(L"b"));
  ShpResult onLink = m.Mouse(canvas.dc(), WM_MOUSEMOVE, 50, 10);
  ASSERT_TRUE(onLink);
  EXPECT_EQ(*onLink, L"cover");
  EXPECT_TRUE(link->IsOver());
  // Moving from the link to the button must change both. If the walk ended at the div's answer,
  // the link would keep its hover colour and the button would not gain one.
  ShpResult onButton = m.Mouse(canvas.dc(), WM_MOUSEMOVE, 150, 10);
  ASSERT_TRUE(onButton);
  EXPECT_EQ(*onButton, L"cover");
  EXPECT_FALSE(link->IsOver());  // the link saw the mouse leave
  EXPECT_EQ(link->LastState(), shp_link_item::kStateRest);
  EXPECT_EQ(button->LastState(), shp_btn_item::kStateOver);
  m.Mouse(canvas.dc(), WM_MOUSEMOVE, 250, 80);
  EXPECT_EQ(button->LastState(), shp_btn_item::kStateRest);
  // A button message still ends at the first answer.
  ASSERT_TRUE(m.Mouse(canvas.dc(), WM_LBUTTONDOWN, 150, 10));
  // The press gets past the div, which answers moves only, and past the link, which is not hit, so
  // the button is the one that answers.
  EXPECT_TRUE(button->IsPressed());
}

TEST(ShpMouse, DivsAnswerMovesOnlyWithIdAndText) {
  PixelCanvas canvas(300, 100);
  // The four divs stand side by side, each 50 wide, so x = 10, 60, 110 and 160 hit one each. The
  // second has no text, the third no id, and the fourth is hidden although it keeps its place.
  Markup m(
      L"<div><div id=\"a\" width=\"50\" height=\"20\">A</div>"
      L"<div id=\"b\" width=\"50\" height=\"20\"></div>"
      L"<div width=\"50\" height=\"20\">C</div>"
      L"<div id=\"d\" visible=\"0\" width=\"50\" height=\"20\">D</div></div>");
  m.Draw(canvas.dc());
  ShpResult a = m.Mouse(canvas.dc(), WM_MOUSEMOVE, 10, 10);
  ASSERT_TRUE(a);
  EXPECT_EQ(*a, L"a");
  EXPECT_FALSE(m.Mouse(canvas.dc(), WM_LBUTTONUP, 10, 10));  // moves only
  EXPECT_FALSE(m.Mouse(canvas.dc(), WM_MOUSEMOVE, 60, 10));
  EXPECT_FALSE(m.Mouse(canvas.dc(), WM_MOUSEMOVE, 110, 10));
  EXPECT_FALSE(m.Mouse(canvas.dc(), WM_MOUSEMOVE, 160, 10));
}

// --- buttons ----------------------------------------------------------------------

TEST(ShpMouse, AButtonClickIsAPressAndAReleaseInsideIt) {
  PixelCanvas canvas(300, 100);
  // The button covers 10 to 90 across and 10 to 34 down, so (20, 20) lies inside it and (200, 80)
  // outside.
  Markup m(
      L"<div><btn id=\"ok\" left=\"10\" top=\"10\" width=\"80\" height=\"24\" "
      L"btn_text=\"OK\"></btn></div>");
  m.Draw(canvas.dc());
  EXPECT_FALSE(m.Mouse(canvas.dc(), WM_LBUTTONUP, 20, 20));  // no press before
  // Unlike a link, a button answers the press as well, so a caller has to look at the message to
  // tell a press from a click.
  ASSERT_TRUE(m.Mouse(canvas.dc(), WM_LBUTTONDOWN, 20, 20));
  ShpResult click = m.Mouse(canvas.dc(), WM_LBUTTONUP, 20, 20);
  ASSERT_TRUE(click);
  EXPECT_EQ(*click, L"ok");
  // Pressed inside, released outside: nothing, and the press is forgotten.
  m.Mouse(canvas.dc(), WM_LBUTTONDOWN, 20, 20);
  EXPECT_FALSE(m.Mouse(canvas.dc(), WM_LBUTTONUP, 200, 80));
  // This release is inside the button, but the one outside has already cleared the press, so no
  // click may follow.
  EXPECT_FALSE(m.Mouse(canvas.dc(), WM_LBUTTONUP, 20, 20));
  EXPECT_FALSE(m.Mouse(canvas.dc(), WM_LBUTTONDOWN, 200, 80));
}

TEST(ShpLayout, ButtonsAndShapesStandBesideTheirPreviousSibling) {
  PixelCanvas canvas(400, 300);
  // Left counts from the previous sibling's right edge, but top counts from 30, the parent's top,
  // and not from the neighbour's. So "b" starts at 55 + 4 and 30 + 6, and "s" at 79 + 1 and 30 +
  // 2, not 36 + 2. "m" has no attributes: it starts at 87, 29 and ends one less on both axes.
  Markup m(
      L"<div top=\"30\" left=\"5\"><div id=\"a\" width=\"50\" height=\"10\">a</div>"
      L"<btn id=\"b\" left=\"4\" top=\"6\" width=\"20\" height=\"10\"></btn>"
      L"<shape id=\"s\" left=\"1\" top=\"2\" width=\"8\" height=\"9\"></shape>"
      L"<btn id=\"m\"></btn></div>");
  m.Draw(canvas.dc());
  EXPECT_TRUE(SameRect(m.Rect(L"b"), RECT{59, 36, 79, 46}));
  EXPECT_TRUE(SameRect(m.Rect(L"s"), RECT{80, 32, 88, 41}));
  EXPECT_TRUE(SameRect(m.Rect(L"m"), RECT{87, 29, 86, 28}));  // missing values count as -1
}

TEST(ShpDraw, FlatButtonFaceAndFrames) {
  PixelCanvas canvas(200, 100);
  Markup m(L"<div><btn id=\"b\" left=\"10\" top=\"10\" width=\"60\" height=\"20\"></btn></div>");
  m.Draw(canvas.dc());
  const COLORREF face = RGB(0xEC, 0xE9, 0xD8), shade = RGB(0xAC, 0xA8, 0x99);
  EXPECT_EQ(canvas.At(10, 10), face);  // at rest: no frame
  // Right and bottom edges are exclusive: the button covers 10 to 70 and 10 to 30, so its last
  // pixel is (69, 29).
  EXPECT_EQ(canvas.At(69, 29), face);
  m.Mouse(canvas.dc(), WM_MOUSEMOVE, 30, 20);
  // The hover frame is light along the top and left and shaded along the right and bottom. The
  // samples sit away from the corners where two differently coloured sides meet.
  EXPECT_EQ(canvas.At(10, 10), RGB(255, 255, 255));
  EXPECT_EQ(canvas.At(30, 10), RGB(255, 255, 255));
  EXPECT_EQ(canvas.At(69, 20), shade);
  EXPECT_EQ(canvas.At(30, 29), shade);
  EXPECT_EQ(canvas.At(30, 20), face);
  m.Mouse(canvas.dc(), WM_LBUTTONDOWN, 30, 20);  // pressed: the colours swap
  EXPECT_EQ(canvas.At(30, 10), shade);
  EXPECT_EQ(canvas.At(30, 29), RGB(255, 255, 255));
}

TEST(ShpDraw, ImageButtonsShowTheImageOfTheirState) {
  PixelCanvas canvas(200, 100);
  Markup m(
      L"<div><btn id=\"b\" btn_type=\"1\" left=\"10\" top=\"10\" width=\"40\" height=\"20\"></btn>"
      L"<btn id=\"c\" btn_type=\"1\" check=\"1\" left=\"10\" top=\"0\" width=\"40\" height=\"20\">"
      L"</btn></div>");
  auto* b = static_cast<shp_btn_item*>(m.Item(L"b"));
  auto* c = static_cast<shp_btn_item*>(m.Item(L"c"));
  auto solid = [](COLORREF color) { return FilledBitmap(4, 4, color); };
  // The first button has no down image and the second no hover image, so each test below can tell
  // a fallback from the image of the state itself. A 4 by 4 source filling 40 by 20 also shows the
  // stretching.
  b->SetImage(shp_btn_item::kNormal, shp_btn_item::kMiddle, solid(RGB(255, 0, 0)));
  b->SetImage(shp_btn_item::kOver, shp_btn_item::kMiddle, solid(RGB(0, 255, 0)));
  c->SetImage(shp_btn_item::kNormal, shp_btn_item::kMiddle, solid(RGB(255, 0, 0)));
  c->SetImage(shp_btn_item::kDown, shp_btn_item::kMiddle, solid(RGB(0, 0, 255)));
  m.Draw(canvas.dc());
  EXPECT_EQ(canvas.At(30, 20), RGB(255, 0, 0));  // at rest: normal image, stretched
  EXPECT_EQ(canvas.At(80, 10), RGB(0, 0, 255));  // check: always the down image
  m.Mouse(canvas.dc(), WM_MOUSEMOVE, 30, 20);
  EXPECT_EQ(canvas.At(30, 20), RGB(0, 255, 0));  // over
  m.Mouse(canvas.dc(), WM_LBUTTONDOWN, 30, 20);
  // The mouse is still over the button, yet the fallback goes to the normal image and not to the
  // hover one.
  EXPECT_EQ(canvas.At(30, 20), RGB(255, 0, 0));  // no down image: the normal one
}

TEST(ShpDraw, ThreePartButtonsTileTheirMiddle) {
  PixelCanvas canvas(200, 100);
  Markup m(
      L"<div><btn id=\"b\" btn_type=\"2\" left=\"10\" top=\"10\" width=\"50\" height=\"8\">"
      L"</btn></div>");
  auto* b = static_cast<shp_btn_item*>(m.Item(L"b"));
  // A black mark at each tile's start.
  auto strip = [](int width, COLORREF color) { return FilledBitmap(width, 8, color, true); };
  b->SetImage(shp_btn_item::kNormal, shp_btn_item::kLeftEnd, strip(5, RGB(255, 0, 0)));
  b->SetImage(shp_btn_item::kNormal, shp_btn_item::kMiddle, strip(10, RGB(0, 255, 0)));
  b->SetImage(shp_btn_item::kNormal, shp_btn_item::kRightEnd, strip(6, RGB(0, 0, 255)));
  m.Draw(canvas.dc());
  EXPECT_EQ(canvas.At(11, 12), RGB(255, 0, 0));
  EXPECT_EQ(canvas.At(14, 12), RGB(255, 0, 0));
  // The left end takes x = 10 to 14, so the tiles start at 15, 25, 35 and 45. The fourth would run
  // to 54, but the right end, 6 wide, starts at 60 - 6 = 54 and must cover that last column.
  for (int x : {15, 25, 35, 45}) EXPECT_EQ(canvas.At(x, 12), RGB(0, 0, 0)) << x;  // tiles
  EXPECT_EQ(canvas.At(20, 12), RGB(0, 255, 0));
  EXPECT_EQ(canvas.At(54, 12), RGB(0, 0, 0));  // the right end is drawn last
  EXPECT_EQ(canvas.At(59, 12), RGB(0, 0, 255));
  // The first pixel past the button stays white, so nothing is painted beyond its right edge.
  EXPECT_EQ(canvas.At(60, 12), RGB(255, 255, 255));
}

// --- bmp, hr, shape ---------------------------------------------------------------

TEST(ShpLayout, BitmapsKeepTheirSizeUnlessCut) {
  platform::ScopedBitmap source(CreateBitmap(30, 20, 1, 32, nullptr));
  // The markup carries the handle as a decimal number. release() gives up the test's ownership, so
  // the wrapper here no longer deletes the bitmap.
  std::wstring handle = std::to_wstring(reinterpret_cast<INT_PTR>(source.release()));
  PixelCanvas canvas(400, 300);
  Markup m(L"<div left=\"5\" top=\"6\"><bmp id=\"own\" left=\"1\" top=\"2\" handle=\"" + handle +
           L"\"></bmp></div>");
  m.Draw(canvas.dc());
  EXPECT_TRUE(SameRect(m.Rect(L"own"), RECT{6, 8, 36, 28}));

  struct Case {
    const wchar_t* size;
    int w, h;
  } cases[] = {{L"width=\"10\"", 10, 20},
               {L"height=\"50\"", 30, 20},
               {L"width=\"100\" height=\"5\"", 30, 5}};
  for (const Case& c : cases) {
    platform::ScopedBitmap b(CreateBitmap(30, 20, 1, 32, nullptr));
    std::wstring h = std::to_wstring(reinterpret_cast<INT_PTR>(b.release()));
    Markup cut(
        L"<div><div id=\"v\" left=\"40\" top=\"50\" width=\"10\" height=\"10\">x</div>"
        L"<bmp id=\"b\" left=\"3\" top=\"4\" " +
        std::wstring(c.size) + L" handle=\"" + h + L"\"></bmp></div>");
    cut.Draw(canvas.dc());
    // Beside a sibling it starts from the sibling's origin.
    EXPECT_TRUE(SameRect(cut.Rect(L"b"), RECT{43, 54, 43 + c.w, 54 + c.h})) << c.size;
  }
  // No bitmap: an empty rectangle at its place, and the next sibling stands beside it.
  Markup none(
      L"<div left=\"7\" top=\"9\"><bmp id=\"n\" left=\"2\" top=\"3\" src=\"Z:\\\\no\\\\such.bmp\">"
      L"</bmp><link id=\"l\" left=\"4\">x</link></div>");
  none.Draw(canvas.dc());
  // Without a bitmap the rectangle still sits at 7 + 2 and 9 + 3 with no size, so the link beside
  // it starts at 9 + 4 = 13 and takes its top of 12.
  EXPECT_TRUE(SameRect(none.Rect(L"n"), RECT{9, 12, 9, 12}));
  EXPECT_EQ(none.Rect(L"l").left, 13);
  EXPECT_EQ(none.Rect(L"l").top, 12);
}

TEST(ShpLayout, BitmapFromAFileWinsOverAHandle) {
  // The image folder has to exist before the file is written into it.
  skintest::MakeSkinFolders();
  std::wstring path = skintest::ImageFolder() + L"shp_bmp.bmp";
  ASSERT_TRUE(skintest::WriteBytes(
      path, skintest::BmpBytes(12, 7, [](int, int) { return RGB(0, 128, 255); })));
  // The sizes differ on purpose: 30 by 20 for the handle and 12 by 7 for the file, so the
  // rectangle alone shows which source was used.
  HBITMAP given = CreateBitmap(30, 20, 1, 32, nullptr);
  std::wstring escaped;
  for (wchar_t ch : path) escaped += ch;
  PixelCanvas canvas(100, 100);
  {
    // The tree lives in a scope of its own, so it has been destroyed before the handle is examined
    // below.
    Markup m(L"<div><bmp id=\"b\" src=\"" + escaped + L"\" handle=\"" +
             std::to_wstring(reinterpret_cast<INT_PTR>(given)) + L"\"></bmp></div>");
    m.Draw(canvas.dc());
    EXPECT_TRUE(SameRect(m.Rect(L"b"), RECT{0, 0, 12, 7}));
    EXPECT_EQ(canvas.At(5, 5), RGB(0, 128, 255));
    EXPECT_NE(static_cast<shp_bmp_item*>(m.Item(L"b"))->Bitmap(), given);
  }
  // GetObjectType gives 0 for a deleted handle. The bitmap must still be alive here, and it is the
  // test that deletes it.
  EXPECT_EQ(GetObjectType(given), static_cast<DWORD>(OBJ_BITMAP));  // not the item's
  DeleteObject(given);
}

TEST(ShpDraw, RulesDrawALineAndItsShadow) {
  PixelCanvas canvas(200, 100);
  Markup m(
      L"<div top=\"20\"><hr id=\"h\" left=\"10\" width=\"100\" height=\"2\" shadow=\"1\" "
      L"line_color=\"ff0000\" shadow_color=\"0000ff\"></hr>"
      L"<hr id=\"plain\" top=\"50\" line_style=\"9\" height=\"0\"></hr></div>");
  m.Draw(canvas.dc());
  // The shadow doubles the height: 2 for the line and 2 for the shadow make 24 - 20 = 4.
  EXPECT_TRUE(SameRect(m.Rect(L"h"), RECT{10, 20, 110, 24}));
  // A rule does not stand beside or below the previous one: it starts at the parent's left, at 20
  // + 50 = 70. A height of 0 still gives one pixel, and without a width it reaches the client's
  // right edge.
  EXPECT_TRUE(SameRect(m.Rect(L"plain"), RECT{0, 70, 400, 71}));
  // The band starts above the rectangle because the line also paints row 19. Two rows of 100
  // pixels make about 200 per colour, and the limit of 150 leaves room at the ends.
  RECT band = {10, 17, 110, 27};
  EXPECT_GT(canvas.Count(RGB(255, 0, 0), &band), 150);
  EXPECT_GT(canvas.Count(RGB(0, 0, 255), &band), 150);
  EXPECT_EQ(canvas.At(50, 21), RGB(0, 0, 255));  // the shadow lies below the line
  EXPECT_EQ(canvas.At(50, 19), RGB(255, 0, 0));
  // Only 200 of the rule's 400 pixels fit on this canvas. More than 190 grey ones rule out a
  // dashed line, so the unknown style 9 is drawn solid.
  EXPECT_GT(canvas.Count(RGB(0x99, 0x99, 0x99)), 190);  // the default grey, solid
}

TEST(ShpDraw, ShapesFillAndOutline) {
  PixelCanvas canvas(200, 100);
  // The first shape covers 10 to 50. The second starts at 50 + 10 = 60, so x = 61 and 80 are on
  // its outline row and (80, 20) is in its middle, which must stay white.
  Markup m(
      L"<div><shape id=\"s\" shape_type=\"1\" left=\"10\" top=\"10\" width=\"40\" height=\"20\" "
      L"clr_bg=\"00ff00\" border_width=\"1\" border_type=\"0\" border_clr=\"ff0000\"></shape>"
      L"<shape id=\"t\" shape_type=\"1\" left=\"10\" top=\"10\" width=\"40\" height=\"20\" "
      L"clr_bg=\"0000ff\" fill=\"0\" border_width=\"1\" border_type=\"7\"></shape>"
      L"<shape shape_type=\"2\" left=\"10\" top=\"10\" width=\"40\" height=\"20\" "
      L"clr_bg=\"000000\"></shape></div>");
  m.Draw(canvas.dc());
  EXPECT_EQ(canvas.At(30, 20), RGB(0, 255, 0));
  EXPECT_EQ(canvas.At(10, 10), RGB(255, 0, 0));
  EXPECT_EQ(canvas.At(49, 29), RGB(255, 0, 0));
  EXPECT_EQ(canvas.At(30, 10), RGB(255, 0, 0));
  // The second: no fill, its outline in its background colour, solid for type 7.
  EXPECT_EQ(canvas.At(61, 10), RGB(0, 0, 255));
  EXPECT_EQ(canvas.At(80, 10), RGB(0, 0, 255));
  EXPECT_EQ(canvas.At(80, 20), RGB(255, 255, 255));
  // The third shape has a black background and nothing else on the canvas is black, so a single
  // black pixel would show that it was drawn.
  EXPECT_EQ(canvas.Count(RGB(0, 0, 0)), 0);  // shape_type 2 draws nothing
}

// --- display and visible ------------------------------------------------------------

TEST(ShpLayout, DisplayZeroTakesNoPlaceVisibleZeroDoes) {
  PixelCanvas canvas(300, 100);
  Markup m(
      L"<div><div id=\"a\" width=\"50\" height=\"10\" clr_bg=\"ff0000\">A</div>"
      L"<div id=\"gone\" display=\"0\" width=\"70\" height=\"10\" clr_bg=\"0000ff\">B"
      L"<link id=\"inner\">x</link></div>"
      L"<div id=\"ghost\" visible=\"0\" width=\"40\" height=\"10\" clr_bg=\"0000ff\">C</div>"
      L"<div id=\"d\" width=\"30\" height=\"10\" clr_bg=\"00ff00\">D</div></div>");
  m.Draw(canvas.dc());
  EXPECT_FALSE(m.Item(L"gone")->IsLaidOut());
  // The child of an item that is not displayed is not laid out either, although it has no display
  // attribute of its own.
  EXPECT_FALSE(m.Item(L"inner")->IsLaidOut());
  // The undisplayed div takes none of its 70 pixels, so the hidden one starts right at 50. The
  // hidden one does keep its 40, which puts "d" at 90.
  EXPECT_TRUE(SameRect(m.Rect(L"ghost"), RECT{50, 0, 90, 10}));
  EXPECT_TRUE(SameRect(m.Rect(L"d"), RECT{90, 0, 120, 10}));
  // Both unseen divs have a blue background, so no blue pixel may appear. The move at x = 60 below
  // falls inside the hidden one, which has an id and text but must not answer.
  EXPECT_EQ(canvas.Count(RGB(0, 0, 255)), 0);
  EXPECT_EQ(canvas.At(95, 5), RGB(0, 255, 0));
  EXPECT_FALSE(m.Mouse(canvas.dc(), WM_MOUSEMOVE, 60, 5));
}

TEST(ShpMouse, HiddenItemsAreDeafAfterBeingShown) {
  PixelCanvas canvas(300, 100);
  Markup m(L"<div><link id=\"l\" width=\"100\" height=\"20\">go</link></div>");
  m.Draw(canvas.dc());
  ASSERT_TRUE(m.Mouse(canvas.dc(), WM_LBUTTONUP, 10, 10));
  // The host hides the link and lays the tree out again, as balloons do.
  m.Item(L"l")->SetAttribute(L"display", L"0");
  // Changing the attribute alone leaves the old rectangle in place; the reset makes the next Draw
  // lay the tree out with the new value.
  ResetShpLayout(m.tree.root.get());
  // The link painted earlier is wiped, so any ink found at the end must come from after it was
  // hidden.
  canvas.Fill(RGB(255, 255, 255));
  m.Draw(canvas.dc());
  EXPECT_FALSE(m.Mouse(canvas.dc(), WM_LBUTTONUP, 10, 10));
  // Items repaint on a move, so this also checks that the hidden link does not paint itself back.
  m.Mouse(canvas.dc(), WM_MOUSEMOVE, 10, 10);
  EXPECT_EQ(Inked(canvas, RECT{0, 0, 300, 100}), 0);
}

TEST(ShpLayout, RectanglesStayUntilTheLayoutIsReset) {
  PixelCanvas canvas(400, 300);
  // Having no width, the inner div ends at the client's right edge, so its rectangle shows which
  // client size the layout used.
  Markup m(L"<div><div id=\"d\" height=\"10\">x</div></div>");
  m.Draw(canvas.dc(), RECT{0, 0, 200, 100});
  EXPECT_EQ(m.Rect(L"d").right, 200);
  m.Draw(canvas.dc(), RECT{0, 0, 300, 100});
  EXPECT_EQ(m.Rect(L"d").right, 200);  // a new host size moves nothing
  ResetShpLayout(m.tree.root.get());
  m.Draw(canvas.dc(), RECT{0, 0, 300, 100});
  EXPECT_EQ(m.Rect(L"d").right, 300);
}

// --- fonts ----------------------------------------------------------------------

namespace {
// The factory is a plain function pointer with no room for context, so the fonts it makes are
// collected in a global.
std::vector<HFONT> g_madeFonts;
HFONT CountingFactory(const LOGFONTW* font) {
  HFONT made = CreateFontIndirectW(font);
  g_madeFonts.push_back(made);
  return made;
}
}  // namespace

TEST(ShpFonts, EachItemMakesItsFontsOnceAndDeletesThemWithItself) {
  // The list outlives the test, so it is emptied first; a repeated run in the same process would
  // otherwise count the earlier fonts too.
  g_madeFonts.clear();
  FontFactory previous = SetFontFactory(&CountingFactory);
  {
    PixelCanvas canvas(400, 300);
    // The canvas is declared before the tree and so is destroyed after it: the items delete their
    // fonts while the DC still exists.
    Markup m(
        L"<div font_face=\"Tahoma\" font_size=\"14\">root"
        L"<div id=\"inherits\">child</div>"
        L"<link id=\"l\">link</link>"
        L"<btn id=\"b\" font_face=\"Tahoma\" width=\"50\" height=\"20\" btn_text=\"ok\"></btn>"
        L"<txt font_face=\"Tahoma\" width=\"100\">text</txt>"
        L"<txt width=\"100\">no font</txt></div>");
    // Each round draws, moves and resets, so a font made on every layout or repaint would push the
    // count above six.
    for (int round = 0; round < 5; ++round) {
      m.Draw(canvas.dc());
      m.Mouse(canvas.dc(), WM_MOUSEMOVE, 5, 5);
      ResetShpLayout(m.tree.root.get());  // balloons lay out again at every show
    }
    // root div 1, link 3, button 1, txt 1; the child div takes its parent's.
    EXPECT_EQ(g_madeFonts.size(), 6u);
    auto* child = static_cast<shp_div_item*>(m.Item(L"inherits"));
    EXPECT_EQ(child->Font(), static_cast<shp_div_item*>(m.tree.root.get())->Font());
    // The fonts are checked while the tree is alive: the five resets must not have deleted one
    // that an item still holds.
    for (HFONT f : g_madeFonts) EXPECT_EQ(GetObjectType(f), static_cast<DWORD>(OBJ_FONT));
  }
  // The factory is replaced for the whole process, so the previous one has to be put back for the
  // tests that follow.
  SetFontFactory(previous);
  for (HFONT f : g_madeFonts) EXPECT_EQ(GetObjectType(f), 0u);  // gone with the tree
}

TEST(ShpFonts, DivFontsFollowTheirAttributesAndParents) {
  PixelCanvas canvas(400, 300);
  Markup m(
      L"<div id=\"root\">"
      L"<div id=\"sized\" font_size=\"20\" weight=\"700\" font_face=\"Tahoma\">a</div>"
      L"<link id=\"l\">b<div id=\"underlink\">c</div></link></div>");
  m.Draw(canvas.dc());
  // A root div without font attributes makes no font and reports null, so its text is drawn with
  // the font already in the host's DC.
  EXPECT_EQ(static_cast<shp_div_item*>(m.Item(L"root"))->Font(), nullptr);  // the host's
  LOGFONTW font = {};
  GetObjectW(static_cast<shp_div_item*>(m.Item(L"sized"))->Font(), sizeof(font), &font);
  EXPECT_EQ(font.lfHeight, 20);
  EXPECT_EQ(font.lfWeight, 700);
  EXPECT_STREQ(font.lfFaceName, L"Tahoma");
  // A div takes over its parent's font only when the parent is a div. This one stands under a
  // link, so it makes its own, and the missing size goes into the height as -1.
  HFONT under = static_cast<shp_div_item*>(m.Item(L"underlink"))->Font();
  ASSERT_NE(under, nullptr);  // under another kind: a font of its own
  GetObjectW(under, sizeof(font), &font);
  EXPECT_EQ(font.lfHeight, -1);
}
