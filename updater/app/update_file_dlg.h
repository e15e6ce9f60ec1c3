// CUpdateFileDlg (page 133): the last page. It builds the item list of a local or
// Windows-sync run from its source (local copy worker), installs what the run fetched
// (install worker), offers the second pass of a two-pass run, and reports what
// happened in a list of tag-text rows and one status line. In a silent run it closes
// the wizard by itself.
#pragma once
#include <windows.h>

#include <string>

#include "base_sheet.h"
#include "ctrl.h"
#include "scoped_handle.h"
#include "small_dialogs.h"
#include "tag_text_list.h"

class CUpdateFileDlg : public CBasePage {
 public:
  static constexpr int kReportList = 1070;
  static constexpr int kStatusText = 1087;
  static constexpr int kNewsCheck = 1095;
  static constexpr COLORREF kListColour = 0xFFE1CC;

  CUpdateFileDlg();
  ~CUpdateFileDlg() override;

  int OnSetActive() override;
  int OnKillActive() override;

  // A row of the report: its index, -1 when refused (icon above 10, colour index above
  // 2, no list).
  int AddReportLine(int colour, const std::wstring& text, int icon);
  void ShowPatchNotes();
  void AddCompletionLines(const std::wstring& notice);

  CTagTextList& report() { return report_; }
  const std::wstring& status() const { return status_; }
  int rowCount() const { return rowCount_; }
  int resultFlag() const { return resultFlag_; }
  CPatchNoteDlg& progressBox() { return progress_; }
  // The process-wide flag that lets a finished silent run quit by itself.
  static bool AutoQuit();
  // Set when a finished run installed VQAData.DAT and the settings preset the offer to
  // fix vulnerabilities (0 or 1); the page has no control for the offer yet.
  static bool VulnerabilityFixOffered();

  BEGIN_MSG_MAP(CUpdateFileDlg)
  MESSAGE_HANDLER(WM_CTLCOLORLISTBOX, OnCtlColor)
  MESSAGE_HANDLER(WM_CTLCOLORSTATIC, OnCtlColor)
  MESSAGE_HANDLER(WM_CTLCOLORBTN, OnCtlColor)
  MESSAGE_HANDLER(WM_CTLCOLORDLG, OnCtlColor)
  MESSAGE_HANDLER(WM_CTLCOLOREDIT, OnCtlColor)
  COMMAND_ID_HANDLER(kNewsCheck, OnNewsCheck)
  MESSAGE_HANDLER(WM_TAGLINK_CLICK, OnLinkClicked)
  MESSAGE_HANDLER(WM_UPDATE_START, OnStartUpdate)
  MESSAGE_HANDLER(WM_UPDATE_FINISH, OnUpdateFinished)
  MESSAGE_HANDLER(WM_UPDATE_RESULT, OnUpdateResult)
  CHAIN_MSG_MAP(CBasePage)
  END_MSG_MAP()

 protected:
  BOOL OnInitDialog() override;

 private:
  void ExchangeControls(bool save);
  void InitReportList();
  void SetStatus(const std::wstring& text);
  void StartLocalCopy();
  void StopWorkers();
  static DWORD WINAPI LocalCopyThread(void* page);
  LRESULT OnCtlColor(UINT msg, WPARAM wParam, LPARAM lParam, BOOL& handled);
  LRESULT OnNewsCheck(WORD, WORD, HWND, BOOL&);
  LRESULT OnLinkClicked(UINT, WPARAM wParam, LPARAM lParam, BOOL&);
  LRESULT OnStartUpdate(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnUpdateFinished(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnUpdateResult(UINT, WPARAM wParam, LPARAM lParam, BOOL&);
  void PostToFrame(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);

  CTagTextList report_;
  std::wstring status_;
  int rowCount_ = 0;
  int resultFlag_ = 0;
  platform::ScopedBrush listBrush_;
  CPatchNoteDlg progress_;
  int newsChecked_ = 0;
  int upToDate_ = 0;
  platform::ScopedBrush whiteBrush_;
  platform::ScopedKernelHandle localWorker_;
  platform::ScopedKernelHandle installWorker_;
  DWORD installWorkerId_ = 0;
  // The "processing" row that OnStartUpdate removes again (-1: none).
  int processingRow_ = -1;
};
