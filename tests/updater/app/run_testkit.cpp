/*
 * Sets up an update run from a release tree on disk and collects what its download worker reports.
 * LoadRelease fills the global item list and server map, Items and ItemNamed read that list, and
 * ReleaseBytes gives the bytes to compare a download with. RunWorker drives a DownloadRun on a
 * second thread while the calling thread handles messages, which is how reports reach
 * ReportWindow. Attach the run to the window before starting the worker, or its reports carry no
 * item. Item pointers should not be kept across another LoadRelease, which clears the list.
 */
#include "run_testkit.h"

#include <sstream>

#include "app_testkit.h"
#include "byte_files.h"
#include "index_walk.h"
#include "scoped_handle.h"
#include "update_data.h"
#include "update_item.h"
#include "vqlang.h"
#include "wizard_messages.h"

namespace run_test {

// RUN_TREES_DIR must be a string literal, as it is joined at compile time. With "/b/trees" and
// "basic" the result is "Z:\b\trees\basic\".
std::wstring TreeFolder(const std::wstring& tree) {
  std::wstring folder = L"Z:" RUN_TREES_DIR L"\\" + tree + L"\\";
  for (wchar_t& c : folder)
    if (c == L'/') c = L'\\';
  return folder;
}

std::wstring TreeServer(const std::wstring& tree) {
  return L"http://127.0.0.1:" + std::to_wstring(app_test::ServerPort()) + L"/" + tree + L"/";
}

std::string ReleaseBytes(const std::wstring& tree, const UpdateItem& item) {
  std::wstring path = TreeFolder(tree) + item.RP + item.FN;
  for (wchar_t& c : path)
    if (c == L'/') c = L'\\';
  return testsupport::ReadBytes(path);
}

void LoadRelease(const std::wstring& tree) {
  UpdateItemList& list = g_UpdateItemList;
  ClearUpdateItemList(&list);
  list.runActive = 1;
  SetFileTypeRows(&list, LangString(335), LangString(336), LangString(337));
  g_UpdateData.nSourceMode = SOURCE_INTERNET;
  LoadLocalIndexTree(TreeFolder(tree).c_str(), L"", L"", true);
  // emplace does not replace an existing entry, so without the clear the server of the previous
  // release would stay.
  g_UpdateData.mapServers.clear();
  g_UpdateData.mapServers.emplace(0, TreeServer(tree));
}

std::vector<UpdateItem*> Items() {
  std::vector<UpdateItem*> items;
  for (UpdateItem* item = g_UpdateItemList.head; item; item = item->next) items.push_back(item);
  return items;
}

UpdateItem* ItemNamed(const std::wstring& fileName) {
  for (UpdateItem* item : Items())
    if (fileName == item->FN) return item;
  return nullptr;
}

void ServerControl(const std::string& query) {
  app_test::ServerGet("/control?" + query);
}

std::vector<std::string> RequestsFor(const std::string& part) {
  std::vector<std::string> out;
  for (const std::string& line : app_test::ServerLog())
    if (line.find(part) != std::string::npos) out.push_back(line);
  return out;
}

std::wstring SmallDrive() {
  const std::string root = app_test::ServerGet("/drive");
  return std::wstring(root.begin(), root.end());
}

namespace {
const wchar_t kReportClass[] = L"RivloTestReports";
}

ReportWindow::ReportWindow() {
  WNDCLASSW wc = {};
  wc.lpfnWndProc = &ReportWindow::Proc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = kReportClass;
  // Fails for a second window in the same process, which does no harm: the class from the first
  // one is still registered with the same procedure.
  RegisterClassW(&wc);
  hwnd_ = CreateWindowExW(0, kReportClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance,
                          nullptr);
  // Messages sent during creation arrive before this is set; Proc then finds no object and leaves
  // them to DefWindowProcW.
  SetWindowLongPtrW(hwnd_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
}

ReportWindow::~ReportWindow() {
  if (hwnd_) DestroyWindow(hwnd_);
}

LRESULT CALLBACK ReportWindow::Proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  auto* self = reinterpret_cast<ReportWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (self && msg == WM_DOWNLOAD_PROGRESS) {
    ++self->progressMessages;
    return 0;
  }
  if (self && msg == WM_DOWNLOAD_ITEM_DONE) {
    UpdateItem* item = self->run_ ? self->run_->CurrentItem() : nullptr;
    self->reports.push_back(Report{msg, wp, lp, item});
    // Only reports with lParam 0 change the item, with wParam 0 as success; others are just
    // recorded.
    if (lp == 0) ApplyItemReport(item, wp == 0);
    return 0;
  }
  return DefWindowProcW(hwnd, msg, wp, lp);
}

bool Shoot(HWND window, const std::wstring& name, bool pump) {
  if (pump) app_test::Pump(150);
  RedrawWindow(window, nullptr, nullptr,
               RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW | RDW_ALLCHILDREN | RDW_FRAME);
  // Wine hands what was drawn to the X server from its message loop: without another
  // turn of it the screen can still show a half-drawn window.
  GdiFlush();
  if (pump) app_test::Pump(100);
  return app_test::SaveScreenshot(window, name);
}

// On a timeout the thread goes on, since closing its handle does not end it, so `run` must outlive
// it.
bool RunWorker(DownloadRun* run, DWORD ms) {
  platform::ScopedKernelHandle thread(
      CreateThread(nullptr, 0, &DownloadRun::ThreadProc, run, 0, nullptr));
  if (!thread) return false;
  HANDLE h = thread.get();
  bool ended = false;
  app_test::PumpUntil([h, &ended] { return ended = WaitForSingleObject(h, 0) == WAIT_OBJECT_0; },
                      ms);
  // The final report is posted: let it arrive.
  app_test::Pump(20);
  return ended;
}

}  // namespace run_test
