#pragma once
// Immutable value records, generated from one declaration per record.
//
// How to declare one: list the fields in declaration order as
//     F(name, Type, (default), "json key" [, Codec])
// - Type: the field's kind (bool, std::int64_t, double, std::string, an enumeration,
//   DateTime, Duration, Number, Json, another record, std::optional<T> for a nullable field,
//   List<T>, Map<T>, Set<T>). Wrap it in Kept<T> when copy-with must not offer the field.
//   A type with a comma needs an alias.
// - (default): the arguments that build the default, in parentheses: (7890), ("any:53"),
//   (std::nullopt), () for T{}. Leave the slot empty for a required field: construction
//   without it does not compile and the reader fails when the member is missing or null.
// - "json key" and Codec only matter for NOVAREL_JSON_RECORD. Codec defaults to the strict
//   rules of json_traits.h; give one (a type with static read/write) where a field reads
//   differently. Records without JSON form may leave out both.
//
//     #define NOVAREL_TEXT_SCALE_FIELDS(F) F(enable, bool, (false), "enable") F(scale, double, (1.0), "scale")
//     class TextScale {
//         NOVAREL_JSON_RECORD(TextScale, NOVAREL_TEXT_SCALE_FIELDS)
//     public:
//         // further operations of the record
//     };
//     // and once, in a source:
//     NOVAREL_JSON_RECORD_DEFINE(TextScale, NOVAREL_TEXT_SCALE_FIELDS)
//
// That gives:
//     TextScale a;                                       // every field at its default
//     TextScale b({.scale = 1.2});                       // named fields, others defaulted
//     a.scale();                                         // read-only access
//     auto c = b.copyWith({.enable = true});             // copy with changes
//     theme.copyWith({.primaryColor = std::nullopt});    // a nullable field cleared
//     a == b; a.hash(); std::hash<TextScale>{}(a);       // value equality and its hash
//     b.toString();                 // "TextScale(enable: false, scale: 1.2)"
//     b.toJson();                   // {"enable":false,"scale":1.2}, members in field order
//     TextScale::fromJson(json);    // strict reader; throws JsonReadError
// A record whose fromJson takes JSON null as "no object" and gives its default record says so
// with `static constexpr bool nullReadsAsDefault = true;`.

#include "models/json_traits.h"
#include "models/value_traits.h"

#include <concepts>
#include <cstddef>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace novarel {

// Marks a field that copy-with does not offer: it is always carried over unchanged.
template <class T> struct Kept;

namespace record {

template <class D> struct FieldDecl {
    using Held = D;
    static constexpr bool offered = true;
};
template <class T> struct FieldDecl<Kept<T>> {
    using Held = T;
    static constexpr bool offered = false;
};
template <class D> using HeldT = typename FieldDecl<D>::Held;

// A field that construction must be given.
template <class T> struct Required {
    Required() = delete;
    template <class U>
        requires std::constructible_from<T, U &&>
    Required(U &&value) : value(std::forward<U>(value)) {} // NOLINT(google-explicit-constructor)
    T value;
};

template <class T> T take(Required<T> &&field) { return std::move(field.value); }
template <class T> T take(T &&field) { return std::move(field); }

// One argument of copy-with: not given (the field stays), or given a value. For a nullable
// field, giving std::nullopt clears it.
template <class T> class Arg {
public:
    Arg() = default;
    template <class U>
        requires(std::constructible_from<T, U &&> && !std::same_as<std::remove_cvref_t<U>, Arg>)
    Arg(U &&value) : value_(std::in_place, std::forward<U>(value)) {} // NOLINT(google-explicit-constructor)

    bool given() const { return value_.has_value(); }
    T pick(const T &current) && { return value_ ? std::move(*value_) : current; }

private:
    std::optional<T> value_;
};

// The slot of a field that copy-with does not offer; it accepts nothing.
struct NotOffered {
    template <class T> const T &pick(const T &current) && { return current; }
};

template <class D> using WithArgT = std::conditional_t<FieldDecl<D>::offered, Arg<HeldT<D>>, NotOffered>;

struct Auto;
template <class T, class Codec = Auto> struct CodecOf {
    using type = Codec;
};
template <class T> struct CodecOf<T, Auto> {
    using type = JsonTraits<T>;
};
template <class T, class... Codec> using CodecT = typename CodecOf<T, Codec...>::type;

struct RequiredTag {};

template <class T, class Codec, class Default> T readField(const Json &object, const char *key, Default &&fallback) {
    auto found = object.find(key);
    if (found == object.end() || found->is_null()) {
        if constexpr (requires { Codec::missing(); }) return Codec::missing();
        else if constexpr (std::is_same_v<std::remove_cvref_t<Default>, RequiredTag>)
            fail(std::string("required member \"") + key + "\" is missing");
        else return fallback();
    }
    try {
        return Codec::read(*found);
    } catch (const JsonReadError &e) {
        failIn(key, e);
    }
}

template <class T> void appendField(std::string &out, bool &first, const char *name, const T &value) {
    if (!first) out += ", ";
    first = false;
    out += name;
    out += ": ";
    ValueTraits<T>::text(out, value);
}

// The default record for a JSON null input, for records that read null so.
template <class R> std::optional<R> defaultForNull() {
    if constexpr (requires { R::nullReadsAsDefault; }) {
        if constexpr (R::nullReadsAsDefault) return R(typename R::Fields{});
    }
    return std::nullopt;
}

} // namespace record
} // namespace novarel

