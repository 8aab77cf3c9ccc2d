/*
 * Finds out whether the helper service is up, has it registered or removed through an elevated
 * setup program, and connects it to the core service. Both changes take the same path: check the
 * status, run the setup program, pause, then check again until the wanted status shows. The System
 * functions reach the one shared Windows instance through windows() and treat a null one as no
 * service, so installHelperService must run before they can report anything else.
 */
#include "core/helper_service.h"

#include "common/app_path.h"
#include "common/app_version.h"
#include "common/deployment.h"
#include "common/utils.h"
#include "core/core_log.h"
#include "core/core_service.h"
#include "platform/service_commands.h"

#include <QCoreApplication>
#include <QTimer>
#include <QCoroTimer>

namespace novarel {

namespace {

// Upper limit of status checks after a change; checkUntil stops sooner on a match.
constexpr int statusChecks = 5;

// Sole owner of the shared instance, empty until setWindows fills it.
std::unique_ptr<Windows> &windowsSlot() {
    static std::unique_ptr<Windows> instance;
    return instance;
}

} // namespace

Windows *windows() { return windowsSlot().get(); }

// Destroys the previous instance, so none of its tasks may still be suspended and no pointer from
// windows() kept across this call.
void setWindows(std::unique_ptr<Windows> instance) { windowsSlot() = std::move(instance); }

Windows::Windows(std::unique_ptr<ServiceTool> tool, std::shared_ptr<HelperClient> helper,
                 std::chrono::milliseconds settleTime)
    : tool_(std::move(tool)), helper_(std::move(helper)), settleTime_(settleTime) {}

// Running takes two proofs: the service query reports it and the helper answers a ping. A service
// that is registered but stopped, or running but silent, gives presence; a query that fails or
// exits nonzero gives none.
QCoro::Task<WindowsHelperServiceStatus> Windows::checkService() {
    auto querying = tool_->query(service_commands::serviceName);
    const auto query = co_await std::move(querying);
    if (!query.ran || query.exitCode != 0) co_return WindowsHelperServiceStatus::none;
    if (!service_commands::reportsRunning(query.output)) co_return WindowsHelperServiceStatus::presence;
    auto pinging = helper_->pingHelper();
    const bool answers = co_await std::move(pinging);
    co_return answers ? WindowsHelperServiceStatus::running : WindowsHelperServiceStatus::presence;
}

QCoro::Task<bool> Windows::runas(std::string program, std::string parameters) {
    auto running = tool_->runas(program, parameters);
    const auto outcome = co_await std::move(running);
    coreLog(CoreLogLevel::warning,
            "windows runas: " + program + " " + parameters + " resultCode:" + std::to_string(outcome.resultCode));
    co_return outcome.accepted;
}

// There is no pause between attempts, but a silent service holds each one for the ping's bound: at
// the default 2000 ms, five take about 10 s. On no match the last status seen is returned.
QCoro::Task<WindowsHelperServiceStatus> Windows::checkUntil(WindowsHelperServiceStatus wanted) {
    auto status = WindowsHelperServiceStatus::none;
    for (int attempt = 0; attempt < statusChecks; ++attempt) {
        auto checking = checkService();
        status = co_await std::move(checking);
        if (status == wanted) break;
    }
    co_return status;
}

QCoro::Task<bool> Windows::registerService() {
    // Cleared first, so that an early return does not leave the reason of an earlier call.
    lastFailure_ = ServiceChangeFailure::none;
    auto checking = checkService();
    const auto status = co_await std::move(checking);
    if (status == WindowsHelperServiceStatus::running) co_return true;

    // The first argument tells whether a service is already registered, though not answering.
    auto changing =
        runElevatedAndConfirm(service_commands::registerParameters(status == WindowsHelperServiceStatus::presence,
                                                                   tool_->currentUser()),
                              WindowsHelperServiceStatus::running);
    const bool done = co_await std::move(changing);
    co_return done;
}

QCoro::Task<bool> Windows::unregisterService() {
    lastFailure_ = ServiceChangeFailure::none;
    auto checking = checkService();
    const auto status = co_await std::move(checking);
    if (status == WindowsHelperServiceStatus::none) co_return true;

    auto changing = runElevatedAndConfirm(service_commands::unregisterParameters(), WindowsHelperServiceStatus::none);
    const bool done = co_await std::move(changing);
    co_return done;
}

// Runs the setup program elevated with its one word, then, after one pause, checks the
// status until it is the wanted one; both must succeed.
QCoro::Task<bool> Windows::runElevatedAndConfirm(std::string parameters, WindowsHelperServiceStatus wanted) {
    bool accepted = false;
    const auto setup = tool_->setupPath();
    if (!setup) {
        coreLog(CoreLogLevel::warning, "windows runas: the service setup program cannot be found");
    } else {
        auto running = runas(*setup, parameters);
        accepted = co_await std::move(running);
    }
    // Reached even when setup was missing or refused; the result is then false whatever the checks
    // find.
    auto settling = QCoro::sleepFor(settleTime_);
    co_await std::move(settling);
    auto confirming = checkUntil(wanted);
    const auto last = co_await std::move(confirming);
    const bool done = accepted && last == wanted;
    // The order matters: a missing setup program also leaves accepted false, so it has to be
    // tested before notElevated.
    if (done) lastFailure_ = ServiceChangeFailure::none;
    else if (!setup) lastFailure_ = ServiceChangeFailure::setupMissing;
    else if (!accepted) lastFailure_ = ServiceChangeFailure::notElevated;
    else lastFailure_ = ServiceChangeFailure::notConfirmed;
    co_return done;
}

QCoro::Task<bool> System::checkIsAdmin() {
    auto *instance = windows();
    if (!instance) co_return false;
    auto checking = instance->checkService();
    const auto status = co_await std::move(checking);
    co_return status == WindowsHelperServiceStatus::running;
}

// Gives none when the service already runs and nothing was needed, success when registerService
// reports it running.
QCoro::Task<AuthorizeCode> System::authorizeCore() {
    auto checking = checkIsAdmin();
    const bool running = co_await std::move(checking);
    if (running) co_return AuthorizeCode::none;
    auto *instance = windows();
    if (!instance) co_return AuthorizeCode::error;
    auto registering = instance->registerService();
    const bool registered = co_await std::move(registering);
    co_return registered ? AuthorizeCode::success : AuthorizeCode::error;
}

void installHelperService() {
    auto helper = std::make_shared<HelperClient>(AppPath::executableDirPath(), deployment().helperPort);
    helper->setUserAgent([] { return QString::fromStdString(appUserAgent()); });
    setWindows(std::make_unique<Windows>(makeServiceTool(), helper));
    // The start and stop callbacks share ownership of this helper, while checkIsAdmin looks up
    // windows() on each call and so follows a later setWindows.
    CoreHelperSeam seam;
    seam.checkIsAdmin = [] { return System::checkIsAdmin(); };
    seam.startCoreByHelper = [helper](QString arg) { return helper->startCoreByHelper(std::move(arg)); };
    seam.stopCoreByHelper = [helper] { return helper->stopCoreByHelper(); };
    coreService().setHelperSeam(std::move(seam));
}

} // namespace novarel
