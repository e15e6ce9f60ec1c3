/*
 * Rescales a window and its direct children by the ratio of two fonts' measured character sizes,
 * not by the DPI ratio itself. Both entry functions check arguments, DPI and fonts, fill the
 * ScaleRecord and pass it to ScaleWindows, which asks the record's callback what may change on
 * each window. CScaleDialog keeps one record and the frame's font, so ScaleFrame has to run before
 * ScalePage: pages are measured against that font and receive it.
 */
#include "scale_dialog.h"

#include "gdi.h"
#include "scoped_handle.h"

namespace {

int g_dpiX = 0, g_dpiY = 0;

int AskOwner(ScaleRecord* record, HWND parent, HWND child) {
  // 31 is left, top, width, height and font together (1 + 2 + 4 + 8 + 16), so a record without an
  // owner allows everything.
  return record && record->owner ? record->owner->GetScaleFlags(parent, child, record) : 31;
}

// Average character width and height of a font.
bool Metrics(HDC dc, HFONT font, int* width, int* height) {
  platform::ScopedSelectObject select(dc, font);
  TEXTMETRICW tm = {};
  if (!::GetTextMetricsW(dc, &tm)) return false;
  *width = tm.tmAveCharWidth;
  *height = tm.tmHeight;
  return true;
}

double Ratio(int now, int before) {
  // A metric of zero leaves the size unchanged instead of dividing by zero or shrinking windows to
  // nothing.
  return now == 0 || before == 0 ? 1.0 : static_cast<double>(now) / before;
}

int Mask(const ScaleRecord* record, HWND parent, HWND child) {
  return record->callback ? record->callback(const_cast<ScaleRecord*>(record), parent, child) : 31;
}

// Steps shared by both entries once the ratios are known.
int ScaleWindows(HWND window, int flags, const ScaleRecord* record) {
  double h = record->horizontal, v = record->vertical;
  if (flags & kScaleChildren) {
    for (HWND child = ::GetWindow(window, GW_CHILD); child;
         child = ::GetWindow(child, GW_HWNDNEXT)) {
      int mask = Mask(record, window, child);
      // 255 contains all the mask bits, so it has to be tested before them. Nothing is rolled
      // back: children handled earlier keep their new place and font.
      if (mask == kScaleAbort) return kScaleAborted;
      if (mask & (kScaleLeft | kScaleTop | kScaleWidth | kScaleHeight)) {
        RECT r;
        ::GetWindowRect(child, &r);
        ::MapWindowPoints(nullptr, window, reinterpret_cast<POINT*>(&r), 2);
        int x = r.left, y = r.top, cx = r.right - r.left, cy = r.bottom - r.top;
        // Position and size are truncated separately: at a ratio of 0.75, x = 50 becomes 37 and a
        // width of 75 becomes 56.
        if (mask & kScaleLeft) x = static_cast<int>(x * h);
        if (mask & kScaleWidth) cx = static_cast<int>(cx * h);
        if (mask & kScaleTop) y = static_cast<int>(y * v);
        if (mask & kScaleHeight) cy = static_cast<int>(cy * v);
        ::MoveWindow(child, x, y, cx, cy, FALSE);
      }
      if (mask & kScaleFont)
        ::SendMessageW(child, WM_SETFONT, reinterpret_cast<WPARAM>(record->font), FALSE);
      // The move and the font change above ask for no redraw, so the child is repainted once,
      // here.
      if (mask) {
        ::InvalidateRect(child, nullptr, TRUE);
        ::UpdateWindow(child);
      }
    }
  }
  if (flags & kScaleWindow) {
    int mask = Mask(record, ::GetParent(window), window);
    if (mask == kScaleAbort) return kScaleAborted;
    if (mask & kScaleFont)
      ::SendMessageW(window, WM_SETFONT, reinterpret_cast<WPARAM>(record->font), FALSE);
    if (mask & (kScaleLeft | kScaleTop | kScaleWidth | kScaleHeight)) {
      RECT client;
      ::GetClientRect(window, &client);
      // Only the client area is scaled; the borders and caption are added afterwards at their real
      // size. A 400 x 300 client at 0.75 becomes 300 x 225.
      RECT frame = {0, 0, static_cast<int>(client.right * h), static_cast<int>(client.bottom * v)};
      DWORD style = static_cast<DWORD>(::GetWindowLongW(window, GWL_STYLE));
      DWORD exStyle = static_cast<DWORD>(::GetWindowLongW(window, GWL_EXSTYLE));
      // GetMenu's result is undefined for a child window, so the style is tested first.
      bool menu = !(style & WS_CHILD) && ::GetMenu(window) != nullptr;
      ::AdjustWindowRectEx(&frame, style, menu, exStyle);
      // The client area keeps its place on the screen.
      POINT origin = {0, 0};
      ::ClientToScreen(window, &origin);
      // After the adjustment frame.left and frame.top are zero or negative, for example -8 for an
      // 8 pixel border, which puts the window's corner outside the client origin. A child's
      // position must then be converted to its parent's coordinates.
      POINT at = {origin.x + frame.left, origin.y + frame.top};
      if (style & WS_CHILD) ::ScreenToClient(::GetParent(window), &at);
      ::SetWindowPos(window, nullptr, at.x, at.y, frame.right - frame.left,
                     frame.bottom - frame.top, SWP_NOZORDER | SWP_NOACTIVATE);
    }
    if (mask) {
      ::InvalidateRect(window, nullptr, TRUE);
      ::UpdateWindow(window);
    }
  }
  return kScaleDone;
}

bool ScreenDpi(HDC dc, int* x, int* y) {
  // One positive value is enough to replace both: (120, 0) answers 0 for y, which ScaleDialogToDpi
  // turns down with kScaleNoFont.
  if (g_dpiX > 0 || g_dpiY > 0) {
    *x = g_dpiX;
    *y = g_dpiY;
    return true;
  }
  *x = ::GetDeviceCaps(dc, LOGPIXELSX);
  *y = ::GetDeviceCaps(dc, LOGPIXELSY);
  return true;
}

bool WindowLogFont(HWND window, HFONT* font, LOGFONTW* lf) {
  *font = reinterpret_cast<HFONT>(::SendMessageW(window, WM_GETFONT, 0, 0));
  // A window that was never given a font answers WM_GETFONT with null, and both entries then stop
  // with kScaleNoFont.
  return *font && ::GetObjectW(*font, sizeof(LOGFONTW), lf) == sizeof(LOGFONTW);
}

}  // namespace

