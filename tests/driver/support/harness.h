// A loaded driver over the shim, with helpers for bindings, the control device and frames.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "firewall.h"
#include "frames.h"
#include "guarded.h"
#include "shim_control.h"

extern const wchar_t kServiceKey[];
extern const wchar_t kInterfacesKey[];

using frames::Bytes;

class DriverTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Registry values and shim settings before the driver loads.
  virtual void Configure() {}

  shim::LowerAdapter* AddBound(const std::wstring& guid, NDIS_MEDIUM medium = NdisMedium802_3);
  void UnbindAll();
  void Unload();

  KNdisFirewall* Engine() const { return g_Ndisgate.Engine; }
  static KAdapterBlock* Block(shim::LowerAdapter* a) { return (KAdapterBlock*)a->protocolContext; }

  // The control device, opened by an administrator.
  void OpenDevice();
  NTSTATUS Ioctl(ULONG code, const void* in = nullptr, ULONG inLength = 0, void* out = nullptr,
                 ULONG outLength = 0, ULONG_PTR* information = nullptr);
  NTSTATUS SetValue(ULONG code, uint32_t value) { return Ioctl(code, &value, 4); }

  // The engine's verdict on a frame that ends at the end of readable memory.
  int Judge(shim::LowerAdapter* a, const Bytes& frame, ULONG direction);

  // Events queued for the client: a semaphore handed in and the notify mask set.
  HANDLE AttachClientSemaphore(uint32_t notifyMask, LONG limit = 0x7FFFFFFF);
  std::vector<KFilterEvent> FetchEvents();

  PVOID admin_ = nullptr;
  PVOID user_ = nullptr;
  PVOID system_ = nullptr;
  std::vector<shim::LowerAdapter*> bound_;
  bool loaded_ = false;
};

// One Ethernet adapter bound and the control device opened by an administrator.
class BoundTest : public DriverTest {
 protected:
  void SetUp() override {
    DriverTest::SetUp();
    adapter_ = AddBound(L"{6B29FC40-CA47-1067-B31D-00DD010662DA}");
    ASSERT_NE(Engine(), nullptr);
    OpenDevice();
  }
  void TearDown() override {
    if (semaphore_) {
      shim::DeviceClose();
      shim::CloseUserHandle(semaphore_);
      semaphore_ = nullptr;
    }
    DriverTest::TearDown();
  }
  int Out(const Bytes& frame) { return Judge(adapter_, frame, DIRECTION_SEND); }
  int In(const Bytes& frame) { return Judge(adapter_, frame, DIRECTION_RECEIVE); }

  shim::LowerAdapter* adapter_ = nullptr;
  HANDLE semaphore_ = nullptr;
};
