/*
 * Builds the pieces that a tag text is shown with: their text, wrapping, drawing and reaction to
 * the mouse. A run gets its text first; Layout then cuts it into fragments that point into that
 * text, and drawing, hit testing and invalidation work from the fragments and their common
 * bounding rectangle. So Layout has to come before those calls, and again after a change of text.
 * It starts at a given point and hands back where the next run begins, which lets runs share a
 * line. Link runs also keep two looks and pass events on to listeners.
 */
#include "tag_runs.h"

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <new>

#include "gdi.h"

// {16761C57-A32A-416F-81E4-5D55D10BCD62}
const IID IID_IKVisualObject = {
    0x16761C57, 0xA32A, 0x416F, {0x81, 0xE4, 0x5D, 0x55, 0xD1, 0x0B, 0xCD, 0x62}};
// {1902F538-ADE9-4823-8980-D4596555680E}
const IID IID_IKObjectSite = {
    0x1902F538, 0xADE9, 0x4823, {0x89, 0x80, 0xD4, 0x59, 0x65, 0x55, 0x68, 0x0E}};
// {1CFE9FC2-2ACF-42C9-98B7-072CDA086594}
const IID IID_IKEventHandler = {
    0x1CFE9FC2, 0x2ACF, 0x42C9, {0x98, 0xB7, 0x07, 0x2C, 0xDA, 0x08, 0x65, 0x94}};
// {2936279E-70C3-46DB-9F4F-16811A2EAA49}
const IID IID_IKEventNotify = {
    0x2936279E, 0x70C3, 0x46DB, {0x9F, 0x4F, 0x16, 0x81, 0x1A, 0x2E, 0xAA, 0x49}};
// {3172D646-C297-4E41-80CD-2B67791262F8}
const IID IID_IKObjectContainer = {
    0x3172D646, 0xC297, 0x4E41, {0x80, 0xCD, 0x2B, 0x67, 0x79, 0x12, 0x62, 0xF8}};
// {A82B890E-01CC-4559-AB10-D46487B864D2}
const CLSID CLSID_KLinkingText = {
    0xA82B890E, 0x01CC, 0x4559, {0xAB, 0x10, 0xD4, 0x64, 0x87, 0xB8, 0x64, 0xD2}};
// {A2720428-21A3-4FC4-8A95-175334B2562C}
const CLSID CLSID_KStaticText = {
    0xA2720428, 0x21A3, 0x4FC4, {0x8A, 0x95, 0x17, 0x53, 0x34, 0xB2, 0x56, 0x2C}};

struct KListenerNode {
  int32_t firstKind;
  int32_t lastKind;
  void* cookie;
  KComRef<IKEventNotify> listener;
  std::unique_ptr<KListenerNode> next;
};

namespace tagtext {

// A block is kept while length + 2 is below its capacity: 13 characters fit a block of 16 already
// there, 14 need a new one of (14 + 31) / 16 * 16 = 32. The text must not lie in this object's own
// block, which is cleared before the copy.
bool RunText::Set(const wchar_t* text, int length) {
  if (!text) text = L"";
  if (length < 0) length = static_cast<int>(std::wcslen(text));
  if (length > kMaxRunText) return false;
  if (length + 2 >= capacity_) {
    int capacity = (length + 31) / 16 * 16;
    std::unique_ptr<wchar_t[]> chars(new (std::nothrow) wchar_t[capacity]());
    if (!chars) return false;
    chars_ = std::move(chars);
    capacity_ = capacity;
  }
  std::fill(chars_.get(), chars_.get() + capacity_, L'\0');
  std::copy(text, text + length, chars_.get());
  length_ = length;
  return true;
}

// Converts one character at a time and stops before the one that would pass the limit: with
// two-byte characters and a limit of 259, 129 of them give 258 bytes and the next is left out. A
// character that fails to convert also ends the text there.
std::string TipBytes(const wchar_t* text, UINT codePage, int maxBytes) {
  std::string out;
  if (!text) return out;
  for (const wchar_t* p = text; *p;) {
    // One character: a surrogate pair travels whole.
    int units = (p[0] >= 0xD800 && p[0] <= 0xDBFF && p[1] >= 0xDC00 && p[1] <= 0xDFFF) ? 2 : 1;
    char bytes[8];
    int n = ::WideCharToMultiByte(codePage, 0, p, units, bytes, sizeof(bytes), nullptr, nullptr);
    if (n <= 0 || static_cast<int>(out.size()) + n > maxBytes) break;
    out.append(bytes, static_cast<size_t>(n));
    p += units;
  }
  return out;
}

}  // namespace tagtext

