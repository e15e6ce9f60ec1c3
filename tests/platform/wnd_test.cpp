#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "menu.h"
#include "wnd.h"

namespace {

const UINT kPlainDialog = 100;
const int kNameEdit = 1001;
const UINT kAskAnswer = WM_APP + 1;

// A dialog template without controls, laid out in memory as DLGTEMPLATE wants it.
std::vector<WORD> EmptyTemplate(DWORD style) {
  std::vector<WORD> t(sizeof(DLGTEMPLATE) / sizeof(WORD), 0);
  auto* d = reinterpret_cast<DLGTEMPLATE*>(t.data());
  d->style = style;
  d->cx = 100;
  d->cy = 40;
  t.push_back(0);  // no menu
  t.push_back(0);  // default class
  t.push_back(0);  // no title
  return t;
}

}  // namespace

class CUpdateDlg : public CDialog {
 public:
  using CDialog::CDialog;
};

namespace wizard {
class CWelcomeDlg : public CDialog {};
}  // namespace wizard

class CRenamedDlg : public CDialog {
 public:
  std::string GetRuntimeClassName() const override { return "COtherName"; }
};

TEST(RuntimeClassName, NamesTheMostDerivedClass) {
  CWnd wnd;
  CDialog dlg;
  CUpdateDlg update;
  wizard::CWelcomeDlg welcome;
  CRenamedDlg renamed;
  EXPECT_EQ(wnd.GetRuntimeClassName(), "CWnd");
  EXPECT_EQ(dlg.GetRuntimeClassName(), "CDialog");
  const CWnd& asBase = update;
  EXPECT_EQ(asBase.GetRuntimeClassName(), "CUpdateDlg");
  EXPECT_EQ(welcome.GetRuntimeClassName(), "CWelcomeDlg");
  EXPECT_EQ(static_cast<CWnd&>(renamed).GetRuntimeClassName(), "COtherName");
}

TEST(Wnd, AttachHoldsOneHandleAndDetachGivesItBack) {
  HWND desk = GetDesktopWindow();
  CWnd w;
  EXPECT_FALSE(w.Attach(nullptr));
  EXPECT_TRUE(w.Attach(desk));
  EXPECT_FALSE(w.Attach(desk));
  EXPECT_EQ(w.GetSafeHwnd(), desk);
  EXPECT_EQ(w.Detach(), desk);
  EXPECT_EQ(w.GetSafeHwnd(), nullptr);
  EXPECT_TRUE(IsWindow(desk));  // detaching destroys nothing
}

// Records what the framework hands it and answers kAskAnswer with 4242.
class CProbeDlg : public CDialog {
 public:
  using CDialog::CDialog;
  HWND seenAtInit = nullptr;
  bool gone = false;
  LRESULT askResult = 0;
  std::wstring editText;

 protected:
  BOOL OnInitDialog() override {
    seenAtInit = hwnd_;
    if (HWND edit = GetDlgItem(kNameEdit)) ::SetWindowTextW(edit, L"\u5347\u7EA7");
    PostMessage(kAskAnswer);
    return TRUE;
  }
  bool WindowProc(UINT msg, WPARAM wp, LPARAM lp, LRESULT& result) override {
    if (msg == kAskAnswer && wp == 0) {
      askResult = SendMessage(kAskAnswer, 1);  // answered below through DWLP_MSGRESULT
      wchar_t buf[32] = {};
      ::GetDlgItemTextW(hwnd_, kNameEdit, buf, 32);
      editText = buf;
      ::PostMessageW(hwnd_, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
      result = 0;
      return true;
    }
    if (msg == kAskAnswer && wp == 1) {
      result = 4242;
      return true;
    }
    return CDialog::WindowProc(msg, wp, lp, result);
  }
  void OnWindowGone() override { gone = true; }
};

TEST(Dialog, ModalFromResourceRunsInitAndEndsWithOk) {
  CProbeDlg dlg(kPlainDialog);
  INT_PTR r = dlg.DoModal();
  EXPECT_EQ(r, IDOK);
  EXPECT_NE(dlg.seenAtInit, nullptr);
  EXPECT_EQ(dlg.askResult, 4242);
  EXPECT_EQ(dlg.editText, L"\u5347\u7EA7");
  EXPECT_TRUE(dlg.gone);
  EXPECT_EQ(dlg.GetSafeHwnd(), nullptr);
  EXPECT_FALSE(IsWindow(dlg.seenAtInit));
}

TEST(Dialog, ModalFromMissingTemplateFails) {
  CDialog dlg(4711);
  EXPECT_EQ(dlg.DoModal(), -1);
  EXPECT_EQ(dlg.GetSafeHwnd(), nullptr);
}

class CCancelSoonDlg : public CDialog {
 protected:
  BOOL OnInitDialog() override {
    PostMessage(WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED));
    return TRUE;
  }
};

