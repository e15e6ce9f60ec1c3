// The language-file model: value syntaxes, case rules, name-table dispatch, fonts,
// font maps, the main-dialog model and "$$" expansion.
#include <gtest/gtest.h>

#include <windows.h>

#include <map>
#include <memory>
#include <string>

#include "langcfg.h"
#include "langxml.h"

namespace {

// Stands in for the language object at the end of the parent chain.
class TestRoot : public KLangCfgBase {
 public:
  // Command names mapped to ids. The tests fill this before they load a model, so names are
  // already known if the model looks them up while it loads.
  std::map<std::string, int> commands;
  std::map<int, HFONT> fonts;
  // A null name is searched as an empty one, since a std::string must not be built from null. The
  // search is exact and case-sensitive, and it ends in -1 for an unknown name; the tests below
  // expect that same -1 as the id of an unresolved item.
  int STDMETHODCALLTYPE LookupCommandId(const char* name) override {
    auto it = commands.find(name ? name : "");
    return it == commands.end() ? -1 : it->second;
  }
  // Hands out handles that it does not own: a test that creates a font must also delete it, and
  // must keep it alive as long as a model or window may use it.
  HFONT STDMETHODCALLTYPE LookupFont(int id) override {
    auto it = fonts.find(id);
    return it == fonts.end() ? nullptr : it->second;
  }
};

// Parses `xml` and loads its root element into a new T under `root`.
template <typename T>
std::unique_ptr<T> LoadModel(zeb::ILangCfg* root, const char* xml) {
  // The document dies when this function returns, so a model has to keep its own copies of what it
  // reads here. The root is passed as a bare pointer, which is why the tests declare it before the
  // model and so destroy it after.
  TiXmlDocument doc;
  doc.Parse(xml, nullptr, TIXML_ENCODING_UTF8);
  // EXPECT and not ASSERT, because ASSERT returns without a value and does not compile in a
  // function that returns one.
  EXPECT_FALSE(doc.Error()) << doc.ErrorDesc();
  std::unique_ptr<T> model(new T(root));
  KLangCfgBase::Load(model.get(), doc.RootElement());
  return model;
}

// Installs a variable table for the whole process while it lives. The destructor sets the pointer
// back to null and not to an earlier table, so two of these must not be nested.
struct ScopedVariables {
  langxml::VariableTable table;
  explicit ScopedVariables(langxml::VariableTable t) : table(std::move(t)) {
    // Registers the address of the member and not of the parameter, which is moved from and gone
    // once the constructor ends.
    langxml::SetProcessVariables(&table);
  }
  ~ScopedVariables() { langxml::SetProcessVariables(nullptr); }
};

}  // namespace

TEST(ValueSyntax, DecimalReadsTheLeadingNumber) {
  struct Case {
    const char* text;
    int value;
  } cases[] = {
      {"12", 12}, {"12px", 12}, {"px12", 0}, {"  -5", -5},
      {"+7", 7},  {"", 0},      {"-", 0},    {"99999999999", 2147483647},
  };
  // Reading stops at the first character that is no digit, so "12px" gives 12, while "px12" has no
  // leading number and gives 0. "99999999999" does not fit an int and is held at the largest
  // value, 2147483647.
  for (const Case& c : cases) EXPECT_EQ(langxml::ParseDecimal(c.text), c.value) << c.text;
  EXPECT_EQ(langxml::ParseDecimal(nullptr), 0);
}

TEST(ValueSyntax, RectangleNeedsAllFourNumbers) {
  RECT r = {};
  EXPECT_TRUE(langxml::ParseRect("(10,20,110,45)", &r));
  EXPECT_EQ(r.left, 10);
  EXPECT_EQ(r.top, 20);
  EXPECT_EQ(r.right, 110);
  EXPECT_EQ(r.bottom, 45);
  EXPECT_FALSE(langxml::ParseRect("( 1, -2,3 ,4)", &r));  // a blank before "," is no match
  EXPECT_TRUE(langxml::ParseRect("( 1, -2, 3, 4)", &r));  // blanks before numbers are fine
  // Shows that the second parse wrote the rectangle: top was 20 after the first successful one.
  EXPECT_EQ(r.top, -2);
  RECT untouched = {7, 7, 7, 7};
  // The opening "(" must be the very first character, so even one blank before it is refused,
  // although blanks before the numbers are accepted.
  for (const char* bad : {"(10,20,110)", "10,20,110,45", " (10,20,110,45)", "[1,2,3,4]", ""}) {
    RECT q = untouched;
    EXPECT_FALSE(langxml::ParseRect(bad, &q)) << bad;
    // A refused text must leave the caller's rectangle alone; the 7 put there beforehand is still
    // present.
    EXPECT_EQ(q.left, 7) << bad;
  }
}

