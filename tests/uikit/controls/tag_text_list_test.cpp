// The updater's row list in a real window: rows from mark-up, their height, what they
// draw (read back from the screen), clicks made from real button messages, the click
// message, tips, the hand cursor, leaving the list, and a row deleted during its click.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include <string>

#include "control_host.h"
#include "tag_host.h"
#include "tag_runs.h"
#include "tag_text_list.h"

namespace {

const DWORD kTemplateStyle = 0x50A31169;  // what the update page's template gives list 1070

class RowList : public ::testing::Test {
 protected:
  void SetUp() override {
    host_ = &CControlHost::Shared();
    host_->clicks.clear();
    host_->onClick = nullptr;
    RECT r = {10, 10, 410, 310};
    HWND raw = CreateWindowExW(WS_EX_CLIENTEDGE, L"LISTBOX", L"", kTemplateStyle & ~LBS_MULTIPLESEL,
                               r.left, r.top, r.right - r.left, r.bottom - r.top, *host_,
                               reinterpret_cast<HMENU>(1070), nullptr, nullptr);
    ASSERT_NE(raw, nullptr);
    ASSERT_TRUE(list_.SubclassWindow(raw));
    list_.SetRowFont(TestFont());
    list_.SetBackgroundColor(0xFFE1CC);
    list_.SetHandCursor(LoadCursorW(nullptr, IDC_HAND));
  }
  void TearDown() override {
    if (list_.IsWindow()) list_.DestroyWindow();
  }

  // The client point in the middle of a run of a row.
  POINT PointOn(int row, size_t run) {
    RECT item, r;
    list_.GetItemRect(row, &item);
    list_.RowView(row)->Runs()[run]->GetRect(&r);
    return {item.left + (r.left + r.right) / 2, item.top + (r.top + r.bottom) / 2};
  }
  // A point on empty space of a row, right of everything it holds.
  POINT EmptyOn(int row) {
    RECT item;
    list_.GetItemRect(row, &item);
    return {item.right - 3, item.top + 3};
  }
  void Send(UINT msg, POINT p, WPARAM keys = 0) {
    list_.SendMessage(msg, keys, MAKELPARAM(p.x, p.y));
  }

  CControlHost* host_ = nullptr;
  CTagTextList list_;
};

}  // namespace

TEST_F(RowList, RowsAreAddedFromMarkupWithTheirHeights) {
  EXPECT_EQ(list_.AddTagText(L"", 0, 0), -1);
  EXPECT_EQ(list_.AddTagText(nullptr, 0, 0), -1);
  EXPECT_EQ(list_.AddTagText(L"\u5347\u7EA7\u5B8C\u6210", -1, 0x1000000), 0);
  EXPECT_EQ(list_.AddTagText(L"<>", -1, 0), 1);  // no runs at all
  EXPECT_EQ(list_.AddTagText(L"a<LB>b<LB>c", -1, 0), 2);
  int one = static_cast<int>(list_.SendMessage(LB_GETITEMHEIGHT, 0));
  EXPECT_GE(one, 18);
  EXPECT_LE(one, 24);  // about 20 for one 12-pixel line
  EXPECT_EQ(list_.SendMessage(LB_GETITEMHEIGHT, 1), 18);
  EXPECT_GT(list_.SendMessage(LB_GETITEMHEIGHT, 2), 2 * one);
  EXPECT_EQ(list_.RowView(0)->textColor(), 0u);  // 0x1000000 or more keeps the default
  EXPECT_EQ(list_.GetStyle() & CTagTextList::kListStyles, CTagTextList::kListStyles);
}

TEST_F(RowList, ColourAndIconIndexAreTakenOnlyInRange) {
  HIMAGELIST images = ImageList_Create(16, 16, ILC_COLOR24 | ILC_MASK, 2, 0);
  HICON icon = LoadIconW(nullptr, IDI_INFORMATION);
  ImageList_AddIcon(images, icon);
  ImageList_AddIcon(images, icon);
  list_.SetImageList(images);  // destroyed with the list's window
  struct Case {
    int icon;
    int expected;
  } cases[] = {{-1, -1}, {0, 0}, {1, 1}, {2, -1}, {99, -1}};
  for (const Case& c : cases) {
    int row = list_.AddTagText(L"x", c.icon, RGB(1, 2, 3));
    ASSERT_GE(row, 0);
    EXPECT_EQ(list_.RowView(row)->iconIndex(), c.expected) << c.icon;
    EXPECT_EQ(list_.RowView(row)->textColor(), RGB(1, 2, 3));
  }
}

