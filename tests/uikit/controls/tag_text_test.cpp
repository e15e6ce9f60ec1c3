// Tag-text mark-up and runs: the grammar, numbers in tags, long plain text, layout and
// wrapping at several widths, hit-testing, drawing read back from a memory DC, hover,
// tips, clicks and listeners, and a listener that clears the view during a click.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "scoped_handle.h"
#include "tag_analysis.h"
#include "tag_host.h"
#include "tag_runs.h"
#include "tag_text_view.h"

namespace {

std::string Narrow(const std::wstring& w) {
  std::string s;
  for (wchar_t c : w) {
    if (c < 0x80) {
      s.push_back(static_cast<char>(c));
    } else {
      char buf[8];
      std::snprintf(buf, sizeof(buf), "\\u%04X", static_cast<unsigned>(c));
      s += buf;
    }
  }
  return s;
}

// One run as text: "text:Done", "break:16", "link:Details>T tip=' x' color=FF/FF".
std::string Describe(IKVisualObject* run) {
  if (auto* s = dynamic_cast<CKStaticText*>(run)) {
    if (s->lineBreak()) {
      return "break:" + std::to_string(s->lineBreak());
    }
    return "text:" + Narrow(s->text());
  }
  if (auto* l = dynamic_cast<CKLinkingText*>(run)) {
    char colors[64];
    std::snprintf(colors, sizeof(colors), " color=%lX/%lX", l->normal().textColor,
                  l->hoverStyle().textColor);
    std::string d = "link:" + Narrow(l->text()) + ">" + Narrow(l->link());
    if (*l->tip()) d += " tip='" + Narrow(l->tip()) + "'";
    return d + colors;
  }
  return "?";
}

std::vector<std::string> Parsed(const wchar_t* markup, RecordingHost* host) {
  CTagTextView* view = CTagTextView::Create(host);
  EXPECT_EQ(CTagAnalysis::Parse(-1, view, markup), 1);
  std::vector<std::string> out;
  for (IKVisualObject* run : view->Runs()) out.push_back(Describe(run));
  view->Clear();
  view->Release();
  return out;
}

using Runs = std::vector<std::string>;

CKStaticText* TextRun(const wchar_t* text) {
  CKStaticText* run = CKStaticText::Create(TestFont(), tagtext::kTransparent, RGB(200, 0, 0));
  EXPECT_TRUE(run->SetText(text, -1));
  return run;
}

CKLinkingText* LinkRun(const wchar_t* text, const wchar_t* link, const wchar_t* tip = nullptr) {
  CKLinkingText::Style normal = {TestFont(), tagtext::kTransparent, 0xA00000};
  CKLinkingText::Style hover = {TestFont(true), tagtext::kTransparent, 0x0000FF};
  CKLinkingText* run = CKLinkingText::Create(normal, hover);
  EXPECT_TRUE(run->SetText(text, -1));
  EXPECT_TRUE(run->SetLink(link, -1));
  if (tip) {
    EXPECT_TRUE(run->SetTip(tip, -1));
  }
  return run;
}

SIZE Extent(const std::wstring& text, const LOGFONTW& lf = TestFont()) {
  platform::ScopedFont font(CreateFontIndirectW(&lf));
  HDC dc = GetDC(nullptr);
  HGDIOBJ old = SelectObject(dc, font.get());
  SIZE s = {0, 0};
  GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &s);
  SelectObject(dc, old);
  ReleaseDC(nullptr, dc);
  return s;
}

// The characters of each fragment.
std::vector<std::wstring> Pieces(const CKRunBase& run) {
  std::vector<std::wstring> out;
  for (const KFragment& f : run.fragments()) {
    if (!f.text) break;
    out.push_back(f.count < 0 ? std::wstring(f.text) : std::wstring(f.text, f.count));
  }
  return out;
}

}  // namespace

// ---- grammar ------------------------------------------------------------------------

