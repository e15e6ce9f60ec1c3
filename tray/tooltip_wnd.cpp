/*
 * Finds the tray icon on the screen and shows a topmost, layered balloon that points at it.
 * ShowAtIcon asks the locator for the icon's position, measures the mark-up, shapes and places the
 * window and fades it in. A time-out or a click on an item ends in FadeOut, which hides the window
 * and then tells the owner. Both fades sleep on the calling thread, so that thread handles no
 * posted messages or timers meanwhile. The locator and the fade duration are shared by all
 * balloons.
 */
#include "tooltip_wnd.h"

#include <windowsx.h>
#include <commctrl.h>
#include <shellapi.h>

#include <cwchar>

#include "dui_draw.h"
#include "proc_address.h"
#include "tray_messages.h"

// The toolbar search recognises the icon by this text, so an icon shown with another tip would not
// be found that way.
const wchar_t kTrayTip[] = L"岚石铁闸";

namespace {

int g_fadeDurationMs = 500;
ShellTrayIconLocator g_shellLocator;
// Never null, since SetTrayIconLocator puts the shell locator in its place.
TrayIconLocator* g_locator = &g_shellLocator;

// The layout rectangle of the contents: the balloon's width, its first height.
constexpr RECT kLayoutRect = {0, 0, KToolTipWnd::kWidth, 100};

POINT Centre(const RECT& r) {
  return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}

// --- Shell_NotifyIconGetRect (Windows 7 and later) ------------------------------------

struct IconIdentifier {  // NOTIFYICONIDENTIFIER
  DWORD cbSize;
  HWND hWnd;
  UINT uID;
  GUID guidItem;
};
using GetRectFn = HRESULT(WINAPI*)(const IconIdentifier*, RECT*);

bool IconRectFromShell(HWND trayWindow, POINT* point) {
  HMODULE shell = GetModuleHandleW(L"shell32.dll");
  // Looked up at run time because older systems lack it; the caller then goes on to the toolbar
  // search.
  auto getRect = platform::GetProcAddressAs<GetRectFn>(shell, "Shell_NotifyIconGetRect");
  if (!getRect) return false;
  IconIdentifier identifier = {};
  identifier.cbSize = sizeof identifier;
  // The shell knows the icon by window and id, so this must be the window the icon was added with.
  identifier.hWnd = trayWindow;
  identifier.uID = kTrayIconId;
  RECT r = {};
  // An empty rectangle counts as not found, which lets the next way of searching have its turn.
  if (FAILED(getRect(&identifier, &r)) || IsRectEmpty(&r)) return false;
  *point = Centre(r);
  return true;
}

bool IsWow64() {
  using IsWow64Fn = BOOL(WINAPI*)(HANDLE, BOOL*);
  auto isWow64 =
      platform::GetProcAddressAs<IsWow64Fn>(GetModuleHandleW(L"kernel32.dll"), "IsWow64Process");
  BOOL wow64 = FALSE;
  // Without the function the system is 32-bit; a query that fails counts as "yes", since
  // the search below reads 32-bit records only.
  if (!isWow64) return false;
  return !isWow64(GetCurrentProcess(), &wow64) || wow64;
}

// --- the taskbar's toolbar, read in the shell's process --------------------------------

struct RemoteButton {  // TBBUTTON as a 32-bit process lays it out
  int iBitmap;
  int idCommand;
  BYTE fsState;
  BYTE fsStyle;
  BYTE bReserved[2];
  DWORD dwData;
  DWORD iString;
};
// 4 + 4 + 1 + 1 + 2 + 4 + 4 = 20. Fields wider than in the shell's record would shift iString and
// make the text address wrong.
static_assert(sizeof(RemoteButton) == 20, "the 32-bit button record");

// A block of memory in another process, released with the object. It borrows the process handle,
// which must therefore outlive it; get() is null when the allocation failed.
class RemoteMemory {
 public:
  RemoteMemory(HANDLE process, SIZE_T bytes)
      : process_(process),
        address_(VirtualAllocEx(process, nullptr, bytes, MEM_COMMIT, PAGE_READWRITE)) {}
  ~RemoteMemory() {
    // MEM_RELEASE frees the whole block and requires a size of 0.
    if (address_) VirtualFreeEx(process_, address_, 0, MEM_RELEASE);
  }
  RemoteMemory(const RemoteMemory&) = delete;
  RemoteMemory& operator=(const RemoteMemory&) = delete;
  void* get() const { return address_; }
  void* at(SIZE_T offset) const { return static_cast<BYTE*>(address_) + offset; }

