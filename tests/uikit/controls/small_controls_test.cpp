// The small controls in real windows: the label and its link look, the hyperlink text,
// the text progress bar's arithmetic, text and colours, the waiting bar's blocks, and
// dialog scaling at 96 and 120 DPI. What they draw is read back from the screen.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "control_host.h"
#include "label.h"
#include "mem_dc.h"
#include "scale_dialog.h"
#include "scoped_handle.h"
#include "tag_host.h"
#include "text_progress.h"
#include "waiting_bar.h"

namespace {

// The control tests put a window on the shared host, drive it with sent messages, and check both
// what its methods return and the colours on the screen. CountColor and PixelOf repaint before
// they read, so no message loop has to run; what a control posts is fetched with PumpPosted or
// PeekMessageW. The host outlives the tests, so a control placed on it is destroyed when its test
// ends. The scaling tests compare places before and after under a pretended screen DPI, which
// their fixture resets. The last test checks off-screen drawing against a bitmap.
HWND MakeStatic(const wchar_t* text, const RECT& r, int id, DWORD style = 0) {
  return CreateWindowExW(0, L"STATIC", text, WS_CHILD | WS_VISIBLE | style, r.left, r.top,
                         r.right - r.left, r.bottom - r.top, CControlHost::Shared(),
                         reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), nullptr, nullptr);
}

// Returns when the queue is empty instead of waiting for more, as a GetMessage loop would, so a
// message that never comes cannot hang a test.
void PumpPosted() {
  MSG m;
  while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
}

// The coordinates in a sent WM_MOUSEMOVE are not enough for hovering: a window that tracks the
// mouse gets WM_MOUSELEAVE when the real cursor is elsewhere, and the hover look would go again.
void MoveCursorOnto(HWND hwnd, int x, int y) {
  POINT p = {x, y};
  ClientToScreen(hwnd, &p);
  SetCursorPos(p.x, p.y);
}

RECT ClientOf(HWND hwnd) {
  RECT r;
  GetClientRect(hwnd, &r);
  return r;
}

}  // namespace

// ---- labels -------------------------------------------------------------------------

TEST(Label, LinkStyleTurnsRedWhileHoveredWithTheHandCursor) {
  CControlHost& host = CControlHost::Shared();
  HWND raw = MakeStatic(L"\u8BBE\u7F6E\u4EE3\u7406\u670D\u52A1\u5668", {20, 20, 220, 44}, 2001);
  CKLabel label;
  ASSERT_TRUE(label.SubclassWindow(raw));
  EXPECT_EQ(label.textColor(), 0u);
  EXPECT_EQ(label.normalFont(), GetStockObject(DEFAULT_GUI_FONT));  // stock until rebuilt
  // A plain static lets the mouse through to its parent. With SS_NOTIFY, which the link style
  // adds, it answers HTCLIENT below; without that, real moves and clicks would not reach the
  // label.
  EXPECT_EQ(label.SendMessage(WM_NCHITTEST, 0, 0), HTTRANSPARENT);
  label.SetLinkStyle();
  EXPECT_TRUE(label.isLink());
  EXPECT_EQ(label.textColor(), 0xB84A00u);
  EXPECT_EQ(label.hoverColor(), 0x0000FFu);
  EXPECT_TRUE(label.GetStyle() & SS_NOTIFY);
  EXPECT_EQ(label.SendMessage(WM_NCHITTEST, 0, 0), HTCLIENT);
  LOGFONTW lf = {};
  GetObjectW(label.normalFont(), sizeof(lf), &lf);
  EXPECT_TRUE(lf.lfUnderline);
  EXPECT_NE(label.normalFont(), GetStockObject(DEFAULT_GUI_FONT));

  RECT client = ClientOf(label);
  // More than five pixels show that the colour was used, without depending on the exact shapes of
  // the glyphs in the installed font.
  EXPECT_GT(CountColor(label, client, 0xB84A00), 5);
  EXPECT_EQ(CountColor(label, client, 0x0000FF), 0);

  MoveCursorOnto(label, 5, 5);
  label.SendMessage(WM_MOUSEMOVE, 0, MAKELPARAM(5, 5));
  EXPECT_TRUE(label.hovered());
  EXPECT_GT(CountColor(label, client, 0x0000FF), 5);
  // TRUE ends the handling of WM_SETCURSOR, so the class cursor does not replace the hand. The
  // handles can be compared because LoadCursorW returns the same shared handle for a system
  // cursor.
  EXPECT_EQ(label.SendMessage(WM_SETCURSOR, reinterpret_cast<WPARAM>(raw), HTCLIENT), TRUE);
  EXPECT_EQ(GetCursor(), LoadCursorW(nullptr, IDC_HAND));

  label.SendMessage(WM_MOUSELEAVE);
  EXPECT_FALSE(label.hovered());
  EXPECT_EQ(CountColor(label, client, 0x0000FF), 0);

  host.commands.clear();
  label.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
  PumpPosted();
  ASSERT_EQ(host.commands.size(), 1u);  // one command, posted, code 0
  EXPECT_EQ(host.commands[0].first, MAKEWPARAM(2001, 0));
  EXPECT_EQ(host.commands[0].second, reinterpret_cast<LPARAM>(raw));
  label.DestroyWindow();
}

