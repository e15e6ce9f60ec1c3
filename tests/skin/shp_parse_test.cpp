// The pop-up mark-up grammar: a table of inputs and the trees they give, attribute and
// colour reading, bad input, and deleting a tree.
#include <gtest/gtest.h>

#include <windows.h>

#include <random>
#include <string>

#include "shp_item.h"

using namespace VQGUI;

namespace {

// Kinds outside the list come out as "?", so an item of an unexpected kind shows up as a mismatch
// in the dumped tree instead of passing unnoticed.
const wchar_t* KindName(ShpKind kind) {
  switch (kind) {
    case ShpKind::kDiv:
      return L"div";
    case ShpKind::kTxt:
      return L"txt";
    case ShpKind::kLink:
      return L"link";
    case ShpKind::kBtn:
      return L"btn";
    case ShpKind::kBmp:
      return L"bmp";
    case ShpKind::kHr:
      return L"hr";
    case ShpKind::kShape:
      return L"shape";
    default:
      return L"?";
  }
}

// kind#id'text'(children),next...
std::wstring Dump(const shp_tree_item* item) {
  std::wstring out;
  for (; item; item = item->NextSibling()) {
    // The loop walks siblings and the recursion goes down to children. A null item gives an empty
    // string, and the comma is added from the second sibling on, because out is still empty at the
    // first.
    if (!out.empty()) out += L",";
    out += KindName(item->Kind());
    if (!item->Id().empty()) out += L"#" + item->Id();
    if (!item->Text().empty()) out += L"'" + item->Text() + L"'";
    if (item->FirstChild()) out += L"(" + Dump(item->FirstChild()) + L")";
  }
  return out;
}

// The tree dies on return, which is fine because Dump has built its own string. An empty result
// means that no root was made, since a root of any kind would print at least its name.
std::wstring Parse(const std::wstring& text) {
  ShpTree tree;
  ParseShpMarkup(tree, text);
  return Dump(tree.root.get());
}

// The tree's own links agree with each other.
void CheckLinks(const shp_tree_item* item, const shp_tree_item* parent) {
  // Starting from null makes the first sibling prove that it has no predecessor. After that each
  // item must point back to the one just visited.
  const shp_tree_item* previous = nullptr;
  for (; item; item = item->NextSibling()) {
    EXPECT_EQ(item->Parent(), parent);
    EXPECT_EQ(item->PreviousSibling(), previous);
    // The last-child link is checked from the child's side, at the item with no next sibling. The
    // root level has no parent to hold such a link, so it is left out there.
    if (!item->NextSibling() && parent) {
      EXPECT_EQ(parent->LastChild(), item);
    }
    CheckLinks(item->FirstChild(), item);
    previous = item;
  }
}

}  // namespace

// In "<div><txt>a</xyz>b</q>" the first end tag closes txt with the text "a". "b" then follows the
// last child of div and becomes its text, and "</q>" closes div, which gives div'b'(txt'a').
TEST(ShpGrammar, InputsAndTheirTrees) {
  struct Case {
    const wchar_t* markup;
    const wchar_t* tree;
  } cases[] = {
      {L"<div>Hello</div>", L"div'Hello'"},
      {L"<DIV ID=\"a\">x</Div>", L"div#a'x'"},
      {L"<div id=\"a\"></div>", L"div#a"},
      // Text before a child is dropped; the element's text is what follows its last child.
      {L"<div>Hello<txt>t</txt>World</div>", L"div'World'(txt't')"},
      {L"<div><txt>a</txt><link id=\"l\">go</link><btn id=\"b\"></btn></div>",
       L"div(txt'a',link#l'go',btn#b)"},
      {L"<div><div><div id=\"deep\">x</div></div><hr></hr></div>", L"div(div(div#deep'x'),hr)"},
      {L"<shape></shape>", L"shape"},
      {L"<bmp></bmp>", L"bmp"},
      // An end tag of any name closes the current element.
      {L"<div><txt>a</xyz>b</q>", L"div'b'(txt'a')"},
      // Equals signs and blanks are free.
      {L"<div id  \"a\">x</div>", L"div#a'x'"},
      {L"<div id = \"a\" >x</div>", L"div#a'x'"},
      {L"<div\tid=\"a\"\tname=\"n\">x</div>", L"div#a'x'"},
      // Line breaks vanish before parsing, also inside values and texts.
      {L"<div id=\"a\r\nb\">Hel\r\nlo</div>", L"div#ab'Hello'"},
      {L"<div>\r\n<txt>a</txt>\r\n</div>", L"div(txt'a')"},
      // ... so a name broken by one merges with the next word.
      {L"<div\r\nid=\"a\">x</div>", L""},
      // Unknown tags are skipped with their content.
      {L"<div><foo><txt>x</txt></foo><hr></hr></div>", L"div(hr)"},
      {L"<div><p id=\"p\">x</p>tail</div>", L"div'tail'"},
      {L"<foo><div>x</div></foo>", L""},
      // One top-level element: the rest is ignored.
      {L"<div>a</div><div>b</div>", L"div'a'"},
      {L"<div>a</div><foo>b</foo>", L"div'a'"},
      // Malformed texts keep what was made.
      {L"", L""},
      {L"just text", L""},
      {L"<div", L""},
      {L"<>", L""},
      {L"<   >x</div>", L""},
      {L"<div>open", L"div"},
      {L"<div><txt>a</txt>", L"div(txt'a')"},
      {L"<div><txt>a", L"div(txt)"},
      {L"<div>a</div", L"div'a'"},  // the text is kept, the end is missing
  };
  // A failed row does not stop the loop, and its mark-up is printed with the failure, so one run
  // shows every row that broke.
  for (const Case& c : cases) {
    EXPECT_EQ(Parse(c.markup), c.tree) << c.markup;
  }
}

