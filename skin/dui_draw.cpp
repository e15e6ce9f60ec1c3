/*
 * Loads and paints the windowless items of a skin dialog and supplies the colour arithmetic and
 * GDI helpers around them. An item is made from its class name, reads its attributes with the base
 * class going first, and is later painted from those stored values. Colour changes go from RGB to
 * packed HSL, replace the lightness byte and go back. Helpers that select objects into the device
 * context put the old ones back before they return.
 */
#include "dui_draw.h"

#include <algorithm>
#include <cmath>

#include "skin_res.h"

namespace VQGUI {

namespace {

// Draws `shape` with a pen and a solid brush selected.
template <class Shape>
void WithPenAndBrush(HDC dc, int penStyle, int penWidth, COLORREF pen, COLORREF brush,
                     Shape shape) {
  platform::ScopedPen p(::CreatePen(penStyle, penWidth, pen));
  platform::ScopedBrush b(::CreateSolidBrush(brush));
  platform::ScopedSaveDc saved(dc);  // after the owners: the DC lets go of both first
  ::SelectObject(dc, p.get());
  ::SelectObject(dc, b.get());
  shape();
}

}  // namespace

// --- drawing items -------------------------------------------------------------

bool duidrawbase::Load(const skinxmlwin& element) {
  // All four numbers must be present before anything is stored, so a failed load leaves the name
  // and rectangle as they were.
  int left = 0, top = 0, width = 0, height = 0;
  if (!element.GetIntAttribute(L"Left", left) || !element.GetIntAttribute(L"Top", top) ||
      !element.GetIntAttribute(L"Width", width) || !element.GetIntAttribute(L"Height", height))
    return false;
  element.Element().GetName(name_);
  rect_ = RECT{left, top, left + width, top + height};
  return true;
}

bool skinduidrawtext::Load(const skinxmlwin& element) {
  if (!duidrawbase::Load(element)) return false;
  element.GetStringAttribute(L"Caption", text_);
  element.GetFontAttribute(L"Font", font_);
  element.GetColorAttribute(L"TextColor", textColor_);
  int flags = 0;
  if (element.GetNumberAttribute(L"DrawTextFlags", flags)) flags_ = static_cast<UINT>(flags);
  return true;
}

void skinduidrawtext::Draw(HDC dc) {
  DrawTextInColor(textColor_, dc, font_.get(), rect_, text_, flags_);
}

bool skinduidrawbmp::Load(const skinxmlwin& element) {
  if (!duidrawbase::Load(element)) return false;
  std::wstring id;
  // Without Bitbmp, bitmap_ stays null: the load still succeeds and Draw paints nothing.
  if (element.GetStringAttribute(L"Bitbmp", id)) bitmap_ = GetSkinBitmap(id.c_str());
  return true;
}

void skinduidrawbmp::Draw(HDC dc) {
  DrawBitmapAt(bitmap_.get(), dc, rect_.left, rect_.top);
}

bool skinduidrawrect::Load(const skinxmlwin& element) {
  if (!duidrawbase::Load(element)) return false;
  element.GetColorAttribute(L"TextColor", penColor_);
  element.GetColorAttribute(L"BkColor", brushColor_);
  element.GetIntAttribute(L"PenStyle", penStyle_);
  element.GetIntAttribute(L"PenWidth", penWidth_);
  element.GetIntAttribute(L"RoundWidth", roundWidth_);
  return true;
}

void skinduidrawrect::Draw(HDC dc) {
  WithPenAndBrush(dc, penStyle_, penWidth_, penColor_, brushColor_, [&] {
    if (roundWidth_ != 0) {
      ::RoundRect(dc, rect_.left, rect_.top, rect_.right, rect_.bottom, roundWidth_, roundWidth_);
    } else {
      ::Rectangle(dc, rect_.left, rect_.top, rect_.right, rect_.bottom);
    }
  });
}

std::unique_ptr<duidrawbase> CreateDuiDrawItem(const std::wstring& className) {
  if (className == L"skinduidrawtext") return std::make_unique<skinduidrawtext>();
  if (className == L"skinduidrawbmp") return std::make_unique<skinduidrawbmp>();
  if (className == L"skinduidrawrect") return std::make_unique<skinduidrawrect>();
  return nullptr;
}

// --- colours -------------------------------------------------------------------

DWORD RgbToHsl(COLORREF color) {
  int r = GetRValue(color), g = GetGValue(color), b = GetBValue(color);
  int max = std::max(r, std::max(g, b));
  int min = std::min(r, std::min(g, b));
  float lightness = static_cast<float>(max + min) / 510.0f;
  DWORD l = static_cast<DWORD>(std::floor(lightness * 255.0f));
  // A grey has no hue or saturation. Returning here also keeps delta and the saturation divisors
  // below from being zero.
  if (max == min) return l << 8;
  float delta = static_cast<float>(max - min);
  float saturation = lightness <= 0.5f ? delta / static_cast<float>(max + min)
                                       : delta / static_cast<float>(510 - max - min);
  float hue;
  // The largest channel sets the base hue in units of 60 degrees: red 0, green 2, blue 4. The
  // difference of the other two shifts it by at most 1 either way.
  if (r == max) {
    hue = static_cast<float>(g - b) / delta;
  } else if (g == max) {
    hue = 2.0f + static_cast<float>(b - r) / delta;
  } else {
    hue = 4.0f + static_cast<float>(r - g) / delta;
  }
  hue *= 60.0f;
  // Only a red with more blue than green lands below zero: RGB(255, 0, 128) gives about -30, which
  // becomes 330.
  if (hue < 0.0f) hue += 360.0f;
  // Degrees are scaled into a byte: pure blue is 240 degrees and becomes 170. The floors lose a
  // little, so a colour taken to HSL and back can come out slightly darker.
  DWORD h = static_cast<DWORD>(std::floor(hue * 255.0f / 360.0f)) & 0xFF;
  DWORD s = static_cast<DWORD>(std::floor(saturation * 255.0f)) & 0xFF;
  return h | (l << 8) | (s << 16);
}

BYTE HueToComponent(float m1, float m2, float hue) {
  // HslToRgb shifts the hue by at most 120 degrees, which keeps it between -120 and 480, so one
  // wrap is enough.
  if (hue < 0.0f) {
    hue += 360.0f;
  } else if (hue > 360.0f) {
    hue -= 360.0f;
  }
  float value;
  // The component climbs from m1 to m2 over the first 60 degrees, stays at m2 until 180, falls
  // back by 240 and rests at m1 from there. At 30 degrees it is halfway up.
  if (hue < 60.0f) {
    value = m1 + (m2 - m1) * hue / 60.0f;
  } else if (hue < 180.0f) {
    value = m2;
  } else if (hue < 240.0f) {
    value = m1 + (m2 - m1) * (240.0f - hue) / 60.0f;
  } else {
    value = m1;
  }
  float scaled = std::floor(value * 255.0f);
  if (scaled < 0.0f) scaled = 0.0f;
  if (scaled > 255.0f) scaled = 255.0f;
  return static_cast<BYTE>(scaled);
}

COLORREF HslToRgb(DWORD hsl) {
  DWORD h = hsl & 0xFF, l = (hsl >> 8) & 0xFF, s = (hsl >> 16) & 0xFF;
  // Without saturation the hue byte means nothing and all three channels equal the lightness.
  if (s == 0) return RGB(l, l, l);
  float sf = static_cast<float>(s) / 255.0f;
  float lf = static_cast<float>(l) / 255.0f;
  float hue = static_cast<float>(h) * 360.0f / 255.0f;
  // m2 is the level of the brightest channel and m1 that of the darkest, mirrored around the
  // lightness so that their average is lf. With lf 0.25 and sf 1 they are 0.5 and 0.
  float m2 = lf <= 0.5f ? lf * (1.0f + sf) : lf + sf - lf * sf;
  float m1 = 2.0f * lf - m2;
  return RGB(HueToComponent(m1, m2, hue + 120.0f), HueToComponent(m1, m2, hue),
             HueToComponent(m1, m2, hue - 120.0f));
}

namespace {
DWORD WithLightness(DWORD hsl, DWORD lightness) {
  return (hsl & ~0xFF00u) | ((lightness & 0xFF) << 8);
}
}  // namespace

COLORREF LightenColor(COLORREF color, int percent) {
  DWORD hsl = RgbToHsl(color);
  int l = static_cast<int>((hsl >> 8) & 0xFF);
  // Moves the given share of the way to 255: lightness 100 at 20 percent gains 155 * 20 / 100 = 31
  // and becomes 131. A percent from 0 to 100 keeps the result inside the byte that stores it.
  l += (255 - l) * percent / 100;
  return HslToRgb(WithLightness(hsl, static_cast<DWORD>(l)));
}

COLORREF DarkenColorToNineTenths(COLORREF color) {
  DWORD hsl = RgbToHsl(color);
  DWORD l = (hsl >> 8) & 0xFF;
  // Lightness 200 becomes 180. Multiplying before dividing keeps the integer division from
  // dropping the fraction early.
  return HslToRgb(WithLightness(hsl, 9 * l / 10));
}

// --- helpers -------------------------------------------------------------------

void FillVerticalGradient(COLORREF bottom, COLORREF top, const RECT& rect, HDC dc) {
  TRIVERTEX vertices[2] = {};
  vertices[0].x = rect.left;
  vertices[0].y = rect.top;
  // A vertex channel is 16 bits wide, so the 8-bit value goes into its high byte: 255 becomes
  // 0xFF00.
  vertices[0].Red = static_cast<COLOR16>(GetRValue(top) << 8);
  vertices[0].Green = static_cast<COLOR16>(GetGValue(top) << 8);
  vertices[0].Blue = static_cast<COLOR16>(GetBValue(top) << 8);
  vertices[1].x = rect.right;
  vertices[1].y = rect.bottom;
  vertices[1].Red = static_cast<COLOR16>(GetRValue(bottom) << 8);
  vertices[1].Green = static_cast<COLOR16>(GetGValue(bottom) << 8);
  vertices[1].Blue = static_cast<COLOR16>(GetBValue(bottom) << 8);
  GRADIENT_RECT mesh = {0, 1};
  ::GradientFill(dc, vertices, 2, &mesh, 1, GRADIENT_FILL_RECT_V);
}

void DrawLine(COLORREF color, HDC dc, int x1, int y1, int x2, int y2) {
  platform::ScopedPen pen(::CreatePen(PS_SOLID, 1, color));
  platform::ScopedSaveDc saved(dc);
  ::SelectObject(dc, pen.get());
  ::MoveToEx(dc, x1, y1, nullptr);
  ::LineTo(dc, x2, y2);
}

void DrawFilledRect(COLORREF pen, HDC dc, int left, int top, int right, int bottom,
                    COLORREF brush) {
  WithPenAndBrush(dc, PS_SOLID, 1, pen, brush, [&] { ::Rectangle(dc, left, top, right, bottom); });
}

void DrawFilledRoundRect(COLORREF pen, HDC dc, int left, int top, int right, int bottom,
                         COLORREF brush) {
  WithPenAndBrush(dc, PS_SOLID, 1, pen, brush,
                  [&] { ::RoundRect(dc, left, top, right, bottom, 3, 3); });
}

void FillSolidRect(HDC dc, const RECT& rect, COLORREF color) {
  platform::ScopedBrush brush(::CreateSolidBrush(color));
  ::FillRect(dc, &rect, brush.get());
}

void Draw3dFrame(HDC dc, const RECT& rect, COLORREF topLeft, COLORREF bottomRight) {
  LONG l = rect.left, t = rect.top, r = rect.right, b = rect.bottom;
  // The two topLeft strips stop one pixel short, which leaves the top right and bottom left
  // corners to the bottomRight colour.
  FillSolidRect(dc, RECT{l, t, r - 1, t + 1}, topLeft);
  FillSolidRect(dc, RECT{l, t, l + 1, b - 1}, topLeft);
  FillSolidRect(dc, RECT{r - 1, t, r, b}, bottomRight);
  FillSolidRect(dc, RECT{l, b - 1, r, b}, bottomRight);
}

void DrawDoubleFrame(COLORREF color, HDC dc, const RECT& rect) {
  platform::ScopedBrush brush(::CreateSolidBrush(color));
  RECT outer = rect;
  ::FrameRect(dc, &outer, brush.get());
  RECT inner = {rect.left + 1, rect.top + 1, rect.right - 1, rect.bottom - 1};
  ::FrameRect(dc, &inner, brush.get());
}

SIZE BitmapSize(HBITMAP bitmap) {
  BITMAP info = {};
  if (!bitmap || !::GetObjectW(bitmap, sizeof(info), &info)) return SIZE{0, 0};
  return SIZE{info.bmWidth, info.bmHeight};
}

namespace {
// A memory DC holding `bitmap` for a scope.
class BitmapDc {
 public:
  // If the memory DC cannot be made, nothing is selected and get() gives null; callers test that
  // before copying.
  BitmapDc(HDC dc, HBITMAP bitmap) : dc_(::CreateCompatibleDC(dc)) {
    if (dc_) old_ = ::SelectObject(dc_.get(), bitmap);
  }
  ~BitmapDc() {
    // Runs before dc_ itself is destroyed. The bitmap belongs to the caller, who can delete it
    // only once no DC holds it.
    if (dc_) ::SelectObject(dc_.get(), old_);
  }
  BitmapDc(const BitmapDc&) = delete;
  BitmapDc& operator=(const BitmapDc&) = delete;
  HDC get() const { return dc_.get(); }

