#include "wnd.h"

#include <cxxabi.h>
#include <cstdlib>
#include <typeinfo>

std::string CWnd::GetRuntimeClassName() const {
  const char* raw = typeid(*this).name();
  int status = 0;
  char* demangled = abi::__cxa_demangle(raw, nullptr, nullptr, &status);
  std::string name = (status == 0 && demangled) ? demangled : raw;
  std::free(demangled);
  // Drop namespace qualifiers; a template keeps its full spelling.
  if (name.find('<') == std::string::npos) {
    size_t colon = name.rfind("::");
    if (colon != std::string::npos) name.erase(0, colon + 2);
  }
  return name;
}

bool CWnd::Attach(HWND hwnd) {
  if (hwnd_ || !hwnd) return false;
  hwnd_ = hwnd;
  return true;
}

HWND CWnd::Detach() {
  HWND h = hwnd_;
  hwnd_ = nullptr;
  return h;
}

std::wstring CWnd::GetWindowText() const {
  int n = ::GetWindowTextLengthW(hwnd_);
  if (n <= 0) return std::wstring();
  std::wstring text(static_cast<size_t>(n) + 1, L'\0');
  int got = ::GetWindowTextW(hwnd_, &text[0], n + 1);
  text.resize(got > 0 ? static_cast<size_t>(got) : 0);
  return text;
}

CDialog::CDialog(UINT templateId, HWND parent, HINSTANCE module)
    : templateId_(templateId), parent_(parent), module_(module) {}

CDialog::~CDialog() {
  // A modeless window that outlives its object must not call back into it.
  if (hwnd_ && ::IsWindow(hwnd_)) {
    ::SetWindowLongPtrW(hwnd_, DWLP_USER, 0);
    ::DestroyWindow(hwnd_);
  }
  hwnd_ = nullptr;
}

HINSTANCE CDialog::Module() const {
  return module_ ? module_ : ::GetModuleHandleW(nullptr);
}

INT_PTR CDialog::DoModal() {
  if (hwnd_) return -1;
  modal_ = true;
  INT_PTR r = ::DialogBoxParamW(Module(), MAKEINTRESOURCEW(templateId_), parent_, DialogProc,
                                reinterpret_cast<LPARAM>(this));
  modal_ = false;
  return r;
}

INT_PTR CDialog::DoModalIndirect(const DLGTEMPLATE* tmpl) {
  if (hwnd_ || !tmpl) return -1;
  modal_ = true;
  INT_PTR r = ::DialogBoxIndirectParamW(Module(), tmpl, parent_, DialogProc,
                                        reinterpret_cast<LPARAM>(this));
  modal_ = false;
  return r;
}

bool CDialog::Create(HWND parent) {
  if (hwnd_) return false;
  if (parent) parent_ = parent;
  modal_ = false;
  HWND h = ::CreateDialogParamW(Module(), MAKEINTRESOURCEW(templateId_), parent_, DialogProc,
                                reinterpret_cast<LPARAM>(this));
  return h != nullptr;
}

bool CDialog::CreateIndirect(const DLGTEMPLATE* tmpl, HWND parent) {
  if (hwnd_ || !tmpl) return false;
  if (parent) parent_ = parent;
  modal_ = false;
  HWND h = ::CreateDialogIndirectParamW(Module(), tmpl, parent_, DialogProc,
                                        reinterpret_cast<LPARAM>(this));
  return h != nullptr;
}

void CDialog::EndDialog(INT_PTR result) {
  if (!hwnd_) return;
  if (modal_)
    ::EndDialog(hwnd_, result);
  else
    ::DestroyWindow(hwnd_);
}

CDialog* CDialog::FromHandle(HWND hwnd) {
  if (!hwnd || ::GetWindowLongPtrW(hwnd, DWLP_DLGPROC) != reinterpret_cast<LONG_PTR>(DialogProc))
    return nullptr;
  return reinterpret_cast<CDialog*>(::GetWindowLongPtrW(hwnd, DWLP_USER));
}

bool CDialog::WindowProc(UINT msg, WPARAM wp, LPARAM lp, LRESULT& result) {
  switch (msg) {
    case WM_INITDIALOG:
      result = OnInitDialog();
      return true;
    case WM_COMMAND:
      if (OnCommand(wp, lp)) {
        result = 0;
        return true;
      }
      return false;
    default:
      return false;
  }
}

bool CDialog::OnCommand(WPARAM wp, LPARAM) {
  switch (LOWORD(wp)) {
    case IDOK:
      OnOK();
      return true;
    case IDCANCEL:
      OnCancel();
      return true;
    default:
      return false;
  }
}

INT_PTR CALLBACK CDialog::DialogProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  CDialog* self;
  if (msg == WM_INITDIALOG) {
    self = reinterpret_cast<CDialog*>(lp);
    ::SetWindowLongPtrW(hwnd, DWLP_USER, reinterpret_cast<LONG_PTR>(self));
    if (self) self->hwnd_ = hwnd;
  } else {
    self = reinterpret_cast<CDialog*>(::GetWindowLongPtrW(hwnd, DWLP_USER));
  }
  // Messages before WM_INITDIALOG (WM_SETFONT, creation) get the default handling.
  if (!self) return FALSE;

  LRESULT result = 0;
  bool handled = self->WindowProc(msg, wp, lp, result);

  if (msg == WM_NCDESTROY) {
    ::SetWindowLongPtrW(hwnd, DWLP_USER, 0);
    self->hwnd_ = nullptr;
    self->OnWindowGone();
    return handled ? TRUE : FALSE;
  }
  if (!handled) return FALSE;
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
      return static_cast<INT_PTR>(result);
    default:
      ::SetWindowLongPtrW(hwnd, DWLP_MSGRESULT, result);
      return TRUE;
  }
}
