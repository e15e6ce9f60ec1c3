// CMemDC: an off-screen DC over a target DC's clip box. Drawing goes to a bitmap that the
// destructor copies to the target; on a printer the target is drawn on directly.
#pragma once

#include <windows.h>

#include "gdi.h"
#include "scoped_handle.h"

class CMemDC : public CDC {
 public:
  explicit CMemDC(HDC target);
  ~CMemDC() override;
  CMemDC(const CMemDC&) = delete;
  CMemDC& operator=(const CMemDC&) = delete;

  bool offScreen() const { return offScreen_; }
  const RECT& rect() const { return rect_; }

 private:
  platform::ScopedBitmap bitmap_;
  HGDIOBJ oldBitmap_ = nullptr;
  HDC target_;
  RECT rect_ = {0, 0, 0, 0};
  bool offScreen_ = false;
  platform::ScopedMemoryDc memory_;
};
