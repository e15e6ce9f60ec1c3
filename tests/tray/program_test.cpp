// nwaltray.exe as a program of its own beside the service double: the road of one
// network-access prompt over the pipe, bad input from the service refused while the tray
// keeps serving, DoQuit, a second start, the start statistic, the crash reporter loaded
// only from the program's folder, and the start without a skin or without a prompt
// dialog in it.
#include <gtest/gtest.h>

#include <windows.h>
#include <shellapi.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "byte_files.h"
#include "module_folder.h"
#include "stats_testkit.h"
#include "text.h"
#include "temp_folder.h"
#include "tray_testkit.h"
#include "tray_wire.h"

using namespace traytest;

namespace {

// Builds the request that two tests send as it is and then reuse as the expected answer by setting
// choice and forever. The third value of a Module is its state: chat.exe has 1, voice.dll 0 and
// inject.dll 8. The 8 decides the reason stored with the answer, so changing it changes the
// statistics row checked in the first test.
AppRequest RoadRequest() {
  AppRequest r;
  r.access.protocol = 1;
  r.access.processId = 3131;
  r.main = Module{L"C:\\Program Files\\Chat\\chat.exe", L"svc", 1, 0x20000, 0x40000};
  r.modules = {Module{L"C:\\Program Files\\Chat\\voice.dll", L"", 0, 0x10000, 0x10000},
               Module{L"C:\\Windows\\inject.dll", L"", 8, 0x30000, 0x20000}};
  return r;
}

// Whether the shell holds an icon of this window and id: a change of nothing is
// accepted only for an icon it knows.
bool ShellHasIcon(HWND owner, UINT id) {
  // The zeroed structure leaves uFlags at 0, so NIM_MODIFY names no field to change and the probe
  // leaves the icon as it was.
  NOTIFYICONDATAW data = {};
  data.cbSize = NOTIFYICONDATAW_V2_SIZE;
  data.hWnd = owner;
  data.uID = id;
  return Shell_NotifyIconW(NIM_MODIFY, &data) != FALSE;
}

// The visible dialog whose caption is `caption`, among the tray's.
HWND DialogCaptioned(const std::vector<HWND>& dialogs, const wchar_t* caption) {
  // The first match wins, and an empty list gives nullptr. The buffer holds 63 characters and the
  // terminator, so a longer caption would be cut and could not match.
  for (HWND d : dialogs) {
    wchar_t text[64] = L"";
    GetWindowTextW(d, text, 64);
    if (wcscmp(text, caption) == 0) return d;
  }
  return nullptr;
}

class Program : public ::testing::Test {
 protected:
  void SetUp() override {
    // Database and settings are reset before the tray starts, so the row counts in the tests cover
    // this test's own answers and starts. If the service double fails to start, gtest skips the
    // test body but still runs TearDown.
    statstest::RemoveDatabase();
    statstest::SetStatcad(false);
    statstest::WriteSettings(statstest::Settings());
    ASSERT_TRUE(service_.Start());
  }
  void TearDown() override {
    // Wait(0) is a poll: STILL_ACTIVE means that the test left the tray running, for instance
    // after a failed ASSERT. The tray is asked to quit while the service double is still there,
    // and the double is stopped afterwards.
    if (tray_.Wait(0) == STILL_ACTIVE) {
      tray_.CallDoQuit();
      tray_.Wait(10000);
    }
    service_.Stop();
    statstest::RemoveSettings();
  }
  // Returns once the tray has registered with the service and its own pipe answers, so a test can
  // send a notification or call DoQuit right away. A failed ASSERT in here leaves this helper, not
  // the calling test.
  void StartTray(const std::wstring& arguments = L"") {
    ASSERT_TRUE(tray_.Start(arguments));
    ASSERT_TRUE(service_.WaitAdvised()) << "the tray never registered with the service";
    ASSERT_TRUE(tray_.WaitForPipe());
  }
  // Queues a notification and waits until the tray has handled it.
  void Send(uint32_t type, int32_t id, const Bytes& payload) {
    // A sequence of 0 means that the notification was not queued. Waiting for the delivery of this
    // very sequence lets callers check the effect at once, such as a window that must be gone
    // after a withdrawal.
    uint32_t sequence = service_.Notify(type, id, payload);
    ASSERT_NE(sequence, 0u);
    ASSERT_TRUE(service_.WaitDelivered(sequence)) << "type " << type << " id " << id;
  }
  // Gives nullptr unless exactly one dialog is up, so a stray second dialog fails the caller's
  // check just as a missing one does.
  HWND Prompt() {
    std::vector<HWND> dialogs = tray_.WaitForDialogs(1);
    return dialogs.size() == 1 ? dialogs[0] : nullptr;
  }

