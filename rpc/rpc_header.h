// The fixed 188-byte header that starts every request and every reply on a ZebRPC
// pipe. The payload (an argument pack) follows as a second message.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr uint32_t kRpcInterfaceNameSize = 32;  // 31 characters and the NUL
constexpr uint32_t kRpcSignatureSize = 128;     // 127 characters and the NUL
constexpr uint32_t kRpcHeaderSize = 188;
// The largest reply payload a client accepts; the only allocation a peer controls.
constexpr uint32_t kRpcMaxReplyPayload = 0x400000;
// The client always asks the server to resolve the method by its signature.
constexpr int32_t kRpcResolveBySignature = -1;

struct RpcCallHeader {
  char interfaceName[kRpcInterfaceNameSize];  // 8-bit text, NUL-terminated, zero-padded
  char signature[kRpcSignatureSize];          // all zero when the caller gives none
  int32_t methodIndex;
  uint32_t payloadLength;
  int32_t errorFlag;  // 0 in a request; non-zero: the server failed
  uint8_t reserved[16];
};
static_assert(sizeof(RpcCallHeader) == kRpcHeaderSize, "wire header is 188 bytes");
static_assert(offsetof(RpcCallHeader, signature) == 32, "wire layout");
static_assert(offsetof(RpcCallHeader, methodIndex) == 160, "wire layout");
static_assert(offsetof(RpcCallHeader, payloadLength) == 164, "wire layout");
static_assert(offsetof(RpcCallHeader, errorFlag) == 168, "wire layout");
static_assert(offsetof(RpcCallHeader, reserved) == 172, "wire layout");
