/*
 * Maps a page name to a newly built widget wired to the running app's environment; any other name
 * gives nullptr, which the caller must expect.
 */
#include "pages/proxies/proxy_screens.h"

#include "pages/home/home_page.h"
#include "pages/proxies/proxies_page.h"
#include "pages/proxies/screens_env.h"

namespace novarel {

QWidget *buildProxyScreen(const std::string &page, state::Container &cells, std::function<void(const QString &)> push) {
    if (page == "HomePage") return new HomePage(appProxyScreensEnv(cells, std::move(push)));
    if (page == "ProxiesPage") return new ProxiesPage(appProxyScreensEnv(cells, std::move(push)));
    return nullptr;
}

} // namespace novarel
