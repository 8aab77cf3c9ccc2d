/*
 * Plain functions over the access-control settings: none changes its arguments, and each edit
 * comes back as a new value for the caller to store. Visible package names flow from
 * accessViewList through packageNames into the counting and select-all steps, and an edited list
 * returns through withCurrentList, which picks the list the mode uses. effectiveAccessProps stands
 * between the working copy and the stored settings, and accessHasChanges compares against its
 * result, not the raw copy.
 */
#include "pages/access/access_logic.h"

#include <QStringList>

#include <algorithm>
#include <unordered_set>

namespace novarel {

namespace {

// insert reports whether the name is new, so the first occurrence stays in place: a, b, a gives a,
// b.
std::vector<std::string> unique(const std::vector<std::string> &names) {
    std::vector<std::string> kept;
    std::unordered_set<std::string> seen;
    for (const auto &name : names)
        if (seen.insert(name).second) kept.push_back(name);
    return kept;
}

} // namespace

List<Package> accessViewList(const List<Package> &packages, const AccessControlProps &props, const QString &query) {
    const List<Package> filtered =
        PackagesExt::getViewList(packages, props.isFilterNonInternetApp(), props.isFilterSystemApp(), props.sort());
    const QString search = query.toLower();
    // An empty search skips the per-package string conversions below.
    if (search.isEmpty()) return filtered;
    std::vector<Package> kept;
    for (const auto &package : filtered) {
        if (QString::fromStdString(package.packageName()).toLower().contains(search) ||
            QString::fromStdString(package.label()).toLower().contains(search))
            kept.push_back(package);
    }
    return List<Package>(std::move(kept));
}

std::vector<std::string> packageNames(const List<Package> &packages) {
    std::vector<std::string> names;
    for (const auto &package : packages) names.push_back(package.packageName());
    return names;
}

std::size_t accessSelectedCount(const AccessControlProps &props, const std::vector<std::string> &visibleNames) {
    return static_cast<std::size_t>(std::count_if(props.currentList().begin(), props.currentList().end(), [&](const std::string &name) {
        return std::find(visibleNames.begin(), visibleNames.end(), name) != visibleNames.end();
    }));
}

bool accessAllSelected(const AccessControlProps &props, const std::vector<std::string> &visibleNames) {
    const std::size_t count = accessSelectedCount(props, visibleNames);
    // With nothing visible both numbers are 0, and without the first test that would read as
    // everything selected.
    return count != 0 && count == visibleNames.size();
}

AccessControlProps withCurrentList(const AccessControlProps &props, std::vector<std::string> list) {
    if (props.mode() == AccessControlMode::rejectSelected) return props.copyWith({.rejectList = TextList(std::move(list))});
    return props.copyWith({.acceptList = TextList(std::move(list))});
}

AccessControlProps selectAllToggled(const AccessControlProps &props, const std::vector<std::string> &visibleNames) {
    std::vector<std::string> current = unique(props.currentList().toVector());
    const bool holdsAll = std::all_of(visibleNames.begin(), visibleNames.end(), [&](const std::string &name) {
        return std::find(current.begin(), current.end(), name) != current.end();
    });
    // With x, a current and a, b visible, b is lacking, so the result is x, a, b; a second call
    // finds both and leaves x. Names that are not visible stay either way.
    if (holdsAll) {
        std::erase_if(current, [&](const std::string &name) {
            return std::find(visibleNames.begin(), visibleNames.end(), name) != visibleNames.end();
        });
    } else {
        for (const auto &name : visibleNames)
            if (std::find(current.begin(), current.end(), name) == current.end()) current.push_back(name);
    }
    return withCurrentList(props, std::move(current));
}

AccessControlProps effectiveAccessProps(const AccessControlProps &props, const List<Package> &packages) {
    // Without this return an application list that is still empty would drop every selected name
    // as not shown.
    if (packages.empty()) return props;
    // The search text plays no part here, so narrowing the view by a search does not shorten what
    // is saved.
    const std::vector<std::string> shown = packageNames(
        PackagesExt::getViewList(packages, props.isFilterNonInternetApp(), props.isFilterSystemApp(), props.sort()));
    std::vector<std::string> kept;
    for (const auto &name : props.currentList())
        if (std::find(shown.begin(), shown.end(), name) != shown.end()) kept.push_back(name);
    return withCurrentList(props, std::move(kept));
}

bool accessHasChanges(const AccessControlProps &stored, const AccessControlProps &working, const List<Package> &packages) {
    return !(stored == effectiveAccessProps(working, packages));
}

QString accessExportText(const AccessControlProps &props) {
    QStringList lines;
    for (const auto &name : props.currentList()) lines << QString::fromStdString(name);
    return lines.join(u'\n');
}

std::vector<std::string> accessImportNames(const QString &text) {
    std::vector<std::string> names;
    // Trimming also removes the carriage return left by texts with CR LF line ends.
    for (const QString &line : text.split(u'\n')) {
        const QString name = line.trimmed();
        if (!name.isEmpty()) names.push_back(name.toStdString());
    }
    return unique(names);
}

AccessControlProps intelligentSelection(const AccessControlProps &props, const List<Package> &packages,
                                        const std::vector<std::string> &platformNames) {
    if (packages.empty()) return props;
    std::vector<std::string> accept, reject;
    for (const auto &package : packages) {
        // Installed a, b, c with a platform list of b, z accept a, c and reject b; z never enters,
        // as only installed names are walked. Both lists are replaced, whatever the mode.
        const bool listed = std::find(platformNames.begin(), platformNames.end(), package.packageName()) != platformNames.end();
        (listed ? reject : accept).push_back(package.packageName());
    }
    return props.copyWith({.acceptList = TextList(std::move(accept)), .rejectList = TextList(std::move(reject))});
}

} // namespace novarel
