#include "rpc_exceptions.h"

#include <cstdio>
#include <cstring>

namespace {

std::string ConnectText(int busyAttempts) {
  char text[32];
  std::snprintf(text, sizeof text, "ClientConnectTimeOut:%d", busyAttempts);
  return text;
}

// The peer fills these fields; one without a NUL ends at its width, never beyond.
std::string Field(const char* field, size_t width) {
  return std::string(field, strnlen(field, width));
}

std::string InvokeText(const RpcCallHeader& reply) {
  return "ZebRPC:" + Field(reply.interfaceName, sizeof reply.interfaceName) + "@@" +
         Field(reply.signature, sizeof reply.signature);
}

}  // namespace

ClientConnectTimeOut::ClientConnectTimeOut(int busyAttempts)
    : Exception(ConnectText(busyAttempts)) {}

ClientInvokeException::ClientInvokeException(const RpcCallHeader& reply)
    : Exception(InvokeText(reply)) {}
