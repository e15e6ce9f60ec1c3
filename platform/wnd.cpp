/*
 * Ties Win32 windows and dialogs to C++ objects and runs their messages. A creating call stores
 * its object in a thread-local target; the start procedure takes it at the window's first message
 * and puts a per-object thunk in the procedure slot, while windows of other classes are subclassed
 * after creation. From then on the thunk enters WindowProc or DialogProc, which run the message
 * maps between BeginMessage and EndMessage. That pair tracks nesting, so that OnFinalMessage waits
 * until the object's outermost message ends. Registered classes share one locked list, from which
 * default processing is looked up.
 */
#include "wnd.h"

#include <cxxabi.h>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <new>
#include <typeinfo>

#include "scoped_handle.h"

// The linker places this symbol at the start of the module being linked, so its address serves as
// the module's instance handle, in a DLL as well as in an executable.
extern "C" IMAGE_DOS_HEADER __ImageBase;

namespace platform {

// ---- creation target ------------------------------------------------------------------

namespace {

struct CreationRecord {
  CWnd* target;
  CreationKind kind;
};

// One record per thread suffices because a window's first message arrives on the thread that
// creates it, inside the creating call.
thread_local CreationRecord t_creation = {nullptr, CreationKind::kWindow};

}  // namespace

CreationTargetScope::CreationTargetScope(CWnd* target, CreationKind kind) {
  // An earlier target is overwritten, not saved, and the destructor clears rather than restores.
  // Nested creation works because the outer target has been taken by the time the outer window's
  // handlers run.
  t_creation = {target, kind};
}

CreationTargetScope::~CreationTargetScope() {
  t_creation.target = nullptr;
}

CWnd* TakeCreationTarget(CreationKind kind) {
  // A mismatched kind leaves the target alone: a plain window made while a dialog's target is
  // waiting gets none, and the dialog can still take its own.
  if (!t_creation.target || t_creation.kind != kind) return nullptr;
  CWnd* target = t_creation.target;
  t_creation.target = nullptr;
  return target;
}

CWnd* PeekCreationTarget() {
  return t_creation.target;
}

HINSTANCE ThisModule() {
  return reinterpret_cast<HINSTANCE>(&__ImageBase);
}

// ---- window classes -------------------------------------------------------------------

namespace {

struct ClassRecord {
  ATOM atom;
  std::wstring name;
  WNDPROC baseProc;
};

// A function-local static is built on first use, so a class can be registered even while other
// static objects are still being constructed.
CriticalSection& ClassLock() {
  static CriticalSection lock;
  return lock;
}

// Callers hold ClassLock for as long as they use the returned reference, since push_back may move
// the records.
std::vector<ClassRecord>& Classes() {
  static std::vector<ClassRecord> classes;
  return classes;
}

bool SameName(const std::wstring& a, const wchar_t* b) {
  // Ordinal comparison that ignores case, as the system does for class names: "Button" and
  // "BUTTON" are the same class. The -1 lengths mean both strings end at their null.
  return ::CompareStringOrdinal(a.c_str(), -1, b, -1, TRUE) == CSTR_EQUAL;
}

}  // namespace

// The procedure that does default processing for windows of a registered class.
WNDPROC BaseProcOf(HWND hwnd) {
  ATOM atom = static_cast<ATOM>(::GetClassLongW(hwnd, GCW_ATOM));
  ScopedLock lock(ClassLock());
  for (const ClassRecord& c : Classes()) {
    if (c.atom == atom) return c.baseProc;
  }
  // A class not in the list has no recorded base, so the system's default procedure stands in.
  return &::DefWindowProcW;
}

ATOM RegisterWindowClass(const WNDCLASSEXW& wc, const wchar_t* baseClass) {
  wchar_t generated[40] = {};
  const wchar_t* name = wc.lpszClassName;
  if (!name || !*name) {
    // An unnamed class gets a name of its own, unique in the process.
    std::swprintf(generated, 40, L"Rivlo:%p", static_cast<const void*>(&wc));
    name = generated;
  }
  // Held from the search to the push_back, so two threads registering the same name cannot both
  // miss it and add it twice.
  ScopedLock lock(ClassLock());
  for (const ClassRecord& c : Classes()) {
    if (SameName(c.name, name)) return c.atom;
  }

  WNDCLASSEXW w = wc;
  w.cbSize = sizeof(w);
  WNDPROC baseProc = &::DefWindowProcW;
  if (baseClass) {
    WNDCLASSEXW base = {};
    base.cbSize = sizeof(base);
    // System classes are found without an instance; a base registered by this module needs the
    // second query.
    if (!::GetClassInfoExW(nullptr, baseClass, &base) &&
        !::GetClassInfoExW(ThisModule(), baseClass, &base))
      return 0;
    baseProc = base.lpfnWndProc;
    // Starting from the whole description keeps the base's class and window extra bytes, which its
    // procedure may rely on. The fields below then replace only what the new class sets for
    // itself.
    w = base;
    w.cbSize = sizeof(w);
    // A zero style inherits the base's. CS_GLOBALCLASS is dropped in either case, so the new class
    // stays local to its instance.
    w.style = (wc.style ? wc.style : base.style) & ~CS_GLOBALCLASS;
    if (wc.hCursor) w.hCursor = wc.hCursor;
    if (wc.hbrBackground) w.hbrBackground = wc.hbrBackground;
    if (wc.hIcon) w.hIcon = wc.hIcon;
    if (wc.hIconSm) w.hIconSm = wc.hIconSm;
    w.lpszMenuName = wc.lpszMenuName;
  }
  w.lpszClassName = name;
  w.hInstance = wc.hInstance ? wc.hInstance : ThisModule();
  // Whatever procedure the caller or the base gave, windows start here, so the first message can
  // bind them. The base's procedure lives on in the record.
  w.lpfnWndProc = &CWnd::StartWindowProc;
  ATOM atom = ::RegisterClassExW(&w);
  if (!atom && ::GetLastError() == ERROR_CLASS_ALREADY_EXISTS) {
    // Registered in this module by other code: usable only when it binds as ours do.
    WNDCLASSEXW existing = {};
    existing.cbSize = sizeof(existing);
    atom = static_cast<ATOM>(::GetClassInfoExW(w.hInstance, name, &existing));
    // Also covers a failed query: the zeroed structure then holds a null procedure, which differs
    // from ours.
    if (existing.lpfnWndProc != &CWnd::StartWindowProc) return 0;
  }
  if (!atom) return 0;
  // Only successful registrations are recorded, so a failed name can be tried again.
  Classes().push_back({atom, name, baseProc});
  return atom;
}

}  // namespace platform

