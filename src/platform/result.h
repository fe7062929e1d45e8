#pragma once

#include <concepts>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace platform {

// A failure as a value: the text that reaches the page.
struct Error {
  std::string message;
};

inline Error error(std::string message) {
  return Error{std::move(message)};
}

template <class T>
class Result;

template <class R>
struct is_result : std::false_type {};
template <class T>
struct is_result<Result<T>> : std::true_type {};

// The outcome of an operation that may fail: a value or an error text, never an exception.
//
// A failure passes up without being unpacked: a Result<U> converts to a Result<T> when U
// converts to T (`return read(path);`), and `and_then` / `transform` chain the next step onto
// a success while handing a failure on untouched.
template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : data_(std::in_place_index<0>, std::move(value)) {}
  Result(Error failure) : data_(std::in_place_index<1>, std::move(failure)) {}

  // A value of another type that converts to T (a Json for a Result<Reply>).
  template <class U>
  requires(!std::same_as<std::remove_cvref_t<U>, T> &&
           !std::same_as<std::remove_cvref_t<U>, Error> &&
           !is_result<std::remove_cvref_t<U>>::value && std::convertible_to<U, T>) Result(U&& value)
      : data_(std::in_place_index<0>, T(std::forward<U>(value))) {}

  template <class U>
  requires(!std::same_as<U, T> && std::convertible_to<U, T>) Result(Result<U> other)
      : Result(converted(std::move(other))) {}

  bool ok() const { return data_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<0>(data_); }
  const T& value() const& { return std::get<0>(data_); }
  T&& value() && { return std::get<0>(std::move(data_)); }
  const std::string& error() const { return std::get<1>(data_).message; }
  Error failure() const { return std::get<1>(data_); }

  // f(value) -> Result<U>, run only on success.
  template <class F>
  auto and_then(F&& f) && -> std::invoke_result_t<F, T&&> {
    static_assert(is_result<std::invoke_result_t<F, T&&>>::value, "and_then needs a Result");
    if (!ok()) return failure();
    return std::forward<F>(f)(std::move(*this).value());
  }
  template <class F>
  auto and_then(F&& f) const& -> std::invoke_result_t<F, const T&> {
    static_assert(is_result<std::invoke_result_t<F, const T&>>::value, "and_then needs a Result");
    if (!ok()) return failure();
    return std::forward<F>(f)(value());
  }

  // f(value) -> U, run only on success.
  template <class F>
  auto transform(F&& f) && -> Result<std::invoke_result_t<F, T&&>> {
    if (!ok()) return failure();
    return std::forward<F>(f)(std::move(*this).value());
  }

 private:
  template <class U>
  static Result converted(Result<U>&& other) {
    if (!other) return other.failure();
    return T(std::move(other).value());
  }

  std::variant<T, Error> data_;
};

struct Unit {};

// Success that carries nothing.
template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Error failure) : failure_(std::move(failure.message)), failed_(true) {}

  bool ok() const { return !failed_; }
  explicit operator bool() const { return ok(); }
  const std::string& error() const { return failure_; }
  Error failure() const { return Error{failure_}; }

  // f() -> U, run only on success.
  template <class F>
  auto transform(F&& f) const -> Result<std::invoke_result_t<F>> {
    if (!ok()) return failure();
    return std::forward<F>(f)();
  }

 private:
  std::string failure_;
  bool failed_ = false;
};

}  // namespace platform
