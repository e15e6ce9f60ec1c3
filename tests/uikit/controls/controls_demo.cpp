// Shows every control of the updater's kit with Chinese text in one window, for a person
// to look at (--hold seconds keeps it on the screen and prints where each control is),
// and checks that each one painted something (the default, as a test).
#include <windows.h>
#include <commctrl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "label.h"
#include "scale_dialog.h"
#include "scoped_handle.h"
#include "tag_analysis.h"
#include "tag_text_list.h"
#include "tag_text_view.h"
#include "text_progress.h"
#include "waiting_bar.h"
#include "wnd.h"

namespace {

// main creates the parent window hidden, adds the controls, puts them in fixed states and then
// shows it. In the test mode no message loop runs, so those states come from direct calls and sent
// messages, and Painted forces the drawing before it reads pixels back. With --hold a loop runs
// until the deadline and also delivers timer ticks and posted messages. Three panels set a dialog
// at two font sizes beside one that the scaler has shrunk. The exit code is 0 on success, 1 when
// the scaling or a control failed, and 2 when the parent window could not be made.
LOGFONTW SongFont(int height, bool underline = false) {
  LOGFONTW lf = {};
  lf.lfHeight = height;
  lf.lfWeight = FW_NORMAL;
  lf.lfCharSet = DEFAULT_CHARSET;
  lf.lfUnderline = underline ? TRUE : FALSE;
  wcscpy(lf.lfFaceName, L"\u5B8B\u4F53");  // 宋体
  return lf;
}

// A window that owns one tag-text view and draws it, as the tray's prompt does.
class CViewHost : public CWindowImpl<CViewHost>, public IKTagViewHost {
 public:
  DECLARE_WND_CLASS_EX(L"RivloDemoViewHost", CS_HREDRAW | CS_VREDRAW, COLOR_WINDOW)
  CTagTextView* view = nullptr;

  ~CViewHost() override {
    if (view) {
      view->Clear();
      view->Release();
    }
  }
  // Needs the window to exist, because the layout width comes from its client area: 8 pixels stay
  // free on both sides, so a client 348 wide gives bounds from 8 to 340. The layout is done last,
  // once fonts and text are in the view.
  void Fill(const wchar_t* markup) {
    view = CTagTextView::Create(this);
    view->SetTextFont(SongFont(-12));
    view->SetLinkFont(SongFont(-12, true));
    view->SetLinkHoverColor(0x0000FF);
    CTagAnalysis::Parse(-1, view, markup);
    RECT client = GetClientRect();
    RECT bounds = {8, 6, client.right - 8, 8};
    POINT next;
    view->Layout(8, 6, &next, &bounds);
  }

  BEGIN_MSG_MAP(CViewHost)
  MESSAGE_HANDLER(WM_PAINT, OnPaint)
  MESSAGE_RANGE_HANDLER(WM_MOUSEMOVE, WM_MOUSEMOVE, OnMouse)
  END_MSG_MAP()

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    *out = nullptr;
    if (!IsEqualIID(iid, IID_IUnknown) && !IsEqualIID(iid, IID_IKEventNotify)) return E_NOINTERFACE;
    *out = static_cast<IKEventNotify*>(this);
    return S_OK;
  }
  // The counts are constants because the host is a local variable of main: its scope ends its
  // life, and a Release from the view must not delete it.
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE OnEvent(void*, KEvent* e) override {
    if (e) e->handled = 1;
    return S_OK;
  }
  // A change in the view becomes an invalid area of this window, so drawing still goes through
  // OnPaint. With now set, UpdateWindow paints before it returns, which works without a message
  // loop. A null rectangle means the whole client area.
  BOOL STDMETHODCALLTYPE InvalidateView(IKObjectContainer*, const RECT* r, BOOL now) override {
    InvalidateRect(r, true);
    if (now) UpdateWindow();
    return TRUE;
  }
  BOOL STDMETHODCALLTYPE ShowTip(int, const char*, POINT, IKVisualObject*) override { return TRUE; }

