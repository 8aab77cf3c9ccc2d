#pragma once
// The router's reference into the state container: every change of one of the watched
// inputs (initProvider, authProvider, initErrorProvider) makes the router evaluate the
// redirect for its current location again.
#include <QObject>
#include <QPointer>

#include <functional>
#include <vector>

namespace novarel {

class Router;

class RouterNotifier {
public:
    // Subscribes a change callback to one input; answers the function that ends it.
    using Subscribe = std::function<std::function<void()>(std::function<void()>)>;

    RouterNotifier(Router &router, const std::vector<Subscribe> &inputs);
    ~RouterNotifier();
    RouterNotifier(const RouterNotifier &) = delete;
    RouterNotifier &operator=(const RouterNotifier &) = delete;

private:
    QPointer<Router> router_;
    std::vector<std::function<void()>> ends_;
};

} // namespace novarel
