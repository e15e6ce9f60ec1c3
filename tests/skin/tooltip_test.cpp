// The tooltip kit: its HTML-like mark-up, the layout of the prompt's details table,
// where bitmaps may come from, and the tip window's delay, placement and notifications.
#include <gtest/gtest.h>

#include <windows.h>

#include <set>
#include <string>

#include "skin_res.h"
#include "skin_test_util.h"
#include "tooltip.h"

using namespace pptooltip;
using skintest::PixelCanvas;

namespace {

const int kTipBitmap = 301;  // tooltip_test.rc

std::wstring Dump(const std::vector<HtmlNode>& nodes) {
  std::wstring out;
  for (const HtmlNode& n : nodes) {
    if (n.isText) {
      out += L"'" + n.text + L"'";
      continue;
    }
    out += n.text;
    for (const auto& a : n.attributes) out += L"[" + a.first + L"=" + a.second + L"]";
    if (!n.children.empty()) out += L"(" + Dump(n.children) + L")";
  }
  return out;
}

// The prompt's details table as the tray formats it: its rows are never closed.
std::wstring DetailsTable(const std::wstring& path) {
  return L"<table><tr><td>\u8FDB\u7A0BID:</td><td>1234</td>"
         L"<tr><td>\u7A0B\u5E8F\u8DEF\u5F84\uFF1A</td><td width=\"200\">" +
         path +
         L"</td><tr><td>\u7F51\u7EDC\u534F\u8BAE\uFF1A</td><td width=\"200\">TCP</td>"
         L"</table>";
}

}  // namespace

TEST(TooltipMarkup, TagsAndTheirTrees) {
  struct Case {
    const wchar_t* html;
    const wchar_t* tree;
  } cases[] = {
      {L"plain", L"'plain'"},
      {L"<b>bold</b> rest", L"b('bold')' rest'"},
      {L"<B>x</B>", L"b('x')"},
      {L"<td width=\"200\">v</td>", L"td[width=200]('v')"},
      {L"<td width=200>v</td>", L"td[width=200]('v')"},
      {L"<font color='#FF0000'>r</font>", L"font[color=#FF0000]('r')"},
      {L"a<br>b", L"'a'br'b'"},
      {L"<bmp skinres=\"IDB_TT_INFO\">x", L"bmp[skinres=IDB_TT_INFO]'x'"},
      {L"<table><tr><td>1</td><td>2</td></tr></table>", L"table(tr(td('1')td('2')))"},
      // A row or cell start tag ends the row or cell still open, not an outer table's.
      {L"<table><tr><td>a</td><td>b</td><tr><td>c</td></table>",
       L"table(tr(td('a')td('b'))tr(td('c')))"},
      {L"<table><tr><td>a<td>b<tr><td>c</table>x", L"table(tr(td('a')td('b'))tr(td('c')))'x'"},
      {L"<table><tr><td><table><tr><td>i<tr><td>j</table><td>o</table>",
       L"table(tr(td(table(tr(td('i'))tr(td('j'))))td('o')))"},
      {L"<td>a<td>b", L"td('a')td('b')"},
      {L"<b><i>x</b>y", L"b(i('x'))'y'"},  // an outer end tag closes the inner one too
      {L"</b>x", L"'x'"},                  // closes nothing
      // No entities: a file name is shown as it is written.
      {L"1 &lt; 2 &amp;&amp; &quot;3&quot;", L"'1 &lt; 2 &amp;&amp; &quot;3&quot;'"},
      {L"<td width=\"&quot;\">C:\\a&amp;b.exe</td>", L"td[width=&quot;]('C:\\a&amp;b.exe')"},
      {L"a < b", L"'a ''<'' b'"},
      {L"<unknown>kept</unknown>", L"unknown('kept')"},
      {L"<b", L"'<''b'"},
  };
  for (const Case& c : cases) EXPECT_EQ(Dump(ParseHtml(c.html)), c.tree) << c.html;
}