void OverrideScreenDpiForTesting(int x, int y) {
  g_dpiX = x;
  g_dpiY = y;
}

int ScaleDialogToDpi(HWND window, HFONT* scaledFont, int baseDpi, int flags, ScaleRecord* record) {
  if (!window || baseDpi <= 0 || !scaledFont || !record) return kScaleBadArguments;
  CClientDC screen(nullptr);
  if (!screen.GetSafeHdc()) return kScaleNoDc;
  int dpiX = 0, dpiY = 0;
  ScreenDpi(screen, &dpiX, &dpiY);
  if (dpiX == baseDpi && dpiY == baseDpi && !(flags & kScaleAtBaseDpi)) return kScaleNothingToDo;

  HFONT old = nullptr;
  LOGFONTW lf = {};
  if (!WindowLogFont(window, &old, &lf)) return kScaleNoFont;
  if (dpiX <= 0 || dpiY <= 0) return kScaleNoFont;
  // Plain int arithmetic, truncating toward zero: -16 at 120 DPI gives -12.
  if (lf.lfWidth) lf.lfWidth = baseDpi * lf.lfWidth / dpiX;
  if (lf.lfHeight) lf.lfHeight = baseDpi * lf.lfHeight / dpiY;

  int oldWidth = 0, oldHeight = 0, newWidth = 0, newHeight = 0;
  if (!Metrics(screen, old, &oldWidth, &oldHeight)) return kScaleNoDc;
  // The scoped handle deletes the font if measuring fails. After release() the caller owns it,
  // even when ScaleWindows goes on to report an abort.
  platform::ScopedFont made(::CreateFontIndirectW(&lf));
  if (!made || !Metrics(screen, made.get(), &newWidth, &newHeight)) return kScaleNoDc;
  *scaledFont = made.release();
  record->horizontal = Ratio(newWidth, oldWidth);
  record->vertical = Ratio(newHeight, oldHeight);
  record->font = *scaledFont;
  // Set on every call, so a callback the caller stored in the record is replaced.
  record->callback = &AskOwner;
  return ScaleWindows(window, flags, record);
}

int ScaleDialogToFont(HWND window, int baseDpi, int flags, HFONT font, ScaleRecord* record) {
  if (!window || baseDpi <= 0 || !font || !record) return kScaleBadArguments;
  CClientDC screen(nullptr);
  if (!screen.GetSafeHdc()) return kScaleNoDc;
  int dpiX = 0, dpiY = 0;
  ScreenDpi(screen, &dpiX, &dpiY);
  if (dpiX == baseDpi && dpiY == baseDpi && !(flags & kScaleAtBaseDpi)) return kScaleNothingToDo;

  HFONT own = nullptr;
  LOGFONTW lf = {};
  if (!WindowLogFont(window, &own, &lf)) return kScaleNoFont;
  int oldWidth = 0, oldHeight = 0, newWidth = 0, newHeight = 0;
  if (!Metrics(screen, own, &oldWidth, &oldHeight) || !Metrics(screen, font, &newWidth, &newHeight))
    return kScaleNoDc;
  record->horizontal = Ratio(newWidth, oldWidth);
  record->vertical = Ratio(newHeight, oldHeight);
  record->font = font;
  record->callback = &AskOwner;
  return ScaleWindows(window, flags, record);
}

CScaleDialog::CScaleDialog() : record_{this, nullptr, 1.0, nullptr, 1.0} {}

CScaleDialog::~CScaleDialog() {
  DeleteScaledFont();
}

int CScaleDialog::GetScaleFlags(HWND, HWND, void*) {
  return 31;
}

void CScaleDialog::DeleteScaledFont() {
  scaledFont_.reset();
  // The record only borrows the handle, so it is cleared together with the font.
  record_.font = nullptr;
}

int CScaleDialog::ScaleFrame(HWND frame) {
  DeleteScaledFont();
  scaling_ = frame;
  // Stays null when the scaler stops before making a font, which leaves scaledFont_ empty.
  HFONT made = nullptr;
  lastResult_ = ScaleDialogToDpi(frame, &made, baseDpi_, flags_, &record_);
  scaledFont_.reset(made);
  scaling_ = nullptr;
  return lastResult_;
}

int CScaleDialog::ScalePage(HWND page) {
  scaling_ = page;
  // Without a frame font, as after a ScaleFrame that found nothing to do, this returns
  // kScaleBadArguments and leaves the page as it is, because the font is checked before the DPI.
  lastResult_ = ScaleDialogToFont(page, baseDpi_, flags_, scaledFont_.get(), &record_);
  scaling_ = nullptr;
  return lastResult_;
}
