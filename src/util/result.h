// Result values: every fallible function returns one of these instead of
// throwing. A Result<T> holds either a T or an error; Status holds only the
// error, when there is one.
#pragma once

#include <optional>
#include <string>
#include <utility>

namespace util {

// The error side of a Result, with the error type E (a text by default).
template <class E = std::string>
struct Error {
  E value;
};

// Wraps an error so that it converts into any Result<T, E>.
template <class E>
Error<std::decay_t<E>> fail(E&& e) {
  return {std::forward<E>(e)};
}
inline Error<std::string> fail(const char* e) { return {std::string(e)}; }

template <class T, class E = std::string>
class [[nodiscard]] Result {
 public:
  Result(const T& value) : value_(value) {}        // NOLINT: implicit by design
  Result(T&& value) : value_(std::move(value)) {}  // NOLINT: implicit by design
  template <class F>
  Result(Error<F> error) : error_(std::move(error.value)) {}  // NOLINT

  bool ok() const { return value_.has_value(); }
  explicit operator bool() const { return ok(); }

  // REQUIRES: ok().
  T& value() & { return *value_; }
  const T& value() const& { return *value_; }
  T&& value() && { return std::move(*value_); }
  T& operator*() & { return *value_; }
  const T& operator*() const& { return *value_; }
  T* operator->() { return &*value_; }
  const T* operator->() const { return &*value_; }

  // REQUIRES: !ok().
  const E& error() const { return *error_; }

 private:
  std::optional<T> value_;
  std::optional<E> error_;
};

// A Result without a value: success, or an error text.
class [[nodiscard]] Status {
 public:
  Status() = default;
  template <class F>
  Status(Error<F> error) : error_(std::move(error.value)) {}  // NOLINT

  bool ok() const { return !error_.has_value(); }
  explicit operator bool() const { return ok(); }
  // REQUIRES: !ok().
  const std::string& error() const { return *error_; }

 private:
  std::optional<std::string> error_;
};

}  // namespace util
