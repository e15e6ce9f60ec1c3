// Layout, painting and mouse handling of the mark-up items, and the tree walks.
#include <algorithm>

#include "dui_draw.h"
#include "shp_item.h"
#include "skin_gdi.h"

namespace VQGUI {

namespace {

const wchar_t kDefaultLinkFace[] = L"\u5B8B\u4F53";
const UINT kCaptionFlags = DT_SINGLELINE | DT_VCENTER | DT_CENTER;

platform::ScopedFont MarkupFont(int height, int weight, const std::wstring& face, bool underline,
                                bool italic) {
  LOGFONTW font = {};
  font.lfHeight = height;
  font.lfWeight = weight;
  font.lfUnderline = underline ? 1 : 0;
  font.lfItalic = italic ? 1 : 0;
  font.lfCharSet = DEFAULT_CHARSET;
  // The face-name field holds 31 characters and its terminator.
  size_t n = std::min<size_t>(face.size(), LF_FACESIZE - 1);
  // copy writes no terminator, hence the next line. A 40-character name is cut to 31.
  face.copy(font.lfFaceName, n);
  font.lfFaceName[n] = L'\0';
  return MakeSkinFont(font);
}

// PtInRect counts the left and top edges as inside and the right and bottom edges as outside, so
// two touching items never both claim a point.
bool Inside(const RECT& rect, int x, int y) {
  POINT point = {x, y};
  return ::PtInRect(&rect, point) != FALSE;
}

HCURSOR HandCursor(HCURSOR& cursor) {
  if (!cursor) cursor = ::LoadCursorW(nullptr, IDC_HAND);
  return cursor;
}

// Walks the lines of the character-wrapping rule: `line(start, end, y)` for each.
template <class LineFn>
void WalkLines(HDC dc, const std::wstring& text, const RECT& rect, int lineSpace, LineFn line,
               int* lineHeightOut = nullptr) {
  // Widths are estimated from the font's average character, not measured. Measuring, drawing and
  // locating must therefore run with the same font selected, or their lines break in different
  // places. A line feed in the text counts as an ordinary character.
  TEXTMETRICW metrics = {};
  ::GetTextMetricsW(dc, &metrics);
  int average = metrics.tmAveCharWidth;
  int lineHeight = metrics.tmHeight + metrics.tmExternalLeading;
  if (lineHeightOut) *lineHeightOut = lineHeight;
  long long available = static_cast<long long>(rect.right) - rect.left;
  int y = rect.top;
  size_t start = 0;
  long long sum = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    // Characters up to 255 count as one average width, others as two. With an average of 6 and 40
    // pixels to fill, three wide characters take 36 and a fourth would make 48, so it starts the
    // next line.
    int width = text[i] <= 255 ? average : 2 * average;
    // A line always takes at least one character, so a narrow rectangle still ends.
    if (sum + width > available && i > start) {
      line(start, i, y);
      y += lineHeight + lineSpace;
      start = i;
      sum = 0;
    }
    sum += width;
  }
  // The last line is reported after the loop, even for empty text, which therefore measures one
  // line high.
  line(start, text.size(), y);
}

// Where character `index` of the text stands by the wrapping rule.
POINT WrapPosition(HDC dc, const std::wstring& text, const RECT& rect, int lineSpace,
                   size_t index) {
  TEXTMETRICW metrics = {};
  ::GetTextMetricsW(dc, &metrics);
  POINT at = {rect.left, rect.top};
  WalkLines(dc, text, rect, lineSpace, [&](size_t start, size_t end, int y) {
    // Only the line that holds index sets the result; an index past the end leaves the rectangle's
    // top left corner.
    if (index < start || index >= end) return;
    int x = rect.left;
    for (size_t i = start; i < index; ++i)
      x += text[i] <= 255 ? metrics.tmAveCharWidth : 2 * metrics.tmAveCharWidth;
    at = POINT{x, y};
  });
  return at;
}

}  // namespace