TEST(Markup, TableOfInputsAndTheRunsTheyGive) {
  struct Case {
    const wchar_t* markup;
    Runs runs;
  } cases[] = {
      {L"<LINK T><TIP Open the page><CHF 0xFF>Details<>",
       {"link:Details>T tip=' Open the page' color=FF/FF"}},
      {L"Done<LB>Next", {"text:Done", "break:65536", "text:Next"}},
      {L"a<LB 300>b", {"text:a", "break:65536", "text:b"}},
      {L"a<LB 8>b", {"text:a", "break:8", "text:b"}},
      {L"<LB 10><LB 12><LB 255><LB 0><LB x><lb 1>",
       {"break:16", "break:18", "break:255", "break:65536", "break:65536", "break:1"}},
      {L"<TIP x>plain", {"text:plain"}},
      {L"<TIP x>plain<LINK u>go<>", {"text:plain", "link:go>u tip=' x' color=A00000/0"}},
      {L"a<LINK >b", {"text:a"}},
      {L"a<LINK b", {"text:a"}},
      {L"<TIP>after", {}},
      {L"<lInK http://x/>go<>after", {"link:go>http://x/ color=A00000/0", "text:after"}},
      {L"<  LINK   t >x<>", {"link:x>t  color=A00000/0"}},
      {L"<LINK a><LINK b>t<>", {"link:t>b color=A00000/0"}},
      {L"<CHF 0xFF0000><LINK u>x<><CHF><LINK v>y<>",
       {"link:x>u color=FF0000/FF0000", "link:y>v color=FF0000/FF0000"}},
      {L"<CHF 0xFFFFFFFFF><LINK u>x<>", {"link:x>u color=FFFFFFFF/FFFFFFFF"}},
      {L"<unknown a>b<>c", {"text:b", "text:c"}},
      {L"x<", {"text:x"}},
      {L"\u5347\u7EA7<LB>\u5B8C\u6210",
       {"text:\\u5347\\u7EA7", "break:65536", "text:\\u5B8C\\u6210"}},
      {L"<LINK u><TIP t>", {}},  // a pending link without text makes nothing
  };
  for (const Case& c : cases) {
    RecordingHost host;
    EXPECT_EQ(Parsed(c.markup, &host), c.runs) << Narrow(c.markup);
  }
}

TEST(Markup, NumbersInTags) {
  struct Case {
    const wchar_t* text;
    bool read;
    uint32_t value;
    int consumed;
  } cases[] = {
      {L"0", true, 0, 1},
      {L"0x", true, 0, 2},
      {L"x", false, 0, 1},
      {L"+", false, 0, 1},
      {L"-5", false, 0, 0},
      {L"10", true, 16, 2},
      {L"12", true, 18, 2},
      {L"8", true, 8, 1},
      {L"+12", true, 12, 3},
      {L"FF", true, 255, 2},
      {L"0x1F>", true, 31, 4},
      {L"  7", true, 7, 3},
      {L"ff0000", true, 0xFF0000, 6},
      {L"4294967297", true, 1, 10},
      {L"0x100000001", true, 1, 11},
  };
  for (const Case& c : cases) {
    const wchar_t* p = c.text;
    uint32_t v = 12345;
    bool read = CTagAnalysis::ReadNumber(p, c.text + wcslen(c.text), &v);
    EXPECT_EQ(read, c.read) << Narrow(c.text);
    if (read) {
      EXPECT_EQ(v, c.value) << Narrow(c.text);
    }
    EXPECT_EQ(p - c.text, c.consumed) << Narrow(c.text);
  }
}

TEST(Markup, LongPlainTextBecomesRunsOf255) {
  RecordingHost host;
  CTagTextView* view = CTagTextView::Create(&host);
  std::wstring text(600, L'a');
  CTagAnalysis::Parse(-1, view, text.c_str());
  std::vector<size_t> lengths;
  for (IKVisualObject* run : view->Runs())
    lengths.push_back(wcslen(dynamic_cast<CKStaticText*>(run)->text()));
  EXPECT_EQ(lengths, (std::vector<size_t>{255, 255, 90}));
  view->Clear();

  // A surrogate pair at the cut moves whole into the next run.
  std::wstring pair = std::wstring(254, L'a') + L"\U00020000" + L"b";
  CTagAnalysis::Parse(-1, view, pair.c_str());
  lengths.clear();
  for (IKVisualObject* run : view->Runs())
    lengths.push_back(wcslen(dynamic_cast<CKStaticText*>(run)->text()));
  EXPECT_EQ(lengths, (std::vector<size_t>{254, 3}));
  view->Clear();

  // Link texts keep their limit: a 256-character link text makes no run.
  std::wstring longLink = L"<LINK u>" + std::wstring(256, L'z') + L"<>tail";
  CTagAnalysis::Parse(-1, view, longLink.c_str());
  ASSERT_EQ(view->Runs().size(), 1u);
  EXPECT_EQ(Describe(view->Runs()[0]), "text:tail");
  view->Clear();
  view->Release();
}