TEST_F(RowList, ATooNarrowListLeavesNoRow) {
  CTagTextList narrow;
  RECT r = {0, 0, 50, 100};
  ASSERT_TRUE(narrow.Create(WS_CHILD | WS_VISIBLE, r, *host_, 1071));
  EXPECT_EQ(narrow.AddTagText(L"\u5347\u7EA7", -1, 0), -2);
  EXPECT_EQ(narrow.GetCount(), 0);
  narrow.DestroyWindow();
}

TEST_F(RowList, RowsDrawTheirBackgroundTextAndIcon) {
  HIMAGELIST images = ImageList_Create(16, 16, ILC_COLOR24, 1, 0);
  HDC screen = GetDC(nullptr);
  HBITMAP green = CreateCompatibleBitmap(screen, 16, 16);
  ReleaseDC(nullptr, screen);
  {
    platform::ScopedMemoryDc dc(CreateCompatibleDC(nullptr));
    HGDIOBJ old = SelectObject(dc.get(), green);
    RECT all = {0, 0, 16, 16};
    HBRUSH brush = CreateSolidBrush(RGB(0, 160, 0));
    FillRect(dc.get(), &all, brush);
    DeleteObject(brush);
    SelectObject(dc.get(), old);
  }
  ImageList_Add(images, green, nullptr);
  DeleteObject(green);
  list_.SetImageList(images);
  ASSERT_EQ(
      list_.AddTagText(L"\u6B63\u5728\u4E0B\u8F7D <CHF 0xC80000><LINK http://a/>\u8BE6\u7EC6<>", 0,
                       RGB(200, 0, 0)),
      0);
  RECT item;
  list_.GetItemRect(0, &item);
  EXPECT_EQ(PixelOf(list_, item.right - 2, item.top + 1), 0xFFE1CCu);  // the row background
  EXPECT_EQ(PixelOf(list_, item.left + 6 + 8, item.top + 1 + 8), RGB(0, 160, 0));  // the icon
  RECT text, link;
  list_.RowView(0)->Runs()[0]->GetRect(&text);
  list_.RowView(0)->Runs()[1]->GetRect(&link);
  OffsetRect(&text, item.left, item.top);
  OffsetRect(&link, item.left, item.top);
  EXPECT_GT(CountColor(list_, text, RGB(200, 0, 0)), 10);
  EXPECT_GT(CountColor(list_, link, 0xC80000), 5);  // the CHF colour
  EXPECT_EQ(CountColor(list_, text, 0xC80000), 0);
}

