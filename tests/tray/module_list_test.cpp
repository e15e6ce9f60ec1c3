// The prompt's module list: the texts of a module (names cut, version, time, size),
// the wheel's step for every setting, the keys and clicks on the rows (an empty list
// included) and the action picker, whose choice goes into the module record.
#include <gtest/gtest.h>

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "module_folder.h"
#include "module_list.h"
#include "pop_payloads.h"
#include "tray_gui_kit.h"

using namespace traytest;

// Checks the module list from its texts up to its window. The first tests call the text and wheel
// functions directly. The later ones create a real list window under a popup parent, send it key,
// mouse and wheel messages, and read back the selection, row rectangles and scroll offset.
// Messages are sent, not posted, so a handler has finished before the next check runs. The rows
// work on module records that the fixture owns, so a choice made in the picker is read from the
// record itself.
TEST(ModuleTexts, NamesAreCutFrom26CharactersOn) {
  // With the extension, 21 + 4 = 25 units stay whole, while 22 + 4 = 26 are cut to the first 22
  // plus three dots. The cut name is thus 25 units long again and has lost its whole ".exe".
  std::wstring name25(21, L'a'), name26(22, L'b');
  name25 += L".exe";
  name26 += L".exe";
  EXPECT_EQ(CutModuleName(name25), name25);
  EXPECT_EQ(CutModuleName(name26), name26.substr(0, 22) + L"...");
  EXPECT_EQ(ModuleFileName(L"C:\\a\\b\\" + name26), name26);
  EXPECT_EQ(ModuleFileName(L"plain.exe"), L"plain.exe");
}

TEST(ModuleTexts, TrustAndActionFollowTheHighWord) {
  // One value is put through all three functions. Only the high word counts: 0x1FFFF reads like
  // 0x10000. High words outside 2 to 4, such as 5, 0 or the 0xFFFF of -1, fall back to unknown,
  // automatic and image 0.
  struct Case {
    int value;
    const wchar_t* trust;
    const wchar_t* action;
    int image;
  } cases[] = {
      {0x10000, L"未知", L"自动", 0}, {0x1FFFF, L"未知", L"自动", 0},
      {0x20000, L"安全", L"允许", 0}, {0x30000, L"病毒", L"禁止", 2},
      {0x40000, L"未知", L"询问", 4}, {0x50000, L"未知", L"自动", 0},
      {0, L"未知", L"自动", 0},       {-1, L"未知", L"自动", 0},
  };
  for (const Case& c : cases) {
    EXPECT_STREQ(TrustText(c.value), c.trust) << std::hex << c.value;
    EXPECT_STREQ(ActionText(c.value), c.action) << std::hex << c.value;
    EXPECT_EQ(ActionImage(c.value), c.image) << std::hex << c.value;
  }
  // The picker's index plus one becomes the high word, so index 2 gives 0x30000. An index outside
  // the items gives 0, which is none of the action values and so can mean "no choice".
  EXPECT_EQ(ActionForPickerIndex(0), 0x10000);
  EXPECT_EQ(ActionForPickerIndex(2), 0x30000);
  EXPECT_EQ(ActionForPickerIndex(3), 0x40000);
  EXPECT_EQ(ActionForPickerIndex(4), 0);
  EXPECT_EQ(ActionForPickerIndex(-1), 0);
}

TEST(ModuleTexts, AFileThatCannotBeOpenedShowsSizeZeroAndNoVersion) {
  KPopModuleInfo missing;
  missing.path = L"C:\\no\\such\\module.dll";
  ModuleTexts t = DescribeModule(missing);
  EXPECT_EQ(t.size, L"大小: 0（字节）");
  EXPECT_EQ(t.version, L"版本: N/A");
  EXPECT_EQ(t.path, L"路径: C:\\no\\such\\module.dll");
}