TEST(ShpGrammar, TreeLinksAndTheLastItem) {
  ShpTree tree;
  ParseShpMarkup(tree, L"<div><txt>a</txt><div><hr></hr><bmp></bmp></div><link>z</link></div>");
  // An ASSERT, because the lines below dereference the root and would crash the whole test program
  // on null.
  ASSERT_TRUE(tree.root);
  CheckLinks(tree.root.get(), nullptr);
  EXPECT_EQ(tree.root->TagName(), L"div");
  ASSERT_NE(tree.last, nullptr);
  EXPECT_EQ(tree.last->Kind(), ShpKind::kLink);
}

TEST(ShpGrammar, TheWorkingCopyHasNoLineBreaks) {
  ShpTree tree;
  // CR, LF and the CRLF pair all vanish, wherever they stand in the text. The root's text is
  // compared after this statement, when the returned copy is no longer held here.
  EXPECT_EQ(ParseShpMarkup(tree, L"<div>\r\na\nb\r</div>"), L"<div>ab</div>");
  // The tree does not point into the copy.
  EXPECT_EQ(tree.root->Text(), L"ab");
}

// Numbers are read leniently: " -4px" gives -4, with the blank skipped and the letters ignored,
// and "+12" gives 12. A width of "x" gives 0 and not kShpNotGiven, so an unreadable value still
// counts as given.
TEST(ShpGrammar, AttributesInOrderUntilOneLacksItsQuotes) {
  ShpTree tree;
  ParseShpMarkup(tree,
                 L"<div id=\"first\" name=\"n\" left=\"3\" top=\" -4px\" width=\"x\" "
                 L"height=\"+12\" id=\"second\" visible=\"0\" display=b clr_text=\"ff0000\">x"
                 L"</div>");
  shp_tree_item* div = tree.root.get();
  ASSERT_NE(div, nullptr);
  EXPECT_EQ(div->Id(), L"second");  // later wins
  EXPECT_EQ(div->Name(), L"n");
  EXPECT_EQ(div->Left(), 3);
  EXPECT_EQ(div->Top(), -4);
  EXPECT_EQ(div->Width(), 0);
  EXPECT_EQ(div->Height(), 12);
  EXPECT_EQ(div->Visible(), 0);
  // An unquoted value is no value: display takes the next quoted text, clr_text's
  // "ff0000" (read as 0), and clr_text itself is never applied.
  EXPECT_EQ(div->Display(), 0);
  // Black is the default here. Had clr_text been applied, its "ff0000" would have made this red.
  EXPECT_EQ(div->TextColor(), RGB(0, 0, 0));
}

TEST(ShpGrammar, DefaultsOfTheCommonAttributes) {
  ShpTree tree;
  ParseShpMarkup(tree, L"<div><link>a</link></div>");
  shp_tree_item* div = tree.root.get();
  // A missing position or size has its own marker, so layout code can tell it from a real 0.
  EXPECT_EQ(div->Left(), kShpNotGiven);
  EXPECT_EQ(div->Top(), kShpNotGiven);
  EXPECT_EQ(div->Width(), kShpNotGiven);
  EXPECT_EQ(div->Height(), kShpNotGiven);
  EXPECT_EQ(div->Visible(), 1);
  EXPECT_EQ(div->Display(), 1);
  EXPECT_EQ(div->TextColor(), RGB(0, 0, 0));
  EXPECT_EQ(div->BackgroundColor(), kShpNoColor);
  EXPECT_EQ(div->FirstChild()->BackgroundColor(), RGB(255, 255, 255));  // links are white
}

