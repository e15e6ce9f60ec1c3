// Skin dialogs on the window core: the modal quit dialog and the modeless prompt from
// their skin entries, children made before WM_INITDIALOG, the creation target, missing
// entries, and the control factory with the child list.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "skin_controls.h"
#include "skin_dialog.h"
#include "skin_res.h"
#include "skin_test_util.h"

using namespace VQGUI;

namespace {

// The Chinese texts are spelled as UTF-8 bytes; the first Caption is U+9000 U+51FA, which the
// modal test compares. The quit entry's Style 0x10CF0000 contains WS_THICKFRAME and its ExStyle
// 0x8 is WS_EX_TOPMOST, so the tests can tell that the dialog does not take them over. Several
// children are malformed on purpose of one test each, and the order of the two IDN_TWICE elements
// decides which one the name finds.
const char kDialogs[] =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
    "<Skin><DialogList>\n"
    " <IDD_QUIT_NWAL Caption=\"\xE9\x80\x80\xE5\x87\xBA\" Left=\"0\" Top=\"0\" Width=\"200\""
    "  Height=\"100\" Style=\"0x10CF0000\" ExStyle=\"0x8\""
    "  Font=\"\xE5\xAE\x8B\xE4\xBD\x93,GB2312_CHARSET,12,0,400,0\">\n"
    "  <ChildWindow>\n"
    "   <IDN_CHECK_QUIT_NETWATCH SkinClassName=\"skinxmlcheckboxex\" Style=\"0x50010003\""
    "    Left=\"10\" Top=\"60\" Width=\"120\" Height=\"10\" Caption=\"\xE5\x85\xB3\"/>\n"
    "   <IDN_OK SkinClassName=\"skinxmlbutton\" Style=\"0x50010000\" ItemId=\"1001\""
    "    Left=\"10\" Top=\"75\" Width=\"50\" Height=\"14\" Caption=\"OK\"/>\n"
    "   <IDN_WRONG_CASE SkinClassName=\"SkinXmlButton\" Style=\"0x50010000\" Left=\"1\" "
    "Top=\"1\"/>\n"
    "   <IDN_UNKNOWN SkinClassName=\"skinxmlnothing\" Left=\"1\" Top=\"1\"/>\n"
    "   <IDN_NO_CLASS Left=\"1\" Top=\"1\"/>\n"
    "   <FRAME SkinClassName=\"skinduidrawrect\" Left=\"2\" Top=\"3\" Width=\"20\" "
    "Height=\"10\"/>\n"
    "   <HALF SkinClassName=\"skinduidrawrect\" Left=\"2\" Top=\"3\"/>\n"
    "   <IDN_ZERO SkinClassName=\"skinxmlstatic\" Style=\"0x50000000\" Left=\"30\" Top=\"40\"/>\n"
    "   <IDN_NO_TOP SkinClassName=\"skinxmlstatic\" Style=\"0x50000000\" Left=\"30\" Width=\"9\""
    "    Height=\"9\"/>\n"
    "   <IDN_TWICE SkinClassName=\"skinxmlstatic\" Style=\"0x50000000\" Left=\"1\" Top=\"1\""
    "    Width=\"5\" Height=\"5\" Caption=\"first\"/>\n"
    "   <IDN_TWICE SkinClassName=\"skinxmlstatic\" Style=\"0x50000000\" Left=\"1\" Top=\"1\""
    "    Width=\"5\" Height=\"5\" Caption=\"second\"/>\n"
    "   <IDN_PICTURE SkinClassName=\"skinxmlpicture\" Style=\"0x5000000E\" Left=\"1\" Top=\"1\""
    "    Width=\"5\" Height=\"5\" Bitbmp=\"IDB_SMALL\"/>\n"
    "   <IDN_NO_PICTURE SkinClassName=\"skinxmlpicture\" Style=\"0x5000000E\" Left=\"1\""
    "    Top=\"1\" Width=\"5\" Height=\"5\" Bitbmp=\"IDB_MISSING\"/>\n"
    "  </ChildWindow>\n"
    " </IDD_QUIT_NWAL>\n"
    " <IDD_POPBASE Caption=\"prompt\" Left=\"0\" Top=\"0\" Width=\"150\" Height=\"80\""
    "  Font=\"Tahoma,ANSI_CHARSET,8,0,400,0\">\n"
    "  <ChildWindow>\n"
    "   <IDN_CHECK_REMEBER_SETTING SkinClassName=\"skinxmlcheckboxex\" Style=\"0x50010003\""
    "    Left=\"5\" Top=\"5\" Width=\"80\" Height=\"10\"/>\n"
    "  </ChildWindow>\n"
    " </IDD_POPBASE>\n"
    "</DialogList>\n"
    "<Image><IDB_SMALL FileName=\"small.bmp\"/></Image>\n"
    "</Skin>\n";

// Gives each test a freshly loaded skin holding both dialog entries and the small picture that
// IDN_PICTURE refers to.
class SkinDialogs : public ::testing::Test {
 protected:
  // The bitmap is written first, so it is already on disk when a control asks for IDB_SMALL. A
  // failed ASSERT here keeps gtest from running the test body.
  void SetUp() override {
    ASSERT_TRUE(skintest::WriteSolidBmp(L"small.bmp", 6, 4, RGB(10, 20, 30)));
    ASSERT_TRUE(skintest::LoadSkinText(kDialogs));
  }
  void TearDown() override {
    // The skin instance is shared by the whole process, so it has to go before the next test loads
    // its own text.
    skinres::DestroyInstance();
    skintest::RemoveSkinFile();
  }
};

// Returns an empty string if the call fails; a class name longer than 63 characters would be cut.
std::wstring ClassOf(HWND h) {
  wchar_t name[64] = L"";
  GetClassNameW(h, name, 64);
  return name;
}

// Returns the child's rectangle in its parent's client coordinates. GetWindowRect gives screen
// coordinates, and MapWindowPoints with a count of 2 converts the RECT as two points, left-top and
// right-bottom.
RECT ChildRect(HWND child) {
  RECT r = {};
  GetWindowRect(child, &r);
  MapWindowPoints(nullptr, GetParent(child), reinterpret_cast<POINT*>(&r), 2);
  return r;
}

// The quit dialog as the tray writes it: 1001 leaves, 1002 and WM_CLOSE stay.
class QuitDialog : public SkinDialogImpl<QuitDialog> {
 public:
  // Stays 0 when DoModal makes no window, which is how the tests detect that case.
  int firstMessages = 0;
  bool childrenAtInit = false;
  // -1 means that the box was never read: either OnLeave did not run or the entry has no such
  // child.
  int checkAtCommand = -1;
  // Recorded during WM_INITDIALOG, because the window is gone by the time DoModal returns and the
  // test can look.
  DWORD style = 0, exStyle = 0;
  std::wstring caption;
  // What OnInitDialog posts to its own window: 1001 or 1002 as a command id, WM_CLOSE as the
  // message itself. It must be set before DoModal.
  UINT answer = 1001;

