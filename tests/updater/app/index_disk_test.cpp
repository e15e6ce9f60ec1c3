// The index page on a full disk: the download folder lies on the release server's small
// drive, filled up beforehand, so that writing an index file fails as on a full disk. A
// silent run asks nothing; an interactive one asks until the user gives up.
#include <gtest/gtest.h>

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "app_testkit.h"
#include "files.h"
#include "run_testkit.h"
#include "scoped_handle.h"
#include "update_app.h"
#include "suite_paths.h"
#include "update_data.h"
#include "update_dlg.h"
#include "vqlang.h"

using app_test::HasLine;
using app_test::Logged;
using app_test::PumpUntil;

namespace {

class IndexDiskFull : public app_test::WizardTest {
 protected:
  void SetUp() override {
    WizardTest::SetUp();
    drive_ = run_test::SmallDrive();
    if (drive_.empty()) GTEST_SKIP() << "no small drive (mounting needs root)";
    folder_ = drive_ + L"VUpdate\\";
    ASSERT_TRUE(CreateDirectoryPath(folder_.c_str()));
    ASSERT_TRUE(FillDrive());
    CopyToField(g_szDownloadDir, MAX_PATH, folder_.c_str());
    install_->WriteServerList(L"[update]\r\nname=Loopback\r\nc=1\r\nserver0=" +
                              run_test::TreeServer(L"basic") + L"\r\nfiletype0=0\r\n");
    LoadServers();
  }
  void TearDown() override {
    if (frame_ && frame_->IsWindow()) frame_->DestroyWindow();
    frame_.reset();
    if (!drive_.empty()) {
      // The drive is shared with the download tests: it is left empty.
      for (const wchar_t* name : {L"index.dat", L"index.txt"})
        DeleteFileW((folder_ + name).c_str());
      RemoveDirectoryW(folder_.c_str());
      DeleteFileW((drive_ + L"filler.bin").c_str());
    }
    g_UpdateData.bAutoRun = 0;
    WizardTest::TearDown();
  }
  // Takes every byte the drive has left.
  bool FillDrive() {
    platform::ScopedKernelHandle file(CreateFileW((drive_ + L"filler.bin").c_str(), GENERIC_WRITE,
                                                  0, nullptr, CREATE_ALWAYS, 0, nullptr));
    if (!file) return false;
    std::vector<char> block(4096, 'f');
    for (DWORD size = 4096; size > 0; size /= 2) {
      DWORD written = 0;
      while (WriteFile(file.get(), block.data(), size, &written, nullptr) && written == size) {
      }
    }
    return true;
  }
  // Opens the wizard on the index page and waits for it to close.
  bool RunWizard(bool silent) {
    g_UpdateData.bAutoRun = silent ? 1 : 0;
    g_UpdateData.bAutoMode = 0;
    frame_ = std::make_unique<CUpdateDlg>();
    if (!frame_->Create(nullptr)) return false;
    return PumpUntil([&] { return !frame_->IsWindow(); }, 30000);
  }

  std::wstring drive_, folder_;
  std::unique_ptr<CUpdateDlg> frame_;
};

TEST_F(IndexDiskFull, ASilentRunAsksNothingAndEndsWithTheDiskFullText) {
  ASSERT_TRUE(RunWizard(true));
  EXPECT_TRUE(calls_.boxes.empty());
  const auto log = app_test::LogLines(*install_);
  EXPECT_TRUE(HasLine(log, Logged(197)));  // the question's text, logged though not asked
  EXPECT_TRUE(HasLine(log, Logged(95)));
  EXPECT_FALSE(HasLine(log, Logged(32885)));
  EXPECT_EQ(g_UpdateData.bDownloadFailed, 1);
  EXPECT_EQ(GetUpdateApp().LastDownloadError(), 1);
  EXPECT_EQ(calls_.hotFix, 1);
}

TEST_F(IndexDiskFull, AnInteractiveRunAsksUntilTheUserGivesUp) {
  const std::vector<int> cases[] = {{IDNO}, {IDYES, IDNO}};
  for (const auto& answers : cases) {
    calls_.boxes.clear();
    calls_.hotFix = 0;
    g_UpdateData.bDownloadFailed = 0;
    GetUpdateApp().SetLastDownloadError(0);
    size_t asked = 0;
    calls_.boxAnswer = [&](const app_test::Box& box) {
      return box.text == LangString(197) ? answers[asked++] : IDOK;
    };
    ASSERT_TRUE(RunWizard(false)) << answers.size();
    // Each answer's question, then the box that ends the run.
    ASSERT_EQ(calls_.boxes.size(), answers.size() + 1);
    for (size_t i = 0; i < answers.size(); ++i) {
      EXPECT_EQ(calls_.boxes[i].text, LangString(197));
      EXPECT_EQ(calls_.boxes[i].caption, L"Solvanta Antivirus Update");
      EXPECT_EQ(calls_.boxes[i].type, static_cast<UINT>(MB_YESNO | MB_ICONERROR));
    }
    EXPECT_EQ(calls_.boxes.back().text, LangString(95));
    EXPECT_EQ(g_UpdateData.bDownloadFailed, 1);
    EXPECT_EQ(GetUpdateApp().LastDownloadError(), 1);
    EXPECT_EQ(calls_.hotFix, 1);
  }
}

}  // namespace