TEST(Label, SetTextAndFitSizesTheControlToItsText) {
  HWND raw = MakeStatic(L"", {30, 60, 40, 70}, 2002);
  CKLabel label;
  ASSERT_TRUE(label.SubclassWindow(raw));
  const wchar_t* text = L"\u5DF2\u7ECF\u662F\u6700\u65B0\u7248\u672C";
  label.SetTextAndFit(text);
  CClientDC dc(raw);
  platform::ScopedSelectObject select(dc, label.normalFont());
  // Measured in the label's own font, so the window must match the text exactly, without a margin,
  // while its top left corner stays at 30, 60.
  SIZE s = dc.GetTextExtent(text, static_cast<int>(wcslen(text)));
  RECT r = label.GetWindowRect();
  MapWindowPoints(nullptr, CControlHost::Shared(), reinterpret_cast<POINT*>(&r), 2);
  EXPECT_EQ(r.left, 30);
  EXPECT_EQ(r.top, 60);
  EXPECT_EQ(r.right - r.left, s.cx);
  EXPECT_EQ(r.bottom - r.top, s.cy);
  EXPECT_EQ(label.GetWindowText(), text);
  label.DestroyWindow();
}

TEST(Hyperlink, DrawsUnderlinedInItsColourAndNotifiesInsideItsText) {
  CControlHost& host = CControlHost::Shared();
  HWND raw = MakeStatic(L"\u67E5\u770B\u8BE6\u7EC6\u539F\u56E0", {20, 100, 300, 124}, 2003);
  CHyperlinkStatic link;
  ASSERT_TRUE(link.SubclassWindow(raw));
  EXPECT_TRUE(link.GetStyle() & SS_NOTIFY);
  EXPECT_EQ(link.text(), L"\u67E5\u770B\u8BE6\u7EC6\u539F\u56E0");
  // The first paint makes the font and measures the text, so this check has to come before
  // CountColor and the ones on font and extent after it.
  EXPECT_FALSE(link.extentMeasured());
  link.SetNotify(host, 1631);

  RECT client = ClientOf(link);
  EXPECT_GT(CountColor(link, client, 0xFF0000), 5);  // the first paint made the font
  ASSERT_NE(link.font(), nullptr);
  LOGFONTW lf = {};
  GetObjectW(link.font(), sizeof(lf), &lf);
  EXPECT_TRUE(lf.lfUnderline);
  ASSERT_TRUE(link.extentMeasured());
  SIZE e = link.extent();
  EXPECT_GT(e.cx, 40);
  EXPECT_LT(e.cx, 280);

  // The right edge is exclusive: the pixel at cx - 1 belongs to the link and the one at cx does
  // not. The control is 280 pixels wide and the text is narrower, so its width alone does not make
  // a point clickable.
  struct Case {
    int x, y;
    bool notifies;
  } cases[] = {{1, 1, true}, {e.cx - 1, e.cy - 1, true}, {e.cx, 1, false}, {e.cx + 20, 5, false}};
  for (const Case& c : cases) {
    link.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(c.x, c.y));
    MSG m;
    // The filter takes just this message for the host, and removing it leaves nothing behind for
    // the next case to find.
    bool got = PeekMessageW(&m, host, 1631, 1631, PM_REMOVE) != FALSE;
    EXPECT_EQ(got, c.notifies) << c.x;
    if (got) {
      EXPECT_EQ(m.wParam, 0u);
      EXPECT_EQ(m.lParam, 0);
    }
  }
  link.DestroyWindow();
  EXPECT_EQ(link.font(), nullptr);  // deleted with the window
}

