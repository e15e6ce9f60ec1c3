/*
 * Keeps an ordered list of runs and passes layout, drawing and hit tests through it in that order.
 * The Add methods append runs built from the styles set at that moment, Layout then places them,
 * and HitTest serves the mouse path: DispatchEvent has Track move the hover from run to run before
 * the event itself is delivered. Requests from the runs for repainting or tips go the other way,
 * to the owner. Handlers may call back into the view, so the event path and Clear settle the
 * shared state before calling out.
 */
#include "tag_text_view.h"

#include <new>
#include <utility>

CTagTextView* CTagTextView::Create(IKTagViewHost* owner) {
  auto* view = new (std::nothrow) CTagTextView;
  if (view) view->owner_ = owner;
  return view;
}

CTagTextView::~CTagTextView() {
  Clear();
}

HRESULT STDMETHODCALLTYPE CTagTextView::QueryInterface(REFIID iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  // One pointer answers both interfaces, so a caller asking for IUnknown gets the same address
  // each time, as COM identity requires.
  if (!IsEqualIID(iid, IID_IUnknown) && !IsEqualIID(iid, IID_IKObjectContainer))
    return E_NOINTERFACE;
  *out = static_cast<IKObjectContainer*>(this);
  AddRef();
  return S_OK;
}

ULONG STDMETHODCALLTYPE CTagTextView::AddRef() {
  return static_cast<ULONG>(::InterlockedIncrement(&refs_));
}

ULONG STDMETHODCALLTYPE CTagTextView::Release() {
  LONG n = ::InterlockedDecrement(&refs_);
  if (n == 0) delete this;
  // The count comes from the local copy because the object, refs_ included, may be gone by now.
  return static_cast<ULONG>(n);
}

// Each run starts where the one before it ended. A failing run leaves the position alone, so its
// successor takes its place; the remaining runs are still laid out and the first failure is what
// the caller gets.
HRESULT STDMETHODCALLTYPE CTagTextView::Layout(int x, int y, POINT* next, const RECT* bounds) {
  if (!bounds) return E_FAIL;
  bounds_ = *bounds;
  POINT at = {x, y};
  HRESULT result = S_OK;
  for (Node& node : runs_) {
    POINT after = at;
    HRESULT hr = node.run->Layout(at.x, at.y, &after, &bounds_);
    if (FAILED(hr)) {
      if (SUCCEEDED(result)) result = hr;
      continue;
    }
    at = after;
  }
  if (next) *next = at;
  return result;
}

HRESULT STDMETHODCALLTYPE CTagTextView::GetRect(RECT* rect) {
  if (!rect) return E_FAIL;
  *rect = bounds_;
  return S_OK;
}

// The first hit in list order wins. The run comes back with a reference that the caller must
// release; a miss gives E_FAIL and a null run.
HRESULT STDMETHODCALLTYPE CTagTextView::HitTest(int x, int y, IKVisualObject** run) {
  if (!run) return E_FAIL;
  *run = nullptr;
  for (Node& node : runs_) {
    BOOL hit = FALSE;
    if (SUCCEEDED(node.run->HitTest(x, y, &hit)) && hit) {
      *run = node.run.get();
      (*run)->AddRef();
      return S_OK;
    }
  }
  return E_FAIL;
}

HRESULT STDMETHODCALLTYPE CTagTextView::Clear() {
  // The hover is dropped without a leave event.
  hoverRun_.reset();
  // Taken out first: releasing a run may reach back into this view.
  std::list<Node> nodes;
  nodes.swap(runs_);
  for (Node& node : nodes) {
    // The listener is removed while the node still holds its run and handler, so this must come
    // before nodes.clear(). Plain text runs have no handler and are skipped.
    if (node.handler) node.handler->RemoveListener(node.listener);
  }
  nodes.clear();
  return S_OK;
}

void CTagTextView::Track(const KEvent& event) {
  KComRef<IKVisualObject> hit;
  HitTest(event.x, event.y, hit.receive());
  if (!hit || hit.get() != hoverRun_.get()) {
    if (hoverRun_) {
      // Moving the reference out empties hoverRun_ before the leave event is sent, so a handler
      // that calls back finds no hovered run, while the local keeps the old one alive.
      KComRef<IKVisualObject> old = std::move(hoverRun_);
      KEvent leave = event;
      leave.kind = kEventMouseLeave;
      SendEvent(old.get(), &leave);
    }
    if (hit) {
      hoverRun_ = hit;
      KEvent enter = event;
      enter.kind = kEventMouseEnter;
      SendEvent(hit.get(), &enter);
    }
  }
}