 private:
  HANDLE process_;
  void* address_;
};

HWND FindNotificationToolbar() {
  HWND tray = FindWindowW(L"Shell_TrayWnd", nullptr);
  if (!tray) return nullptr;
  HWND notify = FindWindowExW(tray, nullptr, L"TrayNotifyWnd", nullptr);
  if (!notify) return nullptr;
  OSVERSIONINFOW version = {};
  version.dwOSVersionInfoSize = sizeof version;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  GetVersionExW(&version);
#pragma GCC diagnostic pop
  // From 5.1 on the toolbar sits inside a SysPager window; on 5.0 both tests fail and it is looked
  // for directly under TrayNotifyWnd.
  bool fromXp =
      version.dwMajorVersion > 5 || (version.dwMajorVersion == 5 && version.dwMinorVersion >= 1);
  HWND parent = notify;
  if (fromXp) {
    parent = FindWindowExW(notify, nullptr, L"SysPager", nullptr);
    if (!parent) return nullptr;
  }
  return FindWindowExW(parent, nullptr, L"ToolbarWindow32", nullptr);
}

}  // namespace

// The toolbar fills in its answers at an address in its own process, and these messages are not
// marshalled, so the buffer is allocated there and read back. The point is written only when the
// result is true; false means that no button with the tray's tip was found.
bool IconPointFromToolbar(HWND toolbar, POINT* point) {
  if (!toolbar || !point) return false;
  DWORD processId = 0;
  GetWindowThreadProcessId(toolbar, &processId);
  // All that VirtualAllocEx, ReadProcessMemory and VirtualFreeEx need.
  platform::ScopedKernelHandle process(
      OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ, FALSE, processId));
  if (!process) return false;
  // The button takes bytes 0 to 19, the text area the next 512 and the rectangle the 16 from 532
  // on, 548 in all.
  constexpr SIZE_T kButton = 0, kRect = 20 + 512;  // the text buffer lies between them
  RemoteMemory remote(process.get(), 20 + 512 + 16);
  if (!remote.get()) return false;

  int count = static_cast<int>(SendMessageW(toolbar, TB_BUTTONCOUNT, 0, 0));
  for (int i = 0; i < count; ++i) {
    RemoteButton button = {};
    SendMessageW(toolbar, TB_GETBUTTON, i, reinterpret_cast<LPARAM>(remote.at(kButton)));
    // A button that cannot be read is passed over, so it does not end the search for the others.
    if (!ReadProcessMemory(process.get(), remote.at(kButton), &button, sizeof button, nullptr))
      continue;
    if (button.iString == 0xFFFFFFFFu) continue;
    // A local copy that always ends, whatever the shell's text holds.
    wchar_t text[257] = {};
    // 512 bytes fill text[0] to text[255] and leave the last element for the terminator.
    if (!ReadProcessMemory(process.get(), reinterpret_cast<void*>(button.iString), text, 512,
                           nullptr))
      continue;
    text[256] = 0;
    if (_wcsicmp(text, kTrayTip) != 0) continue;
    RECT r = {};
    // TB_GETRECT takes the button's command id, whereas TB_GETBUTTON above takes its index.
    SendMessageW(toolbar, TB_GETRECT, button.idCommand, reinterpret_cast<LPARAM>(remote.at(kRect)));
    if (ReadProcessMemory(process.get(), remote.at(kRect), &r, sizeof r, nullptr) &&
        !IsRectEmpty(&r)) {
      POINT p = Centre(r);
      // The rectangle is relative to the toolbar's client area, while the balloon is placed in
      // screen coordinates.
      ClientToScreen(toolbar, &p);
      *point = p;
    } else {
      // The icon exists but its rectangle is of no use, so the balloon points at the middle of the
      // toolbar.
      RECT w = {};
      GetWindowRect(toolbar, &w);
      *point = Centre(w);
    }
    return true;
  }
  return false;
}