TEST(ValueSyntax, ColourFollowsTheRgbFormat) {
  struct Case {
    const char* text;
    bool read;
    COLORREF value;
  } cases[] = {
      {"RGB(255,0,0)", true, 255},
      {"RGB(1,2,3)", true, 1 + 2 * 256 + 3 * 65536},
      {"RGB(1,2", true, 1 + 2 * 256},
      {"RGB(300,-1,0)", true, 44 + 255 * 256},
      {"RGB( 9 , 9, 9)", true, 9},  // the blank before ',' stops after red
      {"rgb(255,0,0)", false, 0x123456},
      {"RGB()", false, 0x123456},
      {"", false, 0x123456},
  };
  // A COLORREF holds red in the low byte, then green, then blue, so RGB(1,2,3) is 1 + 512 +
  // 196608. Each part is cut to a byte: 300 becomes 44 and -1 becomes 255. Once red has been read
  // the call succeeds, and parts not reached count as 0.
  for (const Case& c : cases) {
    // A start value that no successful case produces, so the failing cases can show that the
    // output was not written.
    COLORREF v = 0x123456;
    EXPECT_EQ(langxml::ParseColour(c.text, &v), c.read) << c.text;
    EXPECT_EQ(v, c.value) << c.text;
  }
}

TEST(ValueSyntax, BooleansCharSetsAndOsClasses) {
  EXPECT_TRUE(langxml::ParseBool("true"));
  EXPECT_TRUE(langxml::ParseBool("TRUE"));
  EXPECT_FALSE(langxml::ParseBool("yes"));
  EXPECT_FALSE(langxml::ParseBool("1"));
  EXPECT_FALSE(langxml::ParseBool(nullptr));
  // Character set names match in any letter case and give the Win32 values, such as 134 for
  // GB2312_CHARSET. An unknown name gives 1, DEFAULT_CHARSET, and not 0, which is ANSI_CHARSET.
  EXPECT_EQ(langxml::ParseCharSet("gb2312"), 134);
  EXPECT_EQ(langxml::ParseCharSet("ChineseBig5"), 136);
  EXPECT_EQ(langxml::ParseCharSet("RUSSIAN"), 204);
  EXPECT_EQ(langxml::ParseCharSet("ANSI"), 0);
  EXPECT_EQ(langxml::ParseCharSet("KLINGON"), 1);
  EXPECT_EQ(langxml::ParseOsClass("windowsxp"), 7);
  EXPECT_EQ(langxml::ParseOsClass("WindowsVista"), 11);
  EXPECT_EQ(langxml::ParseOsClass("Windows7"), 1);
}

TEST(ValueSyntax, UnsignedAsScanfReadsIt) {
  unsigned long v = 0;
  EXPECT_TRUE(langxml::ParseUnsigned("1137", &v));
  EXPECT_EQ(v, 1137u);
  EXPECT_TRUE(langxml::ParseUnsigned(" 12abc", &v));
  EXPECT_EQ(v, 12u);
  // As with scanf, a minus sign is accepted and the value wraps in the unsigned type, which has 32
  // bits on Windows: -1 becomes 0xFFFFFFFF.
  EXPECT_TRUE(langxml::ParseUnsigned("-1", &v));
  EXPECT_EQ(v, 0xFFFFFFFFu);
  EXPECT_FALSE(langxml::ParseUnsigned("IDS_X", &v));
  EXPECT_FALSE(langxml::ParseUnsigned("", &v));
}