// ---- CWnd -----------------------------------------------------------------------------

namespace {

// The window-procedure slot holds a procedure as an integer; these are the one place it
// is read and written as one.
void* CurrentProc(HWND hwnd) {
  return reinterpret_cast<void*>(::GetWindowLongPtrW(hwnd, GWLP_WNDPROC));
}

void PutProc(HWND hwnd, WNDPROC proc) {
  ::SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(proc));
}

// Puts the thunk in place and answers the procedure it replaced.
WNDPROC PutThunk(HWND hwnd, void* code) {
  return reinterpret_cast<WNDPROC>(
      ::SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(code)));
}

// What an object leaves behind when it goes while its window stays: the thunk and the
// procedure that now does everything.
struct OrphanRecord {
  HWND hwnd;
  WNDPROC defaultProc;
  // Tells which slot holds the thunk: DWLP_DLGPROC for a dialog, GWLP_WNDPROC otherwise.
  bool dialog;
  platform::WindowThunk thunk;
};

void DropOrphan(OrphanRecord* record) {
  void* code = record->thunk.code();
  if (record->dialog) {
    // The slot is reset only while it still holds this thunk; a procedure installed over it later
    // must stay in place.
    if (reinterpret_cast<void*>(::GetWindowLongPtrW(record->hwnd, DWLP_DLGPROC)) == code)
      ::SetWindowLongPtrW(record->hwnd, DWLP_DLGPROC, 0);
  } else if (CurrentProc(record->hwnd) == code) {
    PutProc(record->hwnd, record->defaultProc);
  }
  delete record;  // the thunk jumped here, so freeing its slot is safe
}

LRESULT CALLBACK OrphanWindowProc(OrphanRecord* record, UINT msg, WPARAM wp, LPARAM lp) {
  // Default processing comes first because the record, which holds the procedure and the handle,
  // is deleted at WM_NCDESTROY.
  LRESULT r = ::CallWindowProcW(record->defaultProc, record->hwnd, msg, wp, lp);
  if (msg == WM_NCDESTROY) DropOrphan(record);
  return r;
}

