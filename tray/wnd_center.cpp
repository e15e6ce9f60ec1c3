/*
 * Runs the tray's hidden main window, which owns the icon, the service host and the pop-up manager
 * and passes messages between them. OnCreate makes the manager before it starts and binds the
 * host, and OnDestroy stops the host before it lets the manager go. Notifications arrive as window
 * messages whose wParam points to a PopNotifyRecord, and their handlers test for a missing manager
 * or record. The exit command asks the firewall service first, to learn whether the user has to
 * confirm.
 */
#include "wnd_center.h"

#include <memory>

#include "autorun.h"
#include "pipe_client.h"
#include "pop_payloads.h"
#include "pop_wnd_mgr.h"
#include "quit_dlg.h"
#include "tooltip_mgr.h"
#include "tray_paths.h"

namespace {

constexpr SIZE_T kWorkingSetMin = 1 << 20;
constexpr SIZE_T kWorkingSetMax = 2 << 20;

const PopNotifyRecord* RecordOf(WPARAM wp) {
  return reinterpret_cast<const PopNotifyRecord*>(wp);
}

}  // namespace

// Every exception ends here, so a failed connection can't keep OnExit from finishing.
void QuitMainWindow() {
  try {
    PipeClient<IKNwalfrmService> client(new PipeEndpoint(kNwalfrmPipeName));
    client.DoQuit();
  } catch (...) {
    // The main window program may not run at all.
  }
}

CWndCenter::CWndCenter() = default;

// OnExit posts the quit message without destroying the window, so the teardown is repeated here in
// case OnDestroy has not run.
CWndCenter::~CWndCenter() {
  ReleaseMsnComponent(messenger_);
  host_.Stop();
  CallShellNotifyIcon(NIM_DELETE, &trayIcon_.data);  // harmless when already gone
  trayIcon_.icon.reset();
}

bool CWndCenter::CreateHidden() {
  return Create(nullptr, nullptr, nullptr, WS_OVERLAPPEDWINDOW | WS_CLIPSIBLINGS | WS_CLIPCHILDREN,
                WS_EX_APPWINDOW | WS_EX_WINDOWEDGE) != nullptr;
}

int CWndCenter::DoQuit() {
  // Posted, not sent: the caller gets its answer at once, and the window closes when its own
  // thread reaches the message.
  PostMessage(WM_CLOSE);
  return 0;
}

LRESULT CWndCenter::OnCreate(UINT, WPARAM, LPARAM, BOOL&) {
  AddTrayIcon(hwnd_, trayIcon_);

  manager_ = std::make_unique<KPopWndMgr>();
  manager_->Init(hwnd_);

  host_.Start();
  host_.Bind(this);

  bool autorun = false;
  IsAutorunEnabled(&autorun);
  UISetCheck(ID_TRAY_AUTORUN, autorun);

  CreateMsnComponent(messenger_);
  // The timer runs only while a suggestion is still possible; OnTimer tests the same three
  // conditions again, as they can change between ticks.
  if (messenger_.component && messenger_.showMsnPop && !messenger_.msnShellInstalled)
    msnTimerId_ = static_cast<int>(SetTimer(kMsnTimer, 2000));
  return 0;
}

LRESULT CWndCenter::OnDestroy(UINT, WPARAM, LPARAM, BOOL& handled) {
  host_.Clear();
  if (host_.pipeServer()) host_.Stop();
  if (manager_) {
    // Notifications still on their way find no manager.
    std::unique_ptr<KPopWndMgr> manager = std::move(manager_);
    manager->DestroyBalloons();
  }
  CallShellNotifyIcon(NIM_DELETE, &trayIcon_.data);
  // Lets the default handling of WM_DESTROY follow.
  handled = FALSE;
  return 0;
}

LRESULT CWndCenter::OnTimer(UINT, WPARAM wp, LPARAM, BOOL&) {
  // Done on every tick, before the timer's id is looked at: asks the system for a working set
  // between 1 and 2 MB.
  SetProcessWorkingSetSize(GetCurrentProcess(), kWorkingSetMin, kWorkingSetMax);
  if (static_cast<int>(wp) != msnTimerId_ || msnTimerId_ < 0 || !manager_ ||
      !messenger_.component || !messenger_.showMsnPop || messenger_.msnShellInstalled)
    return 0;
  if (!messenger_.component->IsSuggestionDue()) return 0;  // asked again in 2000 ms
  PopPayload envelope = MakePopEnvelope(kPopMsnSuggestion);
  // The suggestion joins the queue used by the service's balloons, under id 0 and with the bare
  // envelope as its payload.
  if (KToolTipUIMgr* balloons = manager_->balloons())
    balloons->Enqueue(0, reinterpret_cast<const uint8_t*>(&envelope), kPopEnvelopeBytes);
  KillTimer(kMsnTimer);
  // KillTimer does not take back a WM_TIMER already queued; the -1 makes the test above reject
  // such a late tick, so the suggestion is queued once.
  msnTimerId_ = -1;
  return 0;
}

