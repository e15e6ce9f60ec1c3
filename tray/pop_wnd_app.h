// KPopWndApp, the network-access prompt: a skin dialog ("IDD_POPBASE") that shows which
// program wants network access (a tagged text with a details link whose tooltip lists
// process, path, protocol, ports and addresses), the modules taking part with their
// actions, allow and deny and the remember box. Its answer, the request's KPopAppInfo
// with the choice, the remember flag and the module actions, goes back to the service.
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>

#include "deferred_delete.h"
#include "module_list.h"
#include "pop_item.h"
#include "pop_payloads.h"
#include "scoped_handle.h"
#include "skin_dialog.h"
#include "tag_text.h"
#include "tag_text_view.h"
#include "tooltip.h"
#include "tray_messages.h"

class KPopWndMgr;

// The details table of a request, in the tooltip's mark-up.
std::wstring BuildDetailsHtml(const KPopAppInfo& request);
// The file name shown in the prompt's text: after the last backslash, 21 characters or
// more cut to 17 and "...".
std::wstring PromptProgramName(const std::wstring& path);

// A skin dialog that is also an open prompt of the manager; it deletes itself after its
// window's last message, once the messages of its child controls have unwound as well.
template <class T>
class KPopWndBase : public VQGUI::SkinDialogImpl<T>, public KPopItem {
 public:
  void DestroyWindow() override {
    if (this->IsWindow()) ::DestroyWindow(this->hwnd_);  // may delete this object
  }
  void GetRect(RECT* rect) override {
    *rect = RECT{0, 0, 0, 0};
    if (this->IsWindow()) ::GetWindowRect(this->hwnd_, rect);
  }
  void Show(const RECT* place) override {
    if (place) place_ = *place;
    shown_ = true;
    RECT work = {}, r = {};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    ::GetWindowRect(this->hwnd_, &r);
    int w = r.right - r.left, h = r.bottom - r.top;
    ::SetWindowPos(this->hwnd_, nullptr, work.left + (work.right - work.left - w) / 2,
                   work.top + (work.bottom - work.top - h) / 2, 0, 0,
                   SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    ::SetWindowPos(this->hwnd_, HWND_TOPMOST, 0, 0, 0, 0, SWP_SHOWWINDOW | SWP_NOMOVE | SWP_NOSIZE);
    ::UpdateWindow(this->hwnd_);
  }
  void Hide() override {
    if (this->IsWindow()) ::ShowWindow(this->hwnd_, SW_HIDE);
    shown_ = false;
  }

 protected:
  // Set once the window exists for good; until then a failed creation is cleaned up by
  // the one that tried it.
  bool deletesItself_ = false;
  void OnFinalMessage(HWND) override {
    if (!deletesItself_) return;
    tray::DeleteLater([this] { delete this; });
  }
};

class KPopWndApp : public KPopWndBase<KPopWndApp>, public IKTagViewHost {
 public:
  // The prompt for a request envelope of kind 1, its window made but hidden; null when
  // the request cannot be read, the skin has no prompt dialog or no window could be made.
  static KPopWndApp* CreateForRequest(KPopWndMgr* manager, int id, const uint8_t* payload,
                                      uint32_t length);

  // IKTagViewHost
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;
  HRESULT STDMETHODCALLTYPE OnEvent(void* cookie, KEvent* event) override;
  BOOL STDMETHODCALLTYPE InvalidateView(IKObjectContainer* view, const RECT* rect,
                                        BOOL updateNow) override;
  BOOL STDMETHODCALLTYPE ShowTip(int, const char*, POINT, IKVisualObject*) override { return 0; }

  // The answer: 1 when it reached the notification object.
  int SendAnswer(int choice, int forever);

  KPopAppInfo& request() { return request_; }
  KStripCtrl& moduleList() { return moduleList_; }
  KHeaderCtrl& header() { return header_; }
  CTagTextView* view() const { return view_.get(); }
  const std::wstring& detailsHtml() const { return detailsHtml_; }
  pptooltip::CPPToolTip& detailsTip() { return detailsTip_; }
  int reason() const { return reason_; }

  // The tagged text's origin in the client area.
  static constexpr POINT kViewOrigin = {60, 36};

  BEGIN_MSG_MAP(KPopWndApp)
  MESSAGE_HANDLER(WM_INITDIALOG, OnInitDialog)
  MESSAGE_HANDLER(WM_DESTROY, OnDestroy)
  MESSAGE_HANDLER(WM_PAINT, OnPaint)
  MESSAGE_HANDLER(WM_ERASEBKGND, OnEraseBackground)
  MESSAGE_HANDLER(WM_NCHITTEST, OnNcHitTest)
  MESSAGE_HANDLER(WM_TIMER, OnTimer)
  MESSAGE_HANDLER(WM_SETCURSOR, OnSetCursor)
  MESSAGE_HANDLER(WM_MOUSEMOVE, OnMouseMove)
  MESSAGE_HANDLER(WM_LBUTTONDOWN, OnLButtonDown)
  COMMAND_ID_HANDLER(1000, OnAllowCommand)
  MESSAGE_HANDLER(WM_POP_ALLOW, OnAllowMessage)
  COMMAND_ID_HANDLER(1001, OnDenyCommand)
  MESSAGE_HANDLER(WM_CTLCOLORSTATIC, OnCtlColorStatic)
  CHAIN_MSG_MAP(VQGUI::SkinDialogImpl<KPopWndApp>)
  END_MSG_MAP()

 private:
  KPopWndApp(KPopWndMgr* manager, int id);
  ~KPopWndApp() override;

  LRESULT OnInitDialog(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnDestroy(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnPaint(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnEraseBackground(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnNcHitTest(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnTimer(UINT, WPARAM, LPARAM, BOOL&) { return 0; }
  LRESULT OnSetCursor(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnMouseMove(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnLButtonDown(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnAllowCommand(WORD, WORD, HWND, BOOL&) {
    OnAllow();
    return 0;
  }
  LRESULT OnAllowMessage(UINT, WPARAM, LPARAM, BOOL&) {
    OnAllow();
    return 0;
  }
  LRESULT OnDenyCommand(WORD, WORD, HWND, BOOL&) {
    OnDeny();
    return 0;
  }
  LRESULT OnCtlColorStatic(UINT, WPARAM, LPARAM, BOOL&);

  void OnAllow() { Answer(1); }
  void OnDeny() { Answer(2); }
  void Answer(int choice);
  void FillModuleList();
  void BuildTaggedText();
  void LayoutView();
  void PaintFrame(HDC dc, const RECT& client);
  CKLinkingText* LinkAt(POINT client) const;
  void ShowDetails(POINT screen);
  HWND RememberBox() const;

  KPopWndMgr* manager_;
  int reason_ = 1;
  HBITMAP frame_[8] = {};  // the skin's, shared by every prompt
  KPopAppInfo request_;
  LONG refs_ = 0;
  KComRef<CTagTextView> view_;
  pptooltip::CPPToolTip detailsTip_;
  std::wstring detailsHtml_;
  KHeaderCtrl header_;
  KStripCtrl moduleList_;
  platform::ScopedFont font_;
  HBITMAP titleImage_ = nullptr;  // shared as well
  platform::ScopedIcon programIcon_;
  HICON smallIcon_ = nullptr;  // the tray's window icon, shared
  RECT captionBand_ = {0, 0, 0, 0};
  RECT titleArea_ = {0, 0, 0, 0};
  UINT_PTR timerId_ = 0;
};