// ---- CKRunBase ------------------------------------------------------------------------

HRESULT STDMETHODCALLTYPE CKRunBase::GetRect(RECT* rect) {
  if (!rect) return E_FAIL;
  *rect = bounding_;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CKRunBase::ToLocal(int count, POINT* points) {
  if (count > 0 && !points) return E_FAIL;
  for (int i = 0; i < count; ++i) {
    points[i].x -= bounding_.left;
    points[i].y -= bounding_.top;
  }
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CKRunBase::ToParent(int count, POINT* points) {
  if (count > 0 && !points) return E_FAIL;
  for (int i = 0; i < count; ++i) {
    points[i].x += bounding_.left;
    points[i].y += bounding_.top;
  }
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CKRunBase::Invalidate(BOOL updateNow, const RECT* rect) {
  if (!container_) return E_FAIL;
  RECT r = bounding_;
  if (rect) {
    r = *rect;
    // A RECT is laid out as two POINTs, so both corners move in one call. Without a rect,
    // bounding_ is already in the container's coordinates and must not be shifted.
    ToParent(2, reinterpret_cast<POINT*>(&r));
  }
  return container_->InvalidateRect(updateNow, &r);
}

// The old container is let go before the new one is asked, so a null or unsuitable one leaves the
// run detached, and the call reports E_FAIL although the detaching is done.
HRESULT STDMETHODCALLTYPE CKRunBase::SetContainer(IUnknown* container) {
  container_.reset();
  if (!container) return E_FAIL;
  container_ = KQuery<IKObjectContainer>(container, IID_IKObjectContainer);
  return container_ ? S_OK : E_FAIL;
}

HRESULT STDMETHODCALLTYPE CKRunBase::GetContainer(IUnknown** container) {
  if (!container) return E_FAIL;
  *container = nullptr;
  if (!container_) return E_FAIL;
  return container_->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(container));
}

// The records stay allocated but their text becomes null, the mark at which hit testing and
// drawing stop.
void CKRunBase::ClearFragments() {
  std::fill(fragments_.begin(), fragments_.end(), KFragment{{0, 0, 0, 0}, 0, nullptr});
  bounding_ = {0, 0, 0, 0};
}

// Fills the records line by line. A line takes what fits, and the next one starts below the
// tallest thing so far, which bounds->bottom tracks across the runs sharing the line. A refused
// call returns with the fragments already cleared, so nothing stale is drawn, and leaves next and
// bounds as they were.
HRESULT CKRunBase::LayoutText(const tagtext::RunText& text, HFONT font, int wholeWidth,
                              bool inclusive, int x, int y, POINT* next, RECT* bounds) {
  ClearFragments();
  if (!next || !bounds || text.empty() || bounds->right - bounds->left < 32 || !font)
    return E_NOTIMPL;
  CClientDC screen(nullptr);
  if (!screen.GetSafeHdc()) return E_NOTIMPL;
  platform::ScopedSelectObject select(screen, font);

  const wchar_t* const begin = text.c_str();
  if (wholeWidth < 0) wholeWidth = screen.GetTextExtent(begin, text.length()).cx;
  // A first estimate only: 500 pixels of text in a width of 200 give 2 + 3 = 5 records. The width
  // is at least 32 here, so the divisor cannot be zero.
  size_t capacity = static_cast<size_t>(wholeWidth / (bounds->right - bounds->left) + 3);
  if (fragments_.size() < capacity)
    fragments_.assign(capacity, KFragment{{0, 0, 0, 0}, 0, nullptr});

  const int margins = margins_.left + margins_.right;
  size_t record = 0;
  const wchar_t* p = begin;
  while (*p) {
    // Records used up: grow them rather than drop the rest of the text.
    if (record == fragments_.size())
      fragments_.resize(fragments_.size() * 2, KFragment{{0, 0, 0, 0}, 0, nullptr});
    // What earlier runs have left of this line. With margins of 2 and room 100, a link takes up to
    // 98 pixels of text, plain text up to 97.
    const int room = bounds->right - x;
    const wchar_t* end = p;
    SIZE extent = {0, 0};
    bool wrapped = false;
    if (inclusive ? room >= margins : room > margins) {
      for (;;) {
        const wchar_t* q = ::CharNextW(end);
        if (q == end) break;
        SIZE s = screen.GetTextExtent(p, static_cast<int>(q - p));
        bool last = *q == L'\0';
        bool fits = inclusive ? margins + s.cx <= room : margins + s.cx < room;
        // The text's last character is taken without regard to the room, and the loop then ends
        // with wrapped still false.
        if (!fits && !last) {
          wrapped = true;
          break;
        }
        end = q;
        extent = s;
        if (last) break;
      }
    } else {
      wrapped = true;
    }
    // Without this, a line too narrow for one character would be tried again without end, as the
    // next pass would start at the same x with the same p.
    if (end == p && x == bounds->left) {
      // Not even one character fits on an empty line: it goes there alone.
      end = ::CharNextW(p);
      extent = screen.GetTextExtent(p, static_cast<int>(end - p));
      wrapped = *end != L'\0';
    }
    KFragment& f = fragments_[record];
    f.rect.left = x + margins_.left;
    f.rect.top = y + margins_.top;
    f.rect.right = f.rect.left + extent.cx;
    f.rect.bottom = f.rect.top + extent.cy;
    f.count = *end == L'\0' ? -1 : static_cast<int32_t>(end - p);
    // Points into the run's own text and is not a copy, so the fragments are valid only until that
    // text is set again.
    f.text = p;
    bounds->bottom = std::max<LONG>(bounds->bottom, y + margins_.top + margins_.bottom + extent.cy);
    // A wrap starts below everything on this line, earlier runs included. Otherwise x moves past
    // text and margins: 50 pixels at x 10 with margins of 2 give 62.
    if (wrapped) {
      x = bounds->left;
      y = bounds->bottom;
    } else {
      x = x + margins + extent.cx;
    }
    // An empty piece means that nothing fitted after an earlier run. Its record is blanked and
    // used again for the new line, since a blank record in the middle would end hit testing and
    // drawing early.
    if (end != p) {
      if (record == 0)
        bounding_ = f.rect;
      else
        ::UnionRect(&bounding_, &bounding_, &f.rect);
      ++record;
    } else {
      f = KFragment{{0, 0, 0, 0}, 0, nullptr};
    }
    p = end;
  }
  next->x = x;
  next->y = y;
  return S_OK;
}

// The bounding rectangle is only a quick refusal: for a wrapped run it can also cover blank parts
// of a line, so the fragments are tested too. Margins lie outside the fragments and do not hit.
bool CKRunBase::HitFragments(int x, int y) const {
  POINT pt = {x, y};
  if (!::PtInRect(&bounding_, pt)) return false;
  for (const KFragment& f : fragments_) {
    if (!f.text) break;
    if (::PtInRect(&f.rect, pt)) return true;
  }
  return false;
}

void CKRunBase::DrawFragments(HDC dc, HFONT font, COLORREF background, COLORREF textColor) {
  platform::ScopedSaveDc saved(dc);
  if (font) ::SelectObject(dc, font);
  if (background == tagtext::kTransparent) {
    ::SetBkMode(dc, TRANSPARENT);
  } else {
    ::SetBkMode(dc, OPAQUE);
    ::SetBkColor(dc, background);
  }
  ::SetTextColor(dc, textColor);
  for (const KFragment& f : fragments_) {
    if (!f.text) break;
    RECT r = f.rect;
    // No prefix processing: an "&" is drawn as measured.
    ::DrawTextW(dc, f.text, f.count, &r, DT_SINGLELINE | DT_NOPREFIX);
  }
}

namespace {

bool Meets(const RECT& bounding, const RECT* update) {
  if (!update) return true;
  RECT common;
  return ::IntersectRect(&common, &bounding, update) != FALSE;
}

// The font is made on first use and then kept, so a later change of the description has no effect.
// After a failure the next call tries again.
HFONT MadeFont(platform::ScopedFont& font, const LOGFONTW& description) {
  if (!font) font.reset(::CreateFontIndirectW(&description));
  return font.get();
}

}  // namespace

// ---- CKStaticText ---------------------------------------------------------------------

CKStaticText* CKStaticText::Create(const LOGFONTW& font, COLORREF background, COLORREF textColor,
                                   int lineBreak) {
  auto* run = new (std::nothrow) CKStaticText;
  if (!run) return nullptr;
  run->font_ = font;
  run->background_ = background;
  run->textColor_ = textColor;
  run->lineBreak_ = lineBreak;
  return run;
}

HFONT CKStaticText::Font() {
  return MadeFont(made_, font_);
}

// IID_IUnknown is answered through IKVisualObject because both base interfaces carry an IUnknown,
// and COM needs the same pointer for it at every query.
HRESULT STDMETHODCALLTYPE CKStaticText::QueryInterface(REFIID iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IKVisualObject))
    *out = static_cast<IKVisualObject*>(this);
  else if (IsEqualIID(iid, IID_IKObjectSite))
    *out = static_cast<IKObjectSite*>(this);
  else
    return E_NOINTERFACE;
  AddRef();
  return S_OK;
}

