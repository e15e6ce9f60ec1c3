// KPopItem: how the pop-up manager handles an open network-access prompt. A prompt
// deletes itself when its window has been destroyed.
#pragma once

#include <windows.h>

class KPopItem {
 public:
  virtual ~KPopItem() = default;
  // Destroys the window; the item is deleted once the window's last message has run.
  virtual void DestroyWindow() = 0;
  // The window rectangle in screen coordinates.
  virtual void GetRect(RECT* rect) = 0;
  virtual void Show(const RECT* place) = 0;
  virtual void Hide() = 0;

  int id() const { return id_; }
  const RECT& place() const { return place_; }
  bool shown() const { return shown_; }

 protected:
  int id_ = 0;
  RECT place_ = {0, 0, 0, 0};
  bool shown_ = false;
};