TEST(Expansion, ReplacesMarkedNamesOnce) {
  langxml::VariableTable vars = {
      {L"x", L"1"}, {L"y", L"2"}, {L"loop", L"$$x$$"}, {L"DLG", L"CUpdateDlg"}};
  struct Case {
    const wchar_t* in;
    const wchar_t* out;
  } cases[] = {
      {L"a$$x$$b$$y$$c", L"a1b2c"},
      {L"a$$nope$$b", L"ab"},
      {L"x$$", L"x$$"},
      {L"$$x", L"$$x"},
      {L"a$$x", L"a$$x"},
      {L"$$ x $$", L"1"},
      {L"$$$$z", L"z"},
      {L"$$loop$$", L"$$x$$"},  // a value is never expanded again
      {L"$$x$$$$y$$", L"12"},
      {L"$$x$$ $$", L"1 $$"},
      {L"plain", L"plain"},
      {L"", L""},
  };
  // Markers pair up from the left. Blanks around a name are dropped, so "$$ x $$" finds x. An
  // unknown or empty name vanishes with its markers, which turns "$$$$z" into "z". A marker
  // without a partner stays as text: in "$$x$$ $$" the first two enclose x and the third is kept.
  for (const Case& c : cases) EXPECT_EQ(langxml::ExpandVariables(c.in, &vars), c.out) << c.in;
  // Without a table nothing is expanded and the markers stay, unlike an unknown name in a given
  // table, which is removed together with its markers.
  EXPECT_EQ(langxml::ExpandVariables(L"a$$x$$b", nullptr), L"a$$x$$b");
}

TEST(Expansion, ManyMarkersDoNotExhaustTheStack) {
  langxml::VariableTable vars = {{L"v", L"."}};
  std::wstring text;
  // Builds a million characters with 200000 names. An expansion that called itself once per name
  // could run out of stack here, so it has to work in a loop.
  for (int i = 0; i < 200000; ++i) text += L"$$v$$";
  EXPECT_EQ(langxml::ExpandVariables(text, &vars), std::wstring(200000, L'.'));
}

TEST(Expansion, LineMarksBecomeCrThenLf) {
  // Each mark is replaced on its own and in place, so "{n}{r}" keeps its order and becomes LF then
  // CR. The marks are case-sensitive, unlike the element and attribute names.
  EXPECT_EQ(langxml::ReplaceLineMarks(L"a{r}{n}b{n}{r}"), L"a\r\nb\n\r");
  EXPECT_EQ(langxml::ReplaceLineMarks(L"{R}{N}"), L"{R}{N}");
}

TEST(Dialogs, ReadAttributesWithTheirSyntaxesAndAnyLetterCase) {
  TestRoot root;
  root.commands = {{"IDD_MAIN", 102}, {"IDC_BACK_BTN", 1000}, {"IDF_TITLE", 5}};
  auto dialogs = LoadModel<KCfgDialogs>(&root, R"X(
    <Dialogs>
      <!-- a comment is skipped -->
      <DIALOG id="IDD_MAIN" name="CUpdateDlg" TEXT="Line{r}{n}two{n}" fontid="3" extra="ignored">
        <item ID="IDC_BACK_BTN" text="&lt;Back{n}" visible="TRUE" pos="(10,20,110,45)"
              bkcolor="RGB(255,0,0)" TxtColor="rgb(0,255,0)" FontID="IDF_TITLE">
          <State BkColor="RGB(0,0,255)" TxtColor="RGB(1,1,1)"/>
          <state/>
          <Other/>
        </item>
        <Item id="1137" Visible="yes" Pos="(1,2,3)"/>
        <Unknown id="IDC_BACK_BTN"/>
      </DIALOG>
      <Dialog ID="1" Name="Second"/>
    </Dialogs>)X");
  ASSERT_EQ(dialogs->DialogCount(), 2u);
  KCfgDialog* d = dialogs->FindByName(L"CUpdateDlg");
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->Id(), 102);
  // Dialog texts have their line marks replaced, whereas the control text checked below keeps its
  // "{n}".
  EXPECT_EQ(d->Text(), L"Line\r\ntwo\n");
  EXPECT_EQ(d->FontId(), 3);  // a dialog's FontID is decimal
  // Only the two item elements count, in either spelling; the Unknown element is skipped even
  // though its id is a valid command name.
  ASSERT_EQ(d->ControlCount(), 2u);

  KCfgControl* back = d->Control(0);
  EXPECT_EQ(back->Id(), 1000);
  EXPECT_EQ(back->Text(), L"<Back{n}");  // control texts are only expanded
  EXPECT_TRUE(back->HasVisible());
  EXPECT_TRUE(back->Visible());
  ASSERT_TRUE(back->HasPos());
  EXPECT_EQ(back->Pos().right, 110);
  EXPECT_EQ(back->BkColor(), 255u);
  EXPECT_EQ(back->TxtColor(), 0u);  // lower-case letters leave the colour as it was
  EXPECT_EQ(back->FontId(), 5);
  // The empty state element counts as a state too, while Other does not.
  EXPECT_EQ(back->StateCount(), 2u);

  KCfgControl* numeric = d->Control(1);
  EXPECT_EQ(numeric->Id(), -1);  // a number is not a command name
  // HasVisible tells that the attribute is present, Visible what it says. "yes" is present but is
  // not "true", so the pair reads true and false.
  EXPECT_TRUE(numeric->HasVisible());
  EXPECT_FALSE(numeric->Visible());
  // Three numbers do not make a rectangle, so the control counts as having no position at all.
  EXPECT_FALSE(numeric->HasPos());

  // Case-sensitive names; ids by FindChildById.
  EXPECT_EQ(dialogs->FindByName(L"cupdatedlg"), nullptr);
  EXPECT_EQ(dialogs->FindByName(nullptr), nullptr);
  EXPECT_EQ(dialogs->FindChildById(102), d);
  EXPECT_EQ(dialogs->FindChildById(7), nullptr);
  EXPECT_EQ(d->FindChildById(1000), back);
  // -1 is searched like any other id, so a control whose name was not resolved can still be found
  // by it.
  EXPECT_EQ(d->FindChildById(-1), numeric);
}

