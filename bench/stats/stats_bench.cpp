// Statistics libraries: rows per second stored through statcc's AddAllData (every row
// its own locked, retried statement) against the same inserts through sqlite3_exec in
// autocommit mode on a database of its own, and rows per second uploaded by statcs's
// SendDataOneTable to a loopback server. Uses the prefix's statc.db and writes
// statc.dat beside the DLLs, so run it when no statistics test runs.
#include <winsock2.h>
#include <windows.h>
#include <shlobj.h>
#include <sqlite3.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>

#include "base64.h"
#include "bench.h"
#include "module_folder.h"
#include "text.h"
#include "statc_api.h"

namespace {

std::wstring DbPath() {
  wchar_t buf[MAX_PATH];
  SHGetFolderPathW(nullptr, CSIDL_COMMON_APPDATA | CSIDL_FLAG_CREATE, nullptr, 0, buf);
  return std::wstring(buf) + L"\\Solvanta\\ZEB\\statc.db";
}

// Four characters for every started group of three bytes, plus one spare: 10 bytes get a buffer of
// 17. The encoder reports the length written, and the string is cut to it.
std::string Base64(const std::string& s) {
  std::string out((s.size() + 2) / 3 * 4 + 1, '\0');
  size_t n = 0;
  Base64Encode(&out[0], s.data(), s.size(), out.size(), &n);
  out.resize(n);
  return out;
}

// Needs the server's real port, since the upload address is stored in the settings as Base64. The
// same text lists table 39, TrayStartTable, which the rows below go into.
void WriteSettings(int port) {
  std::string url = "http://127.0.0.1:" + std::to_string(port) + "/plain";
  std::string t =
      "[Statc]\r\nIOD=1\r\n[Collect_Public]\r\nCount=38\r\nNo1=1\r\nName1=UserInfoTable\r\n"
      "No24=24\r\nName24=SqlErrorTable\r\n[Collect_Probability]\r\nCount=1\r\nSasq=" +
      Base64(url) + "\r\nNo39=39\r\nName39=TrayStartTable\r\nSwitch39=1\r\n";
  HANDLE h = CreateFileW((GetModuleFolder() + L"statc.dat").c_str(), GENERIC_WRITE, 0, nullptr,
                         CREATE_ALWAYS, 0, nullptr);
  DWORD w = 0;
  WriteFile(h, t.data(), static_cast<DWORD>(t.size()), &w, nullptr);
  CloseHandle(h);
}

// A loopback HTTP server that answers every request with 200.
struct LoopbackServer {
  // The listener and port are set on the caller's thread before the worker starts; after that the
  // stop flag, which is atomic, and the closing of the listener are what reach the worker.
  SOCKET listener = INVALID_SOCKET;
  int port = 0;
  std::atomic<bool> stop{false};
  std::thread worker;

  void Start() {
    WSADATA w;
    WSAStartup(MAKEWORD(2, 2), &w);
    listener = socket(AF_INET, SOCK_STREAM, 0);
    // The port stays 0, so the system picks a free one, and getsockname reads back which. No fixed
    // port can then clash with another program.
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a);
    int len = sizeof a;
    getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
    listen(listener, 16);
    worker = std::thread([this] {
      // Connections are handled one after another on this single thread; up to 16 may wait in the
      // backlog.
      while (!stop) {
        SOCKET c = accept(listener, nullptr, nullptr);
        if (c == INVALID_SOCKET) break;
        std::string req;
        char buf[2048];
        int n;
        // Reads up to the blank line that ends the headers. The client closing or an error ends
        // the loop too, so a broken request cannot hold the thread.
        while (req.find("\r\n\r\n") == std::string::npos && (n = recv(c, buf, sizeof buf, 0)) > 0)
          req.append(buf, static_cast<size_t>(n));
        const char reply[] = "HTTP/1.0 200 OK\r\nContent-Length: 0\r\n\r\n";
        // The size less one leaves out the string's terminating zero.
        send(c, reply, sizeof reply - 1, 0);
        closesocket(c);
      }
    });
  }
  // The order matters: the flag is set first, closing the listener then makes a blocked accept
  // fail, and only after that can join return.
  void Stop() {
    stop = true;
    closesocket(listener);
    worker.join();
  }
};