TEST(Markup, ViewWithoutOwnerTakesNoLinkRuns) {
  CTagTextView* view = CTagTextView::Create(nullptr);
  CTagAnalysis::Parse(-1, view, L"a<LINK u>b<>c");
  EXPECT_EQ(view->Runs().size(), 2u);
  EXPECT_FALSE(view->AddLinkRun(1, L"x", 1, L"u", 0, nullptr));
  EXPECT_EQ(view->InvalidateRect(TRUE, nullptr), E_FAIL);
  view->Clear();
  view->Release();
}

TEST(RunText, HoldsAtMost255CharactersInBlocksOf16) {
  tagtext::RunText t;
  EXPECT_TRUE(t.Set(L"abc", -1));
  EXPECT_EQ(t.capacity(), 32);  // (3 + 31) rounded down to 16
  EXPECT_TRUE(t.Set(std::wstring(29, L'x').c_str(), -1));
  EXPECT_EQ(t.capacity(), 32);  // 29 + 2 < 32: kept
  EXPECT_TRUE(t.Set(std::wstring(30, L'x').c_str(), -1));
  EXPECT_EQ(t.capacity(), 48);
  EXPECT_TRUE(t.Set(std::wstring(255, L'y').c_str(), -1));
  EXPECT_FALSE(t.Set(std::wstring(256, L'z').c_str(), -1));
  EXPECT_EQ(t.length(), 255);  // unchanged by the refusal
  EXPECT_EQ(t.c_str()[0], L'y');
}

TEST(Tips, CutAtACharacterBoundaryIn259Bytes) {
  struct Case {
    std::wstring text;
    size_t bytes;
  } cases[] = {
      {std::wstring(300, L'a'), 259},
      {std::wstring(200, L'\u4E2D'), 258},  // 129 characters of 2 bytes
      {L"a" + std::wstring(200, L'\u4E2D'), 259},
      {L"\u5347\u7EA7", 4},
  };
  for (const Case& c : cases) {
    std::string b = tagtext::TipBytes(c.text.c_str(), 936);
    EXPECT_EQ(b.size(), c.bytes);
    int back = MultiByteToWideChar(936, MB_ERR_INVALID_CHARS, b.data(), static_cast<int>(b.size()),
                                   nullptr, 0);
    ASSERT_GT(back, 0);  // no lone lead byte at the end
    std::wstring round(static_cast<size_t>(back), L'\0');
    MultiByteToWideChar(936, 0, b.data(), static_cast<int>(b.size()), &round[0], back);
    EXPECT_EQ(c.text.compare(0, round.size(), round), 0);  // a prefix of the tip
  }
}

// ---- layout -------------------------------------------------------------------------

TEST(Layout, NarrowBoundsKeepEveryCharacter) {
  KComRef<CKStaticText> run =
      KComRef<CKStaticText>::Adopt(TextRun(std::wstring(100, L'W').c_str()));
  RECT bounds = {0, 0, 32, 0};
  POINT next = {0, 0};
  ASSERT_EQ(run->Layout(0, 0, &next, &bounds), S_OK);
  std::vector<std::wstring> pieces = Pieces(*run);
  std::wstring joined;
  for (const std::wstring& p : pieces) joined += p;
  EXPECT_EQ(joined, std::wstring(100, L'W'));
  ASSERT_FALSE(pieces.empty());
  size_t used = pieces.size();
  EXPECT_EQ(run->fragments()[used - 1].count, -1);
  EXPECT_GT(used, 3u);  // more than the first guess of records
}