// A record's copy-with, equality, hash and text can sit in a std::unordered_set or map.
template <novarel::RecordType T> struct std::hash<T> {
    std::size_t operator()(const T &record) const { return record.hash(); }
};

#define NOVAREL_R_CAT(a, b) NOVAREL_R_CAT_I(a, b)
#define NOVAREL_R_CAT_I(a, b) a##b
#define NOVAREL_R_HAS(...) __VA_OPT__(1)
#define NOVAREL_R_STRIP(...) __VA_ARGS__
#define NOVAREL_R_HELD(Type) ::novarel::record::HeldT<Type>

#define NOVAREL_R_MEMBER_1(name, Type, def) NOVAREL_R_HELD(Type) name = NOVAREL_R_HELD(Type){NOVAREL_R_STRIP def};
#define NOVAREL_R_MEMBER_(name, Type, def) ::novarel::record::Required<NOVAREL_R_HELD(Type)> name;
#define NOVAREL_R_DEFAULT_1(Type, def)                                                               \
    []() -> NOVAREL_R_HELD(Type) { return NOVAREL_R_HELD(Type){NOVAREL_R_STRIP def}; }
#define NOVAREL_R_DEFAULT_(Type, def) ::novarel::record::RequiredTag {}

#define NOVAREL_R_FIELDS_MEMBER(name, Type, def, ...) NOVAREL_R_CAT(NOVAREL_R_MEMBER_, NOVAREL_R_HAS(def))(name, Type, def)
#define NOVAREL_R_WITH_MEMBER(name, Type, ...) ::novarel::record::WithArgT<Type> name = {};
#define NOVAREL_R_DATA_MEMBER(name, Type, ...) NOVAREL_R_HELD(Type) name;
#define NOVAREL_R_TAKE(name, ...) ::novarel::record::take(std::move(fields.name)),
#define NOVAREL_R_GETTER(name, Type, ...)                                                            \
    const NOVAREL_R_HELD(Type) & name() const { return d_.name; }
#define NOVAREL_R_PICK(name, ...) std::move(with.name).pick(d_.name),
#define NOVAREL_R_EQUALS(name, Type, ...) ::novarel::ValueTraits<NOVAREL_R_HELD(Type)>::equals(d_.name, other.d_.name) &&
#define NOVAREL_R_HASH(name, Type, ...)                                                              \
    h = ::novarel::record::combine(h, ::novarel::ValueTraits<NOVAREL_R_HELD(Type)>::hash(d_.name));
#define NOVAREL_R_TEXT(name, ...) ::novarel::record::appendField(out, first, #name, d_.name);
#define NOVAREL_R_CODEC(Type, ...) ::novarel::record::CodecT<NOVAREL_R_HELD(Type) __VA_OPT__(, ) __VA_ARGS__>
#define NOVAREL_R_WRITE(name, Type, def, key, ...) json[key] = NOVAREL_R_CODEC(Type, __VA_ARGS__)::write(d_.name);
#define NOVAREL_R_READ(name, Type, def, key, ...)                                                    \
    ::novarel::record::readField<NOVAREL_R_HELD(Type), NOVAREL_R_CODEC(Type, __VA_ARGS__)>(                \
        json, key, NOVAREL_R_CAT(NOVAREL_R_DEFAULT_, NOVAREL_R_HAS(def))(Type, def)),

