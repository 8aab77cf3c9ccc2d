#pragma once
// The screens of the first branch that stand on the proxy state: the home dashboard and the
// proxies page.
#include <QString>
#include <QWidget>

#include <functional>
#include <string>

namespace novarel::state {
class Container;
}

namespace novarel {

// The screen named `page` ("HomePage", "ProxiesPage"), or none for another name.
QWidget *buildProxyScreen(const std::string &page, state::Container &cells, std::function<void(const QString &)> push);

} // namespace novarel
