// The module list of the network-access prompt: KStripCtrl with one KModuleItem row per
// module (icon, name, trust, action; a selected row adds version, time, size and path),
// its column header KHeaderCtrl, and the action picker with which the user changes a
// module's action in place (the change travels back with the prompt's answer).
#pragma once

#include <windows.h>
#include <commctrl.h>

#include <memory>
#include <string>
#include <vector>

#include "scoped_handle.h"
#include "tray_messages.h"
#include "wnd.h"

class KPopModuleInfo;

// Texts of one module, worked out from its record and its file.
struct ModuleTexts {
  std::wstring name;      // the file name, cut to 22 characters and "..." from 26 on
  std::wstring fullName;  // the uncut file name
  std::wstring version;   // "版本: 01.02.03.04" or "版本: N/A"
  std::wstring time;      // "时间: yyyy/mm/dd hh:mm:ss", the last write as stored (UTC)
  std::wstring size;      // "大小: n（字节）", 0 when the file cannot be opened
  std::wstring path;      // "路径: ...", cut at 129 units
  std::wstring fullPath;  // the uncut path line
  std::wstring trust;     // 未知 / 安全 / 病毒
  std::wstring action;    // 自动 / 允许 / 禁止 / 询问
  int actionImage = 0;    // 0, 0, 2, 4
};

// The most units a cell text holds (its NUL aside).
constexpr size_t kCellUnits = 129;

std::wstring ModuleFileName(const std::wstring& path);
std::wstring CutModuleName(const std::wstring& name);
const wchar_t* TrustText(int trust);
const wchar_t* ActionText(int action);
int ActionImage(int action);
// The action a picker index stands for (0x10000 ... 0x40000), or 0 for another index.
int ActionForPickerIndex(int index);
ModuleTexts DescribeModule(const KPopModuleInfo& module);

// How the wheel turns into scrolling: 0 lines does nothing, WHEEL_PAGESCROLL scrolls a
// page per 120 of delta, more than 120 lines scroll one line per unit of delta, else
// one line per 120 / lines.
struct WheelStep {
  enum Mode { kNone, kLines, kPages } mode = kNone;
  int step = 0;  // delta per line or page; never 0 in kLines or kPages
};
WheelStep WheelStepForLines(UINT lines);

// One row of the list over a module of the prompt's request (not owned).
class KModuleItem {
 public:
  KModuleItem(KPopModuleInfo* module, int index, bool mainModule);
  ~KModuleItem();
  KModuleItem(const KModuleItem&) = delete;
  KModuleItem& operator=(const KModuleItem&) = delete;

  KPopModuleInfo* module() const { return module_; }
  int index() const { return index_; }
  bool isMain() const { return main_; }
  const ModuleTexts& texts() const { return texts_; }
  HICON icon() const { return icon_.get(); }
  // The action changed through the picker: the module record and the texts follow.
  void SetAction(int action);

  RECT rect = {0, 0, 0, 0};  // in content coordinates (before scrolling)
  RECT actionRect = {0, 0, 0, 0};
  RECT nameRect = {0, 0, 0, 0};
  RECT pathRect = {0, 0, 0, 0};
  bool selected = false;

 private:
  KPopModuleInfo* module_;
  int index_;
  bool main_;
  ModuleTexts texts_;
  platform::ScopedIcon icon_;
};

class KStripCtrl;

// The action picker: four items, the one under the mouse hot, the module's own current.
class KDropList : public CWindowImpl<KDropList> {
 public:
  static constexpr int kItemHeight = 26;
  static constexpr int kItemWidth = 65;

  static CWndClassInfo& GetWndClassInfo();

  KDropList() = default;
  ~KDropList() override = default;

  bool Create(KStripCtrl* list, HIMAGELIST images);
  void Open(int x, int y, int current);
  void Close();
  bool IsOpen() const { return IsWindow() && ::IsWindowVisible(hwnd_); }
  int hot() const { return hot_; }
  int current() const { return current_; }

  BEGIN_MSG_MAP(KDropList)
  MESSAGE_HANDLER(WM_PAINT, OnPaint)
  MESSAGE_HANDLER(WM_MOUSEMOVE, OnMouseMove)
  MESSAGE_HANDLER(WM_LBUTTONDOWN, OnButtonDown)
  END_MSG_MAP()