  // Members are built in the order of declaration and destroyed in reverse. The variable naming
  // the service pipe is therefore in place before a tray process can start and inherit it, and it
  // outlasts both objects below.
  ScopedEnvironment link_{kServiceLinkVariable, ServicePipe().c_str()};
  ServiceDouble service_;
  TrayProcess tray_;
};

}  // namespace

TEST_F(Program, TheRoadOfOneNetworkAccessPrompt) {
  StartTray();
  HWND center = tray_.MainWindow();
  ASSERT_TRUE(center);
  // Both checks use the same window. The unknown id 4097 must be refused, which shows that the
  // probe can fail and that the success for 4096 means something.
  EXPECT_TRUE(ShellHasIcon(center, 4096)) << "no icon in the notification area";
  EXPECT_FALSE(ShellHasIcon(center, 4097));
  AppRequest r = RoadRequest();
  Send(1, 100, Request(r));
  EXPECT_EQ(service_.LastNotifyResult(), 0);

  HWND prompt = Prompt();
  ASSERT_TRUE(prompt);
  wchar_t caption[64] = L"";
  GetWindowTextW(prompt, caption, 64);
  EXPECT_STREQ(caption, L"岚石铁闸 - 网络访问提示");
  EXPECT_TRUE(GetWindowLongW(prompt, GWL_EXSTYLE) & WS_EX_TOPMOST);
  EXPECT_EQ(ChildrenOfClass(prompt, L"StripWnd").size(), 1u);
  EXPECT_EQ(ChildrenOfClass(prompt, L"NWAL_POP_HEADER").size(), 1u);

  // Allow with the remember box as it came (set).
  HWND allow = GetDlgItem(prompt, 1000);
  ASSERT_TRUE(allow);
  // The message crosses to the tray's process and returns when the button has handled the click.
  // The reply still travels over the pipe, hence the wait on the next line.
  SendMessageW(allow, BM_CLICK, 0, 0);
  std::vector<ServiceReply> replies = service_.WaitReplies(1);
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(replies[0].id, 100);
  EXPECT_FALSE(replies[0].isNull);
  // The request becomes the expected answer: choice 1 for allow, forever 1 because the box was
  // left set. Comparing all the bytes also proves that paths, states and actions come back
  // unchanged.
  r.choice = 1;
  r.forever = 1;
  EXPECT_EQ(replies[0].bytes, r.Object());
  EXPECT_TRUE(tray_.WaitForDialogs(0).empty());

  statstest::Rows rows =
      statstest::Query("SELECT popup, reason, choose, forever, type FROM PopupChoiceTable");
  // The size is asserted before rows[0] is used, since an empty result would make the index
  // invalid.
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0][L"reason"], L"2");  // inject.dll has state 8
  EXPECT_EQ(rows[0][L"choose"], L"1");
  EXPECT_EQ(rows[0][L"forever"], L"1");

  // A withdrawal closes a prompt nobody answered.
  Send(1, 101, Request(RoadRequest()));
  HWND second = Prompt();
  ASSERT_TRUE(second);
  // Type 16 withdraws the prompt with the same id and needs no payload. Send returns after the
  // tray has handled it, so the window can be checked without a further wait.
  Send(16, 101, Bytes());
  EXPECT_FALSE(IsWindow(second));
  // An answer that must not come cannot be waited for, so a wrong one gets 100 ms to arrive. The
  // count of 1 is the earlier reply to id 100.
  Sleep(100);
  EXPECT_EQ(service_.Replies().size(), 1u);

  // DoQuit returning 0 is not yet the end of the process. The wait for exit code 0 shows that the
  // tray also shut down in order.
  EXPECT_EQ(tray_.CallDoQuit(), 0);
  EXPECT_EQ(tray_.Wait(15000), 0u);
}