 private:
  platform::ScopedMemoryDc dc_;
  HGDIOBJ old_ = nullptr;
};
}  // namespace

bool DrawBitmapAt(HBITMAP bitmap, HDC dc, int x, int y) {
  if (!bitmap) return false;
  SIZE size = BitmapSize(bitmap);
  BitmapDc source(dc, bitmap);
  return source.get() && ::BitBlt(dc, x, y, size.cx, size.cy, source.get(), 0, 0, SRCCOPY);
}

bool StretchBitmapInto(HBITMAP bitmap, HDC dc, const RECT& rect) {
  if (!bitmap) return false;
  SIZE size = BitmapSize(bitmap);
  BitmapDc source(dc, bitmap);
  if (!source.get()) return false;
  // COLORONCOLOR drops surplus rows and columns when shrinking instead of combining their pixels.
  // The mode is the only setting changed on dc, so it is put back by hand below.
  int oldMode = ::SetStretchBltMode(dc, COLORONCOLOR);
  BOOL done = ::StretchBlt(dc, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top,
                           source.get(), 0, 0, size.cx, size.cy, SRCCOPY);
  ::SetStretchBltMode(dc, oldMode);
  return done != FALSE;
}

void DrawTextInColor(COLORREF color, HDC dc, HFONT font, const RECT& rect, const std::wstring& text,
                     UINT flags) {
  platform::ScopedSaveDc saved(dc);
  ::SetBkMode(dc, TRANSPARENT);
  ::SetTextColor(dc, color);
  if (font) ::SelectObject(dc, font);
  // DrawTextW takes a writable rectangle, so it gets a copy.
  RECT r = rect;
  ::DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &r, flags & ~DT_MODIFYSTRING);
}

}  // namespace VQGUI
