/*
 * Builds and runs the window that asks whether a program may use the network, from reading the
 * request to sending the answer. CreateForRequest parses the payload into request_ before it makes
 * the window, because OnInitDialog fills the module list, text, details table and icon from it.
 * Painting and mouse handling share kViewOrigin, the offset between the client area and the tagged
 * text. A click on the details link goes through the view and returns as OnEvent, which opens the
 * tooltip. Allow and deny meet in Answer, which hides the window, replies and has the manager
 * destroy it.
 */
#include "pop_wnd_app.h"

#include <windowsx.h>
#include <shellapi.h>

#include "dui_draw.h"
#include "pop_wnd_mgr.h"
#include "skin_res.h"
#include "skin_xml.h"
#include "tray_format.h"
#include "tray_icon.h"
#include "tray_statistics.h"

namespace {

constexpr COLORREF kBackground = RGB(240, 240, 240);
constexpr int kCaptionHeight = 28;
constexpr int kFrameWidth = 4;
constexpr UINT_PTR kPromptTimer = 1;
constexpr int kRightMargin = 15;

// The header ends at y 131, where the list begins, and both span x 15 to 443; move them together
// or the column titles no longer sit over the list.
constexpr RECT kHeaderRect = {15, 105, 443, 131};
constexpr RECT kListRect = {15, 131, 443, 239};
constexpr wchar_t kPromptFont[] = L"宋体,GB2312_CHARSET,12,0,400,0";
constexpr wchar_t kRememberBox[] = L"IDN_CHECK_REMEBER_SETTING";

// Frame bitmaps in the order of the prompt's fields.
enum Frame {
  kLeftTitle,
  kTitleBar,
  kRightTitle,
  kLeftClient,
  kRightClient,
  kLeftBottom,
  kBottom,
  kRightBottom,
};
// Indexed by Frame, as is frame_, so the names must keep the order of the enum; nothing checks
// this.
constexpr const wchar_t* kFrameNames[8] = {
    L"IDB_LEFT_TITLE_BAR_FRAME", L"IDB_TITLE_BAR",           L"IDB_RIGHT_TITLE_BAR_FRAME",
    L"IDB_LEFT_CLIENT_FRAME",    L"IDB_RIGHT_CLIENT_FRAME",  L"IDB_LEFT_BOTTOM_CORNER",
    L"IDB_BOTTOM_FRAME",         L"IDB_RIGHT_BOTTOM_CORNER",
};

// An unlisted number, such as 2, gives an empty string, so its row in the details keeps the label
// with no value.
const wchar_t* ProtocolName(uint32_t protocol) {
  switch (protocol) {
    case 0:
      return L"TCP";
    case 1:
      return L"UDP";
    case 5:
      return L"原始IP";
    case 6:
      return L"局域网";
    default:
      return L"";
  }
}

using VQGUI::BitmapSize;

// Draws the bitmap stretched into the rectangle; nothing without a bitmap or room.
void Stretch(HDC dc, HBITMAP bitmap, int x, int y, int w, int h) {
  // A very narrow or low window makes the computed sizes negative: a width of 6 leaves 6 - 2 * 4 =
  // -2 for the title bar's middle.
  if (w > 0 && h > 0) VQGUI::StretchBitmapInto(bitmap, dc, RECT{x, y, x + w, y + h});
}

// Only the lookup's result counts; the entry it fills is thrown away.
bool SkinHasDialog(const wchar_t* name) {
  VQGUI::skinres* skin = VQGUI::skinres::GetInstance();
  if (!skin || !skin->GetDialogRes()) return false;
  VQGUI::skinxmldialog entry;
  return skin->GetDialogRes()->GetDialog(name, entry);
}

// The skin's pictures of the prompt, loaded once per skin and shared by every prompt:
// loading nine images from their files for each request would cost more than the rest
// of building the prompt.
struct PromptArt {
  const VQGUI::skinres* skin = nullptr;
  platform::ScopedBitmap frame[8];
  platform::ScopedBitmap title;
};

// The cache is keyed by the address of the skin object. With no skin on the first call both
// pointers are null, so nothing is loaded and the bitmaps stay empty.
const PromptArt& SharedPromptArt() {
  static PromptArt art;
  const VQGUI::skinres* skin = VQGUI::skinres::GetInstance();
  if (art.skin != skin) {
    art.skin = skin;
    for (int i = 0; i < 8; ++i) art.frame[i] = VQGUI::GetSkinBitmap(kFrameNames[i]);
    art.title = VQGUI::GetSkinBitmap(L"IDB_BMP_POP_TITLE_DANGER");
  }
  return art;
}

}  // namespace

