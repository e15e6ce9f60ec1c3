// The mark-up parser, the item factory, the attribute tables of every kind and the tree
// links.
#include <cwchar>

#include "shp_item.h"
#include "skin_text.h"

namespace VQGUI {

namespace {

// Tag and attribute names are matched whole and without regard to case, so `DIV` equals `div` but
// `divx` does not.
bool Is(const std::wstring& name, const wchar_t* wanted) {
  return _wcsicmp(name.c_str(), wanted) == 0;
}

int Int(const std::wstring& value) {
  return ReadDecimal(value.c_str());
}

// Plain ASCII ranges, so the result does not depend on the locale; an accented letter ends a name
// or is skipped before one.
bool IsLetterOrDigit(wchar_t c) {
  return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9');
}
bool IsNameChar(wchar_t c) {
  return IsLetterOrDigit(c) || c == L'_';
}

// The value 0 to 15, or -1 for anything else, which ParseRgbColor takes as a bad digit.
int HexValue(wchar_t c) {
  if (c >= L'0' && c <= L'9') return c - L'0';
  if (c >= L'a' && c <= L'f') return c - L'a' + 10;
  if (c >= L'A' && c <= L'F') return c - L'A' + 10;
  return -1;
}

// An element whose tag no class knows: it holds its content while that is parsed, and
// goes away with it.
class shp_unknown_item : public shp_tree_item {
 public:
  ShpKind Kind() const override { return ShpKind::kUnknown; }
  void Draw(HDC, const RECT&, const RECT*) override {}
};

// This is also what a failed `find` gives, and it can't be mistaken for a position, since valid
// ones run only up to the size of the text.
constexpr size_t kEnd = std::wstring::npos;

// One level of the recursive parse: the position after the current element's end tag,
// the end of the text, or kEnd when the text is malformed or ends early. `inTree` says
// whether `parent` belongs to the tree (not to an unknown element being skipped).
size_t ParseLevel(ShpTree& tree, const std::wstring& s, size_t pos, shp_tree_item* parent,
                  bool inTree) {
  const wchar_t* base = s.c_str();
  for (;;) {
    // Running out exactly here counts as success, even with elements still open: `<div>` alone
    // returns 5, while `<div>ab` finds no further `<` and returns kEnd.
    if (pos >= s.size()) return s.size();
    size_t lt = s.find(L'<', pos);
    if (lt == kEnd) return kEnd;
    // The name in the end tag is not read: any `</` closes the innermost open element.
    if (lt + 1 < s.size() && s[lt + 1] == L'/') {
      // The current element ends here; what stands since its last child is its text.
      if (parent) parent->SetText(s.substr(pos, lt - pos));
      size_t gt = s.find(L'>', lt);
      return gt == kEnd ? kEnd : gt + 1;
    }
    // Text between `pos` and this opening tag is dropped: `<div>ab<hr></hr>cd</div>` leaves the
    // div with the text `cd`. The first `>` closes the tag even between quotes, so an attribute
    // value can't contain one.
    size_t gt = s.find(L'>', lt + 1);
    if (gt == kEnd) return kEnd;
    std::wstring tag;
    const wchar_t* afterName = ReadShpToken(base + lt + 1, base + gt, tag);
    if (!afterName) return kEnd;

    std::unique_ptr<shp_tree_item> made = CreateShpItem(tag);
    bool known = made != nullptr;
    if (!known) made.reset(new shp_unknown_item);
    made->SetTagName(tag);
    // Taken before ownership moves on; the object itself stays where it is, so the pointer holds
    // good whichever owner gets it below.
    shp_tree_item* item = made.get();
    std::unique_ptr<shp_tree_item> scratch;  // an unknown element, deleted after its content
    bool itemInTree = inTree && known;
    // `scratch` lives until this pass of the loop ends, thus beyond the recursive call that hangs
    // children on the element. Those children are then deleted with it, even if their own tags are
    // known.
    if (!known) {
      scratch = std::move(made);
    } else if (!parent) {
      // The root is stored before its content is parsed, so a later failure leaves a partial tree
      // rather than none.
      tree.root = std::move(made);
    } else {
      parent->AppendChild(std::move(made));
    }
    // Items below an unknown element are left out because they are about to be deleted, and `last`
    // would point at freed memory.
    if (itemInTree) tree.last = item;

    // In `<hr>` the name stops right at the `>`, so the start lies one past the end; the attribute
    // loop tests `p < end` and then does nothing.
    ParseShpAttributes(afterName + 1, base + gt, *item);
    // Each element opens a level of its own that an end tag has to close. A slash before the `>`
    // has no meaning here, so after `<hr/>` the following elements become children of the hr.
    size_t next = ParseLevel(tree, s, gt + 1, item, itemInTree);
    // A failure passes up through every level at once; what was already linked into the tree stays
    // there.
    if (next == kEnd) return kEnd;
    // Only one top-level element: whatever follows the root is ignored.
    if (!parent || next >= s.size()) return next;
    pos = next;
  }
}

}  // namespace

// --- tree links ----------------------------------------------------------------

shp_tree_item::~shp_tree_item() {
  // Siblings go one after the other, so a long chain does not nest destructors.
  std::unique_ptr<shp_tree_item> sibling = std::move(next_);
  while (sibling) {
    // The link is taken out before the sibling is deleted, so that its destructor finds no `next_`
    // and does not recurse along the chain. Children are still deleted through `firstChild_`, one
    // nested destructor per level of the tree.
    std::unique_ptr<shp_tree_item> following = std::move(sibling->next_);
    sibling.reset();
    sibling = std::move(following);
  }
}

// Takes ownership and returns a borrowed pointer. The child must not be null and should be freshly
// made: a first child's `previous_` is left as it was, which is null only for a new item.
shp_tree_item* shp_tree_item::AppendChild(std::unique_ptr<shp_tree_item> child) {
  shp_tree_item* added = child.get();
  added->parent_ = this;
  if (!firstChild_) {
    firstChild_ = std::move(child);
  } else {
    added->previous_ = lastChild_;
    // The chain owns forwards only: `next_` holds the new item, while `previous_`, `parent_` and
    // `lastChild_` are plain pointers. `lastChild_` is set whenever `firstChild_` is.
    lastChild_->next_ = std::move(child);
  }
  lastChild_ = added;
  return added;
}

// --- attributes ----------------------------------------------------------------

void shp_item::SetAttribute(const std::wstring& name, const std::wstring& value) {
  // The last stop for names the derived classes pass down; one that matches nothing here is
  // dropped. An attribute given twice keeps the later value. Nothing here touches `laidOut_`, so
  // after a change to an item already laid out, ResetLayout is what requests a new layout.
  if (Is(name, L"name")) {
    name_ = value;
  } else if (Is(name, L"id")) {
    id_ = value;
  } else if (Is(name, L"top")) {
    top_ = Int(value);
  } else if (Is(name, L"left")) {
    left_ = Int(value);
  } else if (Is(name, L"bottom")) {
    bottom_ = Int(value);
  } else if (Is(name, L"right")) {
    right_ = Int(value);
  } else if (Is(name, L"width")) {
    width_ = Int(value);
  } else if (Is(name, L"height")) {
    height_ = Int(value);
  } else if (Is(name, L"clr_text")) {
    textColor_ = ParseRgbColor(value);
  } else if (Is(name, L"clr_bg")) {
    // A malformed value gives black, not the previous colour, and no value written here can bring
    // back kShpNoColor.
    bgColor_ = ParseRgbColor(value);
  } else if (Is(name, L"visible")) {
    visible_ = Int(value);
  } else if (Is(name, L"display")) {
    display_ = Int(value);
  }
}

void shp_div_item::SetAttribute(const std::wstring& name, const std::wstring& value) {
  if (Is(name, L"align")) {
    align_ = Int(value);
  } else if (Is(name, L"valign")) {
    valign_ = Int(value);
  } else if (Is(name, L"br")) {
    br_ = Int(value);
  } else if (Is(name, L"multiline")) {
    multiline_ = Int(value);
  } else if (Is(name, L"ellip")) {
    ellip_ = Int(value);
  } else if (Is(name, L"font_face")) {
    fontFace_ = value;
  } else if (Is(name, L"font_size")) {
    fontSize_ = Int(value);
  } else if (Is(name, L"weight")) {
    // Div and link read `weight`, whereas txt and btn read `font_weight`; the other spelling is
    // ignored in each case.
    weight_ = Int(value);
  } else if (Is(name, L"no_bgclr")) {
    noBgColor_ = Int(value);
  } else if (Is(name, L"linespace")) {
    // Together with `multiline` 1, any value other than kShpNotGiven makes UsesWrapping true.
    lineSpace_ = Int(value);
  } else {
    shp_tree_item::SetAttribute(name, value);
  }
}

shp_link_item::shp_link_item()
    : overColor_(RGB(0xFF, 0x33, 0x66)),
      hitColor_(RGB(0x00, 0x33, 0xFF)),
      normalColor_(RGB(0x00, 0x33, 0xFF)),
      disableColor_(RGB(0x99, 0x99, 0x99)) {
  // A base class member can't stand in the initializer list, so it is assigned here. Attributes
  // are applied after construction, so `clr_bg` still overrides this white.
  bgColor_ = RGB(0xFF, 0xFF, 0xFF);
}

void shp_link_item::SetAttribute(const std::wstring& name, const std::wstring& value) {
  if (Is(name, L"over_color")) {
    overColor_ = ParseRgbColor(value);
  } else if (Is(name, L"hit_color")) {
    hitColor_ = ParseRgbColor(value);
  } else if (Is(name, L"normal_color")) {
    normalColor_ = ParseRgbColor(value);
  } else if (Is(name, L"disable_color")) {
    disableColor_ = ParseRgbColor(value);
  } else if (Is(name, L"underline")) {
    underline_ = Int(value);
  } else if (Is(name, L"italic")) {
    italic_ = Int(value);
  } else if (Is(name, L"enable")) {
    enable_ = Int(value);
  } else if (Is(name, L"cursor")) {
    cursor_ = value;
  } else {
    // Goes to the div, not straight to the base, so links also accept alignment, font and line
    // spacing attributes.
    shp_div_item::SetAttribute(name, value);
  }
}

void shp_txt_item::SetAttribute(const std::wstring& name, const std::wstring& value) {
  if (Is(name, L"font_face")) {
    fontFace_ = value;
  } else if (Is(name, L"font_size")) {
    fontSize_ = Int(value);
  } else if (Is(name, L"font_weight")) {
    fontWeight_ = Int(value);
  } else if (Is(name, L"linespace")) {
    lineSpace_ = Int(value);
  } else if (Is(name, L"fp_cnt")) {
    fpCount_ = Int(value);
  } else if (Is(name, L"spe_text")) {
    speText_ = value;
  } else if (Is(name, L"spe_cnt")) {
    speCount_ = Int(value);
  } else if (Is(name, L"spe_clr")) {
    speColor_ = ParseRgbColor(value);
  } else {
    shp_tree_item::SetAttribute(name, value);
  }
}

shp_btn_item::shp_btn_item() : faceColor_(RGB(0xEC, 0xE9, 0xD8)) {}

void shp_btn_item::SetAttribute(const std::wstring& name, const std::wstring& value) {
  // The order of both tables must match the enums kNormal to kDisable and kMiddle to kRightEnd,
  // because the loop counters index the arrays directly. `over_left_src` is found at set 1, part 1
  // and goes to `sources_[1][1]`; `disable_clr` goes to `stateColors_[3]`.
  static const wchar_t* const kSets[4] = {L"normal", L"over", L"down", L"disable"};
  static const wchar_t* const kParts[3] = {L"_src", L"_left_src", L"_right_src"};
  for (int set = 0; set < 4; ++set) {
    if (Is(name, (std::wstring(kSets[set]) + L"_clr").c_str())) {
      stateColors_[set] = ParseRgbColor(value);
      return;
    }
    for (int part = 0; part < 3; ++part) {
      if (Is(name, (std::wstring(kSets[set]) + kParts[part]).c_str())) {
        sources_[set][part] = value;
        return;
      }
    }
  }
  if (Is(name, L"btn_type")) {
    type_ = Int(value);
  } else if (Is(name, L"btn_text")) {
    caption_ = value;
  } else if (Is(name, L"btn_clr")) {
    // Separate from the four state colours; a state colour left at kShpNoColor is replaced by the
    // text colour in StateColor.
    faceColor_ = ParseRgbColor(value);
  } else if (Is(name, L"check")) {
    check_ = Int(value);
  } else if (Is(name, L"font_face")) {
    fontFace_ = value;
  } else if (Is(name, L"font_size")) {
    fontSize_ = Int(value);
  } else if (Is(name, L"font_weight")) {
    fontWeight_ = Int(value);
  } else {
    shp_tree_item::SetAttribute(name, value);
  }
}

void shp_bmp_item::SetAttribute(const std::wstring& name, const std::wstring& value) {
  if (Is(name, L"src")) {
    source_ = value;
  } else if (Is(name, L"handle")) {
    // The number is widened with its sign, which suits 64-bit Windows, where handles have 32
    // significant bits. It is only stored here.
    handle_ = reinterpret_cast<HBITMAP>(static_cast<INT_PTR>(Int(value)));
  } else {
    shp_tree_item::SetAttribute(name, value);
  }
}

void shp_hr_item::SetAttribute(const std::wstring& name, const std::wstring& value) {
  if (Is(name, L"line_color")) {
    lineColor_ = ParseRgbColor(value);
  } else if (Is(name, L"shadow_color")) {
    shadowColor_ = ParseRgbColor(value);
  } else if (Is(name, L"shadow")) {
    shadow_ = Int(value);
  } else if (Is(name, L"line_style")) {
    lineStyle_ = Int(value);
  } else {
    shp_tree_item::SetAttribute(name, value);
  }
}

void shp_shape_item::SetAttribute(const std::wstring& name, const std::wstring& value) {
  if (Is(name, L"shape_type")) {
    shapeType_ = Int(value);
  } else if (Is(name, L"border_width")) {
    borderWidth_ = Int(value);
  } else if (Is(name, L"border_type")) {
    borderType_ = Int(value);
  } else if (Is(name, L"border_clr")) {
    borderColor_ = ParseRgbColor(value);
  } else if (Is(name, L"fill")) {
    fill_ = Int(value);
  } else {
    shp_tree_item::SetAttribute(name, value);
  }
}

// --- parser --------------------------------------------------------------------

COLORREF ParseRgbColor(const std::wstring& text) {
  // `FF3366` gives 15*16+15 = 255, 3*16+3 = 51 and 6*16+6 = 102. A leading `#` is a bad digit and
  // makes the result black; characters after the sixth are ignored.
  int digits[6];
  for (size_t i = 0; i < 6; ++i) {
    digits[i] = i < text.size() ? HexValue(text[i]) : -1;
    if (digits[i] < 0) return RGB(0, 0, 0);
  }
  return RGB(digits[0] * 16 + digits[1], digits[2] * 16 + digits[3], digits[4] * 16 + digits[5]);
}

// An underscore can continue a name but not begin it, so `_id` reads as `id`. On failure `name`
// keeps its old content.
const wchar_t* ReadShpToken(const wchar_t* start, const wchar_t* end, std::wstring& name) {
  const wchar_t* p = start;
  while (p < end && !IsLetterOrDigit(*p)) ++p;
  if (p >= end) return nullptr;
  const wchar_t* q = p;
  while (q < end && IsNameChar(*q)) ++q;
  name.assign(p, q);
  return q;
}

void ParseShpAttributes(const wchar_t* start, const wchar_t* end, shp_item& item) {
  const wchar_t* p = start;
  while (p < end) {
    std::wstring name;
    const wchar_t* afterName = ReadShpToken(p, end, name);
    if (!afterName) return;
    // Whatever stands between the name and the quote is passed over, the equals sign included.
    // Each name therefore needs its own quoted value: in `check id="a"` the value goes to `check`,
    // and `id` is never set.
    const wchar_t* open = std::wmemchr(afterName, L'"', static_cast<size_t>(end - afterName));
    if (!open) return;
    const wchar_t* close = std::wmemchr(open + 1, L'"', static_cast<size_t>(end - open - 1));
    // An unclosed quote ends the list; attributes before it have already been applied.
    if (!close) return;
    item.SetAttribute(name, std::wstring(open + 1, close));
    p = close + 1;
  }
}

std::unique_ptr<shp_tree_item> CreateShpItem(const std::wstring& tag) {
  if (Is(tag, L"div")) return std::make_unique<shp_div_item>();
  if (Is(tag, L"txt")) return std::make_unique<shp_txt_item>();
  if (Is(tag, L"link")) return std::make_unique<shp_link_item>();
  if (Is(tag, L"btn")) return std::make_unique<shp_btn_item>();
  if (Is(tag, L"bmp")) return std::make_unique<shp_bmp_item>();
  if (Is(tag, L"hr")) return std::make_unique<shp_hr_item>();
  if (Is(tag, L"shape")) return std::make_unique<shp_shape_item>();
  return nullptr;
}

std::wstring ParseShpMarkup(ShpTree& tree, const std::wstring& text) {
  // Line breaks vanish without leaving a space, so a tag split over lines needs one of its own:
  // `<div`, a line break and `id="x">` join into the unknown tag `divid`.
  std::wstring copy;
  copy.reserve(text.size());
  for (wchar_t c : text)
    if (c != L'\r' && c != L'\n') copy.push_back(c);
  // A tree that already has a root is left alone. The parse result is not passed on, so a caller
  // can't tell from the returned text whether the mark-up was well formed.
  if (!tree.root) ParseLevel(tree, copy, 0, nullptr, true);
  return copy;
}

void DeleteShpTree(ShpTree& tree) {
  // Pointers a host got from FindShpItem or `last` are invalid after this call.
  tree.last = nullptr;
  tree.root.reset();
}

shp_tree_item* FindShpItem(shp_tree_item* root, const std::wstring& id) {
  for (shp_tree_item* item = root; item; item = item->NextSibling()) {
    // Unlike tag and attribute names, ids are compared with case. An empty `id` finds the first
    // item that has none.
    if (item->Id() == id) return item;
    if (shp_tree_item* found = FindShpItem(item->FirstChild(), id)) return found;
  }
  return nullptr;
}

void ResetShpLayout(shp_tree_item* root) {
  // Siblings of the item passed in are reset too, not just what lies below it; a null pointer does
  // nothing, which also ends the recursion at childless items.
  for (shp_tree_item* item = root; item; item = item->NextSibling()) {
    item->ResetLayout();
    ResetShpLayout(item->FirstChild());
  }
}

}  // namespace VQGUI
