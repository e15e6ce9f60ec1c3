// A peer that breaks the protocol on purpose.
//   rpc_hostile_peer.exe serve <pipe> <ready event>
//     A server whose replies are chosen per request: interface "Hostile" names the
//     behaviour in the signature; interface "HostileCtl" with signature "next:<b>" sets
//     the behaviour for the following requests of other interfaces (default "echo").
//   rpc_hostile_peer.exe client <pipe>
//     Sends malformed requests to a server of the tray's kind, checks every answer and
//     ends with one good DoQuit call. Exit code: the number of failed checks.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "test_pipe_server.h"
#include "wire.h"

using namespace rpctest;

namespace {

// --- serve ---------------------------------------------------------------------------------

std::mutex g_lock;
// Read and changed under g_lock. It outlives the connection that set it, so a control call can
// steer requests that arrive later on another connection.
std::string g_next = "echo";

// Gives 1, 8, 15, 22 and so on, modulo 256. As 7 is odd, the values repeat only after 256 bytes,
// so a lost or shifted piece of a payload shows.
void Pattern(std::vector<uint8_t>& bytes, size_t n) {
  bytes.resize(n);
  for (size_t i = 0; i < n; ++i) bytes[i] = uint8_t(i * 7 + 1);
}

// Header and payload go out as two writes, and an empty payload gets no second one. The length in
// the header is taken as it stands, which lets a caller announce more than it sends.
bool Send(PipeConnection& c, const RpcCallHeader& h, const std::vector<uint8_t>& payload) {
  if (!c.Write(&h, sizeof h)) return false;
  return payload.empty() || c.Write(payload.data(), DWORD(payload.size()));
}

// Answers one request. The behaviours that close the connection return false, the others true.
bool Misbehave(PipeConnection& c) {
  ServedRequest request;
  if (!ReadRequest(c, request)) return false;
  std::string iface = FieldText(request.header.interfaceName, 32);
  std::string sig = FieldText(request.header.signature, 128);
  std::string behaviour;
  {
    std::lock_guard<std::mutex> guard(g_lock);
    // "next:string-huge" stores "string-huge". The control call itself is answered with "ack", so
    // it succeeds whatever it has just selected. A request to "Hostile" leaves the stored
    // behaviour alone.
    if (iface == "HostileCtl" && sig.compare(0, 5, "next:") == 0) {
      g_next = sig.substr(5);
      behaviour = "ack";
    } else if (iface == "Hostile") {
      behaviour = sig;
    } else {
      behaviour = g_next;
    }
  }

  // The reply starts as a copy of the request header, so the names and the index go back
  // unchanged. payloadLength is still the request's until the end of the function, and branches
  // that return early must set it themselves or send it as it is.
  RpcCallHeader h = request.header;
  h.errorFlag = 0;
  std::vector<uint8_t> payload;
  if (behaviour == "ack") {
    payload.assign(4, 0);
  } else if (behaviour == "echo") {
    // The payload is the request as it arrived, header first: a 4-byte request comes back as 188 +
    // 4 = 192 bytes.
    const uint8_t* raw = reinterpret_cast<const uint8_t*>(&request.header);
    payload.assign(raw, raw + sizeof request.header);
    payload.insert(payload.end(), request.payload.begin(), request.payload.end());
  } else if (behaviour.compare(0, 4, "len:") == 0) {
    // Base 0 accepts decimal and 0x notation. "len:4" yields the bytes 1, 8, 15, 22.
    Pattern(payload, size_t(std::strtoul(behaviour.c_str() + 4, nullptr, 0)));
  } else if (behaviour == "at-limit") {
    Pattern(payload, kRpcMaxReplyPayload);
  } else if (behaviour == "over-limit" || behaviour == "over-limit-error") {
    // Only the header is sent, so the client has to refuse on the announced length alone. The
    // second variant checks that a set error flag does not bypass the limit.
    h.payloadLength = kRpcMaxReplyPayload + 1;
    if (behaviour == "over-limit-error") h.errorFlag = 1;
    c.Write(&h, sizeof h);
    return true;
  } else if (behaviour == "error") {
    // The fields still hold the request's names. Clearing them first leaves no remains behind the
    // shorter strings.
    std::memset(h.interfaceName, 0, sizeof h.interfaceName);
    std::memset(h.signature, 0, sizeof h.signature);
    std::strcpy(h.interfaceName, "KNetInfo");
    std::strcpy(h.signature, "GetHide");
    h.errorFlag = 1;
  } else if (behaviour == "error-noterm") {
    // No field has a NUL, and a separate letter in reserved makes bytes taken from there
    // recognisable.
    std::memset(h.interfaceName, 'I', sizeof h.interfaceName);
    std::memset(h.signature, 'S', sizeof h.signature);
    std::memset(h.reserved, 'R', sizeof h.reserved);
    h.errorFlag = 1;
  } else if (behaviour == "short-header") {
    // Followed by a payload that a client trusting the short header would take.
    c.Write(&h, 100);
    // Four bytes match the length of a typical request with a lone result, which the copied header
    // still carries.
    const uint8_t answer[4] = {1, 0, 0, 0};
    c.Write(answer, sizeof answer);
    return true;
  } else if (behaviour == "long-header") {
    // The first 188 bytes are a valid header and 12 zero bytes follow, so only the size of the
    // message gives it away.
    uint8_t big[200] = {};
    std::memcpy(big, &h, sizeof h);
    c.Write(big, sizeof big);
    return true;
  } else if (behaviour == "close-before-reply") {
    return false;
  } else if (behaviour == "close-mid-reply") {
    // Sent from here because the common end would correct the length to 10. The client is left
    // waiting for 990 bytes when the connection closes.
    h.payloadLength = 1000;
    Pattern(payload, 10);
    Send(c, h, payload);
    return false;
  } else if (behaviour == "empty") {
    // header only
  } else if (behaviour == "string-overlong") {
    // A text announced as 1000 units that carries 3 and a NUL.
    WireWriter w;
    w.U32(0).U32(1000).Bytes(u"abc", 8);
    payload = w.bytes;
  } else if (behaviour == "string-huge" || behaviour == "string-wrap") {
    WireWriter w;
    // The leading 0 is the result, which the stubs read first. The last value is stored as 61 00
    // 62 00, the text "ab" without a NUL.
    w.U32(0).U32(behaviour == "string-huge" ? 0x7FFFFFFFu : 0xFFFFFFFFu).U32(0x00620061);
    payload = w.bytes;
  } else if (behaviour == "vector-huge") {
    uint8_t element[16];
    std::memset(element, 0xEE, sizeof element);
    WireWriter w;
    // One whole element follows a count whose product with 16 is 2^32, or 0 in 32 bits.
    w.U32(0).U32(0x10000000u).Bytes(element, 16);
    payload = w.bytes;
  } else if (behaviour == "blob-huge") {
    WireWriter w;
    w.U32(0).U32(0xFFFFFFF0u).U32(1);
    payload = w.bytes;
  } else if (behaviour.compare(0, 6, "bytes:") == 0) {
    payload = Unhex(behaviour.substr(6));
  } else {
    // An unknown behaviour gives an error reply, so a misspelt name makes the call fail.
    h.errorFlag = 1;
  }
  h.payloadLength = uint32_t(payload.size());
  Send(c, h, payload);
  return true;
}

int Serve(const wchar_t* pipe, const wchar_t* ready) {
  // Never told to quit: ended by the test that started it.
  return RunPipeDouble("hostile peer", pipe, 4, &Misbehave, ready);
}

// --- client ----------------------------------------------------------------------------------

int g_failures = 0;

// Flushed line by line so that the results so far are not lost if the process is killed.
void Check(bool ok, const char* what) {
  std::printf("%s %s\n", ok ? "ok  " : "FAIL", what);
  std::fflush(stdout);
  if (!ok) ++g_failures;
}

// Another client can take the free instance between the wait and CreateFileW, and the wait fails
// at once while the pipe does not exist, hence the retries with a pause. The handle starts in byte
// mode and must be switched, since the checks depend on message boundaries.
HANDLE Open(const wchar_t* pipe) {
  for (int i = 0; i < 100; ++i) {
    if (WaitNamedPipeW(pipe, 2000)) {
      HANDLE h =
          CreateFileW(pipe, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
      if (h != INVALID_HANDLE_VALUE) {
        DWORD mode = PIPE_READMODE_MESSAGE;
        SetNamedPipeHandleState(h, &mode, nullptr, nullptr);
        return h;
      }
    }
    Sleep(10);
  }
  return INVALID_HANDLE_VALUE;
}

// A name that fills its whole field gets no NUL; a shorter one ends in the zeros set before. The
// length is only what the header claims and need not match the body sent.
RpcCallHeader Header(const char* iface, const char* sig, int index, uint32_t length) {
  RpcCallHeader h;
  std::memset(&h, 0, sizeof h);
  std::memcpy(h.interfaceName, iface, strnlen(iface, sizeof h.interfaceName));
  std::memcpy(h.signature, sig, strnlen(sig, sizeof h.signature));
  h.methodIndex = index;
  h.payloadLength = length;
  return h;
}

// header has a meaning only when replied is true, so the checks test that first.
struct Exchange {
  bool replied = false;  // a whole 188-byte header came back
  RpcCallHeader header;
  std::vector<uint8_t> payload;
};

// Writes the raw messages, then reads a reply header and its payload.
Exchange Send(const wchar_t* pipe, const void* head, DWORD headBytes,
              const std::vector<uint8_t>& body, bool awaitReply = true) {
  Exchange ex;
  HANDLE h = Open(pipe);
  if (h == INVALID_HANDLE_VALUE) return ex;
  DWORD n = 0;
  bool sent = WriteFile(h, head, headBytes, &n, nullptr) && n == headBytes;
  if (sent && !body.empty())
    sent = WriteFile(h, body.data(), DWORD(body.size()), &n, nullptr) != FALSE;
  // In message mode ReadFile fails for a message longer than the buffer, and a shorter one leaves
  // n too small. Both count as no reply.
  if (sent && awaitReply && ReadFile(h, &ex.header, sizeof ex.header, &n, nullptr) &&
      n == sizeof ex.header) {
    ex.replied = true;
    if (ex.header.payloadLength && ex.header.payloadLength <= kRpcMaxReplyPayload) {
      ex.payload.resize(ex.header.payloadLength);
      DWORD total = 0;
      // The payload may come in several pieces. If the server stops early, the vector is cut to
      // what arrived, so its size tells the truth.
      while (total < ex.header.payloadLength) {
        if (!ReadFile(h, ex.payload.data() + total, ex.header.payloadLength - total, &n, nullptr) ||
            n == 0)
          break;
        total += n;
      }
      ex.payload.resize(total);
    }
  }
  CloseHandle(h);
  return ex;
}

Exchange Send(const wchar_t* pipe, const RpcCallHeader& h, const std::vector<uint8_t>& body) {
  return Send(pipe, &h, sizeof h, body);
}

// The server's answer to a call it does not serve is the request header, byte for byte, with
// length 0. The error flag stays clear, unlike after a failed call.
bool Unchanged(const Exchange& ex, const RpcCallHeader& sent) {
  RpcCallHeader expect = sent;
  expect.payloadLength = 0;
  return ex.replied && std::memcmp(&ex.header, &expect, sizeof expect) == 0 && ex.payload.empty();
}

bool QuitAnswer(const Exchange& ex) {
  return ex.replied && ex.header.errorFlag == 0 && ex.payload == std::vector<uint8_t>(4, 0);
}

int Client(const wchar_t* pipe) {
  const std::vector<uint8_t> none, result0(4, 0);

  {
    RpcCallHeader h = Header("IKNwaltrayService", "DoQuit", -1, 4);
    Exchange ex = Send(pipe, &h, 100, none);
    Check(!ex.replied, "a 100-byte header gets no answer");
  }
  {
    uint8_t big[200] = {};
    RpcCallHeader h = Header("IKNwaltrayService", "DoQuit", -1, 0);
    std::memcpy(big, &h, sizeof h);
    Exchange ex = Send(pipe, big, sizeof big, none);
    Check(!ex.replied, "a 200-byte header gets no answer");
  }
  {
    RpcCallHeader h = Header("", "DoQuit", -1, 4);
    std::memset(h.interfaceName, 'I', sizeof h.interfaceName);
    Check(Unchanged(Send(pipe, h, result0), h), "an interface name without NUL is not served");
  }
  {
    RpcCallHeader h = Header("IKNwaltrayService", "", -1, 4);
    std::memset(h.signature, 'D', sizeof h.signature);
    Check(Unchanged(Send(pipe, h, result0), h), "a signature without NUL is not served");
  }
  {
    // No body follows, so the server must decide on the announced length alone.
    RpcCallHeader h = Header("IKNwaltrayService", "DoQuit", -1, kRpcMaxReplyPayload + 0x100000);
    Check(!Send(pipe, h, none).replied, "a payload length over the limit gets no answer");
  }
  {
    RpcCallHeader h = Header("IKNwaltrayService", "DoQuit", -1, 0);
    Exchange ex = Send(pipe, h, none);
    Check(ex.replied && ex.header.errorFlag == 1 && ex.header.payloadLength == 0,
          "DoQuit with an empty pack fails with the error flag");
  }
  {
    RpcCallHeader h = Header("IKNwaltrayService", "DoQuit", -1, 2);
    // Two bytes are less than the 4-byte result and still accepted, while an empty pack is an
    // error. The zeros in the answer show that the sent bytes are not echoed.
    Check(QuitAnswer(Send(pipe, h, std::vector<uint8_t>{0xAB, 0xCD})),
          "DoQuit with 2 bytes answers 4 zero bytes");
  }
  {
    RpcCallHeader h = Header("IKNwaltrayService", "DoQuit", -1, 9);
    Check(QuitAnswer(Send(pipe, h, std::vector<uint8_t>(9, 0x5A))),
          "DoQuit with 9 bytes answers 4 bytes");
  }
  {
    RpcCallHeader h = Header("IKNwaltrayService", "Anything", 7, 4);
    Exchange ex = Send(pipe, h, result0);
    Check(ex.replied && ex.header.errorFlag == 0 && ex.header.payloadLength == 0,
          "index 7 is an empty slot");
  }
  {
    RpcCallHeader h = Header("IKNwaltrayService", "DoQuit", 51, 4);
    // The signature is valid here, so the refusal shows that a given index is not replaced by a
    // lookup of the name. That happens for -1, and the next case shows that -5 does not count as
    // -1.
    Exchange ex = Send(pipe, h, result0);
    Check(ex.replied && ex.header.errorFlag == 0 && ex.header.payloadLength == 0,
          "index 51 is out of range");
  }
  {
    RpcCallHeader h = Header("IKNwaltrayService", "DoQuit", -5, 4);
    Exchange ex = Send(pipe, h, result0);
    Check(ex.replied && ex.header.errorFlag == 0 && ex.header.payloadLength == 0,
          "a negative index is refused");
  }
  {
    RpcCallHeader h = Header("Nobody", "DoQuit", -1, 4);
    Check(Unchanged(Send(pipe, h, result0), h), "an unknown interface is not served");
  }
  {
    RpcCallHeader h = Header("IKNwaltrayService", "Quit", -1, 4);
    Check(Unchanged(Send(pipe, h, result0), h), "an unknown signature is not served");
  }
  {
    // The client gives up half-way through its payload.
    RpcCallHeader h = Header("IKNwaltrayService", "DoQuit", -1, 64);
    // The header promises 64 bytes, 8 are sent and the handle is closed without waiting for an
    // answer.
    Send(pipe, &h, sizeof h, std::vector<uint8_t>(8, 0), false);
  }
  {
    // Must stay last, as it shows that the server survived the cases above. The test that starts
    // this client counts the DoQuit calls, so a new case that reaches DoQuit changes the number
    // expected there.
    RpcCallHeader h = Header("IKNwaltrayService", "DoQuit", -1, 4);
    Exchange ex = Send(pipe, h, result0);
    Check(QuitAnswer(ex) && ex.header.payloadLength == 4,
          "a good DoQuit after all that is answered");
  }
  return g_failures;
}

}  // namespace

// 64 is more than the number of checks in Client, so wrong usage cannot be mistaken for a count of
// failures.
int wmain(int argc, wchar_t** argv) {
  if (argc >= 4 && std::wstring(argv[1]) == L"serve") return Serve(argv[2], argv[3]);
  if (argc >= 3 && std::wstring(argv[1]) == L"client") return Client(argv[2]);
  std::fprintf(stderr, "usage: rpc_hostile_peer serve <pipe> <ready> | client <pipe>\n");
  return 64;
}