// ---- text progress bar --------------------------------------------------------------

class CCountingProgress : public CTextProgressCtrl {
 public:
  int paints = 0;
  BEGIN_MSG_MAP(CCountingProgress)
  MESSAGE_HANDLER(WM_PAINT, OnPaintCount)
  CHAIN_MSG_MAP(CTextProgressCtrl)
  END_MSG_MAP()
  LRESULT OnPaintCount(UINT, WPARAM, LPARAM, BOOL& handled) {
    ++paints;
    // Left unhandled so that the chained map of the base class does the real painting; otherwise
    // the window would stay invalid and nothing would be drawn.
    handled = FALSE;
    return 0;
  }
};

// The bar is 200 by 22 pixels, so over a range of 0 to 100 one step is two pixels. Google Test
// makes a new fixture object for each test, so position, text and paint count start afresh.
class Progress : public ::testing::Test {
 protected:
  void SetUp() override {
    RECT r = {20, 150, 220, 172};
    ASSERT_TRUE(bar_.Create(WS_CHILD | WS_VISIBLE, r, CControlHost::Shared(), 2004));
  }
  void TearDown() override { bar_.DestroyWindow(); }
  CCountingProgress bar_;
};

TEST_F(Progress, ArithmeticInWholeNumbers) {
  // Both results are the passed part of the range, rounded down: 15 in 10 to 20 is 5 / 10, so 50
  // of 100 pixels. An empty range, whose divisor would be zero, and a reversed one give 0. In the
  // last case 1999999999 * 1000 does not fit in 32 bits, and the width must still come out as 999.
  struct Case {
    int min, max, pos, width;
    int bar, percent;
  } cases[] = {
      {0, 100, 29, 100, 29, 29},  // 29/100 in double gives 28
      {0, 100, 37, 200, 74, 37},
      {10, 20, 15, 100, 50, 50},
      {0, 3, 1, 100, 33, 33},
      {0, 100, 100, 7, 7, 100},
      {5, 5, 5, 200, 0, 0},
      {7, 3, 5, 200, 0, 0},
      {0, 2000000000, 1999999999, 1000, 999, 99},
  };
  for (const Case& c : cases) {
    bar_.SetRange(c.min, c.max);
    bar_.SetPos(c.pos);
    EXPECT_EQ(bar_.BarWidth(c.width), c.bar) << c.pos << "/" << c.max;
    EXPECT_EQ(bar_.Percent(), c.percent) << c.pos << "/" << c.max;
  }
}

TEST_F(Progress, AnEmptyRangeNeitherCrashesNorDraws) {
  bar_.SetRange(5, 5);
  // SetPos returns the position from before the call, here 0 and then 5. A control without a
  // window returns -1.
  EXPECT_EQ(bar_.SetPos(5), 0);
  EXPECT_EQ(bar_.SetPos(9), 5);
  EXPECT_EQ(bar_.lastWidth(), 0);
  CTextProgressCtrl unmade;
  EXPECT_EQ(unmade.SetPos(3), -1);
}

