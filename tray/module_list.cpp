/*
 * Shows program modules in a scrolling list under a header strip, with a four-item picker that
 * changes a row's action. A row is built from the caller's KPopModuleInfo and keeps its finished
 * texts, so painting reads no files. Layout places the rows in content coordinates, and offset_
 * converts between these and client coordinates for painting and hit tests. Adding or selecting a
 * row runs Layout again, which also refreshes the scroll bar and the parent's columns. A click on
 * an action cell opens the picker, whose choice comes back as WM_DROPLIST_SELECT and is written
 * into the caller's module.
 */
#include "module_list.h"

#include <windowsx.h>
#include <shellapi.h>

#include <algorithm>
#include <climits>
#include <vector>

#include "dui_draw.h"
#include "pop_payloads.h"
#include "proc_address.h"
#include "tray_format.h"

namespace {

// Margins of the list's content.
constexpr int kMarginLeft = 8;
constexpr int kMarginTop = 5;
constexpr int kMarginRight = 10;
constexpr int kMarginBottom = 5;
// Cell positions in the list's client coordinates.
constexpr int kIconX = kMarginLeft;
// The icon starts at 8 and is 16 wide; a gap of 6 puts the name at x = 30.
constexpr int kNameX = kMarginLeft + 16 + 6;
constexpr int kNameRight = 170;
constexpr int kTrustCentre = 216;
constexpr int kActionCentre = 341;
// The action cell reaches from 341 - 36 = 305 to 341 + 36 = 377.
constexpr int kActionHalfWidth = 36;
// Added above and below the cells of a main row, which makes it 8 pixels taller than a plain one.
constexpr int kMainInset = 4;
constexpr int kRuleHeight = 5;
// Below the last detail line of an opened row, so its focus frame stays clear of the text.
constexpr int kDetailsBottom = 4;

constexpr COLORREF kSelectedBack = RGB(233, 240, 232);
constexpr COLORREF kMainLine = RGB(99, 144, 87);
constexpr COLORREF kActionColor = RGB(200, 80, 16);
constexpr COLORREF kRuleColor = RGB(128, 128, 128);
constexpr COLORREF kHotBack = RGB(213, 220, 232);
constexpr COLORREF kHeaderText = RGB(40, 126, 29);

// The order is tied to ActionForPickerIndex: the text at index i stands for the action with i + 1
// in its high word.
constexpr const wchar_t* kPickerTexts[4] = {L"自动", L"允许", L"禁止", L"询问"};

// The flat scroll bar of comctl32, bound by name (the import library has no entries for
// it); the plain scroll bar functions stand in where an entry is missing.
struct FlatScrollBar {
  using InitFn = BOOL(WINAPI*)(HWND);
  using UninitFn = HRESULT(WINAPI*)(HWND);
  using ShowFn = BOOL(WINAPI*)(HWND, int, BOOL);
  using EnableFn = BOOL(WINAPI*)(HWND, int, UINT);
  using SetInfoFn = int(WINAPI*)(HWND, int, LPSCROLLINFO, BOOL);
  using SetPosFn = int(WINAPI*)(HWND, int, int, BOOL);
  InitFn init = nullptr;
  UninitFn uninit = nullptr;
  ShowFn show = nullptr;
  EnableFn enable = nullptr;
  SetInfoFn setInfo = nullptr;
  SetPosFn setPos = nullptr;

  static const FlatScrollBar& Get() {
    static const FlatScrollBar bar = [] {
      FlatScrollBar b;
      // GetModuleHandleW loads nothing and adds no reference, so comctl32 must already be in the
      // process when Get first runs. The outcome is kept for every later call.
      HMODULE comctl = GetModuleHandleW(L"comctl32.dll");
      platform::BindProc(comctl, "InitializeFlatSB", &b.init);
      platform::BindProc(comctl, "UninitializeFlatSB", &b.uninit);
      platform::BindProc(comctl, "FlatSB_ShowScrollBar", &b.show);
      platform::BindProc(comctl, "FlatSB_EnableScrollBar", &b.enable);
      platform::BindProc(comctl, "FlatSB_SetScrollInfo", &b.setInfo);
      platform::BindProc(comctl, "FlatSB_SetScrollPos", &b.setPos);
      return b;
    }();
    return bar;
  }
  void Init(HWND w) const {
    if (init) init(w);
  }
  void Uninit(HWND w) const {
    if (uninit) uninit(w);
  }
  void Show(HWND w, BOOL on) const { show ? show(w, SB_VERT, on) : ShowScrollBar(w, SB_VERT, on); }
  void Enable(HWND w, UINT arrows) const {
    enable ? enable(w, SB_VERT, arrows) : EnableScrollBar(w, SB_VERT, arrows);
  }
  void SetInfo(HWND w, SCROLLINFO* info) const {
    setInfo ? setInfo(w, SB_VERT, info, TRUE) : SetScrollInfo(w, SB_VERT, info, TRUE);
  }
  void SetPos(HWND w, int pos) const {
    setPos ? setPos(w, SB_VERT, pos, TRUE) : SetScrollPos(w, SB_VERT, pos, TRUE);
  }
};

// Takes the upper 16 bits as an unsigned number: 0x00030000 gives 3 whatever the low word holds,
// and -1 gives 65535, not a negative number.
int High(int value) {
  return static_cast<int>((static_cast<uint32_t>(value) >> 16) & 0xFFFF);
}

// Copies the description of `font` and makes a new, separately owned font from it, so the caller's
// font may go away afterwards. A weight or height of 0 keeps the source's value, but the underline
// is set or cleared in any case. A null or unreadable font is replaced by the system's message
// font.
platform::ScopedFont FontLike(HFONT font, int weight, bool underline, int height = 0) {
  LOGFONTW lf = {};
  if (!font || !GetObjectW(font, sizeof lf, &lf)) {
    NONCLIENTMETRICSW metrics = {};
    metrics.cbSize = sizeof metrics;
    SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0);
    lf = metrics.lfMessageFont;
  }
  if (weight) lf.lfWeight = weight;
  lf.lfUnderline = underline ? TRUE : FALSE;
  if (height) lf.lfHeight = height;
  return platform::ScopedFont(CreateFontIndirectW(&lf));
}