TEST_F(Program, BadInputIsRefusedAndTheTrayKeepsServing) {
  StartTray();
  AppRequest good = RoadRequest();
  Bytes request = Request(good);
  // Nine bytes are missing at the end, so the front of the request is intact and reading fails
  // near the last module.
  Bytes cut(request.begin(), request.end() - 9);
  AppRequest alone = good;
  alone.modules.clear();  // the module count is then the last field
  Bytes manyModules = Request(alone);
  uint32_t count = 0xFFFFFFFF;
  // The last four bytes now claim 4294967295 modules while nothing follows them. The count has to
  // be refused by itself, before anything is read or reserved for it.
  std::memcpy(manyModules.data() + manyModules.size() - 4, &count, 4);
  Bytes longPath = request;
  uint32_t length = 0x7FFFFFFF;
  // Overwrites the four bytes at offset 8 + 8 + 1240 = 1256 with a length of 2147483647, far more
  // than the payload holds. The offset depends on the layout of the request: a change to the
  // fields before it must be followed here, or the test damages something else.
  std::memcpy(longPath.data() + 8 + 8 + 1240, &length, 4);
  Bytes huge(3 << 20, 0xEE);
  // Both numbers are little-endian: bytes 0 to 3 read as 8 and bytes 4 to 7 as 1. After this
  // believable start come 0xEE bytes up to the full 3145728, so size and content are tested
  // together.
  huge[0] = 8, huge[1] = huge[2] = huge[3] = 0;
  huge[4] = 1, huge[5] = huge[6] = huge[7] = 0;
  rpctest::WireWriter virusCut;
  virusCut.U32(5).Str(u"x");

  struct Case {
    uint32_t type;
    int32_t id;
    Bytes payload;
    // True where the tray must send a null reply. In this table that is type 1 with at least one
    // byte of payload, ids 201 to 209. The types 2, 16, 1000, 0 and 0xFFFFFFFF get no reply, even
    // where 214 to 216 carry a well-formed request.
    bool answeredEmpty;
  } cases[] = {
      {1, 200, Bytes(), false},  // no payload: nothing to answer
      {1, 201, Bytes(1, 1), true},  {1, 202, Bytes(4, 1), true},
      {1, 203, Bytes(7, 1), true},  {1, 204, Envelope(1), true},
      {1, 205, cut, true},          {1, 206, manyModules, true},
      {1, 207, longPath, true},     {1, 208, Envelope(77, Bytes(64, 0x55)), true},
      {1, 209, huge, true},         {2, 210, Envelope(4, virusCut.bytes), false},
      {2, 211, Bytes(3, 9), false}, {2, 212, Envelope(5, Bytes(2, 0)), false},
      {16, 213, Bytes(), false},    {1000, 214, request, false},
      {0, 215, request, false},     {0xFFFFFFFF, 216, request, false},
  };
  // Each case is handled before the next is sent, so the replies arrive in table order and can be
  // compared by position below. The process check afterwards tells a refusal from a crash.
  for (const Case& c : cases) Send(c.type, c.id, c.payload);
  ASSERT_EQ(tray_.Wait(0), DWORD(STILL_ACTIVE));

  std::vector<int32_t> expected;
  for (const Case& c : cases)
    if (c.answeredEmpty) expected.push_back(c.id);
  // Nine replies are expected. The ids received go into the failure text, so a missing or
  // additional answer can be named.
  std::vector<ServiceReply> replies = service_.WaitReplies(expected.size());
  std::wstring got;
  for (const ServiceReply& r : replies) got += std::to_wstring(r.id) + L" ";
  ASSERT_EQ(replies.size(), expected.size()) << "answered: " << WideToUtf8(got);
  for (size_t i = 0; i < replies.size(); ++i) {
    EXPECT_EQ(replies[i].id, expected[i]);
    EXPECT_TRUE(replies[i].isNull) << replies[i].id;
    EXPECT_TRUE(replies[i].bytes.empty());
  }
  EXPECT_TRUE(tray_.Dialogs().empty());

  // Still serving: a good request gets its prompt and its answer.
  Send(1, 300, request);
  HWND prompt = Prompt();
  ASSERT_TRUE(prompt);
  // 1001 is the deny button, so the answer carries choice 2. The remember box was not touched and
  // still gives forever 1.
  SendMessageW(GetDlgItem(prompt, 1001), BM_CLICK, 0, 0);
  replies = service_.WaitReplies(expected.size() + 1);
  // The exact count also catches a late reply to one of the bad cases, which the first wait could
  // have missed.
  ASSERT_EQ(replies.size(), expected.size() + 1);
  EXPECT_EQ(replies.back().id, 300);
  good.choice = 2;
  good.forever = 1;
  EXPECT_EQ(replies.back().bytes, good.Object());
  EXPECT_EQ(tray_.CallDoQuit(), 0);
  EXPECT_EQ(tray_.Wait(15000), 0u);
}