// Only the bottom edge is ever changed, and only when measuring. Three lines of height 16 with a
// spacing of 4 start at 0, 20 and 40 below the top, so the bottom lands at top + 56: no spacing
// follows the last line.
void WrapShpText(HDC dc, const std::wstring& text, RECT& rect, int lineSpace, bool measureOnly) {
  int lineHeight = 0;
  int lastY = rect.top;
  WalkLines(
      dc, text, rect, lineSpace,
      [&](size_t start, size_t end, int y) {
        lastY = y;
        if (!measureOnly && end > start)
          ::TextOutW(dc, rect.left, y, text.c_str() + start, static_cast<int>(end - start));
      },
      &lineHeight);
  if (measureOnly) rect.bottom = lastY + lineHeight;
}

// --- base ----------------------------------------------------------------------

ShpResult shp_item_win32::OnMouse(HDC, UINT, int, int) {
  return std::nullopt;
}

void shp_item_win32::DrawText(HDC) {}

// --- div -----------------------------------------------------------------------

void shp_div_item::ComputeFlags() {
  // Left and top alignment are zero flags, so other values need no branch. DrawTextW honours
  // DT_VCENTER and DT_BOTTOM only together with DT_SINGLELINE, so valign has no effect on
  // word-broken text.
  flags_ = 0;
  if (align_ == 2) flags_ |= DT_CENTER;
  if (align_ == 3) flags_ |= DT_RIGHT;
  if (valign_ == 2) flags_ |= DT_VCENTER;
  if (valign_ == 3) flags_ |= DT_BOTTOM;
  flags_ |= multiline_ == 1 ? DT_WORDBREAK : DT_SINGLELINE;
  if (ellip_ == 1) flags_ |= DT_END_ELLIPSIS;
}

void shp_div_item::MakeFont() {
  // Made once: attributes never change after parsing, so later layouts reuse it.
  if (fontMade_) return;
  fontMade_ = true;
  if (fontFace_.empty() && fontSize_ == kShpNotGiven && weight_ == kShpNotGiven) {
    shp_tree_item* parent = Parent();
    if (!parent) return;  // a root div draws with the host's font
    if (parent->Kind() == ShpKind::kDiv) {
      // Borrowed, not owned: the handle is good only as long as the parent lives. DrawShpTree
      // draws a parent before its children, so the parent's font has been settled by now.
      font_ = static_cast<shp_div_item*>(parent)->Font();
      return;
    }
    ownFont_ = MarkupFont(-1, -1, L"", false, false);
  } else {
    ownFont_ =
        MarkupFont(fontSize_ == kShpNotGiven ? 12 : fontSize_, weight_, fontFace_, false, false);
  }
  font_ = ownFont_.get();
}

// Measures without painting or touching rect_. When wrapping, the right edge is not altered, so
// textWidth is simply the width passed in; otherwise DT_CALCRECT sets it to the extent of the
// text.
int shp_div_item::MeasureHeight(HDC dc, HFONT font, int width, int* textWidth) const {
  platform::ScopedSaveDc saved(dc);
  if (font) ::SelectObject(dc, font);
  RECT r = {0, 0, width, 0};
  if (UsesWrapping()) {
    WrapShpText(dc, text_, r, lineSpace_, true);
  } else {
    ::DrawTextW(dc, text_.c_str(), static_cast<int>(text_.size()), &r, flags_ | DT_CALCRECT);
  }
  if (textWidth) *textWidth = r.right - r.left;
  return r.bottom - r.top;
}