TEST(ModuleTexts, AModuleFileGivesItsVersionTimeAndSize) {
  wchar_t system[MAX_PATH];
  GetSystemDirectoryW(system, MAX_PATH);
  KPopModuleInfo module;
  module.path = std::wstring(system) + L"\\kernel32.dll";
  ModuleTexts t = DescribeModule(module);
  // The expected texts are built from the file itself, because version, time and size differ from
  // one Windows installation to the next. The size must be above zero before the block is
  // allocated and read.
  DWORD ignored = 0, size = GetFileVersionInfoSizeW(module.path.c_str(), &ignored);
  ASSERT_GT(size, 0u);
  std::vector<BYTE> block(size);
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT fixedSize = 0;
  ASSERT_TRUE(GetFileVersionInfoW(module.path.c_str(), 0, size, block.data()));
  ASSERT_TRUE(VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &fixedSize));
  // Two digits are a minimum width, not a limit: a version of 10.0.19041.1 is shown as
  // 10.00.19041.01.
  wchar_t version[64];
  _snwprintf(version, 64, L"版本: %02d.%02d.%02d.%02d", HIWORD(fixed->dwFileVersionMS),
             LOWORD(fixed->dwFileVersionMS), HIWORD(fixed->dwFileVersionLS),
             LOWORD(fixed->dwFileVersionLS));
  EXPECT_EQ(t.version, version);

  WIN32_FILE_ATTRIBUTE_DATA data;
  ASSERT_TRUE(GetFileAttributesExW(module.path.c_str(), GetFileExInfoStandard, &data));
  EXPECT_EQ(t.size, L"大小: " + std::to_wstring(data.nFileSizeLow) + L"（字节）");
  SYSTEMTIME utc;
  // The write time is compared in UTC. A conversion to local time in the list would fail here on a
  // machine whose zone is not UTC.
  FileTimeToSystemTime(&data.ftLastWriteTime, &utc);
  wchar_t expected[64];
  _snwprintf(expected, 64, L"时间: %04d/%02d/%02d %02d:%02d:%02d", utc.wYear, utc.wMonth, utc.wDay,
             utc.wHour, utc.wMinute, utc.wSecond);
  EXPECT_EQ(t.time, expected);
}

TEST(ModuleTexts, ALongPathIsCutAt129AndKeptWholeForTheTip) {
  KPopModuleInfo module;
  // The label takes 4 units and the path 3 + 300 + 6 = 309, so the full text has 313 units, well
  // over the cell's limit. The label counts towards that limit.
  module.path = L"C:\\" + std::wstring(300, L'd') + L"\\m.dll";
  ModuleTexts t = DescribeModule(module);
  EXPECT_EQ(t.path.size(), kCellUnits);
  EXPECT_EQ(t.fullPath, L"路径: " + module.path);
}

TEST(WheelStep, NeverZeroAndNeverALoopOnZero) {
  // The step is 120 divided by the lines, rounded down but at least 1: 7 lines give 17, and 121
  // lines would give 0 without that floor. Zero lines and page scrolling have modes of their own,
  // since neither can be used as a divisor in a sensible way.
  struct Case {
    UINT lines;
    WheelStep::Mode mode;
    int step;
  } cases[] = {
      {0, WheelStep::kNone, 0},       {1, WheelStep::kLines, 120},
      {3, WheelStep::kLines, 40},     {7, WheelStep::kLines, 17},
      {120, WheelStep::kLines, 1},    {121, WheelStep::kLines, 1},
      {100000, WheelStep::kLines, 1}, {WHEEL_PAGESCROLL, WheelStep::kPages, 120},
  };
  for (const Case& c : cases) {
    WheelStep w = WheelStepForLines(c.lines);
    EXPECT_EQ(w.mode, c.mode) << c.lines;
    EXPECT_EQ(w.step, c.step) << c.lines;
  }
}

