/*
 * Keeps the selected values in one std::tuple and derives equality, a hash and a text form from it
 * slot by slot, through the helpers of value_traits.h. record::Tuple holds this shared logic; VM2
 * to VM5 add a constructor and the named accessors. The accessors hand out const references, so a
 * changed selection is a new tuple to compare with the old one. Equality and hash both take the
 * slot types into account and have to be changed together.
 */
#pragma once
// Tuples of two to five values that a watcher selects from one settings record; it hears of
// a change only when one of the values changes. Slots holding collections compare by content.
#include "models/value_traits.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <typeinfo>
#include <utility>

namespace novarel {

// The name of a slot's type in a tuple's text form.
template <class T> struct TypeName {
    // bool is tested before the integral branch because it is an integral type too and would come
    // out as "int". Integers of different widths share the name "int", and a type that no branch
    // knows gets the implementation-defined name from typeid, so this text is for reading, not for
    // telling types apart.
    static std::string get() {
        if constexpr (std::is_same_v<T, bool>) return "bool";
        else if constexpr (std::is_integral_v<T>) return "int";
        else if constexpr (std::is_floating_point_v<T>) return "double";
        else if constexpr (std::is_same_v<T, std::string>) return "String";
        else if constexpr (Enumeration<T>) return std::string(EnumInfo<T>::typeName);
        else if constexpr (RecordType<T>) return std::string(T::typeName);
        else return typeid(T).name();
    }
};
template <class T> struct TypeName<std::optional<T>> {
    // The specialisations nest: for std::optional<List<std::string>> this adds "?" to
    // "List<String>" and gives "List<String>?".
    static std::string get() { return TypeName<T>::get() + "?"; }
};
template <class T> struct TypeName<List<T>> {
    static std::string get() { return "List<" + TypeName<T>::get() + ">"; }
};
template <class T> struct TypeName<Set<T>> {
    static std::string get() { return "Set<" + TypeName<T>::get() + ">"; }
};
template <class T> struct TypeName<Map<T>> {
    static std::string get() { return "Map<String, " + TypeName<T>::get() + ">"; }
};

namespace record {

template <std::size_t N, class... Ts> class Tuple {
public:
    explicit Tuple(Ts... values) : slots_(std::move(values)...) {}

    // A tuple of other type arguments is never equal, whatever its values.
    template <class... Us> bool operator==(const Tuple<N, Us...> &other) const {
        // The branch must be if constexpr: equalSlots accepts only this same Tuple type, so the
        // call would not compile for another one. Tuples with different slot counts cannot be
        // compared here at all, since N is shared.
        if constexpr (!std::is_same_v<Tuple, Tuple<N, Us...>>) {
            (void)other;
            return false;
        } else {
            return equalSlots(other, std::index_sequence_for<Ts...>{});
        }
    }

    std::size_t hash() const {
        // Seeding with the type matches operator==, which tells tuples of other slot types apart.
        // hash_code may differ between runs of the program, so the hash must not be stored.
        std::size_t h = typeid(Tuple).hash_code();
        std::apply([&](const auto &...slot) { ((h = combine(h, valueHash(slot))), ...); }, slots_);
        return h;
    }

    // "VM2<bool, RouteMode>(a: true, b: RouteMode.config)"
    std::string toString() const {
        std::string out = "VM" + std::to_string(N) + "<";
        bool first = true;
        ((out += (first ? "" : ", ") + TypeName<Ts>::get(), first = false), ...);
        out += ">(";
        appendSlots(out, std::index_sequence_for<Ts...>{});
        return out + ")";
    }

protected:
    template <std::size_t I> const auto &slot() const { return std::get<I>(slots_); }

private:
    template <std::size_t... I> bool equalSlots(const Tuple &other, std::index_sequence<I...>) const {
        return (valueEquals(std::get<I>(slots_), std::get<I>(other.slots_)) && ...);
    }
    template <std::size_t... I> void appendSlots(std::string &out, std::index_sequence<I...>) const {
        // One name for each slot, picked by its index; a sixth slot would need a sixth name here.
        static constexpr const char *names[] = {"a", "b", "c", "d", "e"};
        ((out += std::string(I ? ", " : "") + names[I] + ": " + valueText(std::get<I>(slots_))), ...);
    }

    std::tuple<Ts...> slots_;
};

} // namespace record

template <class A, class B> class VM2 : public record::Tuple<2, A, B> {
public:
    VM2(A a, B b) : record::Tuple<2, A, B>(std::move(a), std::move(b)) {}
    // The base class depends on the template arguments, so "this->" and "template" are needed for
    // slot<0> to be found and parsed as a template call.
    const A &a() const { return this->template slot<0>(); }
    const B &b() const { return this->template slot<1>(); }
};

template <class A, class B, class C> class VM3 : public record::Tuple<3, A, B, C> {
public:
    VM3(A a, B b, C c) : record::Tuple<3, A, B, C>(std::move(a), std::move(b), std::move(c)) {}
    const A &a() const { return this->template slot<0>(); }
    const B &b() const { return this->template slot<1>(); }
    const C &c() const { return this->template slot<2>(); }
};

template <class A, class B, class C, class D> class VM4 : public record::Tuple<4, A, B, C, D> {
public:
    VM4(A a, B b, C c, D d) : record::Tuple<4, A, B, C, D>(std::move(a), std::move(b), std::move(c), std::move(d)) {}
    const A &a() const { return this->template slot<0>(); }
    const B &b() const { return this->template slot<1>(); }
    const C &c() const { return this->template slot<2>(); }
    const D &d() const { return this->template slot<3>(); }
};

template <class A, class B, class C, class D, class E> class VM5 : public record::Tuple<5, A, B, C, D, E> {
public:
    // The values are taken by value and moved on, so a temporary collection reaches its slot
    // without a copy.
    VM5(A a, B b, C c, D d, E e)
        : record::Tuple<5, A, B, C, D, E>(std::move(a), std::move(b), std::move(c), std::move(d), std::move(e)) {}
    const A &a() const { return this->template slot<0>(); }
    const B &b() const { return this->template slot<1>(); }
    const C &c() const { return this->template slot<2>(); }
    const D &d() const { return this->template slot<3>(); }
    const E &e() const { return this->template slot<4>(); }
};

} // namespace novarel