// The record operations without a JSON form. Place first inside the class body.
#define NOVAREL_RECORD(Name, FIELDS)                                                                 \
public:                                                                                              \
    using Self = Name;                                                                               \
    static constexpr std::string_view typeName = #Name;                                              \
    /* The constructor's named fields with their defaults. */                                        \
    struct Fields {                                                                                  \
        FIELDS(NOVAREL_R_FIELDS_MEMBER)                                                              \
    };                                                                                               \
    /* The arguments of copy-with; each one not given keeps its field. */                            \
    struct With {                                                                                    \
        FIELDS(NOVAREL_R_WITH_MEMBER)                                                                \
    };                                                                                               \
    explicit Name(Fields fields) : d_{FIELDS(NOVAREL_R_TAKE)} {}                                    \
    template <class F = Fields, std::enable_if_t<std::is_default_constructible_v<F>, int> = 0>       \
    Name() : Name(F{}) {}                                                                            \
    FIELDS(NOVAREL_R_GETTER)                                                                         \
    Name copyWith(With with) const { return Name(DataTag{}, Data{FIELDS(NOVAREL_R_PICK)}); }        \
    Name copyWith() const { return *this; }                                                          \
    bool operator==(const Name &other) const {                                                       \
        if (this == &other) return true;                                                             \
        return FIELDS(NOVAREL_R_EQUALS) true;                                                        \
    }                                                                                                \
    std::size_t hash() const {                                                                       \
        std::size_t h = ::novarel::record::hashText(typeName);                                       \
        FIELDS(NOVAREL_R_HASH)                                                                       \
        return h;                                                                                    \
    }                                                                                                \
    std::string toString() const {                                                                   \
        std::string out(typeName);                                                                   \
        out += '(';                                                                                  \
        [[maybe_unused]] bool first = true;                                                          \
        FIELDS(NOVAREL_R_TEXT)                                                                       \
        out += ')';                                                                                  \
        return out;                                                                                  \
    }                                                                                                \
    friend std::ostream &operator<<(std::ostream &os, const Name &record) { return os << record.toString(); } \
                                                                                                     \
private:                                                                                             \
    struct DataTag {};                                                                               \
    struct Data {                                                                                    \
        FIELDS(NOVAREL_R_DATA_MEMBER)                                                                \
    };                                                                                               \
    Name(DataTag, Data data) : d_(std::move(data)) {}                                                \
    Data d_;                                                                                         \
                                                                                                     \
public:

// The record operations with the JSON writer and the strict reader. Their bodies instantiate
// a reader and a writer per field, so they are compiled once, in the record's source, by
// NOVAREL_JSON_RECORD_DEFINE.
#define NOVAREL_JSON_RECORD(Name, FIELDS)                                                            \
    NOVAREL_RECORD(Name, FIELDS)                                                                     \
    /* A JSON object with one member per field, in field order. */                                   \
    ::novarel::Json toJson() const;                                                                  \
    /* The strict reader: throws JsonReadError on content it cannot accept. */                       \
    static Name fromJson(const ::novarel::Json &json);

// The bodies of a NOVAREL_JSON_RECORD's JSON operations, placed once in a source inside the
// record's namespace.
#define NOVAREL_JSON_RECORD_DEFINE(Name, FIELDS)                                                     \
    ::novarel::Json Name::toJson() const {                                                           \
        ::novarel::Json json = ::novarel::Json::object();                                            \
        FIELDS(NOVAREL_R_WRITE)                                                                      \
        return json;                                                                                 \
    }                                                                                                \
    Name Name::fromJson(const ::novarel::Json &json) {                                               \
        if (json.is_null())                                                                          \
            if (auto fallback = ::novarel::record::defaultForNull<Name>()) return *std::move(fallback);  \
        try {                                                                                        \
            ::novarel::record::expectObject(json);                                                   \
            return Name(DataTag{}, Data{FIELDS(NOVAREL_R_READ)});                                    \
        } catch (const ::novarel::JsonReadError &e) {                                                \
            ::novarel::record::failIn(typeName, e);                                                  \
        }                                                                                            \
    }
