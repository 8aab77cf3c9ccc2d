#include "core/groups_task.h"

#include "common/worker.h"
#include "models/proxy_selection.h"

namespace novarel {

List<Group> buildGroups(const ComputeGroupsState &state) {
    const auto &proxies = state.proxiesData().proxies();
    if (proxies.empty()) return {};
    const auto groupTypes = GroupTypeExtension::valueList();
    auto isGroup = [&](const Json &entry) {
        if (!entry.is_object()) return false;
        auto type = entry.find("type");
        return type != entry.end() && type->is_string() && groupTypes.contains(type->get<std::string>());
    };

    std::vector<Group> groups;
    for (const auto &name : state.proxiesData().all()) {
        const Json *entry = proxies.find(name);
        if (!entry || !isGroup(*entry)) continue;
        // The members are read straight from the entries they name: gathered into the group's
        // document first, a group of every proxy copied every proxy's document once more.
        const Json *all = nullptr;
        if (auto found = entry->find("all"); found != entry->end() && found->is_array()) all = &*found;
        auto eachMember = [&](auto take) {
            if (!all) return;
            for (const auto &member : *all)
                if (member.is_string())
                    if (const Json *memberEntry = proxies.find(member.get<std::string>())) take(*memberEntry);
        };
        Json group = *entry;
        group["all"] = Json::array();
        std::optional<Group> read;
        try {
            read = Group::fromJson(group);
        } catch (const JsonReadError &) {
            // A group that cannot be read is read whole, so its error is the one its reader
            // finds first, member or not; this is the rare path.
            eachMember([&](const Json &memberEntry) { group["all"].push_back(memberEntry); });
            read = Group::fromJson(group);
        }
        group = Json();
        std::vector<Proxy> members;
        eachMember([&](const Json &memberEntry) {
            try {
                members.push_back(Proxy::fromJson(memberEntry));
            } catch (const JsonReadError &e) {
                // Said as the group's reader says a member it cannot read.
                throw JsonReadError(std::string(Group::typeName) + ": all: [" + std::to_string(members.size()) +
                                    "]: " + e.what());
            }
        });
        groups.push_back(read->copyWith({.all = List<Proxy>(std::move(members))}));
    }
    return computeSort(List<Group>(std::move(groups)), state.sortType(), state.delayMap(), state.selectedMap(),
                       state.defaultTestUrl());
}

QCoro::Task<List<Group>> toGroupsTask(ComputeGroupsState state) {
    auto building = runInWorker([](ComputeGroupsState input) { return buildGroups(input); }, std::move(state));
    auto groups = co_await std::move(building);
    co_return List<Group>(groups);
}

} // namespace novarel
