// The pop-up mark-up of balloons and the quit dialog: the item classes (div, txt, link,
// btn, bmp, hr, shape) with their attributes and defaults, the parser that turns a
// mark-up text into an item tree (ShpTree), and the walks with which a host draws the
// tree and hands it mouse messages.
#pragma once

#include <windows.h>

#include <memory>
#include <optional>
#include <string>

#include "scoped_handle.h"

namespace VQGUI {

// Integers of -1 and colours of -1 mean "not given".
constexpr int kShpNotGiven = -1;
constexpr COLORREF kShpNoColor = static_cast<COLORREF>(-1);

// What an item answers to a mouse message: an id text (possibly empty), or none.
using ShpResult = std::optional<std::wstring>;

enum class ShpKind { kDiv, kTxt, kLink, kBtn, kBmp, kHr, kShape, kUnknown };

// Attributes common to every item.
class shp_item {
 public:
  shp_item() = default;
  shp_item(const shp_item&) = delete;
  shp_item& operator=(const shp_item&) = delete;

  // Applies one attribute (name compared without regard to case); names unknown to
  // every class on the way down are ignored.
  virtual void SetAttribute(const std::wstring& name, const std::wstring& value);
  // The next draw lays the item out again.
  virtual void ResetLayout() { laidOut_ = false; }
  virtual ~shp_item() = default;

  virtual ShpKind Kind() const = 0;

  void SetTagName(const std::wstring& tag) { tagName_ = tag; }
  // Hosts fill texts by id; the next layout measures the new text.
  void SetText(const std::wstring& text) { text_ = text; }

  const std::wstring& Name() const { return name_; }
  const std::wstring& TagName() const { return tagName_; }
  const std::wstring& Text() const { return text_; }
  const std::wstring& Id() const { return id_; }
  COLORREF TextColor() const { return textColor_; }
  COLORREF BackgroundColor() const { return bgColor_; }
  int Left() const { return left_; }
  int Top() const { return top_; }
  int Width() const { return width_; }
  int Height() const { return height_; }
  int Visible() const { return visible_; }
  int Display() const { return display_; }
  bool IsLaidOut() const { return laidOut_; }

 protected:
  // a and t of the layout rules: the offsets, 0 when not given.
  int OffsetX() const { return left_ == kShpNotGiven ? 0 : left_; }
  int OffsetY() const { return top_ == kShpNotGiven ? 0 : top_; }

  std::wstring name_;
  std::wstring tagName_;
  std::wstring text_;
  std::wstring id_;
  COLORREF textColor_ = 0;
  COLORREF bgColor_ = kShpNoColor;
  int top_ = kShpNotGiven;
  int left_ = kShpNotGiven;
  int bottom_ = kShpNotGiven;
  int right_ = kShpNotGiven;
  int height_ = kShpNotGiven;
  int width_ = kShpNotGiven;
  int visible_ = 1;
  int display_ = 1;
  bool laidOut_ = false;
  RECT rect_ = {0, 0, 0, 0};
};

// The drawing interface of an item (device pixels of the host's client area).
class shp_item_win32 : public shp_item {
 public:
  // Lays the item out on its first draw (from the parent's rectangle and the previous
  // sibling's, none for a first child), then paints it.
  virtual void Draw(HDC dc, const RECT& parent, const RECT* previous) = 0;
  virtual RECT GetRect() const { return rect_; }
  virtual ShpResult OnMouse(HDC dc, UINT message, int x, int y);
  // Paints the item's text (div and link).
  virtual void DrawText(HDC dc);
};

// Tree links: an item owns its first child and its next sibling.
class shp_tree_item : public shp_item_win32 {
 public:
  ~shp_tree_item() override;

  shp_tree_item* Parent() const { return parent_; }
  shp_tree_item* PreviousSibling() const { return previous_; }
  shp_tree_item* NextSibling() const { return next_.get(); }
  shp_tree_item* FirstChild() const { return firstChild_.get(); }
  shp_tree_item* LastChild() const { return lastChild_; }

  // Links `child` as the last child of this item.
  shp_tree_item* AppendChild(std::unique_ptr<shp_tree_item> child);

 private:
  shp_tree_item* parent_ = nullptr;
  shp_tree_item* previous_ = nullptr;
  shp_tree_item* lastChild_ = nullptr;
  std::unique_ptr<shp_tree_item> next_;
  std::unique_ptr<shp_tree_item> firstChild_;
};

class shp_div_item : public shp_tree_item {
 public:
  void SetAttribute(const std::wstring& name, const std::wstring& value) override;
  ShpKind Kind() const override { return ShpKind::kDiv; }
  void Draw(HDC dc, const RECT& parent, const RECT* previous) override;
  ShpResult OnMouse(HDC dc, UINT message, int x, int y) override;
  void DrawText(HDC dc) override;

