// What every wizard page shares: the header strip painted over control 1107 and the
// translation of a window by its class name through the language object.
#pragma once
#include <windows.h>

class CWnd;

// Fills the header control's rectangle white, puts the header picture at its right and
// draws the title (language string `titleId`) in the default font made bold.
void PaintPageHeader(CWnd* page, HDC dc, UINT titleId);

// A page's whole WM_PAINT: the header, on the page's own background.
void PaintPage(CWnd* page, UINT titleId);

// ApplyDialog by the window's class name; 0 without a language object.
int TranslateWindow(CWnd* window);