HRESULT STDMETHODCALLTYPE CTagTextView::DispatchEvent(KEvent* event) {
  if (!event || event->kind == 0) return E_FAIL;
  // Kinds outside the enter-to-move range count as success but neither move the hover nor reach a
  // run.
  if (event->kind < kEventMouseEnter || event->kind > kEventMouseMove) return S_OK;
  // A handler may drop the last outside reference to this view; this one keeps it alive until the
  // return.
  KComRef<IKObjectContainer> self(this);
  Track(*event);
  // Checked after Track because the enter or leave handlers may have cleared the view. The copy
  // below holds the run even if its own handler does the same.
  if (hoverRun_) {
    KComRef<IKVisualObject> current = hoverRun_;
    SendEvent(current.get(), event);
  }
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CTagTextView::SendEvent(IKVisualObject* run, KEvent* event) {
  if (!run) return E_FAIL;
  if (KComRef<IKEventHandler> handler = KQuery<IKEventHandler>(run, IID_IKEventHandler))
    handler->HandleEvent(event);
  // A run without an event handler, such as plain text, is not an error.
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CTagTextView::Draw(HDC dc, const RECT* update) {
  bool drew = false;
  for (Node& node : runs_) {
    if (SUCCEEDED(node.run->Draw(dc, update))) drew = true;
  }
  // One drawn run is enough for success; an empty view reports E_FAIL.
  return drew ? S_OK : E_FAIL;
}

HRESULT STDMETHODCALLTYPE CTagTextView::InvalidateRect(BOOL updateNow, const RECT* rect) {
  if (!owner_) return E_FAIL;
  // Without a rectangle the whole area given to the last Layout is invalidated.
  return owner_->InvalidateView(this, rect ? rect : &bounds_, updateNow) ? S_OK : E_FAIL;
}

HRESULT STDMETHODCALLTYPE CTagTextView::ShowTip(int length, const char* text, POINT at,
                                                IKVisualObject* run) {
  if (!owner_) return E_FAIL;
  return owner_->ShowTip(length, text, at, run) ? S_OK : E_FAIL;
}

bool CTagTextView::AddTextRun(int length, const wchar_t* text) {
  KComRef<CKStaticText> run = KComRef<CKStaticText>::Adopt(CKStaticText::Create(
      textFont_, textBackgroundTransparent_ ? tagtext::kTransparent : textBackground_, textColor_));
  if (!run || !run->SetText(text, length)) return false;
  runs_.push_back(Node{KComRef<IKVisualObject>(run.get()), nullptr, KComRef<IKEventHandler>()});
  return true;
}

bool CTagTextView::AddLineBreak(int value) {
  // A break is a static text run that carries a value and gets no text.
  KComRef<CKStaticText> run = KComRef<CKStaticText>::Adopt(CKStaticText::Create(
      textFont_, textBackgroundTransparent_ ? tagtext::kTransparent : textBackground_, textColor_,
      value));
  if (!run) return false;
  runs_.push_back(Node{KComRef<IKVisualObject>(run.get()), nullptr, KComRef<IKEventHandler>()});
  return true;
}

bool CTagTextView::AddLinkRun(int textLength, const wchar_t* text, int linkLength,
                              const wchar_t* link, int tipLength, const wchar_t* tip) {
  // Links need an owner that listens for clicks; without one no run is made.
  KComRef<IKEventNotify> listener = KQuery<IKEventNotify>(owner_, IID_IKEventNotify);
  if (!listener) return false;
  CKLinkingText::Style normal = {
      textFont_, linkBackgroundTransparent_ ? tagtext::kTransparent : linkBackground_, linkColor_};
  // The link font is used for the hovered state only; at rest a link has the text font.
  CKLinkingText::Style hover = {
      linkFont_, linkHoverBackgroundTransparent_ ? tagtext::kTransparent : linkHoverBackground_,
      linkHoverColor_};
  KComRef<CKLinkingText> run = KComRef<CKLinkingText>::Adopt(CKLinkingText::Create(normal, hover));
  if (!run || !run->SetText(text, textLength) || !run->SetLink(link, linkLength)) return false;
  if (tip && !run->SetTip(tip, tipLength)) return false;
  if (FAILED(run->SetContainer(static_cast<IKObjectContainer*>(this)))) return false;
  KListenerNode* node = nullptr;
  if (FAILED(run->AddListener(kEventLClick, kEventRClick, listener.get(),
                              static_cast<IKVisualObject*>(run.get()), &node))) {
    // Undoes the container link, since the run is not going into the list.
    run->SetContainer(nullptr);
    return false;
  }
  runs_.push_back(
      Node{KComRef<IKVisualObject>(run.get()), node, KComRef<IKEventHandler>(run.get())});
  return true;
}

std::vector<IKVisualObject*> CTagTextView::Runs() const {
  std::vector<IKVisualObject*> out;
  for (const Node& node : runs_) out.push_back(node.run.get());
  return out;
}