TEST(Dialogs, ValuesAnswerByKind) {
  TestRoot root;
  root.commands = {{"IDC_A", 11}, {"IDF", 2}};
  // A stock object belongs to the system, so this test has nothing to delete.
  HFONT font = static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
  root.fonts[2] = font;
  auto dialogs = LoadModel<KCfgDialogs>(&root, R"X(
    <Dialogs><Dialog Name="D">
      <Item id="IDC_A" Text="hi" Pos="(1,2,3,4)" BkColor="RGB(1,0,0)" TxtColor="RGB(0,1,0)" FontID="IDF">
        <State BkColor="RGB(9,0,0)"/>
      </Item>
      <Item id="IDC_A"/>
    </Dialog></Dialogs>)X");
  KCfgDialog* d = dialogs->FindByName(L"D");
  ASSERT_NE(d, nullptr);
  zeb::ILangCfg* c = d->Control(0);
  const wchar_t* text = nullptr;
  EXPECT_EQ(c->GetValue(LANGVAL_TEXT, &text), S_OK);
  EXPECT_STREQ(text, L"hi");
  COLORREF colour = 0;
  EXPECT_EQ(c->GetValue(LANGVAL_BKCOLOR, &colour), S_OK);
  EXPECT_EQ(colour, 1u);
  EXPECT_EQ(c->GetValue(LANGVAL_TXTCOLOR, &colour), S_OK);
  // Green sits in the second byte, so RGB(0,1,0) reads as 256.
  EXPECT_EQ(colour, 256u);
  RECT r = {};
  EXPECT_EQ(c->GetValue(LANGVAL_POS, &r), S_OK);
  EXPECT_EQ(r.bottom, 4);
  HFONT f = nullptr;
  EXPECT_EQ(c->GetValue(LANGVAL_FONT, &f), S_OK);
  EXPECT_EQ(f, font);
  int count = 0;
  EXPECT_EQ(c->GetValue(LANGVAL_COUNT, &count), S_OK);
  // For a control the count is the number of its State children.
  EXPECT_EQ(count, 1);
  // An unknown kind gives E_FAIL, as does a value the element lacks; a null output pointer has a
  // code of its own, E_POINTER.
  EXPECT_EQ(c->GetValue(99, &count), E_FAIL);
  EXPECT_EQ(c->GetValue(LANGVAL_TEXT, nullptr), E_POINTER);

  zeb::ILangCfg* state = c->GetChild(LANGCHILD_STATE, 0);
  ASSERT_NE(state, nullptr);
  EXPECT_EQ(state->GetValue(LANGVAL_BKCOLOR, &colour), S_OK);
  EXPECT_EQ(colour, 9u);
  EXPECT_EQ(state->GetValue(LANGVAL_TEXT, &text), E_FAIL);
  EXPECT_EQ(state->AddChild(0, nullptr), E_NOTIMPL);
  // With one state only index 0 is valid. An index past the end, a negative one and a child kind
  // that a control does not have all give null.
  EXPECT_EQ(c->GetChild(LANGCHILD_STATE, 1), nullptr);
  EXPECT_EQ(c->GetChild(LANGCHILD_STATE, -1), nullptr);
  EXPECT_EQ(c->GetChild(LANGCHILD_TAB_ITEM, 0), nullptr);

  // The empty second control: no text, no position, no font.
  zeb::ILangCfg* empty = d->Control(1);
  EXPECT_EQ(empty->GetValue(LANGVAL_TEXT, &text), E_FAIL);
  EXPECT_EQ(empty->GetValue(LANGVAL_POS, &r), E_FAIL);
  EXPECT_EQ(empty->GetValue(LANGVAL_FONT, &f), E_FAIL);

  // Classes that keep no values.
  EXPECT_EQ(dialogs->GetValue(LANGVAL_TEXT, &text), E_NOTIMPL);
  // E_NOTIMPL means that the class answers no kind at all, where E_FAIL means that this one value
  // is missing. A dialog's text is read through Text() instead.
  EXPECT_EQ(d->GetValue(LANGVAL_TEXT, &text), E_NOTIMPL);
}

