#pragma once
// The settings screens the router serves: ConfigPage, AdvancedPage, NetworkPage, DnsPage,
// ResourcesPage and ApplicationSettingsPage (the theme page opens from the last).
#include "state/cell.h"

#include <QString>
#include <QWidget>

#include <functional>
#include <string>

namespace novarel {

// The screen of a settings route; none for other pages or while there are no cells.
// `push` opens a route above the page (the advanced page's entries).
QWidget *buildSettingsPage(const std::string &page, state::Container *cells, std::function<void(const QString &)> push);

} // namespace novarel