void shp_div_item::Place(const RECT& parent, const RECT* previous, int measuredHeight,
                         int naturalRight) {
  // A first child starts from the parent's corner, a div with br below the previous sibling at the
  // parent's left edge, and any other to the right of the previous sibling. With a previous right
  // edge of 120 and an OffsetX of 5, that last case gives a left edge of 125.
  if (!previous) {
    rect_.left = parent.left + OffsetX();
    rect_.top = parent.top + OffsetY();
  } else if (br_ == 1) {
    rect_.left = parent.left + OffsetX();
    rect_.top = previous->bottom + OffsetY();
  } else {
    rect_.left = previous->right + OffsetX();
    rect_.top = previous->top;  // beside the previous sibling: `top` is not applied
  }
  rect_.right = width_ != kShpNotGiven ? rect_.left + width_ : naturalRight;
  rect_.bottom = rect_.top + (height_ != kShpNotGiven ? height_ : measuredHeight);
}

void shp_div_item::Draw(HDC dc, const RECT& parent, const RECT* previous) {
  // Layout runs once, at the first draw; later calls reuse rect_ whatever parent and previous they
  // pass. Flags and font must be ready before the height is measured, since both affect how much
  // room the text takes.
  if (!laidOut_) {
    ComputeFlags();
    MakeFont();
    int measureWidth = width_ != kShpNotGiven    ? width_
                       : (!previous || br_ == 1) ? parent.right - parent.left
                                                 : parent.right - previous->right;
    int height = MeasureHeight(dc, font_, measureWidth, nullptr);
    // Without `width` a div reaches its parent's right edge, beside a sibling too.
    Place(parent, previous, height, parent.right);
    laidOut_ = true;
  }
  // A hidden div has been laid out all the same, so the siblings after it keep their places;
  // display 0 is what takes an item out of the flow.
  if (visible_ == 0) return;
  if (bgColor_ != kShpNoColor && noBgColor_ != 1) FillSolidRect(dc, rect_, bgColor_);
  if (!text_.empty()) DrawText(dc);
}

void shp_div_item::DrawText(HDC dc) {
  platform::ScopedSaveDc saved(dc);
  ::SetBkMode(dc, TRANSPARENT);
  ::SetTextColor(dc, textColor_);
  if (font_) ::SelectObject(dc, font_);
  RECT r = rect_;
  if (UsesWrapping()) {
    WrapShpText(dc, text_, r, lineSpace_, false);
  } else {
    ::DrawTextW(dc, text_.c_str(), static_cast<int>(text_.size()), &r, flags_);
  }
}

ShpResult shp_div_item::OnMouse(HDC, UINT message, int x, int y) {
  if (message == WM_MOUSEMOVE && visible_ != 0 && display_ != 0 && !text_.empty() && !id_.empty() &&
      Inside(rect_, x, y))
    return id_;
  return std::nullopt;
}

// --- link ----------------------------------------------------------------------

void shp_link_item::MakeFonts() {
  if (fontsMade_) return;
  fontsMade_ = true;
  // The standard face and size apply only when neither is given; with one of them present both are
  // taken as they stand.
  bool standard = fontFace_.empty() && fontSize_ == kShpNotGiven;
  int height = standard ? 12 : fontSize_;
  std::wstring face = standard ? std::wstring(kDefaultLinkFace) : fontFace_;
  bool underline = underline_ != 0;
  // Slot 0 serves the resting and disabled looks, slot 1 the clicked one and slot 2 the mouse-over
  // look, the only one that can be italic.
  fonts_[0] = MarkupFont(height, 0, face, underline, false);
  fonts_[1] = MarkupFont(height, 0, face, underline, false);
  fonts_[2] = MarkupFont(height, 0, face, underline, italic_ == 1);
}

int shp_link_item::CurrentState() const {
  if (enable_ != 1) return kStateDisabled;
  if (over_) return kStateOver;
  return RestState();
}

