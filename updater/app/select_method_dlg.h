// CSelectMethodDlg (page 255): where the update comes from: the Internet, a local or
// network folder, or the update folder of the installed antivirus product (Windows
// sync). After a self-update started from this page, the restarted updater repeats the
// stored choice and moves on by itself.
#pragma once
#include <windows.h>

#include <string>

#include "base_sheet.h"
#include "ctrl.h"

// The run state for each choice (also used on their own by tests).
// Internet: the folders go back to the download folder the page started with.
void SelectInternetSource(int method, const std::wstring& folderCopy);
// A local folder: the folder text (when given) becomes the source and download folder.
void SelectLocalSource(int method, const std::wstring& folderText);
// Windows sync: the product's update folder is the source and the download folder.
void SelectWindowsSyncSource(const std::wstring& productFolder);
// A folder text with a trailing '\' unless it ends in '\' or '/'.
std::wstring WithTrailingSeparator(const std::wstring& folder);

class CSelectMethodDlg : public CBasePage {
 public:
  static constexpr int kFolderEdit = 1018;
  static constexpr int kInternetRadio = 1123;
  static constexpr int kLocalRadio = 1124;
  static constexpr int kWindowsSyncRadio = 1125;
  static constexpr int kBrowseButton = 1226;

  CSelectMethodDlg();

  int OnSetActive() override;
  int OnKillActive() override;
  void OnRemove() override;

  int method() const { return method_; }
  const std::wstring& folderText() const { return folderText_; }
  const std::wstring& folderCopy() const { return folderCopy_; }

  BEGIN_MSG_MAP(CSelectMethodDlg)
  COMMAND_ID_HANDLER(kInternetRadio, OnInternetMethod)
  COMMAND_ID_HANDLER(kLocalRadio, OnLocalMethod)
  COMMAND_ID_HANDLER(kWindowsSyncRadio, OnWindowsSyncMethod)
  COMMAND_ID_HANDLER(kBrowseButton, OnBrowse)
  MESSAGE_HANDLER(WM_PAINT, OnPaint)
  CHAIN_MSG_MAP(CBasePage)
  END_MSG_MAP()

 protected:
  BOOL OnInitDialog() override;

 private:
  bool UpdateData(bool save);
  void UpdateMethodControls();
  static int CALLBACK BrowseFolderCallback(HWND window, UINT message, LPARAM param, LPARAM data);
  LRESULT OnInternetMethod(WORD, WORD, HWND, BOOL&);
  LRESULT OnLocalMethod(WORD, WORD, HWND, BOOL&);
  LRESULT OnWindowsSyncMethod(WORD, WORD, HWND, BOOL&);
  LRESULT OnBrowse(WORD, WORD, HWND, BOOL&);
  LRESULT OnPaint(UINT, WPARAM, LPARAM, BOOL&);

  std::wstring folderText_;
  CButton browse_;
  int method_ = 0;
  std::wstring folderCopy_;
  std::wstring productFolder_;
};
