// The module's one error class.
//
// Raised inside the module, caught at the host boundary. The message is
// 8-bit Windows-1251 text and never contains a password. Errors of a
// database client also carry the server's SQLSTATE (or native code) and say
// whether the connection is gone, so that the pool can act on it.
#pragma once

#include <exception>
#include <string>
#include <utility>

namespace velkor {

class Error : public std::exception {
 public:
  explicit Error(std::string message) : message_(std::move(message)) {}
  Error(std::string message, std::string sqlState, int nativeCode = 0, bool connectionLost = false)
      : message_(std::move(message)),
        sqlState_(std::move(sqlState)),
        nativeCode_(nativeCode),
        connectionLost_(connectionLost) {}

  const char* what() const noexcept override { return message_.c_str(); }
  const std::string& message() const noexcept { return message_; }
  // Five-character SQLSTATE of the server, empty when there is none.
  const std::string& sqlState() const noexcept { return sqlState_; }
  int nativeCode() const noexcept { return nativeCode_; }
  // True when the connection the statement ran on is broken or closed.
  bool connectionLost() const noexcept { return connectionLost_; }

 private:
  std::string message_;
  std::string sqlState_;
  int nativeCode_ = 0;
  bool connectionLost_ = false;
};

}  // namespace velkor