TEST(Dialogs, NamesAndTextsExpandVariables) {
  // Declared first and so destroyed last: the table stays registered for as long as the model
  // exists.
  ScopedVariables vars({{L"DLG", L"CUpdateDlg"}, {L"P", L"Rivlo"}});
  TestRoot root;
  root.commands = {{"IDC_A", 11}};
  auto dialogs = LoadModel<KCfgDialogs>(&root, R"X(
    <Dialogs><Dialog Name="$$DLG$$" Text="$$P$$ {n}update">
      <Item id="IDC_A" Text="Run $$P$${n}"/>
    </Dialog></Dialogs>)X");
  KCfgDialog* d = dialogs->FindByName(L"CUpdateDlg");
  // The lookup uses the expanded name, so "$$DLG$$" in the file is found as CUpdateDlg.
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->Text(), L"Rivlo \nupdate");
  EXPECT_EQ(d->Control(0)->Text(), L"Run Rivlo{n}");
}

TEST(Dialogs, UnresolvedNamesWithoutAParentChainReadAsMinusOne) {
  auto dialogs =
      LoadModel<KCfgDialogs>(nullptr, R"X(<Dialogs><Dialog ID="IDD_X" Name="N"/></Dialogs>)X");
  ASSERT_NE(dialogs->FindByName(L"N"), nullptr);
  EXPECT_EQ(dialogs->FindByName(L"N")->Id(), -1);
  // With no parent to pass the question to, font and text lookups end in null.
  EXPECT_EQ(dialogs->LookupFont(1), nullptr);
  EXPECT_EQ(dialogs->LookupText(1), nullptr);
}

TEST(Fonts, FontObjectsFollowTheirAttributes) {
  TestRoot root;
  auto list = LoadModel<KCfgFontList>(&root, R"X(
    <Fonts>
      <Font id="1" Face="Tahoma" Size="12" Bold="true" Underline="TRUE" CharSet="gb2312"/>
      <font ID="2" face="&#x5B8B;&#x4F53;" size="9px" Default="true"/>
      <Font id="2" Face="Duplicate"/>
      <Font id="3" Face="ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghij" CharSet="nonsense" Default="true"/>
      <NotAFont id="4"/>
    </Fonts>)X");
  // Ids 1, 2, 2 and 3: a repeated id is kept as an entry of its own, and NotAFont is skipped.
  ASSERT_EQ(list->FontCount(), 4u);
  KCfgFont* f1 = list->FindFont(1);
  ASSERT_NE(f1, nullptr);
  LOGFONTW lf = f1->MakeLogFont();
  // A negative height asks GDI for a character height of 12 units; a positive one would mean the
  // cell height, which gives smaller letters.
  EXPECT_EQ(lf.lfHeight, -12);
  EXPECT_EQ(lf.lfWidth, 0);
  EXPECT_EQ(lf.lfWeight, FW_BOLD);
  EXPECT_TRUE(lf.lfUnderline);
  EXPECT_FALSE(lf.lfItalic);
  EXPECT_EQ(lf.lfCharSet, 134);
  EXPECT_STREQ(lf.lfFaceName, L"Tahoma");

  KCfgFont* f2 = list->FindFont(2);
  ASSERT_NE(f2, nullptr);
  EXPECT_EQ(f2->Face(), L"\u5B8B\u4F53");  // first match of id 2
  EXPECT_EQ(f2->Size(), 9);
  EXPECT_EQ(f2->MakeLogFont().lfWeight, FW_NORMAL);
  EXPECT_EQ(f2->CharSet(), 1);

  // The last default entry wins; the face is cut to 31 characters.
  ASSERT_EQ(list->DefaultEntry(), list->FindFont(3));
  LOGFONTW lf3 = list->DefaultEntry()->MakeLogFont();
  // lfFaceName holds 32 characters with the closing null. Of the 36 in the file, the 26 capitals
  // and "abcde" remain, which makes 31.
  EXPECT_EQ(std::wstring(lf3.lfFaceName), L"ABCDEFGHIJKLMNOPQRSTUVWXYZabcde");
  EXPECT_EQ(lf3.lfCharSet, 1);

  // Fonts are made once and handed out again.
  HFONT h1 = list->GetFontById(1);
  ASSERT_NE(h1, nullptr);
  // The same handle comes back on the second call, so callers share it and must not delete it.
  EXPECT_EQ(list->GetFontById(1), h1);
  LOGFONTW back = {};
  ASSERT_EQ(GetObjectW(h1, sizeof(back), &back), static_cast<int>(sizeof(back)));
  EXPECT_EQ(back.lfHeight, -12);
  EXPECT_EQ(back.lfWeight, FW_BOLD);
  EXPECT_EQ(list->GetFontById(42), nullptr);
  EXPECT_NE(list->GetDefaultFont(), nullptr);
  EXPECT_EQ(list->GetValue(1, &back), E_NOTIMPL);

  auto noDefault =
      LoadModel<KCfgFontList>(&root, R"X(<Fonts><Font id="1" Default="false"/></Fonts>)X");
  EXPECT_EQ(noDefault->GetDefaultFont(), nullptr);
}

