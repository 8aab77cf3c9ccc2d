/*
 * Binds the operations the settings pages call to the app, core and Windows controllers.
 * settingsOps() builds the set through appOps() on first use and then hands out the same
 * modifiable object, so a member replaced by one caller is replaced for all later ones. The
 * operations that need Windows look the instance up at each call and give a fixed answer when
 * there is none.
 */
#include "pages/settings/settings_ops.h"
#include "common/detach.h"

#include "common/app_path.h"
#include "common/detach.h"
#include "controller/app_controller.h"
#include "controller/app_hooks.h"
#include "controller/setup_controller.h"
#include "core/core_controller.h"

#include <QCoreApplication>
#include <QDir>

namespace novarel::settings {

namespace {

SettingsOps appOps() {
    SettingsOps ops;
    ops.setTunEnable = [](bool on) { return appController().setTunEnable(on); };
    ops.checkService = []() -> QCoro::Task<WindowsHelperServiceStatus> {
        Windows *instance = windows();
        // Without a Windows instance the service counts as absent, so a page can ask on a platform
        // that has none.
        if (!instance) co_return WindowsHelperServiceStatus::none;
        auto checking = instance->checkService();
        const auto status = co_await checking;
        co_return status;
    };
    ops.registerService = []() -> QCoro::Task<bool> {
        Windows *instance = windows();
        if (!instance) co_return false;
        auto registering = instance->registerService();
        const bool done = co_await registering;
        co_return done;
    };
    ops.unregisterService = []() -> QCoro::Task<bool> {
        Windows *instance = windows();
        if (!instance) co_return false;
        auto removing = instance->unregisterService();
        const bool done = co_await removing;
        co_return done;
    };
    ops.lastServiceFailure = [] {
        const Windows *instance = windows();
        // With no instance there is no recorded failure to ask for, so setupMissing stands in as
        // the reason.
        return instance ? instance->lastFailure() : ServiceChangeFailure::setupMissing;
    };
    ops.restartCore = [] { return appController().restartCore(); };
    ops.updateGeoData = [](std::string geoType, std::string geoName) {
        return coreController().updateGeoData(UpdateGeoDataParams{std::move(geoType), std::move(geoName)});
    };
    ops.reportFailure = [](QString error) { return appController().reportFailure(std::nullopt, std::move(error), false); };
    ops.homeDir = [] { return appPath().homeDirPath(); };
    ops.runLoopbackTool = [] {
        // The path is worked out before the coroutine starts and captured by value, because the
        // call returns while the tool is still being started.
        const QString program = loopbackToolPath(QCoreApplication::applicationDirPath());
        detach([program]() -> QCoro::Task<void> {
            Windows *instance = windows();
            if (!instance) co_return;
            auto running = instance->runas(program.toStdString(), std::string());
            co_await running;
        });
    };
    ops.controllerSecret = []() -> std::optional<QString> {
        try {
            return QString::fromStdString(controllerSecret(appPath().homeDirPath()));
        } catch (const std::exception &) {
            // A page gets an empty optional in place of an exception and has to check it before
            // use.
            return std::nullopt;
        }
    };
    return ops;
}

} // namespace

SettingsOps &settingsOps() {
    // The local static is initialised once, even when several threads make the first call
    // together.
    static SettingsOps ops = appOps();
    return ops;
}

QString loopbackToolPath(const QString &appDir) {
    // On Windows a folder of C:/App gives C:\App\EnableLoopback.exe.
    return QDir::toNativeSeparators(QDir(appDir).absoluteFilePath(QStringLiteral("EnableLoopback.exe")));
}

} // namespace novarel::settings
