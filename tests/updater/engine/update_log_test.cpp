// The update log: line rules, the file's exact bytes, checked formatting of language
// strings, lines from many threads and a writer ended while it holds the lock.
#include <gtest/gtest.h>

#include <process.h>
#include <cstring>
#include <thread>
#include <vector>

#include "byte_files.h"
#include "temp_folder.h"
#include "update_log.h"

namespace {

// Tests the update log from the rules for one line, through the exact bytes of the file, to lines
// from several threads and the process-wide log. FixedClock gives written lines the same stamp, so
// whole files can be compared as text, which FileText supplies without the byte-order mark. The
// LangFormat tests check FormatLangText alone; ProcessLog then goes through LogString and
// LogFormat with texts from TestTexts. GetUpdateLog returns state shared by the process, so that
// fixture closes it and removes the clock and text source afterwards.
SYSTEMTIME At(WORD y, WORD mo, WORD d, WORD h, WORD mi, WORD s) {
  SYSTEMTIME t = {};
  t.wYear = y;
  t.wMonth = mo;
  t.wDay = d;
  t.wHour = h;
  t.wMinute = mi;
  t.wSecond = s;
  return t;
}

void FixedClock(SYSTEMTIME* now) {
  *now = At(2026, 7, 5, 9, 3, 7);
}

// Drops the first two bytes whether or not they are the mark, and reports through bom which it
// was, so callers have to check both.
std::wstring FileText(const std::wstring& path, bool* bom) {
  const std::string b = testsupport::ReadBytes(path);
  *bom = b.size() >= 2 && b[0] == '\xFF' && b[1] == '\xFE';
  // A shorter file would make the size below wrap round, since b.size() - 2 is unsigned.
  if (b.size() < 2) return std::wstring();
  std::wstring s((b.size() - 2) / 2, L'\0');
  std::memcpy(&s[0], b.data() + 2, s.size() * 2);
  return s;
}

TEST(LogLine, Rules) {
  struct Case {
    const wchar_t* text;
    const wchar_t* line;
  };
  // Only ASCII letters are lowered. The line with an http address gets forward slashes throughout,
  // even in its C:\Temp, while other paths get backslashes. Tabs and line breaks vanish without a
  // space in their place, so one call can give only one line.
  const Case cases[] = {
      {L"Hello World", L"hello world"},
      {L"Download HTTP://Server\\Path\\File.DAT to C:\\Temp",
       L"download http://server/path/file.dat to c:/temp"},
      {L"Copy C:/Program Files/X.dll", L"copy c:\\program files\\x.dll"},
      {L"Tabs\tand\r\nbreaks\nare\rgone", L"tabsandbreaksaregone"},
      {L"\u66f4\u65b0 A.DLL \u5230 C:\\X \u6210\u529f",
       L"\u66f4\u65b0 a.dll \u5230 c:\\x \u6210\u529f"},
      {L"\u00c4\u00d6 stay, \u0410 too", L"\u00c4\u00d6 stay, \u0410 too"},
      {L"", L""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(BuildLogLine(At(2026, 7, 5, 9, 3, 7), c.text),
              std::wstring(L"2026-07-05 09:03:07 ") + c.line + L"\r\n");
  // The year is padded with a space to four places, the other fields with zeros.
  EXPECT_EQ(BuildLogLine(At(987, 12, 31, 23, 59, 58), L"x"), L" 987-12-31 23:59:58 x\r\n");
  // Null text still gives a stamped, empty line.
  EXPECT_EQ(BuildLogLine(At(2026, 1, 2, 3, 4, 5), nullptr), L"2026-01-02 03:04:05 \r\n");
}

// The first half compares raw bytes, because FileText would hide a wrong byte order or a missing
// mark. The second half opens the same file again: the new line must follow the old one, with no
// second mark between them.
TEST(LogFile, ExactBytesAndASingleMarkAcrossRuns) {
  testsupport::TempFolder t;
  const std::wstring path = (t / L"UpdateLog.txt");
  {
    UpdateLog log;
    log.SetClock(FixedClock);
    ASSERT_TRUE(log.Open(path.c_str()));
    log.Write(L"First RUN");
    log.Close();
  }
  const std::string bytes = testsupport::ReadBytes(path);
  // An octal escape takes at most three digits, so \0002 is a zero byte followed by the character
  // 2. The text is the mark and 31 characters, 64 bytes in all; the literal's own terminator is
  // left out by the - 1 below.
  const char want[] =
      "\xFF\xFE"
      "2\0000\0002\0006\000-\0000\0007\000-\0000\0005\000 "
      "\0000\0009\000:\0000\0003\000:\0000\0007\000 \000f\000i\000r\000s\000t\000 "
      "\000r\000u\000n\000\r\000\n\000";
  ASSERT_EQ(bytes.size(), sizeof(want) - 1);
  EXPECT_EQ(std::memcmp(bytes.data(), want, bytes.size()), 0);
  {
    UpdateLog log;
    log.SetClock(FixedClock);
    ASSERT_TRUE(log.Open(path.c_str()));
    // There is no Close here; the log goes out of scope before the file is read, so its destructor
    // has to leave the line in the file.
    log.Write(std::wstring(L"second run"));
  }
  bool bom = false;
  EXPECT_EQ(FileText(path, &bom),
            L"2026-07-05 09:03:07 first run\r\n2026-07-05 09:03:07 second run\r\n");
  EXPECT_TRUE(bom);
}

// Writing without an open file is allowed and loses the line. A failed Open leaves the log closed
// but usable for a later Open, and opening alone puts the mark in the file, which is all that is
// found at the end.
TEST(LogFile, ClosedOrUnopenableLogDropsLines) {
  testsupport::TempFolder t;
  UpdateLog log;
  log.Write(L"nowhere");
  EXPECT_FALSE(log.IsOpen());
  EXPECT_EQ(log.Handle(), INVALID_HANDLE_VALUE);
  EXPECT_FALSE(log.Open((t / L"missing\\folder\\UpdateLog.txt").c_str()));
  EXPECT_FALSE(log.IsOpen());
  log.Write(L"still nowhere");
  ASSERT_TRUE(log.Open((t / L"UpdateLog.txt").c_str()));
  log.Close();
  log.Write(L"after close");
  bool bom = false;
  EXPECT_EQ(FileText((t / L"UpdateLog.txt"), &bom), L"");
  EXPECT_TRUE(bom);
}

TEST(LogFile, OtherReadersMayKeepItOpen) {
  testsupport::TempFolder t;
  UpdateLog log;
  log.SetClock(FixedClock);
  ASSERT_TRUE(log.Open((t / L"UpdateLog.txt").c_str()));
  // The reader must share writing, because the log already holds the file open for it. The open
  // works only if the log in turn shares reading.
  HANDLE reader =
      CreateFileW((t / L"UpdateLog.txt").c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  nullptr, OPEN_EXISTING, 0, nullptr);
  EXPECT_NE(reader, INVALID_HANDLE_VALUE);
  log.Write(L"seen");
  CloseHandle(reader);
  log.Close();
  bool bom = false;
  EXPECT_EQ(FileText((t / L"UpdateLog.txt"), &bom), L"2026-07-05 09:03:07 seen\r\n");
}

// Eight threads write 150 lines each through one log. The file must then hold 1200 whole lines;
// they may interleave, but each thread's own lines stay in order.
TEST(LogFile, LinesFromManyThreadsStayWhole) {
  testsupport::TempFolder t;
  UpdateLog log;
  log.SetClock(FixedClock);
  ASSERT_TRUE(log.Open((t / L"UpdateLog.txt").c_str()));
  const int kThreads = 8, kLines = 150;
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i)
    threads.emplace_back([&log, i] {
      for (int j = 0; j < kLines; ++j) {
        wchar_t b[64];
        _snwprintf(b, 64, L"thread %d line %d %s", i, j, L"padding-padding-padding");
        // _snwprintf adds no terminator when the text fills the buffer.
        b[63] = 0;
        log.Write(b);
      }
    });
  for (auto& th : threads) th.join();
  log.Close();
  bool bom = false;
  std::wstring all = FileText((t / L"UpdateLog.txt"), &bom);
  std::vector<int> next(kThreads, 0);
  size_t at = 0;
  int lines = 0;
  while (at < all.size()) {
    size_t end = all.find(L"\r\n", at);
    ASSERT_NE(end, std::wstring::npos);
    std::wstring line = all.substr(at, end - at);
    int ti = -1, li = -1;
    // The stamp is part of the pattern, so a line that starts inside another one fails to give
    // both numbers.
    ASSERT_EQ(swscanf(line.c_str(), L"2026-07-05 09:03:07 thread %d line %d", &ti, &li), 2)
        << line.size();
    ASSERT_TRUE(ti >= 0 && ti < kThreads);
    EXPECT_EQ(li, next[ti]++);  // each thread's lines in its own order
    ++lines;
    at = end + 2;
  }
  EXPECT_EQ(lines, kThreads * kLines);
}

// Handed to the thread by pointer, so it and what it points to must outlive the thread. The text
// is a pointer to avoid copying several megabytes.
struct BlockedWriter {
  UpdateLog* log;
  const std::wstring* text;
};

unsigned __stdcall WriteBlocked(void* p) {
  auto* w = static_cast<BlockedWriter*>(p);
  w->log->Write(w->text->c_str());
  return 0;
}

struct LaterWriter {
  UpdateLog* log;
  std::wstring path;
};

unsigned __stdcall WriteLater(void* p) {
  auto* w = static_cast<LaterWriter*>(p);
  // The log still has the pipe open, so it is closed before the file is opened. Each of these
  // calls may need the lock the ended writer held.
  w->log->Close();
  w->log->SetClock(FixedClock);
  w->log->Open(w->path.c_str());
  w->log->Write(L"after the ended writer");
  w->log->Close();
  return 0;
}

// A writer ended from outside while it holds the lock must not stop later lines.
TEST(LogFile, WriterEndedInsideWriteDoesNotBlockTheLog) {
  wchar_t name[80];
  // The process id keeps test programs running at the same time from meeting on one pipe name.
  _snwprintf(name, 80, L"\\\\.\\pipe\\rivlo_engine_base_log_%lu", GetCurrentProcessId());
  name[79] = 0;
  HANDLE server = CreateNamedPipeW(name, PIPE_ACCESS_INBOUND, PIPE_TYPE_BYTE | PIPE_WAIT, 1, 0,
                                   4096, 0, nullptr);
  ASSERT_NE(server, INVALID_HANDLE_VALUE);
  UpdateLog log;
  // Opening already sends the two bytes of the mark into the pipe, which matters for the polling
  // below.
  if (!log.Open(name)) {
    CloseHandle(server);
    GTEST_SKIP() << "named pipe cannot be opened as a log here";
  }
  // Nobody reads the pipe: a line far larger than its buffer blocks inside the write.
  const std::wstring big(4 * 1024 * 1024, L'x');
  BlockedWriter w{&log, &big};
  // A raw thread handle is needed here, because the thread is ended from outside. Its line is 8 MB
  // against a pipe buffer of 4096 bytes.
  HANDLE th = reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, WriteBlocked, &w, 0, nullptr));
  ASSERT_NE(th, nullptr);
  DWORD avail = 0;
  // Waits up to 500 times 10 ms. More than two bytes in the pipe means that part of the line has
  // followed the mark, so the writer is inside its write.
  for (int i = 0; i < 500 && avail <= 2; ++i) {
    Sleep(10);
    PeekNamedPipe(server, nullptr, 0, nullptr, &avail, nullptr);
  }
  ASSERT_GT(avail, 2u) << "the writer never reached its write";
  // Still running after a further 100 ms, so it is blocked and has not just finished.
  EXPECT_EQ(WaitForSingleObject(th, 100), static_cast<DWORD>(WAIT_TIMEOUT));
  // Ending a thread this way runs no destructors and no unlocking, so whatever lock it holds stays
  // taken by a thread that is gone.
  TerminateThread(th, 1);
  // TerminateThread only starts the ending; the wait makes sure the thread is gone before the log
  // is used again.
  WaitForSingleObject(th, 5000);
  CloseHandle(th);

