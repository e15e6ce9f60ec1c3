/*
 * Runs an owner-drawn list box whose rows show parsed tag text. AddTagText builds and lays out a
 * view, and the row's item data then carries it with one counted reference; measuring, drawing and
 * mouse handling read it back from there. Mouse messages become events in the row's coordinates
 * for the view under the pointer, a press and release on one run are joined into a click, and a
 * clicked link comes back through OnEvent as a message to the parent. Tip and cursor follow the
 * run under the pointer.
 */
#include "tag_text_list.h"

#include <commctrl.h>

#include <algorithm>
#include <cwchar>

#include "gdi.h"
#include "scoped_handle.h"
#include "tag_analysis.h"
#include "tag_runs.h"
#include "text.h"

namespace {

// A double click message comes in place of the second press, so press, release, double click,
// release gives one synthesized click: the last release finds no press stored. Unknown messages
// give 0, which is no event kind.
int EventKind(UINT msg) {
  switch (msg) {
    case WM_MOUSEMOVE:
      return kEventMouseMove;
    case WM_LBUTTONDOWN:
      return kEventLButtonDown;
    case WM_LBUTTONUP:
      return kEventLButtonUp;
    case WM_LBUTTONDBLCLK:
      return kEventLDoubleClick;
    case WM_RBUTTONDOWN:
      return kEventRButtonDown;
    case WM_RBUTTONUP:
      return kEventRButtonUp;
    case WM_RBUTTONDBLCLK:
      return kEventRDoubleClick;
    case WM_MBUTTONDOWN:
      return kEventMButtonDown;
    case WM_MBUTTONUP:
      return kEventMButtonUp;
    case WM_MBUTTONDBLCLK:
      return kEventMDoubleClick;
    default:
      return 0;
  }
}

// Item data is 0 for a row without a view and LB_ERR (-1) for a row that does not exist.
CTagTextView* AsView(LRESULT data) {
  return data == 0 || data == -1 ? nullptr : reinterpret_cast<CTagTextView*>(data);
}

TOOLINFOW ListTool(HWND list) {
  TOOLINFOW ti = {};
  // The version-2 size: comctl32 5 (no version-6 manifest) refuses the larger record.
  ti.cbSize = TTTOOLINFOW_V2_SIZE;
  ti.hwnd = list;
  ti.uId = 0;
  return ti;
}

}  // namespace

CTagTextList::~CTagTextList() {
  if (IsWindow()) ReleaseRows();
}

bool CTagTextList::Create(DWORD style, const RECT& r, HWND parent, UINT id) {
  return CListBox::Create(style | kListStyles, r, parent, id);
}

void CTagTextList::PreSubclassWindow() {
  ModifyStyle(0, kListStyles);
  INITCOMMONCONTROLSEX icc = {sizeof(icc), ICC_WIN95_CLASSES};
  ::InitCommonControlsEx(&icc);
  if (tip_.Create(hwnd_, TTS_ALWAYSTIP)) {
    TOOLINFOW ti = ListTool(hwnd_);
    ti.rect = GetClientRect();
    ti.lpszText = const_cast<wchar_t*>(L"");
    tip_.AddTool(&ti);
    tip_.Activate(true);
  }
}

CTagTextView* CTagTextList::RowView(int row) const {
  return AsView(GetItemData(row));
}

void CTagTextList::ReleaseRows() {
  int n = GetCount();
  for (int i = 0; i < n; ++i) {
    if (CTagTextView* view = RowView(i)) {
      // The data goes to 0 first, so a later delete message or second pass finds no view to
      // release twice. A run holds a counted reference to its container, so Clear comes before
      // Release: dropping the row's reference alone need not end the view.
      SetItemData(i, 0);
      view->Clear();
      view->Release();
    }
  }
}