  // Messages that none of the handlers above the chain entry takes go on to the base class's map.
  BEGIN_MSG_MAP(QuitDialog)
  MESSAGE_HANDLER(WM_INITDIALOG, OnInitDialog)
  COMMAND_ID_HANDLER(1001, OnLeave)
  COMMAND_ID_HANDLER(1002, OnStay)
  MESSAGE_HANDLER(WM_CLOSE, OnClose)
  CHAIN_MSG_MAP(SkinDialogImpl<QuitDialog>)
  END_MSG_MAP()

 protected:
  // The base version still runs after the count, so this override observes the call without
  // replacing its work.
  void OnFirstMessage() override {
    ++firstMessages;
    SkinDialogImpl<QuitDialog>::OnFirstMessage();
  }

 private:
  // Records what exists at this moment, then posts the message that will end the dialog, so the
  // modal loop finishes without a user. Returning TRUE leaves the initial focus to the dialog
  // manager.
  LRESULT OnInitDialog(UINT, WPARAM, LPARAM, BOOL&) {
    SkinWindow* box = GetChild(L"IDN_CHECK_QUIT_NETWATCH");
    childrenAtInit = box && box->IsWindow();
    style = GetStyle();
    exStyle = GetExStyle();
    caption = GetWindowText();
    // OnLeave reads this state back, which shows that the same live control is reached from both
    // handlers.
    if (box) box->SendMessage(BM_SETCHECK, BST_CHECKED);
    // Posted, not sent: the message waits in the queue until WM_INITDIALOG has returned and the
    // modal loop runs. For 1001 the wParam is just the id, with a high word of 0 as the
    // notification code; WM_CLOSE carries 0.
    PostMessage(answer == WM_CLOSE ? WM_CLOSE : WM_COMMAND, answer == WM_CLOSE ? 0 : answer);
    return TRUE;
  }
  // Reads the check box before EndDialog, while the controls still exist. The value given to
  // EndDialog is what DoModal returns.
  LRESULT OnLeave(WORD, WORD, HWND, BOOL&) {
    SkinWindow* box = GetChild(L"IDN_CHECK_QUIT_NETWATCH");
    checkAtCommand = box ? static_cast<int>(box->SendMessage(BM_GETCHECK)) : -1;
    EndDialog(1001);
    return 0;
  }
  LRESULT OnStay(WORD, WORD, HWND, BOOL&) {
    EndDialog(1002);
    return 0;
  }
  // Ends with the same result as 1002, so a caller only has to compare with 1001 to know whether
  // to leave.
  LRESULT OnClose(UINT, WPARAM, LPARAM, BOOL&) {
    EndDialog(1002);
    return 0;
  }
};

// The prompt: modeless, deletes itself after its final message.
class Prompt : public SkinDialogImpl<Prompt> {
 public:
  // The flag belongs to the caller and must outlive the prompt, since the destructor writes
  // through the pointer.
  explicit Prompt(bool* deleted) : deleted_(deleted) {}
  ~Prompt() override { *deleted_ = true; }

