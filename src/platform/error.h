// SPDX-License-Identifier: Apache-2.0
// Errors as values at the platform boundary: a result or a std::error_code.
#pragma once

#include <cassert>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <variant>

namespace quorvane::platform {

/// Refusals of the file facility that no system error number says well.
enum class FileError {
  Changed = 1,      ///< the entry is no longer the file that was checked
  NotRegular,       ///< a FIFO, device, socket or folder where a regular file is needed
  UnsafeLink,       ///< a link on the way that the operation may not follow
  ForeignOwner,     ///< a folder owned by neither this user nor the system
  WritableByOthers, ///< a folder that others (its group or everyone) may write to
};
const std::error_category& fileErrorCategory();
inline std::error_code make_error_code(FileError error) {
  return {static_cast<int>(error), fileErrorCategory()};
}

} // namespace quorvane::platform

template <> struct std::is_error_code_enum<quorvane::platform::FileError> : std::true_type {};

namespace quorvane::platform {

/// An enum whose values are error codes of a category of ours (FileError, HttpError, ...).
template <typename Code>
concept ErrorCodeEnum = std::is_error_code_enum_v<Code>;

/// Holds either a value of type T or the error that kept it from being made, with an optional
/// text for people where the error's own message does not say enough (an HTTP status, a download
/// that is not what it should be). It must be read: a dropped result does not compile.
template <typename T> class [[nodiscard]] ErrorOr {
public:
  ErrorOr(T value) : state_(std::move(value)) {}
  ErrorOr(std::error_code error, std::string detail = {})
      : state_(error), detail_(std::move(detail)) {
    assert(error);
  }
  ErrorOr(std::errc error, std::string detail = {})
      : ErrorOr(std::make_error_code(error), std::move(detail)) {}
  template <ErrorCodeEnum Code>
  ErrorOr(Code error, std::string detail = {})
      : ErrorOr(make_error_code(error), std::move(detail)) {}

  explicit operator bool() const { return std::holds_alternative<T>(state_); }
  std::error_code error() const {
    return *this ? std::error_code() : std::get<std::error_code>(state_);
  }
  /// Why there is no value, for people: the detail given with the error, else the error's own
  /// message; empty when there is a value.
  std::string message() const {
    return *this ? std::string() : detail_.empty() ? error().message() : detail_;
  }

  T& operator*() & { return std::get<T>(state_); }
  const T& operator*() const& { return std::get<T>(state_); }
  T operator*() && { return std::get<T>(std::move(state_)); } // by value: no dangling
  T* operator->() { return &std::get<T>(state_); }
  const T* operator->() const { return &std::get<T>(state_); }

  /// The value, or `fallback` when there is none.
  T valueOr(T fallback) const& { return *this ? std::get<T>(state_) : std::move(fallback); }

private:
  std::variant<T, std::error_code> state_;
  std::string detail_;
};

/// The outcome of work that makes no value: done, or the error (and the text for people) that
/// kept it from being done.
template <> class [[nodiscard]] ErrorOr<void> {
public:
  /// Done.
  ErrorOr() = default;
  /// Done when `error` is empty, else failed with it (as the platform's calls report).
  ErrorOr(std::error_code error, std::string detail = {})
      : error_(error), detail_(error ? std::move(detail) : std::string()) {}
  ErrorOr(std::errc error, std::string detail = {})
      : ErrorOr(std::make_error_code(error), std::move(detail)) {}
  template <ErrorCodeEnum Code>
  ErrorOr(Code error, std::string detail = {})
      : ErrorOr(make_error_code(error), std::move(detail)) {}

  explicit operator bool() const { return !error_; }
  std::error_code error() const { return error_; }
  /// Why it was not done, for people: the detail given with the error, else the error's own
  /// message; empty when it was done.
  std::string message() const {
    return !error_ ? std::string() : detail_.empty() ? error_.message() : detail_;
  }

private:
  std::error_code error_;
  std::string detail_;
};

/// What an operation that makes no value comes to.
using Outcome = ErrorOr<void>;

/// Drops a result that need not be read; `why` says why nothing is lost (it is there for the
/// reader of the call).
template <typename Result> void ignoreError(const Result&, std::string_view why) {
  static_cast<void>(why);
}

/// errno (or a platform error number) as an error_code of the generic category.
inline std::error_code errnoCode(int number) { return {number, std::generic_category()}; }

} // namespace quorvane::platform