ULONG STDMETHODCALLTYPE CKStaticText::AddRef() {
  return static_cast<ULONG>(::InterlockedIncrement(&refs_));
}

ULONG STDMETHODCALLTYPE CKStaticText::Release() {
  LONG n = ::InterlockedDecrement(&refs_);
  if (n == 0) delete this;
  return static_cast<ULONG>(n);
}

HRESULT STDMETHODCALLTYPE CKStaticText::GetClassID(CLSID* id) {
  if (!id) return E_FAIL;
  *id = CLSID_KStaticText;
  return S_OK;
}

// A line break has no fragments; it only sends the next run to the left edge below the current
// line. With bottom 40, a break value of 5 gives y 45 and kPlainLineBreak gives 40.
HRESULT STDMETHODCALLTYPE CKStaticText::Layout(int x, int y, POINT* next, RECT* bounds) {
  if (lineBreak_ == 0) return LayoutText(text_, Font(), -1, false, x, y, next, bounds);
  ClearFragments();
  if (!next || !bounds) return E_FAIL;
  next->x = bounds->left;
  next->y = bounds->bottom + (lineBreak_ == tagtext::kPlainLineBreak ? 0 : lineBreak_);
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CKStaticText::HitTest(int x, int y, BOOL* hit) {
  if (!hit) return E_FAIL;
  *hit = HitFragments(x, y);
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CKStaticText::Draw(HDC dc, const RECT* update) {
  if (!dc) return E_FAIL;
  if (lineBreak_ != 0 || !Meets(bounding_, update)) return S_OK;
  DrawFragments(dc, Font(), background_, textColor_);
  return S_OK;
}

// ---- CKLinkingText --------------------------------------------------------------------

CKLinkingText* CKLinkingText::Create(const Style& normal, const Style& hover) {
  auto* run = new (std::nothrow) CKLinkingText;
  if (!run) return nullptr;
  run->normal_ = normal;
  run->hoverStyle_ = hover;
  return run;
}

CKLinkingText::~CKLinkingText() {
  // Unlinked one at a time, so a long list does not unwind recursively.
  while (listeners_) listeners_ = std::move(listeners_->next);
}

HFONT CKLinkingText::NormalFont() {
  return MadeFont(normalFont_, normal_.font);
}

HFONT CKLinkingText::HoverFont() {
  return MadeFont(hoverFont_, hoverStyle_.font);
}

size_t CKLinkingText::listenerCount() const {
  size_t n = 0;
  for (KListenerNode* node = listeners_.get(); node; node = node->next.get()) ++n;
  return n;
}

HRESULT STDMETHODCALLTYPE CKLinkingText::QueryInterface(REFIID iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IKVisualObject))
    *out = static_cast<IKVisualObject*>(this);
  else if (IsEqualIID(iid, IID_IKObjectSite))
    *out = static_cast<IKObjectSite*>(this);
  else if (IsEqualIID(iid, IID_IKEventHandler))
    *out = static_cast<IKEventHandler*>(this);
  else
    return E_NOINTERFACE;
  AddRef();
  return S_OK;
}