 protected:
  // The object frees itself here, so it must be made with new, and no pointer to it may be used
  // once its window is destroyed.
  void OnFinalMessage(HWND) override { delete this; }

 private:
  bool* deleted_;
};

}  // namespace

TEST_F(SkinDialogs, QuitDialogRunsWithItsChildrenMadeBeforeInit) {
  QuitDialog dialog;
  // Blocks until one of the handlers calls EndDialog; the checks below read what the handlers
  // stored in the object meanwhile.
  EXPECT_EQ(dialog.DoModal(nullptr), 1001);
  EXPECT_EQ(dialog.firstMessages, 1);
  EXPECT_TRUE(dialog.childrenAtInit);
  EXPECT_EQ(dialog.checkAtCommand, BST_CHECKED);
  EXPECT_EQ(dialog.caption, L"\u9000\u51FA");
  // The class's constants, whatever the entry's Style and ExStyle say.
  EXPECT_TRUE(dialog.style & WS_POPUP);
  // WS_CAPTION is two bits, WS_BORDER and WS_DLGFRAME, so a plain non-zero test would also pass
  // with only one of them set.
  EXPECT_EQ(dialog.style & WS_CAPTION, static_cast<DWORD>(WS_CAPTION));
  EXPECT_TRUE(dialog.style & WS_SYSMENU);
  // The entry's Style has this bit, so finding it clear shows that the entry's value was not used.
  // The same goes for WS_EX_TOPMOST and the entry's ExStyle below.
  EXPECT_FALSE(dialog.style & WS_THICKFRAME);
  EXPECT_TRUE(dialog.exStyle & WS_EX_CONTROLPARENT);
  EXPECT_FALSE(dialog.exStyle & WS_EX_TOPMOST);
  EXPECT_EQ(platform::PeekCreationTarget(), nullptr);
}

// Both ways of staying give 1002: the close message and the command. Each run uses its own dialog
// object.
TEST_F(SkinDialogs, QuitDialogCloseCommandStays) {
  QuitDialog close;
  close.answer = WM_CLOSE;
  EXPECT_EQ(close.DoModal(nullptr), 1002);
  QuitDialog stay;
  stay.answer = 1002;
  EXPECT_EQ(stay.DoModal(nullptr), 1002);
}

