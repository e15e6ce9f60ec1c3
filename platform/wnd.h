// The suite's one window layer: windows and dialogs bound to C++ objects, message maps,
// subclassing and superclassing, the thread's creation target and the message loop.
//
// One core serves both families of classes:
//  - the MFC-style classes of the updater and the installer front-ends (CWnd, CDialog,
//    the control wrappers of ctrl.h), and
//  - the ATL/WTL-style classes of the skin kit and the tray (CWindowImpl, CDialogImpl,
//    CMessageLoop).
// Both use the same dispatch, the same maps and the same creation rule:
//
//  Dispatch. A bound window's procedure (GWLP_WNDPROC, or DWLP_DLGPROC for a dialog) is a
//  per-object thunk (window_thunk.h) that calls CWnd::WindowProc / CDialog::DialogProc
//  with the object. Every message goes to the one virtual ProcessWindowMessage; what it
//  leaves unhandled gets default processing: the previous procedure of a subclassed
//  window, the base class's procedure of a superclass, DefWindowProcW, or (dialogs)
//  the dialog manager. No C++ exception leaves a procedure: one that escapes a map
//  counts as "not handled".
//
//  Maps. BEGIN_MSG_MAP(Class) ... END_MSG_MAP() writes ProcessWindowMessage; entries are
//  tried in order: MESSAGE_HANDLER, MESSAGE_RANGE_HANDLER, COMMAND_HANDLER,
//  COMMAND_ID_HANDLER, COMMAND_CODE_HANDLER, COMMAND_RANGE_HANDLER, NOTIFY_HANDLER,
//  NOTIFY_ID_HANDLER, NOTIFY_CODE_HANDLER, CHAIN_MSG_MAP(Base), CHAIN_MSG_MAP_MEMBER(m),
//  ALT_MSG_MAP(n), REFLECT_NOTIFICATIONS(). A handler sets bHandled = FALSE to let the
//  search go on. There is no implicit chaining: a class that wants its base's entries
//  writes CHAIN_MSG_MAP(Base) (MFC-style dialogs chain to CDialog for OnInitDialog,
//  IDOK/IDCANCEL and the reflection of control notifications).
//
//  Reflection. REFLECT_NOTIFICATIONS() hands a child's notification (WM_COMMAND,
//  WM_NOTIFY, WM_CTLCOLOR*, WM_DRAWITEM, WM_MEASUREITEM, WM_DELETEITEM, WM_COMPAREITEM,
//  WM_HSCROLL, WM_VSCROLL, WM_VKEYTOITEM, WM_CHARTOITEM, WM_PARENTNOTIFY) to the child's
//  own object as OCM__BASE + message, when the child is bound on this thread. When the
//  child does not handle it, the parent's map goes on.
//
//  Creation target. Right before the system call that creates a window of a bound class
//  (CreateWindowExW, CreateDialogIndirectParamW, DialogBoxIndirectParamW, ...) the
//  object is set as the thread's creation target (platform::CreationTargetScope); the
//  scope clears it when the call returns, whatever happened. The start procedure
//  (CWnd::StartWindowProc, CDialog::StartDialogProc) takes the target of its kind on the
//  window's first message, clears it, binds the thunk and passes that message on. So a
//  window created inside WM_CREATE or WM_INITDIALOG binds to its own object, and a
//  failed creation leaves nothing behind for the next one. A window of a bound class made
//  without an object (from a dialog template, say) gets the base procedure at its first
//  message and stays unbound for good.
//
//  Lifetime. At WM_NCDESTROY the binding is undone (a subclassed window gets its previous
//  procedure back) and, once the outermost message of the object has returned,
//  OnFinalMessage(hwnd) is called: the place for `delete this`. An object destroyed
//  while its window lives takes the window with it (a subclassed window is only given
//  back its procedure).
//
// How to build on it:
//  - MFC-style window: derive from CWnd, write a map, create with CreateEx (a class of
//    one's own from platform::RegisterWindowClass binds from the first message; any
//    other class, system ones included, is subclassed as soon as CreateWindowExW
//    returns), or bind an existing control with SubclassWindow / SubclassDlgItem.
//  - MFC-style dialog: derive from CDialog(templateId), override OnInitDialog / OnOK /
//    OnCancel, and write BEGIN_MSG_MAP(CMyDlg) ... CHAIN_MSG_MAP(CDialog) END_MSG_MAP().
//    DoModal / DoModalIndirect run it modally, Create / CreateIndirect modelessly (a
//    wizard page is a modeless child dialog: CreateIndirect(tmpl, frame)).
//  - ATL-style window: class CMyWnd : public CWindowImpl<CMyWnd> with
//    DECLARE_WND_CLASS(L"Name") (or DECLARE_WND_CLASS_EX(name, styles, background)) and a
//    map; Create(parent, rect, name, style, exStyle, id).
//  - Superclass of a system class: DECLARE_WND_SUPERCLASS(L"NewName", L"BUTTON"); the new
//    class is registered once from GetClassInfoExW of the base, and the base class's
//    procedure does the default processing.
//  - ATL-style dialog: class CMyDlg : public CDialogImpl<CMyDlg> with enum { IDD = ... }
//    and a map (no implicit IDOK/IDCANCEL, as in ATL); DoModal(parent, init) or
//    Create(parent, init). A dialog built from an in-memory template calls
//    DoModalIndirect / CreateIndirect; OnFirstMessage runs right after the first message
//    (before WM_INITDIALOG when the template has DS_SETFONT) for work such as making
//    children from another description.
//  - Message loop: CMessageLoop with CMessageFilter objects (a modeless CDialog is one:
//    its PreTranslateMessage runs IsDialogMessageW); Run() until WM_QUIT, PumpMessages()
//    for a silent run that pumps its own messages.
//  - Thread rule: a window belongs to the thread that created it; its object is used on
//    that thread only. Workers post messages.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "window_thunk.h"

