// The file selection page in a real frame: the rows it lists with their size texts,
// the Next button by what is ticked, the type mask it leaves, and the news page it opens
// only when the user moves on.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include <memory>
#include <string>

#include "app_resource.h"
#include "app_testkit.h"
#include "core_fixture.h"
#include "log_format.h"
#include "pending_page.h"
#include "select_files_dlg.h"
#include "update_app.h"
#include "update_data.h"
#include "update_dlg.h"
#include "update_item.h"
#include "vqlang.h"

using app_test::PumpUntil;

namespace {

// Runs the real frame with only page 132 real; the pages around it are placeholders, so moving on
// starts no download.
class SelectPage : public app_test::WizardTest {
 protected:
  void TearDown() override {
    // The window goes before the frame object, and both before the base class cleans up. A test
    // may have closed the window already.
    if (frame_ && frame_->IsWindow()) frame_->DestroyWindow();
    frame_.reset();
    WizardTest::TearDown();
  }
  // The run's three rows with these totals; the frame opened on the selection page.
  CSelectFilesDlg* Open(uint32_t program, uint32_t engine, uint32_t signature) {
    SetFileTypeRows(&g_UpdateItemList, LangString(335), LangString(336), LangString(337));
    g_UpdateItemList.fileTypes[0].total = program;
    g_UpdateItemList.fileTypes[1].total = engine;
    g_UpdateItemList.fileTypes[2].total = signature;
    g_UpdateItemList.runActive = 1;
    g_UpdateItemList.head = item_ = NewUpdateItem();
    frame_ = std::make_unique<CUpdateDlg>();
    for (int id : {130, 134, 133, 255}) frame_->ReplacePage(id, std::make_unique<CPendingPage>(id));
    // EXPECT, because ASSERT cannot be used in a function that returns a value.
    EXPECT_TRUE(frame_->Create(nullptr));
    EXPECT_EQ(frame_->SetActivePageById(132), 1);
    return dynamic_cast<CSelectFilesDlg*>(frame_->GetPage(132));
  }
  HWND List(CSelectFilesDlg* page) { return page->GetDlgItem(IDC_FILE_TYPE_LIST); }
  std::wstring Cell(CSelectFilesDlg* page, int row, int column) {
    wchar_t text[128] = {};
    LVITEMW item = {};
    item.iSubItem = column;
    item.pszText = text;
    item.cchTextMax = 128;
    SendMessageW(List(page), LVM_GETITEMTEXTW, row, reinterpret_cast<LPARAM>(&item));
    return text;
  }
  int Rows(CSelectFilesDlg* page) {
    return static_cast<int>(SendMessageW(List(page), LVM_GETITEMCOUNT, 0, 0));
  }
  // State image 2 is a ticked box and 1 an empty one. The list control notifies the page of the
  // change as it does for a click, which updates the Next button.
  void Tick(CSelectFilesDlg* page, int row, bool on) {
    LVITEMW state = {};
    state.stateMask = LVIS_STATEIMAGEMASK;
    state.state = INDEXTOSTATEIMAGEMASK(on ? 2 : 1);
    SendMessageW(List(page), LVM_SETITEMSTATE, row, reinterpret_cast<LPARAM>(&state));
  }
  bool NextEnabled() { return IsWindowEnabled(frame_->GetDlgItem(IDC_NEXT_BTN)) != FALSE; }

