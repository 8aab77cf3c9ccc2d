#include "anchorlift.h"

#include "error_report.h"
#include "scoped_handle.h"

namespace novarel::tools {

namespace {

constexpr OsError errorBrokenPipe = 109;

Outcome failure(std::wstring report)
{
    return {anchorlift::exitFailure, std::move(report)};
}

// A reported state that the manager does not define is an error of its own.
std::optional<Outcome> checkState(Environment& environment, const Result<std::uint32_t>& state)
{
    if (!state.ok())
        return failure(winapiErrorReport(environment, state.error()));
    if (!isKnownState(state.value()))
        return failure(invalidStateReport(state.value()));
    return std::nullopt;
}

} // namespace

Outcome runAnchorlift(ServiceManager& manager, Environment& environment)
{
    const auto opened = manager.openManager(access::managerConnect);
    if (!opened.ok())
        return failure(winapiErrorReport(environment, opened.error()));
    ScopedHandle scm(manager, opened.value());

    const auto openedService = manager.openService(
        scm.get(), serviceName, access::delete_ | access::serviceStop | access::serviceQueryStatus);
    if (!openedService.ok())
        return failure(winapiErrorReport(environment, openedService.error()));
    ScopedHandle service(manager, openedService.value());

    const auto state = manager.queryState(service.get());
    if (auto failed = checkState(environment, state))
        return *failed;

    if (state.value() != Stopped) {
        // A service that ends its process while handling the stop never answers it, and the
        // manager then reports its control pipe broken. The stop was delivered all the
        // same, so the polls decide; only a reported stop leads to deletion.
        const auto stop = manager.controlStop(service.get());
        const bool endedWhileStopping = !stop.ok() && stop.error() == errorBrokenPipe;
        if (!endedWhileStopping) {
            if (auto failed = checkState(environment, stop))
                return *failed;
        }
        bool stopped = false;
        for (int poll = 0; poll < anchorlift::stopPolls && !stopped; ++poll) {
            environment.sleepFor(anchorlift::pollInterval);
            const auto polled = manager.queryState(service.get());
            if (auto failed = checkState(environment, polled))
                return *failed;
            stopped = polled.value() == Stopped;
        }
        if (!stopped)
            return failure(plainReport(L"Service did not stop within 30 seconds"));
    }

    if (const CallError failed = manager.deleteService(service.get()))
        return failure(winapiErrorReport(environment, *failed));
    return {};
}

} // namespace novarel::tools
