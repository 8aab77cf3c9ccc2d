#pragma once
// What the home dashboard and the proxies page reach outside their own widgets: the cells,
// navigation, dialogs and messages, and the application controller's operations. The
// running app fills it from the controller and the global state; widget tests fill their own.
#include "core/delay.h"
#include "enum/enums.h"
#include "models/collections.h"
#include "models/engine_data.h"
#include "pages/proxies/delay_test.h"

#include <QCoroTask>
#include <QString>

#include <functional>
#include <optional>
#include <string>
#include <vector>

class QWidget;

namespace novarel::state {
class Container;
}

namespace novarel {

struct ProviderFailure {
    std::string label;
    std::string message;
};

struct ProxyScreensEnv {
    state::Container *cells = nullptr;
    std::function<void(const QString &location)> push;

    // Cancel/Confirm; true only for Confirm.
    std::function<QCoro::Task<bool>(QWidget *context, QString title, QString text)> confirm;
    // A dialog over the nearest page stack; completes when it closes.
    std::function<QCoro::Task<void>(QWidget *context, QWidget *dialog)> showDialog;
    // A failure in a message dialog titled "tip".
    std::function<QCoro::Task<void>(QString text)> showTip;
    std::function<QCoro::Task<void>(std::vector<ProviderFailure>)> showProviderFailures;
    std::function<void(const QString &)> notify;

    std::function<QCoro::Task<void>()> restartCore;
    std::function<void(Mode)> changeMode;
    std::function<QCoro::Task<void>(bool)> setTunEnable;
    std::function<QCoro::Task<void>()> updateStart;
    // The three loads of the sync action, run together.
    std::function<QCoro::Task<void>()> fetchUserInfo;
    std::function<QCoro::Task<void>()> fetchSubscribe;
    std::function<QCoro::Task<void>()> fetchNotices;
    // The subscription download into profile 0; false when it failed or one already runs.
    std::function<QCoro::Task<bool>(std::string url)> downloadSubscribe;
    std::function<bool()> downloadRunning;

    std::function<void(const std::string &group, const std::string &proxy)> updateCurrentSelectedMap;
    std::function<void(const std::string &group, const std::string &proxy)> changeProxyDebounce;
    std::function<void(const std::string &group)> updateCurrentGroupName;
    std::function<void(const Set<std::string> &)> updateCurrentUnfoldSet;
    // The empty text on success, else the engine's error text.
    std::function<QCoro::Task<std::string>(ExternalProvider)> updateProvider;
    std::function<void()> updateGroupsDebounce;

    DelayTestEnv delays;
};

// The running app's: the controller, the global state and the router of the cells' app.
ProxyScreensEnv appProxyScreensEnv(state::Container &cells, std::function<void(const QString &)> push);

} // namespace novarel
