// Test double of the firewall's main window program: serves IKNwalfrmService::DoQuit
// on its pipe and quits after answering, as the real program does.
//   rpc_nwalfrm_double.exe --ready <event> [--result n] [--stay]
// Exit code 0: the last request was exactly DoQuit's (interface, signature, index -1,
// a 4-byte pack with result 0); 3: it was not; 2: the pipe could not be made.
// Every start appends one line to the file named by NWALFRM_DOUBLE_LOG (when set):
// "start|<image path>|<arguments after the program>", so a test sees how the tray
// started it. With NWALFRM_DOUBLE_EXIT set as well, the double ends right after that.
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>

#include "test_pipe_server.h"
#include "wire.h"

using namespace rpctest;

namespace {

const wchar_t kPipe[] = L"\\\\.\\pipe\\nwalfrm_rpc_35D19EBE-1648-4486-AE59-743DD4BCFD6B";
LONG g_result = 0;
LONG g_exact = 0;
bool g_stay = false;

bool Serve(PipeConnection& connection) {
  ServedRequest request;
  if (!ReadRequest(connection, request)) return false;
  std::string iface = FieldText(request.header.interfaceName, sizeof request.header.interfaceName);
  std::string sig = FieldText(request.header.signature, sizeof request.header.signature);
  bool exact = iface == "IKNwalfrmService" && sig == "DoQuit" && request.header.methodIndex == -1 &&
               request.header.errorFlag == 0 && request.payload == std::vector<uint8_t>(4, 0);
  RpcCallHeader header = request.header;
  WireWriter reply;
  if (iface == "IKNwalfrmService" && sig == "DoQuit" && request.payload.size() >= 4) {
    reply.U32(static_cast<uint32_t>(g_result));
  } else if (iface == "IKNwalfrmService" && sig == "DoQuit") {
    header.errorFlag = 1;
  }
  header.payloadLength = static_cast<uint32_t>(reply.bytes.size());
  WriteReply(connection, header, reply.bytes.data());
  InterlockedExchange(&g_exact, exact ? 1 : 0);
  if (sig == "DoQuit" && !g_stay) {
    return QuitAfterReply(connection);
  }
  return true;
}

// The command line after the program's own name (quoted or not).
std::wstring Arguments() {
  const wchar_t* p = GetCommandLineW();
  bool quoted = false;
  while (*p && (quoted || (*p != L' ' && *p != L'\t'))) {
    if (*p == L'"') quoted = !quoted;
    ++p;
  }
  while (*p == L' ' || *p == L'\t') ++p;
  return p;
}

void JournalStart() {
  wchar_t path[MAX_PATH] = L"";
  DWORD n = GetEnvironmentVariableW(L"NWALFRM_DOUBLE_LOG", path, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return;
  FILE* f = _wfopen(path, L"ab");
  if (!f) return;
  wchar_t image[MAX_PATH] = L"";
  GetModuleFileNameW(nullptr, image, MAX_PATH);
  std::wstring line = L"start|" + std::wstring(image) + L"|" + Arguments() + L"\r\n";
  std::fwrite(line.data(), sizeof(wchar_t), line.size(), f);
  std::fclose(f);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  JournalStart();
  if (GetEnvironmentVariableW(L"NWALFRM_DOUBLE_EXIT", nullptr, 0) > 0) return 0;
  std::wstring ready;
  for (int i = 1; i < argc; ++i) {
    std::wstring key = argv[i];
    if (key == L"--ready" && i + 1 < argc)
      ready = argv[++i];
    else if (key == L"--result" && i + 1 < argc)
      g_result = _wtoi(argv[++i]);
    else if (key == L"--stay")
      g_stay = true;
  }
  int result = RunPipeDouble("nwalfrm double", kPipe, 2, &Serve, ready);
  if (result != 0) return result;
  return g_exact ? 0 : 3;
}
