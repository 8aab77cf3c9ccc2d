#pragma once
// The outcome of an operation that can fail: the value on success, a message on failure.
// Operations return it instead of throwing across a boundary or answering with an empty
// text that means success.
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

namespace novarel {

enum class ResultType { success, error };

template <typename T> struct Result {
    std::optional<T> data;
    ResultType type = ResultType::success;
    std::string message;

    static Result success(T value) { return Result{std::move(value), ResultType::success, {}}; }
    static Result error(std::string text) { return Result{std::nullopt, ResultType::error, std::move(text)}; }
    bool isSuccess() const { return type == ResultType::success; }
    explicit operator bool() const { return isSuccess(); }
    // The value of a success; asking a failure for its value is a programming error.
    const T &value() const {
        if (!isSuccess() || !data) throw std::logic_error("no value in a failed result: " + message);
        return *data;
    }
    bool operator==(const Result &) const = default;
};

template <> struct Result<void> {
    ResultType type = ResultType::success;
    std::string message;

    static Result success() { return Result{ResultType::success, {}}; }
    static Result error(std::string text) { return Result{ResultType::error, std::move(text)}; }
    bool isSuccess() const { return type == ResultType::success; }
    explicit operator bool() const { return isSuccess(); }
    bool operator==(const Result &) const = default;
};

} // namespace novarel