TEST(TooltipMarkup, DeepNestingStaysFlatAfterALimit) {
  std::wstring html;
  for (int i = 0; i < 5000; ++i) html += L"<b>";
  html += L"x";
  std::vector<HtmlNode> nodes = ParseHtml(html);
  int depth = 0;
  for (const std::vector<HtmlNode>* level = &nodes; !level->empty() && !(*level)[0].isText;
       level = &(*level)[0].children)
    ++depth;
  EXPECT_EQ(depth, 65);  // 64 open elements; the next tag is made but holds nothing
}

TEST(TooltipLayout, TheDetailsTableKeepsItsColumnWidths) {
  PixelCanvas canvas(400, 200);
  CPPHtmlDrawer drawer;
  SIZE size = drawer.PrepareOutput(canvas.dc(), DetailsTable(L"C:\\Program Files\\app.exe"), 250);
  const auto& pieces = drawer.Pieces();
  ASSERT_GE(pieces.size(), 6u);
  // Labels in the first column, values from the same left edge, rows stacked.
  int valueLeft = pieces[1].rect.left;
  EXPECT_GT(valueLeft, pieces[0].rect.right);
  EXPECT_EQ(pieces[3].rect.left, valueLeft);
  EXPECT_GT(pieces[2].rect.top, pieces[0].rect.top);
  EXPECT_GE(size.cx, valueLeft + 200);  // the value column is 200 wide, past the 250 limit
  // A long path wraps inside its 200-pixel cell.
  std::wstring longPath = L"C:\\" + std::wstring(120, L'x') + L"\\app.exe";
  drawer.PrepareOutput(canvas.dc(), DetailsTable(longPath), 250);
  std::set<LONG> pathLines;
  for (const auto& piece : drawer.Pieces()) {
    if (piece.kind == CPPHtmlDrawer::Piece::kText && piece.rect.left >= valueLeft &&
        piece.text.find(L'x') != std::wstring::npos) {
      EXPECT_LE(piece.rect.right, valueLeft + 200);
      pathLines.insert(piece.rect.top);
    }
  }
  EXPECT_GT(pathLines.size(), 1u);
}

TEST(TooltipLayout, NestedTablesLayTheirContentOutAFewTimesOnly) {
  // The share path is free text from the service and goes into a cell as it is.
  int asked = 0;
  CPPHtmlDrawer drawer;
  drawer.SetBitmapSource([&](const ImageRequest&) {
    ++asked;
    return platform::ScopedBitmap(CreateBitmap(4, 4, 1, 32, nullptr));
  });
  std::wstring html;
  for (int i = 0; i < 12; ++i) html += L"<table><tr><td>";
  html += L"<bmp idres=\"1\">";
  PixelCanvas canvas(100, 100);
  drawer.PrepareOutput(canvas.dc(), html, 250);
  EXPECT_EQ(drawer.Pieces().size(), 1u);
  EXPECT_LE(asked, 16);  // four table levels, each measuring and then placing its cell
}

TEST(TooltipLayout, FreeTextWrapsAtTheMaximumWidth) {
  PixelCanvas canvas(400, 400);
  CPPHtmlDrawer drawer;
  std::wstring text;
  for (int i = 0; i < 40; ++i) text += L"\u4E2D\u6587 ";
  for (int width : {250, 120, 60}) {
    SIZE size = drawer.PrepareOutput(canvas.dc(), text, width);
    EXPECT_LE(size.cx, width) << width;
    for (const auto& piece : drawer.Pieces()) EXPECT_LE(piece.rect.right, width);
  }
  SIZE lines = drawer.PrepareOutput(canvas.dc(), L"a<br>b<br><b>c</b>", 250);
  EXPECT_EQ(drawer.Pieces().size(), 3u);
  EXPECT_EQ(drawer.Pieces()[2].bold, true);
  EXPECT_GT(lines.cy, 2 * (drawer.Pieces()[1].rect.bottom - drawer.Pieces()[1].rect.top));
}

