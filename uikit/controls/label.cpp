/*
 * Two static controls that show clickable text in different ways. CKLabel leaves drawing to the
 * system static and steers it by answering the reflected colour message with a brush, and with a
 * text colour and font picked by the hover flag, so a hover change ends in a repaint.
 * CHyperlinkStatic paints its text itself, and its mouse handlers compare the pointer with an
 * extent that can be measured only after the first paint has tried to make the font. Both post
 * their click rather than send it, so the receiving window acts after the mouse handler has
 * returned.
 */
#include "label.h"

#include "gdi.h"
#include "vqlang.h"

namespace {

HFONT StockGuiFont() {
  return static_cast<HFONT>(::GetStockObject(DEFAULT_GUI_FONT));
}

LOGFONTW GuiLogFont() {
  LOGFONTW lf = {};
  ::GetObjectW(StockGuiFont(), sizeof(lf), &lf);
  return lf;
}

}  // namespace

// ---- CKLabel --------------------------------------------------------------------------

CKLabel::CKLabel()
    : background_(::GetSysColorBrush(COLOR_BTNFACE)),
      normalLf_(GuiLogFont()),
      hoverLf_(normalLf_) {}

HFONT CKLabel::normalFont() const {
  return normalFont_ ? normalFont_.get() : StockGuiFont();
}

HFONT CKLabel::hoverFont() const {
  return hoverFont_ ? hoverFont_.get() : StockGuiFont();
}

// Edits made through normalLogFont() and hoverLogFont() take effect only here. The repaint makes
// the static ask for its colours again, and that is when OnCtlColor selects the new fonts.
void CKLabel::RecreateFonts() {
  normalFont_.reset(::CreateFontIndirectW(&normalLf_));
  hoverFont_.reset(::CreateFontIndirectW(&hoverLf_));
  Repaint();
}

void CKLabel::SetLinkStyle() {
  textColor_ = 0xB84A00;
  hoverColor_ = 0x0000FF;
  // Without SS_NOTIFY, OnNcHitTest answers HTTRANSPARENT and the label gets no hover or click.
  ModifyStyle(0, SS_NOTIFY);
  normalLf_.lfUnderline = TRUE;
  hoverLf_.lfUnderline = TRUE;
  RecreateFonts();
  link_ = true;
}

void CKLabel::SetTextAndFit(const wchar_t* text) {
  SetWindowText(text);
  std::wstring t = GetWindowText();
  CClientDC dc(hwnd_);
  // The size comes from the normal font alone, so a wider hover font would be cut off.
  platform::ScopedSelectObject select(dc, normalFont());
  SIZE s = dc.GetTextExtent(t.c_str(), static_cast<int>(t.size()));
  SetWindowPos(nullptr, 0, 0, s.cx, s.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  Repaint();
}

void CKLabel::Repaint() {
  if (!IsWindow()) return;
  if (GetExStyle() & WS_EX_TRANSPARENT) {
    // What shows through the label is the parent's: it paints first.
    HWND parent = GetParent();
    RECT r = GetWindowRect();
    ::MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&r), 2);
    ::InvalidateRect(parent, &r, FALSE);
  }
  InvalidateRect(nullptr, false);
}

LRESULT CKLabel::OnCtlColor(UINT, WPARAM wp, LPARAM, BOOL&) {
  HDC dc = reinterpret_cast<HDC>(wp);
  ::SetBkMode(dc, TRANSPARENT);
  ::SetTextColor(dc, hover_ ? hoverColor_ : textColor_);
  ::SelectObject(dc, hover_ ? hoverFont() : normalFont());
  return reinterpret_cast<LRESULT>(background_);
}

LRESULT CKLabel::OnNcHitTest(UINT, WPARAM, LPARAM, BOOL&) {
  return (GetStyle() & SS_NOTIFY) ? HTCLIENT : HTTRANSPARENT;
}

LRESULT CKLabel::OnMouseMove(UINT, WPARAM, LPARAM, BOOL& handled) {
  if (!hover_) {
    // A leave request is used up once WM_MOUSELEAVE arrives, so it is renewed on each entry. If
    // the call fails, hover_ stays false and the next move tries again; otherwise the hover look
    // could stick.
    TRACKMOUSEEVENT tme = {sizeof(tme), TME_LEAVE, hwnd_, 0};
    if (::TrackMouseEvent(&tme)) {
      hover_ = true;
      Repaint();
    }
  }
  handled = FALSE;
  return 0;
}

LRESULT CKLabel::OnMouseLeave(UINT, WPARAM, LPARAM, BOOL&) {
  hover_ = false;
  Repaint();
  return 0;
}