TEST(FontMaps, TheFirstMapOfTheClassDecidesThenTheDefaultMap) {
  TestRoot root;
  root.commands = {{"IDF_TITLE", 100}, {"IDF_BODY", 101}, {"IDF_OTHER", 102}};
  auto mgr = LoadModel<KFontMgr>(&root, R"X(
    <FontMgr>
      <FontMap OS="WindowsXP">
        <Item id="IDF_TITLE" fontid="1"/>
      </FontMap>
      <FontMap OS="windowsxp">
        <Item id="IDF_BODY" fontid="2"/>
      </FontMap>
      <FontMap OS="WindowsVista" Default="true">
        <Item id="IDF_BODY" fontid="3"/>
        <Item id="IDF_TITLE" fontid="4"/>
        <Item id="IDF_TITLE" fontid="5"/>
      </FontMap>
    </FontMgr>)X");
  ASSERT_EQ(mgr->MapCount(), 3u);
  // Class 7 is what ParseOsClass gives for "windowsxp", so both XP maps belong to it and the first
  // in file order is used.
  EXPECT_EQ(mgr->MapFontIdForClass(100, 7), 1);
  EXPECT_EQ(mgr->MapFontIdForClass(101, 7), 3);   // falls to the default map, not the second XP map
  EXPECT_EQ(mgr->MapFontIdForClass(100, 11), 4);  // first item of the id
  EXPECT_EQ(mgr->MapFontIdForClass(100, 12), 4);  // no map of the class: the default map
  // The name IDF_OTHER has an id, but neither the XP map nor the default map lists it, so the
  // search ends in -1.
  EXPECT_EQ(mgr->MapFontIdForClass(102, 7), -1);
  EXPECT_EQ(mgr->GetValue(1, nullptr), E_NOTIMPL);

  auto noDefault = LoadModel<KFontMgr>(&root, R"X(
    <FontMgr><FontMap OS="Windows2000"><Item id="IDF_TITLE" fontid="8"/></FontMap></FontMgr>)X");
  EXPECT_EQ(noDefault->MapFontIdForClass(100, 6), 8);
  // No map fits class 7 and none is marked as default, so the Windows2000 map is not used as a
  // substitute.
  EXPECT_EQ(noDefault->MapFontIdForClass(100, 7), -1);
}

TEST(FontMaps, TheRunningSystemUsesItsOwnClass) {
  // Windows 10 (as the test prefix reports) has no class of its own here, so only
  // the default map answers.
  TestRoot root;
  root.commands = {{"IDF", 100}};
  auto mgr = LoadModel<KFontMgr>(&root, R"X(
    <FontMgr>
      <FontMap OS="WindowsXP"><Item id="IDF" fontid="1"/></FontMap>
      <FontMap Default="true"><Item id="IDF" fontid="2"/></FontMap>
    </FontMgr>)X");
  // MapFontId takes the class from the running system, so this result depends on where the test
  // runs: a system of the XP class would give 1. The default map has no OS attribute and is
  // reached only as the fallback.
  EXPECT_EQ(mgr->MapFontId(100), 2);
}