int PointsToHeight(int points) {
  HDC screen = GetDC(nullptr);
  // A negative height asks GDI for the character height without internal leading; 9 points at 96
  // dots per inch become -12.
  int height = -MulDiv(points, GetDeviceCaps(screen, LOGPIXELSY), 72);
  ReleaseDC(nullptr, screen);
  return height;
}

void DrawCellText(HDC dc, HFONT font, COLORREF color, const std::wstring& text, RECT r,
                  UINT align) {
  HGDIOBJ old = SelectObject(dc, font);
  SetTextColor(dc, color);
  // DT_NOPREFIX keeps an ampersand in a file name from turning into an underline, and text wider
  // than the cell ends in dots.
  DrawTextW(dc, text.c_str(), -1, &r,
            align | DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS | DT_NOPREFIX);
  SelectObject(dc, old);
}

RECT Offset(RECT r, int dy) {
  OffsetRect(&r, 0, dy);
  return r;
}

// Uses the fixed numeric block of the version resource, not its text entries. High and low words
// make the four parts: 0x00050001 and 0x0002000A give 05.01.02.10. Any step that fails leads to
// N/A.
std::wstring VersionText(const std::wstring& path) {
  DWORD ignored = 0;
  DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
  if (size) {
    std::vector<BYTE> data(size);
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT fixedSize = 0;
    if (GetFileVersionInfoW(path.c_str(), 0, size, data.data()) &&
        VerQueryValueW(data.data(), L"\\", reinterpret_cast<void**>(&fixed), &fixedSize) && fixed &&
        fixedSize >= sizeof(VS_FIXEDFILEINFO)) {
      std::wstring number =
          FormatBounded(kCellUnits, L"%02d.%02d.%02d.%02d", HIWORD(fixed->dwFileVersionMS),
                        LOWORD(fixed->dwFileVersionMS), HIWORD(fixed->dwFileVersionLS),
                        LOWORD(fixed->dwFileVersionLS));
      return FormatBounded(kCellUnits, L"版本: %s", number.c_str());
    }
  }
  return FormatBounded(kCellUnits, L"版本: %s", L"N/A");
}

// The time is the last write in UTC, as no conversion to local time is made. For a missing file
// `t` stays zero and the text reads 0000/00/00 00:00:00.
std::wstring TimeText(const std::wstring& path) {
  WIN32_FILE_ATTRIBUTE_DATA data = {};
  SYSTEMTIME t = {};
  if (GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data))
    FileTimeToSystemTime(&data.ftLastWriteTime, &t);
  return FormatBounded(kCellUnits, L"时间: %04d/%02d/%02d %02d:%02d:%02d", t.wYear, t.wMonth,
                       t.wDay, t.wHour, t.wMinute, t.wSecond);
}

