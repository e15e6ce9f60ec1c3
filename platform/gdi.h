// Thin device-context wrappers: CDC (a DC handle, not owned) with the drawing calls the
// suite uses, CPaintDC (BeginPaint/EndPaint), CClientDC (GetDC/ReleaseDC; a null window
// gives the screen DC) and a scoped selection of a GDI object. Owners of GDI objects
// themselves are platform::ScopedFont, ScopedBitmap, ScopedBrush, ScopedPen
// (scoped_handle.h).
#pragma once

#include <windows.h>

#include <string>

class CDC {
 public:
  CDC() = default;
  explicit CDC(HDC hdc) : hdc_(hdc) {}
  CDC(const CDC&) = delete;
  CDC& operator=(const CDC&) = delete;
  virtual ~CDC() = default;

  HDC GetSafeHdc() const { return hdc_; }
  operator HDC() const { return hdc_; }

  HGDIOBJ SelectObject(HGDIOBJ object) { return ::SelectObject(hdc_, object); }
  int SetBkMode(int mode) { return ::SetBkMode(hdc_, mode); }
  COLORREF SetBkColor(COLORREF color) { return ::SetBkColor(hdc_, color); }
  COLORREF SetTextColor(COLORREF color) { return ::SetTextColor(hdc_, color); }
  int SaveDC() { return ::SaveDC(hdc_); }
  bool RestoreDC(int saved) { return ::RestoreDC(hdc_, saved) != FALSE; }
  int GetDeviceCaps(int index) const { return ::GetDeviceCaps(hdc_, index); }
  int GetClipBox(RECT* rect) const { return ::GetClipBox(hdc_, rect); }
  int IntersectClipRect(const RECT& r) {
    return ::IntersectClipRect(hdc_, r.left, r.top, r.right, r.bottom);
  }
  int SelectClipRgn(HRGN region) { return ::SelectClipRgn(hdc_, region); }
  bool SetWindowOrg(int x, int y, POINT* old = nullptr) {
    return ::SetWindowOrgEx(hdc_, x, y, old) != FALSE;
  }
  bool FillRect(const RECT& r, HBRUSH brush) { return ::FillRect(hdc_, &r, brush) != 0; }
  // Fills with a colour through the background colour, as MFC's FillSolidRect does.
  void FillSolidRect(const RECT& r, COLORREF color) {
    ::SetBkColor(hdc_, color);
    ::ExtTextOutW(hdc_, 0, 0, ETO_OPAQUE, &r, nullptr, 0, nullptr);
  }
  bool Rectangle(const RECT& r) {
    return ::Rectangle(hdc_, r.left, r.top, r.right, r.bottom) != FALSE;
  }
  bool MoveTo(int x, int y) { return ::MoveToEx(hdc_, x, y, nullptr) != FALSE; }
  bool LineTo(int x, int y) { return ::LineTo(hdc_, x, y) != FALSE; }
  int DrawText(const wchar_t* text, int count, RECT* r, UINT format) {
    return ::DrawTextW(hdc_, text, count, r, format);
  }
  bool TextOut(int x, int y, const wchar_t* text, int count) {
    return ::TextOutW(hdc_, x, y, text, count) != FALSE;
  }
  // The extent of count characters; (0, 0) when it cannot be measured.
  SIZE GetTextExtent(const wchar_t* text, int count) const {
    SIZE s = {0, 0};
    if (!::GetTextExtentPoint32W(hdc_, text, count, &s)) s = {0, 0};
    return s;
  }
  bool GetTextMetrics(TEXTMETRICW* tm) const { return ::GetTextMetricsW(hdc_, tm) != FALSE; }
  bool BitBlt(int x, int y, int cx, int cy, HDC source, int sx, int sy, DWORD rop) {
    return ::BitBlt(hdc_, x, y, cx, cy, source, sx, sy, rop) != FALSE;
  }
  COLORREF GetPixel(int x, int y) const { return ::GetPixel(hdc_, x, y); }

  HDC hdc_ = nullptr;
};

// The DC of one WM_PAINT.
class CPaintDC : public CDC {
 public:
  explicit CPaintDC(HWND hwnd) : hwnd_(hwnd) { hdc_ = ::BeginPaint(hwnd, &ps_); }
  ~CPaintDC() override { ::EndPaint(hwnd_, &ps_); }
  const PAINTSTRUCT& paint() const { return ps_; }

 private:
  HWND hwnd_;
  PAINTSTRUCT ps_ = {};
};

// A window's client-area DC for a scope (the screen's for no window).
class CClientDC : public CDC {
 public:
  explicit CClientDC(HWND hwnd) : hwnd_(hwnd) { hdc_ = ::GetDC(hwnd); }
  ~CClientDC() override {
    if (hdc_) ::ReleaseDC(hwnd_, hdc_);
  }

 private:
  HWND hwnd_;
};

namespace platform {

// Selects a GDI object into a DC for a scope and selects the previous one back.
class ScopedSelectObject {
 public:
  ScopedSelectObject(HDC hdc, HGDIOBJ object)
      : hdc_(hdc), old_(object ? ::SelectObject(hdc, object) : nullptr) {}
  ~ScopedSelectObject() {
    if (old_) ::SelectObject(hdc_, old_);
  }
  ScopedSelectObject(const ScopedSelectObject&) = delete;
  ScopedSelectObject& operator=(const ScopedSelectObject&) = delete;

 private:
  HDC hdc_;
  HGDIOBJ old_;
};

// Saves a DC's state for a scope.
class ScopedSaveDc {
 public:
  explicit ScopedSaveDc(HDC hdc) : hdc_(hdc), saved_(::SaveDC(hdc)) {}
  ~ScopedSaveDc() {
    if (saved_) ::RestoreDC(hdc_, saved_);
  }
  ScopedSaveDc(const ScopedSaveDc&) = delete;
  ScopedSaveDc& operator=(const ScopedSaveDc&) = delete;

 private:
  HDC hdc_;
  int saved_;
};

// Paints through the DC handed in (WM_PRINTCLIENT, or WM_PAINT with one in wParam), else
// through the window's painting DC: one paint routine serves the screen and printing.
template <class PaintFn>
void PaintInto(HWND hwnd, UINT msg, WPARAM wp, PaintFn paint) {
  if (msg == WM_PRINTCLIENT || wp) {
    paint(reinterpret_cast<HDC>(wp));
  } else {
    CPaintDC dc(hwnd);
    paint(dc.GetSafeHdc());
  }
}

}  // namespace platform