void shp_link_item::Draw(HDC dc, const RECT& parent, const RECT* previous) {
  if (!laidOut_) {
    HandCursor(hand_);
    ComputeFlags();
    MakeFonts();
    int measureWidth = width_ != kShpNotGiven ? width_
                       : !previous            ? parent.right - parent.left
                                              : parent.right - previous->right;
    int textWidth = 0;
    int height = MeasureHeight(dc, fonts_[0].get(), measureWidth, &textWidth);
    Place(parent, previous, height, parent.right);
    // This also narrows the hit area: OnMouse tests rect_, so the space to the right of the text
    // does not react.
    if (width_ == kShpNotGiven) rect_.right = rect_.left + textWidth;  // as wide as its text
    laidOut_ = true;
  }
  if (visible_ != 0) DrawState(dc, CurrentState());
}

void shp_link_item::DrawText(HDC dc) {
  DrawState(dc, CurrentState());
}

void shp_link_item::DrawState(HDC dc, int state) {
  // Runs from Draw and also straight from OnMouse, so it saves the DC and fills the background
  // itself. lastState_ records what was painted last and lets the mouse code skip a repaint that
  // would change nothing.
  platform::ScopedSaveDc saved(dc);
  if (noBgColor_ != 1 && bgColor_ != kShpNoColor) FillSolidRect(dc, rect_, bgColor_);
  ::SetBkMode(dc, TRANSPARENT);
  HFONT font = fonts_[0].get();
  COLORREF color = normalColor_;
  switch (state) {
    case kStateOver:
      font = fonts_[2].get();
      color = overColor_;
      break;
    case kStateClicked:
      font = fonts_[1].get();
      color = hitColor_;
      break;
    case kStateDisabled:
      color = disableColor_;
      break;
    default:
      break;
  }
  if (font) ::SelectObject(dc, font);
  ::SetTextColor(dc, color);
  RECT r = rect_;
  ::DrawTextW(dc, text_.c_str(), static_cast<int>(text_.size()), &r, flags_);
  lastState_ = state;
}

ShpResult shp_link_item::OnMouse(HDC dc, UINT message, int x, int y) {
  if (visible_ == 0 || enable_ == 0) return std::nullopt;
  bool inside = Inside(rect_, x, y);
  switch (message) {
    case WM_MOUSEMOVE:
      if (inside) {
        // over_ lets only the first move inside repaint, while the cursor is set on each one.
        // Moves never return the id: a link reports only when the button is released.
        if (!over_) {
          if (lastState_ != kStateOver) DrawState(dc, kStateOver);
          over_ = true;
        }
        ::SetCursor(HandCursor(hand_));
      } else if (over_) {
        // This needs a move that lies outside the link, which is why DispatchShpMouseEvent does
        // not stop a move at the first item that answers.
        if (lastState_ != RestState()) DrawState(dc, RestState());
        over_ = false;
      }
      return std::nullopt;
    case WM_LBUTTONDOWN:
      if (inside) ::SetCursor(HandCursor(hand_));
      return std::nullopt;
    case WM_LBUTTONUP:
      if (!inside) return std::nullopt;
      DrawState(dc, over_ ? kStateOver : kStateClicked);
      clicked_ = true;
      ::SetCursor(HandCursor(hand_));
      return id_;
    case WM_MOUSELEAVE:
      DrawState(dc, RestState());
      over_ = false;
      return std::nullopt;
    default:
      return std::nullopt;
  }
}

// --- txt -----------------------------------------------------------------------