TEST(TooltipImages, OnlyTheProgramsResourcesAndTheSkin) {
  skintest::MakeSkinFolders();
  ASSERT_TRUE(skintest::WriteSolidBmp(L"tt_info.bmp", 16, 10, RGB(0, 160, 0)));
  ASSERT_TRUE(
      skintest::LoadSkinText("<S><Image><IDB_TT_INFO FileName=\"tt_info.bmp\"/></Image></S>"));
  std::wstring file = skintest::ImageFolder() + L"tt_info.bmp";
  HBITMAP handle = CreateBitmap(8, 8, 1, 32, nullptr);
  std::wstring handleText = std::to_wstring(reinterpret_cast<INT_PTR>(handle));
  struct Case {
    std::wstring html;
    bool image;
    COLORREF color;
  } cases[] = {
      {L"<bmp idres=\"" + std::to_wstring(kTipBitmap) + L"\">", true, RGB(255, 0, 0)},
      {L"<bmp skinres=\"IDB_TT_INFO\">", true, RGB(0, 160, 0)},
      {L"<bmp idres=\"999\" skinres=\"IDB_TT_INFO\">", true, RGB(0, 160, 0)},
      {L"<bmp skinres=\"IDB_MISSING\">", false, 0},
      // Names of files, libraries and handles are not sources.
      {L"<bmp file=\"" + file + L"\">", false, 0},
      {L"<bmp srcfile=\"" + file + L"\">", false, 0},
      {L"<bmp srcdll=\"shell32.dll\" idres=\"999\">", false, 0},
      {L"<bmp hbitmap=\"" + handleText + L"\">", false, 0},
      {L"<bmp handle=\"" + handleText + L"\">", false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.html.size());
    PixelCanvas canvas(40, 40);
    CPPHtmlDrawer drawer;
    drawer.PrepareOutput(canvas.dc(), c.html, 250);
    drawer.DrawPreparedOutput(canvas.dc(), POINT{5, 5});
    EXPECT_EQ(drawer.Pieces().size(), c.image ? 1u : 0u);
    if (c.image) {
      EXPECT_EQ(canvas.At(6, 6), c.color);
    } else {
      EXPECT_EQ(canvas.Count(RGB(255, 255, 255)), 40 * 40);
    }
  }
  EXPECT_EQ(GetObjectType(handle), static_cast<DWORD>(OBJ_BITMAP));  // never touched
  DeleteObject(handle);
  VQGUI::skinres::DestroyInstance();
  skintest::RemoveSkinFile();
}

TEST(TooltipImages, EveryBitmapIsDeletedAfterUse) {
  std::vector<HBITMAP> made;
  CPPHtmlDrawer drawer;
  drawer.SetBitmapSource([&](const ImageRequest& request) {
    platform::ScopedBitmap b = DefaultBitmapSource(request);
    made.push_back(b.get());
    return b;
  });
  PixelCanvas canvas(60, 40);
  std::wstring html = L"<bmp idres=\"" + std::to_wstring(kTipBitmap) + L"\"><bmp idres=\"" +
                      std::to_wstring(kTipBitmap) + L"\">";
  drawer.PrepareOutput(canvas.dc(), html, 250);
  drawer.DrawPreparedOutput(canvas.dc(), POINT{0, 0});
  drawer.DrawPreparedOutput(canvas.dc(), POINT{0, 20});
  ASSERT_EQ(made.size(), 6u);  // measured once, drawn twice
  for (HBITMAP b : made) EXPECT_EQ(GetObjectType(b), 0u);
}

// --- the tip window ---------------------------------------------------------------

namespace {
class Owner : public CWindowImpl<Owner> {
 public:
  DECLARE_WND_CLASS(L"RivloTipOwner")
  std::vector<WPARAM> notes;
  BEGIN_MSG_MAP(Owner)
  MESSAGE_HANDLER(1127, OnNote)
  END_MSG_MAP()

 private:
  LRESULT OnNote(UINT, WPARAM wp, LPARAM, BOOL&) {
    notes.push_back(wp);
    return 0;
  }
};

// The show timer's tick, delivered at once instead of after the delay.
void Tick(HWND tip) {
  SendMessageW(tip, WM_TIMER, CPPToolTip::kShowTimer, 0);
}
}  // namespace