namespace {

class ModuleList : public ::testing::Test {
 protected:
  // The list is 428 by 108 pixels, small enough that a dozen rows need scrolling. A failed
  // assertion here keeps the test body from running without a window.
  void SetUp() override {
    parent_ = CreateWindowExW(0, L"STATIC", L"prompt", WS_POPUP | WS_VISIBLE, 100, 100, 460, 300,
                              nullptr, nullptr, nullptr, nullptr);
    ASSERT_TRUE(parent_);
    RECT r = {15, 131, 443, 239};
    ASSERT_TRUE(list_.Create(parent_, r, nullptr));
  }
  // The list window goes first, while its parent and the module records still exist. Destroying
  // the parent first would take the child window along with it.
  void TearDown() override {
    list_.DestroyWindow();
    DestroyWindow(parent_);
  }
  // Call this once per test: the indexes start at 0 again, and an index already in the list is not
  // added a second time. The list gets a plain pointer, and modules_ keeps the record alive behind
  // it.
  void AddModules(int n) {
    for (int i = 0; i < n; ++i) {
      auto m = std::make_unique<KPopModuleInfo>();
      m->path = L"C:\\mods\\module" + std::to_wstring(i) + L".dll";
      m->action = 0x20000;
      list_.AddItem(m.get(), i, i == 0);
      modules_.push_back(std::move(m));
    }
  }
  void Key(WPARAM key) { list_.SendMessage(WM_KEYDOWN, key, 0); }
  void Click(POINT p) { list_.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(p.x, p.y)); }
  // Row rectangles are in content coordinates, so the scroll offset is subtracted to get the
  // client point a mouse message carries. Ask for the point right before the click, as an expanded
  // row moves the rows below it.
  POINT RowPoint(int row) {
    const RECT& r = list_.item(row)->nameRect;
    return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2 - list_.scrollOffset()};
  }
  POINT ActionPoint(int row) {
    const RECT& r = list_.item(row)->actionRect;
    return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2 - list_.scrollOffset()};
  }

  HWND parent_ = nullptr;
  KStripCtrl list_;
  std::vector<std::unique_ptr<KPopModuleInfo>> modules_;
};

}  // namespace

TEST_F(ModuleList, AnEmptyListTakesNoKeyButEscape) {
  // -1 means that no row is selected. Without rows, Home or End must not produce index 0 or an
  // index computed from a count of zero.
  for (WPARAM key : {VK_DOWN, VK_UP, VK_HOME, VK_END, VK_PRIOR, VK_NEXT, VK_ESCAPE}) {
    Key(key);
    EXPECT_EQ(list_.selected(), -1) << key;
  }
  list_.SendMessage(WM_MOUSEWHEEL, MAKEWPARAM(0, WHEEL_DELTA * 3), 0);
  EXPECT_EQ(list_.scrollOffset(), 0);
}

TEST_F(ModuleList, KeysMoveTheSelectionWithinTheRows) {
  AddModules(3);
  // The steps build on one another: the first Down starts from no selection and lands on row 0.
  // Down on the last row and Up on the first stay put, and with three rows a page reaches the
  // other end.
  struct Step {
    WPARAM key;
    int selected;
  } steps[] = {{VK_DOWN, 0}, {VK_DOWN, 1}, {VK_END, 2},  {VK_DOWN, 2},  {VK_UP, 1},
               {VK_HOME, 0}, {VK_UP, 0},   {VK_NEXT, 2}, {VK_PRIOR, 0}, {VK_ESCAPE, -1}};
  for (const Step& s : steps) {
    Key(s.key);
    EXPECT_EQ(list_.selected(), s.selected) << s.key;
  }
}

TEST_F(ModuleList, ARowIsAddedOncePerIndex) {
  AddModules(2);
  KPopModuleInfo again;
  again.path = L"C:\\again.dll";
  list_.AddItem(&again, 1, false);
  EXPECT_EQ(list_.itemCount(), 2);
}

TEST_F(ModuleList, ClicksSelectExpandAndCollapseRows) {
  AddModules(2);
  // The height is taken before the first click, as the measure for a collapsed row. Selecting row
  // 1 must bring row 0 back to exactly this height, and a second click on the selected row clears
  // the selection.
  int collapsed = list_.item(0)->rect.bottom - list_.item(0)->rect.top;
  Click(RowPoint(0));
  EXPECT_EQ(list_.selected(), 0);
  EXPECT_GT(list_.item(0)->rect.bottom - list_.item(0)->rect.top, collapsed);  // details shown
  Click(RowPoint(1));
  EXPECT_EQ(list_.selected(), 1);
  EXPECT_EQ(list_.item(0)->rect.bottom - list_.item(0)->rect.top, collapsed);
  Click(RowPoint(1));
  EXPECT_EQ(list_.selected(), -1);
}