// A guess for a taskbar at the bottom: with a work area of 1920 by 1040 on a screen 1080 high, the
// point is 1860, 1040 + 40 / 2 = 1060, halfway down the bar.
POINT DefaultTrayIconPoint() {
  RECT work = {};
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  int screenHeight = GetSystemMetrics(SM_CYSCREEN);
  return POINT{work.right - 60, work.bottom + (screenHeight + work.top - work.bottom) / 2};
}

POINT ShellTrayIconLocator::Locate(HWND trayWindow) {
  POINT p;
  if (IconRectFromShell(trayWindow, &p)) return p;
  // A 32-bit process on 64-bit Windows skips the toolbar, because the shell's records there do not
  // have the layout of RemoteButton.
  if (!IsWow64() && IconPointFromToolbar(FindNotificationToolbar(), &p)) return p;
  return DefaultTrayIconPoint();
}

// The locator is borrowed and must live as long as it is set. Null stands for the built-in one in
// both directions, so the result can be passed back to restore the former state.
TrayIconLocator* SetTrayIconLocator(TrayIconLocator* locator) {
  TrayIconLocator* old = g_locator;
  g_locator = locator ? locator : &g_shellLocator;
  return old == &g_shellLocator ? nullptr : old;
}

void KToolTipWnd::SetFadeDuration(int ms) {
  g_fadeDurationMs = ms < 0 ? 0 : ms;
}

// --- KToolTipWnd -------------------------------------------------------------------------

KToolTipWnd::~KToolTipWnd() {
  // The window goes first, since its messages are handled by this object and its tree.
  if (IsWindow()) DestroyWindow();
  VQGUI::DeleteShpTree(tree_);
}

void KToolTipWnd::SetMarkup(const std::wstring& markup) {
  VQGUI::DeleteShpTree(tree_);
  if (!markup.empty()) VQGUI::ParseShpMarkup(tree_, markup);  // its working copy is dropped
}

bool KToolTipWnd::Create() {
  RECT r = {0, 0, kWidth, 100};
  if (!CWindowImpl<KToolTipWnd>::Create(nullptr, &r, nullptr, WS_POPUP,
                                        WS_EX_LAYERED | WS_EX_TOOLWINDOW | WS_EX_TOPMOST))
    return false;
  // A layered window stays invisible until its attributes have been set once.
  SetAlpha(255);
  return true;
}

// Null without a tree or for an unknown id; the setters below then do nothing.
VQGUI::shp_tree_item* KToolTipWnd::Find(const wchar_t* itemId) const {
  return tree_.root ? VQGUI::FindShpItem(tree_.root.get(), itemId) : nullptr;
}

void KToolTipWnd::SetItemText(const wchar_t* itemId, const std::wstring& text) {
  if (VQGUI::shp_tree_item* item = Find(itemId)) item->SetText(text);
}

void KToolTipWnd::ShowItem(const wchar_t* itemId, bool shown) {
  if (VQGUI::shp_tree_item* item = Find(itemId))
    item->SetAttribute(L"visible", shown ? L"1" : L"0");
}

void KToolTipWnd::SetItemBitmap(const wchar_t* itemId, platform::ScopedBitmap bitmap) {
  VQGUI::shp_tree_item* item = Find(itemId);
  // The cast is valid only for this kind. For any other item the bitmap is not handed over and is
  // freed with the parameter.
  if (item && item->Kind() == VQGUI::ShpKind::kBmp)
    static_cast<VQGUI::shp_bmp_item*>(item)->SetBitmap(std::move(bitmap));
}

void KToolTipWnd::SetButtonImage(const wchar_t* itemId, platform::ScopedBitmap bitmap) {
  VQGUI::shp_tree_item* item = Find(itemId);
  if (item && item->Kind() == VQGUI::ShpKind::kBtn)
    static_cast<VQGUI::shp_btn_item*>(item)->SetImage(
        VQGUI::shp_btn_item::kNormal, VQGUI::shp_btn_item::kMiddle, std::move(bitmap));
}

void KToolTipWnd::SetAlpha(int alpha) {
  SetLayeredWindowAttributes(hwnd_, 0, static_cast<BYTE>(alpha), LWA_ALPHA);
}

