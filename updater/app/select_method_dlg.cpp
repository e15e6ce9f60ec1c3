/*
 * Turns the user's choice of update source into the source mode and folders of g_UpdateData. A
 * radio click reads the controls, applies one of the Select functions, writes the controls back
 * and refreshes which of them are usable; browsing fills the same folder fields. When a run
 * continues after a self-update, activation replays the method kept in the registry and posts the
 * move to the next page. OnRemove is what stores that method.
 */
#include "select_method_dlg.h"

#include <shlobj.h>

#include "app_resource.h"
#include "data_exchange.h"
#include "engine_config.h"
#include "files.h"
#include "page_header.h"
#include "product_data.h"
#include "scoped_handle.h"
#include "suite_paths.h"
#include "update_app.h"
#include "update_data.h"
#include "update_dlg.h"
#include "vqlang.h"

namespace {

enum : UINT {
  kTitle = 32842,     // "选择升级方式"
  kBrowseTitle = 42,  // "选择升级文件夹"
};

constexpr wchar_t kUpdateMethodValue[] = L"UpdateMethod";

// The updater's key, opened for reading and writing (made volatile when missing).
bool OpenMethodKey(platform::ScopedRegKey* key) {
  // An existing key is opened as it is, whatever the option says. One created here disappears when
  // the user's registry hive is unloaded.
  return RegCreateKeyExW(HKEY_CURRENT_USER, kUpdaterSettingsKey, 0, nullptr, REG_OPTION_VOLATILE,
                         KEY_READ | KEY_WRITE, nullptr, key->receive(), nullptr) == ERROR_SUCCESS;
}

void SetDownloadFolder(const std::wstring& folder) {
  CopyToField(g_szDownloadDir, folder.c_str());
}

// The shell allocates item lists with the COM task allocator, so they must go back through
// CoTaskMemFree and not delete.
struct ShellMemoryFree {
  void operator()(void* p) const { CoTaskMemFree(p); }
};

}  // namespace

std::wstring WithTrailingSeparator(const std::wstring& folder) {
  std::wstring text = folder;
  AddTrailingBackslash(text);
  return text;
}

void SelectInternetSource(int method, const std::wstring& folderCopy) {
  ::UpdateData& run = g_UpdateData;
  run.nSourceMode = method;
  CopyToField(run.szLocalPath, folderCopy.c_str());
  SetDownloadFolder(folderCopy);
  // Nothing of an earlier Windows-sync choice stays.
  run.bInstalledProductSource = 0;
  run.szLocalSourceBase[0] = L'\0';
}

void SelectLocalSource(int method, const std::wstring& folderText) {
  ::UpdateData& run = g_UpdateData;
  run.nSourceMode = method;
  run.bInstalledProductSource = 0;
  run.szLocalSourceBase[0] = L'\0';
  // With no folder text only the mode changes; the source and download folders keep their earlier
  // values.
  if (folderText.empty()) return;
  const std::wstring folder = WithTrailingSeparator(folderText);
  CopyToField(run.szLocalPath, folder.c_str());
  SetDownloadFolder(folder);
}

void SelectWindowsSyncSource(const std::wstring& productFolder) {
  ::UpdateData& run = g_UpdateData;
  // Windows sync runs as a local folder source; bInstalledProductSource is what tells it from a
  // folder the user picked.
  run.nSourceMode = SOURCE_LOCAL_FOLDER;
  const std::wstring folder = productFolder + L"update\\";
  CopyToField(run.szLocalPath, folder.c_str());
  SetDownloadFolder(folder);
  // The base is the product folder itself, without the update subfolder.
  CopyToField(run.szLocalSourceBase, productFolder.c_str());
  run.bInstalledProductSource = 1;
}

// The download folder is copied at construction, before any choice on this page overwrites it, so
// that going back to the Internet can restore it.
CSelectMethodDlg::CSelectMethodDlg() : CBasePage(IDD_SELECT_METHOD), folderCopy_(g_szDownloadDir) {}

