// CTagTextView: the container of one tag text's runs. It keeps the styles runs are made
// from, lays the runs out, draws them, finds the run under a point, tracks the run under
// the mouse and hands invalidation and tips to its owner (the updater's row list or the
// tray's prompt, both an IKTagViewHost). CTagAnalysis (tag_analysis.h) fills it from
// mark-up; the tray adds runs directly.
#pragma once

#include <windows.h>

#include <list>

#include "tag_runs.h"
#include "tag_text.h"

class CTagTextView final : public IKObjectContainer {
 public:
  // A view with one reference; owner is not held.
  static CTagTextView* Create(IKTagViewHost* owner);

  // IUnknown
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;
  // IKObjectContainer
  HRESULT STDMETHODCALLTYPE Layout(int x, int y, POINT* next, const RECT* bounds) override;
  HRESULT STDMETHODCALLTYPE GetRect(RECT* rect) override;
  HRESULT STDMETHODCALLTYPE HitTest(int x, int y, IKVisualObject** run) override;
  HRESULT STDMETHODCALLTYPE Clear() override;
  HRESULT STDMETHODCALLTYPE DispatchEvent(KEvent* event) override;
  HRESULT STDMETHODCALLTYPE SendEvent(IKVisualObject* run, KEvent* event) override;
  HRESULT STDMETHODCALLTYPE Draw(HDC dc, const RECT* update) override;
  HRESULT STDMETHODCALLTYPE InvalidateRect(BOOL updateNow, const RECT* rect) override;
  HRESULT STDMETHODCALLTYPE ShowTip(int length, const char* text, POINT at,
                                    IKVisualObject* run) override;

  // Run creation; false adds nothing.
  bool AddTextRun(int length, const wchar_t* text);
  bool AddLineBreak(int value);
  bool AddLinkRun(int textLength, const wchar_t* text, int linkLength, const wchar_t* link,
                  int tipLength, const wchar_t* tip);

  // Styles of the runs made afterwards.
  void SetTextFont(const LOGFONTW& font) { textFont_ = font; }
  void SetLinkFont(const LOGFONTW& font) { linkFont_ = font; }
  void SetTextColor(COLORREF color) { textColor_ = color; }
  void SetTextBackground(bool transparent, COLORREF color) {
    textBackgroundTransparent_ = transparent;
    textBackground_ = color;
  }
  void SetLinkColor(COLORREF color) { linkColor_ = color; }
  // 0 by default, as the updater has it; the tray's prompt sets 0x0000FF.
  void SetLinkHoverColor(COLORREF color) { linkHoverColor_ = color; }
  void SetLinkBackground(bool transparent, COLORREF color) {
    linkBackgroundTransparent_ = transparent;
    linkBackground_ = color;
  }
  void SetLinkHoverBackground(bool transparent, COLORREF color) {
    linkHoverBackgroundTransparent_ = transparent;
    linkHoverBackground_ = color;
  }
  void SetIconIndex(int index) { iconIndex_ = index; }

  int iconIndex() const { return iconIndex_; }
  IKTagViewHost* owner() const { return owner_; }
  const RECT& bounds() const { return bounds_; }
  COLORREF textColor() const { return textColor_; }
  COLORREF linkColor() const { return linkColor_; }
  COLORREF linkHoverColor() const { return linkHoverColor_; }
  const LOGFONTW& textFont() const { return textFont_; }
  const LOGFONTW& linkFont() const { return linkFont_; }
  IKVisualObject* hoverRun() const { return hoverRun_.get(); }
  // The runs in list order (no references added).
  std::vector<IKVisualObject*> Runs() const;

 private:
  struct Node {
    KComRef<IKVisualObject> run;
    KListenerNode* listener;
    KComRef<IKEventHandler> handler;
  };

  CTagTextView() = default;
  ~CTagTextView();
  void Track(const KEvent& event);

  int iconIndex_ = -1;
  IKTagViewHost* owner_ = nullptr;
  RECT bounds_ = {0, 0, 0, 0};
  std::list<Node> runs_;
  LOGFONTW textFont_ = {};
  LOGFONTW linkFont_ = {};
  bool textBackgroundTransparent_ = true;
  COLORREF textBackground_ = 0xFFFFFF;
  COLORREF textColor_ = 0;
  bool linkHoverBackgroundTransparent_ = true;
  COLORREF linkHoverBackground_ = 0xFFFFFF;
  COLORREF linkHoverColor_ = 0;
  bool linkBackgroundTransparent_ = true;
  COLORREF linkBackground_ = 0xFFFFFF;
  COLORREF linkColor_ = 0xA00000;
  KComRef<IKVisualObject> hoverRun_;
  LONG refs_ = 1;
};