// The text is in red, green, blue order, while a COLORREF keeps red in its lowest byte. "123456"
// therefore becomes 0x00563412, and reading the digits as one plain hex number would swap red and
// blue.
TEST(ShpGrammar, Colours) {
  struct Case {
    const wchar_t* value;
    COLORREF color;
  } cases[] = {
      {L"ff0000", RGB(255, 0, 0)},
      {L"FF0000", RGB(255, 0, 0)},
      {L"00ff00", RGB(0, 255, 0)},
      {L"0000Ff", RGB(0, 0, 255)},
      {L"123456", RGB(0x12, 0x34, 0x56)},
      {L"ff0000ff", RGB(255, 0, 0)},  // only the first six count
      {L"ff00", RGB(0, 0, 0)},        // short: black, nothing read past the end
      {L"", RGB(0, 0, 0)},
      {L"GG0000", RGB(0, 0, 0)},
      {L"#ff0000", RGB(0, 0, 0)},
      {L"ff 000", RGB(0, 0, 0)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ParseRgbColor(c.value), c.color) << c.value;
    // The same value goes through the clr_bg attribute too. The empty one must give black there
    // and not kShpNoColor, which is kept for an attribute that is absent.
    ShpTree tree;
    ParseShpMarkup(tree, std::wstring(L"<div clr_bg=\"") + c.value + L"\">x</div>");
    EXPECT_EQ(tree.root->BackgroundColor(), c.color) << c.value;
  }
}

// Characters that cannot start a name are skipped, then the name runs to the first one that cannot
// continue it. In "=!?name_1=" the first three are skipped and the last "=" ends it. An underscore
// may stand inside a name but not begin one, so "_x" gives "x".
TEST(ShpGrammar, NamesAndTheFactory) {
  struct Case {
    const wchar_t* text;
    const wchar_t* name;  // null: none
  } cases[] = {
      {L"div", L"div"},       {L"  \t div ", L"div"}, {L"=!?name_1=", L"name_1"}, {L"_x", L"x"},
      {L"9lives", L"9lives"}, {L"", nullptr},         {L"  ", nullptr},           {L"!!!", nullptr},
  };
  for (const Case& c : cases) {
    std::wstring text = c.text, name = L"unchanged";
    const wchar_t* after = ReadShpToken(text.c_str(), text.c_str() + text.size(), name);
    if (!c.name) {
      EXPECT_EQ(after, nullptr) << c.text;
      // Without a name the output string must stay as it was, so callers have to test the returned
      // pointer and not the string.
      EXPECT_EQ(name, L"unchanged");
    } else {
      ASSERT_NE(after, nullptr) << c.text;
      EXPECT_EQ(name, c.name) << c.text;
    }
  }
  for (const wchar_t* tag : {L"div", L"TXT", L"Link", L"btn", L"bmp", L"hR", L"SHAPE"})
    EXPECT_TRUE(CreateShpItem(tag)) << tag;
  // The whole tag must match, though its case is free: "divx" is refused even though it starts
  // with a known name.
  for (const wchar_t* tag : {L"p", L"divx", L"", L"span"}) EXPECT_FALSE(CreateShpItem(tag)) << tag;
}

TEST(ShpGrammar, VeryLongNamesAndValuesAreKeptWhole) {
  std::wstring longName(5000, L'n');
  std::wstring longValue(100000, L'v');
  ShpTree tree;
  // The long attribute name is unknown and its value is dropped, yet reading must go on behind it
  // and find the id. The lengths would overrun or be cut by any buffer of a usual fixed size.
  ParseShpMarkup(tree, L"<div " + longName + L"=\"1\" id=\"" + longValue + L"\">t</div>");
  ASSERT_TRUE(tree.root);
  EXPECT_EQ(tree.root->Id(), longValue);
  ShpTree second;
  ParseShpMarkup(second, L"<" + longName + L"><div>x</div></" + longName + L"><div>y</div>");
  EXPECT_FALSE(second.root);  // an unknown root: nothing
}