void shp_txt_item::Draw(HDC dc, const RECT& parent, const RECT* /*previous*/) {
  if (!laidOut_) {
    if (!fontMade_) {
      fontMade_ = true;
      if (!fontFace_.empty()) font_ = MarkupFont(fontSize_, fontWeight_, fontFace_, false, false);
    }
    // Each unit of fpCount_ puts two spaces in front. By the wrapping rule two spaces are as wide
    // as one wide character, so a count of 2 gives four spaces, an indent of two such characters.
    displayText_.assign(fpCount_ > 0 ? 2 * static_cast<size_t>(fpCount_) : 0, L' ');
    displayText_ += text_;
    rect_.left = parent.left + OffsetX();
    rect_.top = parent.top + OffsetY();
    rect_.right = rect_.left + width_;
    platform::ScopedSaveDc saved(dc);
    if (font_) ::SelectObject(dc, font_.get());
    WrapShpText(dc, displayText_, rect_, lineSpace_, true);
    laidOut_ = true;
  }
  if (visible_ == 0) return;
  platform::ScopedSaveDc saved(dc);
  ::SetBkMode(dc, TRANSPARENT);
  if (font_) ::SelectObject(dc, font_.get());
  ::SetTextColor(dc, textColor_);
  RECT r = rect_;
  WrapShpText(dc, displayText_, r, lineSpace_, false);
  if (speText_.empty()) return;
  ::SetTextColor(dc, speColor_);
  // The highlight is painted over the finished text, for up to speCount_ occurrences searched left
  // to right without overlap: "aa" in "aaaa" is found at 0 and 2. Searching displayText_, indent
  // included, keeps the index in step with WrapPosition.
  size_t from = 0;
  for (int n = 0; n < speCount_; ++n) {
    size_t at = displayText_.find(speText_, from);
    if (at == std::wstring::npos) break;
    POINT p = WrapPosition(dc, displayText_, rect_, lineSpace_, at);
    ::TextOutW(dc, p.x, p.y, speText_.c_str(), static_cast<int>(speText_.size()));
    from = at + speText_.size();
  }
}

// --- btn -----------------------------------------------------------------------

void shp_btn_item::SetImage(int set, int part, platform::ScopedBitmap bitmap) {
  // An index out of range drops the bitmap, which the parameter owns. An image set before the
  // first draw is kept, since Draw loads files only into empty slots.
  if (set < 0 || set > 3 || part < 0 || part > 2) return;
  images_[set][part] = std::move(bitmap);
}

void shp_btn_item::MakeFont() {
  if (fontMade_) return;
  fontMade_ = true;
  if (!fontFace_.empty()) font_ = MarkupFont(fontSize_, fontWeight_, fontFace_, false, false);
}

void shp_btn_item::Draw(HDC dc, const RECT& parent, const RECT* previous) {
  if (!laidOut_) {
    // The four values as they stand; a missing one counts as -1.
    rect_.left = (previous ? previous->right : parent.left) + left_;
    rect_.top = parent.top + top_;
    rect_.right = rect_.left + width_;
    rect_.bottom = rect_.top + height_;
    // Files are read once and only for the two image types; a file that fails to load leaves its
    // slot empty and is not tried again.
    if ((type_ == 1 || type_ == 2) && !imagesLoaded_) {
      imagesLoaded_ = true;
      for (int set = 0; set < 4; ++set)
        for (int part = 0; part < 3; ++part)
          if (!sources_[set][part].empty() && !images_[set][part])
            images_[set][part].reset(static_cast<HBITMAP>(::LoadImageW(
                nullptr, sources_[set][part].c_str(), IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE)));
    }
    MakeFont();
    laidOut_ = true;
  }
  if (visible_ != 0) DrawState(dc, over_ ? kStateOver : kStateRest);
}

void shp_btn_item::DrawCaption(HDC dc, COLORREF color) {
  if (caption_.empty()) return;
  DrawTextInColor(color, dc, font_.get(), rect_, caption_, kCaptionFlags);
}

void shp_btn_item::DrawFlat(HDC dc, int state) {
  FillSolidRect(dc, rect_, faceColor_);
  const COLORREF light = RGB(0xFF, 0xFF, 0xFF), shade = RGB(0xAC, 0xA8, 0x99);
  if (state == kStateOver) Draw3dFrame(dc, rect_, light, shade);
  if (state == kStatePressed) Draw3dFrame(dc, rect_, shade, light);
  DrawCaption(dc, RGB(0, 0, 0));
}

void shp_btn_item::DrawImage(HDC dc, HBITMAP image, COLORREF color) {
  StretchBitmapInto(image, dc, rect_);
  DrawCaption(dc, color);
}

