// Shows the sample skin on screen: the quit dialog with its mark-up text, a prompt with
// its skin children, an information balloon drawn from its mark-up, and the details
// tooltip. "--seconds N" keeps them up that long (for a look or a screenshot); without
// it everything is made, painted once and closed (a smoke test).
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <memory>
#include <string>

#include "dui_draw.h"
#include "gdi.h"
#include "shp_item.h"
#include "skin_dialog.h"
#include "skin_res.h"
#include "tooltip.h"

using namespace VQGUI;

namespace {

// Puts up a modeless prompt, a tooltip and a balloon, then runs the quit dialog modally. The
// dialog's message loop also serves the other windows, so they paint and take the mouse until a
// timer, a button or closing the dialog ends it. The skin has to be loaded before the windows are
// made, since their texts, images and mark-up come from it. The dialogs share a double-buffered
// paint routine, while the balloon measures its text first and derives its window size and shape
// from that.
int g_seconds = 0;
// OnTimer does not look at the id, so a second timer on the quit dialog would close it too.
const UINT_PTR kCloseTimer = 7;

// Paints like the tray's mark-up dialogs: background, drawing items, the tree, once into
// a memory DC; hands the mouse to the tree.
template <class T>
class MarkupDialog : public SkinDialogImpl<T> {
 public:
  // Stays without a root in the prompt, which parses no mark-up; OnMouse checks for that.
  ShpTree tree;

  BEGIN_MSG_MAP(MarkupDialog)
  MESSAGE_HANDLER(WM_PAINT, OnPaint)
  MESSAGE_HANDLER(WM_ERASEBKGND, OnErase)
  MESSAGE_HANDLER(WM_MOUSEMOVE, OnMouse)
  MESSAGE_HANDLER(WM_LBUTTONDOWN, OnMouse)
  MESSAGE_HANDLER(WM_LBUTTONUP, OnMouse)
  CHAIN_MSG_MAP(SkinDialogImpl<T>)
  END_MSG_MAP()

 protected:
  // Called first in OnPaint, so whatever an override draws lies beneath the drawing items and the
  // tree.
  virtual void PaintBackground(HDC dc, const RECT& client) {
    FillSolidRect(dc, client, ::GetSysColor(COLOR_BTNFACE));
  }

 private:
  LRESULT OnPaint(UINT, WPARAM, LPARAM, BOOL&) {
    CPaintDC paint(this->hwnd_);
    RECT client = this->GetClientRect();
    platform::ScopedMemoryDc memory(::CreateCompatibleDC(paint));
    // Made from the paint DC, not the memory DC: a new memory DC holds a monochrome bitmap, and a
    // canvas compatible with it would lose the colours.
    platform::ScopedBitmap canvas(::CreateCompatibleBitmap(paint, client.right, client.bottom));
    // Kept to be selected back at the end, because a bitmap cannot be deleted while a DC still
    // holds it.
    HGDIOBJ old = ::SelectObject(memory.get(), canvas.get());
    ::SelectObject(memory.get(), this->GetFont());
    PaintBackground(memory.get(), client);
    this->ChildList().DrawItems(memory.get());
    DrawShpTree(memory.get(), tree.root.get(), client, nullptr);
    ::BitBlt(paint, 0, 0, client.right, client.bottom, memory.get(), 0, 0, SRCCOPY);
    ::SelectObject(memory.get(), old);
    return 0;
  }
  // Claims the background is erased. OnPaint covers the whole client area in one copy, so a
  // separate erase would just flicker.
  LRESULT OnErase(UINT, WPARAM, LPARAM, BOOL&) { return 1; }
  LRESULT OnMouse(UINT msg, WPARAM, LPARAM lp, BOOL&) {
    if (tree.root) {
      // Uses the dialog's font, as OnPaint does, so that text measured here matches what was
      // drawn.
      CClientDC dc(this->hwnd_);
      ::SelectObject(dc, this->GetFont());
      // The casts keep the sign: a coordinate of 0xFFFF arrives as -1 instead of 65535.
      DispatchShpMouseEvent(tree.root.get(), dc, msg, static_cast<short>(LOWORD(lp)),
                            static_cast<short>(HIWORD(lp)));
    }
    return 0;
  }
};

class QuitDialog : public MarkupDialog<QuitDialog> {
 public:
  BEGIN_MSG_MAP(QuitDialog)
  MESSAGE_HANDLER(WM_INITDIALOG, OnInit)
  MESSAGE_HANDLER(WM_TIMER, OnTimer)
  COMMAND_RANGE_HANDLER(1001, 1002, OnButton)
  MESSAGE_HANDLER(WM_CLOSE, OnClose)
  CHAIN_MSG_MAP(MarkupDialog<QuitDialog>)
  END_MSG_MAP()

