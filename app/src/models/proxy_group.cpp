/*
 * Defines the JSON form of Proxy and Group and answers small questions about them: which group has
 * a name, which member it shows as selected, and how two latencies sort.
 */
#include "models/proxy_group.h"

#include <vector>

namespace novarel {

NOVAREL_JSON_RECORD_DEFINE(Proxy, NOVAREL_PROXY_FIELDS)
NOVAREL_JSON_RECORD_DEFINE(Group, NOVAREL_GROUP_FIELDS)

std::optional<Group> GroupsExt::getGroup(const List<Group> &groups, const std::string &groupName) {
    for (const auto &group : groups)
        if (group.name() == groupName) return group;
    return std::nullopt;
}

// An empty result means that neither side names a member. With now "B" and the choice "A", a
// URLTest group gives "B" and a Selector group "A".
std::string GroupExt::getCurrentSelectedName(const Group &group, const std::string &proxyName) {
    const std::string now = group.now().value_or("");
    if (GroupTypeExtension::isComputedSelected(group.type())) return now.empty() ? proxyName : now;
    return proxyName.empty() ? now : proxyName;
}

bool GroupTypeExtension::isComputedSelected(GroupType type) {
    return type == GroupType::URLTest || type == GroupType::Fallback;
}

List<std::string> GroupTypeExtension::valueList() {
    std::vector<std::string> names;
    for (const auto type : enumValues<GroupType>()) names.emplace_back(enumName(type));
    return List<std::string>(std::move(names));
}

int DelayStateExt::compareTo(const DelayState &a, const DelayState &b) {
    // Delays 80, 200, 0 and -1 get the ranks 0, 0, 1 and 2, so a plain comparison decides only
    // within a rank.
    auto rank = [](std::int64_t delay) { return delay > 0 ? 0 : delay == 0 ? 1 : 2; };
    const int rankA = rank(a.delay());
    const int rankB = rank(b.delay());
    if (rankA != rankB) return rankA < rankB ? -1 : 1;
    if (a.delay() == b.delay()) return 0;
    return a.delay() < b.delay() ? -1 : 1;
}

} // namespace novarel