TEST_F(Progress, RedrawsOnlyWhenThePixelWidthChanges) {
  bar_.SetPos(10);
  int paints = bar_.paints;
  EXPECT_GE(paints, 1);
  bar_.SetPos(10);
  EXPECT_EQ(bar_.paints, paints);
  // 200 pixels for 100 steps: every step moves the bar.
  bar_.SetRange(0, 1000);
  bar_.SetPos(100);  // 20 pixels: changed
  paints = bar_.paints;
  bar_.SetPos(104);  // 20.8 pixels: still 20
  EXPECT_EQ(bar_.paints, paints);
  EXPECT_EQ(bar_.GetPos(), 104);
  bar_.SetPos(105);  // 21
  EXPECT_EQ(bar_.paints, paints + 1);
  bar_.SetWindowPos(nullptr, 0, 0, 300, 22, SWP_NOMOVE | SWP_NOZORDER);
  EXPECT_EQ(bar_.lastWidth(), -1);  // WM_SIZE forgets the width drawn
}

TEST_F(Progress, PercentTextInTwoColoursOverBarAndBackground) {
  bar_.SetPos(37);
  RECT client = ClientOf(bar_);
  int split = 74;  // 37% of 200
  RECT filled = {0, 0, split, client.bottom}, rest = {split, 0, client.right, client.bottom};
  EXPECT_EQ(PixelOf(bar_, 2, 2), bar_.barColor());
  EXPECT_EQ(PixelOf(bar_, client.right - 2, 2), bar_.backgroundColor());
  // "37%" sits in the middle, over the unfilled part: drawn in the over-background colour.
  RECT middle = {80, 0, 120, client.bottom};
  EXPECT_GT(CountColor(bar_, middle, bar_.textOverBackground()), 5);
  // The count is exact: all pixels in the 74 columns must have one of the two colours, so a
  // blended glyph edge or a stray background pixel would fail the test.
  EXPECT_EQ(
      CountColor(bar_, filled, bar_.textOverBar()) + CountColor(bar_, filled, bar_.barColor()),
      split * client.bottom);  // the filled part holds only bar and its own text colour

  // A stored text straddling the edge: each part in its own colour.
  bar_.SetWindowText(L"\u6B63\u5728\u4E0B\u8F7D\u5347\u7EA7\u6587\u4EF6");
  EXPECT_GT(CountColor(bar_, filled, bar_.textOverBar()), 5);
  EXPECT_GT(CountColor(bar_, rest, bar_.textOverBackground()), 5);
}

TEST_F(Progress, TextIsStoredAndReadBackCut) {
  bar_.SetWindowText(L"\u4E0B\u8F7D\u4E2D");
  EXPECT_EQ(bar_.text(), L"\u4E0B\u8F7D\u4E2D");
  wchar_t buf[8];
  wmemset(buf, L'#', 8);
  // The size includes the NUL, so room for 3 units gives two characters and a return value of 2.
  // Without the NUL, the # filling would show up in the string.
  EXPECT_EQ(bar_.SendMessage(WM_GETTEXT, 3, reinterpret_cast<LPARAM>(buf)), 2);
  EXPECT_EQ(std::wstring(buf), L"\u4E0B\u8F7D");
  EXPECT_EQ(bar_.SendMessage(WM_GETTEXT, 0, reinterpret_cast<LPARAM>(buf)), 0);
  EXPECT_EQ(buf[0], L'\u4E0B');  // nothing copied for a buffer of no units
  EXPECT_EQ(bar_.SendMessage(WM_GETTEXT, 8, reinterpret_cast<LPARAM>(buf)), 3);
  EXPECT_EQ(bar_.SendMessage(WM_ERASEBKGND, 0, 0), 1);
}

// ---- waiting bar --------------------------------------------------------------------