 private:
  LRESULT OnInit(UINT, WPARAM, LPARAM, BOOL&) {
    ParseShpMarkup(tree, GetSkinString(L"IDS_QUIT_NWAL_INFO"));
    SetWindowPos(nullptr, 20, 40, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    // With 5 seconds asked for, the timer runs 5000 ms; zero or a negative number falls back to
    // 300 ms.
    SetTimer(kCloseTimer, g_seconds > 0 ? static_cast<UINT>(g_seconds) * 1000 : 300);
    return TRUE;
  }
  LRESULT OnTimer(UINT, WPARAM, LPARAM, BOOL&) {
    EndDialog(1002);
    return 0;
  }
  LRESULT OnButton(WORD, WORD id, HWND, BOOL&) {
    // The id becomes DoModal's result. 1002 makes the program exit with 0, and 1001 with 1.
    EndDialog(id);
    return 0;
  }
  LRESULT OnClose(UINT, WPARAM, LPARAM, BOOL&) {
    EndDialog(1002);
    return 0;
  }
};

// The prompt's skin children with a simple frame from the skin's pieces.
class PromptDialog : public MarkupDialog<PromptDialog> {
 protected:
  void PaintBackground(HDC dc, const RECT& client) override {
    FillSolidRect(dc, client, RGB(240, 240, 240));
    platform::ScopedBitmap left = GetSkinBitmap(L"IDB_LEFT_TITLE_BAR_FRAME");
    platform::ScopedBitmap bar = GetSkinBitmap(L"IDB_TITLE_BAR");
    platform::ScopedBitmap right = GetSkinBitmap(L"IDB_RIGHT_TITLE_BAR_FRAME");
    platform::ScopedBitmap title = GetSkinBitmap(L"IDB_BMP_POP_TITLE_DANGER");
    StretchBitmapInto(left.get(), dc, RECT{0, 0, 4, 28});
    // The end pieces keep their 4-pixel width and the bar is stretched between them: a client 458
    // wide gives it 4 to 454.
    StretchBitmapInto(bar.get(), dc, RECT{4, 0, client.right - 4, 28});
    StretchBitmapInto(right.get(), dc, RECT{client.right - 4, 0, client.right, 28});
    DrawBitmapAt(title.get(), dc, 0, 28);
    std::wstring caption = GetWindowText();
    platform::ScopedFont bold(CreateSkinFont(L"\u5B8B\u4F53,GB2312_CHARSET,-13,0,700,0"));
    DrawTextInColor(RGB(255, 255, 255), dc, bold.get(), RECT{8, 0, client.right, 28}, caption,
                    DT_SINGLELINE | DT_VCENTER);
    // The right and bottom edges, 443 and 239, are the ones the sample skin test expects the
    // prompt's controls and client area to clear.
    Draw3dFrame(dc, RECT{15, 105, 443, 239}, RGB(190, 148, 138), RGB(190, 148, 138));
    DrawTextInColor(RGB(0, 0, 0), dc, GetFont(), RECT{20, 110, 440, 130},
                    L"\u6A21\u5757\u540D            \u53EF\u4FE1\u8BA4\u8BC1            "
                    L"\u64CD  \u4F5C",
                    DT_SINGLELINE);
  }
};

// A balloon: title band, black frame, and its mark-up.
class Balloon : public CWindowImpl<Balloon> {
 public:
  DECLARE_WND_CLASS(L"K_TOOLTIP_EX")
  ShpTree tree;
  platform::ScopedBitmap band;
  // Height of the body text alone. The window adds 84 to it and the rounded body 70.
  int height = 0;