// Returns the new row, -1 for null or empty text and -2 for other failures. Parsing and layout
// have to be done before AddString, because the list box asks for the row's height during that
// call and OnMeasureItem takes it from the laid-out view.
int CTagTextList::AddTagText(const wchar_t* text, int iconIndex, COLORREF color) {
  if (!text || !*text) return -1;
  if (!IsWindow()) return -2;
  KComRef<CTagTextView> view = KComRef<CTagTextView>::Adopt(CTagTextView::Create(this));
  if (!view) return -2;
  if (iconIndex >= 0 && iconIndex < CImageList(images_.get()).GetImageCount())
    view->SetIconIndex(iconIndex);
  if (color < 0x1000000) view->SetTextColor(color);
  LOGFONTW link = font_;
  link.lfUnderline = TRUE;
  view->SetTextFont(font_);
  view->SetLinkFont(link);
  CTagAnalysis::Parse(-1, view.get(), text);

  RECT client = GetClientRect();
  RECT bounds = {leftMargin_, topMargin_, client.right - rightMargin_, 2 * topMargin_};
  POINT next;
  int row = -2;
  if (SUCCEEDED(view->Layout(leftMargin_, topMargin_, &next, &bounds))) {
    // A borrowed pointer, needed because the row's data does not hold the view yet. It is cleared
    // below in case no measure message used it up.
    pending_ = view.get();
    row = AddString(text);
    if (row >= 0) {
      if (SetItemData(row, reinterpret_cast<LPARAM>(view.get())) == LB_ERR) {
        DeleteString(row);
        row = -2;
      }
    } else {
      row = -2;
    }
  }
  pending_ = nullptr;
  if (row < 0) {
    view->Clear();
    return -2;
  }
  // Given back by ReleaseRows or OnDeleteItem; the local holder drops its own reference on return.
  view->AddRef();  // the row's reference
  return row;
}

// ---- COM side -------------------------------------------------------------------------

HRESULT STDMETHODCALLTYPE CTagTextList::QueryInterface(REFIID iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (!IsEqualIID(iid, IID_IUnknown) && !IsEqualIID(iid, IID_IKEventNotify)) return E_NOINTERFACE;
  *out = static_cast<IKEventNotify*>(this);
  AddRef();
  return S_OK;
}

ULONG STDMETHODCALLTYPE CTagTextList::AddRef() {
  return static_cast<ULONG>(::InterlockedIncrement(&refs_));
}

ULONG STDMETHODCALLTYPE CTagTextList::Release() {
  // The list belongs to its window object, never to a count.
  return static_cast<ULONG>(std::max<LONG>(::InterlockedDecrement(&refs_), 1));
}

// cookie has to be the run as an IKVisualObject pointer, since it is cast back from void* as that.
// A click counts as handled even when the target is empty and no message is sent.
HRESULT STDMETHODCALLTYPE CTagTextList::OnEvent(void* cookie, KEvent* event) {
  if (!cookie || !event) return E_FAIL;
  int button = 0;
  switch (event->kind) {
    case kEventLClick:
      button = 1;
      break;
    case kEventMClick:
      button = 16;
      break;
    case kEventRClick:
      button = 2;
      break;
    default:
      return S_OK;
  }
  event->handled = 1;
  auto* run = dynamic_cast<CKLinkingText*>(static_cast<IKVisualObject*>(cookie));
  if (!run) return S_OK;
  // A copy, because the parent may remove the row while it handles the message. It lives only
  // until this method returns, so the parent has to copy what it wants to keep.
  wchar_t target[260] = {};
  wcsncpy(target, run->link(), 259);
  if (!*target) return S_OK;
  // The button values equal the MK_ flags of the mouse messages, so a left click with control
  // gives 1 | 8 = 9.
  WPARAM wp = static_cast<WPARAM>(button | (event->keyState & (MK_SHIFT | MK_CONTROL)));
  ::SendMessageW(GetParent(), WM_TAGLINK_CLICK, wp, reinterpret_cast<LPARAM>(target));
  return S_OK;
}