TEST(MainDialog, LogoTabsAndTitle) {
  TestRoot root;
  root.commands = {{"IDD_TAB1", 301}};
  auto main = LoadModel<KCfgMaindlg>(&root, R"X(
    <Maindlg Title="Main">
      <Logo BmpID="7" Pos="(1,2,3,4)" LinkID="http://x/" Visible="false"/>
      <Tabs DlgPos="(0,0,10,10)">
        <TabItem Title="First" DlgID="IDD_TAB1"/>
        <TabItem DlgID="302"/>
      </Tabs>
      <Logo BmpID="8" Enable="no"/>
    </Maindlg>)X");
  const wchar_t* text = nullptr;
  EXPECT_EQ(main->GetValue(LANGVAL_TEXT, &text), S_OK);
  EXPECT_STREQ(text, L"Main");

  // The later Logo replaced the first one.
  zeb::ILangCfg* logo = main->GetChildByKind(LANGCHILD_LOGO);
  ASSERT_NE(logo, nullptr);
  // Neither TRUE nor FALSE, so the check below also proves that the call wrote the flag.
  BOOL flag = 7;
  EXPECT_EQ(logo->GetValue(LANGVAL_ENABLE, &flag), S_OK);
  EXPECT_FALSE(flag);
  EXPECT_EQ(logo->GetValue(LANGVAL_VISIBLE, &flag), S_OK);
  // The second Logo has no Visible attribute and reads as visible. The "false" of the first one is
  // not carried over, and neither are its position and link, as the next checks show.
  EXPECT_TRUE(flag);
  RECT r;
  EXPECT_EQ(logo->GetValue(LANGVAL_POS, &r), E_FAIL);
  EXPECT_EQ(logo->GetValue(LANGVAL_LINK, &text), E_FAIL);
  EXPECT_EQ(logo->GetValue(LANGVAL_BITMAP_TEXT, &text), E_FAIL);  // the root has no texts
  EXPECT_EQ(logo->GetValue(LANGVAL_HOVER_TEXT, &text), E_FAIL);

  zeb::ILangCfg* tabs = main->GetChildByKind(LANGCHILD_TABS);
  ASSERT_NE(tabs, nullptr);
  int count = 0;
  EXPECT_EQ(tabs->GetValue(LANGVAL_COUNT, &count), S_OK);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(tabs->GetValue(LANGVAL_DLGPOS, &r), S_OK);
  EXPECT_EQ(r.right, 10);
  zeb::ILangCfg* first = tabs->GetChild(LANGCHILD_TAB_ITEM, 0);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->GetValue(LANGVAL_TITLE, &text), S_OK);
  EXPECT_STREQ(text, L"First");
  int id = 0;
  EXPECT_EQ(first->GetValue(LANGVAL_DLGID, &id), S_OK);
  EXPECT_EQ(id, 301);
  zeb::ILangCfg* second = tabs->GetChild(LANGCHILD_TAB_ITEM, 1);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->GetValue(LANGVAL_TITLE, &text), E_FAIL);
  // An unresolved dialog id is still an answer: the call returns S_OK and the value is -1, because
  // "302" is a number and not a command name. A caller has to check the value as well.
  EXPECT_EQ(second->GetValue(LANGVAL_DLGID, &id), S_OK);
  EXPECT_EQ(id, -1);
  EXPECT_EQ(tabs->GetChild(LANGCHILD_TAB_ITEM, 2), nullptr);
  EXPECT_EQ(main->GetChildByKind(7), nullptr);
}

TEST(MainDialog, LogoDefaultsAndItsFirstValues) {
  TestRoot root;
  auto main =
      LoadModel<KCfgMaindlg>(&root, R"X(<Maindlg><Logo Pos="(5,6,7,8)" LinkID="go"/></Maindlg>)X");
  const wchar_t* text = nullptr;
  EXPECT_EQ(main->GetValue(LANGVAL_TEXT, &text), E_FAIL);
  EXPECT_EQ(main->GetChildByKind(LANGCHILD_TABS), nullptr);
  zeb::ILangCfg* logo = main->GetChildByKind(LANGCHILD_LOGO);
  ASSERT_NE(logo, nullptr);
  BOOL flag = FALSE;
  EXPECT_EQ(logo->GetValue(LANGVAL_ENABLE, &flag), S_OK);
  // Enable and Visible are true when the file does not mention them, unlike position, link and
  // texts, which answer E_FAIL when absent.
  EXPECT_TRUE(flag);
  EXPECT_EQ(logo->GetValue(LANGVAL_VISIBLE, &flag), S_OK);
  EXPECT_TRUE(flag);
  RECT r;
  EXPECT_EQ(logo->GetValue(LANGVAL_POS, &r), S_OK);
  EXPECT_EQ(r.left, 5);
  EXPECT_EQ(logo->GetValue(LANGVAL_LINK, &text), S_OK);
  EXPECT_STREQ(text, L"go");
}

