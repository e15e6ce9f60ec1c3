#include "pipe_endpoint.h"

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <cwchar>
#include <new>

// --- RpcBuffer -------------------------------------------------------------------

RpcBuffer::RpcBuffer(uint32_t size)
    : block_(LocalAlloc(LMEM_FIXED | LMEM_ZEROINIT, size ? size : 1)), size_(size) {
  // A zero-length request still owns a block, so the buffer is never without one.
  if (!block_) throw std::bad_alloc();
}

// --- PipeEndpoint ------------------------------------------------------------------

namespace {

int DefaultRandom() {
  return std::rand();
}

bool WriteMessage(HANDLE pipe, const void* data, DWORD n) {
  DWORD written = 0;
  return WriteFile(pipe, data, n, &written, nullptr) && written == n;
}

// Reads exactly n bytes; a peer that closes early or sends a longer message fails.
bool ReadExactly(HANDLE pipe, uint8_t* data, DWORD n) {
  DWORD total = 0;
  while (total < n) {
    DWORD got = 0;
    if (!ReadFile(pipe, data + total, n - total, &got, nullptr)) return false;
    if (got == 0) return false;
    total += got;
  }
  return true;
}

void SeedGenerator() {
  std::srand(static_cast<unsigned>(std::time(nullptr)));
}

}  // namespace

PipeConnectOps PipeConnectOps::Default() {
  return PipeConnectOps{&WaitNamedPipeW, &CreateFileW, &Sleep, &DefaultRandom};
}

PipeEndpoint::PipeEndpoint(const wchar_t* pipeName, DWORD waitMs)
    : waitMs_(waitMs), ops_(PipeConnectOps::Default()) {
  name_[0] = 0;
  if (pipeName) {
    size_t n = wcsnlen(pipeName, kNameUnits);
    if (n < kNameUnits) std::wmemcpy(name_, pipeName, n + 1);
  }
  SeedGenerator();
}

PipeEndpoint* PipeEndpoint::Clone() const {
  PipeEndpoint* copy = new PipeEndpoint(*this);
  SeedGenerator();
  return copy;
}

HANDLE PipeEndpoint::Open() {
  // Identification only: whoever serves the name may learn who calls, never act as us.
  HANDLE pipe = ops_.createFile(name_, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr);
  if (pipe != INVALID_HANDLE_VALUE) {
    DWORD mode = PIPE_READMODE_MESSAGE;
    SetNamedPipeHandleState(pipe, &mode, nullptr, nullptr);
  }
  return pipe;
}

HANDLE PipeEndpoint::Connect() {
  // Usually an instance is free: open at once, and wait only once the pipe said busy.
  // A wait first would cost every call a round trip and change no outcome.
  SetLastError(0);
  HANDLE pipe = Open();
  if (pipe != INVALID_HANDLE_VALUE) return pipe;
  if (GetLastError() != ERROR_PIPE_BUSY) throw ClientConnectTimeOut(0);

  int busy = 0;
  for (int attempt = 0; attempt < kConnectAttempts; ++attempt) {
    SetLastError(0);
    if (!ops_.waitNamedPipe(name_, waitMs_)) break;
    pipe = Open();
    if (pipe != INVALID_HANDLE_VALUE) return pipe;
    if (GetLastError() != ERROR_PIPE_BUSY) break;
    ops_.sleep(static_cast<DWORD>(ops_.random() % 200 + 100 * attempt));
    ++busy;
  }
  throw ClientConnectTimeOut(busy);
}

int PipeEndpoint::Call(const char* interfaceName, const char* signature, RpcBuffer& buffer,
                       uint32_t requestLength, bool twoWay) {
  // Names that do not fit are refused before anything is sent: a cut name could
  // reach another method.
  size_t nameLen = interfaceName ? strnlen(interfaceName, kRpcInterfaceNameSize) : 0;
  size_t sigLen = signature ? strnlen(signature, kRpcSignatureSize) : 0;
  if (nameLen >= kRpcInterfaceNameSize || sigLen >= kRpcSignatureSize) throw TransportException();

  platform::ScopedKernelHandle connection(Connect());
  const HANDLE pipe = connection.get();

  RpcCallHeader header;
  std::memset(&header, 0, sizeof header);
  std::memcpy(header.interfaceName, interfaceName ? interfaceName : "", nameLen);
  if (sigLen) std::memcpy(header.signature, signature, sigLen);
  header.methodIndex = kRpcResolveBySignature;
  header.payloadLength = requestLength;
  header.errorFlag = 0;

  if (!WriteMessage(pipe, &header, sizeof header)) throw TransportException();
  if (requestLength && !WriteMessage(pipe, buffer.data(), requestLength))
    throw TransportException();
  if (!twoWay) return 0;

  DWORD got = 0;
  if (!ReadFile(pipe, &header, sizeof header, &got, nullptr) || got != sizeof header)
    throw TransportException();
  if (header.payloadLength > kRpcMaxReplyPayload) throw TransportException();
  if (header.errorFlag != 0) throw ClientInvokeException(header);

  uint32_t replyLength = header.payloadLength;
  if (replyLength > requestLength) {
    try {
      buffer = RpcBuffer(replyLength + 1);
    } catch (const std::bad_alloc&) {
      throw TransportException();
    }
  }
  if (replyLength && !ReadExactly(pipe, buffer.data(), replyLength)) throw TransportException();
  return static_cast<int>(replyLength);
}