// The size the file maps with; 0 when it cannot be opened or mapped.
int FileSizeByMapping(const std::wstring& path) {
  platform::ScopedKernelHandle file(CreateFileW(path.c_str(), GENERIC_READ,
                                                FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return 0;
  platform::ScopedKernelHandle mapping(
      CreateFileMappingW(file.get(), nullptr, PAGE_READONLY, 0, 0, nullptr));
  // Windows refuses to map an empty file, so that case also ends here with 0.
  if (!mapping) return 0;
  return static_cast<int>(GetFileSize(file.get(), nullptr));
}

}  // namespace

// --- texts ------------------------------------------------------------------------------

std::wstring ModuleFileName(const std::wstring& path) {
  // A path without a backslash is returned whole; one that ends in a backslash gives an empty
  // name.
  size_t slash = path.rfind(L'\\');
  return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

// Names of up to 25 characters stay as they are. One of 26 keeps its first 22 plus three dots, so
// the result is never longer than 25.
std::wstring CutModuleName(const std::wstring& name) {
  if (name.size() < 26) return name;
  return name.substr(0, 22) + L"...";
}

// Looks at the high word alone: 0x00020000 and 0x00020001 give the same text, and values other
// than 2 and 3 count as unknown.
const wchar_t* TrustText(int trust) {
  switch (High(trust)) {
    case 2:
      return L"安全";
    case 3:
      return L"病毒";
    default:
      return L"未知";
  }
}

// The high words 0, 1 and anything above 4 share the automatic text, so an action that was never
// set needs no special case.
const wchar_t* ActionText(int action) {
  switch (High(action)) {
    case 2:
      return L"允许";
    case 3:
      return L"禁止";
    case 4:
      return L"询问";
    default:
      return L"自动";
  }
}

// Gives even picture numbers only. The picker adds 1 to reach the variant for a choice that is not
// in effect, so the strip must keep its pictures in such pairs.
int ActionImage(int action) {
  switch (High(action)) {
    case 3:
      return 2;
    case 4:
      return 4;
    default:
      return 0;
  }
}

// The reverse of the picker's order: index 2 gives 0x00030000, which ActionText shows as 禁止. An
// index outside 0 to 3 gives 0, which ApplyPickerChoice takes as no choice.
int ActionForPickerIndex(int index) {
  return index >= 0 && index <= 3 ? (index + 1) << 16 : 0;
}

// Opens the file for its version, time and size, so this is the costly part of making a row. Name
// and path are kept both shortened and full; a difference between the two later makes OnMouseMove
// offer a tip.
ModuleTexts DescribeModule(const KPopModuleInfo& module) {
  ModuleTexts t;
  t.fullName = ModuleFileName(module.path);
  t.name = CutModuleName(t.fullName);
  t.version = VersionText(module.path);
  t.time = TimeText(module.path);
  t.size = FormatBounded(kCellUnits, L"大小: %d（字节）", FileSizeByMapping(module.path));
  t.fullPath = L"路径: " + module.path;
  t.path = FormatBounded(kCellUnits, L"路径: %s", module.path.c_str());
  t.trust = TrustText(module.trust);
  t.action = ActionText(module.action);
  t.actionImage = ActionImage(module.action);
  return t;
}

// Turns the lines-per-notch setting into the wheel distance that moves one line. Three lines give
// 120 / 3 = 40, so a full notch of 120 scrolls three times. A setting of 0 returns the default
// step untouched.
WheelStep WheelStepForLines(UINT lines) {
  WheelStep w;
  if (lines == 0) return w;
  if (lines == WHEEL_PAGESCROLL) {
    w.mode = WheelStep::kPages;
    w.step = WHEEL_DELTA;
    return w;
  }
  w.mode = WheelStep::kLines;
  // Above 120 lines the division would give 0, a step that OnMouseWheel ignores, so 1 is the
  // smallest.
  w.step = lines > WHEEL_DELTA ? 1 : static_cast<int>(WHEEL_DELTA / lines);
  return w;
}

// --- KModuleItem ------------------------------------------------------------------------

KModuleItem::KModuleItem(KPopModuleInfo* module, int index, bool mainModule)
    : module_(module), index_(index), main_(mainModule), texts_(DescribeModule(*module)) {
  // A file that is not there gets the icon of its kind.
  SHFILEINFOW info = {};
  UINT flags = SHGFI_ICON | SHGFI_SMALLICON;
  if (GetFileAttributesW(module->path.c_str()) == INVALID_FILE_ATTRIBUTES)
    flags |= SHGFI_USEFILEATTRIBUTES;
  // The shell hands over an icon that the receiver must destroy, hence the owning icon_. When the
  // call fails icon_ stays empty and PaintRow draws none.
  if (SHGetFileInfoW(module->path.c_str(), FILE_ATTRIBUTE_NORMAL, &info, sizeof info, flags))
    icon_.reset(info.hIcon);
}

KModuleItem::~KModuleItem() = default;

// Writes straight into the caller's module, which must therefore outlive the row. Only the text
// and picture that depend on the action are renewed; the file is not read again.
void KModuleItem::SetAction(int action) {
  module_->action = action;
  texts_.action = ActionText(action);
  texts_.actionImage = ActionImage(action);
}

// --- KDropList --------------------------------------------------------------------------

CWndClassInfo& KDropList::GetWndClassInfo() {
  static CWndClassInfo info = {
      {sizeof(WNDCLASSEXW), CS_HREDRAW | CS_VREDRAW, nullptr, 0, 0, nullptr, nullptr,
       ::LoadCursorW(nullptr, IDC_HAND), static_cast<HBRUSH>(::GetStockObject(WHITE_BRUSH)),
       nullptr, L"DropListWnd", nullptr},
      nullptr,
      0};
  return info;
}

bool KDropList::Create(KStripCtrl* list, HIMAGELIST images) {
  list_ = list;
  images_ = images;
  if (!GetWndClassInfo().Register()) {
    MessageBoxW(nullptr, L"This program requires Windows NT!", L"DropListWnd", MB_ICONERROR);
    return false;
  }
  int frame = GetSystemMetrics(SM_CXBORDER);
  // The window is larger than its four items by the border on both sides, so the client area fits
  // them exactly and ItemRect can start at 0. Without WS_VISIBLE it stays hidden until Open.
  RECT r = {0, 0, kItemWidth + 2 * frame, 4 * kItemHeight + 2 * frame};
  if (!CWindowImpl<KDropList>::Create(list->hwnd_, &r, nullptr, WS_CHILD | WS_BORDER)) return false;
  normalFont_ = FontLike(nullptr, FW_NORMAL, false, PointsToHeight(9));
  currentFont_ = FontLike(nullptr, FW_BOLD, true, PointsToHeight(9));
  return true;
}

// Expects client coordinates of the list, since the picker is its child. The old highlight is
// dropped, and SWP_NOSIZE makes the two zeros for the size count for nothing.
void KDropList::Open(int x, int y, int current) {
  current_ = current;
  hot_ = -1;
  SetWindowPos(HWND_TOP, x, y, 0, 0, SWP_NOSIZE | SWP_SHOWWINDOW);
  Invalidate();
}

void KDropList::Close() {
  // The list closes the picker without asking whether its window was ever made, so that is tested
  // here.
  if (IsWindow()) ShowWindow(SW_HIDE);
}

RECT KDropList::ItemRect(int index) const {
  return RECT{0, index * kItemHeight, kItemWidth, (index + 1) * kItemHeight};
}

LRESULT KDropList::OnPaint(UINT, WPARAM, LPARAM, BOOL&) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(hwnd_, &ps);
  static const int kImages[4] = {0, 0, 2, 4};
  SetBkMode(dc, TRANSPARENT);
  for (int i = 0; i < 4; ++i) {
    RECT r = ItemRect(i);
    platform::ScopedBrush back(CreateSolidBrush(i == hot_ ? kHotBack : RGB(255, 255, 255)));
    FillRect(dc, &r, back.get());
    // The current choice gets the even picture and the others the odd one after it: item 3 is
    // drawn with 4 when current, otherwise with 5.
    int image = kImages[i] + (i == current_ ? 0 : 1);
    if (images_) ImageList_Draw(images_, image, dc, r.left + 5, r.top + 5, ILD_TRANSPARENT);
    RECT text = r;
    text.left += 21;
    DrawCellText(dc, i == current_ ? currentFont_.get() : normalFont_.get(), kActionColor,
                 kPickerTexts[i], text, DT_CENTER);
  }
  EndPaint(hwnd_, &ps);
  return 0;
}

LRESULT KDropList::OnMouseMove(UINT, WPARAM, LPARAM lp, BOOL&) {
  int y = GET_Y_LPARAM(lp);
  // A point above or below the four items gives -1, for no highlight. The tests further down keep
  // the rectangle for -1 from being used.
  int hot = y >= 0 && y < 4 * kItemHeight ? y / kItemHeight : -1;
  if (hot != hot_) {
    // Only the two items whose look changes are painted again.
    RECT before = ItemRect(hot_), after = ItemRect(hot);
    if (hot_ >= 0) InvalidateRect(&before, FALSE);
    hot_ = hot;
    if (hot_ >= 0) InvalidateRect(&after, FALSE);
  }
  return 0;
}

LRESULT KDropList::OnButtonDown(UINT, WPARAM, LPARAM lp, BOOL&) {
  int y = GET_Y_LPARAM(lp);
  // Outside the items the highlighted one is taken. That may be -1, which the list turns into no
  // change.
  int index = y >= 0 && y < 4 * kItemHeight ? y / kItemHeight : hot_;
  hot_ = index;
  // Sent, not posted: the row already has its new action when the picker hides.
  if (list_) list_->SendMessage(WM_DROPLIST_SELECT, 0, index);
  Close();
  return 0;
}

// --- KStripCtrl -------------------------------------------------------------------------

KStripCtrl::~KStripCtrl() = default;

namespace {

// The module pictures (bitmap 132, green as the mask), made once for every list.
HIMAGELIST ModuleImages() {
  static const HIMAGELIST images = [] {
    // Starts with room for six pictures, two for each of the starting numbers 0, 2 and 4. The list
    // is shared and never destroyed here, so no window may free it.
    HIMAGELIST list = ImageList_Create(16, 16, ILC_COLOR24 | ILC_MASK, 6, 0);
    platform::ScopedBitmap strip(static_cast<HBITMAP>(
        LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDB_MODULE_IMAGES), IMAGE_BITMAP, 0,
                   0, LR_CREATEDIBSECTION)));
    // The list keeps copies of the pictures.
    if (list && strip) ImageList_AddMasked(list, strip.get(), RGB(0, 255, 0));
    return list;
  }();
  return images;
}

}  // namespace