// Finds the row by comparing pointers, then shifts the rectangle from the view's coordinates to
// the row's place. A view that has no row yet gives FALSE. The null test is needed because a row
// without a view would equal a null view.
BOOL STDMETHODCALLTYPE CTagTextList::InvalidateView(IKObjectContainer* view, const RECT* rect,
                                                    BOOL updateNow) {
  int n = GetCount();
  for (int row = 0; row < n; ++row) {
    if (static_cast<IKObjectContainer*>(RowView(row)) != view || !view) continue;
    RECT item;
    if (GetItemRect(row, &item) == LB_ERR) return FALSE;
    RECT r;
    if (rect)
      r = *rect;
    else
      view->GetRect(&r);
    ::OffsetRect(&r, item.left, item.top);
    InvalidateRect(&r, false);
    if (updateNow) UpdateWindow();
    return TRUE;
  }
  return FALSE;
}

BOOL STDMETHODCALLTYPE CTagTextList::ShowTip(int, const char* text, POINT, IKVisualObject* run) {
  if (!tip_.IsWindow()) return FALSE;
  // A link asks for its tip at every move; doing nothing for the same run keeps the tip from
  // starting over. tipRun_ holds a reference, so the address cannot pass to a new run meanwhile.
  if (run && run == tipRun_.get()) return TRUE;
  std::wstring wide = AcpToWide(text);
  tipRun_ = KComRef<IKVisualObject>(run);
  tip_.Pop();
  TOOLINFOW ti = ListTool(hwnd_);
  ti.lpszText = &wide[0];
  tip_.UpdateTipText(&ti);
  tip_.Activate(true);
  return TRUE;
}

// ---- mouse ----------------------------------------------------------------------------

CTagTextView* CTagTextList::ViewAt(POINT pt, POINT* local) const {
  DWORD hit = ItemFromPoint(pt);
  int row = static_cast<int>(LOWORD(hit));
  RECT item;
  if (row >= GetCount() || GetItemRect(row, &item) == LB_ERR || !::PtInRect(&item, pt))
    return nullptr;
  CTagTextView* view = RowView(row);
  if (view && local) *local = {pt.x - item.left, pt.y - item.top};
  return view;
}

// Each button has its own slot, so a left and a right press do not disturb each other. For a press
// the result says that it landed on a run; for a release, that the click was handled.
bool CTagTextList::SynthesizeClick(IKVisualObject* run, const KEvent& event) {
  int button, click;
  bool down;
  switch (event.kind) {
    case kEventLButtonDown:
    case kEventLButtonUp:
      button = 0;
      click = kEventLClick;
      down = event.kind == kEventLButtonDown;
      break;
    case kEventMButtonDown:
    case kEventMButtonUp:
      button = 1;
      click = kEventMClick;
      down = event.kind == kEventMButtonDown;
      break;
    case kEventRButtonDown:
    case kEventRButtonUp:
      button = 2;
      click = kEventRClick;
      down = event.kind == kEventRButtonDown;
      break;
    default:
      return false;
  }
  if (down) {
    // Over no run the press starts nothing, and an older press is forgotten.
    pressed_[button] = KComRef<IKVisualObject>(run);
    return run != nullptr;
  }
  // Every release ends the press, whatever lies under the point.
  KComRef<IKVisualObject> pressed = std::move(pressed_[button]);
  if (!run || run != pressed.get()) return false;
  KComRef<IKEventHandler> handler = KQuery<IKEventHandler>(run, IID_IKEventHandler);
  if (!handler) return false;
  KEvent clickEvent = event;
  clickEvent.kind = click;
  clickEvent.handled = 0;
  handler->HandleEvent(&clickEvent);
  return clickEvent.handled != 0;
}