TEST_F(ModuleList, ThePickerSetsTheModulesActionAndAClickWhileItIsOpenOnlyClosesIt) {
  AddModules(2);
  // A click on the action cell opens the picker without selecting the row, so the selection is
  // still -1 after the next click has closed it.
  Click(ActionPoint(1));
  ASSERT_TRUE(list_.picker().IsOpen());
  EXPECT_EQ(list_.picker().current(), 1);  // the module allows
  Click(RowPoint(0));
  EXPECT_FALSE(list_.picker().IsOpen());
  EXPECT_EQ(list_.selected(), -1);

  Click(ActionPoint(1));
  ASSERT_TRUE(list_.picker().IsOpen());
  // The third item, "禁止", under the mouse and clicked.
  list_.picker().SendMessage(WM_MOUSEMOVE, 0, MAKELPARAM(30, 2 * KDropList::kItemHeight + 5));
  list_.picker().SendMessage(WM_LBUTTONDOWN, MK_LBUTTON,
                             MAKELPARAM(30, 2 * KDropList::kItemHeight + 5));
  EXPECT_FALSE(list_.picker().IsOpen());
  EXPECT_EQ(modules_[1]->action, 0x30000);
  EXPECT_EQ(list_.item(1)->texts().action, L"禁止");
  EXPECT_EQ(modules_[0]->action, 0x20000);

  // The message is sent straight to the list with index 9 in lParam. The 0 that an unknown index
  // maps to must not end up in the record.
  EXPECT_EQ(list_.SendMessage(WM_DROPLIST_SELECT, 0, 9), 1);  // no such item: no change
  EXPECT_EQ(modules_[1]->action, 0x30000);
}

// Scrolling is bounded for every wheel setting; 0 lines scroll nothing.
TEST_F(ModuleList, TheWheelScrollsByItsSettingAndNeverHangs) {
  AddModules(12);
  // Home and then Escape leave row 0 unselected, so no expanded row adds to the content height.
  list_.SendMessage(WM_KEYDOWN, VK_HOME, 0);
  list_.SendMessage(WM_KEYDOWN, VK_ESCAPE, 0);
  UINT saved = 3;
  // The setting belongs to the whole desktop and is put back at the end. The checks in the loop do
  // not abort the test, so a failing one still reaches that restore.
  SystemParametersInfoW(SPI_GETWHEELSCROLLLINES, 0, &saved, 0);
  struct Case {
    UINT lines;
    bool scrolls;
  } cases[] = {{0, false}, {3, true}, {WHEEL_PAGESCROLL, true}, {500, true}};
  for (const Case& c : cases) {
    SystemParametersInfoW(SPI_SETWHEELSCROLLLINES, c.lines, nullptr, 0);
    // With no flags the system call broadcasts nothing, so the list is told by hand that the
    // setting changed. The jump to the top then gives each case the same start.
    list_.SendMessage(WM_WININICHANGE, 0, 0);
    list_.SendMessage(WM_VSCROLL, SB_TOP, 0);
    list_.SendMessage(WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(-WHEEL_DELTA)), 0);
    EXPECT_EQ(list_.scrollOffset() > 0, c.scrolls) << c.lines;
    // Fifty notches make -6000, which still fits the signed 16 bits of the wheel delta.
    list_.SendMessage(WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(-WHEEL_DELTA * 50)), 0);
    EXPECT_LE(list_.scrollOffset(), list_.contentHeight());
  }
  SystemParametersInfoW(SPI_SETWHEELSCROLLLINES, saved, nullptr, 0);
  list_.SendMessage(WM_WININICHANGE, 0, 0);
}
