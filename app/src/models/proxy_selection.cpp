/*
 * Resolves which proxy a chain of nested groups ends at and uses that to find latencies and to
 * order members. computeSort asks computeProxyDelayState for each member when sorting by delay;
 * that call follows the selection first and then looks the delay up by test URL and final proxy
 * name. The functions keep no state: the groups, choices and delays all come in as arguments.
 */
#include "models/proxy_selection.h"

#include <algorithm>
#include <unordered_set>
#include <vector>

namespace novarel {

namespace {

// Matches ASCII blanks only, so trimming cannot cut into a multi-byte UTF-8 character.
bool isBlankChar(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

std::string trimmedName(const std::string &text) {
    std::size_t first = 0;
    std::size_t last = text.size();
    while (first < last && isBlankChar(static_cast<unsigned char>(text[first]))) ++first;
    while (last > first && isBlankChar(static_cast<unsigned char>(text[last - 1]))) --last;
    return text.substr(first, last - first);
}

// The group's own test URL when it is set and not blank, else the fallback; trimmed.
std::string firstValidUrl(const std::optional<std::string> &own, const std::string &fallback) {
    if (own) {
        std::string url = trimmedName(*own);
        if (!url.empty()) return url;
    }
    return trimmedName(fallback);
}

// Code points of a UTF-8 text as UTF-16 code units; malformed bytes count as themselves.
std::u16string toUtf16(const std::string &text) {
    std::u16string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const auto byte = static_cast<unsigned char>(text[i]);
        char32_t cp = byte;
        std::size_t length = 1;
        // The lead byte gives the sequence length and its own payload bits; the largest bound is
        // tested first because each lower one would match too. The bytes E2 82 AC become 0x20AC.
        if (byte >= 0xF0) {
            length = 4;
            cp = byte & 0x07;
        } else if (byte >= 0xE0) {
            length = 3;
            cp = byte & 0x0F;
        } else if (byte >= 0xC0) {
            length = 2;
            cp = byte & 0x1F;
        }
        // A sequence cut off by the end of the text counts as one byte, which keeps the loop below
        // from reading past the end.
        if (i + length > text.size()) {
            length = 1;
            cp = byte;
        }
        for (std::size_t k = 1; k < length; ++k) cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        // Above 0xFFFF a code point becomes a surrogate pair: 0x1F600 less 0x10000 is 0xF600,
        // giving 0xD83D and 0xDE00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
        i += length;
    }
    return out;
}

} // namespace

// This differs from byte order: U+1F600 starts with the unit 0xD83D and sorts before U+FF21,
// although its first UTF-8 byte is the larger one.
bool utf16Less(const std::string &a, const std::string &b) { return toUtf16(a) < toUtf16(b); }

SelectedProxyState computeRealSelectedProxyState(const std::string &proxyName, const List<Group> &groups,
                                                 const SelectedMap &selectedMap) {
    return getRealSelectedProxyState(SelectedProxyState({.proxyName = proxyName, .group = false, .testUrl = std::nullopt}),
                                     groups, selectedMap);
}

SelectedProxyState getRealSelectedProxyState(const SelectedProxyState &start, const List<Group> &groups,
                                             const SelectedMap &selectedMap) {
    SelectedProxyState state = start;
    if (state.proxyName().empty()) return state;
    std::unordered_set<std::string> passed;
    // Each pass either returns or adds a new group name to the passed set, so the walk ends after
    // finitely many steps.
    for (;;) {
        state = state.copyWith({.group = true});
        const auto group = GroupsExt::getGroup(groups, state.proxyName());
        if (!group) return state;
        // For A -> B -> A the result is the name A with the test URL of B, the group that pointed
        // back.
        if (!passed.insert(group->name()).second) return state; // a choice that leads back
        const std::string *chosen = selectedMap.find(group->name());
        const std::string selected = GroupExt::getCurrentSelectedName(*group, chosen ? *chosen : std::string());
        // A group without any selection is itself the answer.
        if (selected.empty()) return state;
        // The test URL is replaced at every step, even by none, so the result carries the URL of
        // the innermost group that made a choice, not that of an outer one.
        state = SelectedProxyState({.proxyName = selected, .group = true, .testUrl = group->testUrl()});
    }
}

DelayState computeProxyDelayState(const DelayMap &delayMap, const List<Group> &groups, const std::string &proxyName,
                                  const SelectedMap &selectedMap, const std::string &testUrl) {
    const auto state = computeRealSelectedProxyState(proxyName, groups, selectedMap);
    const std::string url = firstValidUrl(state.testUrl(), testUrl);
    std::int64_t delay = 0;
    // A missing URL, a missing name and a recorded null all leave the delay at 0, which sorts as
    // unknown.
    if (const auto *delays = delayMap.find(url))
        if (const auto *value = delays->find(state.proxyName()); value && *value) delay = **value;
    return DelayState({.delay = delay, .group = !proxyName.empty()});
}

List<Group> computeSort(const List<Group> &groups, ProxiesSortType sortType, const DelayMap &delayMap,
                        const SelectedMap &selectedMap, const std::string &defaultTestUrl) {
    std::vector<Group> sorted;
    sorted.reserve(groups.size());
    for (const auto &group : groups) {
        std::vector<Proxy> proxies = group.all().toVector();
        if (sortType == ProxiesSortType::name) {
            // The stable sort keeps members with equal names in their incoming order.
            std::stable_sort(proxies.begin(), proxies.end(),
                             [](const Proxy &a, const Proxy &b) { return utf16Less(a.name(), b.name()); });
        } else if (sortType == ProxiesSortType::delay) {
            // This becomes the fallback URL for the members. A member that is itself a group is
            // looked up under the URL its own walk ends with, if that is not blank.
            const std::string url = firstValidUrl(group.testUrl(), defaultTestUrl);
            // Delays are computed once per member before sorting, since each one walks the groups
            // and would otherwise be repeated in every comparison.
            std::vector<std::pair<DelayState, Proxy>> keyed;
            keyed.reserve(proxies.size());
            for (auto &proxy : proxies)
                keyed.emplace_back(computeProxyDelayState(delayMap, groups, proxy.name(), selectedMap, url), proxy);
            std::stable_sort(keyed.begin(), keyed.end(), [](const auto &a, const auto &b) {
                return DelayStateExt::compareTo(a.first, b.first) < 0;
            });
            proxies.clear();
            for (auto &entry : keyed) proxies.push_back(std::move(entry.second));
        }
        // With any other sort type the members arrive here in their original order.
        sorted.push_back(group.copyWith({.all = List<Proxy>(std::move(proxies))}));
    }
    return List<Group>(std::move(sorted));
}

} // namespace novarel
