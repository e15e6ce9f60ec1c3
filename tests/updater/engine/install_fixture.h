// A run ready for the install step and the outside components: private download,
// install and System folders, an open log whose texts carry their arguments, seams
// without real waits, the doubles' journal and script, and the pending replacements
// read back (and put back as they were) from PendingFileRenameOperations.
#pragma once
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <utility>
#include <vector>

#include "registry_fixture.h"
#include "temp_folder.h"
#include "core_fixture.h"
#include "pending_renames.h"

struct UpdateItem;

namespace install_test {

class InstallRun : public ::testing::Test {
 public:
  // Pauses asked for between copy attempts.
  static std::vector<DWORD> sleeps_;

 protected:
  InstallRun();
  ~InstallRun() override;
  void SetUp() override;
  void TearDown() override;

  // A verified (state 3), outdated program item whose downloaded copy holds `bytes`;
  // its target is {install}{fn}. Linked at the head of the run's list.
  UpdateItem* AddItem(const std::wstring& fn, const std::string& bytes);
  std::wstring Target(const std::wstring& fn) const { return inst_ / fn; }

  // Log lines written so far ("T<id> <FN> <target>").
  std::vector<std::wstring> Log() const;
  bool LogHas(const std::wstring& line) const;
  // Journal lines of the doubles so far.
  std::vector<std::wstring> Journal() const;
  // Copies a double from the test programs' folder into the install folder.
  void InstallDouble(const wchar_t* built, const wchar_t* installedAs) const;
  // Writes the doubles' script.
  void Script(const std::wstring& text) const;

  core_test::TempFolder dl_, inst_, sys_, work_;
  std::wstring log_, journal_, script_;
  testsupport::SavedRegValue pending_;
};

}  // namespace install_test