TEST(ShpGrammar, GarbageNeverCrashesAndKeepsLinksSound) {
  const wchar_t alphabet[] = L"<>/\"= \r\nadivtxlnkbmphrsape_1";
  // The fixed seed makes the generator repeat its sequence, so a failing round can be reached
  // again by running the test once more.
  std::mt19937 random(20240511);
  // The bounds are inclusive and the array has a closing null. 28 usable characters make 29
  // elements, so the highest index is 29 - 2 = 27.
  std::uniform_int_distribution<size_t> pick(0, (sizeof(alphabet) / sizeof(wchar_t)) - 2);
  std::uniform_int_distribution<int> length(0, 80);
  for (int round = 0; round < 3000; ++round) {
    std::wstring text;
    for (int n = length(random); n > 0; --n) text.push_back(alphabet[pick(random)]);
    ShpTree tree;
    ParseShpMarkup(tree, text);
    CheckLinks(tree.root.get(), nullptr);
    // Deleting must clear both pointers. A last left behind would point to a freed item.
    DeleteShpTree(tree);
    EXPECT_FALSE(tree.root);
    EXPECT_EQ(tree.last, nullptr);
  }
}

TEST(ShpGrammar, DeepNestingAndLongSiblingChains) {
  std::wstring deep;
  for (int i = 0; i < 2000; ++i) deep += L"<div>";
  deep += L"x";
  for (int i = 0; i < 2000; ++i) deep += L"</div>";
  ShpTree tree;
  ParseShpMarkup(tree, deep);
  int depth = 0;
  // Each div holds one child, so following the first children counts the levels. The innermost div
  // has just the text "x" and ends the walk.
  for (shp_tree_item* item = tree.root.get(); item; item = item->FirstChild()) ++depth;
  EXPECT_EQ(depth, 2000);

  std::wstring wide = L"<div>";
  for (int i = 0; i < 50000; ++i) wide += L"<hr></hr>";
  wide += L"</div>";
  ShpTree siblings;
  ParseShpMarkup(siblings, wide);
  int count = 0;
  for (shp_tree_item* item = siblings.root->FirstChild(); item; item = item->NextSibling()) ++count;
  EXPECT_EQ(count, 50000);
  DeleteShpTree(siblings);  // one after another, not 50000 nested destructors
}

// The handle travels through the mark-up as a decimal number and the tree takes it over. The test
// must not delete the bitmaps itself afterwards.
TEST(ShpTreeDeletion, EveryGivenBitmapGoesWithTheTree) {
  HBITMAP bitmaps[5];
  for (HBITMAP& b : bitmaps) b = CreateBitmap(4, 4, 1, 32, nullptr);
  auto bmp = [&](int i) {
    return L"<bmp handle=\"" + std::to_wstring(reinterpret_cast<INT_PTR>(bitmaps[i])) +
           L"\"></bmp>";
  };
  ShpTree tree;
  // The bitmaps sit before, inside and after nested divs: 0 and 4 right under the root, 1 and 3
  // one level lower, 2 at the deepest. A deletion that missed children or later siblings would
  // leave one alive.
  ParseShpMarkup(tree, L"<div>" + bmp(0) + L"<div>" + bmp(1) + L"<div>" + bmp(2) + L"</div>" +
                           bmp(3) + L"</div>" + bmp(4) + L"</div>");
  for (HBITMAP b : bitmaps) EXPECT_EQ(GetObjectType(b), static_cast<DWORD>(OBJ_BITMAP));
  DeleteShpTree(tree);
  // GetObjectType gives 0 for a handle that is no longer a GDI object, which shows the deletion
  // without using the bitmap.
  for (HBITMAP b : bitmaps) EXPECT_EQ(GetObjectType(b), 0u);
}

TEST(ShpTreeLookup, FindsItemsByExactId) {
  ShpTree tree;
  ParseShpMarkup(tree,
                 L"<div id=\"root\"><div><txt id=\"tt_title_id\">a</txt></div>"
                 L"<div id=\"text_info_id\">b</div></div>");
  EXPECT_EQ(FindShpItem(tree.root.get(), L"root"), tree.root.get());
  shp_tree_item* title = FindShpItem(tree.root.get(), L"tt_title_id");
  ASSERT_NE(title, nullptr);
  EXPECT_EQ(title->Kind(), ShpKind::kTxt);
  // This id is in the second branch, so the search has to come back out of the first one after
  // finding nothing there. Unlike tag names, ids are compared with their case, and a null start
  // gives null.
  EXPECT_NE(FindShpItem(tree.root.get(), L"text_info_id"), nullptr);
  EXPECT_EQ(FindShpItem(tree.root.get(), L"TEXT_INFO_ID"), nullptr);
  EXPECT_EQ(FindShpItem(tree.root.get(), L"missing"), nullptr);
  EXPECT_EQ(FindShpItem(nullptr, L"root"), nullptr);
}