TEST_F(RowList, PressAndReleaseOnALinkSendsOneClick) {
  ASSERT_EQ(list_.AddTagText(L"<LINK http://a/>A<> and <LINK http://b/>B<>", -1, 0), 0);
  POINT a = PointOn(0, 0), b = PointOn(0, 2), empty = EmptyOn(0);
  struct Case {
    UINT down, up;
    WPARAM keys;
    WPARAM button;
  } cases[] = {
      {WM_LBUTTONDOWN, WM_LBUTTONUP, 0, 1},           {WM_LBUTTONDOWN, WM_LBUTTONUP, MK_SHIFT, 5},
      {WM_RBUTTONDOWN, WM_RBUTTONUP, 0, 2},           {WM_RBUTTONDOWN, WM_RBUTTONUP, MK_SHIFT, 6},
      {WM_RBUTTONDOWN, WM_RBUTTONUP, MK_CONTROL, 10}, {WM_MBUTTONDOWN, WM_MBUTTONUP, 0, 16},
  };
  for (const Case& c : cases) {
    host_->clicks.clear();
    Send(c.down, a, c.keys);
    Send(c.up, a, c.keys);
    ASSERT_EQ(host_->clicks.size(), 1u) << c.button;
    EXPECT_EQ(host_->clicks[0].button, c.button);
    EXPECT_EQ(host_->clicks[0].link, L"http://a/");
  }
  struct Sequence {
    const char* name;
    std::vector<std::pair<UINT, POINT>> steps;
    size_t clicks;
  } sequences[] = {
      {"down A, up B", {{WM_LBUTTONDOWN, a}, {WM_LBUTTONUP, b}}, 0},
      {"down A, up empty, down empty, up A",
       {{WM_LBUTTONDOWN, a}, {WM_LBUTTONUP, empty}, {WM_LBUTTONDOWN, empty}, {WM_LBUTTONUP, a}},
       0},
      {"down A, up B, up A", {{WM_LBUTTONDOWN, a}, {WM_LBUTTONUP, b}, {WM_LBUTTONUP, a}}, 0},
      {"down A, down empty, up A",
       {{WM_LBUTTONDOWN, a}, {WM_LBUTTONDOWN, empty}, {WM_LBUTTONUP, a}},
       0},
      {"down B, down A, up A", {{WM_LBUTTONDOWN, b}, {WM_LBUTTONDOWN, a}, {WM_LBUTTONUP, a}}, 1},
      {"right down A, left up A",
       {{WM_RBUTTONDOWN, a}, {WM_LBUTTONUP, a}, {WM_RBUTTONUP, empty}},
       0},
  };
  for (const Sequence& s : sequences) {
    host_->clicks.clear();
    for (const auto& step : s.steps) Send(step.first, step.second);
    EXPECT_EQ(host_->clicks.size(), s.clicks) << s.name;
    for (int button = 0; button < 3; ++button)
      EXPECT_EQ(list_.pressedRun(button), nullptr) << s.name;
  }
  auto* linkA = dynamic_cast<CKLinkingText*>(list_.RowView(0)->Runs()[0]);
  EXPECT_TRUE(linkA->visited());
  EXPECT_EQ(linkA->normal().textColor, 0xFF0000u);
}

TEST_F(RowList, AButtonDownOnEmptyRowSpaceReachesTheListBoxAndOnALinkItDoesNot) {
  ASSERT_EQ(list_.AddTagText(L"row zero", -1, 0), 0);
  ASSERT_EQ(list_.AddTagText(L"<LINK http://a/>link<>", -1, 0), 1);
  list_.SetCurSel(-1);
  Send(WM_LBUTTONDOWN, PointOn(1, 0), MK_LBUTTON);
  Send(WM_LBUTTONUP, PointOn(1, 0));
  EXPECT_EQ(list_.GetCurSel(), -1);  // consumed on the link
  Send(WM_LBUTTONDOWN, EmptyOn(1), MK_LBUTTON);
  Send(WM_LBUTTONUP, EmptyOn(1));
  EXPECT_EQ(list_.GetCurSel(), 1);  // the list box selected the row
  // Plain text is a run too, but nothing listens to it: its press is consumed, its
  // release goes on to the list box.
  Send(WM_LBUTTONDOWN, PointOn(0, 0), MK_LBUTTON);
  Send(WM_LBUTTONUP, PointOn(0, 0));
  EXPECT_EQ(list_.GetCurSel(), 1);
  EXPECT_TRUE(host_->clicks.size() == 1u);
}

