/*
 * Translates between the group type texts of a profile and GroupType, and defines the JSON reader
 * and writer of ProxyGroup. One table serves both directions, so a type read from a profile is
 * written back as the same text.
 */
#include "models/profile_proxy_group.h"

namespace novarel {

NOVAREL_JSON_RECORD_DEFINE(ProxyGroup, NOVAREL_PROXY_GROUP_FIELDS)
namespace {

constexpr std::pair<std::string_view, GroupType> kProfileTypes[] = {
    {"select", GroupType::Selector},      {"url-test", GroupType::URLTest}, {"fallback", GroupType::Fallback},
    {"load-balance", GroupType::LoadBalance}, {"relay", GroupType::Relay},
};

} // namespace

GroupType GroupTypeExt::parseProfileType(std::string_view text) {
    for (const auto &[profileText, type] : kProfileTypes)
        if (profileText == text) return type;
    throw UnimplementedError();
}

std::string_view GroupTypeExt::profileType(GroupType type) {
    for (const auto &[profileText, value] : kProfileTypes)
        if (value == type) return profileText;
    // Unlike the parse, a type outside the table does not throw but gives an empty text.
    return {};
}

GroupType record::ProfileGroupTypeCodec::read(const Json &value) {
    if (!value.is_string()) failType("a string", value);
    try {
        return GroupTypeExt::parseProfileType(value.get_ref<const std::string &>());
    } catch (const UnimplementedError &) {
        // Rethrown as JsonReadError so that fromJson can prefix the member and the record.
        fail("\"" + value.get<std::string>() + "\" is no group type");
    }
}

} // namespace novarel
