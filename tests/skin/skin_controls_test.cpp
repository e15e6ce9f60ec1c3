// The own-drawn skin controls: each one's look read back from pixels, its states, and
// what it tells its parent.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "dui_draw.h"
#include "skin_controls.h"
#include "skin_res.h"
#include "skin_test_util.h"

using namespace VQGUI;
using skintest::PixelCanvas;

namespace {

const COLORREF kWhite = RGB(255, 255, 255);

// A parent that records what its children tell it.
class Host : public CWindowImpl<Host> {
 public:
  DECLARE_WND_CLASS(L"RivloSkinTestHost")
  std::vector<std::pair<WPARAM, LPARAM>> commands;
  // Whole structures are stored and not pointers, because the sender's NMHDR need not live longer
  // than the message.
  std::vector<NMHDR> notes;
  // The background offered to static children. A test that wants another colour sets it before
  // making the control. The three channels differ, so swapped ones would be noticed.
  COLORREF staticColor = RGB(1, 2, 3);

  // A popup without WS_VISIBLE stays hidden. Tests that need a shown window call ShowWindow
  // themselves.
  Host() {
    RECT r = {0, 0, 400, 300};
    Create(nullptr, &r, L"host", WS_POPUP);
    font_.reset(CreateFontW(-12, 0, 0, 0, 400, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, L"Tahoma"));
  }
  // Destroying the host also destroys its child windows. The tests declare their controls after
  // the host, so those objects go first and find their parent still there.
  ~Host() override {
    if (IsWindow()) DestroyWindow();
  }

  BEGIN_MSG_MAP(Host)
  MESSAGE_HANDLER(WM_COMMAND, OnCommand)
  MESSAGE_HANDLER(WM_NOTIFY, OnNotify)
  MESSAGE_HANDLER(WM_CTLCOLORSTATIC, OnColor)
  MESSAGE_HANDLER(WM_GETFONT, OnGetFont)
  END_MSG_MAP()

 private:
  LRESULT OnCommand(UINT, WPARAM wp, LPARAM lp, BOOL&) {
    commands.emplace_back(wp, lp);
    return 0;
  }
  LRESULT OnNotify(UINT, WPARAM, LPARAM lp, BOOL&) {
    notes.push_back(*reinterpret_cast<NMHDR*>(lp));
    return 0;
  }
  LRESULT OnColor(UINT, WPARAM, LPARAM, BOOL&) {
    // The receiver gets a bare handle and uses it after this returns, so the brush has to stay in
    // a member. The next request frees it, which limits each handle to the time until then.
    brush_.reset(CreateSolidBrush(staticColor));
    return reinterpret_cast<LRESULT>(brush_.get());
  }
  LRESULT OnGetFont(UINT, WPARAM, LPARAM, BOOL&) { return reinterpret_cast<LRESULT>(font_.get()); }
  platform::ScopedBrush brush_;
  // Members are released after the destructor's body, so the window is already gone when its font
  // and brush are deleted.
  platform::ScopedFont font_;
};

using Element = skintest::ParsedElement;

// The cast is not checked at run time: T has to be the class that SkinClassName in the mark-up
// creates. A failed creation stays null through the cast, so callers assert the result before
// using it.
template <class T>
std::unique_ptr<T> Make(const std::string& xml, HWND parent) {
  Element e(xml);
  std::unique_ptr<SkinWindow> made = CreateSkinControl(e.win(), parent, 0);
  return std::unique_ptr<T>(static_cast<T*>(made.release()));
}

LPARAM Point(int x, int y) {
  return MAKELPARAM(x, y);
}

// The control's painting in a canvas of its client size.
void Print(HWND control, PixelCanvas& canvas) {
  // WM_PRINTCLIENT carries the target DC in wParam, so the control draws into the canvas even
  // while its host is hidden.
  SendMessageW(control, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(canvas.dc()), PRF_CLIENT);
}

}  // namespace

// --- check box ------------------------------------------------------------------

