/*
 * Keeps blocking Windows calls off the caller's thread: each one runs on a pool thread through
 * QtConcurrent, and the coroutine resumes with its result. The query path captures the output of
 * sc.exe without elevation, while runas goes through the shell and reports how the start went. The
 * lambdas hold their own copies of the strings, so the pool thread shares no data with the
 * coroutine.
 */
#include "platform/service_tool.h"

#include "common/app_path.h"
#include "platform/win/elevation.h"
#include "platform/win/system_tools.h"

#include <QDir>
#include <QtConcurrent>
#include <QCoroFuture>

namespace novarel {

namespace {

// The tool's own query never waits on anything; the elevated program stops, ends, deletes,
// creates and starts a service.
constexpr unsigned long queryBound = 10000;
constexpr unsigned long elevatedBound = 60000;

class WindowsServiceTool : public ServiceTool {
public:
    QCoro::Task<ServiceQuery> query(std::string serviceName) override {
        ServiceQuery result;
        auto sc = win::systemToolPath("sc.exe");
        // With no sc.exe found, nothing is started and the result goes back with its default
        // values.
        if (!sc) co_return result;
        auto running = QtConcurrent::run([program = *sc, serviceName] {
            return win::runTool(program, "query " + serviceName, queryBound);
        });
        const auto run = co_await std::move(running);
        // A tool that started but did not finish gives ran = false, although exitCode and output
        // are still filled in below.
        result.ran = run.started && run.finished;
        result.exitCode = static_cast<int>(run.exitCode);
        result.output = run.output;
        co_return result;
    }

    QCoro::Task<ElevatedOutcome> runas(std::string program, std::string parameters) override {
        // Blocks while the consent prompt is shown and the program runs: off the loop.
        auto running = QtConcurrent::run(
            [program, parameters] { return win::runElevated(program, parameters, elevatedBound); });
        const auto run = co_await std::move(running);
        co_return ElevatedOutcome{run.resultCode, run.accepted};
    }

    std::optional<std::string> currentUser() const override { return win::currentUserSid(); }

    std::optional<std::string> setupPath() const override {
        const QString dir = AppPath::executableDirPath();
        // An empty folder would otherwise yield a path relative to the working directory.
        if (dir.isEmpty()) return std::nullopt;
        const QString path = QDir(dir).filePath(QString::fromLatin1(service_commands::setupProgram) +
                                                AppPath::executableExtension());
        return QDir::toNativeSeparators(path).toStdString();
    }
};

} // namespace

std::unique_ptr<ServiceTool> makeServiceTool() { return std::make_unique<WindowsServiceTool>(); }

} // namespace novarel