  testsupport::TempFolder t;
  LaterWriter lw{&log, (t / L"UpdateLog.txt")};
  // A second thread does the later writing, so a lock that is never freed shows as a timeout here
  // instead of hanging the whole program.
  HANDLE later = reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, WriteLater, &lw, 0, nullptr));
  ASSERT_NE(later, nullptr);
  DWORD r = WaitForSingleObject(later, 5000);
  if (r != WAIT_OBJECT_0) {
    CloseHandle(server);
    FAIL() << "the log stayed locked by the ended writer";  // the thread is left behind
  }
  CloseHandle(later);
  const std::wstring path = lw.path;
  CloseHandle(server);
  bool bom = false;
  EXPECT_EQ(FileText(path, &bom), L"2026-07-05 09:03:07 after the ended writer\r\n");
}

TEST(LangFormat, FillsMatchingConversionsTheRuntimeWay) {
  int anInt = 0;
  EXPECT_EQ(FormatLangText(L"[%s]", L"wide"), L"[wide]");
  EXPECT_EQ(FormatLangText(L"%d-%02d", 2026, 7), L"2026-07");
  EXPECT_EQ(FormatLangText(L"%u %x %X %o", 4000000000u, 255u, 255u, 8u), L"4000000000 ff FF 10");
  EXPECT_EQ(FormatLangText(L"%I64d|%lld", static_cast<long long>(1) << 40, -5LL),
            L"1099511627776|-5");
  EXPECT_EQ(FormatLangText(L"%hs/%S/%ls/%ws", "n1", "n2", L"w1", L"w2"), L"n1/n2/w1/w2");
  // Exponents have three digits, as in the older Microsoft runtime, and the float argument counts
  // as a double.
  EXPECT_EQ(FormatLangText(L"%5.2f|%e", 3.14159, 1.0f), L" 3.14|1.000000e+000");
  // Each star takes an int of its own: 5 is the width for 42, and 2 cuts abc to ab.
  EXPECT_EQ(FormatLangText(L"%*d|%-4d|%.*s", 5, 42, 7, 2, L"abc"), L"   42|7   |ab");
  // 1024 is the largest width and precision accepted; the next test refuses 1025.
  EXPECT_EQ(FormatLangText(L"%1024d", 1).size(), 1024u);
  EXPECT_EQ(FormatLangText(L"%.1024s", L"abc"), L"abc");
  EXPECT_EQ(FormatLangText(L"100%% %c%C", L'A', 'b'), L"100% Ab");
  EXPECT_EQ(FormatLangText(L"no conversions"), L"no conversions");
  EXPECT_EQ(FormatLangText(std::wstring(L"%s=%d"), std::wstring(L"k"), 3), L"k=3");
  wchar_t field[8] = L"arr";
  EXPECT_EQ(FormatLangText(L"%s", field), L"arr");
  // The digits of a pointer vary, so the test only asks that the conversion was replaced.
  EXPECT_NE(FormatLangText(L"%p", &anInt), L"%p");
  EXPECT_EQ(FormatLangText(L"\u66f4\u65b0 %s \u5230 %s \u6210\u529f", L"a.dll", L"C:\\a.dll"),
            L"\u66f4\u65b0 a.dll \u5230 C:\\a.dll \u6210\u529f");
}

