// Error classes of the program: every error is an exception that carries its
// message text, and handlers sort errors by class.
#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <utility>

namespace hv {

// Base of every error the programs raise themselves.
class Exception : public std::exception {
 public:
  explicit Exception(std::string message) : message_(std::move(message)) {}
  const char* what() const noexcept override { return message_.c_str(); }
  const std::string& Message() const noexcept { return message_; }

 private:
  std::string message_;
};

// File and console layer.
class EInOutError : public Exception {
 public:
  EInOutError(std::string message, int error_code = 0) : Exception(std::move(message)), error_code_(error_code) {}
  int ErrorCode() const noexcept { return error_code_; }

 private:
  int error_code_;
};
// A write of log lines that did not reach the file whole; carries how many
// of the lines it was given are lost (a line cut short counts as lost).
class EFileWriteError : public EInOutError {
 public:
  EFileWriteError(std::string message, int error_code, std::uint64_t lost_lines)
      : EInOutError(std::move(message), error_code), lost_lines_(lost_lines) {}
  std::uint64_t LostLines() const noexcept { return lost_lines_; }

 private:
  std::uint64_t lost_lines_;
};
class EStreamError : public Exception {
  using Exception::Exception;
};
class EFCreateError : public EStreamError {
  using EStreamError::EStreamError;
};
class EFOpenError : public EStreamError {
  using EStreamError::EStreamError;
};
class EConvertError : public Exception {
  using Exception::Exception;
};

// Socket layer.
class EIdException : public Exception {
  using Exception::Exception;
};
// A failure of the socket stack; carries the system's error number.
class EIdSocketError : public EIdException {
 public:
  EIdSocketError(std::string message, int last_error = 0) : EIdException(std::move(message)), last_error_(last_error) {}
  int LastError() const noexcept { return last_error_; }

 private:
  int last_error_;
};
class EIdCouldNotBindSocket : public EIdException {
  using EIdException::EIdException;
};
class EIdSocketHandleError : public EIdException {
  using EIdException::EIdException;
};
class EIdPackageSizeTooBig : public EIdSocketHandleError {
 public:
  EIdPackageSizeTooBig() : EIdSocketHandleError("Package Size Too Big.") {}
};
class EIdNotAllBytesSent : public EIdSocketHandleError {
 public:
  EIdNotAllBytesSent() : EIdSocketHandleError("Not all bytes sent.") {}
};

}  // namespace hv