TEST_F(Program, DoQuitEndsTheTrayAndNothingElse) {
  // The firewall starts switched on, so a tray that switched it off would leave a
  // SetEnableFireWall entry in the record searched at the end.
  ASSERT_TRUE(service_.Set("EnableFireWall=1"));
  // The unique name goes both to the child, which signals it, and to Start, which waits for it.
  // The main window double is thus running before the tray is.
  std::wstring ready = rpctest::UniqueName(L"tray-program-nwalfrm");
  rpctest::ChildProcess nwalfrm;
  ASSERT_TRUE(nwalfrm.Start(L"rpc_nwalfrm_double.exe", L"--ready " + ready, ready));
  StartTray();
  EXPECT_EQ(tray_.CallDoQuit(), 0);
  // The tray's end comes first: a request to quit would have been sent by then, and the 300 ms
  // below give the other program time to act on it.
  EXPECT_EQ(tray_.Wait(15000), 0u);
  EXPECT_EQ(nwalfrm.Wait(300), DWORD(STILL_ACTIVE));  // not asked to quit
  EXPECT_EQ(service_.Record().find("SetEnableFireWall"), std::string::npos);
}

TEST_F(Program, ExitAsksFirstAndLeavingWithTheBoxSwitchesTheFirewallOff) {
  ASSERT_TRUE(service_.Set("EnableFireWall=1"));
  std::wstring ready = rpctest::UniqueName(L"tray-program-nwalfrm");
  rpctest::ChildProcess nwalfrm;
  ASSERT_TRUE(nwalfrm.Start(L"rpc_nwalfrm_double.exe", L"--ready " + ready, ready));
  StartTray();
  HWND center = tray_.MainWindow();
  ASSERT_TRUE(center);

  // Staying first: the tray, its icon and the firewall stay.
  PostMessageW(center, WM_COMMAND, 105, 0);
  HWND quit = DialogCaptioned(tray_.WaitForDialogs(1), L"退出岚石铁闸");
  ASSERT_TRUE(quit) << "no quit dialog";
  SendMessageW(GetDlgItem(quit, 1002), BM_CLICK, 0, 0);
  EXPECT_TRUE(tray_.WaitForDialogs(0).empty());
  // Staying must not end the tray after a delay either, so it is watched for 300 ms before the
  // icon is checked.
  EXPECT_EQ(tray_.Wait(300), DWORD(STILL_ACTIVE));
  EXPECT_TRUE(ShellHasIcon(center, 4096));

  // Then leaving with the box set.
  PostMessageW(center, WM_COMMAND, 105, 0);
  quit = DialogCaptioned(tray_.WaitForDialogs(1), L"退出岚石铁闸");
  ASSERT_TRUE(quit);
  // The box is looked up by its caption, so a changed text in the skin has to be changed here too.
  // It starts clear, and the one click below sets it.
  HWND box = FindWindowExW(quit, nullptr, nullptr, L"同时关闭网络防护");
  ASSERT_TRUE(box);
  SendMessageW(box, BM_CLICK, 0, 0);
  SendMessageW(GetDlgItem(quit, 1001), BM_CLICK, 0, 0);
  EXPECT_EQ(tray_.Wait(15000), 0u);
  // The record is read after the tray has ended, so the call cannot still be on its way. DoQuit
  // makes neither this call nor the one that ends the main window program.
  EXPECT_NE(service_.Record().find("SetEnableFireWallBOOL|-1|00000000"), std::string::npos)
      << service_.Record();
  EXPECT_EQ(nwalfrm.Wait(5000), 0u) << "the main window program was not asked to quit";
}