TEST(WaitingBar, BlocksOfABar202By20) {
  CKWaitingBar bar;
  RECT r = {20, 200, 222, 220};
  ASSERT_TRUE(bar.Create(r, CControlHost::Shared()));
  EXPECT_FALSE(bar.Create(r, CControlHost::Shared()));
  EXPECT_EQ(GetDlgCtrlID(bar), 32925);
  // The height of 20 less 2 pixels at top and bottom leaves blocks of 16, and they start every 17
  // pixels from x = 2. After eleven whole blocks the next one starts at 189 and would end at 205,
  // past the width of 202, so it is drawn cut off and the lit index can reach 11.
  EXPECT_EQ(bar.blockSize(), 16);
  EXPECT_EQ(bar.blockCount(), 11);
  wchar_t cls[64] = {};
  GetClassNameW(bar, cls, 64);
  EXPECT_STREQ(cls, L"TRV_WAITING_BAR_CTRL");

  // The lit block runs from index 0 to 11, then starts again.
  std::vector<int> seen;
  // The ticks are sent by hand while the timer is stopped, so the steps are exact. The thirteenth
  // pass records 0 and then ticks once more, which leaves block 1 lit for the pixel checks.
  for (int i = 0; i < 13; ++i) {
    seen.push_back(bar.currentBlock());
    bar.SendMessage(WM_TIMER, CKWaitingBar::kTimer);
  }
  EXPECT_EQ(seen, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 0}));

  // Now block 1 is lit: read the window back.
  ASSERT_EQ(bar.currentBlock(), 1);
  EXPECT_EQ(PixelOf(bar, 0, 0), 0u);                        // the frame in the pen colour
  EXPECT_EQ(PixelOf(bar, 2, 2), 0x875A32u);                 // a block's frame
  EXPECT_EQ(PixelOf(bar, 2 + 8, 10), 0xDCBEA0u);            // block 0
  EXPECT_EQ(PixelOf(bar, 2 + 17 + 8, 10), 0xFFDCBEu);       // block 1, lit
  EXPECT_EQ(PixelOf(bar, 2 + 11 * 17 + 5, 10), 0xDCBEA0u);  // the clipped last block
  EXPECT_EQ(PixelOf(bar, 100, 19), 0u);

  EXPECT_FALSE(bar.Stop());
  EXPECT_TRUE(bar.Start());
  EXPECT_FALSE(bar.Start());
  EXPECT_TRUE(bar.running());
  EXPECT_TRUE(bar.Stop());
  EXPECT_FALSE(bar.running());

  // A smaller bar: fewer blocks, and a lit block past them goes back to 0.
  for (int i = 0; i < 8; ++i) bar.SendMessage(WM_TIMER, CKWaitingBar::kTimer);
  ASSERT_EQ(bar.currentBlock(), 9);
  SetWindowPos(bar, nullptr, 0, 0, 100, 20, SWP_NOMOVE | SWP_NOZORDER);
  EXPECT_EQ(bar.blockCount(), 5);
  EXPECT_EQ(bar.currentBlock(), 0);
  EXPECT_EQ(PixelOf(bar, 2 + 8, 10), 0xFFDCBEu);

  // The bar is destroyed while running, so the end of the window has to clear both states without
  // a call of Stop.
  bar.Start();
  bar.DestroyWindow();
  EXPECT_FALSE(bar.created());
  EXPECT_FALSE(bar.running());
}

// ---- dialog scaling -----------------------------------------------------------------