// fadeSteps_ must be above 0. With 10 steps and 500 ms the pause is 50 ms and the alpha runs 0,
// 25, 51 up to 255, or the reverse when fading out; both ends are included, which makes 11
// settings. A duration shorter than the number of steps gives no pause.
void KToolTipWnd::Fade(bool in) {
  int pause = g_fadeDurationMs / fadeSteps_;
  for (int k = 0; k <= fadeSteps_; ++k) {
    int step = in ? k : fadeSteps_ - k;
    SetAlpha(step * 255 / fadeSteps_);
    if (pause > 0) Sleep(pause);
  }
}

void KToolTipWnd::ShowAtIcon() {
  if (!IsWindow()) return;
  POINT icon = g_locator->Locate(trayWindow_);

  // Lay the contents out again and measure them on a DC like the screen's.
  int bodyHeight = 0;
  if (tree_.root) {
    VQGUI::ResetShpLayout(tree_.root.get());
    HDC screen = GetDC(nullptr);
    platform::ScopedMemoryDc dc(CreateCompatibleDC(screen));
    platform::ScopedBitmap canvas(CreateCompatibleBitmap(screen, kWidth, 400));
    ReleaseDC(nullptr, screen);
    if (dc && canvas) {
      HGDIOBJ old = SelectObject(dc.get(), canvas.get());
      // Drawn only for its side effect: it gives the items the rectangles that GetRect reads
      // below.
      VQGUI::DrawShpTree(dc.get(), tree_.root.get(), kLayoutRect, nullptr);
      SelectObject(dc.get(), old);
    }
    VQGUI::shp_tree_item* body = Find(L"text_info_id");
    if (body && body->Kind() == VQGUI::ShpKind::kDiv) {
      RECT r = body->GetRect();
      bodyHeight = r.bottom - r.top;
    }
  }
  int h = extraHeight_ + bodyHeight;
  textHeight_ = h;

  // A rounded body with the pointer hanging below its right part.
  platform::ScopedRegion region(CreateRoundRectRgn(0, 0, kWidth + 1, h + 70, 8, 10));
  // The flat edge starts one pixel above the body's bottom so that the two shapes join. With h =
  // 50 the body ends at 120 and the pointer runs from 119 to its tip at 134.
  POINT pointer[3] = {{215, h + 84}, {215, h + 69}, {200, h + 69}};
  platform::ScopedRegion triangle(CreatePolygonRgn(pointer, 3, WINDING));
  if (region && triangle) CombineRgn(region.get(), region.get(), triangle.get(), RGN_OR);
  // After a successful call the system owns the region and it must not be deleted here; after a
  // failure the scoped handle still frees it.
  if (region && SetWindowRgn(hwnd_, region.get(), FALSE)) region.release();  // the window's now

  // The pointer's tip at (215, h + 84) lands exactly at icon.x and 15 pixels above icon.y, since
  // -99 + 84 = -15.
  SetWindowPos(nullptr, icon.x - 215, icon.y - h - 99, kWidth, h + 84,
               SWP_NOZORDER | SWP_NOACTIVATE);
  // A balloon that replaces the one on show starts its time-out afresh.
  tickCount_ = 0;
  SetAlpha(0);
  ShowWindow(SW_SHOWNORMAL);
  // Paints at once while still transparent, because Fade sleeps and no paint message would be
  // handled before it ends.
  UpdateWindow();
  Fade(true);
}

void KToolTipWnd::FadeOut(int reason) {
  tickCount_ = 0;
  if (IsWindow()) {
    Fade(false);
    ShowWindow(SW_HIDE);
  }
  // Comes last, once the window is hidden, because the owner may show its next event in this same
  // window from here.
  if (owner_) owner_->OnClose(type_, id_, reason);
}

LRESULT KToolTipWnd::OnCreate(UINT, WPARAM, LPARAM, BOOL&) {
  // Runs as long as the window exists; OnTimer ignores the ticks while the balloon is hidden.
  SetTimer(kAutoHideTimer, 1000);
  return 0;
}

LRESULT KToolTipWnd::OnDestroy(UINT, WPARAM, LPARAM, BOOL& handled) {
  KillTimer(kAutoHideTimer);
  // Leaves the message to any further handling.
  handled = FALSE;
  return 0;
}