TEST(Layout, WrapsAtAnyCharacterAtSeveralWidths) {
  const std::wstring text = L"\u5347\u7EA7\u7A0B\u5E8F update \u6B63\u5728\u4E0B\u8F7D files";
  const int height = Extent(L"\u5347").cy;
  for (int width : {32, 45, 80, 160, 1000}) {
    KComRef<CKStaticText> run = KComRef<CKStaticText>::Adopt(TextRun(text.c_str()));
    RECT bounds = {10, 5, 10 + width, 9};
    POINT next = {0, 0};
    ASSERT_EQ(run->Layout(10, 5, &next, &bounds), S_OK) << width;
    std::vector<std::wstring> pieces = Pieces(*run);
    std::wstring joined;
    for (const std::wstring& p : pieces) joined += p;
    EXPECT_EQ(joined, text) << width;
    LONG lastTop = -1;
    for (size_t i = 0; i < pieces.size(); ++i) {
      const KFragment& f = run->fragments()[i];
      EXPECT_GT(f.rect.top, lastTop) << width;  // one fragment per line after the first
      lastTop = f.rect.top;
      EXPECT_EQ(f.rect.left, 11) << width;  // every line starts at the left bound + margin
      EXPECT_EQ(f.rect.right - f.rect.left, Extent(pieces[i]).cx) << width;
      EXPECT_EQ(f.rect.bottom - f.rect.top, height) << width;
      bool last = i + 1 == pieces.size();
      if (!last && pieces[i].size() > 1) {
        EXPECT_LT(2 + Extent(pieces[i]).cx, width) << width;  // the text rule: < room
        EXPECT_GE(2 + Extent(pieces[i] + pieces[i + 1][0]).cx, width) << width;
      }
    }
    EXPECT_EQ(bounds.bottom, run->fragments()[pieces.size() - 1].rect.bottom + 1) << width;
    RECT r;
    run->GetRect(&r);
    EXPECT_EQ(r.top, 6);
    EXPECT_EQ(next.x, bounds.left + 2 + Extent(pieces.back()).cx);
    if (width == 1000) {
      EXPECT_EQ(pieces.size(), 1u);
    }
  }
}

TEST(Layout, TheLinkRuleKeepsAnExactFitAndTheTextRuleDoesNot) {
  const std::wstring head = L"abcdefgh", text = L"abcdefgh tail";
  int room = 2 + Extent(head, TestFont(true)).cx;
  ASSERT_GE(room, 32);
  KComRef<CKLinkingText> link = KComRef<CKLinkingText>::Adopt(LinkRun(text.c_str(), L"u"));
  RECT bounds = {0, 0, room, 0};
  POINT next;
  ASSERT_EQ(link->Layout(0, 0, &next, &bounds), S_OK);
  EXPECT_EQ(Pieces(*link)[0], head);

  room = 2 + Extent(head).cx;
  KComRef<CKStaticText> plain = KComRef<CKStaticText>::Adopt(TextRun(text.c_str()));
  RECT plainBounds = {0, 0, room, 0};
  ASSERT_EQ(plain->Layout(0, 0, &next, &plainBounds), S_OK);
  EXPECT_EQ(Pieces(*plain)[0], L"abcdefg");
}

TEST(Layout, RefusalsAndLineStarts) {
  KComRef<CKStaticText> run = KComRef<CKStaticText>::Adopt(TextRun(L"\u5347\u7EA7"));
  RECT narrow = {0, 0, 31, 0};
  POINT next = {-1, -1};
  EXPECT_EQ(run->Layout(0, 0, &next, &narrow), E_NOTIMPL);  // below 32 pixels
  EXPECT_TRUE(Pieces(*run).empty());
  BOOL hit = TRUE;
  EXPECT_EQ(run->HitTest(2, 2, &hit), S_OK);
  EXPECT_FALSE(hit);
  EXPECT_EQ(run->Layout(0, 0, nullptr, &narrow), E_NOTIMPL);

  // No room left on the line: the run starts on the next one.
  RECT bounds = {0, 0, 100, 20};
  ASSERT_EQ(run->Layout(99, 4, &next, &bounds), S_OK);
  ASSERT_EQ(Pieces(*run).size(), 1u);
  EXPECT_EQ(run->fragments()[0].rect.left, 1);
  EXPECT_EQ(run->fragments()[0].rect.top, 21);

  // A wide layout after a narrow one keeps no fragment of the old one.
  KComRef<CKStaticText> again =
      KComRef<CKStaticText>::Adopt(TextRun(std::wstring(40, L'W').c_str()));
  RECT tight = {0, 0, 32, 0};
  again->Layout(0, 0, &next, &tight);
  ASSERT_GT(Pieces(*again).size(), 5u);
  RECT lastLine = again->fragments()[Pieces(*again).size() - 1].rect;
  RECT wide = {0, 0, 2000, 0};
  again->Layout(0, 0, &next, &wide);
  EXPECT_EQ(Pieces(*again).size(), 1u);
  EXPECT_EQ(again->HitTest(lastLine.left + 1, lastLine.top + 1, &hit), S_OK);
  EXPECT_FALSE(hit);
}