// Takes the modal dialog through three states in turn: a skin without the entry, the entry back in
// place, and no skin at all. The result 0 differs from both 1001 and 1002, so a caller can tell
// that no dialog was shown.
TEST_F(SkinDialogs, QuitDialogWithoutItsEntryReturnsZeroAndMakesNoWindow) {
  ASSERT_TRUE(skintest::LoadSkinText("<Skin><DialogList/></Skin>"));
  QuitDialog dialog;
  EXPECT_EQ(dialog.DoModal(nullptr), 0);
  EXPECT_EQ(dialog.firstMessages, 0);
  // Nothing was left as the thread's creation target: the next dialog binds to itself.
  EXPECT_EQ(platform::PeekCreationTarget(), nullptr);
  ASSERT_TRUE(skintest::LoadSkinText(kDialogs));
  QuitDialog next;
  EXPECT_EQ(next.DoModal(nullptr), 1001);
  EXPECT_EQ(next.firstMessages, 1);
  // A creation target left behind by the failed run would have bound the next window to the first
  // object and raised this count.
  EXPECT_EQ(dialog.firstMessages, 0);

  // TearDown calls DestroyInstance again; a second call does nothing.
  skinres::DestroyInstance();
  QuitDialog noSkin;
  EXPECT_EQ(noSkin.DoModal(nullptr), 0);
}

TEST_F(SkinDialogs, PromptIsModelessTopmostAndDeletesItselfWhenDestroyed) {
  bool deleted = false;
  // Not held in a smart pointer, because OnFinalMessage deletes the object.
  auto* prompt = new Prompt(&deleted);
  HWND window = prompt->Create(nullptr);
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(platform::PeekCreationTarget(), nullptr);
  DWORD style = static_cast<DWORD>(GetWindowLongW(window, GWL_STYLE));
  DWORD exStyle = static_cast<DWORD>(GetWindowLongW(window, GWL_EXSTYLE));
  EXPECT_TRUE(style & WS_POPUP);
  EXPECT_TRUE(style & WS_CLIPSIBLINGS);
  EXPECT_FALSE(style & WS_VISIBLE);  // shown by its owner later
  // Here the test is for neither of the two caption bits, so a plain border would fail it too.
  EXPECT_FALSE(style & WS_CAPTION);
  EXPECT_TRUE(exStyle & WS_EX_TOPMOST);
  EXPECT_TRUE(exStyle & WS_EX_CONTROLPARENT);
  // Must be fetched and used before DestroyWindow below; afterwards the prompt no longer exists.
  SkinWindow* box = prompt->GetChild(L"IDN_CHECK_REMEBER_SETTING");
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(ClassOf(*box), L"SkinCheckboxEx");
  EXPECT_EQ(GetParent(*box), window);
  // DestroyWindow returns only after the window's last message has been handled, so the prompt has
  // already deleted itself when the flag is checked.
  DestroyWindow(window);
  EXPECT_TRUE(deleted);
}

// Unlike the modal quit dialog, which returns 0 and makes no window, the modeless prompt is
// created even when its entry is missing. Callers cannot take a non-null handle as proof that the
// entry was found.
TEST_F(SkinDialogs, PromptWithoutItsEntryIsStillAWindowOfNoSize) {
  ASSERT_TRUE(skintest::LoadSkinText("<Skin><DialogList/></Skin>"));
  bool deleted = false;
  auto* prompt = new Prompt(&deleted);
  HWND window = prompt->Create(nullptr);
  ASSERT_NE(window, nullptr);
  RECT r = {};
  // A client rectangle starts at 0,0, so right and bottom are its width and height.
  GetClientRect(window, &r);
  EXPECT_EQ(r.right, 0);
  EXPECT_EQ(r.bottom, 0);
  EXPECT_EQ(prompt->ChildList().ChildCount(), 0u);
  DestroyWindow(window);
  EXPECT_TRUE(deleted);
}

// The first entry that loads stays for the object's lifetime here: a later LoadSkinDialog with
// another name returns true but keeps the old element, and DoModal uses that one too. QuitChildren
// relies on this.
TEST_F(SkinDialogs, TheEntryIsLoadedOnce) {
  QuitDialog dialog;
  ASSERT_TRUE(dialog.LoadSkinDialog(L"IDD_QUIT_NWAL"));
  // Kept as a raw pointer so that identity can be compared, not just equal content.
  const TiXmlElement* first = dialog.DialogElement().Get();
  EXPECT_TRUE(dialog.LoadSkinDialog(L"IDD_POPBASE"));
  EXPECT_EQ(dialog.DialogElement().Get(), first);
  // The dialog holds a view into the skin's tree, so the skin must stay loaded while the dialog
  // uses it.
  EXPECT_FALSE(dialog.DialogElement().Owns());
  EXPECT_EQ(dialog.DoModal(nullptr), 1001);
  EXPECT_EQ(dialog.DialogElement().Get(), first);
  QuitDialog other;
  EXPECT_FALSE(other.LoadSkinDialog(L"IDD_MISSING"));
  // True does not promise an entry: the element is still empty after this call.
  EXPECT_TRUE(other.LoadSkinDialog(L""));
  EXPECT_TRUE(other.DialogElement().IsEmpty());
}

