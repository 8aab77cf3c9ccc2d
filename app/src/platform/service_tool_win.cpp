#include "platform/service_tool.h"

#include "platform/win/elevation.h"
#include "platform/win/system_tools.h"

#include <QtConcurrent>
#include <QCoroFuture>

namespace novarel {

namespace {

// The tool's own query never waits on anything; the elevated chain stops, kills, deletes,
// creates and starts a service.
constexpr unsigned long queryBound = 10000;
constexpr unsigned long elevatedBound = 60000;

class WindowsServiceTool : public ServiceTool {
public:
    QCoro::Task<ServiceQuery> query(std::string serviceName) override {
        ServiceQuery result;
        auto sc = win::systemToolPath("sc.exe");
        if (!sc) co_return result;
        auto run = co_await QtConcurrent::run([program = *sc, serviceName] {
            return win::runTool(program, "query " + serviceName, queryBound);
        });
        result.ran = run.started && run.finished;
        result.exitCode = static_cast<int>(run.exitCode);
        result.output = run.output;
        co_return result;
    }

    QCoro::Task<ElevatedOutcome> runas(std::string program, std::string parameters) override {
        // Blocks while the consent prompt is shown and the program runs: off the loop.
        auto run = co_await QtConcurrent::run(
            [program, parameters] { return win::runElevated(program, parameters, elevatedBound); });
        co_return ElevatedOutcome{run.resultCode, run.accepted};
    }

    std::optional<service_commands::ToolPaths> toolPaths() const override {
        auto sc = win::systemToolPath("sc.exe");
        auto taskkill = win::systemToolPath("taskkill.exe");
        if (!sc || !taskkill) return std::nullopt;
        return service_commands::ToolPaths{*sc, *taskkill};
    }

    std::optional<std::string> shellPath() const override { return win::systemToolPath("cmd.exe"); }
};

} // namespace

std::unique_ptr<ServiceTool> makeServiceTool() { return std::make_unique<WindowsServiceTool>(); }

} // namespace novarel