  UINT TextFlags() const { return flags_; }
  // The font the item draws with: its own, its parent div's, or none (the DC's).
  HFONT Font() const { return font_; }

 protected:
  void ComputeFlags();
  bool UsesWrapping() const { return multiline_ == 1 && lineSpace_ != kShpNotGiven; }
  // The text height in width `width` with `font` (none: the DC's).
  int MeasureHeight(HDC dc, HFONT font, int width, int* textWidth) const;
  // Places the item from P and V; `width` is the right edge rule's answer when the
  // item has no `width` of its own.
  void Place(const RECT& parent, const RECT* previous, int measuredHeight, int naturalRight);

  int align_ = 0;
  int valign_ = 0;
  int br_ = kShpNotGiven;
  int multiline_ = kShpNotGiven;
  int ellip_ = kShpNotGiven;
  std::wstring fontFace_;
  int fontSize_ = kShpNotGiven;
  int weight_ = kShpNotGiven;
  int noBgColor_ = kShpNotGiven;
  int lineSpace_ = kShpNotGiven;
  UINT flags_ = 0;

 private:
  void MakeFont();

  bool fontMade_ = false;
  platform::ScopedFont ownFont_;
  HFONT font_ = nullptr;  // ownFont_ or the parent div's
};

class shp_link_item : public shp_div_item {
 public:
  // Link states (what the link last drew).
  enum { kStateOver = 1, kStateRest = 2, kStateClicked = 3, kStateDisabled = 4 };

  shp_link_item();
  void SetAttribute(const std::wstring& name, const std::wstring& value) override;
  ShpKind Kind() const override { return ShpKind::kLink; }
  void Draw(HDC dc, const RECT& parent, const RECT* previous) override;
  ShpResult OnMouse(HDC dc, UINT message, int x, int y) override;
  void DrawText(HDC dc) override;

  int LastState() const { return lastState_; }
  bool IsOver() const { return over_; }
  bool IsClicked() const { return clicked_; }
  HFONT StateFont(int index) const { return fonts_[index].get(); }

 private:
  void MakeFonts();
  int CurrentState() const;
  void DrawState(HDC dc, int state);
  int RestState() const { return clicked_ ? kStateClicked : kStateRest; }

  COLORREF overColor_;
  COLORREF hitColor_;
  COLORREF normalColor_;
  COLORREF disableColor_;
  int underline_ = 1;
  int italic_ = 0;
  int enable_ = 1;
  std::wstring cursor_;

  bool fontsMade_ = false;
  platform::ScopedFont fonts_[3];  // normal, clicked, under the mouse
  HCURSOR hand_ = nullptr;         // the shared system cursor
  bool over_ = false;
  bool clicked_ = false;
  int lastState_ = -1;
};

class shp_txt_item : public shp_tree_item {
 public:
  void SetAttribute(const std::wstring& name, const std::wstring& value) override;
  ShpKind Kind() const override { return ShpKind::kTxt; }
  void Draw(HDC dc, const RECT& parent, const RECT* previous) override;

  const std::wstring& DisplayText() const { return displayText_; }
  HFONT Font() const { return font_.get(); }

 private:
  std::wstring fontFace_;
  int fontSize_ = 12;
  int fontWeight_ = 400;
  int lineSpace_ = 2;
  int fpCount_ = 0;
  std::wstring speText_;
  int speCount_ = 1;
  COLORREF speColor_ = RGB(0xFF, 0, 0);

  bool fontMade_ = false;
  platform::ScopedFont font_;
  std::wstring displayText_;
};

class shp_btn_item : public shp_tree_item {
 public:
  // Button states (what the button last drew).
  enum { kStateDisabled = 1, kStateOver = 2, kStateRest = 3, kStatePressed = 4 };
  // Image sets and parts.
  enum { kNormal = 0, kOver = 1, kDown = 2, kDisable = 3 };
  enum { kMiddle = 0, kLeftEnd = 1, kRightEnd = 2 };

  shp_btn_item();
  void SetAttribute(const std::wstring& name, const std::wstring& value) override;
  ShpKind Kind() const override { return ShpKind::kBtn; }
  void Draw(HDC dc, const RECT& parent, const RECT* previous) override;
  ShpResult OnMouse(HDC dc, UINT message, int x, int y) override;

  // Hosts give buttons skin images; the button owns them.
  void SetImage(int set, int part, platform::ScopedBitmap bitmap);
  HBITMAP Image(int set, int part) const { return images_[set][part].get(); }
  int LastState() const { return lastState_; }
  bool IsPressed() const { return pressed_; }
  HFONT Font() const { return font_.get(); }

 private:
  void MakeFont();
  void DrawState(HDC dc, int state);
  void DrawPressed(HDC dc);
  void DrawFlat(HDC dc, int state);
  void DrawImage(HDC dc, HBITMAP image, COLORREF color);
  void DrawThreePart(HDC dc, int set, COLORREF color);
  void DrawCaption(HDC dc, COLORREF color);
  COLORREF StateColor(COLORREF color) const { return color == kShpNoColor ? textColor_ : color; }