class CWnd;

// ---- message maps ---------------------------------------------------------------------

// An object that answers window messages; every bound window's messages come here.
class CMessageMap {
 public:
  virtual ~CMessageMap() = default;
  // True when handled; the message's result is then in lResult. mapId selects an
  // ALT_MSG_MAP section (0 the main one).
  virtual BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam,
                                    LRESULT& lResult, DWORD dwMsgMapID = 0) = 0;
};

#ifndef OCM__BASE
#define OCM__BASE (WM_USER + 0x1c00)
#endif
#define OCM_COMMAND (OCM__BASE + WM_COMMAND)
#define OCM_NOTIFY (OCM__BASE + WM_NOTIFY)
#define OCM_CTLCOLORBTN (OCM__BASE + WM_CTLCOLORBTN)
#define OCM_CTLCOLOREDIT (OCM__BASE + WM_CTLCOLOREDIT)
#define OCM_CTLCOLORDLG (OCM__BASE + WM_CTLCOLORDLG)
#define OCM_CTLCOLORLISTBOX (OCM__BASE + WM_CTLCOLORLISTBOX)
#define OCM_CTLCOLORMSGBOX (OCM__BASE + WM_CTLCOLORMSGBOX)
#define OCM_CTLCOLORSCROLLBAR (OCM__BASE + WM_CTLCOLORSCROLLBAR)
#define OCM_CTLCOLORSTATIC (OCM__BASE + WM_CTLCOLORSTATIC)
#define OCM_DRAWITEM (OCM__BASE + WM_DRAWITEM)
#define OCM_MEASUREITEM (OCM__BASE + WM_MEASUREITEM)
#define OCM_DELETEITEM (OCM__BASE + WM_DELETEITEM)
#define OCM_COMPAREITEM (OCM__BASE + WM_COMPAREITEM)
#define OCM_VKEYTOITEM (OCM__BASE + WM_VKEYTOITEM)
#define OCM_CHARTOITEM (OCM__BASE + WM_CHARTOITEM)
#define OCM_HSCROLL (OCM__BASE + WM_HSCROLL)
#define OCM_VSCROLL (OCM__BASE + WM_VSCROLL)
#define OCM_PARENTNOTIFY (OCM__BASE + WM_PARENTNOTIFY)

