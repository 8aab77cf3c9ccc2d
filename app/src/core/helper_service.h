#pragma once
// The helper service as the app sees it: its status (the service tool's query and a
// ping), its registration and removal through our own setup program run elevated, and what
// the engine start and the TUN switch ask of it.
#include "core/helper_client.h"
#include "platform/service_tool.h"

#include <QString>
#include <QCoroTask>

#include <chrono>
#include <memory>
#include <optional>
#include <string>

namespace novarel {

enum class WindowsHelperServiceStatus { none, presence, running };

enum class AuthorizeCode { none, success, error };

// Why the last registration or removal of the helper service did not end as asked: the setup
// program is not beside the app, its elevated start was declined or failed, or it ran and the
// service still did not reach the wanted state.
enum class ServiceChangeFailure { none, setupMissing, notElevated, notConfirmed };

class Windows {
public:
    // The service program registered is the one beside the setup program, which lies
    // beside the app (AppPath::helperPath()).
    Windows(std::unique_ptr<ServiceTool> tool, std::shared_ptr<HelperClient> helper,
            std::chrono::milliseconds settleTime = std::chrono::milliseconds(300));

    QCoro::Task<WindowsHelperServiceStatus> checkService();
    // Starts `program` elevated; true when the start was accepted.
    QCoro::Task<bool> runas(std::string program, std::string parameters);
    // True when the service runs afterwards.
    QCoro::Task<bool> registerService();
    // True when the service is gone afterwards.
    QCoro::Task<bool> unregisterService();

    HelperClient &helper() { return *helper_; }
    // Of the last registerService or unregisterService; none after a success.
    ServiceChangeFailure lastFailure() const { return lastFailure_; }

private:
    QCoro::Task<WindowsHelperServiceStatus> checkUntil(WindowsHelperServiceStatus wanted);
    QCoro::Task<bool> runElevatedAndConfirm(std::string parameters, WindowsHelperServiceStatus wanted);

    std::unique_ptr<ServiceTool> tool_;
    std::shared_ptr<HelperClient> helper_;
    std::chrono::milliseconds settleTime_;
    ServiceChangeFailure lastFailure_ = ServiceChangeFailure::none;
};

// The process-wide object; null where there is none.
Windows *windows();
void setWindows(std::unique_ptr<Windows> instance);

// The app's system operations. The two window operations are defined with the window
// (manager/app_window.cpp).
class System {
public:
    // True exactly when the helper service runs and answers.
    static QCoro::Task<bool> checkIsAdmin();
    // none when the service already runs; otherwise registers it: success or error.
    static QCoro::Task<AuthorizeCode> authorizeCore();
    // Hides the window (closing means minimising to the tray).
    static void back();
    // Closes the window and ends the event loop with exit code 0.
    static void exit();
};

// Makes the process-wide Windows object for this platform (service beside the app, the
// platform's service tool) and lets the engine start and stop through the helper service.
void installHelperService();

} // namespace novarel