// The result has at most 20 characters: a name of 20 stays whole, one of 21 becomes 17 plus the
// three dots.
std::wstring PromptProgramName(const std::wstring& path) {
  std::wstring name = ModuleFileName(path);
  if (name.size() >= 21) return name.substr(0, 17) + L"...";
  return name;
}

std::wstring BuildDetailsHtml(const KPopAppInfo& request) {
  // The first row leaves its value cell without a width; the later ones ask for 200.
  auto row = [](const wchar_t* label, const std::wstring& value, bool first) {
    std::wstring cell = first ? L"<td>" : L"<td width=\"200\">";
    return L"<tr><td>" + std::wstring(label) + L"</td>" + cell + value + L"</td>";
  };
  std::wstring pid = FormatBounded(kTrayTextUnits, L"%d", static_cast<int>(request.ProcessId()));
  std::wstring path = request.MainPath();
  std::wstring html = L"<table>";
  html += row(L"进程ID:", pid, true);
  html += row(L"程序路径：", path, false);
  // Shared-folder access has a path instead of ports and an address, so this table has four rows
  // and the other six.
  if (request.Protocol() == 6) {
    html += row(L"网络协议：", L"共享局域网访问", false);
    html += row(L"访问路径：", request.SharePath(), false);
  } else {
    html += row(L"网络协议：", ProtocolName(request.Protocol()), false);
    html +=
        row(L"本地端口：", FormatBounded(kTrayTextUnits, L"%d", int(request.LocalPort())), false);
    html += row(L"远程地址：", FormatIPv4(request.RemoteAddress()), false);
    html +=
        row(L"远程端口：", FormatBounded(kTrayTextUnits, L"%d", int(request.RemotePort())), false);
  }
  return html + L"</table>";
}

// --- creation and lifetime -----------------------------------------------------------------

KPopWndApp::KPopWndApp(KPopWndMgr* manager, int id) : manager_(manager) {
  // id_ is inherited, so it cannot stand in the initialiser list.
  id_ = id;
}

KPopWndApp::~KPopWndApp() {
  // Runs while the members still exist; this object is the view's host, and the view's references
  // to it do not keep it alive.
  if (view_) view_->Clear();
}

KPopWndApp* KPopWndApp::CreateForRequest(KPopWndMgr* manager, int id, const uint8_t* payload,
                                         uint32_t length) {
  KPopWndApp* prompt = new KPopWndApp(manager, id);
  // Deleting here is right only while deletesItself_ is false: OnFinalMessage then leaves the
  // object alone, so a window that fails during creation does not cause a second delete.
  auto refuse = [prompt]() -> KPopWndApp* {
    delete prompt;
    return nullptr;
  };
  if (!ReadPopObject(payload, length, prompt->request_)) return refuse();
  // Kept in the object because SendAnswer commits the statistic under the same reason.
  prompt->reason_ = PromptReason(prompt->request_);
  BeginPromptStatistic(prompt->reason_);
  // Without its skin entry the prompt would be a window of no size that nobody answers.
  if (!SkinHasDialog(L"IDD_POPBASE")) return refuse();
  if (!prompt->Create(GetDesktopWindow())) return refuse();
  // From here on the object belongs to its window: callers end it with DestroyWindow and must not
  // delete it.
  prompt->deletesItself_ = true;
  return prompt;
}

// --- IKTagViewHost ------------------------------------------------------------------------