#define BEGIN_MSG_MAP(theClass)                                                                   \
 public:                                                                                          \
  BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult, \
                            DWORD dwMsgMapID = 0) override {                                      \
    BOOL bHandled = TRUE;                                                                         \
    (void)hWnd;                                                                                   \
    (void)uMsg;                                                                                   \
    (void)wParam;                                                                                 \
    (void)lParam;                                                                                 \
    (void)lResult;                                                                                \
    (void)bHandled;                                                                               \
    switch (dwMsgMapID) {                                                                         \
      case 0:

#define ALT_MSG_MAP(mapId) \
  break;                   \
  case mapId:

// LRESULT func(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled)
#define MESSAGE_HANDLER(msg, func)                  \
  if (uMsg == (msg)) {                              \
    bHandled = TRUE;                                \
    lResult = func(uMsg, wParam, lParam, bHandled); \
    if (bHandled) return TRUE;                      \
  }

#define MESSAGE_RANGE_HANDLER(msgFirst, msgLast, func)                                     \
  if (static_cast<UINT>(uMsg - (msgFirst)) <= static_cast<UINT>((msgLast) - (msgFirst))) { \
    bHandled = TRUE;                                                                       \
    lResult = func(uMsg, wParam, lParam, bHandled);                                        \
    if (bHandled) return TRUE;                                                             \
  }

// LRESULT func(WORD wNotifyCode, WORD wID, HWND hWndCtl, BOOL& bHandled)
#define COMMAND_HANDLER(id, code, func)                                                       \
  if (uMsg == WM_COMMAND && LOWORD(wParam) == (id) && HIWORD(wParam) == (code)) {             \
    bHandled = TRUE;                                                                          \
    lResult = func(HIWORD(wParam), LOWORD(wParam), reinterpret_cast<HWND>(lParam), bHandled); \
    if (bHandled) return TRUE;                                                                \
  }

#define COMMAND_ID_HANDLER(id, func)                                                          \
  if (uMsg == WM_COMMAND && LOWORD(wParam) == (id)) {                                         \
    bHandled = TRUE;                                                                          \
    lResult = func(HIWORD(wParam), LOWORD(wParam), reinterpret_cast<HWND>(lParam), bHandled); \
    if (bHandled) return TRUE;                                                                \
  }

#define COMMAND_CODE_HANDLER(code, func)                                                      \
  if (uMsg == WM_COMMAND && HIWORD(wParam) == (code)) {                                       \
    bHandled = TRUE;                                                                          \
    lResult = func(HIWORD(wParam), LOWORD(wParam), reinterpret_cast<HWND>(lParam), bHandled); \
    if (bHandled) return TRUE;                                                                \
  }

#define COMMAND_RANGE_HANDLER(idFirst, idLast, func)                                          \
  if (uMsg == WM_COMMAND && LOWORD(wParam) >= (idFirst) && LOWORD(wParam) <= (idLast)) {      \
    bHandled = TRUE;                                                                          \
    lResult = func(HIWORD(wParam), LOWORD(wParam), reinterpret_cast<HWND>(lParam), bHandled); \
    if (bHandled) return TRUE;                                                                \
  }

// LRESULT func(int idCtrl, LPNMHDR pnmh, BOOL& bHandled)
#define NOTIFY_HANDLER(id, cd, func)                                                       \
  if (uMsg == WM_NOTIFY && reinterpret_cast<LPNMHDR>(lParam)->idFrom == (UINT_PTR)(id) &&  \
      reinterpret_cast<LPNMHDR>(lParam)->code == (UINT)(cd)) {                             \
    bHandled = TRUE;                                                                       \
    lResult = func(static_cast<int>(wParam), reinterpret_cast<LPNMHDR>(lParam), bHandled); \
    if (bHandled) return TRUE;                                                             \
  }

#define NOTIFY_ID_HANDLER(id, func)                                                        \
  if (uMsg == WM_NOTIFY && reinterpret_cast<LPNMHDR>(lParam)->idFrom == (UINT_PTR)(id)) {  \
    bHandled = TRUE;                                                                       \
    lResult = func(static_cast<int>(wParam), reinterpret_cast<LPNMHDR>(lParam), bHandled); \
    if (bHandled) return TRUE;                                                             \
  }

#define NOTIFY_CODE_HANDLER(cd, func)                                                      \
  if (uMsg == WM_NOTIFY && reinterpret_cast<LPNMHDR>(lParam)->code == (UINT)(cd)) {        \
    bHandled = TRUE;                                                                       \
    lResult = func(static_cast<int>(wParam), reinterpret_cast<LPNMHDR>(lParam), bHandled); \
    if (bHandled) return TRUE;                                                             \
  }

#define CHAIN_MSG_MAP(theChainClass) \
  if (theChainClass::ProcessWindowMessage(hWnd, uMsg, wParam, lParam, lResult)) return TRUE;

#define CHAIN_MSG_MAP_MEMBER(theChainMember) \
  if ((theChainMember).ProcessWindowMessage(hWnd, uMsg, wParam, lParam, lResult)) return TRUE;

#define REFLECT_NOTIFICATIONS()                                     \
  {                                                                 \
    bHandled = TRUE;                                                \
    lResult = ReflectNotifications(uMsg, wParam, lParam, bHandled); \
    if (bHandled) return TRUE;                                      \
  }

#define END_MSG_MAP() \
  break;              \
  default:            \
    break;            \
    }                 \
    return FALSE;     \
    }

