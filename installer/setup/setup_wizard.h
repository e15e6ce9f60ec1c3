// setupnwal's wizard: the Wizard97 sheet CSetupWizardSheet with its embedded callback,
// and its pages CSetupSelectType, CSetupProcPage (runs the job) and CSetupFinishPage.
#pragma once

#include <windows.h>

#include <string>

#include "install_callback.h"
#include "nwal_installer.h"
#include "propsheet.h"

// The installer object: none until loaded, none again after the finish.
extern INwalInstaller* g_pInstaller;

class CSetupWizardSheet : public CPropertySheet {
 public:
  explicit CSetupWizardSheet(const wchar_t* caption);

  CInstallCallBackImp& callback() { return callback_; }
  void SetMode(int mode) { mode_ = mode; }
  int mode() const { return mode_; }
  int resultCode() const { return resultCode_; }
  bool resultArrived() const { return resultArrived_; }
  void SetResultCode(int code) {
    resultCode_ = code;
    resultArrived_ = true;
  }
  void SetInstallerModule(HMODULE module) { installerModule_ = module; }
  void EnableClose(bool enable);

 protected:
  BOOL OnInitDialog() override;

 private:
  CInstallCallBackImp callback_;
  int mode_;
  std::wstring caption_;
  int resultCode_;
  HMODULE installerModule_ = nullptr;
  bool resultArrived_ = false;
  HICON icon_;
};

// Holds the controls of dialog 131; the sheet goes past it, since the command line has
// already chosen the job.
class CSetupSelectType : public CPropertyPage {
 public:
  CSetupSelectType();
};

class CSetupProcPage : public CPropertyPage {
 public:
  // subtitleId: the header subtitle string (install or uninstall).
  explicit CSetupProcPage(UINT subtitleId);

  BEGIN_MSG_MAP(CSetupProcPage)
  MESSAGE_HANDLER(WM_SETUP_STEP, OnSetupStep)
  MESSAGE_HANDLER(WM_SETUP_RESULT, OnSetupResult)
  CHAIN_MSG_MAP(CPropertyPage)
  END_MSG_MAP()

 protected:
  BOOL OnInitDialog() override;
  BOOL OnSetActive() override;
  BOOL OnQueryCancel() override;

 private:
  CSetupWizardSheet* Sheet() const { return static_cast<CSetupWizardSheet*>(GetSheet()); }
  LRESULT OnSetupStep(UINT, WPARAM wp, LPARAM, BOOL&);
  LRESULT OnSetupResult(UINT, WPARAM wp, LPARAM lp, BOOL&);

  std::wstring title_;
  std::wstring subtitle_;
  // Steps 7 and 8 are both final: only the first one moves on.
  bool finalStepHandled_ = false;
};

class CSetupFinishPage : public CPropertyPage {
 public:
  CSetupFinishPage();

 protected:
  BOOL OnSetActive() override;
  BOOL OnWizardFinish() override;

 private:
  CSetupWizardSheet* Sheet() const { return static_cast<CSetupWizardSheet*>(GetSheet()); }
};