 private:
  LRESULT OnPaint(UINT, WPARAM, LPARAM, BOOL&) {
    PAINTSTRUCT ps;
    // Called even when there is no view yet, because BeginPaint validates the window; without it
    // Windows would keep sending WM_PAINT.
    HDC dc = BeginPaint(hwnd_, &ps);
    if (view) view->Draw(dc, &ps.rcPaint);
    EndPaint(hwnd_, &ps);
    return 0;
  }
  LRESULT OnMouse(UINT, WPARAM wp, LPARAM lp, BOOL&) {
    // The casts to short keep the sign: with the mouse captured, a point one pixel left of the
    // window arrives as 0xFFFF and must become -1, not 65535.
    KEvent e = {kEventMouseMove,
                0,
                0,
                0,
                static_cast<short>(LOWORD(lp)),
                static_cast<short>(HIWORD(lp)),
                static_cast<int32_t>(wp)};
    if (view) view->DispatchEvent(&e);
    return 0;
  }
};

class CDemoWindow : public CWindowImpl<CDemoWindow> {
 public:
  DECLARE_WND_CLASS_EX(L"RivloControlsDemo", CS_HREDRAW | CS_VREDRAW, COLOR_BTNFACE)
  BEGIN_MSG_MAP(CDemoWindow)
  REFLECT_NOTIFICATIONS()
  END_MSG_MAP()
};

INT_PTR CALLBACK PanelProc(HWND, UINT, WPARAM, LPARAM) {
  return FALSE;
}