HRESULT STDMETHODCALLTYPE KPopWndApp::QueryInterface(REFIID iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  // Both interfaces are answered with the same pointer, so IKTagViewHost itself cannot be asked
  // for.
  if (!IsEqualIID(iid, IID_IUnknown) && !IsEqualIID(iid, IID_IKEventNotify)) return E_NOINTERFACE;
  *out = static_cast<IKTagViewHost*>(this);
  AddRef();
  return S_OK;
}

// The count follows the view's references; the dialog's life is its window's.
ULONG STDMETHODCALLTYPE KPopWndApp::AddRef() {
  return static_cast<ULONG>(InterlockedIncrement(&refs_));
}

ULONG STDMETHODCALLTYPE KPopWndApp::Release() {
  return static_cast<ULONG>(InterlockedDecrement(&refs_));
}

HRESULT STDMETHODCALLTYPE KPopWndApp::OnEvent(void* cookie, KEvent* event) {
  if (!cookie || !event) return E_FAIL;
  // Relies on the click kinds being numbered in one run from left to right click; other events,
  // such as mouse moves, are accepted and ignored.
  if (event->kind < kEventLClick || event->kind > kEventRClick) return S_OK;
  // The cookie must be an IKVisualObject pointer, as a void pointer carries no type to check. The
  // dynamic cast then gives null for a run that is no link.
  auto* run = dynamic_cast<CKLinkingText*>(static_cast<IKVisualObject*>(cookie));
  if (!run || !run->link() || !*run->link()) return S_OK;
  // Events carry view coordinates and the tooltip wants screen ones. An event at (10, 5) is (70,
  // 41) in the client area with the origin at (60, 36).
  POINT p = {event->x + kViewOrigin.x, event->y + kViewOrigin.y};
  ClientToScreen(&p);
  ShowDetails(p);
  return S_OK;
}

BOOL STDMETHODCALLTYPE KPopWndApp::InvalidateView(IKObjectContainer* view, const RECT* rect,
                                                  BOOL updateNow) {
  // Refuses other views, and calls that come before the window exists or after it has gone.
  if (!view || view != static_cast<IKObjectContainer*>(view_.get()) || !IsWindow()) return 0;
  RECT r = rect ? *rect : RECT{0, 0, 0, 0};
  OffsetRect(&r, kViewOrigin.x, kViewOrigin.y);
  InvalidateRect(&r, true);
  // UpdateWindow paints before it returns, so the view's Draw can run inside the view's own call
  // to this method.
  if (updateNow) UpdateWindow();
  return 1;
}

// --- initialisation ------------------------------------------------------------------------

void KPopWndApp::FillModuleList() {
  // Counts only the rows added: if the main module is left out, the first of the others gets index
  // 0. The list is given plain pointers; request_ owns the modules and, being declared before
  // moduleList_, is destroyed after it.
  int index = 0;
  if (request_.mainModule && request_.mainModule->moduleState != 0)
    moduleList_.AddItem(request_.mainModule.get(), index++, true);
  for (auto& module : request_.modules) moduleList_.AddItem(module.get(), index++, false);
}

void KPopWndApp::BuildTaggedText() {
  // Adopt takes over the reference that Create returns. If no view can be made the prompt goes on
  // without its text, which is why the other methods test view_.
  if (!view_) view_ = KComRef<CTagTextView>::Adopt(CTagTextView::Create(this));
  if (!view_) return;
  // Makes a second call rebuild the text instead of adding to it.
  view_->Clear();
  LOGFONTW font = {};
  if (font_) GetObjectW(font_.get(), sizeof font, &font);
  LOGFONTW link = font;
  link.lfUnderline = TRUE;
  view_->SetTextFont(font);
  view_->SetLinkFont(link);
  std::wstring name = PromptProgramName(request_.MainPath());
  const wchar_t kLead[] = L"铁闸发现进程 ";
  const wchar_t kTrying[] = L" 正在试图访问网络";
  const wchar_t kDetails[] = L"查看详情";
  const wchar_t kAdvice[] =
      L"以下模块参与了此次网络访问，其中部分模块无法确认其安全性，如果您也不能确认其安全性，建议"
      L"您选择阻止这次网络访问请求。";
  view_->AddTextRun(-1, kLead);
  // A request without a main path gets no name run, and the sentence continues without it.
  if (!name.empty()) view_->AddTextRun(static_cast<int>(name.size()), name.c_str());
  view_->AddTextRun(-1, kTrying);
  view_->AddLinkRun(-1, kDetails, 1, L"5", 0, nullptr);
  view_->AddTextRun(-1, kAdvice);
  LayoutView();
}

