#pragma once
// The proxy groups that the running engine reports, their members, and the latency that
// belongs to a member once its selection has been followed through nested groups.
#include "enum/enums.h"
#include "models/record.h"

#include <cstdint>
#include <optional>
#include <string>

namespace novarel {

// One member of a group: a single proxy or another group.
#define NOVAREL_PROXY_FIELDS(F)                                                                      \
    F(name, std::string, , "name")                                                                   \
    F(type, std::string, , "type")                                                                   \
    F(now, std::optional<std::string>, (std::nullopt), "now")
class Proxy {
    NOVAREL_JSON_RECORD(Proxy, NOVAREL_PROXY_FIELDS)
};

#define NOVAREL_GROUP_FIELDS(F)                                                                      \
    F(type, GroupType, , "type")                                                                     \
    F(all, List<Proxy>, (), "all")                                                                   \
    F(now, std::optional<std::string>, (std::nullopt), "now")                                        \
    F(hidden, std::optional<bool>, (std::nullopt), "hidden")                                         \
    F(testUrl, std::optional<std::string>, (std::nullopt), "testUrl")                                \
    F(icon, std::string, (""), "icon")                                                               \
    F(name, std::string, , "name")
class Group {
    NOVAREL_JSON_RECORD(Group, NOVAREL_GROUP_FIELDS)
};

// Latency in milliseconds: above 0 measured, 0 not known (yet), below 0 failed.
#define NOVAREL_DELAY_STATE_FIELDS(F)                                                                \
    F(delay, std::int64_t, )                                                                         \
    F(group, bool, )
class DelayState {
    NOVAREL_RECORD(DelayState, NOVAREL_DELAY_STATE_FIELDS)
};

struct GroupsExt {
    // The first group of that name, in list order.
    static std::optional<Group> getGroup(const List<Group> &groups, const std::string &groupName);
};

struct GroupExt {
    // The member to show as the group's selection, given the user's choice ("" for none):
    // the engine's choice wins for groups that choose by themselves.
    static std::string getCurrentSelectedName(const Group &group, const std::string &proxyName);
};

struct GroupTypeExtension {
    // URLTest and Fallback: the engine chooses the member.
    static bool isComputedSelected(GroupType type);
    // The names of all group types in declaration order.
    static List<std::string> valueList();
};

struct DelayStateExt {
    // Negative, 0 or positive as a sorts before, with or after b: measured latencies
    // ascending, then unknown ones, then failed ones ascending.
    static int compareTo(const DelayState &a, const DelayState &b);
};

} // namespace novarel
