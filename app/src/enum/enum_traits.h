#pragma once
// Enumerations with their value names, positions and wire texts.
//
// Declare one with a list of values in declaration order. A value whose wire text is not its
// name gives the wire text as a second argument; a trailing "_" on an identifier (a name
// that collides with a keyword or a platform macro) is not part of the value's name:
//
//     #define NOVAREL_DNS_MODE_VALUES(V) V(normal) V(fakeIp, "fake-ip") V(redirHost, "redir-host") V(hosts)
//     NOVAREL_ENUM(DnsMode, NOVAREL_DNS_MODE_VALUES)
//
// Then enumIndex(DnsMode::fakeIp) == 1, enumName(..) == "fakeIp", wireText(..) == "fake-ip",
// enumText(..) == "DnsMode.fakeIp" and fromWireText<DnsMode>("fake-ip") == DnsMode::fakeIp.

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace novarel {

template <class E> struct EnumEntry {
    E value;
    std::string_view name;
    std::string_view wire;
};

// Specialised by NOVAREL_ENUM for each enumeration.
template <class E> struct EnumInfo;

template <class E>
concept Enumeration = requires {
    EnumInfo<E>::typeName;
    EnumInfo<E>::entries;
};

namespace enum_detail {

constexpr std::string_view nameOf(std::string_view identifier) {
    if (!identifier.empty() && identifier.back() == '_') identifier.remove_suffix(1);
    return identifier;
}
constexpr std::string_view wireOf(std::string_view name) { return name; }
constexpr std::string_view wireOf(std::string_view, std::string_view wire) { return wire; }

} // namespace enum_detail

template <Enumeration E> constexpr std::size_t enumCount() { return EnumInfo<E>::entries.size(); }

template <Enumeration E> constexpr int enumIndex(E value) { return static_cast<int>(value); }

template <Enumeration E> constexpr const EnumEntry<E> &enumEntry(E value) {
    return EnumInfo<E>::entries[static_cast<std::size_t>(value)];
}

template <Enumeration E> constexpr std::string_view enumName(E value) { return enumEntry(value).name; }

template <Enumeration E> constexpr std::string_view wireText(E value) { return enumEntry(value).wire; }

// "Mode.rule": the enumeration's name, a point and the value's name.
template <Enumeration E> std::string enumText(E value) {
    std::string text(EnumInfo<E>::typeName);
    text += '.';
    text += enumName(value);
    return text;
}

template <Enumeration E> constexpr std::array<E, EnumInfo<E>::entries.size()> enumValues() {
    std::array<E, EnumInfo<E>::entries.size()> values{};
    for (std::size_t i = 0; i < values.size(); ++i) values[i] = EnumInfo<E>::entries[i].value;
    return values;
}

template <Enumeration E> constexpr std::optional<E> fromWireText(std::string_view text) {
    for (const auto &entry : EnumInfo<E>::entries)
        if (entry.wire == text) return entry.value;
    return std::nullopt;
}

template <Enumeration E> constexpr std::optional<E> fromEnumName(std::string_view name) {
    for (const auto &entry : EnumInfo<E>::entries)
        if (entry.name == name) return entry.value;
    return std::nullopt;
}

// The wire texts joined by ", ", for error messages.
template <Enumeration E> std::string wireTextList() {
    std::string list;
    for (const auto &entry : EnumInfo<E>::entries) {
        if (!list.empty()) list += ", ";
        list += entry.wire;
    }
    return list;
}

} // namespace novarel

#define NOVAREL_ENUM_DECLARE_VALUE(id, ...) id,
#define NOVAREL_ENUM_DECLARE_ENTRY(id, ...)                                                          \
    ::novarel::EnumEntry<Self>{Self::id, ::novarel::enum_detail::nameOf(#id),                        \
                               ::novarel::enum_detail::wireOf(::novarel::enum_detail::nameOf(#id)    \
                                                                  __VA_OPT__(, ) __VA_ARGS__)},

// Declares `enum class Name` with the values of VALUES and its EnumInfo. Use in namespace novarel.
#define NOVAREL_ENUM(Name, VALUES)                                                                   \
    enum class Name { VALUES(NOVAREL_ENUM_DECLARE_VALUE) };                                          \
    template <> struct EnumInfo<Name> {                                                              \
        using Self = Name;                                                                           \
        static constexpr std::string_view typeName = #Name;                                          \
        static constexpr auto entries = std::to_array({VALUES(NOVAREL_ENUM_DECLARE_ENTRY)});         \
    };