TEST_F(Program, ASecondStartEndsAtOnceAndLeavesTheFirstAlone) {
  testsupport::TempFolder temp(L"tray_second");
  std::wstring journal = temp.path() + L"dump.txt";
  // Set before the first start, so both tray processes inherit it and the double of the crash
  // reporter writes both starts into one journal.
  ScopedEnvironment log(L"NWAL_DOUBLE_LOG", journal.c_str());
  StartTray(L"-autorun");
  TrayProcess second;
  ASSERT_TRUE(second.Start());
  // Exit code 0 means that finding another tray is an ordinary end, not an error. The first tray
  // is polled after the second has gone, so any harm done by the second start would show.
  EXPECT_EQ(second.Wait(15000), 0u);
  EXPECT_EQ(tray_.Wait(0), DWORD(STILL_ACTIVE));
  EXPECT_EQ(tray_.CallDoQuit(), 0);
  EXPECT_EQ(tray_.Wait(15000), 0u);

  // Read after both processes have ended, so a row from either would be counted. The values 2 and
  // 1 belong to the start with -autorun.
  statstest::Rows rows = statstest::Query("SELECT nwstart, type FROM TrayStartTable");
  ASSERT_EQ(rows.size(), 1u);  // the second start stored nothing
  EXPECT_EQ(rows[0][L"nwstart"], L"2");
  EXPECT_EQ(rows[0][L"type"], L"1");
  // Both starts hooked the crash reporter beside the program.
  std::vector<std::wstring> lines = ReadLines(journal);
  std::wstring url = L"SetPostServerAddress http://localhost/pagetracer/nwal20/dump/__utm.gif";
  // Lines are counted and not compared by position, as two processes write to the same journal.
  EXPECT_EQ(std::count(lines.begin(), lines.end(), url), 2);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), L"OpenSolvantaDump"), 2);
}

// --- copies of the program in folders of their own ---------------------------------------------

namespace {

// The skin is decoded from UTF-8 so that it can be searched with wide names; CopyWithoutDialog
// encodes it again when it writes the changed copy.
std::wstring ReadText(const std::wstring& path) {
  return Utf8ToWide(testsupport::ReadBytes(path));
}

// No separator is added, so both folder paths must end with a backslash. FALSE lets the copy
// replace a file of that name.
bool CopyBeside(const std::wstring& name, const std::wstring& folder) {
  return CopyFileW((GetModuleFolder() + name).c_str(), (folder + name).c_str(), FALSE) != FALSE;
}

}  // namespace

TEST_F(Program, TheCrashReporterIsLoadedOnlyFromTheProgramsFolder) {
  testsupport::TempFolder programFolder(L"tray_alone"), currentFolder(L"tray_cwd");
  // The program's folder has no dump.DLL, while the current folder has one. Windows may search the
  // current folder for a library loaded by bare name, so a journal entry from the first start
  // would show that the planted one was taken.
  ASSERT_TRUE(CopyBeside(L"nwaltray.exe", programFolder.path()));
  ASSERT_TRUE(CopyBeside(L"dump.DLL", currentFolder.path()));
  std::wstring journal = currentFolder.path() + L"dump.txt";
  ScopedEnvironment log(L"NWAL_DOUBLE_LOG", journal.c_str());

  // No skin beside the copy: it ends with E_FAIL, and never took the planted library.
  TrayProcess alone;
  ASSERT_TRUE(alone.Start(L"", programFolder.path() + L"nwaltray.exe", currentFolder.path()));
  EXPECT_EQ(alone.Wait(15000), DWORD(E_FAIL));
  EXPECT_TRUE(ReadLines(journal).empty());

  // The same start again with one difference, the library beside the program. It now writes its
  // lines although the start still ends with E_FAIL, so the reporter is loaded before the missing
  // skin ends the program.
  ASSERT_TRUE(CopyBeside(L"dump.DLL", programFolder.path()));
  TrayProcess beside;
  ASSERT_TRUE(beside.Start(L"", programFolder.path() + L"nwaltray.exe", currentFolder.path()));
  EXPECT_EQ(beside.Wait(15000), DWORD(E_FAIL));
  std::vector<std::wstring> lines = ReadLines(journal);
  // The first start wrote nothing, so both lines come from this one, and here their order counts:
  // the server address is set before the reporter is opened.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], L"SetPostServerAddress http://localhost/pagetracer/nwal20/dump/__utm.gif");
  EXPECT_EQ(lines[1], L"OpenSolvantaDump");
}