void shp_btn_item::DrawThreePart(HDC dc, int set, COLORREF color) {
  HBITMAP middle = images_[set][kMiddle].get();
  HBITMAP leftEnd = images_[set][kLeftEnd].get();
  HBITMAP rightEnd = images_[set][kRightEnd].get();
  // A missing end is 0 wide and not drawn.
  int leftWidth = BitmapSize(leftEnd).cx, rightWidth = BitmapSize(rightEnd).cx;
  StretchBitmapInto(leftEnd, dc, RECT{rect_.left, rect_.top, rect_.left + leftWidth, rect_.bottom});
  SIZE tile = BitmapSize(middle);
  // The test keeps the loop from stepping by 0 forever. For a button from 0 to 100 with ends of 10
  // and a tile of 30, tiles start at 10, 40 and 70; the last one reaches 100, and the right end,
  // drawn afterwards, covers its final 10 pixels.
  if (tile.cx > 0)
    for (int x = rect_.left + leftWidth; x < rect_.right - rightWidth; x += tile.cx)
      DrawBitmapAt(middle, dc, x, rect_.top);
  StretchBitmapInto(rightEnd, dc,
                    RECT{rect_.right - rightWidth, rect_.top, rect_.right, rect_.bottom});
  DrawCaption(dc, color);
}

void shp_btn_item::DrawState(HDC dc, int state) {
  platform::ScopedSaveDc saved(dc);
  ::SetBkMode(dc, TRANSPARENT);
  int set = state == kStateOver       ? kOver
            : state == kStatePressed  ? kDown
            : state == kStateDisabled ? kDisable
                                      : kNormal;
  COLORREF color = StateColor(stateColors_[set]);
  // A checked button takes the down image and the plain text colour in every state. The flat type
  // uses neither and still follows state.
  if (check_ == 1) {
    set = kDown;
    color = textColor_;
  }
  switch (type_) {
    case 0:
      DrawFlat(dc, state);
      break;
    case 1: {
      // A state without an image of its own falls back to the normal image but keeps its caption
      // colour; type 2 below switches the colour back as well.
      HBITMAP image =
          images_[set][kMiddle] ? images_[set][kMiddle].get() : images_[kNormal][kMiddle].get();
      DrawImage(dc, image, color);
      break;
    }
    case 2:
      if (!images_[set][kMiddle]) {
        set = kNormal;
        color = textColor_;
      }
      DrawThreePart(dc, set, color);
      break;
    default:
      break;
  }
  lastState_ = state;
}

ShpResult shp_btn_item::OnMouse(HDC dc, UINT message, int x, int y) {
  if (visible_ == 0) return std::nullopt;
  bool inside = Inside(rect_, x, y);
  switch (message) {
    case WM_MOUSEMOVE:
      // Leaving does not clear pressed_, so coming back in before a release is seen shows the
      // pressed look again.
      if (!inside) {
        if (lastState_ != kStateRest) DrawState(dc, kStateRest);
        over_ = false;
        return std::nullopt;
      }
      ::SetCursor(HandCursor(hand_));
      if (!over_) {
        int state = pressed_ ? kStatePressed : kStateOver;
        if (lastState_ != state) DrawState(dc, state);
        over_ = true;
      }
      return id_;
    case WM_LBUTTONDOWN:
      if (!inside) return std::nullopt;
      ::SetCursor(HandCursor(hand_));
      DrawState(dc, kStatePressed);
      pressed_ = true;
      return id_;
    case WM_LBUTTONUP: {
      // Remembered before clearing, because a release outside must end the press too; otherwise a
      // later release inside would count as a click.
      bool wasPressed = pressed_;
      pressed_ = false;
      if (!inside) return std::nullopt;
      ::SetCursor(HandCursor(hand_));
      DrawState(dc, kStateOver);
      if (wasPressed) return id_;
      return std::nullopt;
    }
    case WM_MOUSELEAVE:
      over_ = false;
      return std::nullopt;
    default:
      return std::nullopt;
  }
}