// A dialog model applied to a real window: caption, text, position, font, visibility.
TEST(ApplyToWindow, MovesTextsFontsAndVisibility) {
  TestRoot root;
  root.commands = {{"IDC_BACK_BTN", 1000}, {"IDC_HIDE", 1001}, {"IDF", 9}};
  HFONT font =
      CreateFontW(-20, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, L"Tahoma");
  root.fonts[9] = font;
  auto dialogs = LoadModel<KCfgDialogs>(&root, R"X(
    <Dialogs><Dialog Name="D" Text="Caption">
      <Item id="IDC_BACK_BTN" Text="Back" Pos="(10,20,110,45)" Visible="TRUE" FontID="IDF"/>
      <Item id="IDC_HIDE" Visible="yes" Pos="(1,2,3)"/>
      <Item id="1137" Text="never"/>
      <Item id="IDC_MISSING" Text="never"/>
    </Dialog></Dialogs>)X");
  HWND parent = CreateWindowExW(0, L"STATIC", L"old", WS_POPUP, 0, 0, 300, 200, nullptr, nullptr,
                                nullptr, nullptr);
  ASSERT_NE(parent, nullptr);
  // Starts hidden, at another place and with another text, so each property checked below can only
  // be right if the model was applied.
  HWND back = CreateWindowExW(0, L"BUTTON", L"x", WS_CHILD, 1, 1, 5, 5, parent,
                              reinterpret_cast<HMENU>(1000), nullptr, nullptr);
  HWND hide = CreateWindowExW(0, L"BUTTON", L"keep", WS_CHILD | WS_VISIBLE, 30, 40, 50, 60, parent,
                              reinterpret_cast<HMENU>(1001), nullptr, nullptr);
  // Its id is 1137, but the item with id="1137" resolves to -1 and must not reach this window, so
  // the text stays "other".
  HWND other = CreateWindowExW(0, L"BUTTON", L"other", WS_CHILD, 0, 0, 5, 5, parent,
                               reinterpret_cast<HMENU>(1137), nullptr, nullptr);
  dialogs->FindByName(L"D")->ApplyToWindow(parent);

  wchar_t buf[64];
  GetWindowTextW(parent, buf, 64);
  EXPECT_STREQ(buf, L"Caption");
  GetWindowTextW(back, buf, 64);
  EXPECT_STREQ(buf, L"Back");
  RECT r;
  GetWindowRect(back, &r);
  // GetWindowRect answers in screen coordinates while Pos is relative to the parent. The count of
  // 2 converts both corners of the rectangle.
  MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&r), 2);
  EXPECT_EQ(r.left, 10);
  EXPECT_EQ(r.top, 20);
  // Pos holds edges and not a size: 110 - 10 gives the width 100, and 45 - 20 the height 25.
  EXPECT_EQ(r.right - r.left, 100);
  EXPECT_EQ(r.bottom - r.top, 25);
  // Tests the style bit because the parent is never shown: IsWindowVisible also looks at the
  // parents and would be false for both buttons.
  EXPECT_TRUE(GetWindowLongW(back, GWL_STYLE) & WS_VISIBLE);
  EXPECT_EQ(reinterpret_cast<HFONT>(SendMessageW(back, WM_GETFONT, 0, 0)), font);

  EXPECT_FALSE(GetWindowLongW(hide, GWL_STYLE) & WS_VISIBLE);
  GetWindowTextW(hide, buf, 64);
  EXPECT_STREQ(buf, L"keep");
  GetWindowRect(hide, &r);
  MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&r), 2);
  // The incomplete Pos "(1,2,3)" is ignored, so the button keeps the place and size it was created
  // with.
  EXPECT_EQ(r.left, 30);
  EXPECT_EQ(r.right - r.left, 50);
  GetWindowTextW(other, buf, 64);
  EXPECT_STREQ(buf, L"other");

  // Destroys the child windows as well. The font is deleted only afterwards, since a button goes
  // on using the handle it was given and does not own it.
  DestroyWindow(parent);
  DeleteObject(font);
}