void KPopWndApp::LayoutView() {
  if (!view_) return;
  RECT client = GetClientRect();
  // The width is what remains right of the text's origin, less the margin: a client area 460 wide
  // gives 460 - 60 - 15 = 385.
  RECT bounds = {0, 0, client.right - kViewOrigin.x - kRightMargin, 0};
  POINT next;
  view_->Layout(0, 0, &next, &bounds);
}

LRESULT KPopWndApp::OnInitDialog(UINT, WPARAM, LPARAM, BOOL&) {
  // Comes first because the list, the header and the tagged text all take this font.
  font_ = VQGUI::CreateSkinFont(kPromptFont);

  // 1. The module list.
  moduleList_.Create(hwnd_, kListRect, font_.get());
  FillModuleList();
  // 2. The tagged text.
  BuildTaggedText();
  // 3. The details table; its tooltip window is made when it is first shown.
  detailsHtml_ = BuildDetailsHtml(request_);
  // 4. The header.
  header_.Create(hwnd_, kHeaderRect, font_.get());
  header_.SetTitle(0, L"模块名", RECT{0, 0, 150, 26}, DT_LEFT);
  header_.SetTitle(1, L"可信认证", RECT{176, 0, 256, 26}, DT_CENTER);
  header_.SetTitle(2, L"操  作", RECT{296, 0, 386, 26}, DT_CENTER);
  // 5. Remember the choice unless the user says otherwise.
  if (HWND box = RememberBox()) ::SendMessageW(box, BM_SETCHECK, BST_CHECKED, 0);
  // 6. Window icons.
  smallIcon_ = TrayWindowIcon(false);
  SendMessage(WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(TrayWindowIcon(true)));
  // The small icon is also kept in smallIcon_, since PaintFrame draws the caption itself.
  SendMessage(WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(smallIcon_));
  // 7. Skin images and the areas they cover.
  const PromptArt& art = SharedPromptArt();
  titleImage_ = art.title.get();
  // These handles, like titleImage_, are borrowed from the shared art and must not be deleted by
  // the prompt.
  for (int i = 0; i < 8; ++i) frame_[i] = art.frame[i].get();
  RECT client = GetClientRect();
  captionBand_ = RECT{0, 0, client.right, kCaptionHeight};
  // The picture starts right below the caption: one 60 high covers y 28 to 88.
  titleArea_ = RECT{0, kCaptionHeight, client.right, kCaptionHeight + BitmapSize(titleImage_).cy};
  // 8. The program's own icon.
  // A file that is not there gets the icon of its kind.
  SHFILEINFOW info = {};
  std::wstring path = request_.MainPath();
  UINT flags = SHGFI_ICON | SHGFI_LARGEICON;
  if (GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) flags |= SHGFI_USEFILEATTRIBUTES;
  // On success the icon handle is ours to free, so programIcon_ takes it. With an empty path or a
  // failed lookup it stays null and OnPaint leaves the icon out.
  if (!path.empty() &&
      SHGetFileInfoW(path.c_str(), FILE_ATTRIBUTE_NORMAL, &info, sizeof info, flags))
    programIcon_.reset(info.hIcon);
  // 9. The dialog's timer; it does nothing until the answer kills it.
  timerId_ = SetTimer(kPromptTimer, 1000);
  return TRUE;
}