  BEGIN_MSG_MAP(Balloon)
  MESSAGE_HANDLER(WM_PAINT, OnPaint)
  MESSAGE_HANDLER(WM_MOUSEMOVE, OnMouse)
  END_MSG_MAP()

  bool Make() {
    ParseShpMarkup(tree, GetSkinString(L"IDS_TT_TEXT"));
    if (!tree.root) return false;
    wchar_t text[512];
    // _snwprintf writes no terminator when the output fills the limit, hence 511 and the zero set
    // by hand. The format must take exactly two strings.
    _snwprintf(text, 511, GetSkinString(L"IDS_TT_ARP_FMT").c_str(), L"192.168.1.23", L"ARP");
    text[511] = 0;
    // The ids used from here on must be in the mark-up, as the found items are used directly.
    FindShpItem(tree.root.get(), L"text_info_id")->SetText(text);
    FindShpItem(tree.root.get(), L"tt_title_id")->SetText(GetSkinString(L"IDS_TT_ARP_TITLE"));
    FindShpItem(tree.root.get(), L"tt_info_hl_id")->SetText(GetSkinString(L"IDS_TT_INFO"));
    static_cast<shp_bmp_item*>(FindShpItem(tree.root.get(), L"tt_info_bmp_id"))
        ->SetBitmap(GetSkinBitmap(L"IDB_TT_INFO"));
    static_cast<shp_btn_item*>(FindShpItem(tree.root.get(), L"tt_close_id"))
        ->SetImage(shp_btn_item::kNormal, shp_btn_item::kMiddle,
                   GetSkinBitmap(L"IDB_TT_CLOSE_GREEN"));
    band = GetSkinBitmap(L"IDB_TT_BG_GREEN");
    // Lay out once to learn the text's height (off screen).
    {
      CClientDC screen(nullptr);
      platform::ScopedMemoryDc measure(::CreateCompatibleDC(screen));
      platform::ScopedBitmap canvas(::CreateCompatibleBitmap(screen, 270, 400));
      HGDIOBJ old = ::SelectObject(measure.get(), canvas.get());
      // Drawn for its side effect: the layout gives the items their rectangles. The canvas is
      // thrown away.
      DrawShpTree(measure.get(), tree.root.get(), RECT{0, 0, 270, 400}, nullptr);
      ::SelectObject(measure.get(), old);
    }
    RECT body = FindShpItem(tree.root.get(), L"text_info_id")->GetRect();
    height = body.bottom - body.top;
    // The measuring pass used a rectangle 400 high; OnPaint works with the real client area.
    ResetShpLayout(tree.root.get());
    int cx = GetSystemMetrics(SM_CXSCREEN), cy = GetSystemMetrics(SM_CYSCREEN);
    // Always 270 wide and height + 84 high. On a 1920 by 1080 screen with a text 40 high, this is
    // 1620, 900 to 1890, 1024.
    RECT r = {cx - 300, cy - height - 140, cx - 30, cy - 56};
    if (!Create(nullptr, &r, L"", WS_POPUP, WS_EX_TOOLWINDOW | WS_EX_TOPMOST)) return false;
    HRGN shape = ::CreateRoundRectRgn(0, 0, 271, height + 70, 8, 10);
    // The pointer's base lies at height + 69, one row inside the body, so the joined regions leave
    // no gap. Its tip reaches the window's bottom at height + 84.
    POINT tip[3] = {{215, height + 84}, {215, height + 69}, {200, height + 69}};
    // Combining copies this region into the shape, so it can be freed at the end of the scope,
    // unlike the shape itself.
    platform::ScopedRegion pointer(::CreatePolygonRgn(tip, 3, WINDING));
    ::CombineRgn(shape, shape, pointer.get(), RGN_OR);
    ::SetWindowRgn(hwnd_, shape, FALSE);  // the window owns the region now
    ShowWindow(SW_SHOWNOACTIVATE);
    return true;
  }