// The entry has no ChildWindow, so GetChild returns null. OnInitDialog then skips the box but
// still posts the command, and OnLeave reports -1.
TEST_F(SkinDialogs, AnEntryWithoutChildrenStillOpens) {
  ASSERT_TRUE(skintest::LoadSkinText(
      "<Skin><DialogList><IDD_QUIT_NWAL Width=\"50\" Height=\"20\"/></DialogList></Skin>"));
  QuitDialog dialog;
  EXPECT_EQ(dialog.DoModal(nullptr), 1001);
  EXPECT_FALSE(dialog.childrenAtInit);
  EXPECT_EQ(dialog.checkAtCommand, -1);
}

// --- the child list ---------------------------------------------------------------

class QuitChildren : public SkinDialogs {
 protected:
  // The order matters. The base loads the skin, LoadSkinDialog then attaches the quit entry, and
  // only after that is the window created. As an entry is loaded once, Create keeps the quit entry
  // instead of taking the prompt's own.
  void SetUp() override {
    SkinDialogs::SetUp();
    prompt_ = new Prompt(&deleted_);
    // The quit entry's children, under a modeless dialog: the same parent class.
    ASSERT_TRUE(prompt_->LoadSkinDialog(L"IDD_QUIT_NWAL"));
    window_ = prompt_->Create(nullptr);
    ASSERT_NE(window_, nullptr);
  }
  // The prompt goes before the skin, since it holds a view into the skin's tree. The flag guards
  // against destroying a window that a test has already destroyed.
  void TearDown() override {
    if (!deleted_) DestroyWindow(window_);
    SkinDialogs::TearDown();
  }
  // The list is part of the prompt, so this may be called only while the prompt is alive.
  CSkinDlgChildList& list() { return prompt_->ChildList(); }
  Prompt* prompt_ = nullptr;
  bool deleted_ = false;
  HWND window_ = nullptr;
};

// Element names and SkinClassName values are both matched with their case. An element whose class
// is unknown, misspelled or absent is skipped without stopping the ones after it, as the later
// elements in the same entry are still found.
TEST_F(QuitChildren, ControlsAreKeptUnderTheirExactNames) {
  EXPECT_NE(list().GetChild(L"IDN_CHECK_QUIT_NETWATCH"), nullptr);
  EXPECT_EQ(list().GetChild(L"idn_check_quit_netwatch"), nullptr);
  EXPECT_EQ(list().GetChild(L"IDN_WRONG_CASE"), nullptr);  // SkinXmlButton is not a class
  EXPECT_EQ(list().GetChild(L"IDN_UNKNOWN"), nullptr);
  EXPECT_EQ(list().GetChild(L"IDN_NO_CLASS"), nullptr);
  EXPECT_EQ(list().GetChild(L"FRAME"), nullptr);  // drawing items are not controls
  EXPECT_EQ(list().GetChild(nullptr), nullptr);
  ASSERT_EQ(list().Items().size(), 1u);  // HALF lacks Width and Height
  EXPECT_EQ(list().Items()[0]->Name(), L"FRAME");
}

TEST_F(QuitChildren, ButtonsArePlacedInDialogUnitsWithTheDialogsFont) {
  SkinWindow* ok = list().GetChild(L"IDN_OK");
  ASSERT_NE(ok, nullptr);
  EXPECT_EQ(ClassOf(*ok), L"Button");
  EXPECT_EQ(GetDlgCtrlID(*ok), 1001);
  EXPECT_TRUE(GetWindowLongW(*ok, GWL_STYLE) & WS_VISIBLE);
  // From the entry: Left 10 plus Width 50 gives 60, and Top 75 plus Height 14 gives 89.
  // MapDialogRect turns these dialog units into pixels for the dialog's font, so the test needs no
  // fixed pixel numbers.
  RECT expected = {10, 75, 60, 89};
  MapDialogRect(window_, &expected);
  RECT actual = ChildRect(*ok);
  EXPECT_TRUE(EqualRect(&actual, &expected));
  // Guards the comparison above: if the conversion had left the numbers as they were, both
  // rectangles would agree at a width of exactly 50.
  EXPECT_GT(actual.right - actual.left, 50);
  // The button uses the dialog's own font handle, not a copy. The next check rules out that both
  // are merely null.
  EXPECT_EQ(ok->GetFont(), prompt_->GetFont());
  EXPECT_NE(ok->GetFont(), nullptr);
}