TEST(Layout, LineBreaksMoveToTheNextLine) {
  struct Case {
    int value;
    int y;
  } cases[] = {{tagtext::kPlainLineBreak, 30}, {8, 38}, {255, 285}};
  for (const Case& c : cases) {
    KComRef<CKStaticText> br = KComRef<CKStaticText>::Adopt(
        CKStaticText::Create(TestFont(), tagtext::kTransparent, 0, c.value));
    RECT bounds = {5, 0, 200, 30};
    POINT next = {0, 0};
    EXPECT_EQ(br->Layout(77, 12, &next, &bounds), S_OK);
    EXPECT_EQ(next.x, 5);
    EXPECT_EQ(next.y, c.y);
    EXPECT_EQ(br->Layout(77, 12, nullptr, &bounds), E_FAIL);
  }
}

TEST(Layout, ViewRunsFollowEachOtherAndShareTheLine) {
  RecordingHost host;
  CTagTextView* view = CTagTextView::Create(&host);
  view->SetTextFont(TestFont());
  view->SetLinkFont(TestFont(true));
  CTagAnalysis::Parse(-1, view, L"\u6587\u4EF6 <LINK u>\u8BE6\u7EC6<>!<LB>next");
  RECT bounds = {24, 2, 400, 4};
  POINT next;
  ASSERT_EQ(view->Layout(24, 2, &next, &bounds), S_OK);
  std::vector<IKVisualObject*> runs = view->Runs();
  ASSERT_EQ(runs.size(), 5u);
  RECT a, b, c, d;
  runs[0]->GetRect(&a);
  runs[1]->GetRect(&b);
  runs[2]->GetRect(&c);
  runs[4]->GetRect(&d);
  EXPECT_EQ(a.left, 25);
  EXPECT_EQ(b.left, a.right + 2);  // each run starts where the previous ended
  EXPECT_EQ(c.left, b.right + 2);
  EXPECT_EQ(b.top, a.top);
  EXPECT_EQ(d.left, 25);
  EXPECT_GE(d.top, a.bottom);
  RECT viewRect;
  view->GetRect(&viewRect);
  EXPECT_EQ(viewRect.bottom, d.bottom + 1);
  EXPECT_EQ(viewRect.left, 24);
  view->Clear();
  view->Release();
}

// ---- hit-testing and drawing --------------------------------------------------------