// ---- creation target ------------------------------------------------------------------

namespace platform {

enum class CreationKind { kWindow, kDialog };

// Sets the thread's creation target for the scope of one creating call.
class CreationTargetScope {
 public:
  CreationTargetScope(CWnd* target, CreationKind kind);
  ~CreationTargetScope();
  CreationTargetScope(const CreationTargetScope&) = delete;
  CreationTargetScope& operator=(const CreationTargetScope&) = delete;
};

// The thread's creation target when it is of `kind`, cleared; else none (and the target
// stays for the window it belongs to).
CWnd* TakeCreationTarget(CreationKind kind);
// The target without taking it (tests).
CWnd* PeekCreationTarget();

// Registers a window class whose windows bind to their objects from the first message.
// lpfnWndProc of `wc` is replaced by CWnd::StartWindowProc. With `baseClass` (a system or
// other registered class) the class is a superclass: it starts from GetClassInfoExW of
// the base, keeps the base's procedure for default processing, and takes the name, the
// instance and, when set in `wc` (non-zero), the styles, cursor and background of `wc`.
// Registering a name twice answers the first registration's atom. 0 on failure.
ATOM RegisterWindowClass(const WNDCLASSEXW& wc, const wchar_t* baseClass = nullptr);

// The module that holds this code (the instance window classes are registered in).
HINSTANCE ThisModule();

}  // namespace platform

// ---- windows --------------------------------------------------------------------------

// A window handle and, once bound, the window's object. Holding a handle (constructor,
// Attach) binds nothing: the thin wrappers below just call Win32 on it.
class CWnd : public CMessageMap {
 public:
  using ThunkedWindowProc = LRESULT(CALLBACK*)(CWnd* self, UINT, WPARAM, LPARAM);
  using ThunkedDialogProc = INT_PTR(CALLBACK*)(CWnd* self, UINT, WPARAM, LPARAM);

  CWnd() = default;
  explicit CWnd(HWND hwnd) : hwnd_(hwnd) {}
  CWnd(const CWnd&) = delete;
  CWnd& operator=(const CWnd&) = delete;
  ~CWnd() override;

  // The C++ class name of the most derived object, without namespace qualifiers
  // ("CUpdateDlg" for an object of class CUpdateDlg). A class may override it to
  // answer under another name.
  virtual std::string GetRuntimeClassName() const;

  // The empty map: nothing handled.
  BOOL ProcessWindowMessage(HWND, UINT, WPARAM, LPARAM, LRESULT&, DWORD = 0) override {
    return FALSE;
  }

  // Attach refuses a second handle; Detach returns the handle and forgets it. Neither
  // binds: use SubclassWindow for that.
  bool Attach(HWND hwnd);
  HWND Detach();
  HWND GetSafeHwnd() const { return hwnd_; }
  operator HWND() const { return hwnd_; }

  // The object bound to a window of this thread's process, else none.
  static CWnd* FromHandlePermanent(HWND hwnd);

  // Creates a window and binds it to this object. A class registered with
  // platform::RegisterWindowClass binds from its first message; any other class is
  // subclassed right after CreateWindowExW returns.
  // rect none: the system's default position and size.
  bool CreateEx(DWORD exStyle, const wchar_t* className, const wchar_t* windowName, DWORD style,
                const RECT* rect, HWND parent, UINT_PTR idOrMenu, void* param = nullptr);
  bool DestroyWindow();

  // Binds an existing window of this thread; its procedure becomes the default processing.
  bool SubclassWindow(HWND hwnd);
  bool SubclassDlgItem(int id, HWND parent) { return SubclassWindow(::GetDlgItem(parent, id)); }
  // Gives a subclassed window its procedure back; none when another procedure was put
  // over ours since (the window then stays bound).
  HWND UnsubclassWindow();