TEST_F(RowList, TipsFollowTheMouseAndTheHandShowsOverLinks) {
  // Tips travel in the ANSI code page: Latin letters survive a Western or a Chinese one.
  ASSERT_EQ(list_.AddTagText(L"text <TIP Open page><LINK http://a/>\u8BE6\u7EC6<>", -1, 0), 0);
  POINT link = PointOn(0, 1), text = PointOn(0, 0);
  Send(WM_MOUSEMOVE, link);
  EXPECT_TRUE(list_.mouseInside());
  ASSERT_NE(list_.tipRun(), nullptr);
  EXPECT_EQ(list_.tipRun(), list_.RowView(0)->Runs()[1]);
  auto* run = dynamic_cast<CKLinkingText*>(list_.tipRun());
  EXPECT_TRUE(run->hover());
  wchar_t buf[80] = {};
  TOOLINFOW ti = {};
  ti.cbSize = TTTOOLINFOW_V2_SIZE;
  ti.hwnd = list_;
  ti.uId = 0;
  ti.lpszText = buf;
  SendMessageW(list_.tooltip(), TTM_GETTEXTW, 80, reinterpret_cast<LPARAM>(&ti));
  EXPECT_EQ(std::wstring(buf), L" Open page");
  EXPECT_EQ(SendMessageW(list_.tooltip(), TTM_GETTOOLCOUNT, 0, 0), 1);

  // The cursor over the link: hand; over plain text: not, and the tip is let go.
  POINT screen = link;
  ClientToScreen(list_, &screen);
  SetCursorPos(screen.x, screen.y);
  EXPECT_EQ(list_.SendMessage(WM_SETCURSOR, reinterpret_cast<WPARAM>(list_.GetSafeHwnd()),
                              MAKELPARAM(HTCLIENT, WM_MOUSEMOVE)),
            TRUE);
  EXPECT_EQ(GetCursor(), LoadCursorW(nullptr, IDC_HAND));
  EXPECT_NE(list_.tipRun(), nullptr);
  screen = text;
  ClientToScreen(list_, &screen);
  SetCursorPos(screen.x, screen.y);
  list_.SendMessage(WM_SETCURSOR, reinterpret_cast<WPARAM>(list_.GetSafeHwnd()),
                    MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
  EXPECT_EQ(list_.tipRun(), nullptr);
}

TEST_F(RowList, LeavingTheListSendsLeaveEvents) {
  ASSERT_EQ(list_.AddTagText(L"<LINK http://a/>\u8BE6\u7EC6<>", -1, 0), 0);
  Send(WM_MOUSEMOVE, PointOn(0, 0));
  auto* run = dynamic_cast<CKLinkingText*>(list_.RowView(0)->Runs()[0]);
  ASSERT_TRUE(run->hover());
  ASSERT_TRUE(list_.mouseInside());
  // The timer's tick while the cursor is still inside changes nothing.
  POINT inside = PointOn(0, 0);
  ClientToScreen(list_, &inside);
  SetCursorPos(inside.x, inside.y);
  list_.SendMessage(WM_TIMER, CTagTextList::kLeaveTimer);
  EXPECT_TRUE(run->hover());
  // Out of the list: the next tick sends the leave events.
  SetCursorPos(1000, 900);
  list_.SendMessage(WM_TIMER, CTagTextList::kLeaveTimer);
  EXPECT_FALSE(run->hover());
  EXPECT_EQ(list_.hoverView(), nullptr);
  EXPECT_FALSE(list_.mouseInside());
}

TEST_F(RowList, ARowDeletedDuringItsOwnClick) {
  ASSERT_EQ(list_.AddTagText(L"<LINK http://first/>\u5F00\u59CB<>", -1, 0), 0);
  ASSERT_EQ(list_.AddTagText(L"<LINK http://second/>\u518D\u6765<>", -1, 0), 1);
  host_->onClick = [this] { list_.DeleteString(0); };
  POINT a = PointOn(0, 0);
  Send(WM_MOUSEMOVE, a);
  Send(WM_LBUTTONDOWN, a);
  Send(WM_LBUTTONUP, a);
  ASSERT_EQ(host_->clicks.size(), 1u);
  EXPECT_EQ(host_->clicks[0].link, L"http://first/");
  EXPECT_EQ(list_.GetCount(), 1);
  EXPECT_EQ(list_.RowView(0)->Runs().size(), 1u);
  // The list still works on what is left.
  host_->onClick = nullptr;
  Send(WM_MOUSEMOVE, PointOn(0, 0));
  Send(WM_LBUTTONDOWN, PointOn(0, 0));
  Send(WM_LBUTTONUP, PointOn(0, 0));
  ASSERT_EQ(host_->clicks.size(), 2u);
  EXPECT_EQ(host_->clicks[1].link, L"http://second/");
}

TEST_F(RowList, ADeletedRowIsNoLongerInvalidated) {
  ASSERT_EQ(list_.AddTagText(L"<LINK u>x<>", -1, 0), 0);
  CTagTextView* view = list_.RowView(0);
  view->AddRef();
  EXPECT_TRUE(list_.InvalidateView(view, nullptr, FALSE));
  list_.SendMessage(LB_RESETCONTENT);
  EXPECT_FALSE(list_.InvalidateView(view, nullptr, FALSE));  // a view that is no row
  EXPECT_TRUE(view->Runs().empty());                         // cleared with its row
  EXPECT_EQ(view->Release(), 0u);
}
