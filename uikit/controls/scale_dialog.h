// Dialog scaling by DPI: the wizard frame is rescaled to the look it has at 96 dots per
// inch (a font made for the base DPI, children moved and sized by the ratios of the two
// fonts' metrics), and each page is rescaled to the frame's font. CScaleDialog is the
// frame's second base and owns the scaled font.
#pragma once

#include <windows.h>

#include "scoped_handle.h"

class CScaleDialog;

// Scale flags.
enum : int { kScaleWindow = 1, kScaleChildren = 2, kScaleAtBaseDpi = 4 };
// Scale mask per window: what the callback allows; 255 aborts the scaling.
enum : int {
  kScaleLeft = 1,
  kScaleTop = 2,
  kScaleWidth = 4,
  kScaleHeight = 8,
  kScaleFont = 0x10,
  kScaleAbort = 255,
};
// Results.
enum : int {
  kScaleDone = 0,
  kScaleNothingToDo = 1,
  kScaleAborted = 2,
  kScaleNoDc = 3,
  kScaleNoFont = 4,
  kScaleBadArguments = 5,
};

struct ScaleRecord;
using ScaleCallback = int (*)(ScaleRecord* record, HWND parent, HWND child);

struct ScaleRecord {
  CScaleDialog* owner;
  ScaleCallback callback;
  double horizontal;
  HFONT font;
  double vertical;
};

// window: the frame; scaledFont receives the font made for baseDpi (owned by the caller).
int ScaleDialogToDpi(HWND window, HFONT* scaledFont, int baseDpi, int flags, ScaleRecord* record);
// window: a page, rescaled from its own font to `font` (the frame's scaled font).
int ScaleDialogToFont(HWND window, int baseDpi, int flags, HFONT font, ScaleRecord* record);

// The screen's DPI as the scaler reads it; a test may set the values it answers
// (0, 0 goes back to the screen DC's).
void OverrideScreenDpiForTesting(int x, int y);

class CScaleDialog {
 public:
  CScaleDialog();
  virtual ~CScaleDialog();
  CScaleDialog(const CScaleDialog&) = delete;
  CScaleDialog& operator=(const CScaleDialog&) = delete;

  // The scale mask for one window (parent, child); 31 unless a class says otherwise.
  virtual int GetScaleFlags(HWND parent, HWND child, void* context);
  virtual void DeleteScaledFont();

  // The frame (from its dialog initialisation) and each page (from its own).
  int ScaleFrame(HWND frame);
  int ScalePage(HWND page);

  int lastResult() const { return lastResult_; }
  HFONT scaledFont() const { return scaledFont_.get(); }
  const ScaleRecord& record() const { return record_; }
  void SetScaleFlags(int flags) { flags_ = flags; }

 private:
  int lastResult_ = 6;
  platform::ScopedFont scaledFont_;  // pages borrow it
  int baseDpi_ = 96;
  int flags_ = kScaleWindow | kScaleChildren;
  HWND scaling_ = nullptr;
  ScaleRecord record_;
};