INT_PTR CALLBACK OrphanDialogProc(OrphanRecord* record, UINT msg, WPARAM, LPARAM) {
  if (msg == WM_NCDESTROY) DropOrphan(record);
  // FALSE leaves the message to the dialog manager, which does the default processing for dialogs.
  return FALSE;
}

bool IsOwnWindow(HWND hwnd) {
  DWORD pid = 0;
  // A dead handle makes GetWindowThreadProcessId return 0, so it fails here along with windows of
  // other processes.
  return hwnd && ::GetWindowThreadProcessId(hwnd, &pid) && pid == ::GetCurrentProcessId();
}

// Class atom of the system's standard dialogs. It is checked before reading DWLP_DLGPROC, because
// in a window of another class that offset may hold unrelated extra bytes or none.
const ATOM kDialogClassAtom = 32770;

}  // namespace

CWnd::~CWnd() {
  // A handle that was only attached is not owned, so its window is left alone.
  if (binding_ == Binding::kNone || !hwnd_ || !::IsWindow(hwnd_)) return;
  // Unsubclassing fails when another procedure sits on top of the thunk. The window then keeps
  // living, with an orphan record behind the thunk.
  if (binding_ == Binding::kSubclass && UnsubclassWindow()) return;
  HWND h = hwnd_;
  bool destroy = binding_ != Binding::kSubclass;
  // Must precede DestroyWindow: the messages sent during destruction then reach the record, not an
  // object whose derived parts are already gone.
  Orphan();
  // A window of an own class or a dialog is of no use without its object.
  if (destroy) ::DestroyWindow(h);
}

void CWnd::Orphan() {
  // Runs from a destructor, where an escaping bad_alloc would end the process; hence the
  // non-throwing form.
  auto* record = new (std::nothrow) OrphanRecord;
  if (!record) {
    // Without a record the window's calls answer 0; the slot stays taken for good, so no
    // other object can ever be reached through it.
    thunk_.Park();
  } else {
    record->hwnd = hwnd_;
    record->defaultProc = defaultProc_ ? defaultProc_ : &::DefWindowProcW;
    record->dialog = binding_ == Binding::kDialog;
    // The new record's thunk is empty, so after the swap this object holds no slot and its
    // destructor cannot free the one the window still calls.
    record->thunk.Swap(thunk_);
    if (record->dialog)
      record->thunk.Orphan(record, &OrphanDialogProc);
    else
      record->thunk.Orphan(record, &OrphanWindowProc);
  }
  binding_ = Binding::kNone;
  hwnd_ = nullptr;
  defaultProc_ = nullptr;
}

std::string CWnd::GetRuntimeClassName() const {
  // Gives the dynamic type, so a derived class is named without overriding anything. Called from a
  // base constructor, it names that base.
  const char* raw = typeid(*this).name();
  int status = 0;
  char* demangled = abi::__cxa_demangle(raw, nullptr, nullptr, &status);
  std::string name = (status == 0 && demangled) ? demangled : raw;
  std::free(demangled);
  // Drop namespace qualifiers; a template keeps its full spelling.
  if (name.find('<') == std::string::npos) {
    size_t colon = name.rfind("::");
    // For "platform::ui::CMyDlg" the last "::" is at 12, so 14 characters go and "CMyDlg" remains.
    if (colon != std::string::npos) name.erase(0, colon + 2);
  }
  return name;
}

bool CWnd::Attach(HWND hwnd) {
  // An object holds one handle at a time; a second one is refused rather than replacing the first.
  if (hwnd_ || !hwnd) return false;
  hwnd_ = hwnd;
  return true;
}

HWND CWnd::Detach() {
  if (binding_ != Binding::kNone) return nullptr;  // a bound window is let go by Unsubclass
  HWND h = hwnd_;
  hwnd_ = nullptr;
  return h;
}

CWnd* CWnd::FromHandlePermanent(HWND hwnd) {
  if (!IsOwnWindow(hwnd)) return nullptr;
  // The window procedure is tried first, so a dialog that was itself subclassed answers the
  // subclassing object, not its CDialog. The cast matches the CWnd pointer that the bind methods
  // store.
  if (void* o = platform::WindowThunk::ObjectOf(CurrentProc(hwnd))) return static_cast<CWnd*>(o);
  if (static_cast<ATOM>(::GetClassLongW(hwnd, GCW_ATOM)) == kDialogClassAtom) {
    if (void* o = platform::WindowThunk::ObjectOf(
            reinterpret_cast<void*>(::GetWindowLongPtrW(hwnd, DWLP_DLGPROC))))
      return static_cast<CWnd*>(o);
  }
  return nullptr;
}

