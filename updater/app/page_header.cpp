/*
 * Paints the white header strip with its picture and bold title on a page, and passes windows to
 * the language object for translation. PaintPage owns the WM_PAINT device context and hands it to
 * PaintPageHeader, which takes its position from the header control, so moving that control in the
 * template moves the whole strip. Without the control or a device context nothing is drawn.
 */
#include "page_header.h"

#include "app_resource.h"
#include "gdi.h"
#include "scoped_handle.h"
#include "vqlang.h"
#include "wnd.h"

void PaintPageHeader(CWnd* page, HDC hdc, UINT titleId) {
  HWND header = page ? page->GetDlgItem(IDC_PAGE_HEADER) : nullptr;
  if (!header || !hdc) return;
  RECT r;
  ::GetWindowRect(header, &r);
  ::MapWindowPoints(nullptr, page->GetSafeHwnd(), reinterpret_cast<POINT*>(&r), 2);
  CDC dc(hdc);
  platform::ScopedSaveDc saved(hdc);

  dc.SelectObject(GetStockObject(WHITE_BRUSH));
  dc.SelectObject(GetStockObject(WHITE_PEN));
  dc.Rectangle(r);

  platform::ScopedBitmap picture(static_cast<HBITMAP>(
      LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDB_BITMAP_HEADER_PIC), IMAGE_BITMAP,
                 0, 0, LR_DEFAULTCOLOR)));
  if (picture) {
    BITMAP info = {};
    GetObjectW(picture.get(), sizeof(info), &info);
    platform::ScopedMemoryDc memory(CreateCompatibleDC(hdc));
    if (memory) {
      platform::ScopedSelectObject select(memory.get(), picture.get());
      // The left edge sits 60 pixels in from the strip's right edge whatever the bitmap's width,
      // so a picture wider than that runs past the strip.
      dc.BitBlt(r.right - 60, r.top + 9, info.bmWidth, info.bmHeight, memory.get(), 0, 0, SRCCOPY);
    }
  }

  LOGFONTW lf = {};
  HFONT base = g_pLangMain ? g_pLangMain->GetDefaultFont() : nullptr;
  // Without a language object, or when its font cannot be read, the stock GUI font supplies the
  // face and the remaining attributes.
  if (!base || !GetObjectW(base, sizeof(lf), &lf))
    GetObjectW(GetStockObject(DEFAULT_GUI_FONT), sizeof(lf), &lf);
  lf.lfHeight = 14;
  lf.lfWidth = 0;
  lf.lfWeight = FW_BOLD;
  platform::ScopedFont font(CreateFontIndirectW(&lf));
  platform::ScopedSelectObject selectFont(hdc, font.get());
  dc.SetBkMode(TRANSPARENT);
  RECT text = {r.left + 18, r.top + 19, r.right, r.bottom};
  const std::wstring title = LangString(titleId);
  dc.DrawText(title.c_str(), static_cast<int>(title.size()), &text, DT_LEFT | DT_WORDBREAK);
}

void PaintPage(CWnd* page, UINT titleId) {
  CPaintDC dc(page->GetSafeHwnd());
  PaintPageHeader(page, dc, titleId);
}

int TranslateWindow(CWnd* window) {
  return g_pLangMain && window ? g_pLangMain->ApplyDialog(nullptr, window) : 0;
}