TEST(SkinCheckbox, BoxAndTickColoursByState) {
  Host host;
  auto box = Make<CSkinCheckboxButton>(
      "<c SkinClassName=\"skinxmlcheckboxex\" Style=\"0x50010003\" Left=\"0\" Top=\"0\""
      " Width=\"100\" Height=\"20\"/>",
      host);
  ASSERT_TRUE(box);
  // Colours written as numbers are COLORREFs with blue in the third byte and red in the lowest, so
  // 0x0021A121 is a green. The tick of the unchecked rows is not used, because the fill is
  // expected in its place.
  struct Case {
    bool enabled, checked;
    COLORREF frame, fill, tick;
  } cases[] = {
      {true, false, 0x0080511C, 0x00FDFDFD, 0},
      {true, true, 0x0080511C, 0x00FDFDFD, 0x0021A121},
      {false, false, 0x00BBC8CA, kWhite, 0},
      {false, true, 0x00BBC8CA, kWhite, 0x00BBC8CA},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.enabled << c.checked);
    EnableWindow(*box, c.enabled);
    box->SetCheck(c.checked ? BST_CHECKED : BST_UNCHECKED);
    PixelCanvas canvas(100, 20);
    // Black is none of the expected colours, so a pixel that is still black afterwards was not
    // painted.
    canvas.Fill(RGB(0, 0, 0));
    box->Paint(canvas.dc());
    // The box is 13 pixels high and centred with whole numbers, so in a height of 20 it covers
    // rows 3 to 15. The opposite corner checked below is therefore at (12, 15).
    int top = 20 / 2 - 7;  // 3
    EXPECT_EQ(canvas.At(0, top), c.frame);
    EXPECT_EQ(canvas.At(12, top + 12), c.frame);
    EXPECT_EQ(canvas.At(1, top + 1), c.fill);
    EXPECT_EQ(canvas.At(13, top), RGB(0, 0, 0));  // 13 x 13 only
    // The tick: column 3 from row 5, column 6 from row 6 (lowest), column 9 from row 3.
    COLORREF tickOrFill = c.checked ? c.tick : c.fill;
    // Points on and just beside the tick fix its shape. Column 3 is inked at rows 5 and 7 but not
    // 8, and column 9 at row 3 but not 6, which makes the stroke three pixels high. Without a
    // check mark the same points show the fill.
    EXPECT_EQ(canvas.At(3, top + 5), tickOrFill);
    EXPECT_EQ(canvas.At(3, top + 7), tickOrFill);
    EXPECT_EQ(canvas.At(3, top + 8), c.fill);
    EXPECT_EQ(canvas.At(5, top + 7), tickOrFill);
    EXPECT_EQ(canvas.At(5, top + 9), tickOrFill);
    EXPECT_EQ(canvas.At(9, top + 3), tickOrFill);
    EXPECT_EQ(canvas.At(9, top + 6), c.fill);
    EXPECT_EQ(canvas.At(10, top + 5), c.fill);
  }
}

TEST(SkinCheckbox, TextStandsBesideTheBoxAndClicksStillCheck) {
  Host host;
  auto box = Make<CSkinCheckboxButton>(
      "<c SkinClassName=\"skinxmlcheckboxex\" Style=\"0x50010003\" Left=\"0\" Top=\"0\""
      " Width=\"120\" Height=\"20\" Caption=\"\xE8\xAE\xB0\xE4\xBD\x8F\"/>",
      host);
  ASSERT_TRUE(box);
  PixelCanvas canvas(120, 20);
  box->Paint(canvas.dc());
  RECT ink = canvas.Extent(kWhite);
  RECT text = {17, 0, 120, 20};
  // Ink is counted as the area less its white pixels, 103 columns by 20 rows. The low limit of 10
  // asks that something was drawn without depending on how the font is rendered.
  EXPECT_GT(103 * 20 - canvas.Count(kWhite, &text), 10);  // the text
  // The box ends at column 12 and the text begins at 17, so these four columns have to stay bare.
  RECT gap = {13, 0, 17, 20};
  EXPECT_EQ(canvas.Count(kWhite, &gap), 4 * 20);
  EXPECT_EQ(ink.left, 0);
  // The system button still does the checking.
  box->SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, Point(5, 10));
  box->SendMessage(WM_LBUTTONUP, 0, Point(5, 10));
  EXPECT_EQ(box->GetCheck(), BST_CHECKED);
  EXPECT_EQ(box->SendMessage(WM_MOUSEMOVE, 0, Point(5, 10)), 0);
}

// --- extended static ---------------------------------------------------------------