// One conversion that does not fit its argument returns the whole format untouched, even when an
// earlier one would fit. This matters because the printf family takes its arguments on trust: %n
// would write through target, and a number given for %s would be read as an address. Too many
// arguments count as a mismatch too.
TEST(LangFormat, MismatchedFormatsStayUnformatted) {
  int target = 0;
  struct Case {
    const char* what;
    std::wstring got;
    const wchar_t* format;
  };
  const Case cases[] = {
      {"%n", FormatLangText(L"x%n", &target), L"x%n"},
      {"missing argument", FormatLangText(L"%s and %s", L"one"), L"%s and %s"},
      {"no arguments", FormatLangText(L"%s"), L"%s"},
      {"extra argument", FormatLangText(L"%d", 1, 2), L"%d"},
      {"text for a number", FormatLangText(L"%d", L"text"), L"%d"},
      {"number for text", FormatLangText(L"%s", 5), L"%s"},
      {"narrow for wide", FormatLangText(L"%s", "narrow"), L"%s"},
      {"wide for narrow", FormatLangText(L"%hs", L"wide"), L"%hs"},
      {"32 bits for 64", FormatLangText(L"%I64d", 5), L"%I64d"},
      {"64 bits for 32", FormatLangText(L"%d", 5LL), L"%d"},
      {"double for int", FormatLangText(L"%d", 1.5), L"%d"},
      {"star without its width", FormatLangText(L"%*d", 5), L"%*d"},
      {"unknown conversion", FormatLangText(L"%q", 1), L"%q"},
      {"lone percent at the end", FormatLangText(L"50%", 1), L"50%"},
      {"unsupported size", FormatLangText(L"%hhd", 1), L"%hhd"},
      {"counted string", FormatLangText(L"%Z", &target), L"%Z"},
      {"pointer for text", FormatLangText(L"%s", &target), L"%s"},
      {"width of megabytes", FormatLangText(L"[%400000000d]", 1), L"[%400000000d]"},
      {"precision of megabytes", FormatLangText(L"%.400000000f", 1.0), L"%.400000000f"},
      {"width past the int range", FormatLangText(L"%99999999999s", L"x"), L"%99999999999s"},
      {"width just past the bound", FormatLangText(L"%1025d", 1), L"%1025d"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.format) << c.what;
}

// Plays the language table for the process log. Text 50 has a tab, which the line rules remove,
// and 51 has a conversion that formatting refuses.
std::wstring TestTexts(unsigned id) {
  switch (id) {
    case 31:
      return L"\u66f4\u65b0 %s \u5230 %s \u6210\u529f";
    case 44:
      return L"Local Folder";
    case 50:
      return L"%d of %d\tfiles";
    case 51:
      return L"evil %n";
    default:
      return L"Not Found";
  }
}

class ProcessLog : public ::testing::Test {
 protected:
  ProcessLog() {
    path_ = (tree_ / L"UpdateLog.txt");
    // Only the clock is set; each test opens the log itself, so calls before opening can be
    // tested.
    GetUpdateLog().SetClock(FixedClock);
  }
  ~ProcessLog() override {
    GetUpdateLog().Close();
    GetUpdateLog().SetClock(nullptr);
    SetLogTextSource(nullptr);
  }
  std::wstring Text() {
    bool bom = false;
    return FileText(path_, &bom);
  }
  testsupport::TempFolder tree_;
  std::wstring path_;
};

// The two calls before Open leave nothing. Without a text source LogString writes the not found
// text instead of failing, and the two calls that do not fit their formats log the raw format, so
// an entry is kept. The expected text also shows the line rules applied after formatting.
TEST_F(ProcessLog, WorksBeforeAnyApplicationObjectAndForwardsEveryCall) {
  WriteLog(L"dropped: not open yet");
  LogString(44);
  ASSERT_TRUE(GetUpdateLog().Open(path_.c_str()));
  LogString(44);  // no language object yet
  SetLogTextSource(TestTexts);
  LogString(44);
  LogFormat(31, L"Rivlox.EXE", L"C:/Suite/Rivlox.exe");
  LogFormat(50, 3, 7);
  LogFormat(51, 1);
  LogFormat(31, 5);
  WriteLog(std::wstring(L"GET http://Update.Example\\index.dat"));
  GetUpdateLog().Close();
  EXPECT_EQ(
      Text(),
      L"2026-07-05 09:03:07 not found\r\n"
      L"2026-07-05 09:03:07 local folder\r\n"
      L"2026-07-05 09:03:07 \u66f4\u65b0 rivlox.exe \u5230 c:\\suite\\rivlox.exe \u6210\u529f\r\n"
      L"2026-07-05 09:03:07 3 of 7files\r\n"
      L"2026-07-05 09:03:07 evil %n\r\n"
      L"2026-07-05 09:03:07 \u66f4\u65b0 %s \u5230 %s \u6210\u529f\r\n"
      L"2026-07-05 09:03:07 get http://update.example/index.dat\r\n");
}

TEST_F(ProcessLog, OpenDefaultUsesTheProgramFolder) {
  wchar_t exe[MAX_PATH];
  GetModuleFileNameW(nullptr, exe, MAX_PATH);
  std::wstring p(exe);
  std::wstring logPath = p.substr(0, p.rfind(L'\\') + 1) + L"UpdateLog.txt";
  ASSERT_TRUE(GetUpdateLog().OpenDefault());
  HANDLE h = GetUpdateLog().Handle();
  EXPECT_NE(h, INVALID_HANDLE_VALUE);
  // The file lies in the real program folder, not in a temporary one, so it is closed and removed
  // here.
  GetUpdateLog().Close();
  EXPECT_NE(GetFileAttributesW(logPath.c_str()), INVALID_FILE_ATTRIBUTES);
  DeleteFileW(logPath.c_str());
}

}  // namespace