bool KStripCtrl::Create(HWND parent, const RECT& rect, HFONT font) {
  // The fonts must exist before the window, because OnCreate measures font_ while the window is
  // still being created.
  font_ = FontLike(font, 0, false);
  nameFont_ = FontLike(font, FW_BOLD, false);
  actionFont_ = FontLike(font, 0, true);
  return CWindowImpl<KStripCtrl>::Create(parent, &rect, nullptr,
                                         WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_CLIPCHILDREN, 0,
                                         0) != nullptr;
}

void KStripCtrl::ReadWheelSetting() {
  UINT lines = 3;
  if (!SystemParametersInfoW(SPI_GETWHEELSCROLLLINES, 0, &lines, 0)) lines = 3;
  wheel_ = WheelStepForLines(lines);
}

LRESULT KStripCtrl::OnCreate(UINT, WPARAM, LPARAM, BOOL&) {
  ReadWheelSetting();
  hand_ = LoadCursorW(nullptr, IDC_HAND);
  HDC dc = GetDC(hwnd_);
  HGDIOBJ old = SelectObject(dc, font_.get());
  TEXTMETRICW tm = {};
  GetTextMetricsW(dc, &tm);
  SelectObject(dc, old);
  ReleaseDC(hwnd_, dc);
  // `tm` starts zeroed, so a failed measurement also ends in 14 and the row heights can't
  // collapse.
  lineHeight_ = tm.tmHeight > 0 ? tm.tmHeight : 14;

  images_ = ModuleImages();

  // The flat scroll bar has to be initialised for a window before its other functions can act on
  // it.
  FlatScrollBar::Get().Init(hwnd_);
  FlatScrollBar::Get().Show(hwnd_, TRUE);
  picker_.Create(this, images_);

  return 0;
}

LRESULT KStripCtrl::OnDestroy(UINT, WPARAM, LPARAM, BOOL& handled) {
  // The tip is a popup and not a child, so it is destroyed by hand; clearing the handle keeps
  // later calls from using it.
  if (tip_) ::DestroyWindow(tip_);
  tip_ = nullptr;
  FlatScrollBar::Get().Uninit(hwnd_);
  handled = FALSE;
  return 0;
}

LRESULT KStripCtrl::OnSize(UINT, WPARAM, LPARAM, BOOL&) {
  Layout();
  return 0;
}

LRESULT KStripCtrl::OnSettingChange(UINT, WPARAM, LPARAM, BOOL&) {
  ReadWheelSetting();
  return 0;
}

// A row whose index is already listed is ignored, so the first one stays. The row keeps the
// `module` pointer, not a copy, and rows are only ever appended, which keeps selected_ and
// clicked_ pointing at the same rows.
void KStripCtrl::AddItem(KPopModuleInfo* module, int index, bool mainModule) {
  for (const auto& row : rows_)
    if (row->index() == index) return;
  rows_.push_back(std::make_unique<KModuleItem>(module, index, mainModule));
  // The picker stands at a fixed place in the client area, and showing the new row may scroll the
  // list away beneath it.
  picker_.Close();
  Layout();
  EnsureVisible(itemCount() - 1);
  Invalidate(false);
}

int KStripCtrl::ViewHeight() const {
  RECT r = GetClientRect();
  return r.bottom - r.top;
}