TEST(SkinStaticEx, PaintStylesFillAndFrame) {
  Host host;
  // The four styles are the combinations of fill and frame: 0 fills, 1 draws neither, 2 does both
  // and 3 frames alone.
  struct Case {
    int style;
    bool filled, framed;
  } cases[] = {{0, true, false}, {1, false, false}, {2, true, true}, {3, false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.style);
    auto text = Make<CSkinStaticEx>(
        "<s SkinClassName=\"skinxmlstaticex\" Style=\"0x50000000\" Left=\"0\" Top=\"0\""
        " Width=\"60\" Height=\"20\" PaintStyle=\"" +
            std::to_string(c.style) +
            "\" BkColor=\"0x0000FF00\" LineColor=\"0x000000FF\" TextColor=\"0x00FF0000\"/>",
        host);
    ASSERT_TRUE(text);
    PixelCanvas canvas(60, 20);
    canvas.Fill(RGB(9, 9, 9));
    text->Paint(canvas.dc());
    // Comparing two truth values checks both directions in one line: the colour must be there when
    // expected and absent when not. The centre stands for the fill, two opposite corners for the
    // frame.
    EXPECT_EQ(canvas.At(30, 10) == RGB(0, 255, 0), c.filled);
    EXPECT_EQ(canvas.At(0, 0) == RGB(255, 0, 0), c.framed);
    EXPECT_EQ(canvas.At(59, 19) == RGB(255, 0, 0), c.framed);
    if (!c.filled) {
      EXPECT_EQ(canvas.At(30, 10), RGB(9, 9, 9));  // transparent
    }
  }
}

TEST(SkinStaticEx, TakesTheParentsColoursAndKeepsLongTexts) {
  Host host;
  // Set before the control is made, so it gets this colour whenever it sends WM_CTLCOLORSTATIC to
  // its parent.
  host.staticColor = RGB(12, 34, 56);
  auto text = Make<CSkinStaticEx>(
      "<s SkinClassName=\"skinxmlstaticex\" Style=\"0x50000000\" Left=\"0\" Top=\"0\""
      " Width=\"60\" Height=\"20\" Caption=\"start\"/>",
      host);
  ASSERT_TRUE(text);
  // With no BkColor attribute the background comes from the parent's brush. The text colour has no
  // such source here, because the host sets none, and is the system's window text colour.
  EXPECT_EQ(text->BackgroundColor(), RGB(12, 34, 56));
  EXPECT_EQ(text->TextColor(), GetSysColor(COLOR_WINDOWTEXT));
  EXPECT_EQ(text->Text(), L"start");
  EXPECT_TRUE(GetWindowLongW(*text, GWL_EXSTYLE) & WS_EX_TRANSPARENT);
  std::wstring longText(5000, L'x');
  text->SetWindowText(longText.c_str());
  EXPECT_EQ(text->Text(), longText);
  // WM_COMMAND goes on to the parent.
  text->SendMessage(WM_COMMAND, MAKEWPARAM(5, 6), 7);
  // An ASSERT, since the next line reads the first entry and must not do so in an empty list.
  ASSERT_EQ(host.commands.size(), 1u);
  EXPECT_EQ(host.commands[0].first, static_cast<WPARAM>(MAKEWPARAM(5, 6)));
}

// 0x18020 combines DT_MODIFYSTRING, DT_END_ELLIPSIS and DT_SINGLELINE. With these DrawText may
// write the shortened text and its dots back into the buffer it was given, so painting must not
// hand it the control's own string with those flags in force.
TEST(SkinStaticEx, TextFlagsCannotMakeItWriteIntoItsText) {
  Host host;
  auto text = Make<CSkinStaticEx>(
      "<s SkinClassName=\"skinxmlstaticex\" Style=\"0x50000000\" Left=\"0\" Top=\"0\""
      " Width=\"20\" Height=\"20\" DrawTextFlags=\"0x18020\""
      " Caption=\"a caption far too long for twenty pixels\"/>",
      host);
  ASSERT_TRUE(text);
  // The flags are reported just as given, so whatever guards the text has to happen at painting
  // and not when the attribute is read.
  EXPECT_EQ(text->TextFlags(), 0x18020u);
  PixelCanvas canvas(20, 20);
  text->Paint(canvas.dc());
  EXPECT_EQ(text->Text(), L"a caption far too long for twenty pixels");
}

// --- colour button -------------------------------------------------------------------