  std::unique_ptr<CUpdateDlg> frame_;
  UpdateItem* item_ = nullptr;
};

TEST_F(SelectPage, OnlyTypesWithSomethingToFetchAreListedAllTicked) {
  // 5000 / 1024 is 4.88 and is cut to 4K; the two types with a total of 0 get no row.
  CSelectFilesDlg* page = Open(0, 0, 5000);
  ASSERT_EQ(Rows(page), 1);
  EXPECT_EQ(Cell(page, 0, 0), L"病毒库文件");
  EXPECT_EQ(Cell(page, 0, 1), L"(4K 推荐下载)");
  EXPECT_EQ(page->CheckedCount(), 1);
  EXPECT_TRUE(NextEnabled());
  EXPECT_FALSE(IsWindowEnabled(frame_->GetDlgItem(IDC_BACK_BTN)));

  LVCOLUMNW column = {};
  wchar_t title[64] = {};
  column.mask = LVCF_TEXT;
  column.pszText = title;
  column.cchTextMax = 64;
  SendMessageW(List(page), LVM_GETCOLUMNW, 1, reinterpret_cast<LPARAM>(&column));
  EXPECT_EQ(std::wstring(title), LangString(32799));
}

// Whole kilobytes, rounded down: 3000000000 / 1024 = 2929687.5 reads as 2929687. That total is
// above 2147483647, so it also shows that sizes are not handled as signed.
TEST_F(SelectPage, SizesBelowOneKilobyteReadAsOneK) {
  const struct {
    uint32_t total;
    std::wstring text;
  } cases[] = {{1023, LangString(61)},
               {1024, FormatLangText(LangString(60), 1)},
               {5000, FormatLangText(LangString(60), 4)},
               {3000000000u, FormatLangText(LangString(60), 2929687)}};
  for (const auto& c : cases) EXPECT_EQ(CSelectFilesDlg::SizeText(c.total), c.text) << c.total;
  EXPECT_EQ(CSelectFilesDlg::SizeText(1024), L"(1K 推荐下载)");
}

TEST_F(SelectPage, ALanguageTextWithOtherConversionsIsShownAsItStands) {
  // An installed language file may hold any text; one that does not take the integer is
  // not used as a format.
  const std::string file =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><VQLang><Strings>"
      "<Item ID=\"60\" Text=\"(%s%n K)\"/><Item ID=\"61\" Text=\"(1K)\"/>"
      "</Strings></VQLang>";
  core_test::WriteBytes(install_->folder() + L"lang\\chs\\app_select_page_test.xml", file);
  // Released and made again so that the language file just written is read.
  ReleaseLangMain();
  ASSERT_TRUE(CreateLangMain());
  EXPECT_EQ(CSelectFilesDlg::SizeText(5000), L"(%s%n K)");
  EXPECT_EQ(CSelectFilesDlg::SizeText(10), L"(1K)");
}

TEST_F(SelectPage, NextNeedsATickedRowAndTheTicksMakeTheTypeMask) {
  // The engine total is 0, so row 1 is the signature type although its index in fileTypes is 2.
  // The mask must follow the type, not the row number.
  CSelectFilesDlg* page = Open(2048, 0, 10);
  ASSERT_EQ(Rows(page), 2);
  EXPECT_EQ(Cell(page, 0, 0), L"程序文件");
  EXPECT_EQ(Cell(page, 0, 1), L"(2K 推荐下载)");
  EXPECT_EQ(Cell(page, 1, 1), LangString(61));
  Tick(page, 0, false);
  Tick(page, 1, false);
  EXPECT_FALSE(NextEnabled());
  Tick(page, 1, true);
  EXPECT_TRUE(NextEnabled());
  // Sent, not posted: the click has been handled on return, so the mask and the page can be
  // checked at once.
  frame_->SendMessage(WM_COMMAND, MAKEWPARAM(IDC_NEXT_BTN, BN_CLICKED), 0);
  EXPECT_EQ(g_UpdateData.dwTypeMask, static_cast<uint32_t>(kTypeSignature));
  EXPECT_EQ(frame_->GetActivePageId(), 134);
}

TEST_F(SelectPage, TheNewsPageOpensOnceWhenTheUserMovesOnAndNeverOnCancel) {
  CSelectFilesDlg* page = Open(4096, 4096, 4096);
  CheckDlgButton(page->GetSafeHwnd(), IDC_VIEW_NEWS_CHECK, BST_CHECKED);
  frame_->SendMessage(WM_COMMAND, MAKEWPARAM(IDC_CANCEL_BTN, BN_CLICKED), 0);  // confirmed
  // The window does not have to be gone when the click returns, so messages are handled until it
  // is.
  EXPECT_TRUE(PumpUntil([&] { return !frame_->IsWindow(); }, 5000));
  EXPECT_TRUE(calls_.opened.empty());

  // The same box ticked again in a fresh frame, this time left through Next, so that only the way
  // out differs.
  page = Open(4096, 4096, 4096);
  CheckDlgButton(page->GetSafeHwnd(), IDC_VIEW_NEWS_CHECK, BST_CHECKED);
  frame_->SendMessage(WM_COMMAND, MAKEWPARAM(IDC_NEXT_BTN, BN_CLICKED), 0);
  EXPECT_EQ(frame_->GetActivePageId(), 134);
  frame_->DestroyWindow();  // the end of the run deactivates nothing more
  // Still one after the frame is destroyed: the page was left once, through Next, and closing must
  // not open the news again.
  ASSERT_EQ(calls_.opened.size(), 1u);
  EXPECT_EQ(calls_.opened[0], LangString(32872));
  // All three types are still ticked, one bit each: 1 + 2 + 4.
  EXPECT_EQ(g_UpdateData.dwTypeMask, 7u);
}

}  // namespace