namespace {

INT_PTR CALLBACK PlainDialogProc(HWND, UINT, WPARAM, LPARAM) {
  return FALSE;
}

// A dialog made by the dialog manager in a 12-point 宋体 (a font of height -16 at 96
// DPI), with the client size asked for.
HWND MakeDialog(DWORD style, HWND parent, int width, int height) {
  std::vector<WORD> t(sizeof(DLGTEMPLATE) / sizeof(WORD), 0);
  // The header is written through d before the insert below, which can move the buffer and leave
  // this pointer dangling.
  auto* d = reinterpret_cast<DLGTEMPLATE*>(t.data());
  d->style = style | DS_SETFONT;
  d->cx = 10;
  d->cy = 10;
  t.insert(t.end(), {0, 0, 0, 12, 0x5B8B, 0x4F53, 0});  // menu, class, title, font
  HWND dlg = CreateDialogIndirectParamW(nullptr, reinterpret_cast<DLGTEMPLATE*>(t.data()), parent,
                                        PlainDialogProc, 0);
  RECT r = {0, 0, width, height};
  AdjustWindowRectEx(&r, static_cast<DWORD>(GetWindowLongW(dlg, GWL_STYLE)), FALSE,
                     static_cast<DWORD>(GetWindowLongW(dlg, GWL_EXSTYLE)));
  SetWindowPos(dlg, nullptr, 50, 50, r.right - r.left, r.bottom - r.top,
               SWP_NOZORDER | SWP_NOACTIVATE);
  return dlg;
}

// A frame-like dialog with a font of its own and three children at known places.
class ScaleFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    frame_ = MakeDialog(WS_POPUP | WS_CAPTION, nullptr, 300, 200);
    ASSERT_NE(frame_, nullptr);
    font_ = reinterpret_cast<HFONT>(SendMessageW(frame_, WM_GETFONT, 0, 0));
    LOGFONTW lf = {};
    ASSERT_EQ(GetObjectW(font_, sizeof(lf), &lf), static_cast<int>(sizeof(lf)));
    // The font heights expected in the tests start from -16, so another font or screen DPI stops
    // the test here instead of causing confusing differences later.
    ASSERT_EQ(lf.lfHeight, -16);
    const RECT places[] = {{10, 10, 110, 30}, {20, 50, 220, 80}, {150, 120, 290, 190}};
    for (const RECT& p : places) {
      children_.push_back(CreateWindowExW(0, L"STATIC", L"\u5B50", WS_CHILD | WS_VISIBLE, p.left,
                                          p.top, p.right - p.left, p.bottom - p.top, frame_,
                                          nullptr, nullptr, nullptr));
      before_.push_back(p);
    }
  }
  void TearDown() override {
    // This runs after a failed assertion too, so a pretended DPI cannot leak into the next test.
    OverrideScreenDpiForTesting(0, 0);
    DestroyWindow(frame_);
  }
  RECT Place(HWND child) {
    RECT r;
    GetWindowRect(child, &r);
    MapWindowPoints(nullptr, frame_, reinterpret_cast<POINT*>(&r), 2);
    return r;
  }
  HWND frame_ = nullptr;
  HFONT font_ = nullptr;  // the dialog's own
  std::vector<HWND> children_;
  std::vector<RECT> before_;
};

void FontMetrics(HFONT font, int* width, int* height) {
  HDC dc = GetDC(nullptr);
  HGDIOBJ old = SelectObject(dc, font);
  TEXTMETRICW tm;
  GetTextMetricsW(dc, &tm);
  SelectObject(dc, old);
  ReleaseDC(nullptr, dc);
  *width = tm.tmAveCharWidth;
  *height = tm.tmHeight;
}

// Lets each window through with its own mask; one may abort.
class CMaskingScaler : public CScaleDialog {
 public:
  HWND fontOnly = nullptr;
  HWND abortAt = nullptr;
  std::vector<HWND> asked;
  int GetScaleFlags(HWND, HWND child, void*) override {
    // Recorded before a mask is chosen, so the list also holds the window at which the scaling
    // aborts.
    asked.push_back(child);
    if (child == abortAt) return kScaleAbort;
    if (child == fontOnly) return kScaleFont;
    return 31;
  }
};

}  // namespace

TEST_F(ScaleFixture, At96DpiNothingIsScaled) {
  HDC dc = GetDC(nullptr);
  int dpi = GetDeviceCaps(dc, LOGPIXELSY);
  ReleaseDC(nullptr, dc);
  ASSERT_EQ(dpi, 96);  // the test prefix's screen
  CScaleDialog frame;
  EXPECT_EQ(frame.lastResult(), 6);
  EXPECT_EQ(frame.ScaleFrame(frame_), kScaleNothingToDo);
  EXPECT_EQ(frame.scaledFont(), nullptr);
  EXPECT_EQ(frame.ScalePage(frame_), kScaleBadArguments);  // no frame font to scale to
  for (size_t i = 0; i < children_.size(); ++i) {
    RECT now = Place(children_[i]);
    EXPECT_TRUE(EqualRect(&before_[i], &now)) << i;
  }

  // Flag 4 scales even at the base DPI: the font stays as tall, ratios 1.
  frame.SetScaleFlags(kScaleWindow | kScaleChildren | kScaleAtBaseDpi);
  // 96 * -16 / 96 is -16 again, so a new font is made at the old size. The second child keeps its
  // left of 20 and its width of 220 - 20 = 200.
  EXPECT_EQ(frame.ScaleFrame(frame_), kScaleDone);
  LOGFONTW lf;
  GetObjectW(frame.scaledFont(), sizeof(lf), &lf);
  EXPECT_EQ(lf.lfHeight, -16);
  EXPECT_DOUBLE_EQ(frame.record().horizontal, 1.0);
  RECT now = Place(children_[1]);
  EXPECT_EQ(now.left, 20);
  EXPECT_EQ(now.right - now.left, 200);
}