TEST(SkinColorButton, FaceFramesAndHover) {
  Host host;
  auto button = Make<CSkinColorButton>(
      "<b SkinClassName=\"skinxmlclrbtn\" Style=\"0x50010000\" Left=\"0\" Top=\"0\""
      " Width=\"80\" Height=\"40\"/>",
      host);
  ASSERT_TRUE(button);
  PixelCanvas rest(80, 40);
  Print(*button, rest);
  const COLORREF grey = 0x00808080, hot = 0x004080FF;
  EXPECT_EQ(rest.At(0, 0), grey);  // the frame
  EXPECT_EQ(rest.At(79, 39), grey);
  EXPECT_EQ(rest.At(40, 0), grey);
  // Rows 2 and 37 lie just inside the frame, close to the two ends of the gradient but not on
  // them. That is why the checks allow a small distance from the end colours.
  COLORREF top = rest.At(40, 2), bottom = rest.At(40, 37);
  EXPECT_GT(GetRValue(top), 245);  // white at the top ...
  COLORREF light = LightenColor(grey, 80);
  EXPECT_NEAR(GetRValue(bottom), GetRValue(light), 8);  // ... to lightened grey
  EXPECT_EQ(rest.Count(hot), 0);

  // The hover state is driven by sent messages alone. The test pumps no queue, so a posted
  // WM_MOUSELEAVE cannot end the hover before the picture is taken.
  button->SendMessage(WM_MOUSEMOVE, 0, Point(10, 10));
  EXPECT_TRUE(button->IsMouseOver());
  PixelCanvas over(80, 40);
  Print(*button, over);
  EXPECT_EQ(over.At(1, 1), hot);  // two pixels just inside the frame
  EXPECT_EQ(over.At(2, 2), hot);
  EXPECT_EQ(over.At(40, 1), hot);
  // The hover frame is exactly two pixels thick: (1, 1) and (2, 2) have its colour, (3, 3) is
  // already the face, and the outer grey frame at (0, 0) stays.
  EXPECT_NE(over.At(3, 3), hot);
  EXPECT_EQ(over.At(0, 0), grey);

  button->SendMessage(WM_MOUSELEAVE);
  EXPECT_FALSE(button->IsMouseOver());
  PixelCanvas left(80, 40);
  Print(*button, left);
  EXPECT_EQ(left.Count(hot), 0);
}

TEST(SkinColorButton, PushedAndDisabledLooks) {
  Host host;
  auto button = Make<CSkinColorButton>(
      "<b SkinClassName=\"skinxmlclrbtn\" Style=\"0x50010000\" Left=\"0\" Top=\"0\""
      " Width=\"80\" Height=\"40\" BkColor=\"0x00FF0000\"/>",
      host);
  ASSERT_TRUE(button);
  // BM_SETSTATE gives the pushed look without a click, so no command is involved. The gradient is
  // then turned round, with the tinted end at the top.
  button->SendMessage(BM_SETSTATE, TRUE);
  PixelCanvas pushed(80, 40);
  Print(*button, pushed);
  COLORREF top = pushed.At(40, 3), bottom = pushed.At(40, 35);  // inside the focus rectangle
  // The base colour is pure blue. Lightening raises its red and green from 0 while blue stays
  // high, so a low red marks the tinted end and a high red the white one.
  EXPECT_LT(GetRValue(top), 200);                               // the lightened blue at the top ...
  EXPECT_GT(GetBValue(top), 200);
  EXPECT_GT(GetRValue(bottom), 230);  // ... to white
  EXPECT_EQ(pushed.At(0, 0), RGB(0, 0, 255));
  // Released first, so the next picture shows the disabled look by itself.
  button->SendMessage(BM_SETSTATE, FALSE);

  EnableWindow(*button, FALSE);
  PixelCanvas off(80, 40);
  Print(*button, off);
  COLORREF gray = GetSysColor(COLOR_GRAYTEXT);
  EXPECT_EQ(off.At(0, 0), gray);
  // A disabled face takes its colours from the system's grey text and not from BkColor, with the
  // lightened grey at the centre.
  EXPECT_EQ(off.At(40, 20), LightenColor(gray, 80));
}

