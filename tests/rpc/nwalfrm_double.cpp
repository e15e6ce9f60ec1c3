// Test double of the firewall's main window program: serves IKNwalfrmService::DoQuit
// on its pipe and quits after answering, as the real program does.
//   rpc_nwalfrm_double.exe --ready <event> [--result n] [--stay]
// Exit code 0: the last request was exactly DoQuit's (interface, signature, index -1,
// a 4-byte pack with result 0); 3: it was not; 2: the pipe could not be made.
#include <windows.h>

#include <cstdio>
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

}  // namespace

int wmain(int argc, wchar_t** argv) {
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
