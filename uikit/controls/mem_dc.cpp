/*
 * The constructor chooses between a bitmap and the target itself, and only the bitmap case is
 * copied back, when the object is destroyed.
 */
#include "mem_dc.h"

CMemDC::CMemDC(HDC target) : target_(target) {
  ::GetClipBox(target, &rect_);
  bool printer = ::GetDeviceCaps(target, TECHNOLOGY) == DT_RASPRINTER;
  if (!printer) {
    memory_.reset(::CreateCompatibleDC(target));
    bitmap_.reset(
        ::CreateCompatibleBitmap(target, rect_.right - rect_.left, rect_.bottom - rect_.top));
  }
  if (memory_ && bitmap_) {
    offScreen_ = true;
    hdc_ = memory_.get();
    // The previous bitmap is kept so the destructor can deselect ours before it is deleted. The
    // origin set next lets callers use target coordinates: with a clip box at (10, 20), that point
    // is bitmap pixel (0, 0).
    oldBitmap_ = ::SelectObject(hdc_, bitmap_.get());
    ::SetWindowOrgEx(hdc_, rect_.left, rect_.top, nullptr);
  } else {
    // A printer (or no memory for the bitmap): draw on the target itself.
    hdc_ = target;
  }
}

CMemDC::~CMemDC() {
  if (!offScreen_) return;
  ::BitBlt(target_, rect_.left, rect_.top, rect_.right - rect_.left, rect_.bottom - rect_.top, hdc_,
           rect_.left, rect_.top, SRCCOPY);
  ::SelectObject(hdc_, oldBitmap_);
}