// Nine values in the order of the nine columns below: five empty ones, Status 1, nwstart 1, type 2
// and the time. The nwstart and type values equal those passed to AddAllData, so both ways store
// like rows. The row number is put in front by the caller.
const char kRowValues[] = "'','','','','','1','1','2','1234567890'";
const char kRowColumns[] =
    "\"UUID\",\"PID\",\"VerType\",\"Passp\",\"LeftTime\",\"Status\","
    "\"nwstart\",\"type\",\"CollectTime\"";

}  // namespace

int main() {
  // The server comes first because its port goes into the settings, and both the settings and the
  // removal of the old database come before the libraries are loaded.
  LoopbackServer server;
  server.Start();
  WriteSettings(server.port);
  DeleteFileW(DbPath().c_str());

  HMODULE cc = LoadLibraryW(L"statcc.dll");
  HMODULE cs = LoadLibraryW(L"statcs.dll");
  StatccExports collector;
  StatcsExports sender;
  if (!cc || !cs || !collector.Bind(cc) || !sender.Bind(cs)) {
    std::printf("statcc.dll or statcs.dll missing\n");
    return 1;
  }

  double viaCollector = bench::Run(
      "AddAllData rows (statcc.dll)",
      [&](long n) {
        for (long i = 0; i < n; ++i) collector.AddAllData(0, 39, L"nwstart=1,type=2");
      },
      2.0);

  // The same rows straight through sqlite3_exec, autocommit, on a database of its own.
  wchar_t tmp[MAX_PATH];
  GetTempPathW(MAX_PATH, tmp);
  std::wstring own = std::wstring(tmp) + L"statc-bench-own.db";
  // Rows left by an earlier run would make the table larger and the comparison uneven.
  DeleteFileW(own.c_str());
  sqlite3* db = nullptr;
  sqlite3_open(WideToUtf8(own).c_str(), &db);
  sqlite3_exec(db,
               "CREATE TABLE \"TrayStartTable\"(\"No\" INTEGER,\"UUID\" char(255),\"PID\" "
               "char(255),\"VerType\" char(255),\"Passp\" char(255),\"LeftTime\" char(255),"
               "\"Status\" char(255),\"nwstart\" char(255),\"type\" char(255),"
               "\"CollectTime\" char(255))",
               nullptr, nullptr, nullptr);
  // Lives outside the body and is captured by reference, so row numbers go on rising across
  // batches.
  long next = 1;
  double direct = bench::Run(
      "sqlite3_exec autocommit inserts",
      [&](long n) {
        for (long i = 0; i < n; ++i, ++next) {
          std::string sql = "INSERT INTO \"TrayStartTable\"(\"No\"," + std::string(kRowColumns) +
                            ") VALUES('" + std::to_string(next) + "'," + kRowValues + ")";
          sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
        }
      },
      2.0);
  sqlite3_close(db);
  DeleteFileW(own.c_str());
  bench::Ratio("AddAllData / sqlite3_exec", viaCollector, direct);

  // Upload: fill table 39 directly, then time one SendDataOneTable over all its rows.
  const int kUpload = 300;
  sqlite3_open(WideToUtf8(DbPath()).c_str(), &db);
  // Removes the rows that the first benchmark stored, so the upload covers exactly the 300
  // inserted here.
  sqlite3_exec(db, "DELETE FROM \"TrayStartTable\"", nullptr, nullptr, nullptr);
  // One transaction around the inserts means one commit instead of 300; this filling is not timed.
  sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
  for (int i = 1; i <= kUpload; ++i) {
    std::string sql = "INSERT INTO \"TrayStartTable\"(\"No\"," + std::string(kRowColumns) +
                      ") VALUES('" + std::to_string(i) + "'," + kRowValues + ")";
    sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
  }
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_close(db);
  double start = bench::Now();
  // A single call is timed, so the rate is rows over its duration: 300 rows in 1.5 s print as 200
  // ops/s. A result of 0 marks the line as incomplete but does not change the exit code.
  int done = sender.SendDataOneTable(39, 1);
  double took = bench::Now() - start;
  std::printf("%-48s %14.1f ops/s%s\n", "SendDataOneTable rows (statcs.dll, loopback)",
              kUpload / took, done ? "" : "  (incomplete)");

  // Both libraries are shut down while their code is still loaded, and the server stops only after
  // the sender is gone.
  collector.UnitDllData();
  sender.UnitDllData();
  FreeLibrary(cs);
  FreeLibrary(cc);
  server.Stop();
  DeleteFileW((GetModuleFolder() + L"statc.dat").c_str());
  return 0;
}