bool CWnd::CreateEx(DWORD exStyle, const wchar_t* className, const wchar_t* windowName, DWORD style,
                    const RECT* rect, HWND parent, UINT_PTR idOrMenu, void* param) {
  // Asking for the thunk before the system call lets a lack of slots fail here, before any window
  // exists.
  if (hwnd_ || !EnsureThunk()) return false;
  int x = CW_USEDEFAULT, y = CW_USEDEFAULT, cx = CW_USEDEFAULT, cy = CW_USEDEFAULT;
  if (rect) {
    // The rectangle holds edges, the system wants a size: {10, 20, 110, 70} gives position 10, 20
    // and size 100 by 50.
    x = rect->left;
    y = rect->top;
    cx = rect->right - rect->left;
    cy = rect->bottom - rect->top;
  }
  HWND h;
  {
    platform::CreationTargetScope scope(this, platform::CreationKind::kWindow);
    h = ::CreateWindowExW(exStyle, className, windowName, style, x, y, cx, cy, parent,
                          reinterpret_cast<HMENU>(idOrMenu), platform::ThisModule(), param);
  }
  // Returns without touching a member: a window destroyed during its own creation may already have
  // run OnFinalMessage, which may delete this object.
  if (!h) return false;
  // A window of a registered class was bound during the call and skips this; one of any other
  // class is still unbound and gets subclassed now.
  if (binding_ == Binding::kNone && hwnd_ == nullptr && !SubclassWindow(h)) {
    ::DestroyWindow(h);
    return false;
  }
  return true;
}

bool CWnd::DestroyWindow() {
  // Nothing of the object is read after the call, since OnFinalMessage may have deleted it.
  return hwnd_ && ::DestroyWindow(hwnd_) != FALSE;
}

bool CWnd::BindOwnClass(HWND hwnd) {
  if (!EnsureThunk()) return false;
  thunk_.Bind(this, GetWindowProc());
  hwnd_ = hwnd;
  binding_ = Binding::kOwnClass;
  defaultProc_ = platform::BaseProcOf(hwnd);
  PutThunk(hwnd, thunk_.code());
  return true;
}

bool CWnd::BindDialog(HWND hwnd, ThunkedDialogProc target) {
  if (!EnsureThunk()) return false;
  thunk_.Bind(this, target);
  hwnd_ = hwnd;
  binding_ = Binding::kDialog;
  // Dialogs have no previous procedure to call; an unhandled message goes back to the dialog
  // manager instead.
  defaultProc_ = nullptr;
  ::SetWindowLongPtrW(hwnd, DWLP_DLGPROC, reinterpret_cast<LONG_PTR>(thunk_.code()));
  return true;
}

bool CWnd::SubclassWindow(HWND hwnd) {
  if (hwnd_ || !hwnd || !::IsWindow(hwnd)) return false;
  // Objects are used on their window's own thread only, so a window of another thread is refused.
  if (::GetWindowThreadProcessId(hwnd, nullptr) != ::GetCurrentThreadId()) return false;
  if (!EnsureThunk()) return false;
  thunk_.Bind(this, GetWindowProc());
  // Set before the thunk goes in, because WindowProc reads the handle from the object as soon as a
  // message arrives.
  hwnd_ = hwnd;
  binding_ = Binding::kSubclass;
  WNDPROC previous = PutThunk(hwnd, thunk_.code());
  if (!previous) {
    hwnd_ = nullptr;
    binding_ = Binding::kNone;
    return false;
  }
  defaultProc_ = previous;
  try {
    PreSubclassWindow();
  } catch (...) {
    // the window is bound; what the hook did not finish stays undone
  }
  return true;
}

HWND CWnd::UnsubclassWindow() {
  if (binding_ != Binding::kSubclass || !hwnd_) return nullptr;
  // Whoever subclassed later has kept the thunk's address as its previous procedure. Restoring
  // ours now would cut that one out, so the binding stays.
  if (CurrentProc(hwnd_) != thunk_.code()) return nullptr;
  PutProc(hwnd_, defaultProc_);
  HWND h = hwnd_;
  hwnd_ = nullptr;
  binding_ = Binding::kNone;
  defaultProc_ = nullptr;
  return h;
}