// Stacks the rows from y = 5 down, each beginning where the last one ended. With a text height of
// 14 the cell line is 16 + 6 = 22 high; a plain row is then 22, a main row 30, and a plain row
// that is open 95.
void KStripCtrl::Layout() {
  int y = kMarginTop;
  int width = GetClientRect().right;
  int line = std::max(lineHeight_, 16) + 6;
  for (auto& row : rows_) {
    int inset = row->isMain() ? kMainInset : 0;
    int top = y;
    int lineTop = top + inset;
    row->nameRect = RECT{kNameX, lineTop, kNameRight, lineTop + line};
    row->actionRect = RECT{kActionCentre - kActionHalfWidth, lineTop,
                           kActionCentre + kActionHalfWidth, lineTop + line};
    int bottom = lineTop + line;
    if (row->selected) {
      int detail = lineHeight_ + 2;
      // Room for the rule and four lines: version, time, size and path. At 16 pixels a line this
      // is 5 + 64 = 69. PaintRow walks down by the same amounts, so the two must change together,
      // and pathRect is measured back from the end because the path comes last.
      bottom += kRuleHeight + 4 * detail;
      row->pathRect = RECT{kNameX, bottom - detail, width - kMarginRight, bottom};
      bottom += kDetailsBottom;
    } else {
      // An empty rectangle contains no point, so a closed row can't match the mouse on its path.
      row->pathRect = RECT{0, 0, 0, 0};
    }
    bottom += inset;
    row->rect = RECT{0, top, width, bottom};
    y = bottom;
  }
  contentHeight_ = y + kMarginBottom;
  // Must follow contentHeight_, on which both calls depend.
  UpdateScrollBar();
  ReportColumns();
}

void KStripCtrl::UpdateScrollBar() {
  int view = ViewHeight();
  SCROLLINFO info = {};
  info.cbSize = sizeof info;
  if (contentHeight_ > view) {
    // Closing a row can leave the offset past the end: with 500 pixels of content in a view of
    // 200, an offset of 350 becomes 300.
    offset_ = std::clamp(offset_, 0, contentHeight_ - view);
    info.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
    info.nMin = 0;
    info.nMax = contentHeight_;
    info.nPage = static_cast<UINT>(view);
    info.nPos = offset_;
    FlatScrollBar::Get().Enable(hwnd_, ESB_ENABLE_BOTH);
    FlatScrollBar::Get().SetInfo(hwnd_, &info);
  } else {
    // Everything fits, so the rows return to the top and the bar stays in place with an empty
    // range and dead arrows.
    offset_ = 0;
    info.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
    FlatScrollBar::Get().SetInfo(hwnd_, &info);
    FlatScrollBar::Get().Enable(hwnd_, ESB_DISABLE_BOTH);
  }
}

void KStripCtrl::ReportColumns() {
  static const int kColumns[4] = {118, 533, 586, 644};
  int scrollBar = contentHeight_ > ViewHeight() ? GetSystemMetrics(SM_CXVSCROLL) : 0;
  HWND parent = GetParent();
  if (!parent) return;
  for (int i = 0; i < 4; ++i) {
    // With a bar 17 pixels wide, column 0 is reported as 118 - 17 - 20 = 81 and column 1 as 533 -
    // 17 - 30 = 486. The message is sent during Layout, so a parent that resizes the list in reply
    // would enter Layout again.
    int x = kColumns[i] - scrollBar;
    ::SendMessageW(parent, WM_STRIP_COLUMN_WIDTH, i, i == 1 ? x - 30 : x - 20);
  }
}

// Accepts any offset and pulls it into the valid range, so callers need not check the ends. An
// unchanged offset returns without a repaint, and EnsureVisible relies on that to notice that it
// can get no further.
void KStripCtrl::ScrollTo(int offset) {
  int most = std::max(0, contentHeight_ - ViewHeight());
  offset = std::clamp(offset, 0, most);
  if (offset == offset_) return;
  offset_ = offset;
  FlatScrollBar::Get().SetPos(hwnd_, offset_);
  Invalidate(false);
}

// Takes a client y. Row bottoms are exclusive, so a shared edge belongs to the lower row; the
// margins and the space below the last row give -1.
int KStripCtrl::RowAt(int y) const {
  int content = y + offset_;
  for (size_t i = 0; i < rows_.size(); ++i)
    if (content >= rows_[i]->rect.top && content < rows_[i]->rect.bottom)
      return static_cast<int>(i);
  return -1;
}

void KStripCtrl::ScrollLines(int lines) {
  for (int n = 0; n < std::abs(lines); ++n) {
    // A line is the full height of the row at the top of the view, so an opened row passes in one
    // step. At offset 0 the top margin is there instead and the step is one text line. It is
    // looked up again each round because the top row changes.
    int top = RowAt(0);
    int step = top >= 0 ? rows_[static_cast<size_t>(top)]->rect.bottom -
                              rows_[static_cast<size_t>(top)]->rect.top
                        : lineHeight_;
    ScrollTo(offset_ + (lines < 0 ? -step : step));
  }
}

void KStripCtrl::ScrollPages(int pages) {
  ScrollTo(offset_ + pages * ViewHeight());
}

void KStripCtrl::EnsureVisible(int index) {
  if (index < 0 || index >= itemCount()) return;
  const RECT& r = rows_[static_cast<size_t>(index)]->rect;
  // Line by line, as the user would scroll; bounded by the number of rows.
  for (int guard = 0; guard <= itemCount() && r.top < offset_; ++guard) {
    int before = offset_;
    ScrollLines(-1);
    if (offset_ == before) break;
  }
  for (int guard = 0; guard <= itemCount() && r.bottom > offset_ + ViewHeight(); ++guard) {
    int before = offset_;
    ScrollLines(1);
    if (offset_ == before) break;
  }
  // Scrolling down to show the bottom may push the top out, as with a 95-pixel row in a view of
  // 80. The top wins then.
  if (r.top < offset_) ScrollTo(r.top);
}

int KStripCtrl::RowsPerPage() const {
  // The same line height as in Layout. The count assumes closed rows: a view of 200 holds 200 / 22
  // = 9. The minimum of 1 lets the page keys move even in a tiny window.
  int line = std::max(lineHeight_, 16) + 6;
  return std::max(1, ViewHeight() / line);
}

