#pragma once
// The access-control page's steps over its working copy, apart from the widgets: the
// visible applications, the selection count, select-all, the settings a save writes, and
// the clipboard's text form.
#include "models/connection.h"
#include "models/settings.h"

#include <QString>

#include <string>
#include <vector>

namespace novarel {

// The applications passing the copy's filters in its sort order, narrowed by the lower-cased
// search text (matched against the package name and label).
List<Package> accessViewList(const List<Package> &packages, const AccessControlProps &props, const QString &query);
std::vector<std::string> packageNames(const List<Package> &packages);

// How many entries of the current list are among the visible names.
std::size_t accessSelectedCount(const AccessControlProps &props, const std::vector<std::string> &visibleNames);
bool accessAllSelected(const AccessControlProps &props, const std::vector<std::string> &visibleNames);

// The copy with the current mode's list replaced; the other mode's list stays.
AccessControlProps withCurrentList(const AccessControlProps &props, std::vector<std::string> list);
// Select all: every visible name leaves the current list when it holds them all, else the
// missing ones join at its end; duplicates go either way.
AccessControlProps selectAllToggled(const AccessControlProps &props, const std::vector<std::string> &visibleNames);

// What a save writes: with no applications the copy as it is, else the copy whose current
// list keeps only the applications its filters show.
AccessControlProps effectiveAccessProps(const AccessControlProps &props, const List<Package> &packages);
// Whether Save is offered: the stored settings differ from what a save would write.
bool accessHasChanges(const AccessControlProps &stored, const AccessControlProps &working, const List<Package> &packages);

// The clipboard's form: the current list joined by line feeds.
QString accessExportText(const AccessControlProps &props);
// The names of a pasted text: lines trimmed, empty ones dropped, each name once in order of
// first appearance.
std::vector<std::string> accessImportNames(const QString &text);

// The intelligent selection: the installed names the platform list lacks are accepted, the
// ones it holds rejected, each in the order of the applications.
AccessControlProps intelligentSelection(const AccessControlProps &props, const List<Package> &packages,
                                        const std::vector<std::string> &platformNames);

} // namespace novarel