TEST(SkinColorButton, OwnerDrawReplacesTheButtonTypeOnly) {
  Host host;
  // This covers each value the type bits can hold. BS_NOTIFY lies outside those bits and must
  // survive: type 3 turns a low word of 0x4003 into 0x400B.
  for (DWORD type = 0; type <= 0x0F; ++type) {
    DWORD style = WS_CHILD | WS_TABSTOP | BS_NOTIFY | type;
    char hex[16];
    snprintf(hex, sizeof(hex), "0x%08lX", static_cast<unsigned long>(style));
    auto button =
        Make<CSkinColorButton>(std::string("<b SkinClassName=\"skinxmlclrbtn\" Style=\"") + hex +
                                   "\" Left=\"0\" Top=\"0\" Width=\"9\" Height=\"9\"/>",
                               host);
    ASSERT_TRUE(button) << type;
    DWORD now = button->GetStyle();
    EXPECT_EQ(now & BS_TYPEMASK, static_cast<DWORD>(BS_OWNERDRAW)) << type;
    // Only the low word is compared, where the button styles are. The high word holds general
    // window styles, which are not the subject here.
    EXPECT_EQ(now & ~BS_TYPEMASK & 0xFFFF, (style & ~BS_TYPEMASK) & 0xFFFF) << type;
  }
}

TEST(SkinColorButton, DialogCodeFollowsTheFocus) {
  Host host;
  ShowWindow(host, SW_SHOW);
  auto button = Make<CSkinColorButton>(
      "<b SkinClassName=\"skinxmlclrbtn\" Style=\"0x50010000\" Left=\"0\" Top=\"0\""
      " Width=\"9\" Height=\"9\"/>",
      host);
  ASSERT_TRUE(button);
  // The focus is put on the host first, so that the first answer is certainly that of a button
  // without it. A dialog uses these codes to decide which button is its default one.
  SetFocus(host);
  EXPECT_EQ(button->SendMessage(WM_GETDLGCODE), DLGC_BUTTON);
  SetFocus(*button);
  EXPECT_EQ(button->SendMessage(WM_GETDLGCODE), DLGC_DEFPUSHBUTTON);
}

// --- bitmap button -------------------------------------------------------------------

class SkinBitmapButtons : public ::testing::Test {
 protected:
  // The image files are written before the skin text that names them is loaded. IDB_GONE is listed
  // on purpose without a file, and x / 100 picks the colour, so pixel 399 has index 3.
  void SetUp() override {
    skintest::MakeSkinFolders();
    // A strip of four colours, 100 pixels each.
    const COLORREF colors[4] = {RGB(255, 0, 0), RGB(0, 255, 0), RGB(0, 0, 255), RGB(255, 255, 0)};
    ASSERT_TRUE(skintest::WriteBytes(
        skintest::ImageFolder() + L"strip.bmp",
        skintest::BmpBytes(400, 30, [&](int x, int) { return colors[x / 100]; })));
    ASSERT_TRUE(skintest::WriteBytes(
        skintest::ImageFolder() + L"strip300.bmp",
        skintest::BmpBytes(300, 30, [&](int x, int) { return colors[x / 100]; })));
    ASSERT_TRUE(skintest::LoadSkinText(
        "<S><Image><IDB_STRIP FileName=\"strip.bmp\"/><IDB_300 FileName=\"strip300.bmp\"/>"
        "<IDB_GONE FileName=\"gone.bmp\"/></Image></S>"));
  }
  // The skin instance goes before its file is removed, and each test starts again from files and
  // resources of its own.
  void TearDown() override {
    skinres::DestroyInstance();
    skintest::RemoveSkinFile();
  }
  // The extra attributes follow a closing quote directly, so a non-empty string has to begin with
  // a blank. No width or height is given, because the button takes its size from one image of the
  // strip.
  std::unique_ptr<CSkinBitmapButton> Button(const std::string& attributes) {
    return Make<CSkinBitmapButton>(
        "<b SkinClassName=\"skinxmlbmpbtn\" Style=\"0x50010000\" Left=\"5\" Top=\"5\"" +
            attributes + "/>",
        host_);
  }
  SIZE ImageSize(const CSkinBitmapButton& b) {
    int cx = 0, cy = 0;
    ImageList_GetIconSize(b.GetImageList(), &cx, &cy);
    return SIZE{cx, cy};
  }
  Host host_;
};

