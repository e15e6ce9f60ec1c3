// Failures inside the named-pipe framework are exceptions. Callers outside it catch
// Exception (or everything); the texts are for diagnostics, never shown to users.
#pragma once
#include <exception>
#include <stdexcept>
#include <string>

#include "rpc_header.h"

class Exception : public std::runtime_error {
 public:
  explicit Exception(std::string text) : std::runtime_error(""), text_(std::move(text)) {}
  const char* what() const noexcept override { return text_.c_str(); }

 private:
  std::string text_;
};

// The argument block ran out (or would overflow), or a pack could not be built or read.
class SerializationException : public Exception {
 public:
  SerializationException() : Exception("SerializationException") {}
};

// A pipe write or read failed, a reply header was malformed or too large.
class TransportException : public Exception {
 public:
  TransportException() : Exception("TransportException") {}
};

// No pipe instance could be opened; the text carries the number of busy attempts.
class ClientConnectTimeOut : public Exception {
 public:
  explicit ClientConnectTimeOut(int busyAttempts);
};

// The server failed the call ("ZebRPC:<interface>@@<signature>") or sent no reply payload.
class ClientInvokeException : public Exception {
 public:
  ClientInvokeException() : Exception("ClientInvokeException") {}
  explicit ClientInvokeException(const RpcCallHeader& reply);
};

namespace persist {

// Direction errors of the archives.
class exception : public std::exception {
 public:
  explicit exception(std::string text) : text_(std::move(text)) {}
  const char* what() const noexcept override { return text_.c_str(); }

 private:
  std::string text_;
};

}  // namespace persist