TEST(HitTest, InsideAFragmentOnlyAndMissingOutParameters) {
  KComRef<CKStaticText> run = KComRef<CKStaticText>::Adopt(
      TextRun(L"\u5347\u7EA7\u7A0B\u5E8F\u6B63\u5728\u4E0B\u8F7D\u6587"));
  RECT bounds = {0, 0, 32, 0};  // two of these characters to a line
  POINT next;
  ASSERT_EQ(run->Layout(0, 0, &next, &bounds), S_OK);
  ASSERT_GE(Pieces(*run).size(), 3u);
  const KFragment& first = run->fragments()[0];
  const KFragment& last = run->fragments()[Pieces(*run).size() - 1];
  // The last character is always taken, so the last line is the widest here.
  ASSERT_GT(last.rect.right, first.rect.right + 2);
  struct Case {
    int x, y;
    BOOL hit;
  } cases[] = {
      {first.rect.left, first.rect.top, TRUE},
      {first.rect.right - 1, first.rect.bottom - 1, TRUE},
      {first.rect.right, first.rect.top, FALSE},          // right edge is outside
      {first.rect.right + 1, first.rect.top + 1, FALSE},  // in the bounding box, in no fragment
      {last.rect.right - 1, last.rect.top, TRUE},
      {0, 0, FALSE},  // the margin
  };
  for (const Case& c : cases) {
    BOOL hit = !c.hit;
    EXPECT_EQ(run->HitTest(c.x, c.y, &hit), S_OK);
    EXPECT_EQ(hit, c.hit) << c.x << "," << c.y;
  }
  EXPECT_EQ(run->HitTest(1, 1, nullptr), E_FAIL);
  KComRef<CKLinkingText> link = KComRef<CKLinkingText>::Adopt(LinkRun(L"x", L"u"));
  EXPECT_EQ(link->HitTest(1, 1, nullptr), E_NOTIMPL);
}