// A copy of the program in `folder` whose skin lacks the dialog entry `name`.
void CopyWithoutDialog(testsupport::TempFolder& folder, const std::wstring& name) {
  ASSERT_TRUE(CopyBeside(L"nwaltray.exe", folder.path()));
  ASSERT_TRUE(CopyBeside(L"Lumo.dll", folder.path()));
  std::wstring skin = ReadText(GetModuleFolder() + L"lang\\chs\\nwaltray.xml");
  std::wstring closing = L"</" + name + L">";
  // The opening tag is searched without its closing bracket, so attributes may follow the name.
  // The first match is taken for both ends.
  size_t start = skin.find(L"<" + name), end = skin.find(closing);
  ASSERT_NE(start, std::wstring::npos);
  ASSERT_NE(end, std::wstring::npos);
  // Removes everything from the opening tag through the closing one. With start 100, end 400 and
  // the 14 characters that close IDD_POPBASE, the length is 400 + 14 - 100 = 314.
  skin.erase(start, end + closing.size() - start);
  ASSERT_TRUE(folder.Write(L"lang\\chs\\nwaltray.xml", WideToUtf8(skin)));
}

TEST_F(Program, ASkinWithoutTheQuitDialogKeepsTheTrayOnExit) {
  ASSERT_TRUE(service_.Set("EnableFireWall=1"));
  testsupport::TempFolder folder(L"tray_noquit");
  CopyWithoutDialog(folder, L"IDD_QUIT_NWAL");
  // Started directly because StartTray passes no program path. The copy's folder is also its
  // current folder.
  ASSERT_TRUE(tray_.Start(L"", folder.path() + L"nwaltray.exe", folder.path()));
  ASSERT_TRUE(service_.WaitAdvised());
  HWND center = tray_.MainWindow();
  ASSERT_TRUE(center);
  // Sent: the Exit command has run to its end when this returns.
  SendMessageTimeoutW(center, WM_COMMAND, 105, 0, SMTO_ABORTIFHUNG, 10000, nullptr);
  EXPECT_EQ(tray_.Wait(300), DWORD(STILL_ACTIVE));
  // Without the dialog nobody has confirmed, so Exit must count as staying: no end of the process
  // and no change to the firewall.
  EXPECT_EQ(service_.Record().find("SetEnableFireWall"), std::string::npos);
}

TEST_F(Program, ASkinWithoutThePromptDialogAnswersRequestsEmpty) {
  testsupport::TempFolder folder(L"tray_noprompt");
  CopyWithoutDialog(folder, L"IDD_POPBASE");

  ASSERT_TRUE(tray_.Start(L"", folder.path() + L"nwaltray.exe", folder.path()));
  ASSERT_TRUE(service_.WaitAdvised());
  ASSERT_TRUE(tray_.WaitForPipe());
  Send(1, 400, Request(RoadRequest()));
  std::vector<ServiceReply> replies = service_.WaitReplies(1);
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(replies[0].id, 400);
  // The request is well formed, but no user can be asked, so the tray answers with null, as it
  // does for damaged input. The service gets a reply and the tray goes on running.
  EXPECT_TRUE(replies[0].isNull);
  EXPECT_TRUE(tray_.Dialogs().empty());
  EXPECT_EQ(tray_.Wait(0), DWORD(STILL_ACTIVE));
}