TEST_F(ScaleFixture, At120DpiTheFontShrinksAndChildrenFollowTheRatios) {
  OverrideScreenDpiForTesting(120, 120);
  CScaleDialog frame;
  ASSERT_EQ(frame.ScaleFrame(frame_), kScaleDone);
  ASSERT_NE(frame.scaledFont(), nullptr);
  LOGFONTW lf;
  GetObjectW(frame.scaledFont(), sizeof(lf), &lf);
  EXPECT_EQ(lf.lfHeight, -12);  // 96 * -16 / 120, truncated toward zero

  int oldW, oldH, newW, newH;
  FontMetrics(font_, &oldW, &oldH);
  FontMetrics(frame.scaledFont(), &newW, &newH);
  // The ratios come from the measured fonts and not from 12 / 16, because rounding to whole pixels
  // keeps real glyph sizes from following the height exactly.
  double h = static_cast<double>(newW) / oldW, v = static_cast<double>(newH) / oldH;
  EXPECT_DOUBLE_EQ(frame.record().horizontal, h);
  EXPECT_DOUBLE_EQ(frame.record().vertical, v);
  // If the font had not become smaller, the comparisons below could pass on windows that never
  // moved.
  ASSERT_LT(v, 1.0);
  // Position and size are each cut to whole pixels. With a ratio of 0.75, for instance, the third
  // child's left of 150 would become 112 and its width of 140 would become 105.
  for (size_t i = 0; i < children_.size(); ++i) {
    const RECT& b = before_[i];
    RECT now = Place(children_[i]);
    EXPECT_EQ(now.left, static_cast<int>(b.left * h)) << i;
    EXPECT_EQ(now.top, static_cast<int>(b.top * v)) << i;
    EXPECT_EQ(now.right - now.left, static_cast<int>((b.right - b.left) * h)) << i;
    EXPECT_EQ(now.bottom - now.top, static_cast<int>((b.bottom - b.top) * v)) << i;
    EXPECT_EQ(reinterpret_cast<HFONT>(SendMessageW(children_[i], WM_GETFONT, 0, 0)),
              frame.scaledFont());
  }
  RECT client;
  GetClientRect(frame_, &client);
  EXPECT_EQ(client.right, static_cast<int>(300 * h));
  EXPECT_EQ(client.bottom, static_cast<int>(200 * v));

  // A page scaled to the frame's font: from its own -16 font to the -12 one.
  HWND page = MakeDialog(WS_CHILD, frame_, 200, 100);
  HWND pageChild = CreateWindowExW(0, L"STATIC", L"", WS_CHILD, 40, 40, 100, 20, page, nullptr,
                                   nullptr, nullptr);
  EXPECT_EQ(frame.ScalePage(page), kScaleDone);
  RECT pc;
  GetWindowRect(pageChild, &pc);
  MapWindowPoints(nullptr, page, reinterpret_cast<POINT*>(&pc), 2);
  EXPECT_EQ(pc.left, static_cast<int>(40 * h));
  EXPECT_EQ(pc.bottom - pc.top, static_cast<int>(20 * v));
  frame.DeleteScaledFont();
  EXPECT_EQ(frame.scaledFont(), nullptr);
}