ULONG STDMETHODCALLTYPE CKLinkingText::AddRef() {
  return static_cast<ULONG>(::InterlockedIncrement(&refs_));
}

ULONG STDMETHODCALLTYPE CKLinkingText::Release() {
  LONG n = ::InterlockedDecrement(&refs_);
  if (n == 0) delete this;
  return static_cast<ULONG>(n);
}

HRESULT STDMETHODCALLTYPE CKLinkingText::GetClassID(CLSID* id) {
  if (!id) return E_FAIL;
  *id = CLSID_KLinkingText;
  return S_OK;
}

// One layout serves both looks, because a hover change only repaints. Both fonts must therefore
// exist before anything is measured.
HRESULT STDMETHODCALLTYPE CKLinkingText::Layout(int x, int y, POINT* next, RECT* bounds) {
  HFONT normal = NormalFont(), hover = HoverFont();
  if (!normal || !hover) {
    ClearFragments();
    return E_NOTIMPL;
  }
  // Measured with both looks: the wider sets the record count, the taller (the hover
  // font on a tie) measures the fragments.
  HFONT measure = hover;
  int whole = 0;
  {
    CClientDC screen(nullptr);
    if (screen.GetSafeHdc() && !display_.empty()) {
      SIZE a, b;
      {
        platform::ScopedSelectObject s(screen, normal);
        a = screen.GetTextExtent(display_.c_str(), display_.length());
      }
      {
        platform::ScopedSelectObject s(screen, hover);
        b = screen.GetTextExtent(display_.c_str(), display_.length());
      }
      measure = a.cy > b.cy ? normal : hover;
      whole = std::max(a.cx, b.cx);
    }
  }
  return LayoutText(display_, measure, whole, true, x, y, next, bounds);
}

