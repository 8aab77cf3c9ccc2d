/*
 * Maps a settings route name to a newly built page, handing it the state cells or, for the
 * advanced page, the callback that opens further routes.
 */
#include "pages/settings/settings_pages.h"

#include "pages/settings/advanced_page.h"
#include "pages/settings/application_settings_page.h"
#include "pages/settings/config_page.h"
#include "pages/settings/dns_page.h"
#include "pages/settings/network_page.h"
#include "pages/settings/resources_page.h"

namespace novarel {

QWidget *buildSettingsPage(const std::string &page, state::Container *cells, std::function<void(const QString &)> push) {
    // Checked first because most branches dereference cells. Names must match exactly, and the new
    // page has no parent yet, so the caller has to place it.
    if (!cells) return nullptr;
    if (page == "ConfigPage") return new ConfigPage(*cells);
    if (page == "AdvancedPage") return new AdvancedPage(std::move(push));
    if (page == "NetworkPage") return new NetworkPage(*cells);
    if (page == "DnsPage") return new DnsPage(*cells);
    if (page == "ResourcesPage") return new ResourcesPage(*cells);
    if (page == "ApplicationSettingsPage") return new ApplicationSettingsPage(*cells);
    return nullptr;
}

} // namespace novarel