BOOL CSelectMethodDlg::OnInitDialog() {
  CBasePage::OnInitDialog();
  TranslateWindow(this);
  browse_.Attach(GetDlgItem(kBrowseButton));
  // Any mode other than the Internet comes up as method 1, the value UpdateMethodControls treats
  // as local.
  method_ = g_UpdateData.nSourceMode != SOURCE_INTERNET ? 1 : 0;
  // The value must reach the radio buttons first: UpdateMethodControls begins by reading the
  // controls and would otherwise overwrite method_.
  UpdateData(false);
  UpdateMethodControls();
  return TRUE;
}

// Moves method_ and folderText_ from the controls when save is true and to them when false. Inside
// the class this name hides the global type, which is why methods write ::UpdateData for the run
// state.
bool CSelectMethodDlg::UpdateData(bool save) {
  DataExchange dx(hwnd_, save);
  ExchangeRadio(dx, kInternetRadio, method_);
  ExchangeText(dx, kFolderEdit, folderText_);
  return dx.ok();
}

int CSelectMethodDlg::OnSetActive() {
  if (CUpdateDlg* frame = CUpdateDlg::Of(this)) {
    frame->EnableButton(IDC_BACK_BTN, true);
    frame->EnableButton(IDC_NEXT_BTN, true);
    frame->EnableButton(IDC_AUTO_UPDATE_BTN, !g_UpdateData.bAutoMode);
  }
  // The search is repeated on each activation, and OnWindowsSyncMethod uses its latest result.
  productFolder_.clear();
  g_UpdateData.bInstalledProductFound = FindProductInstallPath(productFolder_);
  if (!g_UpdateData.bInstalledProductFound)
    if (HWND radio = GetDlgItem(kWindowsSyncRadio)) ::EnableWindow(radio, FALSE);
  if (g_UpdateData.bContinue) {
    // The run after a self-update repeats the stored choice, then moves on once.
    platform::ScopedRegKey key;
    DWORD value = 0, type = 0, size = sizeof(value);
    if (OpenMethodKey(&key) &&
        RegQueryValueExW(key.get(), kUpdateMethodValue, nullptr, &type,
                         reinterpret_cast<BYTE*>(&value), &size) == ERROR_SUCCESS &&
        type == REG_DWORD) {
      // No click arrives in a continued run, so the handler is called directly. Only a stored 1
      // selects Windows sync; other values select the Internet, and a missing or wrongly typed
      // value leaves the current choice.
      BOOL handled = TRUE;
      if (value == 1)
        OnWindowsSyncMethod(0, kWindowsSyncRadio, nullptr, handled);
      else
        OnInternetMethod(0, kInternetRadio, nullptr, handled);
    }
    // Posted, not sent, so this activation finishes before the page changes. It happens even when
    // no stored method could be read.
    PostMessage(WM_PAGE_NEXT, 0, 0);
  } else if (g_UpdateData.bAutoRun) {
    PostMessage(WM_PAGE_NEXT, 0, 0);
  }
  return 1;
}

int CSelectMethodDlg::OnKillActive() {
  // A local source does not keep the mask that the file selection page stored.
  if (g_UpdateData.nSourceMode == SOURCE_LOCAL_FOLDER) g_UpdateData.dwTypeMask = 0;
  UpdateData(true);
  return 1;
}

void CSelectMethodDlg::OnRemove() {
  const ::UpdateData& run = g_UpdateData;
  if (!run.bSelfUpdatePending || run.bDownloadFailed || !run.bSelfUpdaterReady || !run.bCustom)
    return;
  platform::ScopedRegKey key;
  if (!OpenMethodKey(&key)) return;
  // Written as a REG_DWORD, the type OnSetActive insists on when it reads the value back.
  const DWORD value = static_cast<DWORD>(run.nSourceMode);
  RegSetValueExW(key.get(), kUpdateMethodValue, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value),
                 sizeof(value));
}

