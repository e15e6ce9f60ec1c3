#include "pop_wnd_mgr.h"

#include <algorithm>

#include "component_runtime.h"
#include "deferred_delete.h"
#include "pipe_client.h"
#include "pop_payloads.h"
#include "pop_wnd_app.h"
#include "tooltip_mgr.h"
#include "tray_messages.h"

KPopWndMgr::KPopWndMgr() = default;

KPopWndMgr::~KPopWndMgr() {
  // Open prompts go without an answer; the service keeps their requests.
  std::vector<KPopItem*> open;
  open.swap(prompts_);
  for (KPopItem* prompt : open) prompt->DestroyWindow();
  tray::FlushDeletions();  // no message of a prompt runs now
  if (notifyService_) notifyService_->Release();
  notifyService_ = nullptr;
}

int __stdcall KPopWndMgr::Notify(int type, int id, const uint8_t* payload, uint32_t length) {
  UINT message = 0;
  if (type == kNotifyRequest)
    message = WM_POP_REQUEST;
  else if (type == kNotifyBalloon)
    message = WM_POP_BALLOON;
  else if (type == kNotifyCancel)
    message = WM_POP_CANCEL;
  else
    return 0;
  // Runs on the service's thread: only the window handle is touched here, everything
  // else happens on the tray's thread while this one waits.
  PopNotifyRecord record{id, payload, length};
  SendMessageW(trayWindow_, message, reinterpret_cast<WPARAM>(&record), 0);
  return 0;
}

void KPopWndMgr::Init(HWND trayWindow) {
  trayWindow_ = trayWindow;

  balloons_ = std::make_unique<KToolTipUIMgr>(trayWindow);
  if (balloons_->Init()) balloons_->InitMsnBalloon();

  ComponentRuntime* runtime = ComponentRuntime::Instance();
  if (!runtime->loaded) runtime->Load();
  if (VQCoInitializeFn initialize = runtime->CoInitialize()) initialize(nullptr);

  if (VQCoCreateInstanceFn create = runtime->CoCreateInstance()) {
    void* object = nullptr;
    int hr = create(&CLSID_NotifyService, &IID_INotifyService, &object);
    if (hr == S_OK && object) {
      notifyService_ = static_cast<INotifyService*>(object);
      notifyService_->Advise(kNotifyTypeMask, this);
      areaQuestion_ = std::make_unique<KToolTipResponseMgr>(trayWindow);
      areaQuestion_->Init(notifyService_);
    } else if (object) {
      static_cast<INotifyService*>(object)->Release();  // not the answer we take
    }
  }

  // One probe of the service; only a failure of the call itself is reported.
  try {
    KNetInfo* made = nullptr;
    ConnectNetInfo(GUID_NULL, &made);
    std::unique_ptr<KNetInfo> client(made);  // the probe needs no more than the connection
  } catch (const Exception&) {
    ReportServiceDown();
  }
}

void KPopWndMgr::ReportServiceDown() {
  PopPayload envelope = MakePopEnvelope(kPopServiceDown);
  if (balloons_)
    balloons_->Enqueue(0, reinterpret_cast<const uint8_t*>(&envelope), kPopEnvelopeBytes);
}

KPopItem* KPopWndMgr::CreatePrompt(int id, const uint8_t* payload, uint32_t length) {
  uint32_t kind = 0;
  // The kind is read only from a whole envelope.
  if (!GetPopKind(payload, length, &kind) || kind != kPopAppRequest) return nullptr;
  return KPopWndApp::CreateForRequest(this, id, payload, length);
}

HRESULT KPopWndMgr::ShowPrompt(int id, const uint8_t* payload, uint32_t length) {
  KPopItem* prompt = CreatePrompt(id, payload, length);
  if (!prompt) {
    if (notifyService_) notifyService_->Reply(id, nullptr, 0);
    return E_FAIL;
  }
  RECT r = {};
  prompt->GetRect(&r);
  RECT place = {};
  if (!FindPromptPlace(&place, r.right - r.left, r.bottom - r.top)) {
    // No room: dropped without an answer; the service keeps the request.
    prompt->DestroyWindow();
    return S_OK;
  }
  prompt->Show(&place);
  prompts_.push_back(prompt);
  return S_OK;
}

RECT KPopWndMgr::WorkArea() {
  RECT work = {};
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  return work;
}

bool KPopWndMgr::FindPromptPlace(RECT* place, int width, int height) {
  RECT work = WorkArea();
  LONG right = work.right, bottom = work.bottom, minLeft = work.right;
  for (KPopItem* prompt : prompts_) {
    RECT r = {};
    prompt->GetRect(&r);
    if (r.top < height) {
      // No room above it: a new column left of what was seen so far.
      right = minLeft;
      bottom = work.bottom;
    } else {
      bottom = std::min(bottom, r.top);
      minLeft = std::min(minLeft, r.left);
    }
  }
  *place = RECT{right - width, bottom - height, right, bottom};
  return place->top >= 0;
}

HRESULT KPopWndMgr::RemovePrompt(int id) {
  if (prompts_.empty()) return E_FAIL;
  // Out of the list first: destroying a prompt may run messages that come back here.
  std::vector<KPopItem*> matching;
  auto keep = std::stable_partition(prompts_.begin(), prompts_.end(),
                                    [id](KPopItem* p) { return p->id() != id; });
  matching.assign(keep, prompts_.end());
  prompts_.erase(keep, prompts_.end());
  for (KPopItem* prompt : matching) {
    prompt->Hide();
    prompt->DestroyWindow();
  }
  return S_OK;
}

void KPopWndMgr::DestroyBalloons() {
  if (balloons_) {
    balloons_->Uninit();
    balloons_.reset();
  }
  if (areaQuestion_) {
    areaQuestion_->Destroy();
    areaQuestion_.reset();
  }
}
