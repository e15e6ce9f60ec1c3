// A recording owner of tag-text views for the tests: it counts invalidations, keeps the
// tips it was asked to show and the link events it heard, and can run an action (clear
// the view, say) from inside OnEvent.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "tag_text.h"

class RecordingHost : public IKTagViewHost {
 public:
  struct Tip {
    int length;
    std::string text;
    POINT at;
    IKVisualObject* run;
  };
  struct Heard {
    void* cookie;
    int kind;
    int keyState;
  };

  int invalidations = 0;
  RECT lastInvalid = {0, 0, 0, 0};
  BOOL lastUpdateNow = FALSE;
  std::vector<Tip> tips;
  std::vector<Heard> heard;
  std::function<void()> onEvent;
  bool markHandled = true;
  LONG refs = 1;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (!IsEqualIID(iid, IID_IUnknown) && !IsEqualIID(iid, IID_IKEventNotify)) return E_NOINTERFACE;
    *out = static_cast<IKEventNotify*>(this);
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
  ULONG STDMETHODCALLTYPE Release() override { return --refs; }  // lives on the stack
  HRESULT STDMETHODCALLTYPE OnEvent(void* cookie, KEvent* event) override {
    if (!event) return E_FAIL;
    heard.push_back({cookie, event->kind, event->keyState});
    if (markHandled) event->handled = 1;
    if (onEvent) onEvent();
    return S_OK;
  }
  BOOL STDMETHODCALLTYPE InvalidateView(IKObjectContainer*, const RECT* rect,
                                        BOOL updateNow) override {
    ++invalidations;
    if (rect) lastInvalid = *rect;
    lastUpdateNow = updateNow;
    return TRUE;
  }
  BOOL STDMETHODCALLTYPE ShowTip(int length, const char* text, POINT at,
                                 IKVisualObject* run) override {
    tips.push_back({length, text ? text : "", at, run});
    return TRUE;
  }
};

// The test font: 宋体, 12 pixels, which the prefix maps to a font with the glyphs.
inline LOGFONTW TestFont(bool underline = false) {
  LOGFONTW lf = {};
  lf.lfHeight = -12;
  lf.lfWeight = FW_NORMAL;
  lf.lfCharSet = DEFAULT_CHARSET;
  lf.lfUnderline = underline ? TRUE : FALSE;
  wcscpy(lf.lfFaceName, L"\u5B8B\u4F53");
  return lf;
}