LRESULT CWnd::DefWindowProc(UINT msg, WPARAM wp, LPARAM lp) {
  if (binding_ == Binding::kDialog || !hwnd_) return 0;
  if (!defaultProc_) return ::DefWindowProcW(hwnd_, msg, wp, lp);
  return ::CallWindowProcW(defaultProc_, hwnd_, msg, wp, lp);
}

LRESULT CWnd::DefWindowProc() {
  if (!currentMsg_) return 0;
  // Uses the message as it arrived, even if the handler has changed its own copies of the
  // parameters.
  return DefWindowProc(currentMsg_->message, currentMsg_->wParam, currentMsg_->lParam);
}

// The MSG structures live on the callers' stacks and form a chain through the returned pointer.
// Each call needs a matching EndMessage with that pointer, in reverse order.
const MSG* CWnd::BeginMessage(const MSG* current) {
  const MSG* outer = currentMsg_;
  currentMsg_ = current;
  return outer;
}

void CWnd::EndMessage(const MSG* outer) {
  currentMsg_ = outer;
  // If a WM_COMMAND handler destroys its window, WM_NCDESTROY ends with the WM_COMMAND as outer
  // and returns here; the final call follows when WM_COMMAND itself ends.
  if (outer || !finalDue_) return;
  finalDue_ = false;
  // The members are cleared first and the handle passed from a local, since OnFinalMessage may
  // delete the object. Nothing after it may touch a member.
  HWND h = hwnd_;
  hwnd_ = nullptr;
  defaultProc_ = nullptr;
  try {
    OnFinalMessage(h);
  } catch (...) {
    // nothing may unwind into the system's caller
  }
}

BOOL CWnd::RunMaps(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, LRESULT& result) noexcept {
  try {
    return ProcessWindowMessage(hwnd, msg, wp, lp, result, 0);
  } catch (...) {
    // An earlier map entry may have stored a result and then passed the message on, so the value
    // is reset before default processing.
    result = 0;
    return FALSE;
  }
}

void CWnd::Unbind() {
  if (hwnd_) {
    void* code = thunk_.code();
    if (binding_ == Binding::kDialog) {
      if (reinterpret_cast<void*>(::GetWindowLongPtrW(hwnd_, DWLP_DLGPROC)) == code)
        ::SetWindowLongPtrW(hwnd_, DWLP_DLGPROC, 0);
    } else if (binding_ != Binding::kNone && CurrentProc(hwnd_) == code) {
      PutProc(hwnd_, defaultProc_);
    }
  }
  binding_ = Binding::kNone;
  // The handle stays set, so handlers still running further out can use it until EndMessage clears
  // it.
  finalDue_ = true;
}

LRESULT CALLBACK CWnd::WindowProc(CWnd* self, UINT msg, WPARAM wp, LPARAM lp) {
  HWND hwnd = self->hwnd_;
  // Copied before the maps run: a handler may unsubclass the window, which clears the member, yet
  // this message still needs the previous procedure.
  WNDPROC defaultProc = self->defaultProc_ ? self->defaultProc_ : &::DefWindowProcW;
  MSG current = {hwnd, msg, wp, lp, 0, {0, 0}};
  const MSG* outer = self->BeginMessage(&current);
  LRESULT result = 0;
  if (!self->RunMaps(hwnd, msg, wp, lp, result))
    result = ::CallWindowProcW(defaultProc, hwnd, msg, wp, lp);
  // Comes after default processing, so the previous procedure also sees WM_NCDESTROY.
  if (msg == WM_NCDESTROY) self->Unbind();
  self->EndMessage(outer);
  return result;
}

LRESULT CALLBACK CWnd::StartWindowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  CWnd* self = platform::TakeCreationTarget(platform::CreationKind::kWindow);
  if (!self || !self->BindOwnClass(hwnd)) {
    // Made without an object: it stays unbound for good. Left on this procedure, a later
    // message (a child's WM_PARENTNOTIFY, say) would take a target meant for another window.
    WNDPROC base = platform::BaseProcOf(hwnd);
    // Replaced only while the window still runs its class's procedure; one that was put in since
    // is kept.
    if (static_cast<ULONG_PTR>(::GetWindowLongPtrW(hwnd, GWLP_WNDPROC)) ==
        static_cast<ULONG_PTR>(::GetClassLongPtrW(hwnd, GCLP_WNDPROC)))
      PutProc(hwnd, base);
    return ::CallWindowProcW(base, hwnd, msg, wp, lp);
  }
  // What the thunk, now in place, does with every later message.
  return self->GetWindowProc()(self, msg, wp, lp);
}

