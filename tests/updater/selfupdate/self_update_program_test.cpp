// RivloSelf's logic with its waits, box, starts and delayed moves recorded: lists with
// missing or extra keys, long parameters, quoting, folders in the way, a target held
// open for longer than the copy retries, and the box's texts.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core_fixture.h"
#include "scoped_handle.h"
#include "self_update_program.h"

using core_test::Bytes;
using core_test::ReadBytes;
using core_test::TempFolder;
using core_test::WriteBytes;
using core_test::WriteIniUtf16;

namespace {

// Holds what the hooks were asked to do, in call order. startResult goes the other way: a test
// sets it to choose what the start hook answers.
struct Recorded {
  std::vector<DWORD> sleeps;
  std::vector<std::wstring> boxes;  // "title|text"
  std::vector<std::wstring> starts;
  std::vector<std::wstring> moves;  // "from|to|flags"
  bool startResult = true;
};
Recorded g_rec;

// Has the parameters of MoveFileExW. It reports success without moving anything, so the file meant
// for the delayed move stays where a test can read it.
BOOL WINAPI RecordMove(const wchar_t* from, const wchar_t* to, DWORD flags) {
  g_rec.moves.push_back(std::wstring(from) + L"|" + to + L"|" + std::to_wstring(flags));
  return TRUE;
}

// The entries go by position: wait, box, start, move. The lambdas capture nothing and so reach the
// record through the global g_rec. The box hook receives the text first, but the record puts the
// title first.
const SelfUpdateHooks kRecording = {
    [](DWORD ms) { g_rec.sleeps.push_back(ms); },
    [](const wchar_t* text, const wchar_t* title) {
      g_rec.boxes.push_back(std::wstring(title) + L"|" + text);
    },
    [](wchar_t* commandLine) {
      g_rec.starts.push_back(commandLine);
      return g_rec.startResult;
    },
    RecordMove,
};

// The flags are 1 and 4, so a recorded move ends in "|5".
const DWORD kDelayedReplace = MOVEFILE_REPLACE_EXISTING | MOVEFILE_DELAY_UNTIL_REBOOT;

}  // namespace

// The file copies are real and happen inside dir_; waits, boxes, starts and delayed moves go to
// g_rec instead.
class SelfUpdateProgram : public ::testing::Test {
 protected:
  SelfUpdateProgram() : dir_(L"rself") {}
  // g_rec is global and would otherwise still hold the calls of the previous test.
  void SetUp() override { g_rec = Recorded(); }
  // Returns the helper's result code, which the tests compare with the kSelfUpdate constants. The
  // list is written as UTF-16, so paths and texts of any script survive.
  int Run(const std::wstring& listText) {
    const std::wstring list = dir_ / L"Update.inf";
    EXPECT_TRUE(WriteIniUtf16(list, listText));
    return RunSelfUpdate(list.c_str(), kRecording);
  }
  // The "src_" prefix keeps a source apart from targets in the same folder: Src(L"a", ...) writes
  // src_a.
  std::wstring Src(const std::wstring& name, const std::string& bytes) {
    WriteBytes(dir_ / (L"src_" + name), bytes);
    return dir_ / (L"src_" + name);
  }
  TempFolder dir_;
};

TEST_F(SelfUpdateProgram, EveryPairCopiedRestartsTheUpdaterWithItsSwitches) {
  const std::wstring a = Src(L"a", Bytes(100, 1)), b = Src(L"b", Bytes(200, 2));
  const std::wstring program = dir_ / L"my install\\Rivlox.exe";
  // Neither t nor t\deep exists yet, so the copy has to create the missing folders, including two
  // levels at once for b.dll.
  EXPECT_EQ(Run(L"[UpdateSelf]\r\nSrcFile0=" + a + L"\r\nDesFile0=" + (dir_ / L"t\\a.dll") +
                L"\r\nSrcFile1=" + b + L"\r\nDesFile1=" + (dir_ / L"t\\deep\\b.dll") +
                L"\r\nParameter=/CONTINUE /AutoRun\r\nFullPathName=" + program + L"\r\n"),
            kSelfUpdateRestarted);
  EXPECT_EQ(ReadBytes(dir_ / L"t\\a.dll"), Bytes(100, 1));
  EXPECT_EQ(ReadBytes(dir_ / L"t\\deep\\b.dll"), Bytes(200, 2));
  // Quoted: the folder holds a blank.
  EXPECT_EQ(g_rec.starts, std::vector<std::wstring>{L"\"" + program + L"\" /CONTINUE /AutoRun"});
  // A wait happens only after a failed copy, so an empty record means both copies worked at the
  // first try.
  EXPECT_TRUE(g_rec.sleeps.empty());
  EXPECT_TRUE(g_rec.boxes.empty());
}