LRESULT CKLabel::OnSetCursor(UINT, WPARAM, LPARAM, BOOL&) {
  ::SetCursor(::LoadCursorW(nullptr, link_ ? IDC_HAND : IDC_ARROW));
  return TRUE;
}

LRESULT CKLabel::OnLButtonDown(UINT, WPARAM, LPARAM, BOOL&) {
  // In place of the static's own STN_CLICKED, which would come as a second command.
  ::PostMessageW(GetParent(), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(), 0),
                 reinterpret_cast<LPARAM>(hwnd_));
  return 0;
}

// ---- CHyperlinkStatic -----------------------------------------------------------------

CHyperlinkStatic::CHyperlinkStatic()
    : hand_(::LoadCursorW(nullptr, IDC_HAND)), arrow_(::LoadCursorW(nullptr, IDC_ARROW)) {}

CHyperlinkStatic::~CHyperlinkStatic() = default;

void CHyperlinkStatic::PreSubclassWindow() {
  ModifyStyle(0, SS_NOTIFY);
  // OnPaint and MeasureExtent work from this copy, not from the window's current text.
  text_ = GetWindowText();
  extentMeasured_ = false;
}

void CHyperlinkStatic::MakeFont() {
  if (fontMade_) return;
  HFONT base = g_pLangMain ? g_pLangMain->GetDefaultFont() : nullptr;
  if (!base) base = StockGuiFont();
  LOGFONTW lf = {};
  if (::GetObjectW(base, sizeof(lf), &lf)) {
    lf.lfUnderline = TRUE;
    font_.reset(::CreateFontIndirectW(&lf));
  }
  // Set even when no font could be made: creation is tried once, and painting and measuring then
  // use the stock font.
  fontMade_ = true;
}

void CHyperlinkStatic::MeasureExtent() {
  // Before the first paint the font is not settled, and an extent cached then could belong to the
  // wrong font.
  if (extentMeasured_ || !fontMade_) return;
  CClientDC dc(hwnd_);
  platform::ScopedSelectObject select(dc, font_ ? font_.get() : StockGuiFont());
  extent_ = dc.GetTextExtent(text_.c_str(), static_cast<int>(text_.size()));
  extentMeasured_ = true;
}

bool CHyperlinkStatic::InExtent(LPARAM lp) const {
  // The casts keep the sign: 0xFFFF is -1, left of the text, not 65535. The right and bottom edges
  // are exclusive, so with a width of 80, x = 79 hits and x = 80 misses.
  int x = static_cast<short>(LOWORD(lp)), y = static_cast<short>(HIWORD(lp));
  return x >= 0 && x < extent_.cx && y >= 0 && y < extent_.cy;
}

LRESULT CHyperlinkStatic::OnPaint(UINT, WPARAM, LPARAM, BOOL&) {
  CPaintDC dc(hwnd_);
  MakeFont();
  MeasureExtent();
  platform::ScopedSelectObject select(dc, font_ ? font_.get() : StockGuiFont());
  dc.SetBkMode(TRANSPARENT);
  dc.SetTextColor(linkColor_);
  dc.TextOut(0, 0, text_.c_str(), static_cast<int>(text_.size()));
  return 0;
}

LRESULT CHyperlinkStatic::OnMouseMove(UINT, WPARAM, LPARAM lp, BOOL& handled) {
  // The first move after entry only requests the leave message; the cursor is chosen from the
  // second move on.
  if (!tracking_) {
    TRACKMOUSEEVENT tme = {sizeof(tme), TME_LEAVE, hwnd_, 0};
    tracking_ = ::TrackMouseEvent(&tme) != FALSE;
  } else {
    MeasureExtent();
    ::SetCursor(InExtent(lp) ? hand_ : arrow_);
  }
  handled = FALSE;
  return 0;
}

LRESULT CHyperlinkStatic::OnMouseLeave(UINT, WPARAM, LPARAM, BOOL&) {
  tracking_ = false;
  ::SetCursor(arrow_);
  return 0;
}

LRESULT CHyperlinkStatic::OnLButtonDown(UINT, WPARAM, LPARAM lp, BOOL& handled) {
  MeasureExtent();
  if (extentMeasured_ && InExtent(lp) && notifyWindow_)
    ::PostMessageW(notifyWindow_, notifyMessage_, 0, 0);
  handled = FALSE;
  return 0;
}

LRESULT CHyperlinkStatic::OnDestroy(UINT, WPARAM wp, LPARAM lp, BOOL&) {
  LRESULT r = DefWindowProc(WM_DESTROY, wp, lp);
  font_.reset();
  return r;
}