  int type_ = 0;
  std::wstring caption_;
  COLORREF faceColor_;
  COLORREF stateColors_[4] = {kShpNoColor, kShpNoColor, kShpNoColor, kShpNoColor};
  int check_ = 0;
  std::wstring sources_[4][3];
  std::wstring fontFace_;
  int fontSize_ = 12;
  int fontWeight_ = 400;

  bool imagesLoaded_ = false;
  platform::ScopedBitmap images_[4][3];
  bool fontMade_ = false;
  platform::ScopedFont font_;
  HCURSOR hand_ = nullptr;
  bool over_ = false;
  bool pressed_ = false;
  int lastState_ = -1;
};

class shp_bmp_item : public shp_tree_item {
 public:
  ~shp_bmp_item() override;
  void SetAttribute(const std::wstring& name, const std::wstring& value) override;
  ShpKind Kind() const override { return ShpKind::kBmp; }
  void Draw(HDC dc, const RECT& parent, const RECT* previous) override;

  // Hosts give the item a skin image in place of its own; the item owns it.
  void SetBitmap(platform::ScopedBitmap bitmap);
  HBITMAP Bitmap() const { return bitmap_.get(); }

 private:
  void TakeBitmap();

  std::wstring source_;
  HBITMAP handle_ = nullptr;
  bool taken_ = false;
  platform::ScopedBitmap bitmap_;
};

class shp_hr_item : public shp_tree_item {
 public:
  void SetAttribute(const std::wstring& name, const std::wstring& value) override;
  ShpKind Kind() const override { return ShpKind::kHr; }
  void Draw(HDC dc, const RECT& parent, const RECT* previous) override;

 private:
  COLORREF lineColor_ = RGB(0x99, 0x99, 0x99);
  COLORREF shadowColor_ = RGB(0x00, 0xCC, 0xCC);
  int shadow_ = 0;
  int lineStyle_ = 0;
};

class shp_shape_item : public shp_tree_item {
 public:
  void SetAttribute(const std::wstring& name, const std::wstring& value) override;
  ShpKind Kind() const override { return ShpKind::kShape; }
  void Draw(HDC dc, const RECT& parent, const RECT* previous) override;

 private:
  int shapeType_ = kShpNotGiven;
  int borderWidth_ = kShpNotGiven;
  int borderType_ = kShpNotGiven;
  COLORREF borderColor_ = kShpNoColor;
  int fill_ = 1;
};

// A host's parsed tree: it owns the root and with it every item.
struct ShpTree {
  std::unique_ptr<shp_tree_item> root;
  shp_tree_item* last = nullptr;  // the item made last
};

// Parses `text` into the empty `tree`; returns the parser's working copy (the text
// without CR and LF), which the tree does not refer to.
std::wstring ParseShpMarkup(ShpTree& tree, const std::wstring& text);
// The item a tag name makes (case ignored), or none for an unknown name.
std::unique_ptr<shp_tree_item> CreateShpItem(const std::wstring& tag);
// Applies the attribute list in [start, end) to the item, in the order written.
void ParseShpAttributes(const wchar_t* start, const wchar_t* end, shp_item& item);
// Reads one name from [start, end) into `name`: leading characters that are not letters
// or digits are skipped, the name goes on over letters, digits and underscores. The
// position after it, or null when no letter or digit comes before end.
const wchar_t* ReadShpToken(const wchar_t* start, const wchar_t* end, std::wstring& name);
// RRGGBB into a Windows colour; black when any of the six digits is missing or bad.
COLORREF ParseRgbColor(const std::wstring& text);
// Deletes every item of the tree and empties it.
void DeleteShpTree(ShpTree& tree);

// The first item in depth-first order whose id is exactly `id`, or none.
shp_tree_item* FindShpItem(shp_tree_item* root, const std::wstring& id);
// Lays every item of the subtree out again at its next draw.
void ResetShpLayout(shp_tree_item* root);

// Draws the item, its subtree and its next siblings with theirs.
void DrawShpTree(HDC dc, shp_tree_item* item, const RECT& parent, const RECT* previous);
// Offers a mouse message to the item, its subtree and its next siblings in depth-first
// order; the first answer that is not none. A button message ends the walk at the first
// answer; a move reaches every item. Items with `display` 0 and their children take no
// part.
ShpResult DispatchShpMouseEvent(shp_tree_item* item, HDC dc, UINT message, int x, int y);

// The character-wrapping text routine: lines break at any character by the font's
// average width (twice that above code 255), each line holding at least one character.
// Measuring sets rect.bottom; drawing puts each line at rect.left.
void WrapShpText(HDC dc, const std::wstring& text, RECT& rect, int lineSpace, bool measureOnly);

}  // namespace VQGUI
