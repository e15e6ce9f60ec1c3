// The runs of a tag text: CKStaticText (plain text or a line break) and CKLinkingText (a
// link with an optional tip, hover and visited looks, and listeners for its events).
// Both lay themselves out with wrapping at any character, draw, hit-test and are
// reference counted; a run lives in a CTagTextView.
#pragma once

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "scoped_handle.h"
#include "tag_text.h"

namespace tagtext {

// The longest display text, link target or tip a run holds.
const int kMaxRunText = 255;
// Line-break value of a plain line break.
const int kPlainLineBreak = 0x10000;
// Colour value meaning "transparent background".
const COLORREF kTransparent = 0xFFFFFFFF;

// A run's text: at most 255 characters, stored in zero-filled blocks of 16 characters.
class RunText {
 public:
  // False (and the text unchanged) for a text longer than 255 characters.
  bool Set(const wchar_t* text, int length);
  const wchar_t* c_str() const { return chars_ ? chars_.get() : L""; }
  int length() const { return length_; }
  bool empty() const { return length_ == 0; }
  int capacity() const { return capacity_; }

 private:
  int capacity_ = 0;
  int length_ = 0;
  std::unique_ptr<wchar_t[]> chars_;
};

// The ANSI form of a tip in `codePage`, cut at a character boundary so that it holds at
// most `maxBytes` bytes.
std::string TipBytes(const wchar_t* text, UINT codePage, int maxBytes = 259);

}  // namespace tagtext

// Shared by both run classes: fragments, margins, bounding rectangle, container.
class CKRunBase : public IKVisualObject, public IKObjectSite {
 public:
  // IKVisualObject
  HRESULT STDMETHODCALLTYPE GetRect(RECT* rect) override;
  HRESULT STDMETHODCALLTYPE ToLocal(int count, POINT* points) override;
  HRESULT STDMETHODCALLTYPE ToParent(int count, POINT* points) override;
  HRESULT STDMETHODCALLTYPE Invalidate(BOOL updateNow, const RECT* rect) override;
  // IKObjectSite
  HRESULT STDMETHODCALLTYPE SetContainer(IUnknown* container) override;
  HRESULT STDMETHODCALLTYPE GetContainer(IUnknown** container) override;

  const std::vector<KFragment>& fragments() const { return fragments_; }
  IKObjectContainer* container() const { return container_.get(); }

 protected:
  CKRunBase() = default;
  virtual ~CKRunBase() = default;

  // Lays `text` out from (x, y) in bounds, measuring with `font`; wholeWidth (-1: measured
  // with `font`) sets how many fragment records are made first. `inclusive` selects the
  // link rule (a character fits while margins + width <= room) over the text rule (<).
  HRESULT LayoutText(const tagtext::RunText& text, HFONT font, int wholeWidth, bool inclusive,
                     int x, int y, POINT* next, RECT* bounds);
  // The fragments' rectangles contain the point (the scan stops at the first empty one).
  bool HitFragments(int x, int y) const;
  void DrawFragments(HDC dc, HFONT font, COLORREF background, COLORREF textColor);
  void ClearFragments();

  LONG refs_ = 1;
  KComRef<IKObjectContainer> container_;
  std::vector<KFragment> fragments_;
  RECT margins_ = {1, 1, 1, 1};
  RECT bounding_ = {0, 0, 0, 0};
};

class CKStaticText : public CKRunBase {
 public:
  // A text run (lineBreak 0) or a line break (1..255 extra pixels, or a plain one).
  static CKStaticText* Create(const LOGFONTW& font, COLORREF background, COLORREF textColor,
                              int lineBreak = 0);
  bool SetText(const wchar_t* text, int length) { return text_.Set(text, length); }
  const wchar_t* text() const { return text_.c_str(); }
  int lineBreak() const { return lineBreak_; }
  COLORREF textColor() const { return textColor_; }
  COLORREF background() const { return background_; }
  const LOGFONTW& font() const { return font_; }

  // IUnknown
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;
  // IKVisualObject
  HRESULT STDMETHODCALLTYPE GetClassID(CLSID* id) override;
  HRESULT STDMETHODCALLTYPE Layout(int x, int y, POINT* next, RECT* bounds) override;
  HRESULT STDMETHODCALLTYPE HitTest(int x, int y, BOOL* hit) override;
  HRESULT STDMETHODCALLTYPE Draw(HDC dc, const RECT* update) override;

 private:
  CKStaticText() = default;
  HFONT Font();

  LOGFONTW font_ = {};
  COLORREF background_ = tagtext::kTransparent;
  COLORREF textColor_ = 0;
  tagtext::RunText text_;
  int lineBreak_ = 0;
  platform::ScopedFont made_;
};

class CKLinkingText : public CKRunBase, public IKEventHandler {
 public:
  struct Style {
    LOGFONTW font;
    COLORREF background;
    COLORREF textColor;
  };
  static CKLinkingText* Create(const Style& normal, const Style& hover);
  bool SetText(const wchar_t* text, int length) { return display_.Set(text, length); }
  bool SetLink(const wchar_t* link, int length) { return link_.Set(link, length); }
  bool SetTip(const wchar_t* tip, int length) { return tip_.Set(tip, length); }
  const wchar_t* text() const { return display_.c_str(); }
  const wchar_t* link() const { return link_.c_str(); }
  const wchar_t* tip() const { return tip_.c_str(); }
  bool visited() const { return visited_; }
  bool hover() const { return hover_; }
  const Style& normal() const { return normal_; }
  const Style& hoverStyle() const { return hoverStyle_; }
  size_t listenerCount() const;

  // IUnknown
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;
  // IKVisualObject
  HRESULT STDMETHODCALLTYPE GetClassID(CLSID* id) override;
  HRESULT STDMETHODCALLTYPE Layout(int x, int y, POINT* next, RECT* bounds) override;
  HRESULT STDMETHODCALLTYPE HitTest(int x, int y, BOOL* hit) override;
  HRESULT STDMETHODCALLTYPE Draw(HDC dc, const RECT* update) override;
  // IKEventHandler
  HRESULT STDMETHODCALLTYPE HandleEvent(KEvent* event) override;
  HRESULT STDMETHODCALLTYPE AddListener(int32_t firstKind, int32_t lastKind, IUnknown* listener,
                                        void* cookie, KListenerNode** node) override;
  HRESULT STDMETHODCALLTYPE RemoveListener(KListenerNode* node) override;

 private:
  CKLinkingText() = default;
  ~CKLinkingText() override;
  void ShowTip(const KEvent& event);
  HFONT NormalFont();
  HFONT HoverFont();

  bool visited_ = false;
  Style normal_ = {};
  bool hover_ = false;
  Style hoverStyle_ = {};
  tagtext::RunText tip_;
  tagtext::RunText link_;
  tagtext::RunText display_;
  std::unique_ptr<KListenerNode> listeners_;
  platform::ScopedFont normalFont_;
  platform::ScopedFont hoverFont_;
};