  // Default processing of a message for the bound window (0 for a dialog, whose default
  // processing is the dialog manager's, reached by leaving a message unhandled).
  LRESULT DefWindowProc(UINT msg, WPARAM wp, LPARAM lp);
  LRESULT DefWindowProc();  // the current message
  const MSG* GetCurrentMessage() const { return currentMsg_; }

  // Hands a child's notification to the child's object (REFLECT_NOTIFICATIONS).
  LRESULT ReflectNotifications(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);

  // The thunk could be had (creation fails with ERROR_OUTOFMEMORY otherwise).
  bool EnsureThunk() { return thunk_.Allocate(); }

  // Thin wrappers.
  HWND GetDlgItem(int id) const { return ::GetDlgItem(hwnd_, id); }
  int GetDlgCtrlID() const { return ::GetDlgCtrlID(hwnd_); }
  HWND GetParent() const { return ::GetParent(hwnd_); }
  std::wstring GetWindowText() const;
  bool SetWindowText(const wchar_t* text) { return ::SetWindowTextW(hwnd_, text) != FALSE; }
  LRESULT SendMessage(UINT msg, WPARAM wp = 0, LPARAM lp = 0) const {
    return ::SendMessageW(hwnd_, msg, wp, lp);
  }
  bool PostMessage(UINT msg, WPARAM wp = 0, LPARAM lp = 0) const {
    return ::PostMessageW(hwnd_, msg, wp, lp) != FALSE;
  }
  bool IsWindow() const { return hwnd_ && ::IsWindow(hwnd_); }
  DWORD GetStyle() const { return static_cast<DWORD>(::GetWindowLongW(hwnd_, GWL_STYLE)); }
  DWORD GetExStyle() const { return static_cast<DWORD>(::GetWindowLongW(hwnd_, GWL_EXSTYLE)); }
  bool ModifyStyle(DWORD remove, DWORD add);
  RECT GetClientRect() const;
  RECT GetWindowRect() const;
  bool Invalidate(bool erase = true) { return ::InvalidateRect(hwnd_, nullptr, erase) != FALSE; }
  bool InvalidateRect(const RECT* rect, bool erase = true) {
    return ::InvalidateRect(hwnd_, rect, erase) != FALSE;
  }
  bool UpdateWindow() { return ::UpdateWindow(hwnd_) != FALSE; }
  bool RedrawWindow(const RECT* rect, HRGN region, UINT flags) {
    return ::RedrawWindow(hwnd_, rect, region, flags) != FALSE;
  }
  bool ShowWindow(int show) { return ::ShowWindow(hwnd_, show) != FALSE; }
  bool MoveWindow(int x, int y, int cx, int cy, bool repaint = true) {
    return ::MoveWindow(hwnd_, x, y, cx, cy, repaint) != FALSE;
  }
  bool SetWindowPos(HWND after, int x, int y, int cx, int cy, UINT flags) {
    return ::SetWindowPos(hwnd_, after, x, y, cx, cy, flags) != FALSE;
  }
  void SetFont(HFONT font, bool redraw = true) {
    SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(font), redraw);
  }
  HFONT GetFont() const { return reinterpret_cast<HFONT>(SendMessage(WM_GETFONT)); }
  UINT_PTR SetTimer(UINT_PTR id, UINT ms) { return ::SetTimer(hwnd_, id, ms, nullptr); }
  bool KillTimer(UINT_PTR id) { return ::KillTimer(hwnd_, id) != FALSE; }
  bool ScreenToClient(POINT* p) const { return ::ScreenToClient(hwnd_, p) != FALSE; }
  bool ClientToScreen(POINT* p) const { return ::ClientToScreen(hwnd_, p) != FALSE; }

  HWND hwnd_ = nullptr;

 protected:
  // The procedure the thunk calls; a class may give its own.
  virtual ThunkedWindowProc GetWindowProc() { return &CWnd::WindowProc; }
  // Right after SubclassWindow bound an existing window (also for CreateEx of a system
  // class): the place to adjust styles or make helper windows.
  virtual void PreSubclassWindow() {}
  // After the window's last message (WM_NCDESTROY), once no message of the object is
  // being handled any more; hwnd_ is already none.
  virtual void OnFinalMessage(HWND) {}

  static LRESULT CALLBACK WindowProc(CWnd* self, UINT msg, WPARAM wp, LPARAM lp);

 public:
  // The procedure of every class registered with platform::RegisterWindowClass.
  static LRESULT CALLBACK StartWindowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);

 protected:
  enum class Binding { kNone, kOwnClass, kSubclass, kDialog };
  Binding binding() const { return binding_; }

  // For a start procedure of one's own: binds a dialog window to this object with
  // `target` behind the thunk, which becomes its DWLP_DLGPROC.
  bool BindDialog(HWND hwnd, ThunkedDialogProc target);
  // Message bookkeeping for a procedure of one's own: BeginMessage before the maps,
  // EndMessage after them. EndMessage calls OnFinalMessage when it is due; the object
  // may be gone when it returns.
  const MSG* BeginMessage(const MSG* current);
  void EndMessage(const MSG* outer);
  // The maps for one message; an exception counts as "not handled".
  BOOL RunMaps(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, LRESULT& result) noexcept;
  // Undoes the binding (at WM_NCDESTROY); OnFinalMessage becomes due.
  void Unbind();

 private:
  friend class CDialog;
  bool BindOwnClass(HWND hwnd);
  // The window outlives the object: its thunk goes to a record of its own.
  void Orphan();

  platform::WindowThunk thunk_;
  WNDPROC defaultProc_ = nullptr;
  const MSG* currentMsg_ = nullptr;
  Binding binding_ = Binding::kNone;
  bool finalDue_ = false;
};

