#pragma once
// A callback that records may hold and compare. Two callbacks are equal when they are the
// same operation bound to the same object: a page that rebuilds its state with its own
// bound handler gets an equal record, so watchers of that record are not told of a change.

#include "models/value_traits.h"

#include <array>
#include <concepts>
#include <cstddef>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeinfo>
#include <utility>

namespace novarel {

template <class Signature> class Callback;

template <class R, class... Args> class Callback<R(Args...)> {
public:
    // No operation; equal only to other empty callbacks. Calling it throws
    // std::bad_function_call.
    Callback() = default;

    // An operation of its own: copies of this callback are equal to it, a callback built
    // again from the same function is not (it is another operation).
    template <class F>
        requires(!std::same_as<std::remove_cvref_t<F>, Callback> && std::is_invocable_r_v<R, F &, Args...>)
    Callback(F fn) // NOLINT(google-explicit-constructor): a function becomes a callback of its own
        : fn_(std::move(fn)), owner_(std::make_shared<const char>('\0')), object_(owner_.get()) {}

    // The member function `method` of `object`. Equal to every other binding of the same
    // member function to the same object. The object must outlive the calls.
    template <class T, class Method>
        requires(std::is_member_function_pointer_v<Method> && std::is_invocable_r_v<R, Method, T *, Args...>)
    static Callback bind(T *object, Method method) {
        std::string key = typeid(Method).name();
        std::array<char, sizeof(Method)> bytes{};
        std::memcpy(bytes.data(), &method, sizeof(Method));
        key.append(bytes.data(), bytes.size());
        return Callback(static_cast<const void *>(object), std::move(key),
                        [object, method](Args... args) -> R { return std::invoke(method, object, std::forward<Args>(args)...); });
    }

    // The operation named `operation` on `object`, for handlers written as lambdas: equal to
    // every other callback bound with the same name to the same object.
    template <class F>
        requires std::is_invocable_r_v<R, F &, Args...>
    static Callback bind(const void *object, std::string_view operation, F fn) {
        return Callback(object, std::string(operation), std::move(fn));
    }

    R operator()(Args... args) const { return fn_(std::forward<Args>(args)...); }
    explicit operator bool() const { return static_cast<bool>(fn_); }

    bool operator==(const Callback &other) const { return object_ == other.object_ && key_ == other.key_; }

    std::size_t hash() const {
        return record::combine(std::hash<const void *>{}(object_), record::hashText(key_));
    }

private:
    template <class F>
    Callback(const void *object, std::string key, F fn) : fn_(std::move(fn)), object_(object), key_(std::move(key)) {}

    std::function<R(Args...)> fn_;
    // Keeps the address that identifies an operation of its own unique while a copy lives.
    std::shared_ptr<const char> owner_;
    const void *object_ = nullptr;
    std::string key_;
};

template <class Signature> struct ValueTraits<Callback<Signature>> {
    static bool equals(const Callback<Signature> &a, const Callback<Signature> &b) { return a == b; }
    static std::size_t hash(const Callback<Signature> &v) { return v.hash(); }
    static void text(std::string &out, const Callback<Signature> &v) { out += v ? "Closure" : "null"; }
};

} // namespace novarel