LRESULT KToolTipWnd::OnTimer(UINT, WPARAM wp, LPARAM, BOOL& handled) {
  if (wp != kAutoHideTimer) {
    handled = FALSE;
    return 0;
  }
  if (!autoHide_ || !IsShown()) return 0;
  ++tickCount_;
  // The mouse holds the balloon open but does not stop the count. With a limit of 5 and the
  // pointer inside until tick 8, it closes on tick 9.
  if (tickCount_ >= autoHideTicks_ && !mouseInside_) FadeOut(ITooltipCallback::kClosedByTimeOut);
  return 0;
}

LRESULT KToolTipWnd::OnPaint(UINT, WPARAM, LPARAM, BOOL&) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(hwnd_, &ps);
  RECT client = GetClientRect();
  FillRect(dc, &client, GetSysColorBrush(COLOR_WINDOW));
  VQGUI::StretchBitmapInto(titleBand_.get(), dc, RECT{0, 0, kWidth, 20});
  // GetWindowRgn copies into a region that must already exist, hence the empty one; a window
  // without a region gets no frame.
  platform::ScopedRegion frame(CreateRectRgn(0, 0, 0, 0));
  if (frame && GetWindowRgn(hwnd_, frame.get()) != ERROR) {
    platform::ScopedBrush black(CreateSolidBrush(RGB(0, 0, 0)));
    if (black) FrameRgn(dc, frame.get(), black.get(), 1, 1);
  }
  if (tree_.root) {
    int mode = SetBkMode(dc, TRANSPARENT);
    // The same rectangle as in the measuring pass, so the layout matches the height the window was
    // given.
    VQGUI::DrawShpTree(dc, tree_.root.get(), kLayoutRect, nullptr);
    SetBkMode(dc, mode);
  }
  EndPaint(hwnd_, &ps);
  return 0;
}

LRESULT KToolTipWnd::OnMouseMove(UINT, WPARAM, LPARAM lp, BOOL&) {
  if (!mouseInside_) {
    TRACKMOUSEEVENT track = {sizeof track, TME_LEAVE, hwnd_, 0};
    TrackMouseEvent(&track);
    mouseInside_ = true;
  }
  if (tree_.root) {
    HDC dc = GetDC(hwnd_);
    VQGUI::DispatchShpMouseEvent(tree_.root.get(), dc, WM_MOUSEMOVE, GET_X_LPARAM(lp),
                                 GET_Y_LPARAM(lp));
    ReleaseDC(hwnd_, dc);
  }
  return 0;
}

LRESULT KToolTipWnd::OnMouseLeave(UINT, WPARAM, LPARAM, BOOL&) {
  mouseInside_ = false;
  return 0;
}

LRESULT KToolTipWnd::OnButtonDown(UINT, WPARAM, LPARAM lp, BOOL&) {
  if (tree_.root) {
    HDC dc = GetDC(hwnd_);
    VQGUI::DispatchShpMouseEvent(tree_.root.get(), dc, WM_LBUTTONDOWN, GET_X_LPARAM(lp),
                                 GET_Y_LPARAM(lp));
    ReleaseDC(hwnd_, dc);
  }
  return 0;
}

LRESULT KToolTipWnd::OnButtonUp(UINT, WPARAM, LPARAM lp, BOOL&) {
  if (!tree_.root) return 0;
  HDC dc = GetDC(hwnd_);
  VQGUI::ShpResult hit = VQGUI::DispatchShpMouseEvent(tree_.root.get(), dc, WM_LBUTTONUP,
                                                      GET_X_LPARAM(lp), GET_Y_LPARAM(lp));
  ReleaseDC(hwnd_, dc);
  // A click beside the items, or on one without an id, leaves the balloon open.
  if (!hit || hit->empty()) return 0;
  // Closing may already show the next balloon in this window: the click belongs to the
  // event that was shown when it came.
  int type = type_, id = id_;
  std::wstring itemId = *hit;
  // The owner gets OnClose from in here, before OnClick below.
  FadeOut(ITooltipCallback::kClosedByClick);
  if (owner_) owner_->OnClick(type, id, itemId);
  return 0;
}