HRESULT STDMETHODCALLTYPE CKLinkingText::HitTest(int x, int y, BOOL* hit) {
  if (!hit) return E_NOTIMPL;
  *hit = HitFragments(x, y);
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CKLinkingText::Draw(HDC dc, const RECT* update) {
  if (!dc) return E_FAIL;
  if (!Meets(bounding_, update)) return S_OK;
  if (hover_)
    DrawFragments(dc, HoverFont(), hoverStyle_.background, hoverStyle_.textColor);
  else
    DrawFragments(dc, NormalFont(), normal_.background, normal_.textColor);
  return S_OK;
}

// The link target stands in when there is no tip. The length passed on counts the terminating
// zero, so 10 bytes are sent as 11.
void CKLinkingText::ShowTip(const KEvent& event) {
  const tagtext::RunText& text = tip_.empty() ? link_ : tip_;
  if (!container_ || text.empty()) return;
  std::string bytes = tagtext::TipBytes(text.c_str(), CP_ACP);
  if (bytes.empty()) return;
  POINT at = {event.x + 16, event.y + 16};
  container_->ShowTip(static_cast<int>(bytes.size()) + 1, bytes.c_str(), at, this);
}

// Updates the look first, then tells the listeners. A move or enter while already hovering, or a
// leave without hover, returns early, so of these kinds listeners get only the events that change
// the hover state.
HRESULT STDMETHODCALLTYPE CKLinkingText::HandleEvent(KEvent* event) {
  if (!event) return E_FAIL;
  // A listener may clear the view and so drop the view's reference to this run.
  KComRef<CKLinkingText> self(this);
  switch (event->kind) {
    case kEventMouseMove:
      // Runs on every move; falling through makes a move count as an enter if none came before.
      ShowTip(*event);
      [[fallthrough]];
    case kEventMouseEnter:
      if (hover_) return S_OK;
      hover_ = true;
      Invalidate(TRUE, nullptr);
      break;
    case kEventMouseLeave:
      if (!hover_) return S_OK;
      hover_ = false;
      Invalidate(TRUE, nullptr);
      break;
    case kEventLClick:
    case kEventRClick:
      visited_ = true;
      // A COLORREF is 0x00BBGGRR, so this is pure blue. Only the normal look changes; under the
      // pointer the hover colour stays until the leave.
      normal_.textColor = 0xFF0000;
      Invalidate(TRUE, nullptr);
      break;
    default:
      break;
  }
  // The matching listeners are taken first, so one that removes nodes cannot pull the
  // list from under the walk.
  struct Call {
    KComRef<IKEventNotify> listener;
    void* cookie;
  };
  std::vector<Call> calls;
  // New nodes go to the front, so the latest listener is called first. One that is removed during
  // the calls still gets this event, and the reference in calls keeps it alive.
  for (KListenerNode* node = listeners_.get(); node; node = node->next.get()) {
    if (event->kind >= node->firstKind && event->kind <= node->lastKind)
      calls.push_back({node->listener, node->cookie});
  }
  for (Call& c : calls) c.listener->OnEvent(c.cookie, event);
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CKLinkingText::AddListener(int32_t firstKind, int32_t lastKind,
                                                     IUnknown* listener, void* cookie,
                                                     KListenerNode** node) {
  KComRef<IKEventNotify> notify = KQuery<IKEventNotify>(listener, IID_IKEventNotify);
  if (!notify) return E_FAIL;
  std::unique_ptr<KListenerNode> added(
      new (std::nothrow) KListenerNode{firstKind, lastKind, cookie, notify, nullptr});
  if (!added) return E_FAIL;
  added->next = std::move(listeners_);
  listeners_ = std::move(added);
  // The run still owns the node; the caller gets it only as a handle for RemoveListener and must
  // not delete it.
  if (node) *node = listeners_.get();
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CKLinkingText::RemoveListener(KListenerNode* node) {
  // Walks the owning pointers, so the head and a later node are unlinked the same way. Only
  // addresses are compared, so a null or unknown node gives E_FAIL without being read.
  for (std::unique_ptr<KListenerNode>* link = &listeners_; *link; link = &(*link)->next) {
    if (link->get() == node) {
      *link = std::move(node->next);  // the node goes, and its listener with it
      return S_OK;
    }
  }
  return E_FAIL;
}