LRESULT CWnd::ReflectNotifications(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) {
  HWND child = nullptr;
  switch (uMsg) {
    case WM_COMMAND:
      child = reinterpret_cast<HWND>(lParam);
      break;
    case WM_NOTIFY:
      child = reinterpret_cast<NMHDR*>(lParam)->hwndFrom;
      break;
    case WM_PARENTNOTIFY:
      if (LOWORD(wParam) == WM_CREATE || LOWORD(wParam) == WM_DESTROY)
        child = reinterpret_cast<HWND>(lParam);
      else
        child = ::GetDlgItem(hwnd_, HIWORD(wParam));
      break;
    case WM_DRAWITEM:
      // A zero wParam means the item belongs to a menu, so there is no child window to ask.
      if (wParam) child = reinterpret_cast<DRAWITEMSTRUCT*>(lParam)->hwndItem;
      break;
    case WM_MEASUREITEM:
      // This structure carries no window handle, so the control is looked up by its identifier.
      if (wParam) child = ::GetDlgItem(hwnd_, reinterpret_cast<MEASUREITEMSTRUCT*>(lParam)->CtlID);
      break;
    case WM_COMPAREITEM:
      if (wParam) child = reinterpret_cast<COMPAREITEMSTRUCT*>(lParam)->hwndItem;
      break;
    case WM_DELETEITEM:
      if (wParam) child = reinterpret_cast<DELETEITEMSTRUCT*>(lParam)->hwndItem;
      break;
    case WM_VKEYTOITEM:
    case WM_CHARTOITEM:
    case WM_HSCROLL:
    case WM_VSCROLL:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORMSGBOX:
    case WM_CTLCOLORSCROLLBAR:
    case WM_CTLCOLORSTATIC:
      // For scroll messages the handle is null when the window's own scroll bar sent them; nothing
      // is reflected then.
      child = reinterpret_cast<HWND>(lParam);
      break;
    default:
      break;
  }
  // WM_CTLCOLORDLG carries the dialog's own handle; without the comparison a dialog would reflect
  // the message to itself.
  CWnd* target = child && child != hwnd_ ? FromHandlePermanent(child) : nullptr;
  // The child's maps are called directly, not through SendMessage, so they must belong to the
  // current thread.
  if (!target || ::GetWindowThreadProcessId(child, nullptr) != ::GetCurrentThreadId()) {
    bHandled = FALSE;
    return 0;
  }
  // The base is WM_USER + 0x1c00 = 0x2000, so WM_COMMAND (0x0111) arrives as 0x2111 and cannot be
  // mistaken for a command of the child's own.
  UINT reflected = OCM__BASE + uMsg;
  MSG current = {child, reflected, wParam, lParam, 0, {0, 0}};
  const MSG* outer = target->BeginMessage(&current);
  LRESULT result = 0;
  bHandled = target->RunMaps(child, reflected, wParam, lParam, result);
  // If the handler destroyed the child, its OnFinalMessage may run here, so the target must not be
  // used afterwards.
  target->EndMessage(outer);
  return result;
}

bool CWnd::ModifyStyle(DWORD remove, DWORD add) {
  DWORD style = GetStyle();
  // Removal comes first, so a bit named in both masks ends up set.
  DWORD changed = (style & ~remove) | add;
  if (changed == style) return false;
  ::SetWindowLongW(hwnd_, GWL_STYLE, static_cast<LONG>(changed));
  return true;
}

RECT CWnd::GetClientRect() const {
  RECT r = {0, 0, 0, 0};
  ::GetClientRect(hwnd_, &r);
  return r;
}

RECT CWnd::GetWindowRect() const {
  RECT r = {0, 0, 0, 0};
  ::GetWindowRect(hwnd_, &r);
  return r;
}

std::wstring CWnd::GetWindowText() const {
  int n = ::GetWindowTextLengthW(hwnd_);
  if (n <= 0) return std::wstring();
  // One extra character makes room for the terminator. The reported length can exceed the real
  // one, so the string is cut to what was copied.
  std::wstring text(static_cast<size_t>(n) + 1, L'\0');
  int got = ::GetWindowTextW(hwnd_, &text[0], n + 1);
  text.resize(got > 0 ? static_cast<size_t>(got) : 0);
  return text;
}