TEST_F(ScaleFixture, TheOwnersMaskChoosesAndCanAbort) {
  OverrideScreenDpiForTesting(120, 120);
  CMaskingScaler frame;
  frame.fontOnly = children_[0];
  ASSERT_EQ(frame.ScaleFrame(frame_), kScaleDone);
  RECT kept = Place(children_[0]);
  EXPECT_TRUE(EqualRect(&kept, &before_[0]));  // only its font was set
  EXPECT_EQ(reinterpret_cast<HFONT>(SendMessageW(children_[0], WM_GETFONT, 0, 0)),
            frame.scaledFont());
  // Children in Z order, then the window itself.
  EXPECT_EQ(frame.asked, (std::vector<HWND>{children_[0], children_[1], children_[2], frame_}));

  CMaskingScaler aborting;
  aborting.abortAt = children_[1];
  EXPECT_EQ(aborting.ScaleFrame(frame_), kScaleAborted);
  EXPECT_EQ(aborting.lastResult(), kScaleAborted);
}

TEST_F(ScaleFixture, RefusedArguments) {
  OverrideScreenDpiForTesting(120, 120);
  ScaleRecord record = {nullptr, nullptr, 1, nullptr, 1};
  HFONT out = nullptr;
  // One argument is wrong at a time: no window, a DPI of 0, no place to return the font, and no
  // font to scale to.
  EXPECT_EQ(ScaleDialogToDpi(nullptr, &out, 96, 3, &record), kScaleBadArguments);
  EXPECT_EQ(ScaleDialogToDpi(frame_, &out, 0, 3, &record), kScaleBadArguments);
  EXPECT_EQ(ScaleDialogToDpi(frame_, nullptr, 96, 3, &record), kScaleBadArguments);
  EXPECT_EQ(ScaleDialogToFont(frame_, 96, 3, nullptr, &record), kScaleBadArguments);
  // A bare static answers WM_GETFONT with null until someone sets a font.
  HWND plain = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr,
                               nullptr);
  EXPECT_EQ(ScaleDialogToDpi(plain, &out, 96, 3, &record), kScaleNoFont);  // no font of its own
  DestroyWindow(plain);
  OverrideScreenDpiForTesting(-1, 120);
  EXPECT_EQ(ScaleDialogToDpi(frame_, &out, 96, 3, &record), kScaleNoFont);
  // Without an owner every window gets the full mask.
  OverrideScreenDpiForTesting(120, 120);
  EXPECT_EQ(ScaleDialogToDpi(frame_, &out, 96, 3, &record), kScaleDone);
  EXPECT_NE(out, nullptr);
  DeleteObject(out);
}

TEST(MemDc, DrawsOffScreenAndCopiesAtTheEnd) {
  platform::ScopedMemoryDc target(CreateCompatibleDC(nullptr));
  HDC screen = GetDC(nullptr);
  // Made from the screen's DC, because a new memory DC holds a monochrome bitmap and one
  // compatible with it could not store the colour checked below.
  platform::ScopedBitmap picture(CreateCompatibleBitmap(screen, 40, 30));
  ReleaseDC(nullptr, screen);
  HGDIOBJ old = SelectObject(target.get(), picture.get());
  RECT clip = {10, 5, 30, 25};
  platform::ScopedRegion region(CreateRectRgnIndirect(&clip));
  SelectClipRgn(target.get(), region.get());
  {
    // The braces end the life of mem, and its destructor does the copy that the last check looks
    // for.
    CMemDC mem(target.get());
    EXPECT_TRUE(mem.offScreen());
    EXPECT_TRUE(EqualRect(&mem.rect(), &clip));
    mem.FillSolidRect(clip, RGB(0, 0, 255));
    EXPECT_NE(GetPixel(target.get(), 15, 10), RGB(0, 0, 255));  // not yet
  }
  EXPECT_EQ(GetPixel(target.get(), 15, 10), RGB(0, 0, 255));
  // Locals are destroyed in reverse order, so the bitmap goes before the DC, and Windows does not
  // delete a bitmap that is still selected into one.
  SelectObject(target.get(), old);
}
