/*
 * Paints the bar as two rectangles that meet at BarWidth and draws the text once over each,
 * clipped to it. SetPos compares the new pixel width with lastWidth_ to decide on a repaint, and
 * OnSize resets that value. The text messages keep text_ current, which OnPaint shows in place of
 * the percentage.
 */
#include "text_progress.h"

#include <cwchar>

#include "gdi.h"
#include "mem_dc.h"
#include "scoped_handle.h"

CTextProgressCtrl::CTextProgressCtrl()
    : barColor_(::GetSysColor(COLOR_HIGHLIGHT)),
      backgroundColor_(::GetSysColor(COLOR_WINDOW)),
      textOverBackground_(::GetSysColor(COLOR_HIGHLIGHT)),
      textOverBar_(::GetSysColor(COLOR_WINDOW)) {
  (void)step_;
}

int CTextProgressCtrl::BarWidth(int clientWidth) const {
  if (max_ <= min_) return 0;
  // Widening comes before the subtraction, so neither the difference nor the product overflows
  // int. Position 50 in 0 to 200 on 300 pixels gives 50 * 300 / 200 = 75.
  return static_cast<int>((static_cast<int64_t>(pos_) - min_) * clientWidth /
                          (static_cast<int64_t>(max_) - min_));
}

int CTextProgressCtrl::Percent() const {
  if (max_ <= min_) return 0;
  // Division truncates: 1 of 3 gives 33, and 100 appears only once the maximum is reached.
  return static_cast<int>((static_cast<int64_t>(pos_) - min_) * 100 /
                          (static_cast<int64_t>(max_) - min_));
}

int CTextProgressCtrl::SetPos(int pos) {
  if (!IsWindow()) return -1;
  int previous = pos_;
  pos_ = pos;
  int width = BarWidth(GetClientRect().right);
  if (width != lastWidth_) {
    // Stored first because RDW_UPDATENOW paints before RedrawWindow returns.
    lastWidth_ = width;
    RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
  }
  return previous;
}

LRESULT CTextProgressCtrl::OnPaint(UINT, WPARAM, LPARAM, BOOL&) {
  // Constructed before the range check so that an empty range still validates the update region;
  // otherwise WM_PAINT would keep coming.
  CPaintDC paint(hwnd_);
  if (min_ >= max_) return 0;
  RECT client = GetClientRect();
  CMemDC dc(paint);
  RECT bar = client, rest = client;
  bar.right = client.left + BarWidth(client.right - client.left);
  rest.left = bar.right;
  dc.FillSolidRect(bar, barColor_);
  dc.FillSolidRect(rest, backgroundColor_);
  if (!showText_) return 0;

  std::wstring text = text_;
  if (text.empty()) {
    wchar_t percent[16];
    std::swprintf(percent, 16, L"%d%%", Percent());
    text = percent;
  }
  HFONT font = GetFont();
  platform::ScopedSelectObject select(
      dc, font ? static_cast<HGDIOBJ>(font) : ::GetStockObject(DEFAULT_GUI_FONT));
  dc.SetBkMode(TRANSPARENT);
  const UINT format = DT_CENTER | DT_VCENTER | DT_SINGLELINE;
  struct Part {
    RECT clip;
    COLORREF color;
  } parts[] = {{bar, textOverBar_}, {rest, textOverBackground_}};
  for (const Part& p : parts) {
    // At either end of the range one part has no width and is skipped.
    if (p.clip.right <= p.clip.left) continue;
    // Restores the clip after each pass; without it the second part would be intersected with the
    // first and nothing would show.
    platform::ScopedSaveDc saved(dc);
    dc.IntersectClipRect(p.clip);
    dc.SetTextColor(p.color);
    // The full client area, not the part, so both passes centre the text at the same place and the
    // glyphs join at the edge.
    RECT r = client;
    dc.DrawText(text.c_str(), static_cast<int>(text.size()), &r, format);
  }
  return 0;
}

LRESULT CTextProgressCtrl::OnSize(UINT msg, WPARAM wp, LPARAM lp, BOOL&) {
  LRESULT r = DefWindowProc(msg, wp, lp);
  // No bar width within the range is -1, so the next SetPos repaints.
  lastWidth_ = -1;
  return r;
}

LRESULT CTextProgressCtrl::OnSetText(UINT msg, WPARAM wp, LPARAM lp, BOOL&) {
  LRESULT r = DefWindowProc(msg, wp, lp);
  const wchar_t* text = reinterpret_cast<const wchar_t*>(lp);
  std::wstring value = text ? text : L"";
  if (value != text_) {
    text_ = value;
    Invalidate(true);
  }
  return r;
}

LRESULT CTextProgressCtrl::OnGetText(UINT, WPARAM wp, LPARAM lp, BOOL&) {
  auto* buffer = reinterpret_cast<wchar_t*>(lp);
  size_t room = static_cast<size_t>(wp);
  if (!buffer || room == 0) return 0;
  // Leaves space for the terminator: with room for 5, "Loading" is returned as "Load" and the
  // result is 4. The zero check above keeps room - 1 from wrapping.
  size_t n = text_.size() < room - 1 ? text_.size() : room - 1;
  std::wmemcpy(buffer, text_.c_str(), n);
  buffer[n] = L'\0';
  return static_cast<LRESULT>(n);
}