// ---- CMessageLoop ---------------------------------------------------------------------

bool CMessageLoop::AddMessageFilter(CMessageFilter* filter) {
  if (!filter) return false;
  // The pointer is not owned and duplicates are kept: a filter must be removed before it dies,
  // once for each time it was added.
  filters_.push_back(filter);
  return true;
}

bool CMessageLoop::RemoveMessageFilter(CMessageFilter* filter) {
  auto it = std::find(filters_.begin(), filters_.end(), filter);
  if (it == filters_.end()) return false;
  filters_.erase(it);
  return true;
}

void CMessageLoop::Handle(MSG& msg) {
  // A filter may remove itself or others while the message is being filtered.
  std::vector<CMessageFilter*> snapshot(filters_.rbegin(), filters_.rend());
  for (CMessageFilter* f : snapshot) {
    // With A, B, C added, the order is C, B, A; if C removes B, B is skipped. Only addresses are
    // compared, so a filter already deleted is not touched. One added meanwhile waits for the next
    // message.
    if (std::find(filters_.begin(), filters_.end(), f) == filters_.end()) continue;
    BOOL swallowed = FALSE;
    try {
      swallowed = f->PreTranslateMessage(&msg);
    } catch (...) {
      swallowed = FALSE;
    }
    if (swallowed) return;
  }
  ::TranslateMessage(&msg);
  ::DispatchMessageW(&msg);
}

int CMessageLoop::Run() {
  MSG msg;
  for (;;) {
    BOOL got = ::GetMessageW(&msg, nullptr, 0, 0);
    // GetMessageW has three outcomes; treating -1 as true would handle a message that was never
    // filled in.
    if (got == -1) return -1;
    if (!got) return static_cast<int>(msg.wParam);
    Handle(msg);
  }
}

bool CMessageLoop::PumpMessages() {
  MSG msg;
  while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    // PeekMessageW has taken WM_QUIT off the queue, so it is posted again for the loop further
    // out.
    if (msg.message == WM_QUIT) {
      ::PostQuitMessage(static_cast<int>(msg.wParam));
      return false;
    }
    Handle(msg);
  }
  return true;
}

// ---- CDialog --------------------------------------------------------------------------

CDialog::CDialog(UINT templateId, HWND parent, HINSTANCE module)
    : parent_(parent), templateId_(templateId), module_(module) {}

HINSTANCE CDialog::Module() const {
  return module_ ? module_ : ::GetModuleHandleW(nullptr);
}

INT_PTR CDialog::RunModal(const DLGTEMPLATE* tmpl) {
  if (hwnd_) return -1;
  if (!EnsureThunk()) return -1;
  // Set before the call because EndDialog, which may run as early as WM_INITDIALOG, picks its way
  // of closing by it.
  modal_ = true;
  INT_PTR r;
  {
    platform::CreationTargetScope scope(this, platform::CreationKind::kDialog);
    if (tmpl)
      r = ::DialogBoxIndirectParamW(Module(), tmpl, parent_, StartDialogProc, initParam_);
    else
      r = ::DialogBoxParamW(Module(), MAKEINTRESOURCEW(templateId_), parent_, StartDialogProc,
                            initParam_);
  }
  modal_ = false;
  return r;
}

bool CDialog::RunModeless(const DLGTEMPLATE* tmpl, HWND parent) {
  if (hwnd_ || !EnsureThunk()) return false;
  // Without a parent here, the one given to the constructor is kept.
  if (parent) parent_ = parent;
  modal_ = false;
  HWND h;
  {
    platform::CreationTargetScope scope(this, platform::CreationKind::kDialog);
    if (tmpl)
      h = ::CreateDialogIndirectParamW(Module(), tmpl, parent_, StartDialogProc, initParam_);
    else
      h = ::CreateDialogParamW(Module(), MAKEINTRESOURCEW(templateId_), parent_, StartDialogProc,
                               initParam_);
  }
  return h != nullptr;
}

INT_PTR CDialog::DoModal() {
  return RunModal(nullptr);
}

INT_PTR CDialog::DoModalIndirect(const DLGTEMPLATE* tmpl) {
  // Without this check a null template would make RunModal fall back to the resource template.
  return tmpl ? RunModal(tmpl) : -1;
}

