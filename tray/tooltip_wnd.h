// The balloon window of the tray, KToolTipWnd: a layered pop-up that shows a pop-up
// mark-up tree above the tray icon, fades in and out, hides itself after a number of
// one-second ticks, and tells its owner (ITooltipCallback) about clicks and closing.
// Also the locator of the tray icon's screen point.
#pragma once

#include <windows.h>

#include <memory>
#include <string>

#include "scoped_handle.h"
#include "shp_item.h"
#include "wnd.h"

// The owner of a balloon window.
class ITooltipCallback {
 public:
  enum CloseReason { kClosedByClick = 0, kClosedByTimeOut = 1 };
  virtual void OnClick(int type, int id, const std::wstring& itemId) = 0;
  virtual void OnClose(int type, int id, int reason) = 0;

 protected:
  ~ITooltipCallback() = default;
};

// Where the tray icon is on the screen.
class TrayIconLocator {
 public:
  virtual ~TrayIconLocator() = default;
  virtual POINT Locate(HWND trayWindow) = 0;
};

// Shell_NotifyIconGetRect where the shell has it, else the search of the taskbar's
// toolbar (32-bit shells only), else the default point near the work area's corner.
class ShellTrayIconLocator : public TrayIconLocator {
 public:
  POINT Locate(HWND trayWindow) override;
};

// (work.right - 60, halfway down the strip below the work area).
POINT DefaultTrayIconPoint();
// The screen centre of the button of a taskbar toolbar (a 32-bit shell's, read in its
// process) whose text is the tray's tip; false when there is none.
bool IconPointFromToolbar(HWND toolbar, POINT* point);
// The tip the icon carries; the toolbar search looks for it.
extern const wchar_t kTrayTip[];

// The locator every balloon uses; tests replace it (null: the shell's). Returns the
// previous one.
TrayIconLocator* SetTrayIconLocator(TrayIconLocator* locator);

class KToolTipWnd : public CWindowImpl<KToolTipWnd> {
 public:
  DECLARE_WND_CLASS(L"K_TOOLTIP_EX")

  static constexpr UINT_PTR kAutoHideTimer = 9527;
  static constexpr int kWidth = 270;

  KToolTipWnd() = default;
  ~KToolTipWnd() override;

  // Settings taken before Create.
  void SetOwner(ITooltipCallback* owner) { owner_ = owner; }
  void SetAutoHide(bool on, int ticks) {
    autoHide_ = on;
    autoHideTicks_ = ticks;
  }
  void SetExtraHeight(int height) { extraHeight_ = height; }
  // The window that owns the tray icon (for the icon point).
  void SetTrayWindow(HWND trayWindow) { trayWindow_ = trayWindow; }
  // Parses the mark-up once; the parser's copy of the text is not kept.
  void SetMarkup(const std::wstring& markup);

  // The hidden window; whether it exists.
  bool Create();

  // The event shown, and how the contents are filled.
  void SetEvent(int type, int id) {
    type_ = type;
    id_ = id;
  }
  int type() const { return type_; }
  int id() const { return id_; }
  VQGUI::shp_tree_item* Find(const wchar_t* itemId) const;
  void SetItemText(const wchar_t* itemId, const std::wstring& text);
  void ShowItem(const wchar_t* itemId, bool shown);
  void SetItemBitmap(const wchar_t* itemId, platform::ScopedBitmap bitmap);
  void SetButtonImage(const wchar_t* itemId, platform::ScopedBitmap bitmap);
  void SetTitleBand(platform::ScopedBitmap bitmap) { titleBand_ = std::move(bitmap); }

  // Places the window above the icon and fades it in.
  void ShowAtIcon();
  // Fades out, hides, and tells the owner.
  void FadeOut(int reason);
  bool IsShown() const { return IsWindow() && ::IsWindowVisible(hwnd_); }

  int tickCount() const { return tickCount_; }
  bool mouseInside() const { return mouseInside_; }
  // The height the last ShowAtIcon gave the text area (extraHeight + the body's height).
  int textHeight() const { return textHeight_; }

  // The fades' length in ms (500); tests shorten it to 0.
  static void SetFadeDuration(int ms);

  BEGIN_MSG_MAP(KToolTipWnd)
  MESSAGE_HANDLER(WM_CREATE, OnCreate)
  MESSAGE_HANDLER(WM_DESTROY, OnDestroy)
  MESSAGE_HANDLER(WM_TIMER, OnTimer)
  MESSAGE_HANDLER(WM_PAINT, OnPaint)
  MESSAGE_HANDLER(WM_ERASEBKGND, OnEraseBackground)
  MESSAGE_HANDLER(WM_MOUSEMOVE, OnMouseMove)
  MESSAGE_HANDLER(WM_MOUSELEAVE, OnMouseLeave)
  MESSAGE_HANDLER(WM_LBUTTONDOWN, OnButtonDown)
  MESSAGE_HANDLER(WM_LBUTTONUP, OnButtonUp)
  END_MSG_MAP()

 private:
  LRESULT OnCreate(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnDestroy(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnTimer(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnPaint(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnEraseBackground(UINT, WPARAM, LPARAM, BOOL&) { return 1; }
  LRESULT OnMouseMove(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnMouseLeave(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnButtonDown(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnButtonUp(UINT, WPARAM, LPARAM, BOOL&);

  void SetAlpha(int alpha);
  void Fade(bool in);

  VQGUI::ShpTree tree_;
  int type_ = 0;
  int id_ = 0;
  ITooltipCallback* owner_ = nullptr;
  HWND trayWindow_ = nullptr;
  int extraHeight_ = 0;
  int fadeSteps_ = 10;
  bool autoHide_ = false;
  int autoHideTicks_ = 5;
  int tickCount_ = 0;
  bool mouseInside_ = false;
  int textHeight_ = 0;
  platform::ScopedBitmap titleBand_;
};