TEST_F(QuitChildren, MissingSizesAndAMissingTopGiveEmptyWindows) {
  SkinWindow* zero = list().GetChild(L"IDN_ZERO");
  ASSERT_NE(zero, nullptr);
  // With no Width and Height the rectangle is the single point 30,40, so only its position is left
  // to convert.
  RECT at = {30, 40, 30, 40};
  MapDialogRect(window_, &at);
  RECT r = ChildRect(*zero);
  EXPECT_EQ(r.left, at.left);
  EXPECT_EQ(r.top, at.top);
  EXPECT_EQ(r.right, r.left);
  EXPECT_EQ(r.bottom, r.top);
  // Left without Top: the default place, a child at 0,0 of no size.
  SkinWindow* noTop = list().GetChild(L"IDN_NO_TOP");
  ASSERT_NE(noTop, nullptr);
  // The entry does give Left 30 and a Width and Height of 9, but without Top all of them are
  // dropped together.
  RECT n = ChildRect(*noTop);
  EXPECT_EQ(n.left, 0);
  EXPECT_EQ(n.top, 0);
  EXPECT_EQ(n.right, 0);
  EXPECT_EQ(n.bottom, 0);
}

// Replacing a name in the list does not destroy the earlier window. It stays a child of the dialog
// that no name leads to any more, and DestroyChildren has to reach it as well.
TEST_F(QuitChildren, ASecondElementOfTheSameNameReplacesTheFirstWhichIsStillDestroyed) {
  SkinWindow* twice = list().GetChild(L"IDN_TWICE");
  ASSERT_NE(twice, nullptr);
  EXPECT_EQ(twice->GetWindowText(), L"second");
  // The name finds only the second control, so the first is looked up by window class and caption
  // among the dialog's children.
  HWND first = FindWindowExW(window_, nullptr, L"Static", L"first");
  ASSERT_NE(first, nullptr);
  // Taken as a plain handle beforehand, because DestroyChildren empties the list and the control
  // object should not be used after it.
  HWND second = *twice;
  list().DestroyChildren();
  EXPECT_FALSE(IsWindow(first));
  EXPECT_FALSE(IsWindow(second));
  EXPECT_EQ(list().ChildCount(), 0u);
}

TEST_F(QuitChildren, PicturesShowTheirSkinImage) {
  // The cast is unchecked; it holds only because the element's class is skinxmlpicture.
  auto* picture = static_cast<CSkinStaticPicture*>(list().GetChild(L"IDN_PICTURE"));
  ASSERT_NE(picture, nullptr);
  EXPECT_NE(picture->Bitmap(), nullptr);
  // The control shows the very handle that the object keeps, not a copy of the bitmap.
  EXPECT_EQ(reinterpret_cast<HBITMAP>(picture->SendMessage(STM_GETIMAGE, IMAGE_BITMAP)),
            picture->Bitmap());
  // IDB_MISSING has no image entry. The control is still made, just without a picture.
  auto* none = static_cast<CSkinStaticPicture*>(list().GetChild(L"IDN_NO_PICTURE"));
  ASSERT_NE(none, nullptr);
  EXPECT_EQ(none->Bitmap(), nullptr);
  EXPECT_EQ(none->SendMessage(STM_GETIMAGE, IMAGE_BITMAP), 0);
}

TEST_F(QuitChildren, DrawingItemsAreDrawnByTheList) {
  // FRAME is at 2,3 with a size of 20 by 10, taken as pixels here, so it reaches to x 22 and y 13.
  // The three probes are its black corner, its white inside and a point to its right that keeps
  // the blue fill.
  skintest::PixelCanvas canvas(40, 20);
  canvas.Fill(RGB(0, 0, 255));
  list().DrawItems(canvas.dc());
  EXPECT_EQ(canvas.At(2, 3), RGB(0, 0, 0));
  EXPECT_EQ(canvas.At(10, 8), RGB(255, 255, 255));
  EXPECT_EQ(canvas.At(30, 8), RGB(0, 0, 255));
}