// Pairs are read from index 0 upwards until a key is missing. The first case copies pair 0 and
// stops at SrcFile1, which has no target; the second has no pair 0, so its complete pair 1 is not
// reached. A missing Parameter becomes /CONTINUE and a missing FullPathName an empty quoted name.
TEST_F(SelfUpdateProgram, MissingKeysEndTheListOrTakeTheirDefaults) {
  const std::wstring a = Src(L"a", "A"), b = Src(L"b", "B");
  const struct {
    const wchar_t* what;
    std::wstring list;
    std::vector<std::wstring> copied;
    std::wstring start;
  } cases[] = {
      {L"a source without target ends the list",
       L"[UpdateSelf]\r\nSrcFile0=" + a + L"\r\nDesFile0=" + (dir_ / L"o1") + L"\r\nSrcFile1=" + b +
           L"\r\nFullPathName=X:\\u.exe\r\n",
       {L"o1"},
       L"\"X:\\u.exe\" /CONTINUE"},
      {L"a gap ends the list",
       L"[UpdateSelf]\r\nSrcFile1=" + a + L"\r\nDesFile1=" + (dir_ / L"o2") + L"\r\n",
       {},
       L"\"\" /CONTINUE"},
      {L"an empty list starts an empty program name", L"", {}, L"\"\" /CONTINUE"},
  };
  for (const auto& c : cases) {
    // The cases share one folder, so an o1 copied by the first case would look like a copy made by
    // the next.
    for (const auto& name : {L"o1", L"o2"}) DeleteFileW((dir_ / name).c_str());
    g_rec = Recorded();
    // Has to follow the reset above, which sets startResult back to true.
    g_rec.startResult = false;  // "" cannot be started: the helper just ends
    EXPECT_EQ(Run(c.list), kSelfUpdateStartFailed) << c.what;
    // Goes through both names, not just the expected ones, so a copy that should not have happened
    // is caught as well.
    for (const auto& name : {L"o1", L"o2"}) {
      const bool want = std::find(c.copied.begin(), c.copied.end(), name) != c.copied.end();
      EXPECT_EQ(core_test::Exists(dir_ / name), want) << c.what << " " << name;
    }
    EXPECT_EQ(g_rec.starts, std::vector<std::wstring>{c.start}) << c.what;
    EXPECT_TRUE(g_rec.boxes.empty()) << c.what;
  }
}

TEST_F(SelfUpdateProgram, ALongParameterReachesTheUpdaterWhole) {
  // "/CONTINUE " and 779 characters of arguments, the most the updater keeps.
  std::wstring arguments = L"/AutoRun ";
  while (arguments.size() < 779) arguments += L"x";
  // The parameter is 10 + 779 = 789 characters long. With the quoted program name and a blank, 11
  // more, the whole command line comes to 800.
  const std::wstring parameter = L"/CONTINUE " + arguments;
  EXPECT_EQ(Run(L"[UpdateSelf]\r\nParameter=" + parameter + L"\r\nFullPathName=X:\\u.exe\r\n"),
            kSelfUpdateRestarted);
  ASSERT_EQ(g_rec.starts.size(), 1u);
  EXPECT_EQ(g_rec.starts[0], L"\"X:\\u.exe\" " + parameter);
}