// An index of -1 closes the open row; others out of range are ignored. Clearing every flag first
// keeps at most one row open.
void KStripCtrl::Select(int index) {
  if (index < -1 || index >= itemCount()) return;
  for (auto& row : rows_) row->selected = false;
  selected_ = index;
  if (index >= 0) rows_[static_cast<size_t>(index)]->selected = true;
  // The heights have just changed, so the rectangles must be renewed before EnsureVisible compares
  // them with the view.
  Layout();
  EnsureVisible(index);
  Invalidate(false);
}

// Changes the row that was clicked when the picker opened, which need not be the selected one.
void KStripCtrl::ApplyPickerChoice(int index) {
  int action = ActionForPickerIndex(index);
  if (clicked_ >= 0 && clicked_ < itemCount() && action != 0)
    rows_[static_cast<size_t>(clicked_)]->SetAction(action);
  Invalidate(false);
}

LRESULT KStripCtrl::OnDropListSelect(UINT, WPARAM, LPARAM lp, BOOL&) {
  ApplyPickerChoice(static_cast<int>(lp));
  return 1;
}

LRESULT KStripCtrl::OnKeyDown(UINT, WPARAM wp, LPARAM, BOOL&) {
  if (wp == VK_ESCAPE) {
    Select(-1);
    return 0;
  }
  int count = itemCount();
  if (count == 0) return 0;  // nothing to move to
  int next = selected_;
  switch (wp) {
    case VK_HOME:
      next = 0;
      break;
    case VK_END:
      next = count - 1;
      break;
    case VK_UP:
      next = selected_ - 1;
      break;
    case VK_DOWN:
      next = selected_ + 1;
      break;
    case VK_PRIOR:
      next = selected_ - RowsPerPage();
      break;
    case VK_NEXT:
      next = selected_ + RowsPerPage();
      break;
    default:
      return 0;
  }
  // With nothing selected, Down goes from -1 to 0, and Up from -2 is pulled back to 0. The early
  // return for an empty list keeps the upper bound from being -1, which std::clamp does not allow.
  Select(std::clamp(next, 0, count - 1));
  return 0;
}

LRESULT KStripCtrl::OnVScroll(UINT, WPARAM wp, LPARAM, BOOL&) {
  switch (LOWORD(wp)) {
    case SB_LINEUP:
      ScrollLines(-1);
      break;
    case SB_LINEDOWN:
      ScrollLines(1);
      break;
    case SB_PAGEUP:
      ScrollPages(-1);
      break;
    case SB_PAGEDOWN:
      ScrollPages(1);
      break;
    case SB_THUMBTRACK:
    case SB_THUMBPOSITION:
      ScrollTo(static_cast<int>(HIWORD(wp)));
      break;
    case SB_TOP:
      ScrollTo(0);
      break;
    case SB_BOTTOM:
      // Any number past the end will do, as ScrollTo cuts it to the last valid offset.
      ScrollTo(INT_MAX / 2);
      break;
    default:
      break;
  }
  return 0;
}

LRESULT KStripCtrl::OnMouseWheel(UINT, WPARAM wp, LPARAM, BOOL&) {
  if (wheel_.mode == WheelStep::kNone || wheel_.step <= 0) return 0;
  // Small movements add up across messages. With a step of 40, two deltas of 30 scroll one line
  // and leave 20 for the next message.
  wheelAccumulator_ += GET_WHEEL_DELTA_WPARAM(wp);
  UINT up = wheel_.mode == WheelStep::kPages ? SB_PAGEUP : SB_LINEUP;
  UINT down = wheel_.mode == WheelStep::kPages ? SB_PAGEDOWN : SB_LINEDOWN;
  // Bounded however large the delta is.
  for (int n = 0; wheelAccumulator_ >= wheel_.step && n < 4096; ++n) {
    wheelAccumulator_ -= wheel_.step;
    // Going through WM_VSCROLL gives the wheel the same line and page steps as the scroll bar.
    SendMessage(WM_VSCROLL, up, 0);
  }
  for (int n = 0; wheelAccumulator_ <= -wheel_.step && n < 4096; ++n) {
    wheelAccumulator_ += wheel_.step;
    SendMessage(WM_VSCROLL, down, 0);
  }
  return 0;
}

LRESULT KStripCtrl::OnLButtonDown(UINT, WPARAM, LPARAM lp, BOOL&) {
  // Without the focus the list would get no key messages after a click.
  SetFocus(hwnd_);
  // While the picker is open a click in the list only closes it and does not reach the row below.
  if (picker_.IsOpen()) {
    picker_.Close();
    return 0;
  }
  POINT p = {GET_X_LPARAM(lp), GET_Y_LPARAM(lp)};
  int row = RowAt(p.y);
  if (row < 0) return 0;
  KModuleItem& item = *rows_[static_cast<size_t>(row)];
  POINT content = {p.x, p.y + offset_};
  if (PtInRect(&item.actionRect, content)) {
    clicked_ = row;
    RECT client = GetClientRect();
    int frame = GetSystemMetrics(SM_CXBORDER);
    RECT pickerRect = picker_.GetWindowRect();
    int w = pickerRect.right - pickerRect.left, h = pickerRect.bottom - pickerRect.top;
    // With a border of 1 this gives 305 - 1 - 5 = 299.
    int x = item.actionRect.left - frame - (26 - 16) / 2;
    int y = item.actionRect.top - offset_;
    // The inner maximum keeps the upper bound at 0 or more when the picker is larger than the
    // list.
    x = std::clamp(x, 0, std::max(0, static_cast<int>(client.right) - w));
    y = std::clamp(y, 0, std::max(0, static_cast<int>(client.bottom) - h));
    // A high word of 3 gives item 2. Both 0 and 1 give item 0, and so does anything above 4, in
    // line with ActionText.
    int current = std::max(0, High(item.module()->action) - 1);
    if (current > 3) current = 0;
    picker_.Open(x, y, current);
    return 0;
  }
  Select(selected_ == row ? -1 : row);
  return 0;
}