// The ATL name of the handle holder.
using CWindow = CWnd;

// ---- dialogs --------------------------------------------------------------------------

// ---- message loop ---------------------------------------------------------------------

// Sees each message of a loop before it is dispatched; true swallows it.
class CMessageFilter {
 public:
  virtual ~CMessageFilter() = default;
  virtual BOOL PreTranslateMessage(MSG* msg) = 0;
};

// The thread's message loop: filters (the most recently added first), then
// TranslateMessage and DispatchMessageW.
class CMessageLoop {
 public:
  bool AddMessageFilter(CMessageFilter* filter);
  bool RemoveMessageFilter(CMessageFilter* filter);
  // Until WM_QUIT; its exit code (-1 when GetMessageW fails).
  int Run();
  // Handles the messages that are waiting and returns; false when WM_QUIT came (it is
  // posted again, so the outer loop ends too).
  bool PumpMessages();

 private:
  void Handle(MSG& msg);
  std::vector<CMessageFilter*> filters_;
};

// ---- dialogs --------------------------------------------------------------------------

// A dialog from a template (resource or in memory), modal or modeless. MFC-style classes
// derive from it and chain their maps to it; CDialogImpl is the ATL-style form.
class CDialog : public CWnd, public CMessageFilter {
 public:
  // templateId names a DIALOG resource of module (the executable when none).
  explicit CDialog(UINT templateId = 0, HWND parent = nullptr, HINSTANCE module = nullptr);

  // Modal: the result of EndDialog, or -1 when the dialog could not be made.
  INT_PTR DoModal();
  INT_PTR DoModalIndirect(const DLGTEMPLATE* tmpl);
  // Modeless: the window exists on return (false when it could not be made).
  bool Create(HWND parent = nullptr);
  bool CreateIndirect(const DLGTEMPLATE* tmpl, HWND parent = nullptr);
  // The lParam of WM_INITDIALOG (0 unless set).
  void SetInitParam(LPARAM param) { initParam_ = param; }

  // Modal: ends the modal loop with result. Modeless: destroys the window.
  void EndDialog(INT_PTR result);
  bool IsModal() const { return modal_; }
  UINT GetTemplateId() const { return templateId_; }

  // The CDialog bound to a dialog window of this process, else none.
  static CDialog* FromHandle(HWND hwnd);

  // For a modeless dialog in a CMessageLoop: keyboard navigation.
  BOOL PreTranslateMessage(MSG* msg) override;

  BEGIN_MSG_MAP(CDialog)
  MESSAGE_HANDLER(WM_INITDIALOG, OnInitDialogMessage)
  COMMAND_ID_HANDLER(IDOK, OnOkCommand)
  COMMAND_ID_HANDLER(IDCANCEL, OnCancelCommand)
  REFLECT_NOTIFICATIONS()
  END_MSG_MAP()

