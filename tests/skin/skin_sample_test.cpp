// The tray's sample skin (bin\lang\chs\nwaltray.xml with its images): every text, image
// and dialog the tray names is there and usable.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "shp_item.h"
#include "skin_dialog.h"
#include "skin_res.h"
#include "skin_test_util.h"

using namespace VQGUI;

namespace {

// Checks the sample skin against what the tray relies on, from text formats and mark-up ids to
// image sizes and dialog controls. The fixture loads the skin once before the first test and drops
// it after the last, so the tests share one loaded skin and must leave it unchanged. Tables of
// cases drive the text, mark-up and image tests. The balloon test lays a tree out on a memory
// canvas, and the dialog test opens real windows.
class SampleSkin : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(skinres::CreateInstance()); }
  static void TearDownTestSuite() { skinres::DestroyInstance(); }
};

// The conversions of a format text in order ("ss", "sd", ...).
std::string Conversions(const std::wstring& format) {
  // The character right after a percent sign is taken as the conversion, and both are stepped
  // over. So "%s: %d%%" gives "sd", as the doubled sign is consumed as a pair, while "%5d" would
  // give "5". A percent sign at the very end is ignored.
  std::string out;
  for (size_t i = 0; i + 1 < format.size(); ++i) {
    if (format[i] != L'%') continue;
    wchar_t c = format[++i];
    if (c == L'%') continue;
    out.push_back(static_cast<char>(c));
  }
  return out;
}

// Runs without a user: OnInit records which controls exist, then posts the command that makes
// OnStay close the dialog.
class Quit : public SkinDialogImpl<Quit> {
 public:
  bool checkBox = false, leave = false, stay = false;
  BEGIN_MSG_MAP(Quit)
  MESSAGE_HANDLER(WM_INITDIALOG, OnInit)
  COMMAND_ID_HANDLER(1002, OnStay)
  CHAIN_MSG_MAP(SkinDialogImpl<Quit>)
  END_MSG_MAP()

 private:
  LRESULT OnInit(UINT, WPARAM, LPARAM, BOOL&) {
    checkBox = GetChild(L"IDN_CHECK_QUIT_NETWATCH") != nullptr;
    leave = GetDlgItem(1001) != nullptr;
    stay = GetDlgItem(1002) != nullptr;
    // Posted rather than sent, so it is handled after WM_INITDIALOG has returned and the dialog is
    // fully set up. The high word is zero, as in a button click.
    PostMessage(WM_COMMAND, 1002);
    return TRUE;
  }
  LRESULT OnStay(WORD, WORD, HWND, BOOL&) {
    EndDialog(1002);
    return 0;
  }
};

class Prompt : public SkinDialogImpl<Prompt> {};

}  // namespace

TEST_F(SampleSkin, EveryTextTheTrayNamesIsThere) {
  struct Case {
    const wchar_t* name;
    const char* conversions;  // null: not a format
  } cases[] = {
      {L"IDS_TT_ARP_TITLE", nullptr},
      {L"IDS_TT_ARP_FMT", "ss"},
      {L"IDS_IP_CONFLICT", nullptr},
      {L"IDS_TT_VIRUS_TITLE", nullptr},
      {L"IDS_TT_VIRUS_FMT", "ss"},
      {L"IDS_UNKNOW_VIRUS", nullptr},
      {L"IDS_TT_PACKET_TITLE", nullptr},
      {L"IDS_TT_PACKET_FMT", "ssd"},
      {L"IDS_TT_CHANGEAREA_TITLE", nullptr},
      {L"IDS_TT_CHANGEAREA_FMT", "ss"},
      {L"IDS_TRUST_AREA", nullptr},
      {L"IDS_UNTRUST_AREA", nullptr},
      {L"IDS_UNKNOWN_AREA", nullptr},
      {L"IDS_TT_DEFEND_TILTE", nullptr},
      {L"IDS_TT_DEFEND_FMT", "sd"},
      {L"IDS_TT_MSN_TITLE", nullptr},
      {L"IDS_TT_MSN_FMT", ""},
      {L"IDS_TT_ERROR_TITLE", nullptr},
      {L"IDS_TT_ERROR_FMT", ""},
      {L"IDS_TT_TRUST_TITLE", nullptr},
      {L"IDS_TT_TRUST_FMT", "s"},
      {L"IDS_TT_UPDATE_COMPLETE_TITLE", nullptr},
      {L"IDS_TT_UPDATE_COMPLETE", ""},
      {L"IDS_TT_FIXED", nullptr},
      {L"IDS_TT_INFO", nullptr},
      {L"IDS_TT_NET_AREA_TILTE", nullptr},
      {L"IDS_TT_NET_AREA_FMT", ""},
      {L"IDS_POP_TRUST_HOME", nullptr},
      {L"IDS_POP_TRUST_OFFICE", nullptr},
      {L"IDS_POP_UNTRUST", nullptr},
      {L"IDS_POP_UNKNOWN", nullptr},
      {L"IDS_TT_TEXT", nullptr},
      {L"IDS_TT_MSN_ENABLE", nullptr},
      {L"IDS_TT_RESPONESE_TEXT", nullptr},
      {L"IDS_QUIT_NWAL_INFO", nullptr},
  };
  for (const Case& c : cases) {
    std::wstring text = GetSkinString(c.name);
    EXPECT_FALSE(text.empty()) << c.name;
    // An empty string is not null: it demands a text without conversions, while null skips the
    // check. "ssd" means two strings and then a number, the order in which a printf-style call
    // would read its arguments.
    if (c.conversions) {
      EXPECT_EQ(Conversions(text), c.conversions) << c.name;
    }
  }
}

