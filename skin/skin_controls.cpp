/*
 * Creates and paints the skin's check box, static, colour button, bitmap button, hyperlink and tab
 * strip. Each Make creates the window first and then applies the element's further settings to the
 * live control, so skin values land after whatever the creation handlers set. Input and state
 * handlers let default processing run, record what changed and invalidate; the Paint methods then
 * draw from the stored fields and the window's current state. The bitmap button and the hyperlink
 * have no Paint here and rely on their platform base classes. The tab strip's tab rectangles are
 * computed while painting and reused for mouse hits, so painting has to come before clicking.
 */
#include "skin_controls.h"

#include "dui_draw.h"
#include "skin_res.h"

namespace VQGUI {

namespace {

// Makes T's window from the element; the object, or none when the window is not made.
template <class T>
std::unique_ptr<T> MakeWindow(const skinxmlwin& element, HWND parent, UINT id) {
  auto control = std::make_unique<T>();
  // On failure the unique_ptr deletes the object, so callers have only null to test for.
  if (!control->CreateFromXml(parent, id, element)) return nullptr;
  return control;
}

// Reads at most the given number of UTF-16 units and cuts off longer text. The buffer has one more
// for the terminator: 259 units need 260. GetWindowTextW returns 0 both for an empty text and on
// failure, and either gives an empty string.
std::wstring WindowTextUpTo(HWND hwnd, int units) {
  std::wstring text(static_cast<size_t>(units) + 1, L'\0');
  int n = ::GetWindowTextW(hwnd, &text[0], units + 1);
  text.resize(n > 0 ? static_cast<size_t>(n) : 0);
  return text;
}

// Takes the margin off all four sides, so a 100 x 20 rectangle shrunk by 5 becomes 90 x 10.
RECT Shrunk(const RECT& r, int by) {
  return RECT{r.left + by, r.top + by, r.right - by, r.bottom - by};
}

}  // namespace

// --- check box -------------------------------------------------------------------

std::unique_ptr<SkinWindow> CSkinCheckboxButton::Make(const skinxmlwin& element, HWND parent,
                                                      UINT id) {
  auto box = MakeWindow<CSkinCheckboxButton>(element, parent, id);
  if (box) TakeParentFont(box->hwnd_);
  return box;
}

LRESULT CSkinCheckboxButton::OnPaint(UINT msg, WPARAM wp, LPARAM, BOOL&) {
  platform::PaintInto(hwnd_, msg, wp, [this](HDC dc) { Paint(dc); });
  return 0;
}

void CSkinCheckboxButton::Paint(HDC dc) {
  RECT client = GetClientRect();
  bool enabled = ::IsWindowEnabled(hwnd_) != FALSE;
  bool checked = GetCheck() == BST_CHECKED;
  // COLORREF is laid out as 0x00BBGGRR, so 0x0080511C means red 0x1C, green 0x51, blue 0x80: a
  // dark blue frame.
  COLORREF frame = enabled ? 0x0080511C : 0x00BBC8CA;
  COLORREF fill = enabled ? 0x00FDFDFD : 0x00FFFFFF;
  COLORREF tick = enabled ? 0x0021A121 : 0x00BBC8CA;
  // Centres the 13 pixel box vertically: a client height of 20 gives top 3, and the box spans 3 to
  // 16.
  int left = client.left, top = (client.bottom - client.top) / 2 - 7;
  DrawFilledRect(frame, dc, left, top, left + 13, top + 13, fill);
  if (checked) {
    // The tick is seven upright strokes side by side, each from its listed top to 3 below it. The
    // tops sink from 5 to 7 and climb to 3, which makes a short left arm and a longer right one.
    // The columns run from left + 3 to left + 9, inside the box.
    static const int kStrokeTops[7] = {5, 6, 7, 6, 5, 4, 3};
    for (int i = 0; i < 7; ++i) {
      int x = left + 3 + i, y = top + kStrokeTops[i];
      DrawLine(tick, dc, x, y, x, y + 3);
    }
  }
  std::wstring text = GetWindowText();
  if (text.empty()) return;
  // The text starts 17 pixels in: 13 for the box and a gap of 4.
  RECT r = client;
  ::OffsetRect(&r, 17, 0);
  DrawTextInColor(RGB(0, 0, 0), dc, GetFont(), r, text, DT_SINGLELINE | DT_VCENTER);
}

LRESULT CSkinCheckboxButton::OnSetText(UINT, WPARAM, LPARAM, BOOL&) {
  InvalidateInParent();
  return DefWindowProc();
}

// Default processing goes first because it is what changes the button's check state, which Paint
// reads back through GetCheck.
LRESULT CSkinCheckboxButton::OnInput(UINT, WPARAM, LPARAM, BOOL&) {
  LRESULT result = DefWindowProc();
  InvalidateInParent();
  return result;
}

// --- extended static -----------------------------------------------------------

std::unique_ptr<SkinWindow> CSkinStaticEx::Make(const skinxmlwin& element, HWND parent, UINT id) {
  auto control = MakeWindow<CSkinStaticEx>(element, parent, id);
  // Must follow window creation: OnCreate fills in system colours while the window is being made
  // and would overwrite skin colours read earlier.
  if (control) control->ReadAttributes(skinxmlstaticex(element.Element()));
  return control;
}

void CSkinStaticEx::ReadAttributes(const skinxmlstaticex& element) {
  element.GetFontAttribute(L"Font", font_);
  element.GetIntAttribute(L"PaintStyle", paintStyle_);
  int flags = 0;
  // Assigned only when the attribute was read; otherwise flags_ stays 0, which DrawText takes as
  // left and top aligned.
  if (element.GetNumberAttribute(L"DrawTextFlags", flags)) flags_ = static_cast<UINT>(flags);
  element.GetColorAttribute(L"TextColor", textColor_);
  element.GetColorAttribute(L"BkColor", bgColor_);
  element.GetColorAttribute(L"LineColor", lineColor_);
}

LRESULT CSkinStaticEx::OnCreate(UINT, WPARAM, LPARAM, BOOL& handled) {
  handled = FALSE;  // observed only
  bgColor_ = ::GetSysColor(COLOR_BTNFACE);
  HWND parent = GetParent();
  if (parent) {
    CClientDC dc(hwnd_);
    // Asks the parent for the brush it would give an ordinary static, so the background can match
    // the parent's. The brush still belongs to the parent and must not be deleted here.
    auto brush = reinterpret_cast<HBRUSH>(::SendMessageW(parent, WM_CTLCOLORSTATIC,
                                                         reinterpret_cast<WPARAM>(dc.GetSafeHdc()),
                                                         reinterpret_cast<LPARAM>(hwnd_)));
    // Only a solid brush has one colour to take over; with a patterned brush, or none, the button
    // face colour set above remains.
    LOGBRUSH info = {};
    if (brush && ::GetObjectW(brush, sizeof(info), &info) && info.lbStyle == BS_SOLID)
      bgColor_ = info.lbColor;
  }
  textColor_ = ::GetSysColor(COLOR_WINDOWTEXT);
  // The caption passed at creation does not arrive as WM_SETTEXT, so it is fetched here, up to
  // 1023 units.
  text_ = WindowTextUpTo(hwnd_, 1023);
  ::SetWindowLongW(hwnd_, GWL_EXSTYLE, static_cast<LONG>(GetExStyle() | WS_EX_TRANSPARENT));
  return 0;
}

// Paint draws text_ and not the window's own text, so both copies must change together: text_
// here, the window's in DefWindowProc. A null pointer counts as empty text.
LRESULT CSkinStaticEx::OnSetText(UINT, WPARAM, LPARAM lp, BOOL&) {
  const wchar_t* text = reinterpret_cast<const wchar_t*>(lp);
  text_ = text ? text : L"";  // the whole text, however long
  InvalidateInParent();
  return DefWindowProc();
}

// Also serves WM_PRINTCLIENT, which carries its target DC in wp; that is why the message and wp
// are passed along.
LRESULT CSkinStaticEx::OnPaint(UINT msg, WPARAM wp, LPARAM, BOOL&) {
  platform::PaintInto(hwnd_, msg, wp, [this](HDC dc) { Paint(dc); });
  return 0;
}

void CSkinStaticEx::Paint(HDC dc) {
  RECT r = GetClientRect();
  // PaintStyle is a set of bits: 1 leaves the background unfilled, 2 adds a frame. So 0 only
  // fills, 2 fills and frames, and 3 only frames.
  if (!(paintStyle_ & 1)) FillSolidRect(dc, r, bgColor_);
  if (paintStyle_ & 2) Draw3dFrame(dc, r, lineColor_, lineColor_);
  // Done after the fill and the frame, so only the text area loses its last column and row.
  r.right -= 1;
  r.bottom -= 1;
  // The skin's font wins, then the parent's. The parent's font is borrowed, so it is never put
  // into font_, which would delete it.
  HFONT font = font_ ? font_.get() : nullptr;
  if (!font && GetParent())
    font = reinterpret_cast<HFONT>(::SendMessageW(GetParent(), WM_GETFONT, 0, 0));
  DrawTextInColor(textColor_, dc, font, r, text_, flags_);
}

// Controls placed inside this static send their notifications to it; passing them up unchanged
// lets the parent handle them as if they were its own children.
LRESULT CSkinStaticEx::OnCommand(UINT msg, WPARAM wp, LPARAM lp, BOOL&) {
  HWND parent = GetParent();
  return parent ? ::SendMessageW(parent, msg, wp, lp) : 0;
}

// --- colour button ---------------------------------------------------------------

std::unique_ptr<SkinWindow> CSkinColorButton::Make(const skinxmlwin& element, HWND parent,
                                                   UINT id) {
  auto button = MakeWindow<CSkinColorButton>(element, parent, id);
  if (!button) return nullptr;
  TakeParentFont(button->hwnd_);
  skinxmlclrbtn colors(element.Element());
  colors.GetColorAttribute(L"TextColor", button->textColor_);
  colors.GetColorAttribute(L"BkColor", button->bgColor_);
  colors.GetColorAttribute(L"HotColor", button->hotColor_);
  colors.GetColorAttribute(L"FocusColor", button->focusColor_);
  return button;
}

LRESULT CSkinColorButton::OnCreate(UINT, WPARAM, LPARAM, BOOL& handled) {
  handled = FALSE;  // observed only
  // BS_OWNERDRAW is a type, not a flag: it replaces whatever type the skin gave.
  DWORD style = GetStyle();
  // Only the type bits are replaced. BS_DEFPUSHBUTTON, type 1, becomes 0x0B, and style bits
  // outside BS_TYPEMASK are kept.
  if ((style & BS_TYPEMASK) != BS_OWNERDRAW)
    ::SetWindowLongW(hwnd_, GWL_STYLE, static_cast<LONG>((style & ~BS_TYPEMASK) | BS_OWNERDRAW));
  return 0;
}

// The default procedure runs first so that the pushed state, focus or text is current when Paint
// looks at it. No erase is requested because Paint covers the whole client area.
LRESULT CSkinColorButton::OnStateChange(UINT, WPARAM, LPARAM, BOOL&) {
  LRESULT result = DefWindowProc();
  Invalidate(false);
  return result;
}

LRESULT CSkinColorButton::OnMouseMove(UINT, WPARAM, LPARAM, BOOL&) {
  LRESULT result = DefWindowProc();
  // Leave tracking is one-shot: Windows drops the request once WM_MOUSELEAVE is sent. over_ makes
  // the first move after each entry ask again, and later moves neither ask nor repaint. Without
  // the request the hot frame would stay after the mouse had gone.
  if (!over_) {
    TRACKMOUSEEVENT track = {sizeof(track), TME_LEAVE, hwnd_, 0};
    ::TrackMouseEvent(&track);
    over_ = true;
    Invalidate(false);
  }
  return result;
}

LRESULT CSkinColorButton::OnMouseLeave(UINT, WPARAM, LPARAM, BOOL&) {
  LRESULT result = DefWindowProc();
  if (over_) {
    over_ = false;
    Invalidate(false);
  }
  return result;
}

// The owner-draw type takes the place of BS_DEFPUSHBUTTON in the style, so the dialog manager
// learns from this answer that the focused button is the default one.
LRESULT CSkinColorButton::OnGetDlgCode(UINT, WPARAM, LPARAM, BOOL&) {
  return ::GetFocus() == hwnd_ ? DLGC_DEFPUSHBUTTON : DLGC_BUTTON;
}

LRESULT CSkinColorButton::OnPaint(UINT msg, WPARAM wp, LPARAM, BOOL&) {
  platform::PaintInto(hwnd_, msg, wp, [this](HDC dc) { Paint(dc); });
  return 0;
}

void CSkinColorButton::Paint(HDC dc) {
  const COLORREF white = RGB(255, 255, 255);
  RECT r = GetClientRect();
  RECT inner = Shrunk(r, 1);
  std::wstring text = WindowTextUpTo(hwnd_, 259);
  COLORREF color = textColor_;
  // The looks exclude one another in this order: disabled, pushed, under the mouse, focused. A
  // disabled button therefore shows no hot frame even while over_ is set.
  if (GetStyle() & WS_DISABLED) {
    COLORREF gray = ::GetSysColor(COLOR_GRAYTEXT);
    DrawFilledRect(gray, dc, r.left, r.top, r.right, r.bottom, LightenColor(gray, 80));
    color = gray;
  } else if (GetState() & BST_PUSHED) {
    // The gradient's two ends are swapped compared with the normal face below, which sets the
    // pressed look apart.
    FillVerticalGradient(white, LightenColor(bgColor_, 50), r, dc);
    RECT focus = Shrunk(inner, 1);
    ::DrawFocusRect(dc, &focus);
    Draw3dFrame(dc, r, bgColor_, bgColor_);
  } else {
    FillVerticalGradient(LightenColor(bgColor_, 80), white, r, dc);
    if (over_) {
      DrawDoubleFrame(hotColor_, dc, inner);
    } else if (::GetFocus() == hwnd_) {
      DrawDoubleFrame(focusColor_, dc, inner);
    }
    Draw3dFrame(dc, r, bgColor_, bgColor_);
  }
  DrawTextInColor(color, dc, GetFont(), r, text, DT_SINGLELINE | DT_VCENTER | DT_CENTER);
}

// --- bitmap button ---------------------------------------------------------------

CSkinBitmapButton::~CSkinBitmapButton() {
  // The button was told the list is shared (BMPBTN_SHAREIMAGELISTS), so freeing it is left to this
  // object.
  if (strip_) ImageList_Destroy(strip_);
}

std::unique_ptr<SkinWindow> CSkinBitmapButton::Make(const skinxmlwin& element, HWND parent,
                                                    UINT id) {
  auto button = MakeWindow<CSkinBitmapButton>(element, parent, id);
  if (!button) return nullptr;
  if (!button->LoadStrip(skinxmlbmpbtn(element.Element()))) {
    // A button without images is of no use, so its window goes too. It is destroyed while the
    // object still exists to receive the closing messages.
    button->DestroyWindow();
    return nullptr;
  }
  return button;
}

bool CSkinBitmapButton::LoadStrip(const skinxmlbmpbtn& element) {
  SetBitmapButtonExtendedStyle(BMPBTN_HOVER | BMPBTN_AUTOSIZE | BMPBTN_SHAREIMAGELISTS);
  // On a repeated load the button lets go of the old list before it is destroyed, so it never
  // holds a dead handle.
  if (strip_) {
    SetImageList(nullptr);
    ImageList_Destroy(strip_);
    strip_ = nullptr;
  }
  std::wstring name;
  int count = 3;
  element.GetStringAttribute(L"BmpResName", name);
  element.GetIntAttribute(L"BmpCount", count);
  if (count < 1) count = 3;  // a count below 1 counts as missing
  skinres* skin = skinres::GetInstance();
  if (!skin || !skin->GetImageRes() || name.empty()) return false;
  platform::ScopedBitmap bitmap = skin->GetImageRes()->LoadBitmap(name.c_str());
  if (!bitmap) return false;
  SIZE size = BitmapSize(bitmap.get());
  // The images lie side by side at equal widths: a 96 x 24 bitmap with a count of 3 gives 32 x 24
  // each. A count larger than the bitmap's width divides to 0 and is refused below.
  int width = size.cx / count;
  if (width < 1 || size.cy < 1) return false;
  // Room for three images at first, growing by one, so a fourth still fits.
  strip_ = ImageList_Create(width, size.cy, ILC_COLOR32, 3, 1);
  if (!strip_) return false;
  // The list copies the pixels, so the bitmap can be released when this method returns.
  ImageList_Add(strip_, bitmap.get(), nullptr);
  SetImageList(strip_);
  // Normal, under the mouse, pressed, disabled; an index past the strip stays unset.
  SetImages(0, count > 2 ? 2 : -1, count > 1 ? 1 : -1, count == 4 ? 3 : -1);
  return true;
}

// --- hyperlink -------------------------------------------------------------------

std::unique_ptr<SkinWindow> SkinHyperLink::Make(const skinxmlwin& element, HWND parent, UINT id) {
  auto link = MakeWindow<SkinHyperLink>(element, parent, id);
  if (!link) return nullptr;
  skinxmlhyperlink description(element.Element());
  link->SetHyperLinkExtendedStyle(HLINK_UNDERLINEHOVER | HLINK_COMMANDBUTTON);
  platform::ScopedFont font;
  if (description.GetFontAttribute(L"Font", font) && font) {
    // WM_SETFONT does not hand over ownership, so the link keeps the font for as long as its
    // window may draw with it.
    link->font_ = std::move(font);
    link->SetFont(link->font_.get(), true);
  }
  platform::ScopedFont linkFont;
  if (description.GetFontAttribute(L"LinkFont", linkFont) && linkFont)
    link->SetLinkFont(std::move(linkFont));
  std::wstring tip;
  if (description.GetStringAttribute(L"ToolTipText", tip) && !tip.empty())
    link->SetToolTipText(tip.c_str());
  // Comes last, when the styles, fonts and tip are already in place.
  link->Init();
  return link;
}

// The handlers in this class's message map stop the chain to Platform, so its map is called
// directly here. Its result wins when it handles the message; otherwise the default procedure's
// result is returned.
LRESULT SkinHyperLink::DefaultThenPlatform(UINT msg, WPARAM wp, LPARAM lp, bool invalidateFirst) {
  LRESULT result = DefWindowProc(msg, wp, lp);
  if (invalidateFirst) InvalidateInParent();
  LRESULT platformResult = 0;
  if (Platform::ProcessWindowMessage(hwnd_, msg, wp, lp, platformResult, 0)) return platformResult;
  return result;
}

LRESULT SkinHyperLink::OnMouseMove(UINT msg, WPARAM wp, LPARAM lp, BOOL&) {
  // Comparing the hover state before and after limits the parent's repainting to moves that change
  // the look, instead of repainting on each one.
  bool before = IsHovering();
  LRESULT result = DefaultThenPlatform(msg, wp, lp, false);
  if (IsHovering() != before) InvalidateInParent();
  return result;
}

LRESULT SkinHyperLink::OnMouseLeave(UINT msg, WPARAM wp, LPARAM lp, BOOL&) {
  LRESULT result = DefaultThenPlatform(msg, wp, lp, false);
  InvalidateInParent();
  return result;
}

LRESULT SkinHyperLink::OnRepaintingInput(UINT msg, WPARAM wp, LPARAM lp, BOOL&) {
  return DefaultThenPlatform(msg, wp, lp, true);
}

// --- tab strip -------------------------------------------------------------------

std::unique_ptr<SkinWindow> SkinTableCtrlEx::Make(const skinxmlwin& element, HWND parent, UINT id) {
  auto strip = MakeWindow<SkinTableCtrlEx>(element, parent, id);
  if (!strip) return nullptr;
  TakeParentFont(strip->hwnd_);
  skinxmltablectrlex description(element.Element());
  description.GetColorAttribute(L"TextColor", strip->textColor_);
  description.GetColorAttribute(L"BkColor", strip->bgColor_);
  description.GetColorAttribute(L"MainColor", strip->mainColor_);
  // The presence of the colour is kept apart from its value, since black (0) is a valid choice.
  // Without the attribute, Paint falls back to the ordinary text colour.
  strip->hasHotTextColor_ = description.GetColorAttribute(L"HotTextColor", strip->hotTextColor_);
  description.GetFontAttribute(L"HotTextFont", strip->hotFont_);
  return strip;
}

// The new tab has an empty rectangle until the next Paint lays it out, and PtInRect finds no point
// in an empty one, so it cannot be clicked before then. Null text becomes an empty label.
int SkinTableCtrlEx::AddItem(const wchar_t* text) {
  items_.push_back(Item{text ? text : L"", RECT{0, 0, 0, 0}});
  return static_cast<int>(items_.size()) - 1;
}

LRESULT SkinTableCtrlEx::OnPaint(UINT, WPARAM, LPARAM, BOOL&) {
  CPaintDC dc(hwnd_);
  Paint(dc.GetSafeHdc());
  return 0;
}

LRESULT SkinTableCtrlEx::OnStateChange(UINT, WPARAM, LPARAM, BOOL&) {
  LRESULT result = DefWindowProc();
  Invalidate(false);
  return result;
}

LRESULT SkinTableCtrlEx::OnLButtonDown(UINT, WPARAM, LPARAM lp, BOOL&) {
  LRESULT result = DefWindowProc();
  // The coordinates are signed 16-bit values; without the casts a negative position would turn
  // into a large positive one.
  POINT p = {static_cast<short>(LOWORD(lp)), static_cast<short>(HIWORD(lp))};
  for (size_t i = 0; i < items_.size(); ++i) {
    if (!::PtInRect(&items_[i].rect, p)) continue;
    // Set before the notification, so a parent that calls GetSelected in its handler gets the new
    // tab. Clicking the tab already selected notifies again.
    selected_ = static_cast<int>(i);
    InvalidateInParent();
    NMHDR header = {hwnd_, static_cast<UINT_PTR>(GetDlgCtrlID()), static_cast<UINT>(TCN_SELCHANGE)};
    HWND parent = GetParent();
    if (parent)
      ::SendMessageW(parent, WM_NOTIFY, static_cast<WPARAM>(GetDlgCtrlID()),
                     reinterpret_cast<LPARAM>(&header));
    // The parent's handler ran inside SendMessageW and may have added tabs, so the loop ends here
    // without touching items_ again.
    break;
  }
  return result;
}

// Places the tabs from x = 10, each as wide as its text plus 10, with gaps of 5: texts 40 and 30
// wide give tabs at 10 to 60 and 65 to 105. Measuring depends on the font selected in the DC, so
// the caller selects it first.
void SkinTableCtrlEx::LayOutItems(HDC dc, const RECT& client) {
  int x = 10;
  for (size_t i = 0; i < items_.size(); ++i) {
    RECT measured = {0, 0, 0, 0};
    Callback().Measure(dc, static_cast<int>(i), measured, items_[i].text.c_str());
    items_[i].rect = RECT{x, 0, x + (measured.right - measured.left) + 10, client.bottom};
    x = items_[i].rect.right + 5;
  }
}

void SkinTableCtrlEx::Paint(HDC dc) {
  RECT c = GetClientRect();
  int line = c.bottom - 1;
  // The base line is drawn in pieces: here the stretch before the first tab, which starts at 10,
  // or the full width when there are no tabs.
  DrawLine(mainColor_, dc, c.left, line, items_.empty() ? c.right : c.left + 10, line);
  HWND owner = GetParent();
  if (!owner || !::IsWindow(owner)) owner = hwnd_;
  auto font = reinterpret_cast<HFONT>(::SendMessageW(owner, WM_GETFONT, 0, 0));
  platform::ScopedSaveDc saved(dc);
  ::SetBkMode(dc, TRANSPARENT);
  // All tabs are measured in the hot font when there is one, so their widths stay the same
  // whichever tab is selected.
  HFONT measureFont = hotFont_ ? hotFont_.get() : font;
  if (measureFont) ::SelectObject(dc, measureFont);
  LayOutItems(dc, c);
  COLORREF hotText = hasHotTextColor_ ? hotTextColor_ : textColor_;
  for (size_t i = 0; i < items_.size(); ++i) {
    const RECT& r = items_[i].rect;
    bool selected = static_cast<int>(i) == selected_;
    bool hot = !selected && static_cast<int>(i) == hot_;
    if (selected) {
      // The shape reaches 10 pixels below the client area, so its lower edge and rounded corners
      // are clipped and the tab looks open at the bottom.
      DrawFilledRoundRect(mainColor_, dc, r.left, r.top, r.right, r.bottom + 10, bgColor_);
    } else if (!hot) {
      DrawLine(mainColor_, dc, r.left + 1, r.top, r.right - 1, r.top);
      DrawLine(mainColor_, dc, r.left, r.top, r.left, r.bottom);
      DrawLine(mainColor_, dc, r.right - 1, r.top, r.right - 1, r.bottom);
      DrawLine(mainColor_, dc, r.left, r.bottom - 1, r.right, r.bottom - 1);
      FillVerticalGradient(DarkenColorToNineTenths(bgColor_), bgColor_,
                           RECT{r.left + 1, r.top + 1, r.right - 1, r.bottom - 1}, dc);
    }
    // Continues the base line across the gap to the next tab, or to the right edge after the last:
    // with tabs at 10 to 60 and 65 to 105, from 60 to 65. No piece runs under the selected tab.
    int next = i + 1 < items_.size() ? items_[i + 1].rect.left : c.right;
    DrawLine(mainColor_, dc, r.right, line, next, line);
    // Takes back the 10 pixels added in LayOutItems, 5 on each side. It is a separate copy because
    // Draw receives it by reference and may change it.
    RECT text = Shrunk(r, 5);
    // Chosen anew for each tab, because the selected one may have left the hot font in the DC.
    HFONT itemFont = selected && hotFont_ ? hotFont_.get() : font;
    if (itemFont) ::SelectObject(dc, itemFont);
    ::SetTextColor(dc, selected || hot ? hotText : textColor_);
    Callback().Draw(dc, static_cast<int>(i), text, items_[i].text.c_str());
  }
}

}  // namespace VQGUI
