// The quit confirmation as the user meets it: the sample skin's dialog run modally on
// this thread while another thread plays the user with real clicks on its box, its
// buttons, its close command and the link inside its mark-up text.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <functional>
#include <thread>

#include "quit_dlg.h"
#include "shp_item.h"
#include "skin_res.h"

namespace {

// The starting values differ from the results the tests expect, 1001 or 1002 and 0 or 1, so a
// field that was never filled in cannot pass.
struct Outcome {
  INT_PTR result = -2;
  int switchOff = -1;
  bool sawDialog = false;
};

BOOL CALLBACK FindVisibleDialog(HWND w, LPARAM out) {
  wchar_t name[16] = L"";
  GetClassNameW(w, name, 16);
  // #32770 is the window class of Windows dialogs. TRUE goes on to the next window and FALSE ends
  // the search, so the first visible dialog is kept.
  if (wcscmp(name, L"#32770") != 0 || !IsWindowVisible(w)) return TRUE;
  *reinterpret_cast<HWND*>(out) = w;
  return FALSE;
}

BOOL CALLBACK FindBox(HWND w, LPARAM out) {
  wchar_t text[32] = L"";
  GetWindowTextW(w, text, 32);
  // The box is recognised by its caption, which must match the skin exactly.
  if (wcscmp(text, L"同时关闭网络防护") != 0) return TRUE;
  *reinterpret_cast<HWND*>(out) = w;
  return FALSE;
}

// The visible dialog of the thread, once it is there.
HWND WaitForDialog(DWORD thread) {
  // Polls up to 500 times with 10 ms between, about 5 seconds. Looking at one thread's windows
  // keeps dialogs of other programs out.
  for (int i = 0; i < 500; ++i, Sleep(10)) {
    HWND found = nullptr;
    EnumThreadWindows(thread, &FindVisibleDialog, reinterpret_cast<LPARAM>(&found));
    if (found) return found;
  }
  return nullptr;
}

HWND BoxOf(HWND dialog) {
  HWND box = nullptr;
  EnumChildWindows(dialog, &FindBox, reinterpret_cast<LPARAM>(&box));
  return box;
}

void Click(HWND dialog, int id) {
  // Sent from the player's thread, the click is handled by the modal loop on the dialog's thread
  // and returns when it has been dealt with.
  SendMessageW(GetDlgItem(dialog, id), BM_CLICK, 0, 0);
}

class QuitDialog : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(VQGUI::skinres::CreateInstance()); }
  static void TearDownTestSuite() { VQGUI::skinres::DestroyInstance(); }

  // Runs the dialog here while `user` acts on it from another thread.
  Outcome Run(const std::function<void(HWND, KQuitNwalDlg&)>& user) {
    KQuitNwalDlg dialog;
    Outcome outcome;
    // Taken before the player starts, because inside the lambda the call would give the player's
    // own thread, which has no dialog.
    DWORD self = GetCurrentThreadId();
    std::atomic<bool> saw{false};
    std::thread player([&] {
      HWND shown = WaitForDialog(self);
      if (!shown) return;
      saw = true;
      user(shown, dialog);
    });
    // Blocks this thread until the player ends the dialog, so every user action has to finish with
    // a button or the close command.
    outcome.result = dialog.DoModal(nullptr);
    // The player uses locals of this function by reference and must be finished before they are
    // read or destroyed. Destroying a thread that was not joined would also end the program.
    player.join();
    outcome.switchOff = dialog.switchOff();
    outcome.sawDialog = saw;
    return outcome;
  }
};

}  // namespace

TEST_F(QuitDialog, LeavingReadsTheBoxAsTheUserLeftIt) {
  // Each click toggles a box that starts clear, so 0, 1 and 2 clicks give 0, 1 and 0, which is
  // clicks % 2. The last round shows that the final state counts, not the fact that the box was
  // touched.
  for (int clicks : {0, 1, 2}) {
    Outcome o = Run([clicks](HWND dialog, KQuitNwalDlg&) {
      HWND box = BoxOf(dialog);
      ASSERT_TRUE(box);
      EXPECT_EQ(SendMessageW(box, BM_GETCHECK, 0, 0), BST_UNCHECKED);  // starts clear
      for (int i = 0; i < clicks; ++i) SendMessageW(box, BM_CLICK, 0, 0);
      Click(dialog, 1001);
    });
    ASSERT_TRUE(o.sawDialog);
    EXPECT_EQ(o.result, 1001) << clicks;
    EXPECT_EQ(o.switchOff, clicks % 2) << clicks;
  }
}

TEST_F(QuitDialog, StayingOrClosingNeverSwitchesOff) {
  Outcome stay = Run([](HWND dialog, KQuitNwalDlg&) {
    // The box is set in both runs, so the 0 expected below comes from the way the dialog ended and
    // not from a clear box.
    SendMessageW(BoxOf(dialog), BM_CLICK, 0, 0);
    Click(dialog, 1002);
  });
  EXPECT_EQ(stay.result, 1002);
  EXPECT_EQ(stay.switchOff, 0);

  Outcome closed = Run([](HWND dialog, KQuitNwalDlg&) {
    SendMessageW(BoxOf(dialog), BM_CLICK, 0, 0);
    SendMessageW(dialog, WM_SYSCOMMAND, SC_CLOSE, 0);
  });
  // The close command gives the same result as the stay button, so callers need no case of their
  // own for it.
  EXPECT_EQ(closed.result, 1002);
  EXPECT_EQ(closed.switchOff, 0);
}

TEST_F(QuitDialog, ShowsTheMarkupTextAndItsLinkOnlyHovers) {
  bool stayedOpen = false, hadLink = false;
  Outcome o = Run([&](HWND dialog, KQuitNwalDlg& object) {
    // RDW_UPDATENOW paints before the call returns, so the link is asked for its rectangle after
    // the dialog has been drawn.
    RedrawWindow(dialog, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    VQGUI::ShpTree& tree = object.tree();
    VQGUI::shp_tree_item* link =
        tree.root ? VQGUI::FindShpItem(tree.root.get(), L"quit_help_id") : nullptr;
    hadLink = link != nullptr;
    if (link) {
      RECT r = link->GetRect();
      // The rectangle is already in the dialog's coordinates, so nothing is added. Move, press and
      // release together make up a full click on the link.
      LPARAM at = MAKELPARAM((r.left + r.right) / 2, (r.top + r.bottom) / 2);
      SendMessageW(dialog, WM_MOUSEMOVE, 0, at);
      SendMessageW(dialog, WM_LBUTTONDOWN, MK_LBUTTON, at);
      SendMessageW(dialog, WM_LBUTTONUP, 0, at);
    }
    // Recorded before the stay button is clicked, as that click closes the dialog. The click
    // stands outside the branch so that the dialog also ends when no link was found.
    stayedOpen = IsWindow(dialog) && IsWindowVisible(dialog);
    Click(dialog, 1002);
  });
  EXPECT_TRUE(hadLink) << "the skin's text was not parsed into the dialog";
  EXPECT_TRUE(stayedOpen);
  EXPECT_EQ(o.result, 1002);
  EXPECT_EQ(o.switchOff, 0);
}