TEST_F(SkinBitmapButtons, TheStripIsCutByItsCount) {
  struct Case {
    const char* attributes;
    int width, images;
    // Images stand in the order normal, hover, pushed, disabled, and -1 marks a state that the
    // strip has no image for. Two images therefore give a hover look but no pushed one.
    int pushed, hover, disabled;
  } cases[] = {
      {" BmpResName=\"IDB_STRIP\" BmpCount=\"4\"", 100, 4, 2, 1, 3},
      {" BmpResName=\"IDB_STRIP\"", 133, 3, 2, 1, -1},               // missing: three
      {" BmpResName=\"IDB_300\" BmpCount=\"0\"", 100, 3, 2, 1, -1},  // below 1: missing
      {" BmpResName=\"IDB_300\" BmpCount=\"-4\"", 100, 3, 2, 1, -1},
      {" BmpResName=\"IDB_300\" BmpCount=\"2\"", 150, 2, -1, 1, -1},
      {" BmpResName=\"IDB_300\" BmpCount=\"1\"", 300, 1, -1, -1, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.attributes);
    auto button = Button(c.attributes);
    ASSERT_TRUE(button);
    SIZE size = ImageSize(*button);
    // The width is a whole-number division: 400 pixels by the assumed count of three give 133, and
    // one pixel is left over.
    EXPECT_EQ(size.cx, c.width);
    EXPECT_EQ(size.cy, 30);
    EXPECT_EQ(ImageList_GetImageCount(button->GetImageList()), c.images);
    EXPECT_EQ(button->GetImage(CSkinBitmapButton::kNormal), 0);
    EXPECT_EQ(button->GetImage(CSkinBitmapButton::kPushed), c.pushed);
    EXPECT_EQ(button->GetImage(CSkinBitmapButton::kHover), c.hover);
    EXPECT_EQ(button->GetImage(CSkinBitmapButton::kDisabled), c.disabled);
    RECT client = button->GetClientRect();  // sized to one image
    EXPECT_EQ(client.right, c.width);
    EXPECT_EQ(client.bottom, 30);
  }
}

TEST_F(SkinBitmapButtons, EachStateShowsItsImageAndAClickReachesTheParent) {
  auto button = Button(" BmpResName=\"IDB_STRIP\" BmpCount=\"4\" ItemId=\"1000\"");
  ASSERT_TRUE(button);
  // Every call prints the button afresh and reads its centre, so the colour names the image used
  // for the state at that moment.
  auto look = [&]() {
    PixelCanvas canvas(100, 30);
    Print(*button, canvas);
    return canvas.At(50, 15);
  };
  EXPECT_EQ(look(), RGB(255, 0, 0));
  button->SendMessage(WM_MOUSEMOVE, 0, Point(50, 15));
  EXPECT_EQ(look(), RGB(0, 255, 0));
  button->SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, Point(50, 15));
  EXPECT_EQ(look(), RGB(0, 0, 255));
  button->SendMessage(WM_LBUTTONUP, 0, Point(50, 15));
  // The click is reported on release, and the count of exactly one shows that neither the move nor
  // the press sent a command.
  ASSERT_EQ(host_.commands.size(), 1u);
  EXPECT_EQ(host_.commands[0].first, static_cast<WPARAM>(MAKEWPARAM(1000, BN_CLICKED)));
  EXPECT_EQ(host_.commands[0].second, reinterpret_cast<LPARAM>(button->hwnd_));
  // Released outside: no click.
  button->SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, Point(50, 15));
  // The button is 100 pixels wide, so 150 lies outside it and the press is given up without a
  // command.
  button->SendMessage(WM_LBUTTONUP, 0, Point(150, 15));
  EXPECT_EQ(host_.commands.size(), 1u);
  EnableWindow(*button, FALSE);
  EXPECT_EQ(look(), RGB(255, 255, 0));
}

TEST_F(SkinBitmapButtons, AButtonWithOneImageShowsItInEveryState) {
  auto button = Button(" BmpResName=\"IDB_300\" BmpCount=\"1\"");
  ASSERT_TRUE(button);
  // The button is now both hovered and pushed, and it has an image for neither state. It must fall
  // back to the normal one, uncut, which is why two colours of the strip are visible.
  button->SendMessage(WM_MOUSEMOVE, 0, Point(10, 10));
  button->SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, Point(10, 10));
  PixelCanvas canvas(300, 30);
  Print(*button, canvas);
  EXPECT_EQ(canvas.At(50, 15), RGB(255, 0, 0));
  EXPECT_EQ(canvas.At(150, 15), RGB(0, 255, 0));
}