TEST(TooltipWindow, WaitsThenShowsFramedAtThePointAndHides) {
  Owner owner;
  RECT r = {0, 0, 200, 100};
  ASSERT_TRUE(owner.Create(nullptr, &r, L"owner", WS_POPUP));
  CPPToolTip tip;
  ASSERT_TRUE(tip.Create(owner));
  tip.SetNotify(owner, 1127);
  tip.SetBorder(RGB(0, 0, 0));
  tip.SetColorBk(RGB(255, 255, 255));
  tip.SetMargins(15);
  tip.SetMaxTipWidth(250);
  tip.SetShowDelay(50);
  tip.ShowHelpTooltip(POINT{100, 120}, DetailsTable(L"C:\\app.exe"));
  EXPECT_TRUE(tip.IsWaiting());
  EXPECT_FALSE(tip.IsShown());
  SendMessageW(tip, WM_TIMER, CPPToolTip::kShowTimer + 1, 0);  // another timer's tick
  EXPECT_TRUE(tip.IsWaiting());
  EXPECT_FALSE(tip.IsShown());
  Tick(tip);
  EXPECT_FALSE(tip.IsWaiting());
  ASSERT_TRUE(tip.IsShown());
  ASSERT_EQ(owner.notes.size(), 1u);
  EXPECT_EQ(owner.notes[0], CPPToolTip::kNotifyShown);
  RECT w = tip.GetWindowRect();
  EXPECT_EQ(w.left, 100);
  EXPECT_EQ(w.top, 120);
  SIZE content = tip.Drawer().OutputSize();
  EXPECT_EQ(w.right - w.left, content.cx + 32);
  EXPECT_EQ(w.bottom - w.top, content.cy + 32);
  EXPECT_TRUE(GetWindowLongW(tip, GWL_EXSTYLE) & WS_EX_TOPMOST);

  PixelCanvas canvas(w.right - w.left, w.bottom - w.top);
  tip.Paint(canvas.dc());
  EXPECT_EQ(canvas.At(0, 0), RGB(0, 0, 0));
  EXPECT_EQ(canvas.At(5, 5), RGB(255, 255, 255));
  RECT margin = {1, 1, 15, canvas.height() - 1};
  EXPECT_EQ(canvas.Count(RGB(255, 255, 255), &margin), 14 * (canvas.height() - 2));
  RECT text = {16, 16, canvas.width() - 16, canvas.height() - 16};
  EXPECT_LT(canvas.Count(RGB(255, 255, 255), &text),
            (text.right - text.left) * (text.bottom - text.top));  // the Chinese labels

  tip.HideTooltip();
  EXPECT_FALSE(tip.IsShown());
  ASSERT_EQ(owner.notes.size(), 2u);
  EXPECT_EQ(owner.notes[1], CPPToolTip::kNotifyHidden);
}

TEST(TooltipWindow, AWaitingTipCanBeCalledOff) {
  Owner owner;
  RECT r = {0, 0, 200, 100};
  ASSERT_TRUE(owner.Create(nullptr, &r, L"owner", WS_POPUP));
  CPPToolTip tip;
  ASSERT_TRUE(tip.Create(owner));
  tip.SetShowDelay(100);
  tip.ShowHelpTooltip(POINT{10, 10}, L"x");
  // The prompt kills the show timer itself before hiding.
  EXPECT_TRUE(KillTimer(tip, CPPToolTip::kShowTimer));
  tip.HideTooltip();
  EXPECT_FALSE(tip.IsWaiting());
  Tick(tip);  // a tick that was already queued
  EXPECT_FALSE(tip.IsShown());
  EXPECT_FALSE(tip.IsWaiting());
  // Near the screen's corner the tip stays on the monitor.
  tip.SetShowDelay(0);
  int sw = GetSystemMetrics(SM_CXSCREEN), sh = GetSystemMetrics(SM_CYSCREEN);
  tip.ShowHelpTooltip(POINT{sw - 2, sh - 2}, L"<b>\u8BE6\u60C5</b>");
  RECT w = tip.GetWindowRect();
  EXPECT_LE(w.right, sw);
  EXPECT_LE(w.bottom, sh);
  // Cell widths come with the text; the tip never grows past its monitor.
  tip.ShowHelpTooltip(POINT{10, 10}, L"<table><tr><td>a</td><td width=\"2000000000\">b</table>");
  w = tip.GetWindowRect();
  EXPECT_GE(w.left, 0);
  EXPECT_LE(w.right, sw);
  EXPECT_GT(w.right - w.left, 0);
  tip.HideTooltip();
}
