// CKWaitingBar: an animated "busy" bar of square blocks; one block at a time is lit and
// the light moves one block on every tick of timer 1.
#pragma once

#include <windows.h>

#include "scoped_handle.h"
#include "wnd.h"

class CKWaitingBar : public CWnd {
 public:
  static const wchar_t kClassName[];
  static constexpr UINT kControlId = 32925;
  static constexpr UINT_PTR kTimer = 1;

  CKWaitingBar() = default;
  ~CKWaitingBar() override;

  // A child window of `parent` at `rect`; false when already made or when the window
  // class or the window cannot be made.
  bool Create(const RECT& rect, HWND parent);
  // Starts timer 1 (250 ms) when the bar exists and is not running.
  bool Start();
  // Ends the animation; false when it was not running.
  bool Stop();

  bool created() const { return created_; }
  bool running() const { return running_; }
  int blockSize() const { return blockSize_; }
  int blockCount() const { return blockCount_; }
  int currentBlock() const { return current_; }
  // The off-screen picture (for looking at what the bar draws).
  HDC memoryDc() const { return memory_.get(); }

  BEGIN_MSG_MAP(CKWaitingBar)
  MESSAGE_HANDLER(WM_SIZE, OnSize)
  MESSAGE_HANDLER(WM_ERASEBKGND, OnEraseBackground)
  MESSAGE_HANDLER(WM_PAINT, OnPaint)
  MESSAGE_HANDLER(WM_TIMER, OnTimer)
  MESSAGE_HANDLER(WM_DESTROY, OnDestroy)
  END_MSG_MAP()

 private:
  LRESULT OnSize(UINT msg, WPARAM wp, LPARAM lp, BOOL&);
  LRESULT OnEraseBackground(UINT, WPARAM wp, LPARAM, BOOL&);
  LRESULT OnPaint(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnTimer(UINT msg, WPARAM wp, LPARAM lp, BOOL&);
  LRESULT OnDestroy(UINT msg, WPARAM wp, LPARAM lp, BOOL&);
  void Rebuild();
  void CopyTo(HDC target);
  void Measure();
  void Release();

  UINT_PTR timer_ = 0;
  bool created_ = false;
  bool running_ = false;
  platform::ScopedBitmap bitmap_;
  HGDIOBJ oldBitmap_ = nullptr;
  platform::ScopedPen pen_;
  HGDIOBJ oldPen_ = nullptr;
  platform::ScopedMemoryDc memory_;
  bool redraw_ = true;
  RECT bar_ = {0, 0, 0, 0};
  int blockSize_ = 0;
  int blockCount_ = 0;
  int gap_ = 1;
  int current_ = 0;
  COLORREF penColor_ = 0;
  COLORREF frameColor_ = 0x875A32;
  COLORREF blockColor_ = 0xDCBEA0;
  COLORREF currentColor_ = 0xFFDCBE;
  COLORREF backgroundColor_ = 0xFFFFFF;
};