 private:
  LRESULT OnPaint(UINT, WPARAM, LPARAM, BOOL&) {
    CPaintDC paint(hwnd_);
    RECT client = GetClientRect();
    FillSolidRect(paint, client, RGB(255, 255, 255));
    StretchBitmapInto(band.get(), paint, RECT{0, 0, 270, 20});
    // GetWindowRgn copies into an existing region, so an empty one is made first.
    platform::ScopedRegion frame(::CreateRectRgn(0, 0, 0, 0));
    ::GetWindowRgn(hwnd_, frame.get());
    platform::ScopedBrush black(::CreateSolidBrush(RGB(0, 0, 0)));
    // The outline follows the tree, so that no item paints over it.
    DrawShpTree(paint, tree.root.get(), client, nullptr);
    ::FrameRgn(paint, frame.get(), black.get(), 1, 1);
    return 0;
  }
  LRESULT OnMouse(UINT msg, WPARAM, LPARAM lp, BOOL&) {
    CClientDC dc(hwnd_);
    DispatchShpMouseEvent(tree.root.get(), dc, msg, static_cast<short>(LOWORD(lp)),
                          static_cast<short>(HIWORD(lp)));
    return 0;
  }
};

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR commandLine, int) {
  // The option is 9 characters long, so s + 9 is the text after it. "--seconds 5" gives 5; without
  // a number it gives 0, the short run.
  if (const wchar_t* s = std::wcsstr(commandLine, L"--seconds")) g_seconds = _wtoi(s + 9);
  if (!skinres::CreateInstance()) return 2;

  auto prompt = std::make_unique<PromptDialog>();
  HWND promptWindow = prompt->Create(nullptr);
  if (!promptWindow) return 4;
  ::SetWindowPos(promptWindow, HWND_TOPMOST, 450, 40, 0, 0, SWP_NOSIZE | SWP_SHOWWINDOW);
  if (SkinWindow* box = prompt->GetChild(L"IDN_CHECK_REMEBER_SETTING"))
    box->SendMessage(BM_SETCHECK, BST_CHECKED);

  pptooltip::CPPToolTip tip;
  tip.Create(promptWindow);
  tip.SetBorder(RGB(0, 0, 0));
  tip.SetColorBk(RGB(255, 255, 255));
  // Together with the 1-pixel border this makes the window 32 pixels wider and higher than its
  // content.
  tip.SetMargins(15);
  // Not a hard limit for tables: the 200-pixel value cells beside the label column can push the
  // tip past 250.
  tip.SetMaxTipWidth(250);
  tip.SetShowDelay(0);
  tip.ShowHelpTooltip(
      // Beside the prompt: under Wine without a window manager, a tip over another
      // top-level window is not drawn where they overlap.
      POINT{970, 180},
      // The tray's form: rows are not closed.
      L"<table><tr><td>\u8FDB\u7A0BID:</td><td>2816</td>"
      L"<tr><td>\u7A0B\u5E8F\u8DEF\u5F84\uFF1A</td><td width=\"200\">C:\\Program Files\\"
      L"\u804A\u5929\u5DE5\u5177\\chat.exe</td>"
      L"<tr><td>\u7F51\u7EDC\u534F\u8BAE\uFF1A</td><td width=\"200\">TCP</td>"
      L"<tr><td>\u672C\u5730\u7AEF\u53E3\uFF1A</td><td width=\"200\">5190</td>"
      L"<tr><td>\u8FDC\u7A0B\u5730\u5740\uFF1A</td><td width=\"200\">203.0.113.7</td>"
      L"<tr><td>\u8FDC\u7A0B\u7AEF\u53E3\uFF1A</td><td width=\"200\">443</td></table>"
      L"<bmp skinres=\"IDB_TT_INFO\">");

  // Lives on this stack frame, so it outlasts the modal loop below that delivers its messages.
  Balloon balloon;
  if (!balloon.Make()) return 3;

  QuitDialog quit;
  INT_PTR result = quit.DoModal(nullptr);
  std::printf("quit dialog: %d\n", static_cast<int>(result));

  tip.HideTooltip();
  ::DestroyWindow(promptWindow);
  // Freed after its window is destroyed, because destroying the window still sends messages to
  // this object.
  prompt.reset();
  skinres::DestroyInstance();
  return result == 1002 ? 0 : 1;
}