// The order is leave and enter first, then the synthesized click, then the raw event. The result
// tells OnMouse whether the message counts as handled.
bool CTagTextList::HandleMouse(UINT msg, WPARAM wp, LPARAM lp) {
  // Casting the coordinate words to short keeps their sign, so 0xFFFB is -5 and not 65531.
  KEvent event = {EventKind(msg),
                  0,
                  0,
                  0,
                  static_cast<short>(LOWORD(lp)),
                  static_cast<short>(HIWORD(lp)),
                  static_cast<int32_t>(wp)};
  POINT pt = {event.x, event.y};

  RECT client = GetClientRect();
  if (::PtInRect(&client, pt)) {
    if (!inside_) {
      // Moves stop arriving once the pointer is outside, so a timer looks for that every 400 ms.
      SetTimer(kLeaveTimer, 400);
      inside_ = true;
    }
  } else if (inside_) {
    KillTimer(kLeaveTimer);
    inside_ = false;
  }

  if (tip_.IsWindow()) {
    MSG m = {hwnd_, msg, wp, lp, static_cast<DWORD>(::GetMessageTime()), {0, 0}};
    POINT screen = pt;
    ClientToScreen(&screen);
    m.pt = screen;
    tip_.RelayEvent(&m);
  }

  POINT local = pt;
  // Held by a reference, since a handler may delete the row during the calls below.
  KComRef<CTagTextView> view(ViewAt(pt, &local));
  event.x = local.x;
  event.y = local.y;
  if (!view || view.get() != hoverView_.get()) {
    if (hoverView_) {
      // Taken out of the member before the dispatch, so a nested mouse message does not send the
      // leave twice.
      KComRef<CTagTextView> old = std::move(hoverView_);
      KEvent leave = event;
      leave.kind = kEventMouseLeave;
      old->DispatchEvent(&leave);
    }
    if (view) {
      hoverView_ = view;
      KEvent enter = event;
      enter.kind = kEventMouseEnter;
      view->DispatchEvent(&enter);
    }
  }

  bool consumed = false;
  KComRef<IKVisualObject> run;
  if (view) view->HitTest(event.x, event.y, run.receive());
  if (event.kind != kEventMouseMove) consumed = SynthesizeClick(run.get(), event);

  if (hoverView_) {
    KComRef<CTagTextView> current = hoverView_;
    if (SUCCEEDED(current->DispatchEvent(&event)) && event.handled) consumed = true;
  }
  return consumed;
}

LRESULT CTagTextList::OnMouse(UINT msg, WPARAM wp, LPARAM lp, BOOL& handled) {
  handled = HandleMouse(msg, wp, lp) ? TRUE : FALSE;
  return 0;
}

KComRef<IKVisualObject> CTagTextList::RunUnderCursor() const {
  KComRef<IKVisualObject> run;
  POINT pt;
  if (!::GetCursorPos(&pt) || !ScreenToClient(&pt)) return run;
  POINT local;
  if (CTagTextView* view = ViewAt(pt, &local)) view->HitTest(local.x, local.y, run.receive());
  return run;
}

LRESULT CTagTextList::OnSetCursor(UINT, WPARAM, LPARAM lp, BOOL& handled) {
  handled = FALSE;
  if (LOWORD(lp) != HTCLIENT) return 0;
  KComRef<IKVisualObject> run = RunUnderCursor();
  // Forgetting the run lets ShowTip start again when the pointer comes back to it.
  if (run.get() != tipRun_.get()) {
    tipRun_.reset();
    if (tip_.IsWindow()) tip_.Activate(false);
  }
  if (run && hand_ && SUCCEEDED(run->GetClassID(&classId_)) &&
      IsEqualCLSID(classId_, CLSID_KLinkingText)) {
    ::SetCursor(hand_);
    handled = TRUE;
    return TRUE;
  }
  return 0;
}