LRESULT KStripCtrl::OnSetCursor(UINT, WPARAM wp, LPARAM lp, BOOL& handled) {
  // The picker is a child window and the scroll bar lies outside the client area; both keep their
  // own cursor.
  if (reinterpret_cast<HWND>(wp) != hwnd_ || LOWORD(lp) != HTCLIENT) {
    handled = FALSE;
    return 0;
  }
  POINT p;
  GetCursorPos(&p);
  ScreenToClient(&p);
  int row = RowAt(p.y);
  POINT content = {p.x, p.y + offset_};
  bool overAction = row >= 0 && PtInRect(&rows_[static_cast<size_t>(row)]->actionRect, content);
  SetCursor(overAction ? hand_ : LoadCursorW(nullptr, IDC_ARROW));
  return TRUE;
}

LRESULT KStripCtrl::OnMouseMove(UINT, WPARAM, LPARAM lp, BOOL&) {
  POINT p = {GET_X_LPARAM(lp), GET_Y_LPARAM(lp)};
  int row = RowAt(p.y);
  POINT content = {p.x, p.y + offset_};
  std::wstring full;
  if (row >= 0) {
    const KModuleItem& item = *rows_[static_cast<size_t>(row)];
    // `full` stays empty unless the pointer is on a name or path that was shortened, and an empty
    // text hides the tip. The path counts only in an opened row.
    if (PtInRect(&item.nameRect, content) && item.texts().name != item.texts().fullName)
      full = item.texts().fullName;
    else if (item.selected && PtInRect(&item.pathRect, content) &&
             item.texts().path != item.texts().fullPath)
      full = item.texts().fullPath;
  }
  if (full.empty()) {
    HideTip();
    return 0;
  }
  POINT screen = p;
  ClientToScreen(&screen);
  // Puts the tip below the pointer, so that it does not cover the text being pointed at.
  screen.y += 22;
  ShowTip(full, screen);
  return 0;
}

void KStripCtrl::CreateTip() {
  tip_ = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr,
                         WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX, CW_USEDEFAULT, CW_USEDEFAULT,
                         CW_USEDEFAULT, CW_USEDEFAULT, hwnd_, nullptr, GetModuleHandleW(nullptr),
                         nullptr);
  if (!tip_) return;
  TTTOOLINFOW tool = {};
  // The older structure size is used because earlier comctl32 releases refuse the longer one. The
  // tool is known by hwnd and uId, so ShowTip and HideTip must fill in the same pair.
  tool.cbSize = TTTOOLINFOW_V2_SIZE;
  tool.uFlags = TTF_TRACK | TTF_ABSOLUTE;
  tool.hwnd = hwnd_;
  tool.uId = 1;
  tool.rect = GetClientRect();
  tool.lpszText = const_cast<wchar_t*>(L"");
  ::SendMessageW(tip_, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
  ::SendMessageW(tip_, TTM_SETTITLEW, TTI_INFO, reinterpret_cast<LPARAM>(L"完整信息"));
}

void KStripCtrl::ShowTip(const std::wstring& text, POINT screen) {
  if (!tip_) CreateTip();  // made when first needed: most prompts never show it
  if (!tip_) return;
  TTTOOLINFOW tool = {};
  tool.cbSize = TTTOOLINFOW_V2_SIZE;
  tool.hwnd = hwnd_;
  tool.uId = 1;
  // The text is sent again only when it differs, while position and activation follow every move.
  // tipText_ also serves as the mark that a tip is showing.
  if (text != tipText_) {
    tipText_ = text;
    tool.lpszText = const_cast<wchar_t*>(tipText_.c_str());
    ::SendMessageW(tip_, TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&tool));
  }
  ::SendMessageW(tip_, TTM_TRACKPOSITION, 0, MAKELPARAM(screen.x, screen.y));
  ::SendMessageW(tip_, TTM_TRACKACTIVATE, TRUE, reinterpret_cast<LPARAM>(&tool));
}

void KStripCtrl::HideTip() {
  if (!tip_ || tipText_.empty()) return;
  TTTOOLINFOW tool = {};
  tool.cbSize = TTTOOLINFOW_V2_SIZE;
  tool.hwnd = hwnd_;
  tool.uId = 1;
  ::SendMessageW(tip_, TTM_TRACKACTIVATE, FALSE, reinterpret_cast<LPARAM>(&tool));
  // Clearing marks the tip as hidden, so later moves return early and the same text is sent anew
  // next time.
  tipText_.clear();
}

