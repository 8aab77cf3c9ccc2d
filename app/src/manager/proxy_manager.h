#pragma once
// Keeps the operating system's proxy setting in line with the app's state: on while the
// proxy is started with the system-proxy setting on, off otherwise.
#include "models/view_state.h"

#include <QWidget>

#include <functional>
#include <optional>

namespace novarel {

// Watches a cell of ProxyState: calls the listener at once with the current value and on
// every change; the returned function ends the watch.
using ProxyStateWatch = std::function<std::function<void()>(std::function<void(const ProxyState &)>)>;

class ProxyManager : public QWidget {
    Q_OBJECT
public:
    // Wraps `child` (the rest of the app's tree) and watches the state through `watch`.
    ProxyManager(QWidget *child, ProxyStateWatch watch, QWidget *parent = nullptr);
    ~ProxyManager() override;

private:
    void onState(const ProxyState &state);
    static void updateProxy(const ProxyState &state);

    std::optional<ProxyState> last_;
    std::function<void()> unwatch_;
};

} // namespace novarel