namespace {

// A white 200 x 60 picture to draw into and read back.
struct Canvas {
  platform::ScopedMemoryDc dc{CreateCompatibleDC(nullptr)};
  platform::ScopedBitmap bitmap;
  HGDIOBJ old = nullptr;
  Canvas() {
    HDC screen = GetDC(nullptr);
    bitmap.reset(CreateCompatibleBitmap(screen, 200, 60));
    ReleaseDC(nullptr, screen);
    old = SelectObject(dc.get(), bitmap.get());
    RECT all = {0, 0, 200, 60};
    FillRect(dc.get(), &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  }
  ~Canvas() { SelectObject(dc.get(), old); }
  int Count(COLORREF color, const RECT& area) const {
    int n = 0;
    for (int y = area.top; y < area.bottom; ++y)
      for (int x = area.left; x < area.right; ++x) n += GetPixel(dc.get(), x, y) == color;
    return n;
  }
};

}  // namespace

TEST(Draw, TextLandsInsideItsFragmentsInItsColour) {
  KComRef<CKStaticText> run = KComRef<CKStaticText>::Adopt(TextRun(L"\u5347\u7EA7 OK"));
  RECT bounds = {0, 0, 200, 0};
  POINT next;
  ASSERT_EQ(run->Layout(10, 10, &next, &bounds), S_OK);
  Canvas canvas;
  RECT all = {0, 0, 200, 60};
  EXPECT_EQ(run->Draw(canvas.dc.get(), &all), S_OK);
  RECT r;
  run->GetRect(&r);
  EXPECT_GT(canvas.Count(RGB(200, 0, 0), r), 10);
  int everywhere = canvas.Count(RGB(200, 0, 0), all);
  EXPECT_EQ(everywhere, canvas.Count(RGB(200, 0, 0), r));  // nothing outside the run

  Canvas untouched;
  RECT elsewhere = {150, 40, 200, 60};
  EXPECT_EQ(run->Draw(untouched.dc.get(), &elsewhere), S_OK);
  EXPECT_EQ(untouched.Count(RGB(200, 0, 0), all), 0);  // outside the update rectangle
}

TEST(Draw, AnAmpersandIsDrawnAsMeasured) {
  // With prefix processing the "&" would vanish and the text would end short of the
  // measured width.
  KComRef<CKStaticText> run = KComRef<CKStaticText>::Adopt(TextRun(L"A&&&&&&&&&&&&&&&&&&"));
  RECT bounds = {0, 0, 200, 0};
  POINT next;
  ASSERT_EQ(run->Layout(0, 0, &next, &bounds), S_OK);
  Canvas canvas;
  run->Draw(canvas.dc.get(), nullptr);
  RECT r;
  run->GetRect(&r);
  RECT tail = {r.right - (r.right - r.left) / 4, r.top, r.right, r.bottom};
  EXPECT_GT(canvas.Count(RGB(200, 0, 0), tail), 0);
}

// ---- link events --------------------------------------------------------------------

class LinkEvents : public ::testing::Test {
 protected:
  void SetUp() override {
    view_ = CTagTextView::Create(&host_);
    view_->SetTextFont(TestFont());
    view_->SetLinkFont(TestFont(true));
    view_->SetLinkHoverColor(0x0000FF);
    CTagAnalysis::Parse(-1, view_,
                        L"go <TIP \u6253\u5F00\u4E3B\u9875><LINK http://h/>\u4E3B\u9875<> end");
    RECT bounds = {0, 0, 300, 0};
    POINT next;
    ASSERT_EQ(view_->Layout(0, 0, &next, &bounds), S_OK);
    link_ = dynamic_cast<CKLinkingText*>(view_->Runs()[1]);
    ASSERT_NE(link_, nullptr);
    link_->GetRect(&linkRect_);
  }
  void TearDown() override {
    if (view_) {
      view_->Clear();
      view_->Release();
    }
  }
  KEvent At(int kind, int keys = 0) {
    return KEvent{kind, 0, 0, 0, linkRect_.left + 2, linkRect_.top + 2, keys};
  }
  RecordingHost host_;
  CTagTextView* view_ = nullptr;
  CKLinkingText* link_ = nullptr;
  RECT linkRect_ = {0, 0, 0, 0};
};

TEST_F(LinkEvents, HoverEntersOnceShowsTheTipAndLeaves) {
  KEvent move = At(kEventMouseMove);
  EXPECT_EQ(view_->DispatchEvent(&move), S_OK);
  EXPECT_TRUE(link_->hover());
  EXPECT_EQ(view_->hoverRun(), static_cast<IKVisualObject*>(link_));
  ASSERT_EQ(host_.tips.size(), 1u);
  std::string expected = tagtext::TipBytes(L" \u6253\u5F00\u4E3B\u9875", CP_ACP);
  EXPECT_EQ(host_.tips[0].text, expected);  // the blank after TIP belongs to the tip
  EXPECT_EQ(host_.tips[0].length, static_cast<int>(expected.size()) + 1);
  EXPECT_EQ(host_.tips[0].at.x, move.x + 16);
  EXPECT_EQ(host_.tips[0].at.y, move.y + 16);
  EXPECT_EQ(host_.tips[0].run, static_cast<IKVisualObject*>(link_));
  EXPECT_EQ(host_.invalidations, 1);  // entering repainted once
  EXPECT_TRUE(host_.lastUpdateNow);
  EXPECT_EQ(host_.lastInvalid.left, linkRect_.left);

  KEvent again = At(kEventMouseMove);
  view_->DispatchEvent(&again);
  EXPECT_EQ(host_.invalidations, 1);  // entering twice repaints once
  EXPECT_EQ(host_.tips.size(), 2u);

  KEvent away = {kEventMouseMove, 0, 0, 0, 299, 50, 0};
  view_->DispatchEvent(&away);
  EXPECT_FALSE(link_->hover());
  EXPECT_EQ(view_->hoverRun(), nullptr);
  EXPECT_EQ(host_.invalidations, 2);
  KEvent none = {0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(view_->DispatchEvent(&none), E_FAIL);
  EXPECT_EQ(view_->DispatchEvent(nullptr), E_FAIL);
}

TEST_F(LinkEvents, ALinkWithoutTipShowsItsTarget) {
  KComRef<CKLinkingText> bare = KComRef<CKLinkingText>::Adopt(LinkRun(L"x", L"http://t/"));
  ASSERT_EQ(bare->SetContainer(static_cast<IKObjectContainer*>(view_)), S_OK);
  KEvent move = {kEventMouseMove, 0, 0, 0, 3, 4, 0};
  bare->HandleEvent(&move);
  ASSERT_EQ(host_.tips.size(), 1u);
  EXPECT_EQ(host_.tips[0].text, "http://t/");
  EXPECT_EQ(bare->SetContainer(nullptr), E_FAIL);
  IUnknown* container = reinterpret_cast<IUnknown*>(1);
  EXPECT_EQ(bare->GetContainer(&container), E_FAIL);
  EXPECT_EQ(container, nullptr);
}

TEST_F(LinkEvents, ClicksMarkVisitedAndReachTheOwner) {
  struct Case {
    int kind;
    bool visited;
  } cases[] = {{kEventMClick, false}, {kEventLClick, true}, {kEventRClick, true}};
  for (const Case& c : cases) {
    KComRef<CKLinkingText> fresh = KComRef<CKLinkingText>::Adopt(LinkRun(L"x", L"u"));
    RecordingHost owner;
    KListenerNode* node = nullptr;
    ASSERT_EQ(fresh->AddListener(kEventLClick, kEventRClick, &owner, fresh.get(), &node), S_OK);
    KEvent click = {c.kind, 0, 0, 0, 1, 1, MK_SHIFT};
    EXPECT_EQ(fresh->HandleEvent(&click), S_OK);
    EXPECT_EQ(fresh->visited(), c.visited);
    EXPECT_EQ(fresh->normal().textColor, c.visited ? 0xFF0000u : 0xA00000u);
    ASSERT_EQ(owner.heard.size(), 1u);
    EXPECT_EQ(owner.heard[0].cookie, fresh.get());
    EXPECT_EQ(owner.heard[0].kind, c.kind);
    EXPECT_EQ(click.handled, 1);
    EXPECT_EQ(fresh->RemoveListener(node), S_OK);
    EXPECT_EQ(fresh->RemoveListener(node), E_FAIL);
  }
  KEvent outOfRange = At(kEventLButtonDown);
  link_->HandleEvent(&outOfRange);
  EXPECT_TRUE(host_.heard.empty());  // the view's owner listens to 15-17 only
  EXPECT_EQ(link_->HandleEvent(nullptr), E_FAIL);
}

TEST_F(LinkEvents, AListenerThatClearsTheViewDuringAClick) {
  // A second listener beside the owner; both must be called once although the first
  // one called (the most recently added) clears the view, which removes the owner's node.
  RecordingHost second;
  ASSERT_EQ(link_->AddListener(kEventLClick, kEventRClick, &second, link_, nullptr), S_OK);
  EXPECT_EQ(link_->listenerCount(), 2u);
  second.onEvent = [this] { view_->Clear(); };
  link_->AddRef();  // the test's own reference, to look at the run afterwards
  KEvent click = At(kEventLClick);
  EXPECT_EQ(link_->HandleEvent(&click), S_OK);
  EXPECT_EQ(second.heard.size(), 1u);
  EXPECT_EQ(host_.heard.size(), 1u);
  EXPECT_TRUE(view_->Runs().empty());
  EXPECT_EQ(link_->listenerCount(), 1u);  // the second one is its adder's to remove
  EXPECT_EQ(link_->Release(), 0u);        // the last reference: the run goes now
  EXPECT_EQ(second.refs, 1);              // every reference taken for the call was given back
  EXPECT_EQ(host_.refs, 1);
}

TEST(Reference, CountingAndInterfaces) {
  KComRef<CKLinkingText> link = KComRef<CKLinkingText>::Adopt(LinkRun(L"x", L"u"));
  void* p = reinterpret_cast<void*>(1);
  EXPECT_EQ(link->QueryInterface(IID_IKObjectContainer, &p), E_NOINTERFACE);
  EXPECT_EQ(p, nullptr);
  IKEventHandler* handler = nullptr;
  ASSERT_EQ(link->QueryInterface(IID_IKEventHandler, reinterpret_cast<void**>(&handler)), S_OK);
  EXPECT_EQ(handler->AddRef(), 3u);
  EXPECT_EQ(handler->Release(), 2u);
  handler->Release();
  IUnknown* a = nullptr;
  IUnknown* b = nullptr;
  link->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&a));
  static_cast<IKObjectSite*>(link.get())
      ->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&b));
  EXPECT_EQ(a, b);  // one identity
  a->Release();
  b->Release();
  CLSID id;
  link->GetClassID(&id);
  EXPECT_TRUE(IsEqualCLSID(id, CLSID_KLinkingText));
  KComRef<CKStaticText> text = KComRef<CKStaticText>::Adopt(TextRun(L"x"));
  text->GetClassID(&id);
  EXPECT_TRUE(IsEqualCLSID(id, CLSID_KStaticText));
  EXPECT_EQ(text->QueryInterface(IID_IKEventHandler, &p), E_NOINTERFACE);
}