// `top` is the row's top in the client area. For a row at 49 and an offset of 20 it is 29, and dy
// = -20 moves the stored rectangles to match.
void KStripCtrl::PaintRow(HDC dc, const KModuleItem& row, int top) {
  RECT r = Offset(row.rect, top - row.rect.top);
  if (row.selected) {
    platform::ScopedBrush back(CreateSolidBrush(kSelectedBack));
    FillRect(dc, &r, back.get());
  }
  int dy = top - row.rect.top;
  const ModuleTexts& t = row.texts();
  RECT line = Offset(row.nameRect, dy);
  if (row.icon())
    DrawIconEx(dc, kIconX, line.top + (line.bottom - line.top - 16) / 2, row.icon(), 16, 16, 0,
               nullptr, DI_NORMAL);
  DrawCellText(dc, nameFont_.get(), RGB(0, 0, 0), t.name, line, DT_LEFT);
  RECT trust = {kTrustCentre - 40, line.top, kTrustCentre + 40, line.bottom};
  DrawCellText(dc, font_.get(), RGB(0, 0, 0), t.trust, trust, DT_CENTER);
  RECT action = Offset(row.actionRect, dy);
  if (images_)
    ImageList_Draw(images_, t.actionImage, dc, action.left + 4,
                   action.top + (action.bottom - action.top - 16) / 2, ILD_TRANSPARENT);
  RECT actionText = action;
  // Leaves the 4 pixels of indent and the 16-pixel picture free.
  actionText.left += 20;
  DrawCellText(dc, actionFont_.get(), kActionColor, t.action, actionText, DT_CENTER);

  if (row.selected) {
    int detail = lineHeight_ + 2;
    int y = line.bottom;
    RECT client = GetClientRect();
    int right = client.right - kMarginRight;
    RECT version = {kNameX, y, right, y + detail};
    DrawCellText(dc, font_.get(), RGB(0, 0, 0), t.version, version, DT_LEFT);
    y += detail;
    platform::ScopedPen dotted(CreatePen(PS_DOT, 1, kRuleColor));
    HGDIOBJ oldPen = SelectObject(dc, dotted.get());
    MoveToEx(dc, kNameX, y + kRuleHeight / 2, nullptr);
    LineTo(dc, right, y + kRuleHeight / 2);
    // GDI does not delete a pen that is still selected, so the old one goes back before `dotted`
    // ends.
    SelectObject(dc, oldPen);
    y += kRuleHeight;
    // The path must stay last, where Layout has put pathRect for the mouse test.
    const std::wstring* lines[3] = {&t.time, &t.size, &t.path};
    for (const std::wstring* text : lines) {
      RECT cell = {kNameX, y, right, y + detail};
      DrawCellText(dc, font_.get(), RGB(0, 0, 0), *text, cell, DT_LEFT);
      y += detail;
    }
    RECT focus = r;
    InflateRect(&focus, -1, -1);
    DrawFocusRect(dc, &focus);
  }
  if (row.isMain()) {
    platform::ScopedPen pen(CreatePen(PS_SOLID, 1, kMainLine));
    HGDIOBJ old = SelectObject(dc, pen.get());
    // The bottom edge is exclusive, so the row's own last pixel line is one above it.
    MoveToEx(dc, 0, r.bottom - 1, nullptr);
    LineTo(dc, r.right, r.bottom - 1);
    SelectObject(dc, old);
  }
}

LRESULT KStripCtrl::OnPaint(UINT, WPARAM, LPARAM, BOOL&) {
  PAINTSTRUCT ps;
  HDC screen = BeginPaint(hwnd_, &ps);
  RECT client = GetClientRect();
  platform::ScopedMemoryDc dc(CreateCompatibleDC(screen));
  platform::ScopedBitmap canvas(CreateCompatibleBitmap(screen, client.right, client.bottom));
  // The rows are drawn into a bitmap and copied over at once, which avoids flicker. If either
  // object can't be made, they are drawn straight onto the window.
  HDC target = dc && canvas ? dc.get() : screen;
  HGDIOBJ oldCanvas = dc && canvas ? SelectObject(dc.get(), canvas.get()) : nullptr;
  FillRect(target, &client, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  SetBkMode(target, TRANSPARENT);
  for (const auto& row : rows_) {
    int top = row->rect.top - offset_;
    // Rows wholly above or below the view are skipped.
    if (top >= client.bottom || row->rect.bottom - offset_ <= 0) continue;
    PaintRow(target, *row, top);
  }
  if (target != screen) {
    BitBlt(screen, 0, 0, client.right, client.bottom, target, 0, 0, SRCCOPY);
    // The canvas is taken out of the memory DC here so that its owner can delete it.
    SelectObject(dc.get(), oldCanvas);
  }
  EndPaint(hwnd_, &ps);
  return 0;
}

// --- KHeaderCtrl ------------------------------------------------------------------------

bool KHeaderCtrl::Create(HWND parent, const RECT& rect, HFONT font) {
  fonts_[0] = FontLike(font, 0, false);
  fonts_[1] = FontLike(font, FW_BOLD, false);
  fonts_[2] = FontLike(font, 0, true);
  background_.reset(
      static_cast<HBITMAP>(LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDB_HEADER_BACK),
                                      IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION)));
  return CWindowImpl<KHeaderCtrl>::Create(parent, &rect, L"HeaderCtrl", WS_CHILD | WS_VISIBLE) !=
         nullptr;
}

void KHeaderCtrl::SetTitle(int slot, const std::wstring& text, const RECT& rect, UINT align) {
  // There are four slots, 0 to 3; other numbers are ignored.
  if (slot < 0 || slot > 3) return;
  titles_[slot].text = text;
  titles_[slot].rect = rect;
  titles_[slot].align = align;
  // Titles may be set before the window exists; they are then just stored and appear with the
  // first paint.
  if (IsWindow()) Invalidate(false);
}

LRESULT KHeaderCtrl::OnPaint(UINT, WPARAM, LPARAM, BOOL&) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(hwnd_, &ps);
  RECT client = GetClientRect();
  bool painted = VQGUI::StretchBitmapInto(background_.get(), dc, client);
  // The system owns this brush, so it is not deleted.
  if (!painted) FillRect(dc, &client, GetSysColorBrush(COLOR_BTNFACE));
  SetBkMode(dc, TRANSPARENT);
  for (const Title& title : titles_)
    if (!title.text.empty())
      DrawCellText(dc, fonts_[0].get(), kHeaderText, title.text, title.rect, title.align);
  EndPaint(hwnd_, &ps);
  return 0;
}

LRESULT KHeaderCtrl::OnSetCursor(UINT, WPARAM, LPARAM, BOOL& handled) {
  POINT p;
  GetCursorPos(&p);
  ScreenToClient(&p);
  // The hand appears over any slot that has text; elsewhere the message is passed on and the usual
  // cursor stays.
  for (const Title& title : titles_) {
    if (!title.text.empty() && PtInRect(&title.rect, p)) {
      SetCursor(LoadCursorW(nullptr, IDC_HAND));
      return TRUE;
    }
  }
  handled = FALSE;
  return 0;
}