TEST_F(SelfUpdateProgram, APlainFileWhereAFolderIsNeededMakesWay) {
  const std::wstring a = Src(L"a", "new");
  // The target needs a folder with the name this file already has, so the file must be removed
  // before the folder can be created.
  WriteBytes(dir_ / L"blocked", "a file, not a folder");
  EXPECT_EQ(Run(L"[UpdateSelf]\r\nSrcFile0=" + a + L"\r\nDesFile0=" + (dir_ / L"blocked\\a.dll") +
                L"\r\nFullPathName=X:\\u.exe\r\n"),
            kSelfUpdateRestarted);
  EXPECT_EQ(ReadBytes(dir_ / L"blocked\\a.dll"), "new");
}

TEST_F(SelfUpdateProgram, ATargetHeldOpenWaitsForTheNextStartAndStopsTheRestart) {
  const std::wstring a = Src(L"a", "new a"), b = Src(L"b", "new b");
  const std::wstring held = dir_ / L"held.dll";
  WriteBytes(held, "old");
  // Share mode 0 shuts out every other open of the file, so each copy onto it fails for as long as
  // the handle lives.
  platform::ScopedKernelHandle h(
      CreateFileW(held.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
  ASSERT_TRUE(h);
  EXPECT_EQ(Run(L"[UpdateSelf]\r\nSrcFile0=" + a + L"\r\nDesFile0=" + held + L"\r\nSrcFile1=" + b +
                L"\r\nDesFile1=" + (dir_ / L"free.dll") + L"\r\nFullPathName=X:\\u.exe\r\n"),
            kSelfUpdateIncomplete);
  h.reset();
  // Five waits of 1000 ms, recorded and not slept. The parentheses matter: braces would make a
  // vector of the two values 5 and 1000.
  EXPECT_EQ(g_rec.sleeps, std::vector<DWORD>(5, 1000));
  // When the retries run out, the new content is stored beside the target under the suffix _VD,
  // and a replace at the next system start is requested for it.
  EXPECT_EQ(ReadBytes(held + L"_VD"), "new a");
  EXPECT_EQ(g_rec.moves, std::vector<std::wstring>{held + L"_VD|" + held + L"|" +
                                                   std::to_wstring(kDelayedReplace)});
  EXPECT_EQ(ReadBytes(dir_ / L"free.dll"), "new b");  // the other pair still goes through
  // held.dll still has its old content, so a restart now would run the program with a mix of old
  // and new files. The box is shown instead.
  EXPECT_TRUE(g_rec.starts.empty());
  EXPECT_EQ(g_rec.boxes, std::vector<std::wstring>{std::wstring(kSelfUpdateDefaultTitle) + L"|" +
                                                   kSelfUpdateDefaultMessage});
}

// The previous test's list has no UpdateSelfMessage section and gets the default texts; here both
// keys are present and replace title and message.
TEST_F(SelfUpdateProgram, TheBoxTakesTheListsTextsWhenItHasThem) {
  const std::wstring target = dir_ / L"sub";
  CreateDirectoryW(target.c_str(), nullptr);  // a folder cannot be overwritten by a copy
  EXPECT_EQ(
      Run(L"[UpdateSelf]\r\nSrcFile0=" + Src(L"a", "x") + L"\r\nDesFile0=" + target +
          L"\r\n[UpdateSelfMessage]\r\nUpdateSelfErrorTitle=标题\r\nUpdateSelfError=请重启\r\n"),
      kSelfUpdateIncomplete);
  EXPECT_EQ(g_rec.boxes, std::vector<std::wstring>{L"标题|请重启"});
}

TEST(SelfUpdateListFile, LiesBesideTheProgram) {
  wchar_t list[MAX_PATH + 16];
  ASSERT_TRUE(ListFileBesideProgram(list, MAX_PATH + 16));
  EXPECT_EQ(std::wstring(list), core_test::ProgramFolder() + L"Update.inf");
  // "Update.inf" alone has 10 characters, so no folder is short enough for the path to fit into 8.
  // The function has to report this and not hand back a cut path.
  wchar_t small[8];
  EXPECT_FALSE(ListFileBesideProgram(small, 8));
}