LRESULT CTagTextList::OnTimer(UINT, WPARAM wp, LPARAM, BOOL& handled) {
  if (wp != kLeaveTimer) {
    handled = FALSE;
    return 0;
  }
  if (inside_) {
    POINT pt;
    RECT client = GetClientRect();
    if (::GetCursorPos(&pt) && ScreenToClient(&pt) && !::PtInRect(&client, pt)) {
      // A made-up move to the outside point lets HandleMouse send the pending leave event, as no
      // real move may come.
      HandleMouse(WM_MOUSEMOVE, 0, MAKELPARAM(pt.x, pt.y));
      KillTimer(kLeaveTimer);
      inside_ = false;
    }
  }
  return 0;
}

LRESULT CTagTextList::OnDestroy(UINT, WPARAM, LPARAM, BOOL& handled) {
  // Has to run while the window exists, since the views are reached through its item data. The
  // rows are left with 0, so nothing is released again later.
  ReleaseRows();
  images_.reset();
  if (tip_.IsWindow()) tip_.DestroyWindow();
  handled = FALSE;
  return 0;
}

// ---- owner drawing --------------------------------------------------------------------

LRESULT CTagTextList::OnMeasureItem(UINT, WPARAM, LPARAM lp, BOOL&) {
  auto* mis = reinterpret_cast<MEASUREITEMSTRUCT*>(lp);
  // While a row is being added its data is still the string (LB_ADDSTRING's lParam).
  CTagTextView* view = pending_ ? pending_ : AsView(static_cast<LRESULT>(mis->itemData));
  pending_ = nullptr;
  RECT r = {0, 0, 0, 0};
  if (view) view->GetRect(&r);
  mis->itemWidth = static_cast<UINT>(rightMargin_ + leftMargin_ + (r.right - r.left));
  mis->itemHeight =
      static_cast<UINT>(std::max<LONG>(lineSpacing_ + topMargin_ + (r.bottom - r.top), 18));
  return TRUE;
}

// Draws into a bitmap and copies it in one step, which avoids flicker. The bitmap's origin is the
// row's corner, so the view draws in its own coordinates.
LRESULT CTagTextList::OnDrawItem(UINT, WPARAM, LPARAM lp, BOOL&) {
  auto* dis = reinterpret_cast<DRAWITEMSTRUCT*>(lp);
  int width = dis->rcItem.right - dis->rcItem.left;
  int height = dis->rcItem.bottom - dis->rcItem.top;
  if (width <= 0 || height <= 0) return TRUE;
  platform::ScopedMemoryDc mem(::CreateCompatibleDC(dis->hDC));
  platform::ScopedBitmap bitmap(::CreateCompatibleBitmap(dis->hDC, width, height));
  if (!mem || !bitmap) return TRUE;
  platform::ScopedSelectObject select(mem.get(), bitmap.get());
  RECT row = {0, 0, width, height};
  if (background_ < 0x1000000) {
    CDC dc(mem.get());
    dc.FillSolidRect(row, background_);
  }
  // Item -1 stands for an empty list, where only the background is drawn.
  CTagTextView* view =
      dis->itemID == static_cast<UINT>(-1) ? nullptr : AsView(static_cast<LRESULT>(dis->itemData));
  if (view) {
    view->Draw(mem.get(), &row);
    int icon = view->iconIndex();
    CImageList images(images_.get());
    if (icon >= 0 && icon < images.GetImageCount())
      images.Draw(mem.get(), icon, POINT{6, 1}, ILD_TRANSPARENT);
  }
  ::BitBlt(dis->hDC, dis->rcItem.left, dis->rcItem.top, width, height, mem.get(), 0, 0, SRCCOPY);
  return TRUE;
}

// Rows already emptied by ReleaseRows arrive with 0 and are skipped.
LRESULT CTagTextList::OnDeleteItem(UINT, WPARAM, LPARAM lp, BOOL&) {
  auto* dis = reinterpret_cast<DELETEITEMSTRUCT*>(lp);
  if (CTagTextView* view = AsView(static_cast<LRESULT>(dis->itemData))) {
    SetItemData(static_cast<int>(dis->itemID), 0);
    view->Clear();
    view->Release();
  }
  return TRUE;
}
