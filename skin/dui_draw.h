// Drawing pieces shared by the skin kit: the windowless drawing items of a skin dialog
// (duidrawbase and its three kinds), the HSL colour model used to lighten and darken
// skin colours, and the gradient, line, frame, bitmap and text helpers of the
// own-drawn controls and the pop-up mark-up.
#pragma once

#include <windows.h>

#include <memory>
#include <string>

#include "gdi.h"
#include "scoped_handle.h"
#include "skin_xml.h"

namespace VQGUI {

// A windowless item of a skin dialog, drawn by the dialog's paint code. Its rectangle
// is in pixels of the dialog's client area: Left, Top, Left + Width, Top + Height.
class duidrawbase {
 public:
  duidrawbase() = default;
  duidrawbase(const duidrawbase&) = delete;
  duidrawbase& operator=(const duidrawbase&) = delete;
  virtual ~duidrawbase() = default;
  // Reads the name and rectangle (false when Left, Top, Width or Height is missing),
  // then the kind's own attributes (a missing one keeps its default).
  virtual bool Load(const skinxmlwin& element);
  virtual void Draw(HDC dc) = 0;

  const std::wstring& Name() const { return name_; }
  const RECT& Rect() const { return rect_; }

 protected:
  std::wstring name_;
  RECT rect_ = {0, 0, 0, 0};
};

// Text (Caption) in TextColor with Font and DrawTextFlags, transparent.
class skinduidrawtext : public duidrawbase {
 public:
  bool Load(const skinxmlwin& element) override;
  void Draw(HDC dc) override;

 private:
  std::wstring text_;
  platform::ScopedFont font_;
  COLORREF textColor_ = 0x00000000;
  UINT flags_ = 0;
};

// The skin image Bitbmp at its own size from the rectangle's top-left corner, not
// clipped to the rectangle.
class skinduidrawbmp : public duidrawbase {
 public:
  bool Load(const skinxmlwin& element) override;
  void Draw(HDC dc) override;
  HBITMAP Bitmap() const { return bitmap_.get(); }

 private:
  platform::ScopedBitmap bitmap_;
};

// A rectangle, rounded by RoundWidth, outlined with TextColor/PenStyle/PenWidth and
// filled with BkColor.
class skinduidrawrect : public duidrawbase {
 public:
  bool Load(const skinxmlwin& element) override;
  void Draw(HDC dc) override;

 private:
  COLORREF penColor_ = 0x00000000;
  COLORREF brushColor_ = 0x00FFFFFF;
  int penStyle_ = PS_SOLID;
  int penWidth_ = 1;
  int roundWidth_ = 0;
};

// The item of a windowless class name (exact): "skinduidrawtext", "skinduidrawbmp",
// "skinduidrawrect"; none for any other name.
std::unique_ptr<duidrawbase> CreateDuiDrawItem(const std::wstring& className);

// Packed HSL: hue in the low byte (0-255 for 0-360 degrees), lightness in the next,
// saturation in the high byte.
DWORD RgbToHsl(COLORREF color);
COLORREF HslToRgb(DWORD hsl);
BYTE HueToComponent(float m1, float m2, float hue);
// Lightness L becomes L + (255 - L) * percent / 100 (integer arithmetic).
COLORREF LightenColor(COLORREF color, int percent);
// Lightness L becomes 9 * L / 10.
COLORREF DarkenColorToNineTenths(COLORREF color);

// A vertical gradient over the rectangle: `top` at its top edge, `bottom` at its bottom.
void FillVerticalGradient(COLORREF bottom, COLORREF top, const RECT& rect, HDC dc);
// A one-pixel solid line from (x1, y1) to (x2, y2), the end point not drawn.
void DrawLine(COLORREF color, HDC dc, int x1, int y1, int x2, int y2);
// A rectangle with a one-pixel solid pen and a solid brush.
void DrawFilledRect(COLORREF pen, HDC dc, int left, int top, int right, int bottom, COLORREF brush);
// The same with a 3 x 3 corner ellipse.
void DrawFilledRoundRect(COLORREF pen, HDC dc, int left, int top, int right, int bottom,
                         COLORREF brush);
// Two nested one-pixel outlines on the rectangle's outermost pixels and one further in.
void DrawDoubleFrame(COLORREF color, HDC dc, const RECT& rect);
// One-pixel lines: top and left in `topLeft`, bottom and right in `bottomRight`.
void Draw3dFrame(HDC dc, const RECT& rect, COLORREF topLeft, COLORREF bottomRight);
void FillSolidRect(HDC dc, const RECT& rect, COLORREF color);
// The whole bitmap at its own size at (x, y); false without a bitmap.
bool DrawBitmapAt(HBITMAP bitmap, HDC dc, int x, int y);
// The whole bitmap stretched into the rectangle.
bool StretchBitmapInto(HBITMAP bitmap, HDC dc, const RECT& rect);
// The bitmap's size; 0 x 0 without one.
SIZE BitmapSize(HBITMAP bitmap);
// Transparent DrawTextW in the colour with the font (none: the DC's), the DC restored
// afterwards. DT_MODIFYSTRING is never passed on: the text is not a buffer to write.
void DrawTextInColor(COLORREF color, HDC dc, HFONT font, const RECT& rect, const std::wstring& text,
                     UINT flags);

}  // namespace VQGUI
