// Translating real dialog windows: caption, control texts, positions, visibility and
// fonts, found by the dialog's C++ class name.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include <string>

#include "lang_test_util.h"
#include "vqlang.h"
#include "wnd.h"

using langtest::InstallTree;
using testsupport::WriteBytes;

namespace {

const UINT kFrame = 200;
const int kTitle = 1100, kBack = 1000, kNext = 1001, kEdit = 1002, kIp = 1003, kHidden = 1004;

CVQLangMain_Ex* g_lang = nullptr;

// Each item covers one rule. The edit control, 1002, is aimed at twice and must stay empty: once
// by its bare number, once by IDC_LATE, whose CommandsMap comes after the Dialogs section, so the
// name is still unknown when the item is read.
const char kLanguageFile[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<VQLang version=\"1\">\n"
    " <CommandsMap>\n"
    "  <Item Name=\"IDC_TITLE\" ID=\"1100\"/><Item Name=\"IDC_BACK_BTN\" ID=\"1000\"/>\n"
    "  <Item Name=\"IDC_NEXT_BTN\" ID=\"1001\"/><Item Name=\"IDC_HIDDEN\" ID=\"1004\"/>\n"
    "  <Item Name=\"IDC_IP\" ID=\"1003\"/><Item Name=\"IDF_BIG\" ID=\"600\"/>\n"
    " </CommandsMap>\n"
    " <Fonts>\n"
    "  <Font id=\"1\" Face=\"Tahoma\" Size=\"13\" Default=\"true\"/>\n"
    "  <Font id=\"2\" Face=\"Courier New\" Size=\"20\" Bold=\"true\"/>\n"
    " </Fonts>\n"
    " <FontMgr><FontMap Default=\"true\"><Item id=\"IDF_BIG\" "
    "fontid=\"2\"/></FontMap></FontMgr>\n"
    " <Dialogs>\n"
    "  <Dialog Name=\"CUpdateDlg\" "
    "Text=\"\xE5\x8D\x87\xE7\xBA\xA7\xE7\xA8\x8B\xE5\xBA\x8F\">\n"  // 升级程序
    "   <Item id=\"IDC_TITLE\" Text=\"\xE6\xA0\x87\xE9\xA2\x98\" FontID=\"IDF_BIG\"/>\n"  // 标题
    "   <Item id=\"IDC_BACK_BTN\" Text=\"&lt; Back(&amp;B)\" Pos=\"(10,20,110,45)\"/>\n"
    "   <Item id=\"IDC_NEXT_BTN\" Visible=\"false\"/>\n"
    "   <Item id=\"IDC_HIDDEN\" Visible=\"TRUE\"/>\n"
    "   <Item id=\"1002\" Text=\"a number is no command name\"/>\n"
    "   <Item id=\"IDC_LATE\" Text=\"defined after the dialogs\"/>\n"
    "  </Dialog>\n"
    "  <Dialog Name=\"CBigFontDlg\" FontID=\"600\"/>\n"
    "  <Dialog Name=\"$$FRAME$$\" Text=\"by variable\"/>\n"
    " </Dialogs>\n"
    " <CommandsMap><Item Name=\"IDC_LATE\" ID=\"1002\"/></CommandsMap>\n"
    "</VQLang>\n";

// Counts the WM_SETFONT messages a control receives and keeps the last font.
struct FontSpy {
  int count = 0;
  HFONT last = nullptr;
  // Subclass procedure shared by all spies; the data argument carries the FontSpy that Watch
  // registered. It passes WM_SETFONT on as well, so the control still takes the font and FontOf
  // can read it back.
  static LRESULT CALLBACK Proc(HWND h, UINT msg, WPARAM wp, LPARAM lp, UINT_PTR, DWORD_PTR data) {
    if (msg == WM_SETFONT) {
      auto* spy = reinterpret_cast<FontSpy*>(data);
      ++spy->count;
      spy->last = reinterpret_cast<HFONT>(wp);
    }
    return DefSubclassProc(h, msg, wp, lp);
  }
  // Hands the window a raw pointer to this spy, so the spy has to stay at its address while the
  // window receives messages. Messages from before this call are not counted.
  void Watch(HWND h) { SetWindowSubclass(h, &Proc, 1, reinterpret_cast<DWORD_PTR>(this)); }
};

// The frame translates itself when it initialises, as every dialog of the updater does.
class CUpdateDlg : public CDialog {
 public:
  CUpdateDlg() : CDialog(kFrame) {}
  // Result of ApplyDialog, or -1 while OnInitDialog has not run or no language object is set, so a
  // 0 can only come from ApplyDialog itself.
  int applied = -1;
  FontSpy ipSpy, editSpy;
  int frameSetFont = 0;
  HFONT frameFont = nullptr;

 protected:
  // Both spies have to be in place before ApplyDialog, or the font messages it sends would be
  // missed. The null name makes the language object look the dialog up by its class name, which is
  // why the empty subclasses below behave differently.
  BOOL OnInitDialog() override {
    frameSetFont = 0;  // the template's own font message came before
    ipSpy.Watch(GetDlgItem(kIp));
    editSpy.Watch(GetDlgItem(kEdit));
    applied = g_lang ? g_lang->ApplyDialog(nullptr, this) : -1;
    return TRUE;
  }

 public:
  BEGIN_MSG_MAP(CUpdateDlg)
  MESSAGE_HANDLER(WM_SETFONT, OnSetFont)
  CHAIN_MSG_MAP(CDialog)
  END_MSG_MAP()

 private:
  LRESULT OnSetFont(UINT, WPARAM wp, LPARAM, BOOL& handled) {
    ++frameSetFont;
    frameFont = reinterpret_cast<HFONT>(wp);
    handled = FALSE;
    return 0;
  }
};

// These add no code: only the class name differs, and the name picks the Dialog entry.
// kLanguageFile has one for CBigFontDlg, none for CNoTranslationDlg, and reaches CVariableFrameDlg
// through $$FRAME$$.
class CBigFontDlg : public CUpdateDlg {};
class CNoTranslationDlg : public CUpdateDlg {};
class CVariableFrameDlg : public CUpdateDlg {};

std::wstring Text(HWND w) {
  wchar_t buf[128] = {};
  GetWindowTextW(w, buf, 128);
  return buf;
}

HFONT FontOf(HWND w) {
  return reinterpret_cast<HFONT>(SendMessageW(w, WM_GETFONT, 0, 0));
}

RECT ClientRectOf(HWND child) {
  RECT r;
  GetWindowRect(child, &r);
  // A RECT is laid out as two POINTs, so a count of 2 converts both corners from screen
  // coordinates to the parent's client coordinates, the ones Pos is written in.
  MapWindowPoints(nullptr, GetParent(child), reinterpret_cast<POINT*>(&r), 2);
  return r;
}

class Dialogs : public InstallTree {
 protected:
  void SetUp() override {
    InstallTree::SetUp();
    INITCOMMONCONTROLSEX icc = {sizeof(icc), ICC_INTERNET_CLASSES | ICC_STANDARD_CLASSES};
    ASSERT_TRUE(InitCommonControlsEx(&icc));
    // Both files have to be on disk before Init, which reads them. This one defines FRAME, used by
    // the last Dialog entry of kLanguageFile.
    ASSERT_TRUE(WriteBytes(
        edition_ + L"trvtemp.xml",
        "<VQLang><Strings><Item ID=\"FRAME\" Text=\"CVariableFrameDlg\"/></Strings></VQLang>"));
    ASSERT_TRUE(WriteBytes(LangFile(), kLanguageFile));
    lang_ = new CVQLangMain_Ex;
    ASSERT_EQ(lang_->Init(GetModuleHandleW(nullptr), 289, L"LANG", 280, L"LANG"), 1);
    g_lang = lang_;
  }
  void TearDown() override {
    // Cleared before the release, so no dialog can reach the object afterwards. lang_ is still
    // null when SetUp stopped before creating it.
    g_lang = nullptr;
    if (lang_) lang_->Release();
    InstallTree::TearDown();
  }
  CVQLangMain_Ex* lang_ = nullptr;
};

}  // namespace

TEST_F(Dialogs, TheFrameIsTranslatedByItsClassName) {
  CUpdateDlg dlg;
  ASSERT_TRUE(dlg.Create());
  HWND h = dlg.GetSafeHwnd();
  EXPECT_EQ(dlg.applied, 1);
  EXPECT_EQ(Text(h), Utf8ToWide("升级程序"));

  HWND title = GetDlgItem(h, kTitle), back = GetDlgItem(h, kBack), next = GetDlgItem(h, kNext);
  HWND edit = GetDlgItem(h, kEdit), ip = GetDlgItem(h, kIp), hidden = GetDlgItem(h, kHidden);
  ASSERT_NE(ip, nullptr);
  EXPECT_EQ(Text(title), Utf8ToWide("标题"));
  EXPECT_EQ(Text(back), L"< Back(&B)");
  // Pos holds left, top, right, bottom: (10,20,110,45) gives a width of 110 - 10 = 100 and a
  // height of 45 - 20 = 25.
  RECT r = ClientRectOf(back);
  EXPECT_EQ(r.left, 10);
  EXPECT_EQ(r.top, 20);
  EXPECT_EQ(r.right - r.left, 100);
  EXPECT_EQ(r.bottom - r.top, 25);
  EXPECT_FALSE(IsWindowVisible(next));
  EXPECT_TRUE(GetWindowLongW(hidden, GWL_STYLE) & WS_VISIBLE);
  EXPECT_EQ(Text(edit), L"");  // numeric ids and names defined after the dialogs never apply

  // Fonts: the default font on the frame and its children, the mapped font on the
  // title, and the IP address control keeps its own.
  auto* fonts = lang_->GetFontList();
  ASSERT_NE(fonts, nullptr);
  HFONT normal = fonts->GetDefaultFont();
  HFONT big = fonts->GetFontById(2);
  ASSERT_NE(normal, nullptr);
  ASSERT_NE(big, nullptr);
  EXPECT_EQ(dlg.frameSetFont, 1);
  EXPECT_EQ(dlg.frameFont, normal);
  EXPECT_EQ(FontOf(back), normal);
  EXPECT_EQ(FontOf(edit), normal);
  EXPECT_EQ(dlg.editSpy.count, 1);
  EXPECT_EQ(FontOf(title), big);
  EXPECT_EQ(dlg.ipSpy.count, 0);
  LOGFONTW lf = {};
  GetObjectW(big, sizeof(lf), &lf);
  EXPECT_EQ(lf.lfHeight, -20);
  EXPECT_EQ(lf.lfWeight, FW_BOLD);
  dlg.EndDialog(IDOK);
}

TEST_F(Dialogs, NamesMatchExactlyAndTheHandleFormNamesItsTemporaryWrapper) {
  CNoTranslationDlg dlg;
  ASSERT_TRUE(dlg.Create());
  HWND h = dlg.GetSafeHwnd();
  EXPECT_EQ(dlg.applied, 0);
  EXPECT_EQ(Text(h), L"untranslated");

  // Differs from the entry only in letter case, and finds nothing.
  EXPECT_EQ(lang_->ApplyDialog(L"cupdatedlg", &dlg), 0);
  EXPECT_EQ(lang_->ApplyDialogToHwnd(nullptr, h), 0);  // the wrapper is a plain CWnd
  EXPECT_EQ(Text(h), L"untranslated");
  EXPECT_EQ(lang_->ApplyDialogToHwnd(L"CUpdateDlg", h), 1);
  EXPECT_EQ(Text(h), Utf8ToWide("升级程序"));
  EXPECT_EQ(CDialog::FromHandle(h), &dlg);  // the wrapper let go of the window
  EXPECT_EQ(lang_->ApplyDialog(L"CUpdateDlg", nullptr), 0);
  EXPECT_EQ(lang_->ApplyDialogToHwnd(L"CUpdateDlg", nullptr), 0);
  dlg.EndDialog(IDOK);
}

// 600 is the number of IDF_BIG, not of a font: the font map turns it into fontid 2, so the frame
// and its children get Courier New instead of the default Tahoma.
TEST_F(Dialogs, ADialogFontIdGoesThroughTheFontManager) {
  CBigFontDlg dlg;
  ASSERT_TRUE(dlg.Create());
  EXPECT_EQ(dlg.applied, 1);
  HFONT big = lang_->GetFontList()->GetFontById(2);
  EXPECT_EQ(dlg.frameFont, big);
  EXPECT_EQ(FontOf(dlg.GetDlgItem(kBack)), big);
  EXPECT_EQ(dlg.ipSpy.count, 0);
  EXPECT_EQ(Text(dlg.GetSafeHwnd()), L"untranslated");  // no Text: the caption stays
  dlg.EndDialog(IDOK);
}

TEST_F(Dialogs, ADialogNameMayComeFromAVariable) {
  CVariableFrameDlg dlg;
  ASSERT_TRUE(dlg.Create());
  EXPECT_EQ(dlg.applied, 1);
  EXPECT_EQ(Text(dlg.GetSafeHwnd()), L"by variable");
  dlg.EndDialog(IDOK);
}

TEST_F(Dialogs, WithoutADefaultFontTheDialogKeepsItsFont) {
  ASSERT_TRUE(WriteBytes(
      LangFile(),
      "<VQLang><Dialogs><Dialog Name=\"CUpdateDlg\" Text=\"plain\"/></Dialogs></VQLang>"));
  lang_->Release();
  lang_ = new CVQLangMain_Ex;
  ASSERT_EQ(lang_->Init(GetModuleHandleW(nullptr), 289, L"LANG", 280, L"LANG"), 1);
  // The dialog translates itself through g_lang, which would otherwise still point at the released
  // object.
  g_lang = lang_;
  CUpdateDlg dlg;
  ASSERT_TRUE(dlg.Create());
  EXPECT_EQ(dlg.applied, 1);
  EXPECT_EQ(Text(dlg.GetSafeHwnd()), L"plain");
  EXPECT_EQ(dlg.frameSetFont, 0);  // the dialog and its controls keep the template's font
  EXPECT_EQ(dlg.editSpy.count, 0);
  dlg.EndDialog(IDOK);
}

TEST_F(Dialogs, AModalDialogIsTranslatedBeforeItShows) {
  class CUpdateDlgModal : public CUpdateDlg {
   public:
    // The lookup goes by this name; without the override the local class would ask for its own
    // name, which has no Dialog entry.
    std::string GetRuntimeClassName() const override { return "CUpdateDlg"; }
    std::wstring caption;

   protected:
    BOOL OnInitDialog() override {
      CUpdateDlg::OnInitDialog();
      // The caption has to be kept here, because the window is gone once DoModal returns.
      caption = Text(hwnd_);
      // Posted, not sent, so the cancel arrives after initialisation is complete and ends the
      // modal loop; DoModal then returns IDCANCEL.
      PostMessage(WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED));
      return TRUE;
    }
  } dlg;
  EXPECT_EQ(dlg.DoModal(), IDCANCEL);
  EXPECT_EQ(dlg.applied, 1);
  EXPECT_EQ(dlg.caption, Utf8ToWide("升级程序"));
}