bool CDialog::Create(HWND parent) {
  return RunModeless(nullptr, parent);
}

bool CDialog::CreateIndirect(const DLGTEMPLATE* tmpl, HWND parent) {
  return tmpl && RunModeless(tmpl, parent);
}

void CDialog::EndDialog(INT_PTR result) {
  if (!hwnd_ || binding() != Binding::kDialog) return;
  // A modal dialog must be closed through the system's EndDialog, which ends the modal loop and
  // delivers the result; for a modeless one the result is dropped.
  if (modal_)
    ::EndDialog(hwnd_, result);
  else
    ::DestroyWindow(hwnd_);
}

CDialog* CDialog::FromHandle(HWND hwnd) {
  if (!IsOwnWindow(hwnd) || static_cast<ATOM>(::GetClassLongW(hwnd, GCW_ATOM)) != kDialogClassAtom)
    return nullptr;
  void* o = platform::WindowThunk::ObjectOf(
      reinterpret_cast<void*>(::GetWindowLongPtrW(hwnd, DWLP_DLGPROC)));
  // The stored address is a CWnd pointer, so it must become one again first. The dynamic cast then
  // answers none for an object that is not a CDialog.
  return o ? dynamic_cast<CDialog*>(static_cast<CWnd*>(o)) : nullptr;
}

BOOL CDialog::PreTranslateMessage(MSG* msg) {
  // IsDialogMessageW has already dispatched a message it accepts, so TRUE keeps the loop from
  // dispatching it again.
  return hwnd_ && binding() == Binding::kDialog && ::IsDialogMessageW(hwnd_, msg);
}

INT_PTR CALLBACK CDialog::StartDialogProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  auto* self =
      dynamic_cast<CDialog*>(platform::TakeCreationTarget(platform::CreationKind::kDialog));
  if (!self) return FALSE;
  if (!self->BindDialog(hwnd, self->GetDialogProc())) return FALSE;
  // Counted as an outer message, so a window destroyed by its first message still lets
  // OnFirstMessage run before OnFinalMessage.
  MSG start = {hwnd, msg, wp, lp, 0, {0, 0}};
  const MSG* outer = self->BeginMessage(&start);
  // What the thunk, now in place, does with every later message.
  INT_PTR r = self->GetDialogProc()(self, msg, wp, lp);
  try {
    self->OnFirstMessage();
  } catch (...) {
    // nothing may unwind into the dialog manager
  }
  self->EndMessage(outer);
  return r;
}

INT_PTR CALLBACK CDialog::DialogProc(CWnd* selfWnd, UINT msg, WPARAM wp, LPARAM lp) {
  auto* self = static_cast<CDialog*>(selfWnd);
  HWND hwnd = self->hwnd_;
  MSG current = {hwnd, msg, wp, lp, 0, {0, 0}};
  const MSG* outer = self->BeginMessage(&current);
  LRESULT result = 0;
  BOOL handled = self->RunMaps(hwnd, msg, wp, lp, result);
  if (msg == WM_NCDESTROY) self->Unbind();
  INT_PTR answer = FALSE;
  if (handled) {
    switch (msg) {
      // These messages answer through the dialog procedure's own result.
      case WM_INITDIALOG:
      case WM_CTLCOLORMSGBOX:
      case WM_CTLCOLOREDIT:
      case WM_CTLCOLORLISTBOX:
      case WM_CTLCOLORBTN:
      case WM_CTLCOLORDLG:
      case WM_CTLCOLORSCROLLBAR:
      case WM_CTLCOLORSTATIC:
      case WM_COMPAREITEM:
      case WM_VKEYTOITEM:
      case WM_CHARTOITEM:
      case WM_QUERYDRAGICON:
        answer = static_cast<INT_PTR>(result);
        break;
      default:
        // The dialog manager takes the real result from this slot when the answer is TRUE: a
        // WM_NOTIFY handler's 1 is stored here and TRUE returned. At WM_NCDESTROY the write is
        // skipped.
        if (msg != WM_NCDESTROY) ::SetWindowLongPtrW(hwnd, DWLP_MSGRESULT, result);
        answer = TRUE;
        break;
    }
  }
  // The object may be gone after this, which is why the answer is already in a local.
  self->EndMessage(outer);
  return answer;
}