  // The dialog procedure given to the system: binds the window to the thread's dialog
  // creation target on the first message.
  static INT_PTR CALLBACK StartDialogProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);

 protected:
  // TRUE lets the system set the focus.
  virtual BOOL OnInitDialog() { return TRUE; }
  virtual void OnOK() { EndDialog(IDOK); }
  virtual void OnCancel() { EndDialog(IDCANCEL); }
  // The procedure the thunk calls; a class may give its own.
  virtual ThunkedDialogProc GetDialogProc() { return &CDialog::DialogProc; }
  // Right after the dialog's first message was handled (the window is bound).
  virtual void OnFirstMessage() {}

  static INT_PTR CALLBACK DialogProc(CWnd* self, UINT msg, WPARAM wp, LPARAM lp);

  HWND parent_;

 private:
  LRESULT OnInitDialogMessage(UINT, WPARAM, LPARAM, BOOL&) { return OnInitDialog(); }
  LRESULT OnOkCommand(WORD, WORD, HWND, BOOL&) {
    OnOK();
    return 0;
  }
  LRESULT OnCancelCommand(WORD, WORD, HWND, BOOL&) {
    OnCancel();
    return 0;
  }
  HINSTANCE Module() const;
  INT_PTR RunModal(const DLGTEMPLATE* tmpl);
  bool RunModeless(const DLGTEMPLATE* tmpl, HWND parent);

  UINT templateId_;
  HINSTANCE module_;
  LPARAM initParam_ = 0;
  bool modal_ = false;
};

// ---- ATL-style templates --------------------------------------------------------------

// A window class for CWindowImpl: the class description and, once registered, its atom.
struct CWndClassInfo {
  WNDCLASSEXW wc;
  const wchar_t* baseClass;  // superclass of this class, or none
  ATOM atom;
  ATOM Register() {
    if (!atom) atom = platform::RegisterWindowClass(wc, baseClass);
    return atom;
  }
};

#define DECLARE_WND_CLASS_EX(className, classStyle, background)                                   \
  static CWndClassInfo& GetWndClassInfo() {                                                       \
    static CWndClassInfo info = {{sizeof(WNDCLASSEXW), static_cast<UINT>(classStyle), nullptr, 0, \
                                  0, nullptr, nullptr, ::LoadCursorW(nullptr, IDC_ARROW),         \
                                  reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(background) + 1), \
                                  nullptr, className, nullptr},                                   \
                                 nullptr,                                                         \
                                 0};                                                              \
    return info;                                                                                  \
  }

#define DECLARE_WND_CLASS(className) \
  DECLARE_WND_CLASS_EX(className, CS_HREDRAW | CS_VREDRAW | CS_DBLCLKS, COLOR_WINDOW)

#define DECLARE_WND_SUPERCLASS(className, baseClassName)                                   \
  static CWndClassInfo& GetWndClassInfo() {                                                \
    static CWndClassInfo info = {{sizeof(WNDCLASSEXW), 0, nullptr, 0, 0, nullptr, nullptr, \
                                  nullptr, nullptr, nullptr, className, nullptr},          \
                                 baseClassName,                                            \
                                 0};                                                       \
    return info;                                                                           \
  }

// An ATL-style window: T declares its class (DECLARE_WND_CLASS...) and its map.
template <class T, class TBase = CWnd>
class CWindowImpl : public TBase {
 public:
  // rect none: the system's default position and size.
  HWND Create(HWND parent, const RECT* rect = nullptr, const wchar_t* windowName = nullptr,
              DWORD style = 0, DWORD exStyle = 0, UINT_PTR idOrMenu = 0, void* param = nullptr) {
    ATOM atom = T::GetWndClassInfo().Register();
    if (!atom) return nullptr;
    if (!this->CreateEx(exStyle, MAKEINTATOM(atom), windowName, style, rect, parent, idOrMenu,
                        param))
      return nullptr;
    return this->hwnd_;
  }
};

// An ATL-style dialog: T gives enum { IDD = template id } and its map.
template <class T, class TBase = CDialog>
class CDialogImpl : public TBase {
 public:
  CDialogImpl() : TBase(T::IDD) {}
  INT_PTR DoModal(HWND parent = ::GetActiveWindow(), LPARAM initParam = 0) {
    this->parent_ = parent;
    this->SetInitParam(initParam);
    return TBase::DoModal();
  }
  HWND Create(HWND parent, LPARAM initParam = 0) {
    this->SetInitParam(initParam);
    return TBase::Create(parent) ? this->hwnd_ : nullptr;
  }
};