TEST_F(SkinBitmapButtons, NoStripNoButton) {
  // Three ways to have no strip: a listed file that does not exist, a name that is not listed, and
  // no name at all.
  for (const char* attributes : {" BmpResName=\"IDB_GONE\"", " BmpResName=\"IDB_MISSING\"", ""}) {
    EXPECT_FALSE(Button(attributes)) << attributes;
  }
  // A refused button must not leave a window behind in its parent.
  EXPECT_EQ(FindWindowExW(host_, nullptr, L"VQG_SkinBitmapButton", nullptr), nullptr);
  // With the resources gone even a good name fails. TearDown calls this a second time, so
  // destroying has to work when there is no instance.
  skinres::DestroyInstance();
  EXPECT_FALSE(Button(" BmpResName=\"IDB_STRIP\""));
}

// --- hyperlink -----------------------------------------------------------------------

TEST(SkinHyperLinkTest, AClickIsACommandToTheParent) {
  Host host;
  ShowWindow(host, SW_SHOW);
  auto link = Make<SkinHyperLink>(
      "<h SkinClassName=\"skinxmlhyperlink\" Style=\"0x50010000\" Left=\"0\" Top=\"0\""
      " Width=\"100\" Height=\"20\" ItemId=\"42\" Caption=\"\xE8\xAF\xA6\xE6\x83\x85\""
      " Font=\"Tahoma,ANSI_CHARSET,-12,0,400\" LinkFont=\"Tahoma,ANSI_CHARSET,-12,0,700,0,1\""
      " ToolTipText=\"tip\"/>",
      host);
  ASSERT_TRUE(link);
  // The mark-up gives no link style, so these are the defaults. The command style is what makes a
  // click reach the parent as WM_COMMAND.
  EXPECT_EQ(link->GetHyperLinkExtendedStyle(), HLINK_UNDERLINEHOVER | HLINK_COMMANDBUTTON);
  EXPECT_EQ(link->GetFont(), link->WindowFont());
  LOGFONTW font = {};
  GetObjectW(link->GetLinkFont(), sizeof(font), &font);
  // The fifth field of the font text is the weight and the seventh the underline.
  EXPECT_EQ(font.lfWeight, 700);
  EXPECT_EQ(font.lfUnderline, 1);
  EXPECT_EQ(link->GetToolTipText(), L"tip");
  EXPECT_TRUE(link->GetToolTip().IsWindow());

  link->SendMessage(WM_MOUSEMOVE, 0, Point(10, 10));
  EXPECT_TRUE(link->IsHovering());
  link->SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, Point(10, 10));
  link->SendMessage(WM_LBUTTONUP, 0, Point(10, 10));
  ASSERT_EQ(host.commands.size(), 1u);
  EXPECT_EQ(LOWORD(host.commands[0].first), 42);
  EXPECT_EQ(host.commands[0].second, reinterpret_cast<LPARAM>(link->hwnd_));
  // The space bar acts like a click and adds a second command to the one from the mouse.
  link->SendMessage(WM_KEYDOWN, VK_SPACE);
  EXPECT_EQ(host.commands.size(), 2u);
  link->SendMessage(WM_MOUSELEAVE);
  EXPECT_FALSE(link->IsHovering());
}

TEST(SkinHyperLinkTest, TheLinkFontOnlyUnderTheMouse) {
  Host host;
  auto link = Make<SkinHyperLink>(
      "<h SkinClassName=\"skinxmlhyperlink\" Style=\"0x50000000\" Left=\"0\" Top=\"0\""
      " Width=\"120\" Height=\"30\" Caption=\"WWWW\" Font=\"Tahoma,ANSI_CHARSET,-14,0,400\""
      " LinkFont=\"Tahoma,ANSI_CHARSET,-14,0,400,0,1\"/>",
      host);
  ASSERT_TRUE(link);
  // This gives the lowest inked row. Both fonts have the same face, size and weight, and "WWWW"
  // has nothing below the baseline, so a greater result can come only from the underline.
  auto underline = [&]() {
    PixelCanvas canvas(120, 30);
    Print(*link, canvas);
    RECT ink = canvas.Extent(RGB(1, 2, 3));  // the host's static colour is the background
    return ink.bottom;
  };
  int rest = underline();
  link->SendMessage(WM_MOUSEMOVE, 0, Point(5, 5));
  int over = underline();
  EXPECT_GT(over, rest);  // the underline reaches lower
  PixelCanvas canvas(120, 30);
  Print(*link, canvas);
  EXPECT_GT(canvas.Count(RGB(0, 0, 255)), 10);
}