 private:
  LRESULT OnPaint(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnMouseMove(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnButtonDown(UINT, WPARAM, LPARAM, BOOL&);
  RECT ItemRect(int index) const;

  KStripCtrl* list_ = nullptr;
  HIMAGELIST images_ = nullptr;  // the list's
  int hot_ = -1;
  int current_ = 0;
  platform::ScopedFont normalFont_;
  platform::ScopedFont currentFont_;
};

class KStripCtrl : public CWindowImpl<KStripCtrl> {
 public:
  DECLARE_WND_CLASS(L"StripWnd")

  KStripCtrl() = default;
  ~KStripCtrl() override;

  // The list at `rect` of `parent`, with the prompt's font (copied).
  bool Create(HWND parent, const RECT& rect, HFONT font);
  // Adds a row for the module (nothing when a row of that index exists).
  void AddItem(KPopModuleInfo* module, int index, bool mainModule);

  int itemCount() const { return static_cast<int>(rows_.size()); }
  KModuleItem* item(int i) const { return rows_[static_cast<size_t>(i)].get(); }
  int selected() const { return selected_; }
  int scrollOffset() const { return offset_; }
  int contentHeight() const { return contentHeight_; }
  int lineHeight() const { return lineHeight_; }
  KDropList& picker() { return picker_; }
  const WheelStep& wheelStep() const { return wheel_; }
  int clickedRow() const { return clicked_; }

  // Selects a row (-1 none), lays out, brings it into view and redraws.
  void Select(int index);
  // The action picker's answer for the row clicked last.
  void ApplyPickerChoice(int index);

  BEGIN_MSG_MAP(KStripCtrl)
  MESSAGE_HANDLER(WM_CREATE, OnCreate)
  MESSAGE_HANDLER(WM_DESTROY, OnDestroy)
  MESSAGE_HANDLER(WM_SIZE, OnSize)
  MESSAGE_HANDLER(WM_PAINT, OnPaint)
  MESSAGE_HANDLER(WM_ERASEBKGND, OnEraseBackground)
  MESSAGE_HANDLER(WM_WININICHANGE, OnSettingChange)
  MESSAGE_HANDLER(WM_SETCURSOR, OnSetCursor)
  MESSAGE_HANDLER(WM_KEYDOWN, OnKeyDown)
  MESSAGE_HANDLER(WM_GETDLGCODE, OnGetDlgCode)
  MESSAGE_HANDLER(WM_VSCROLL, OnVScroll)
  MESSAGE_HANDLER(WM_MOUSEMOVE, OnMouseMove)
  MESSAGE_HANDLER(WM_LBUTTONDOWN, OnLButtonDown)
  MESSAGE_HANDLER(WM_RBUTTONDOWN, OnRButtonDown)
  MESSAGE_HANDLER(WM_MOUSEWHEEL, OnMouseWheel)
  MESSAGE_HANDLER(WM_DROPLIST_SELECT, OnDropListSelect)
  END_MSG_MAP()

 private:
  LRESULT OnCreate(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnDestroy(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnSize(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnPaint(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnEraseBackground(UINT, WPARAM, LPARAM, BOOL&) { return 1; }
  LRESULT OnSettingChange(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnSetCursor(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnKeyDown(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnGetDlgCode(UINT, WPARAM, LPARAM, BOOL&) { return DLGC_WANTARROWS; }
  LRESULT OnVScroll(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnMouseMove(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnLButtonDown(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnRButtonDown(UINT, WPARAM, LPARAM, BOOL&) { return 0; }
  LRESULT OnMouseWheel(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnDropListSelect(UINT, WPARAM, LPARAM, BOOL&);

  void ReadWheelSetting();
  void Layout();
  void UpdateScrollBar();
  void ReportColumns();
  void ScrollTo(int offset);
  void ScrollLines(int lines);
  void ScrollPages(int pages);
  void EnsureVisible(int index);
  int RowsPerPage() const;
  int RowAt(int y) const;  // y in client coordinates
  int ViewHeight() const;
  void PaintRow(HDC dc, const KModuleItem& row, int top);
  void CreateTip();
  void ShowTip(const std::wstring& text, POINT screen);
  void HideTip();

  std::vector<std::unique_ptr<KModuleItem>> rows_;
  int selected_ = -1;
  int clicked_ = -1;
  int offset_ = 0;
  int contentHeight_ = 0;
  int lineHeight_ = 14;
  platform::ScopedFont font_;
  platform::ScopedFont nameFont_;
  platform::ScopedFont actionFont_;
  HIMAGELIST images_ = nullptr;  // shared by every list
  KDropList picker_;
  HWND tip_ = nullptr;
  std::wstring tipText_;
  WheelStep wheel_;
  int wheelAccumulator_ = 0;
  HCURSOR hand_ = nullptr;
};

class KHeaderCtrl : public CWindowImpl<KHeaderCtrl> {
 public:
  DECLARE_WND_CLASS(L"NWAL_POP_HEADER")

  KHeaderCtrl() = default;
  ~KHeaderCtrl() override = default;

  bool Create(HWND parent, const RECT& rect, HFONT font);
  // Title slot `slot` (0 to 3): its text and rectangle (header coordinates).
  void SetTitle(int slot, const std::wstring& text, const RECT& rect, UINT align);
  const std::wstring& title(int slot) const { return titles_[slot].text; }

  BEGIN_MSG_MAP(KHeaderCtrl)
  MESSAGE_HANDLER(WM_PAINT, OnPaint)
  MESSAGE_HANDLER(WM_ERASEBKGND, OnEraseBackground)
  MESSAGE_HANDLER(WM_SETCURSOR, OnSetCursor)
  MESSAGE_HANDLER(WM_KEYDOWN, OnKey)
  MESSAGE_HANDLER(WM_KEYUP, OnKey)
  MESSAGE_HANDLER(WM_CHAR, OnKey)
  END_MSG_MAP()

 private:
  struct Title {
    std::wstring text;
    RECT rect = {0, 0, 0, 0};
    UINT align = DT_LEFT;
  };
  LRESULT OnPaint(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnEraseBackground(UINT, WPARAM, LPARAM, BOOL&) { return 1; }
  LRESULT OnSetCursor(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnKey(UINT, WPARAM, LPARAM, BOOL&) { return 0; }

  Title titles_[4];
  platform::ScopedFont fonts_[3];
  platform::ScopedBitmap background_;
};
