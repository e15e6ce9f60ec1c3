// CTextProgressCtrl: a progress bar that draws itself, with a text centred on it (its own
// text, or the percentage) in one colour over the filled part and another over the rest.
#pragma once

#include <windows.h>

#include <string>

#include "ctrl.h"

class CTextProgressCtrl : public CProgressCtrl {
 public:
  CTextProgressCtrl();

  // The previous position; -1 without a window. Redraws only when the bar's pixel
  // width changes.
  int SetPos(int pos);
  int GetPos() const { return pos_; }
  void SetRange(int minimum, int maximum) {
    min_ = minimum;
    max_ = maximum;
  }
  void SetShowText(bool show) { showText_ = show; }
  // The bar width for the client width and the percentage, in 64-bit integers; an empty
  // range (maximum <= minimum) gives 0 for both.
  int BarWidth(int clientWidth) const;
  int Percent() const;
  const std::wstring& text() const { return text_; }
  int lastWidth() const { return lastWidth_; }
  COLORREF barColor() const { return barColor_; }
  COLORREF backgroundColor() const { return backgroundColor_; }
  COLORREF textOverBackground() const { return textOverBackground_; }
  COLORREF textOverBar() const { return textOverBar_; }

  BEGIN_MSG_MAP(CTextProgressCtrl)
  MESSAGE_HANDLER(WM_PAINT, OnPaint)
  MESSAGE_HANDLER(WM_ERASEBKGND, OnEraseBackground)
  MESSAGE_HANDLER(WM_SIZE, OnSize)
  MESSAGE_HANDLER(WM_SETTEXT, OnSetText)
  MESSAGE_HANDLER(WM_GETTEXT, OnGetText)
  END_MSG_MAP()

 private:
  LRESULT OnPaint(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnEraseBackground(UINT, WPARAM, LPARAM, BOOL&) { return 1; }
  LRESULT OnSize(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnSetText(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnGetText(UINT, WPARAM, LPARAM, BOOL&);

  int pos_ = 0;
  int step_ = 1;
  int max_ = 100;
  int min_ = 0;
  std::wstring text_;
  bool showText_ = true;
  int lastWidth_ = -1;
  COLORREF barColor_;
  COLORREF backgroundColor_;
  COLORREF textOverBackground_;
  COLORREF textOverBar_;
};