// Every class of the factory makes a window of its window class.
TEST(SkinControlFactory, EveryClassMakesItsWindow) {
  struct Case {
    // Narrow because it is pasted into the UTF-8 XML below; the window class is wide to compare
    // with what ClassOf returns.
    const char* skinClass;
    const wchar_t* windowClass;
  } cases[] = {
      {"skinxmlstatic", L"Static"},
      {"skinxmlgroupbox", L"Button"},
      {"skinxmlbutton", L"Button"},
      {"skinxmlcheckbox", L"Button"},
      {"skinxmlradiobox", L"Button"},
      {"skinxmlcheckboxex", L"SkinCheckboxEx"},
      {"skinxmlcombobox", L"ComboBox"},
      {"skinxmllistbox", L"ListBox"},
      {"skinxmllistctrl", L"SysListView32"},
      {"skinxmltreectrl", L"SysTreeView32"},
      {"skinxmltablectrl", L"SysTabControl32"},
      {"skinxmledit", L"Edit"},
      {"skinxmlhotkey", L"msctls_hotkey32"},
      {"skinxmlrichedit", L"RichEdit20W"},
      {"skinxmldatetime", L"SysDateTimePick32"},
      {"skinxmlmonthcalendar", L"SysMonthCal32"},
      {"skinxmlhscrollbar", L"ScrollBar"},
      {"skinxmlvscrollbar", L"ScrollBar"},
      {"skinxmlslider", L"msctls_trackbar32"},
      {"skinxmlspin", L"msctls_updown32"},
      {"skinxmlprogress", L"msctls_progress32"},
      {"skinxmlanimation", L"SysAnimate32"},
      {"skinxmlipaddress", L"SysIPAddress32"},
      {"skinxmlstaticex", L"ZEB_SkinStaticEx"},
      {"skinxmlclrbtn", L"ZEB_SkinColorButton"},
      {"skinxmlhyperlink", L"Skin_HyperLink"},
      {"skinxmltablectrlex", L"ZEB_TableCtrl"},
  };
  // A plain hidden static window is enough as parent. Since it is no dialog, Left and Top are not
  // converted from dialog units.
  HWND parent = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 300, 200, nullptr, nullptr,
                                nullptr, nullptr);
  ASSERT_NE(parent, nullptr);
  for (const Case& c : cases) {
    std::string xml = std::string("<C SkinClassName=\"") + c.skinClass +
                      "\" Style=\"0x50000000\" Left=\"1\" Top=\"2\" Width=\"80\" Height=\"20\""
                      " ItemId=\"77\"/>";
    // The element below is only a view, so the document must stay alive while the control is being
    // made.
    TiXmlDocument doc;
    doc.Parse(xml.c_str(), nullptr, TIXML_ENCODING_UTF8);
    skinxmlwin element(SkinXmlElement(doc.RootElement()));
    // The caller owns the returned control. A null result and a control without a window are
    // asserted separately, so a failure shows which of the two happened.
    std::unique_ptr<SkinWindow> control = CreateSkinControl(element, parent, 0);
    ASSERT_TRUE(control) << c.skinClass;
    ASSERT_TRUE(control->IsWindow()) << c.skinClass;
    EXPECT_EQ(ClassOf(*control), c.windowClass) << c.skinClass;
    EXPECT_EQ(GetDlgCtrlID(*control), 77) << c.skinClass;
    EXPECT_EQ(GetParent(*control), parent) << c.skinClass;
    RECT r = ChildRect(*control);  // pixels: the parent is no dialog
    // Only the position is compared. Sizes can differ from the entry: a combo box, for one, sets
    // its own closed height.
    EXPECT_EQ(r.left, 1) << c.skinClass;
    EXPECT_EQ(r.top, 2) << c.skinClass;
    // The window is destroyed while its wrapper still exists; the wrapper itself is freed at the
    // end of this pass.
    control->DestroyWindow();
  }
  // The table above lists 27 classes; skinxmlpicture, which the quit entry covers, is not among
  // them. Adding or removing a factory class means changing this number.
  EXPECT_EQ(GetSkinControlFactory().size(), 29u);
  DestroyWindow(parent);
}