TEST(Dialog, ModalFromMemoryTemplateEndsWithCancel) {
  std::vector<WORD> t = EmptyTemplate(WS_POPUP | WS_CAPTION);
  CCancelSoonDlg dlg;
  EXPECT_EQ(dlg.DoModalIndirect(reinterpret_cast<DLGTEMPLATE*>(t.data())), IDCANCEL);
  EXPECT_EQ(dlg.DoModalIndirect(nullptr), -1);
}

TEST(Dialog, ModelessLivesUntilEndDialogAndIsFoundByHandle) {
  CProbeDlg dlg(kPlainDialog);
  ASSERT_TRUE(dlg.Create());
  HWND h = dlg.GetSafeHwnd();
  ASSERT_TRUE(IsWindow(h));
  EXPECT_FALSE(dlg.IsModal());
  EXPECT_FALSE(dlg.Create());  // one window per object
  EXPECT_EQ(CDialog::FromHandle(h), &dlg);
  EXPECT_EQ(CDialog::FromHandle(GetDesktopWindow()), nullptr);
  EXPECT_EQ(dlg.SendMessage(kAskAnswer, 1), 4242);
  dlg.EndDialog(IDOK);
  EXPECT_FALSE(IsWindow(h));
  EXPECT_TRUE(dlg.gone);
  EXPECT_EQ(dlg.GetSafeHwnd(), nullptr);
}

TEST(Dialog, DestroyingTheObjectDestroysItsModelessWindow) {
  HWND h;
  {
    CDialog dlg(kPlainDialog);
    ASSERT_TRUE(dlg.Create());
    h = dlg.GetSafeHwnd();
    EXPECT_TRUE(IsWindow(h));
  }
  EXPECT_FALSE(IsWindow(h));
}

TEST(Dialog, ModelessChildOfAnotherDialog) {
  CDialog frame(kPlainDialog);
  ASSERT_TRUE(frame.Create());
  std::vector<WORD> t = EmptyTemplate(WS_CHILD | WS_VISIBLE);
  CDialog page;
  ASSERT_TRUE(page.CreateIndirect(reinterpret_cast<DLGTEMPLATE*>(t.data()), frame));
  EXPECT_EQ(GetParent(page), frame.GetSafeHwnd());
  HWND pageWnd = page;
  frame.EndDialog(0);  // a child goes with its parent
  EXPECT_FALSE(IsWindow(pageWnd));
  EXPECT_EQ(page.GetSafeHwnd(), nullptr);
}

TEST(Menu, OwnsAndReleasesItsHandle) {
  CMenu m;
  EXPECT_TRUE(m.CreatePopupMenu());
  EXPECT_FALSE(m.CreateMenu());  // already holds one
  HMENU h = m.GetSafeHmenu();
  EXPECT_TRUE(IsMenu(h));
  EXPECT_EQ(m.Detach(), h);
  EXPECT_TRUE(IsMenu(h));
  EXPECT_TRUE(m.Attach(h));
  EXPECT_TRUE(m.DestroyMenu());
  EXPECT_FALSE(IsMenu(h));
  EXPECT_FALSE(m.DestroyMenu());
}