// --- bmp -----------------------------------------------------------------------

shp_bmp_item::~shp_bmp_item() {
  // A handle given in the mark-up belongs to the item even when it was never drawn.
  if (!taken_ && source_.empty() && handle_) platform::ScopedBitmap given(handle_);
}

void shp_bmp_item::TakeBitmap() {
  if (taken_) return;
  // Set even when loading fails, so the file is tried only once. After a handle moves into
  // bitmap_, this flag also keeps the destructor from freeing it a second time.
  taken_ = true;
  if (!source_.empty()) {
    bitmap_.reset(static_cast<HBITMAP>(
        ::LoadImageW(nullptr, source_.c_str(), IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE)));
  } else if (handle_) {
    bitmap_.reset(handle_);
  }
}

void shp_bmp_item::SetBitmap(platform::ScopedBitmap bitmap) {
  if (!taken_ && source_.empty() && handle_) platform::ScopedBitmap given(handle_);
  // Stops TakeBitmap from replacing this bitmap with the file or the freed handle at the next
  // layout.
  taken_ = true;
  bitmap_ = std::move(bitmap);
  laidOut_ = false;  // the size follows the new bitmap
}

void shp_bmp_item::Draw(HDC dc, const RECT& parent, const RECT* previous) {
  if (!laidOut_) {
    TakeBitmap();
    // Without width or height the bitmap's own size; a given value never stretches it.
    // Without a bitmap the rectangle is empty where the bitmap would stand, so the next
    // sibling is placed as if it were there.
    SIZE size = BitmapSize(bitmap_.get());
    // A given size can only shrink the picture: for a bitmap 80 wide, 50 gives 50 and 100 gives
    // 80.
    int w = width_ == kShpNotGiven ? size.cx : std::min<int>(width_, size.cx);
    int h = height_ == kShpNotGiven ? size.cy : std::min<int>(height_, size.cy);
    // Counts from the previous sibling's top left corner, not its right edge, so without offsets
    // the bitmap lies over that sibling.
    const RECT& origin = previous ? *previous : parent;
    rect_.left = origin.left + OffsetX();
    rect_.top = origin.top + OffsetY();
    rect_.right = rect_.left + std::max(0, w);
    rect_.bottom = rect_.top + std::max(0, h);
    laidOut_ = true;
  }
  if (visible_ != 0 && bitmap_) StretchBitmapInto(bitmap_.get(), dc, rect_);
}

// --- hr ------------------------------------------------------------------------

void shp_hr_item::Draw(HDC dc, const RECT& parent, const RECT* /*previous*/) {
  if (!laidOut_) {
    if (lineStyle_ < 0 || lineStyle_ > 4) lineStyle_ = 0;
    if (shadow_ != 1) shadow_ = 0;
    if (height_ < 1) height_ = 1;  // the line's thickness
    rect_.left = parent.left + OffsetX();
    rect_.top = parent.top + OffsetY();
    // The shadow is a second line of the same thickness directly below: a height of 2 gives a
    // rectangle 4 high with the shadow drawn from top + 2.
    rect_.bottom = rect_.top + height_ * (shadow_ == 1 ? 2 : 1);
    rect_.right = width_ != kShpNotGiven ? rect_.left + width_ : parent.right;
    laidOut_ = true;
  }
  if (visible_ == 0) return;
  platform::ScopedPen line(::CreatePen(lineStyle_, height_, lineColor_));
  platform::ScopedPen shadow(shadow_ == 1 ? ::CreatePen(lineStyle_, height_, shadowColor_)
                                          : nullptr);
  platform::ScopedSaveDc saved(dc);
  ::SelectObject(dc, line.get());
  ::MoveToEx(dc, rect_.left, rect_.top, nullptr);
  ::LineTo(dc, rect_.right, rect_.top);
  if (shadow) {
    ::SelectObject(dc, shadow.get());
    ::MoveToEx(dc, rect_.left, rect_.top + height_, nullptr);
    ::LineTo(dc, rect_.right, rect_.top + height_);
  }
}

