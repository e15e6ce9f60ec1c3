// KPopWndMgr, the tray's hub for the firewall service's notifications: it registers
// itself with the service's notification object, turns each notification into a message
// sent to the tray's main window, builds network-access prompts and keeps the stack of
// open ones, withdraws them on request, and owns the balloon managers.
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "lumo_runtime.h"
#include "pop_item.h"

class KToolTipUIMgr;
class KToolTipResponseMgr;

class KPopWndMgr : public INotifyCallback {
 public:
  KPopWndMgr();
  virtual ~KPopWndMgr();
  KPopWndMgr(const KPopWndMgr&) = delete;
  KPopWndMgr& operator=(const KPopWndMgr&) = delete;

  // The service's view of the object: slot 0 deletes it, slot 1 notifies.
  void __stdcall Destroy() override { delete this; }
  int __stdcall Notify(int type, int id, const uint8_t* payload, uint32_t length) override;

  // A prompt for a request of kind 1, or null for anything that is not one.
  virtual KPopItem* CreatePrompt(int id, const uint8_t* payload, uint32_t length);

  void Init(HWND trayWindow);
  // E_FAIL (after an empty answer to the service) when no prompt could be built, else 0.
  HRESULT ShowPrompt(int id, const uint8_t* payload, uint32_t length);
  bool FindPromptPlace(RECT* place, int width, int height);
  // Hides and destroys the open prompts with this id; E_FAIL when none is open at all.
  HRESULT RemovePrompt(int id);
  void ReportServiceDown();
  void DestroyBalloons();

  INotifyService* notifyService() const { return notifyService_; }
  HWND trayWindow() const { return trayWindow_; }
  KToolTipUIMgr* balloons() const { return balloons_.get(); }
  KToolTipResponseMgr* areaQuestion() const { return areaQuestion_.get(); }
  const std::vector<KPopItem*>& prompts() const { return prompts_; }

 protected:
  // The work area prompts are stacked in.
  virtual RECT WorkArea();

 private:
  INotifyService* notifyService_ = nullptr;
  HWND trayWindow_ = nullptr;
  std::vector<KPopItem*> prompts_;  // not owning: each prompt deletes itself
  std::unique_ptr<KToolTipUIMgr> balloons_;
  std::unique_ptr<KToolTipResponseMgr> areaQuestion_;
};
