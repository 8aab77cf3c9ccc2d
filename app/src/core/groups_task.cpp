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
        Json group = *entry;
        auto members = Json::array();
        if (auto all = entry->find("all"); all != entry->end() && all->is_array())
            for (const auto &member : *all) {
                if (!member.is_string()) continue;
                if (const Json *memberEntry = proxies.find(member.get<std::string>())) members.push_back(*memberEntry);
            }
        group["all"] = std::move(members);
        groups.push_back(Group::fromJson(group));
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