// --- shape ---------------------------------------------------------------------

void shp_shape_item::Draw(HDC dc, const RECT& parent, const RECT* previous) {
  if (!laidOut_) {
    rect_.left = (previous ? previous->right : parent.left) + left_;
    rect_.top = parent.top + top_;
    rect_.right = rect_.left + width_;
    rect_.bottom = rect_.top + height_;
    laidOut_ = true;
  }
  if (visible_ == 0 || shapeType_ != 1) return;
  if (fill_ == 1 && bgColor_ != kShpNoColor) FillSolidRect(dc, rect_, bgColor_);
  if (borderWidth_ == kShpNotGiven) return;
  if (borderColor_ == kShpNoColor) borderColor_ = bgColor_;
  if (borderColor_ == kShpNoColor) return;
  // -1, 1, 2 and 3 ask for dashes; 0 and values outside that range give a solid line. GDI dashes
  // such a pen only at a width of 1 and draws a wider one solid.
  int style = borderType_ >= -1 && borderType_ <= 3 && borderType_ != 0 ? PS_DASH : PS_SOLID;
  platform::ScopedPen pen(::CreatePen(style, borderWidth_, borderColor_));
  platform::ScopedSaveDc saved(dc);
  ::SelectObject(dc, pen.get());
  ::SelectObject(dc, ::GetStockObject(NULL_BRUSH));
  // The rectangle's right and bottom edges lie outside it, so the last column and row are one
  // less. The fifth point repeats the first to close the outline.
  const POINT outline[5] = {{rect_.left, rect_.top},
                            {rect_.right - 1, rect_.top},
                            {rect_.right - 1, rect_.bottom - 1},
                            {rect_.left, rect_.bottom - 1},
                            {rect_.left, rect_.top}};
  ::Polyline(dc, outline, 5);
}

// --- walks ---------------------------------------------------------------------

void DrawShpTree(HDC dc, shp_tree_item* item, const RECT& parent, const RECT* previous) {
  // Lives outside the loop because previous points at it from one item to the next. It is
  // overwritten only after the item and its children are drawn.
  RECT last = {0, 0, 0, 0};
  for (; item; item = item->NextSibling()) {
    if (item->Display() == 0) continue;  // skipped with its children; not a previous
    item->Draw(dc, parent, previous);
    // Read after Draw, which is where the layout fills it in. Children are placed against this
    // rectangle and start without a previous sibling.
    RECT rect = item->GetRect();
    if (item->FirstChild()) DrawShpTree(dc, item->FirstChild(), rect, nullptr);
    last = rect;
    previous = &last;
  }
}

ShpResult DispatchShpMouseEvent(shp_tree_item* item, HDC dc, UINT message, int x, int y) {
  // A move reaches every item, so links and buttons always see the mouse leave them.
  bool toAll = message == WM_MOUSEMOVE || message == WM_MOUSELEAVE;
  ShpResult first;
  for (; item; item = item->NextSibling()) {
    if (item->Display() == 0) continue;  // not laid out: deaf with its children
    ShpResult own = item->OnMouse(dc, message, x, y);
    // The first id in tree order wins: an item before its children, and those before its next
    // sibling. A press or release ends the walk there; a move goes on, but later ids are
    // discarded.
    if (own && !first) {
      first = own;
      if (!toAll) return first;
    }
    ShpResult below = DispatchShpMouseEvent(item->FirstChild(), dc, message, x, y);
    if (below && !first) {
      first = below;
      if (!toAll) return first;
    }
  }
  return first;
}

}  // namespace VQGUI