TEST_F(SampleSkin, MarkupTextsHoldTheIdsTheTrayFills) {
  struct Case {
    const wchar_t* name;
    std::vector<std::pair<std::wstring, ShpKind>> ids;
  } cases[] = {
      {L"IDS_TT_TEXT",
       {{L"tt_title_id", ShpKind::kDiv},
        {L"text_info_id", ShpKind::kDiv},
        {L"tt_info_hl_id", ShpKind::kLink},
        {L"tt_info_bmp_id", ShpKind::kBmp},
        {L"tt_close_id", ShpKind::kBtn}}},
      {L"IDS_TT_MSN_ENABLE",
       {{L"tt_title_id", ShpKind::kDiv},
        {L"text_info_id", ShpKind::kDiv},
        {L"tt_close_id", ShpKind::kBtn},
        {L"use_msn_id", ShpKind::kLink},
        {L"no_use_msn_id", ShpKind::kLink}}},
      {L"IDS_TT_RESPONESE_TEXT",
       {{L"tt_title_id", ShpKind::kDiv},
        {L"text_info_id", ShpKind::kDiv},
        {L"tt_close_id", ShpKind::kBtn},
        {L"tt_trust_home_id", ShpKind::kLink},
        {L"tt_trust_office_id", ShpKind::kLink},
        {L"tt_untrust_id", ShpKind::kLink}}},
      {L"IDS_QUIT_NWAL_INFO", {{L"quit_text", ShpKind::kTxt}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "markup " << std::string(c.name, c.name + wcslen(c.name)));
    ShpTree tree;
    ParseShpMarkup(tree, GetSkinString(c.name));
    // Stops here when nothing was parsed, since the search below starts from the root.
    ASSERT_TRUE(tree.root);
    for (const auto& id : c.ids) {
      shp_tree_item* item = FindShpItem(tree.root.get(), id.first);
      ASSERT_NE(item, nullptr);
      // The kind matters as much as the id, because users of the tree cast an item straight to its
      // class, as the balloon test does with tt_info_bmp_id.
      EXPECT_EQ(item->Kind(), id.second);
    }
  }
}

TEST_F(SampleSkin, TheBalloonFitsItsWindowAndGrowsWithItsText) {
  skintest::PixelCanvas canvas(270, 400);
  int heights[2] = {0, 0};
  const wchar_t* texts[2] = {L"\u77ED", L"\u957F\u6587\u5B57\u3002"};
  for (int i = 0; i < 2; ++i) {
    ShpTree tree;
    ParseShpMarkup(tree, GetSkinString(L"IDS_TT_TEXT"));
    std::wstring text = texts[i];
    // Five doublings turn 4 characters into 128, enough to need several lines.
    if (i == 1)
      for (int n = 0; n < 5; ++n) text += text;
    FindShpItem(tree.root.get(), L"text_info_id")->SetText(text);
    FindShpItem(tree.root.get(), L"tt_info_hl_id")->SetText(GetSkinString(L"IDS_TT_INFO"));
    static_cast<shp_bmp_item*>(FindShpItem(tree.root.get(), L"tt_info_bmp_id"))
        ->SetBitmap(GetSkinBitmap(L"IDB_TT_INFO"));
    // Drawing also lays the tree out, so texts and bitmap are set before it and the rectangles are
    // read after it.
    DrawShpTree(canvas.dc(), tree.root.get(), RECT{0, 0, 270, 400}, nullptr);
    RECT body = FindShpItem(tree.root.get(), L"text_info_id")->GetRect();
    heights[i] = body.bottom - body.top;
    RECT link = FindShpItem(tree.root.get(), L"tt_info_hl_id")->GetRect();
    RECT close = FindShpItem(tree.root.get(), L"tt_close_id")->GetRect();
    EXPECT_LE(close.right, 270);
    EXPECT_LE(body.right, 270);
    EXPECT_GT(link.top, body.bottom);
    // The balloon's window is the text's height plus 84; its body ends 14 higher.
    EXPECT_LE(link.bottom, heights[i] + 70);
  }
  EXPECT_GT(heights[1], heights[0]);
}

TEST_F(SampleSkin, EveryImageTheTrayNamesLoads) {
  struct Case {
    const wchar_t* name;
    // The fixed sizes are those a window frame is pieced together from: title pieces 28 high, side
    // pieces 4 wide and bottom pieces 4 high.
    int width, height;  // 0: any
  } cases[] = {
      {L"IDB_LEFT_TITLE_BAR_FRAME", 4, 28},
      {L"IDB_TITLE_BAR", 0, 28},
      {L"IDB_RIGHT_TITLE_BAR_FRAME", 4, 28},
      {L"IDB_LEFT_CLIENT_FRAME", 4, 0},
      {L"IDB_RIGHT_CLIENT_FRAME", 4, 0},
      {L"IDB_LEFT_BOTTOM_CORNER", 0, 4},
      {L"IDB_BOTTOM_FRAME", 0, 4},
      {L"IDB_RIGHT_BOTTOM_CORNER", 0, 4},
      {L"IDB_BMP_POP_TITLE_DANGER", 0, 0},
      {L"IDB_TT_BG_GREEN", 0, 0},
      {L"IDB_TT_BG_RED", 0, 0},
      {L"IDB_TT_CLOSE_GREEN", 0, 0},
      {L"IDB_TT_CLOSE_RED", 0, 0},
      {L"IDB_TT_INFO", 0, 0},
      {L"IDB_TT_INFO_FIXED", 0, 0},
  };
  for (const Case& c : cases) {
    platform::ScopedBitmap bitmap = GetSkinBitmap(c.name);
    ASSERT_TRUE(bitmap) << c.name;
    BITMAP info = {};
    GetObjectW(bitmap.get(), sizeof(info), &info);
    if (c.width) {
      EXPECT_EQ(info.bmWidth, c.width) << c.name;
    }
    if (c.height) {
      EXPECT_EQ(info.bmHeight, c.height) << c.name;
    }
  }
}

TEST_F(SampleSkin, BothDialogsOpenWithTheirControls) {
  Quit quit;
  // Blocks until OnStay ends the dialog, so the three flags are settled when it returns.
  EXPECT_EQ(quit.DoModal(nullptr), 1002);
  EXPECT_TRUE(quit.checkBox);
  EXPECT_TRUE(quit.leave);
  EXPECT_TRUE(quit.stay);

  Prompt prompt;
  HWND window = prompt.Create(nullptr);
  ASSERT_NE(window, nullptr);
  EXPECT_NE(prompt.GetChild(L"IDN_CHECK_REMEBER_SETTING"), nullptr);
  EXPECT_NE(GetDlgItem(window, 1000), nullptr);
  EXPECT_NE(GetDlgItem(window, 1001), nullptr);
  RECT client = prompt.GetClientRect();
  EXPECT_GE(client.right, 443 + 15);  // the module list's right edge and a margin
  EXPECT_GT(client.bottom, 239);      // below the module list
  RECT box = {};
  GetWindowRect(GetDlgItem(window, 1000), &box);
  // GetWindowRect answers in screen coordinates. A RECT is two POINTs, hence the count of 2 to
  // bring both corners into the prompt's client area.
  MapWindowPoints(nullptr, window, reinterpret_cast<POINT*>(&box), 2);
  EXPECT_GT(box.top, 239);
  EXPECT_LE(box.bottom, client.bottom);
  std::wstring main, background;
  // Just the presence of the two colours is checked, not their values.
  EXPECT_TRUE(prompt.DialogElement().GetAttribute(L"MainColor", main));
  EXPECT_TRUE(prompt.DialogElement().GetAttribute(L"BkColor", background));
}
