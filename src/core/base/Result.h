#pragma once

#include <cerrno>
#include <string>
#include <utility>
#include <variant>

namespace zrk {

/// What kind of failure an error is, so that callers can choose their own words for it
/// without reading the message.
enum class ErrorKind {
  Other,        ///< anything not listed below
  CannotOpen,   ///< a file could not be opened at all
  Malformed,    ///< the bytes are not in the expected format
  Io,           ///< a read or write failed
  ReadOnly,     ///< the pack or medium can only be read
  NotFound,     ///< no such entry or file
  Changed,      ///< another program changed the pack since it was read
  Busy,         ///< another program holds the pack's lock
  NoSpace,      ///< the disk is full
  RefusedName,  ///< a name that must not be written (escapes the folder, a link in the way)
  Cancelled,    ///< the user stopped the job
};

/// A failure with a plain message that can be shown to the user as it stands.
struct Error {
  std::string message;
  ErrorKind kind = ErrorKind::Other;
};

/// The outcome of an operation that yields a T or fails with a message.
template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::move(value)) {}
  Result(Error error) : v_(std::move(error)) {}

  /// True when the operation succeeded.
  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }
  /// The value; only valid when ok().
  T& value() { return std::get<0>(v_); }
  const T& value() const { return std::get<0>(v_); }
  T& operator*() { return value(); }
  const T& operator*() const { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  /// The failure message; only valid when !ok().
  const std::string& error() const { return std::get<1>(v_).message; }
  /// The kind of failure; only valid when !ok().
  ErrorKind kind() const { return std::get<1>(v_).kind; }
  /// The whole failure, to pass on; only valid when !ok().
  const Error& failure() const { return std::get<1>(v_); }

 private:
  std::variant<T, Error> v_;
};

/// The outcome of an operation that yields nothing but may fail.
class [[nodiscard]] Status {
 public:
  Status() = default;
  Status(Error error) : error_(std::move(error)), failed_(true) {}
  /// A successful outcome.
  static Status Ok() { return Status(); }
  bool ok() const { return !failed_; }
  explicit operator bool() const { return ok(); }
  const std::string& error() const { return error_.message; }
  /// The kind of failure; Other when it succeeded.
  ErrorKind kind() const { return error_.kind; }
  /// The whole failure, to pass on; only meaningful when !ok().
  const Error& failure() const { return error_; }

 private:
  Error error_;
  bool failed_ = false;
};

/// The kind that a system error number stands for: no space, read-only medium, missing file,
/// or a plain read/write failure.
inline ErrorKind KindOfErrno(int err, ErrorKind otherwise = ErrorKind::Io) {
  switch (err) {
    case ENOSPC:
    case EDQUOT:
      return ErrorKind::NoSpace;
    case EROFS:
    case EACCES:
    case EPERM:
      return ErrorKind::ReadOnly;
    case ENOENT:
      return ErrorKind::NotFound;
    default:
      return otherwise;
  }
}

}  // namespace zrk