LRESULT KPopWndApp::OnDestroy(UINT, WPARAM, LPARAM, BOOL& handled) {
  programIcon_.reset();
  if (detailsTip_.IsWindow()) detailsTip_.DestroyWindow();
  // Lets the message go on to the skin dialog chained in the message map.
  handled = FALSE;
  return 0;
}

// Null when the skin has no such control; Answer then treats the choice as not to be remembered.
HWND KPopWndApp::RememberBox() const {
  VQGUI::SkinWindow* box = GetChild(kRememberBox);
  return box ? box->hwnd_ : nullptr;
}

// --- painting ----------------------------------------------------------------------------

void KPopWndApp::PaintFrame(HDC dc, const RECT& client) {
  int w = client.right, h = client.bottom;
  Stretch(dc, frame_[kLeftTitle], 0, 0, kFrameWidth, kCaptionHeight);
  // The corners keep their width of 4 and the middle takes the rest: 450 of a client width of 458.
  Stretch(dc, frame_[kTitleBar], kFrameWidth, 0, w - 2 * kFrameWidth, kCaptionHeight);
  Stretch(dc, frame_[kRightTitle], w - kFrameWidth, 0, kFrameWidth, kCaptionHeight);
  bool hasIcon = smallIcon_ != nullptr;
  if (hasIcon) DrawIconEx(dc, 4, 6, smallIcon_, 16, 16, 0, nullptr, DI_NORMAL);
  std::wstring caption = GetWindowText();
  if (!caption.empty()) {
    LOGFONTW lf = {};
    // Ten points in pixels: at 96 dots per inch 10 * 96 / 72 rounds to 13. The minus sign asks for
    // character height without internal leading.
    lf.lfHeight = -MulDiv(10, GetDeviceCaps(dc, LOGPIXELSY), 72);
    lf.lfWeight = FW_BOLD;
    lf.lfCharSet = GB2312_CHARSET;
    wcscpy(lf.lfFaceName, L"宋体");
    platform::ScopedFont bold(CreateFontIndirectW(&lf));
    HGDIOBJ old = SelectObject(dc, bold.get());
    // With an icon the text starts at 24: the icon's left edge at 4, its width of 16 and a gap of
    // 4.
    RECT text = {hasIcon ? 24 : 4, 0, w - kFrameWidth, kCaptionHeight};
    SetBkMode(dc, TRANSPARENT);
    DrawTextW(dc, caption.c_str(), -1, &text, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
    // The bold font must leave the DC before its owner deletes it at the end of this block.
    SelectObject(dc, old);
  }
  Stretch(dc, frame_[kLeftClient], 0, kCaptionHeight, kFrameWidth,
          h - kCaptionHeight - kFrameWidth);
  Stretch(dc, frame_[kRightClient], w - kFrameWidth, kCaptionHeight, kFrameWidth,
          h - kCaptionHeight - kFrameWidth);
  Stretch(dc, frame_[kLeftBottom], 0, h - kFrameWidth, kFrameWidth, kFrameWidth);
  Stretch(dc, frame_[kBottom], kFrameWidth, h - kFrameWidth, w - 2 * kFrameWidth, kFrameWidth);
  Stretch(dc, frame_[kRightBottom], w - kFrameWidth, h - kFrameWidth, kFrameWidth, kFrameWidth);
}

LRESULT KPopWndApp::OnPaint(UINT, WPARAM, LPARAM, BOOL&) {
  PAINTSTRUCT ps;
  HDC screen = BeginPaint(hwnd_, &ps);
  RECT client = GetClientRect();
  platform::ScopedMemoryDc dc(CreateCompatibleDC(screen));
  platform::ScopedBitmap canvas(CreateCompatibleBitmap(screen, client.right, client.bottom));
  // Draws off screen to avoid flicker, or straight to the window if the memory DC or its bitmap
  // could not be made.
  HDC target = dc && canvas ? dc.get() : screen;
  HGDIOBJ oldCanvas = target != screen ? SelectObject(target, canvas.get()) : nullptr;

  platform::ScopedBrush back(CreateSolidBrush(kBackground));
  FillRect(target, &client, back.get());
  PaintFrame(target, client);
  if (titleImage_) {
    SIZE size = BitmapSize(titleImage_);
    Stretch(target, titleImage_, kFrameWidth, titleArea_.top, client.right - 2 * kFrameWidth,
            size.cy);
  }
  // Set before the skin's items are drawn, so they start out with the prompt's font and a
  // transparent background.
  HGDIOBJ oldFont = font_ ? SelectObject(target, font_.get()) : nullptr;
  SetBkMode(target, TRANSPARENT);
  ChildList().DrawItems(target);
  if (programIcon_) DrawIconEx(target, 15, 44, programIcon_.get(), 32, 32, 0, nullptr, DI_NORMAL);
  if (view_) {
    POINT oldOrigin;
    // The view draws from its own (0, 0), so the origin moves to its place and the update
    // rectangle moves back by the same amount.
    SetViewportOrgEx(target, kViewOrigin.x, kViewOrigin.y, &oldOrigin);
    RECT update = client;
    OffsetRect(&update, -kViewOrigin.x, -kViewOrigin.y);
    view_->Draw(target, &update);
    SetViewportOrgEx(target, oldOrigin.x, oldOrigin.y, nullptr);
  }
  if (oldFont) SelectObject(target, oldFont);
  if (target != screen) {
    // The canvas is as large as the client area, so source and target coordinates are the same and
    // only the invalid part is copied.
    BitBlt(screen, ps.rcPaint.left, ps.rcPaint.top, ps.rcPaint.right - ps.rcPaint.left,
           ps.rcPaint.bottom - ps.rcPaint.top, target, ps.rcPaint.left, ps.rcPaint.top, SRCCOPY);
    // canvas is declared after dc and so is freed first; it must be out of the DC by then.
    SelectObject(target, oldCanvas);
  }
  EndPaint(hwnd_, &ps);
  return 0;
}

LRESULT KPopWndApp::OnEraseBackground(UINT, WPARAM wp, LPARAM, BOOL&) {
  RECT client = GetClientRect();
  platform::ScopedBrush back(CreateSolidBrush(kBackground));
  FillRect(reinterpret_cast<HDC>(wp), &client, back.get());
  // Nonzero tells Windows that the background has been erased.
  return 1;
}

LRESULT KPopWndApp::OnCtlColorStatic(UINT, WPARAM wp, LPARAM, BOOL&) {
  SetBkMode(reinterpret_cast<HDC>(wp), TRANSPARENT);
  // The empty brush leaves what the dialog painted visible behind static controls.
  return reinterpret_cast<LRESULT>(GetStockObject(NULL_BRUSH));
}

LRESULT KPopWndApp::OnNcHitTest(UINT, WPARAM, LPARAM lp, BOOL& handled) {
  // The position is in screen coordinates and can be negative on a monitor left of or above the
  // primary one, so the signed macros are needed.
  POINT p = {GET_X_LPARAM(lp), GET_Y_LPARAM(lp)};
  ScreenToClient(&p);
  // The caption is painted inside the client area; this answer makes Windows drag the window by
  // it.
  if (PtInRect(&captionBand_, p)) return HTCAPTION;
  handled = FALSE;
  return 0;
}

// --- the tagged text and its details -----------------------------------------------------

CKLinkingText* KPopWndApp::LinkAt(POINT client) const {
  if (!view_) return nullptr;
  KComRef<IKVisualObject> run;
  if (FAILED(view_->HitTest(client.x - kViewOrigin.x, client.y - kViewOrigin.y, run.receive())))
    return nullptr;
  // Null for plain text. The pointer carries no reference, as run releases its own on return, so
  // callers should use it at once and not keep it.
  return dynamic_cast<CKLinkingText*>(run.get());
}

void KPopWndApp::ShowDetails(POINT screen) {
  // The tooltip window is made and set up once, then reused; if it cannot be made, the click shows
  // nothing.
  if (!detailsTip_.IsWindow() && detailsTip_.Create(hwnd_)) {
    detailsTip_.SetNotify(hwnd_, WM_USER + 103);  // told when it shows; nothing is done then
    detailsTip_.SetBorder(RGB(0, 0, 0));
    detailsTip_.SetColorBk(RGB(255, 255, 255));
    detailsTip_.SetMargins(15);
    detailsTip_.SetMaxTipWidth(250);
  }
  if (detailsTip_.IsWindow()) detailsTip_.ShowHelpTooltip(screen, detailsHtml_);
}

LRESULT KPopWndApp::OnSetCursor(UINT, WPARAM wp, LPARAM lp, BOOL& handled) {
  // Child controls and the non-client area keep their own cursor handling.
  if (reinterpret_cast<HWND>(wp) != hwnd_ || LOWORD(lp) != HTCLIENT) {
    handled = FALSE;
    return 0;
  }
  POINT p;
  // The message carries no position, so the cursor is asked for it.
  GetCursorPos(&p);
  ScreenToClient(&p);
  SetCursor(LoadCursorW(nullptr, LinkAt(p) ? IDC_HAND : IDC_ARROW));
  return TRUE;
}

LRESULT KPopWndApp::OnMouseMove(UINT, WPARAM wp, LPARAM lp, BOOL&) {
  if (!view_) return 0;
  KEvent event = {kEventMouseMove,
                  0,
                  0,
                  0,
                  GET_X_LPARAM(lp) - kViewOrigin.x,
                  GET_Y_LPARAM(lp) - kViewOrigin.y,
                  static_cast<int32_t>(wp)};
  // Holds a reference of its own so that the view outlives the dispatch, whatever its handlers do.
  KComRef<CTagTextView> view = view_;
  view->DispatchEvent(&event);
  return 0;
}

LRESULT KPopWndApp::OnLButtonDown(UINT, WPARAM wp, LPARAM lp, BOOL&) {
  POINT p = {GET_X_LPARAM(lp), GET_Y_LPARAM(lp)};
  CKLinkingText* link = LinkAt(p);
  if (!link) {
    // A click away from the link closes the details; before they were first shown there is no
    // tooltip window.
    if (detailsTip_.IsWindow()) detailsTip_.HideTooltip();
    return 0;
  }
  // The click goes to the link, which tells this dialog (OnEvent) to show the details.
  KEvent click = {
      kEventLClick, 0, 0, 0, p.x - kViewOrigin.x, p.y - kViewOrigin.y, static_cast<int32_t>(wp)};
  KComRef<CTagTextView> view = view_;
  view->SendEvent(link, &click);
  return 0;
}

// --- the answer ------------------------------------------------------------------------------

void KPopWndApp::Answer(int choice) {
  // Hidden first, so the prompt is off the screen while the service takes the reply.
  Hide();
  if (timerId_) KillTimer(kPromptTimer);
  timerId_ = 0;
  // The box must be read before RemovePrompt, which destroys it along with the window.
  HWND box = RememberBox();
  int forever = box && ::SendMessageW(box, BM_GETCHECK, 0, 0) == BST_CHECKED ? 1 : 0;
  // The result is not used: the prompt closes whether or not the answer arrived.
  SendAnswer(choice, forever);
  // Destroys this window; the object goes once this message has been handled.
  manager_->RemovePrompt(id_);
}

int KPopWndApp::SendAnswer(int choice, int forever) {
  // The choice is 1 for allow and 2 for deny. Both values go into request_ first because
  // WritePopAnswer builds the reply from it.
  request_.choice = choice;
  request_.forever = forever;
  std::vector<uint8_t> block = WritePopAnswer(request_);
  // Stays false without a service or when Reply returns a negative value.
  bool sent = false;
  if (INotifyService* service = manager_->notifyService())
    sent = service->Reply(id_, block.data(), static_cast<uint32_t>(block.size())) >= 0;
  // Counted even if the reply failed, since the user has made the choice.
  CommitPromptStatistic(reason_, choice, forever);
  return sent ? 1 : 0;
}