LRESULT CWndCenter::OnTrayNotify(UINT, WPARAM wp, LPARAM lp, BOOL&) {
  // For this icon the shell passes the icon's id in wParam and the mouse message in lParam.
  if (wp != kTrayIconId) return 0;
  if (lp == WM_LBUTTONDBLCLK)
    OpenMainWindow();
  else if (lp == WM_RBUTTONUP)
    ShowTrayMenu(trayIcon_);
  return 0;
}

LRESULT CWndCenter::OnPopRequestMessage(UINT, WPARAM wp, LPARAM, BOOL&) {
  if (manager_ && RecordOf(wp)) OnPopRequest(*RecordOf(wp));
  return 1;
}

// Sorts requests by the kind in their payload: an area question goes to its own window, and any
// other kind to the prompt builder. Empty records are dropped before the kind is read.
void CWndCenter::OnPopRequest(const PopNotifyRecord& record) {
  if (!record.payload || record.length == 0) return;
  uint32_t kind = 0;
  // A short request has no kind to read; it goes to the prompt builder, which refuses it.
  if (GetPopKind(record.payload, record.length, &kind) && kind == kPopAreaQuestion) {
    if (KToolTipResponseMgr* question = manager_->areaQuestion())
      question->ShowAreaQuestion(record.id, record.payload, record.length);
    return;
  }
  manager_->ShowPrompt(record.id, record.payload, record.length);
}

LRESULT CWndCenter::OnPopBalloon(UINT, WPARAM wp, LPARAM, BOOL&) {
  const PopNotifyRecord* record = RecordOf(wp);
  if (manager_ && manager_->balloons() && record)
    manager_->balloons()->Enqueue(record->id, record->payload, record->length);
  return 1;
}

LRESULT CWndCenter::OnPopCancel(UINT, WPARAM wp, LPARAM, BOOL&) {
  if (manager_ && RecordOf(wp)) manager_->RemovePrompt(RecordOf(wp)->id);
  return 1;
}

LRESULT CWndCenter::OnInitMenuPopup(UINT, WPARAM, LPARAM, BOOL& handled) {
  bool autorun = false;
  // Read afresh each time a menu opens, so a change made outside the tray shows; a failed query
  // counts as off.
  if (!IsAutorunEnabled(&autorun)) autorun = false;
  UISetCheck(ID_TRAY_AUTORUN, autorun);
  handled = FALSE;  // the update-UI table applies the check
  return 0;
}

LRESULT CWndCenter::OnMsnPopAnswer(UINT, WPARAM wp, LPARAM, BOOL&) {
  // Cleared for a yes and a no alike, in memory and in the stored setting, so that OnTimer does
  // not offer the suggestion again.
  messenger_.showMsnPop = 0;
  WriteShowMsnPop(0);
  if (messenger_.component)
    messenger_.component->SetOption(L"EnableMsn", wp != 0 ? L"True" : L"False");
  return 1;
}

LRESULT CWndCenter::OnTaskbarCreated(UINT, WPARAM, LPARAM, BOOL&) {
  // A new taskbar (Explorer restarted, or started after the tray) has no icons.
  ReAddTrayIcon(trayIcon_);
  return 0;
}

LRESULT CWndCenter::OnOpenMain(WORD, WORD, HWND, BOOL&) {
  OpenMainWindow();
  return 0;
}

LRESULT CWndCenter::OnToggleAutorun(WORD, WORD, HWND, BOOL&) {
  bool autorun = false;
  // The toggle starts from the stored state and not from the check mark, which may be out of date.
  IsAutorunEnabled(&autorun);
  std::wstring path = GetTrayExePath();
  SetAutorun(!autorun, path.c_str());
  UISetCheck(ID_TRAY_AUTORUN, !autorun);
  return 0;
}

CWndCenter::QuitAnswer CWndCenter::AskToQuit(HWND parent) {
  KQuitNwalDlg dialog;
  INT_PTR result = dialog.DoModal(parent);
  return QuitAnswer{result, dialog.switchOff()};
}

LRESULT CWndCenter::OnExit(WORD, WORD, HWND, BOOL&) {
  // Declared outside the try block because the same connection switches the firewall off after the
  // dialog.
  std::unique_ptr<KNetInfo> client;
  int firewallOn = 0;
  try {
    KNetInfo* made = nullptr;
    if (ConnectNetInfo(GUID_NULL, &made) == 0) client.reset(made);
    if (client) firewallOn = client->GetEnableFireWall();
  } catch (const Exception&) {
    firewallOn = 0;  // the service cannot say: nothing to confirm
  }
  // An unreachable service is treated like a firewall that is off: the tray quits without asking.
  if (!client || firewallOn == 0) {
    PostQuitMessage(0);
    QuitMainWindow();
    return 0;
  }
  QuitAnswer answer = AskToQuit(::GetActiveWindow());
  // Only 1001 confirms; every other result, a dialog that failed to open included, keeps the tray
  // running.
  if (answer.result != 1001) return 0;  // the tray stays
  if (answer.switchOff) {
    try {
      client->SetEnableFireWall(FALSE);
    } catch (const Exception&) {
      // It fails towards safety: the firewall stays on.
    }
  }
  // This only marks the message queue, so QuitMainWindow still runs before the message loop ends.
  PostQuitMessage(0);
  QuitMainWindow();
  return 0;
}