// --- tab strip ------------------------------------------------------------------------

TEST(SkinTabStrip, TabsAreLaidOutAndAClickSelectsOne) {
  Host host;
  auto strip = Make<SkinTableCtrlEx>(
      "<t SkinClassName=\"skinxmltablectrlex\" Style=\"0x50000000\" Left=\"0\" Top=\"0\""
      " Width=\"300\" Height=\"24\" ItemId=\"9\" HotTextColor=\"0x000000FF\"/>",
      host);
  ASSERT_TRUE(strip);
  strip->AddItem(L"\u5E38\u89C4");
  std::wstring second = L"Second";
  strip->AddItem(second.c_str());
  // Changing the caller's string after the call would show up in the tab if the strip had stored
  // just the pointer.
  second = L"changed";  // the strip keeps its own copy
  strip->AddItem(L"Third");
  PixelCanvas canvas(300, 24);
  // Painting comes before the rectangles are read, so the tabs have been laid out for the full
  // width by then.
  strip->Paint(canvas.dc());
  const auto& items = strip->Items();
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[1].text, L"Second");
  // The first tab begins 10 pixels in and the following ones 5 pixels after their neighbour. The
  // tests use the rectangles from here on, because the tab widths depend on the font.
  EXPECT_EQ(items[0].rect.left, 10);
  EXPECT_EQ(items[1].rect.left, items[0].rect.right + 5);
  EXPECT_EQ(items[2].rect.left, items[1].rect.right + 5);
  EXPECT_EQ(items[0].rect.bottom, 24);
  const COLORREF main = 0x00BE948A;
  EXPECT_EQ(canvas.At(5, 23), main);                   // the bottom line
  EXPECT_EQ(canvas.At(items[0].rect.left, 10), main);  // a normal tab's side
  EXPECT_EQ(canvas.At(items[2].rect.right + 20, 23), main);

  RECT r = items[1].rect;
  strip->SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, Point((r.left + r.right) / 2, 10));
  EXPECT_EQ(strip->GetSelected(), 1);
  ASSERT_EQ(host.notes.size(), 1u);
  // The code field is unsigned, hence the cast. -551 is TCN_SELCHANGE, so the parent can treat the
  // strip like a common tab control.
  EXPECT_EQ(static_cast<int>(host.notes[0].code), -551);
  EXPECT_EQ(host.notes[0].idFrom, 9u);
  EXPECT_EQ(host.notes[0].hwndFrom, strip->hwnd_);
  // A click beside the tabs keeps the selection and sends no notification.
  strip->SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, Point(295, 10));  // outside every tab
  EXPECT_EQ(host.notes.size(), 1u);
  EXPECT_EQ(strip->GetSelected(), 1);
  // Asking for the arrows and all keys stops a dialog from using them for its own navigation.
  EXPECT_EQ(strip->SendMessage(WM_GETDLGCODE), DLGC_WANTARROWS | DLGC_WANTALLKEYS);

  // The selected tab is open at the bottom: no main-colour line under it.
  PixelCanvas selected(300, 24);
  strip->Paint(selected.dc());
  EXPECT_NE(selected.At((r.left + r.right) / 2, 23), main);
  EXPECT_EQ(selected.At(r.left, 10), main);
}

TEST(SkinTabStrip, AnEmptyStripDrawsOnlyItsFullWidthLine) {
  Host host;
  auto strip = Make<SkinTableCtrlEx>(
      "<t SkinClassName=\"skinxmltablectrlex\" Style=\"0x50000000\" Left=\"0\" Top=\"0\""
      " Width=\"200\" Height=\"20\" MainColor=\"0x000000FF\"/>",
      host);
  ASSERT_TRUE(strip);
  PixelCanvas canvas(200, 20);
  strip->Paint(canvas.dc());
  RECT line = {0, 19, 200, 20};
  EXPECT_EQ(canvas.Count(RGB(255, 0, 0), &line), 200);
  // The bottom row alone has 200 pixels of the main colour. The same count over the whole canvas
  // proves that there are none elsewhere.
  EXPECT_EQ(canvas.Count(RGB(255, 0, 0)), 200);
}