// A page-like panel in 宋体 with a title, a text and a button. At 12 points it is what a
// 96-DPI screen makes of the page; at 15 points (a font of height -20, and the layout
// grown with it) what a 120-DPI screen makes of the same 12-point page.
HWND MakePanel(HWND parent, int x, int y, const wchar_t* caption, WORD points) {
  // The template is a run of WORDs, the fixed header first and the variable part behind it. The
  // header is filled in before the insert, since that can move the buffer and leave d dangling;
  // the create call asks for data() again.
  std::vector<WORD> t(sizeof(DLGTEMPLATE) / sizeof(WORD), 0);
  auto* d = reinterpret_cast<DLGTEMPLATE*>(t.data());
  d->style = WS_CHILD | WS_VISIBLE | WS_BORDER | DS_SETFONT;
  d->cx = 10;
  d->cy = 10;
  // Three zeros stand for no menu, the standard dialog class and an empty title. DS_SETFONT then
  // requires the point size and the face name with its NUL.
  t.insert(t.end(), {0, 0, 0, points, 0x5B8B, 0x4F53, 0});
  HWND panel = CreateDialogIndirectParamW(nullptr, reinterpret_cast<DLGTEMPLATE*>(t.data()), parent,
                                          PanelProc, 0);
  // The layout grows with the font in whole pixels: at 15 points a width of 230 becomes 3450 / 12
  // = 287, and at 12 points it stays 230. This pixel size replaces the template's 10 by 10, which
  // is in dialog units and depends on the font.
  auto grown = [points](LONG v) { return static_cast<int>(v * points / 12); };
  SetWindowPos(panel, nullptr, x, y, grown(230), grown(120), SWP_NOZORDER | SWP_NOACTIVATE);
  HFONT font = reinterpret_cast<HFONT>(SendMessageW(panel, WM_GETFONT, 0, 0));
  struct Child {
    const wchar_t* cls;
    const wchar_t* text;
    RECT r;
  } children[] = {
      {L"STATIC", caption, {10, 8, 220, 30}},
      {L"STATIC", L"\u8FDE\u63A5\u65B9\u5F0F\uFF1A\u5C40\u57DF\u7F51", {10, 38, 220, 60}},
      {L"BUTTON", L"\u4E0B\u4E00\u6B65(&N)", {120, 76, 220, 108}},
  };
  for (const Child& c : children) {
    HWND w = CreateWindowExW(0, c.cls, c.text, WS_CHILD | WS_VISIBLE, grown(c.r.left),
                             grown(c.r.top), grown(c.r.right - c.r.left),
                             grown(c.r.bottom - c.r.top), panel, nullptr, nullptr, nullptr);
    SendMessageW(w, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
  }
  return panel;
}

struct Shown {
  const char* name;
  HWND window;
};

// Something other than the face colour was painted in the window.
bool Painted(HWND w) {
  RedrawWindow(w, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
  RECT r;
  GetClientRect(w, &r);
  HDC dc = GetDC(w);
  COLORREF face = GetSysColor(COLOR_BTNFACE), window = GetSysColor(COLOR_WINDOW);
  int other = 0;
  for (int y = 0; y < r.bottom; y += 2)
    for (int x = 0; x < r.right; x += 2) {
      // Samples every second pixel in both directions, which keeps the number of slow GetPixel
      // calls down. CLR_INVALID comes back for a point outside the clipping region and must not
      // count as paint.
      COLORREF c = GetPixel(dc, x, y);
      if (c != face && c != window && c != CLR_INVALID) ++other;
    }
  ReleaseDC(w, dc);
  return other > 10;
}

}  // namespace

int main(int argc, char** argv) {
  int hold = 0;
  bool tip = false;  // --tip: the cursor rests on a link of the list, so its tip shows
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--hold") == 0 && i + 1 < argc) hold = std::atoi(argv[i + 1]);
    if (std::strcmp(argv[i], "--tip") == 0) tip = true;
  }
  INITCOMMONCONTROLSEX icc = {sizeof(icc), ICC_WIN95_CLASSES};
  InitCommonControlsEx(&icc);

  CDemoWindow main;
  RECT frame = {0, 0, 800, 470};
  DWORD style = hold ? WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU : WS_POPUP;
  AdjustWindowRect(&frame, style, FALSE);
  // A frame makes AdjustWindowRect push left and top below zero. The shift undoes that and puts
  // the outer corner at 20, 20: a left of -3, for instance, moves by 23.
  OffsetRect(&frame, 20 - frame.left, 20 - frame.top);
  if (!main.Create(nullptr, &frame, L"\u5347\u7EA7\u7A0B\u5E8F\u63A7\u4EF6", style)) return 2;

  // The update page's report rows.
  CTagTextList list;
  RECT lr = {10, 10, 360, 200};
  list.Create(WS_CHILD | WS_VISIBLE | WS_VSCROLL | WS_BORDER | LBS_NOINTEGRALHEIGHT, lr, main,
              1070);
  list.SetRowFont(SongFont(-12));
  list.SetBackgroundColor(0xFFE1CC);
  list.SetHandCursor(LoadCursorW(nullptr, IDC_HAND));
  HIMAGELIST images = ImageList_Create(16, 16, ILC_COLOR32 | ILC_MASK, 3, 0);
  ImageList_AddIcon(images, LoadIconW(nullptr, IDI_INFORMATION));
  ImageList_AddIcon(images, LoadIconW(nullptr, IDI_WARNING));
  list.SetImageList(images);
  list.AddTagText(L"\u6B63\u5728\u8FDE\u63A5\u5347\u7EA7\u670D\u52A1\u5668\u2026\u2026", 0,
                  0x1000000);
  list.AddTagText(
      L"\u5DF2\u4E0B\u8F7D 12 \u4E2A\u6587\u4EF6\uFF0C\u5171 3.2 MB<LB>"
      L"\u5347\u7EA7\u5B8C\u6210\uFF0C\u8BF7\u91CD\u65B0\u542F\u52A8\u8BA1\u7B97\u673A",
      0, 0x1000000);
  // This row has to stay at index 2 with its link as the second run, since --tip looks both up by
  // these numbers further down.
  list.AddTagText(
      L"\u66F4\u65B0\u5185\u5BB9\uFF1A<CHF 0xC05000><TIP \u6253\u5F00\u8BE6\u60C5>"
      L"<LINK http://update.example/readme>\u67E5\u770B\u66F4\u65B0\u8BF4\u660E<>",
      0, 0x1000000);
  list.AddTagText(
      L"\u4EE5\u4E0B\u6587\u4EF6\u5728\u4F7F\u7528\u4E2D\uFF0C\u5C06\u5728\u91CD"
      L"\u65B0\u542F\u52A8\u540E\u66FF\u6362\uFF1Anwaltray.exe\u3001ndisgate.sys\u3001"
      L"statcc.dll",
      1, 0x0000A0);

  // A view in its own host, as in the tray's prompt.
  CViewHost view;
  RECT vr = {380, 10, 730, 110};
  view.Create(main, &vr, nullptr, WS_CHILD | WS_VISIBLE | WS_BORDER);
  view.Fill(
      L"\u7A0B\u5E8F <CHF 0x008000>nwaltray.exe<> \u8BD5\u56FE\u8BBF\u95EE\u7F51\u7EDC"
      L"\uFF0C\u6A21\u5757\uFF1A<LINK c:\\program files\\rivlo\\lumo.dll>Lumo.dll<>"
      L"<LB 4>\u8DEF\u5F84\uFF1AC:\\Program Files\\Rivlo\\nwaltray.exe");

  // Labels.
  HWND labelWnd = CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE, 380, 122, 10, 10, main,
                                  reinterpret_cast<HMENU>(1100), nullptr, nullptr);
  CKLabel label;
  label.SubclassWindow(labelWnd);
  label.SetTextAndFit(L"\u5F53\u524D\u7248\u672C\uFF1A2.0.1 (2009-01-01)");
  HWND linkLabelWnd = CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE, 380, 146, 10, 10,
                                      main, reinterpret_cast<HMENU>(1101), nullptr, nullptr);
  CKLabel linkLabel;
  linkLabel.SubclassWindow(linkLabelWnd);
  linkLabel.SetLinkStyle();
  linkLabel.SetTextAndFit(L"\u8BBE\u7F6E\u4EE3\u7406\u670D\u52A1\u5668");
  HWND hoverLabelWnd = CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE, 530, 146, 10, 10,
                                       main, reinterpret_cast<HMENU>(1102), nullptr, nullptr);
  CKLabel hoverLabel;
  hoverLabel.SubclassWindow(hoverLabelWnd);
  hoverLabel.SetLinkStyle();
  hoverLabel.SetTextAndFit(L"\u8BBE\u7F6E\u4EE3\u7406\uFF08\u60AC\u505C\uFF09");
  // There is one cursor, and --tip needs it over the list. The move is sent rather than posted, so
  // the label takes its hover look without a message loop.
  if (!tip) {
    POINT over = {3, 3};
    ClientToScreen(hoverLabel, &over);
    SetCursorPos(over.x, over.y);
    hoverLabel.SendMessage(WM_MOUSEMOVE, 0, MAKELPARAM(3, 3));
  }
  HWND failureLinkWnd =
      CreateWindowExW(0, L"STATIC", L"\u67E5\u770B\u5931\u8D25\u539F\u56E0", WS_CHILD | WS_VISIBLE,
                      380, 172, 200, 20, main, reinterpret_cast<HMENU>(1103), nullptr, nullptr);
  CHyperlinkStatic failureLink;
  failureLink.SubclassWindow(failureLinkWnd);
  failureLink.SetNotify(main, 1631);

  // Progress bars and the waiting bar.
  CTextProgressCtrl percent, texted;
  RECT p1 = {10, 214, 360, 236}, p2 = {10, 244, 360, 266};
  percent.Create(WS_CHILD | WS_VISIBLE, p1, main, 1200);
  texted.Create(WS_CHILD | WS_VISIBLE, p2, main, 1201);
  percent.SetPos(37);
  texted.SetWindowText(L"\u6B63\u5728\u4E0B\u8F7D signs.dat\uFF08\u5171 62%\uFF09");
  texted.SetPos(62);
  CKWaitingBar waiting;
  RECT wr = {10, 280, 212, 300};
  waiting.Create(wr, main);
  // Four ticks by hand move the lit block from index 0 to 4, so the picture differs from the
  // initial state even when no loop delivers real timer messages.
  for (int i = 0; i < 4; ++i) waiting.SendMessage(WM_TIMER, CKWaitingBar::kTimer);
  waiting.Start();

  // Dialog scaling: the page as a 96-DPI screen makes it, as a 120-DPI screen makes it, and
  // the 120-DPI one scaled back to the look it has at 96 DPI, window and children.
  HWND plain = MakePanel(main, 10, 310, L"96 DPI\uFF1A\u4E0D\u7F29\u653E", 12);
  HWND large = MakePanel(main, 250, 310, L"120 DPI\uFF1A\u672A\u7F29\u653E", 15);
  HWND scaled = MakePanel(main, 550, 310, L"120 DPI\uFF1A\u6309\u5B57\u4F53\u7F29\u653E", 15);
  // The override covers this one call, and 0, 0 lifts it again. Taken as 120 DPI, the font of
  // height -20 becomes 96 * -20 / 120 = -16, which is the height of the 12-point panel's font.
  OverrideScreenDpiForTesting(120, 120);
  CScaleDialog scaler;
  int scaleResult = scaler.ScaleFrame(scaled);
  OverrideScreenDpiForTesting(0, 0);

  ShowWindow(main, hold ? SW_SHOW : SW_SHOWNA);
  UpdateWindow(main);
  if (tip) {
    RECT item, run;
    list.GetItemRect(2, &item);
    // The run's rectangle counts from its row, so the row's corner is added, and 10 and 5 more put
    // the point inside the link. SetCursorPos needs screen coordinates but the mouse message needs
    // client ones, hence the second point.
    list.RowView(2)->Runs()[1]->GetRect(&run);
    POINT at = {item.left + run.left + 10, item.top + run.top + 5};
    POINT screen = at;
    ClientToScreen(list, &screen);
    SetCursorPos(screen.x, screen.y);
    list.PostMessage(WM_MOUSEMOVE, 0, MAKELPARAM(at.x, at.y));
  }

  std::vector<Shown> shown = {
      {"tag_text_list", list},       {"tag_text_view", view},          {"label", label},
      {"link_label", linkLabel},     {"link_label_hover", hoverLabel}, {"hyperlink", failureLink},
      {"progress_percent", percent}, {"progress_text", texted},        {"waiting_bar", waiting},
      {"panel_96dpi", plain},        {"panel_120dpi", large},          {"panel_scaled", scaled}};
  int failures = scaleResult == kScaleDone ? 0 : 1;
  if (hold) {
    for (const Shown& s : shown) {
      RECT r;
      GetWindowRect(s.window, &r);
      std::printf("%s %ld %ld %ld %ld\n", s.name, r.left, r.top, r.right - r.left,
                  r.bottom - r.top);
    }
    // Whoever reads the positions through a pipe needs them while the window is still up, and
    // piped output would otherwise wait in the buffer.
    std::fflush(stdout);
    DWORD end = GetTickCount() + static_cast<DWORD>(hold) * 1000;
    CMessageLoop loop;
    while (GetTickCount() < end) {
      loop.PumpMessages();
      // Wakes on input or after 50 ms, so the deadline is checked even when no message arrives.
      MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
    }
  } else {
    for (const Shown& s : shown) {
      if (!Painted(s.window)) {
        std::printf("%s painted nothing\n", s.name);
        ++failures;
      }
    }
  }
  waiting.Stop();
  std::printf("%s\n", failures ? "FAILED" : "ok");
  return failures ? 1 : 0;
}
