// The tray's balloons: KToolTipUIMgr shows the information balloons of the service's
// events one at a time (later ones wait in a queue) and the messenger suggestion;
// KToolTipResponseMgr asks the network-area question and answers the service with a
// KPopAreaInfo named from a per-user counter.
#pragma once

#include <windows.h>

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "lumo_runtime.h"
#include "scoped_handle.h"
#include "tooltip_wnd.h"

class KToolTipUIMgr : public ITooltipCallback {
 public:
  explicit KToolTipUIMgr(HWND trayWindow) : trayWindow_(trayWindow) {}
  virtual ~KToolTipUIMgr() { Uninit(); }
  KToolTipUIMgr(const KToolTipUIMgr&) = delete;
  KToolTipUIMgr& operator=(const KToolTipUIMgr&) = delete;

  // The information balloon and the link images and texts; whether the window exists.
  bool Init();
  bool InitMsnBalloon();
  // Shows the event at once, or queues a copy while a balloon is on show. A null
  // payload or one shorter than the envelope is dropped.
  void Enqueue(int id, const uint8_t* payload, uint32_t length);
  void ShowBalloon(int id, const uint8_t* payload, uint32_t length);
  void ShowMsnSuggestion(int id, const uint8_t* payload, uint32_t length);
  void AnswerMsnSuggestion(const std::wstring& itemId);
  // Destroys both windows and frees what waits in the queue.
  void Uninit();

  void OnClick(int type, int id, const std::wstring& itemId) override;
  void OnClose(int type, int id, int reason) override;

  KToolTipWnd& infoBalloon() { return info_; }
  KToolTipWnd& msnBalloon() { return msn_; }
  size_t queued() const { return queue_.size(); }

 private:
  struct Entry {
    int id;
    std::vector<uint8_t> envelope;  // the queue's own copy
  };
  bool AnyShown() const { return info_.IsShown() || msn_.IsShown(); }
  void Show(int id, const uint8_t* payload, uint32_t length);

  HWND trayWindow_;
  KToolTipWnd info_;
  KToolTipWnd msn_;
  platform::ScopedBitmap linkImageRed_;
  platform::ScopedBitmap linkImageGreen_;
  std::wstring linkTextRed_;
  std::wstring linkTextGreen_;
  std::deque<Entry> queue_;
};

class KToolTipResponseMgr : public ITooltipCallback {
 public:
  explicit KToolTipResponseMgr(HWND trayWindow) : trayWindow_(trayWindow) {}
  virtual ~KToolTipResponseMgr();
  KToolTipResponseMgr(const KToolTipResponseMgr&) = delete;
  KToolTipResponseMgr& operator=(const KToolTipResponseMgr&) = delete;

  // The area balloon; keeps a reference to the notification object. 0 when the window
  // exists, else E_FAIL.
  HRESULT Init(INotifyService* notifyService);
  void ShowAreaQuestion(int id, const uint8_t* payload, uint32_t length);
  // Destroys the window and gives the notification object back.
  void Destroy();

  void OnClick(int type, int id, const std::wstring& itemId) override;
  void OnClose(int type, int id, int reason) override;

  KToolTipWnd& balloon() { return balloon_; }

  // The name of a network: the base text and the counter's number as three digits; the
  // counter (home_index for 1, office_index for 2, unknow_index otherwise) goes up by
  // one. Without the key the base text alone.
  static std::wstring MakeAreaName(int which, const std::wstring& base);

 private:
  void Answer(int id, int areaKind, int counter, const wchar_t* baseText);

  HWND trayWindow_;
  KToolTipWnd balloon_;
  INotifyService* notifyService_ = nullptr;
};