LRESULT CSelectMethodDlg::OnInternetMethod(WORD, WORD, HWND, BOOL&) {
  // Reading first keeps text typed into the folder edit, which the later write to the controls
  // would otherwise replace with the old folderText_.
  UpdateData(true);
  SelectInternetSource(method_, folderCopy_);
  UpdateData(false);
  UpdateMethodControls();
  return 0;
}

LRESULT CSelectMethodDlg::OnLocalMethod(WORD, WORD, HWND, BOOL&) {
  UpdateData(true);
  SelectLocalSource(method_, folderText_);
  UpdateData(false);
  UpdateMethodControls();
  return 0;
}

LRESULT CSelectMethodDlg::OnWindowsSyncMethod(WORD, WORD, HWND, BOOL&) {
  UpdateData(true);
  // Uses the folder found by the last activation. The page's own folderText_ is left alone, so the
  // edit still shows the user's folder.
  SelectWindowsSyncSource(productFolder_);
  UpdateData(false);
  UpdateMethodControls();
  return 0;
}

int CALLBACK CSelectMethodDlg::BrowseFolderCallback(HWND window, UINT message, LPARAM param,
                                                    LPARAM) {
  if (message != BFFM_SELCHANGED) return 0;
  wchar_t path[MAX_PATH] = {};
  bool ok = false;
  if (SHGetPathFromIDListW(reinterpret_cast<PCIDLIST_ABSOLUTE>(param), path)) {
    ok = IsExistingFile((WithTrailingSeparator(path) + L"index.dat").c_str());
  } else {
    // Vista's browser hands out items without a folder path that it resolves itself.
    ok = GetUpdateApp().VistaOrLater();
  }
  if (!ok) ::SendMessageW(window, BFFM_ENABLEOK, 0, 0);
  return 0;
}

LRESULT CSelectMethodDlg::OnBrowse(WORD, WORD, HWND, BOOL&) {
  const std::wstring title = LangString(kBrowseTitle);
  BROWSEINFOW info = {};
  info.hwndOwner = hwnd_;
  info.lpszTitle = title.c_str();
  info.ulFlags = BIF_RETURNONLYFSDIRS;
  info.lpfn = &CSelectMethodDlg::BrowseFolderCallback;
  // Null when the user cancels; then neither the page's text nor the run's folders change.
  std::unique_ptr<ITEMIDLIST, ShellMemoryFree> chosen(SHBrowseForFolderW(&info));
  wchar_t path[MAX_PATH] = {};
  if (chosen && SHGetPathFromIDListW(chosen.get(), path)) {
    folderText_ = WithTrailingSeparator(path);
    // The source and download folders get the same text as the edit, so what the page shows is
    // what the run uses. The source mode is not touched here.
    CopyToField(g_UpdateData.szLocalPath, WithTrailingSeparator(folderText_).c_str());
    SetDownloadFolder(g_UpdateData.szLocalPath);
    UpdateData(false);
  }
  UpdateMethodControls();
  return 0;
}

void CSelectMethodDlg::UpdateMethodControls() {
  UpdateData(true);
  const bool local = method_ == 1;
  if (HWND edit = GetDlgItem(kFolderEdit)) ::EnableWindow(edit, local ? TRUE : FALSE);
  if (browse_.IsWindow()) ::EnableWindow(browse_, local ? TRUE : FALSE);
  if (CUpdateDlg* frame = CUpdateDlg::Of(this)) {
    // Internet needs no folder. A local source needs a text that names an existing path, and an
    // empty text is turned down before the file system is asked.
    const bool next = !local || (!folderText_.empty() && GetFileAttributesW(folderText_.c_str()) !=
                                                             INVALID_FILE_ATTRIBUTES);
    frame->EnableButton(IDC_NEXT_BTN, next);
  }
  UpdateData(false);
}

LRESULT CSelectMethodDlg::OnPaint(UINT, WPARAM, LPARAM, BOOL&) {
  PaintPage(this, kTitle);
  return 0;
}
