// The tag-text interfaces shared by the runs, their container and its owner: identifiers,
// slot order, the event record and its kinds, the fragment record, and a small holder of
// a counted reference. Every slot is a __stdcall virtual on mingw's IUnknown/IPersist.
#pragma once

#include <windows.h>
#include <objbase.h>

#include <cstdint>

extern const IID IID_IKVisualObject;
extern const IID IID_IKObjectSite;
extern const IID IID_IKEventHandler;
extern const IID IID_IKEventNotify;
extern const IID IID_IKObjectContainer;
extern const CLSID CLSID_KLinkingText;
extern const CLSID CLSID_KStaticText;

// Event kinds.
enum KEventKind : int32_t {
  kEventMouseEnter = 6,
  kEventMouseLeave = 7,
  kEventMouseMove = 8,
  kEventLButtonDown = 9,
  kEventLButtonUp = 10,
  kEventMButtonDown = 11,
  kEventMButtonUp = 12,
  kEventRButtonDown = 13,
  kEventRButtonUp = 14,
  kEventLClick = 15,
  kEventMClick = 16,
  kEventRClick = 17,
  kEventLDoubleClick = 18,
  kEventMDoubleClick = 19,
  kEventRDoubleClick = 20,
};

// The event record (28 bytes). x and y are in the view's (the list row's) coordinates;
// keyState holds the mouse message's key flags (shift 4, control 8).
struct KEvent {
  int32_t kind;
  int32_t handled;
  int32_t reserved1;
  int32_t reserved2;
  int32_t x;
  int32_t y;
  int32_t keyState;
};
static_assert(sizeof(KEvent) == 28, "event record");

// One line piece of a run: count -1 means up to the end of the run's text.
struct KFragment {
  RECT rect;
  int32_t count;
  const wchar_t* text;
};

// A listener node of a link run (opaque to its users).
struct KListenerNode;

class IKVisualObject : public IPersist {
 public:
  // bounds: left, top, right and the running bottom of the current line, which the run
  // raises; next: where the following run starts.
  virtual HRESULT STDMETHODCALLTYPE Layout(int x, int y, POINT* next, RECT* bounds) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetRect(RECT* rect) = 0;
  virtual HRESULT STDMETHODCALLTYPE HitTest(int x, int y, BOOL* hit) = 0;
  virtual HRESULT STDMETHODCALLTYPE ToLocal(int count, POINT* points) = 0;
  virtual HRESULT STDMETHODCALLTYPE ToParent(int count, POINT* points) = 0;
  virtual HRESULT STDMETHODCALLTYPE Draw(HDC dc, const RECT* update) = 0;
  // rect in the run's own coordinates, or none for the whole run.
  virtual HRESULT STDMETHODCALLTYPE Invalidate(BOOL updateNow, const RECT* rect) = 0;
};

class IKObjectSite : public IUnknown {
 public:
  virtual HRESULT STDMETHODCALLTYPE SetContainer(IUnknown* container) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetContainer(IUnknown** container) = 0;
};

class IKEventHandler : public IUnknown {
 public:
  virtual HRESULT STDMETHODCALLTYPE HandleEvent(KEvent* event) = 0;
  virtual HRESULT STDMETHODCALLTYPE AddListener(int32_t firstKind, int32_t lastKind,
                                                IUnknown* listener, void* cookie,
                                                KListenerNode** node) = 0;
  virtual HRESULT STDMETHODCALLTYPE RemoveListener(KListenerNode* node) = 0;
};

class IKEventNotify : public IUnknown {
 public:
  virtual HRESULT STDMETHODCALLTYPE OnEvent(void* cookie, KEvent* event) = 0;
};

class IKObjectContainer : public IUnknown {
 public:
  virtual HRESULT STDMETHODCALLTYPE Layout(int x, int y, POINT* next, const RECT* bounds) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetRect(RECT* rect) = 0;
  // The first run under the point, with a reference.
  virtual HRESULT STDMETHODCALLTYPE HitTest(int x, int y, IKVisualObject** run) = 0;
  virtual HRESULT STDMETHODCALLTYPE Clear() = 0;
  virtual HRESULT STDMETHODCALLTYPE DispatchEvent(KEvent* event) = 0;
  virtual HRESULT STDMETHODCALLTYPE SendEvent(IKVisualObject* run, KEvent* event) = 0;
  virtual HRESULT STDMETHODCALLTYPE Draw(HDC dc, const RECT* update) = 0;
  virtual HRESULT STDMETHODCALLTYPE InvalidateRect(BOOL updateNow, const RECT* rect) = 0;
  // length counts the text's bytes and its terminating zero.
  virtual HRESULT STDMETHODCALLTYPE ShowTip(int length, const char* text, POINT at,
                                            IKVisualObject* run) = 0;
};

// The owner of a view: the updater's row list, or the tray's prompt. It has no
// identifier of its own and answers IID_IKEventNotify.
class IKTagViewHost : public IKEventNotify {
 public:
  virtual BOOL STDMETHODCALLTYPE InvalidateView(IKObjectContainer* view, const RECT* rect,
                                                BOOL updateNow) = 0;
  virtual BOOL STDMETHODCALLTYPE ShowTip(int length, const char* text, POINT at,
                                         IKVisualObject* run) = 0;
};

// Holds one counted reference.
template <class T>
class KComRef {
 public:
  KComRef() = default;
  // Takes over a reference the caller already owns.
  static KComRef Adopt(T* p) {
    KComRef r;
    r.p_ = p;
    return r;
  }
  // Adds a reference of its own.
  explicit KComRef(T* p) : p_(p) {
    if (p_) p_->AddRef();
  }
  KComRef(const KComRef& other) : KComRef(other.p_) {}
  KComRef(KComRef&& other) noexcept : p_(other.p_) { other.p_ = nullptr; }
  KComRef& operator=(KComRef other) noexcept {
    T* old = p_;
    p_ = other.p_;
    other.p_ = old;
    return *this;
  }
  ~KComRef() { reset(); }

  void reset() {
    if (T* old = p_) {
      p_ = nullptr;
      old->Release();
    }
  }
  T* get() const { return p_; }
  T* operator->() const { return p_; }
  T& operator*() const { return *p_; }
  explicit operator bool() const { return p_ != nullptr; }
  // For out-parameters: releases what is held first.
  T** receive() {
    reset();
    return &p_;
  }

 private:
  T* p_ = nullptr;
};

// The interface of `unknown` asked for by `iid`, with its own reference; none when absent.
template <class T>
KComRef<T> KQuery(IUnknown* unknown, const IID& iid) {
  T* p = nullptr;
  if (unknown && SUCCEEDED(unknown->QueryInterface(iid, reinterpret_cast<void**>(&p))) && p)
    return KComRef<T>::Adopt(p);
  return KComRef<T>();
}
