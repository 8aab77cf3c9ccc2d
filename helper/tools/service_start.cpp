/*
 * Decides whether a service that was asked to start did so, by reading its status again and again
 * with short sleeps between. The first status that is not start-pending settles the result; a
 * failed query or an unknown state ends the wait at once.
 */
#include "error_report.h"
#include "service_manager.h"

namespace novarel::tools {

Outcome awaitServiceStart(ServiceManager& manager, Environment& environment, ScHandle service, int failureExitCode)
{
    std::chrono::milliseconds waited{0};
    while (true) {
        const auto status = manager.queryStatus(service);
        if (!status.ok())
            return {failureExitCode, winapiErrorReport(environment, status.error())};
        const ServiceStatus s = status.value();
        if (!isKnownState(s.state))
            return {failureExitCode, invalidStateReport(s.state)};
        if (s.state == Stopped || s.state == StopPending) {
            const bool own = s.win32ExitCode == serviceSpecificError;
            // With 1066 and a service code of 1 the report says "service exit code 1"; with 10048
            // it says "os error 10048".
            const std::uint32_t code = own ? s.serviceExitCode : s.win32ExitCode;
            std::wstring message = std::wstring(serviceName) + L" stopped during its start";
            if (code != 0)
                message += (own ? L" (service exit code " : L" (os error ") + std::to_wstring(code) + L")";
            return {failureExitCode, plainReport(message)};
        }
        if (s.state != StartPending)
            return {};
        // Tested after the query, so the state at the bound still counts: 150 sleeps of 200 ms,
        // 151 queries.
        if (waited >= serviceStartBound) {
            return {failureExitCode, plainReport(std::wstring(serviceName) + L" did not finish its start within "
                                                 + std::to_wstring(serviceStartBound.count() / 1000) + L" s")};
        }
        environment.sleepFor(serviceStartPoll);
        waited += serviceStartPoll;
    }
}

} // namespace novarel::tools
