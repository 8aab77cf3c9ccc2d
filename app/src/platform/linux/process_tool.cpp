/*
 * Runs the service query and the setup program as child processes, awaiting each start and each
 * end under the same bound. A query hands back exit code and output for the caller to judge, while
 * runas translates its start into the shell-style result numbers that callers expect. The setup
 * path is built from the same folder as the query tool.
 */
#include "platform/linux/process_tool.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QCoroProcess>

namespace novarel {

namespace {

// The shell's result numbers that matter here.
constexpr long long accepted = 42;      // any number above 32 means accepted
// Not above 32, so it reads as a refused start.
constexpr long long fileNotFound = 2;   // SE_ERR_FNF

// The file check matters because directories usually carry the execute permission too.
bool isProgram(const QString &path) {
    QFileInfo info(path);
    return info.isFile() && info.isExecutable();
}

} // namespace

StandinServiceTool::StandinServiceTool(QString toolDir, std::chrono::milliseconds bound)
    : toolDir_(std::move(toolDir)), bound_(bound) {}

QCoro::Task<ServiceQuery> StandinServiceTool::query(std::string serviceName) {
    ServiceQuery result;
    const QString sc = QDir(toolDir_).filePath(QString::fromLatin1("sc"));
    // The untouched result says the tool did not run: ran is false and exitCode is -1.
    if (!isProgram(sc)) co_return result;
    QProcess process;
    process.setProgram(sc);
    process.setArguments({QString::fromLatin1("query"), QString::fromStdString(serviceName)});
    process.setProcessChannelMode(QProcess::SeparateChannels);
    auto wrapped = qCoro(process);
    auto starting = wrapped.start(QIODevice::ReadWrite, bound_);
    const bool started = co_await std::move(starting);
    if (!started) co_return result;
    auto finishing = wrapped.waitForFinished(bound_);
    const bool finished = co_await std::move(finishing);
    if (!finished) {
        process.kill();
        process.waitForFinished(1000);
        co_return result;
    }
    // A non-zero exit still counts as having run; only a crash leaves ran false here.
    result.ran = process.exitStatus() == QProcess::NormalExit;
    result.exitCode = process.exitCode();
    result.output = process.readAllStandardOutput().toStdString();
    co_return result;
}

QCoro::Task<ElevatedOutcome> StandinServiceTool::runas(std::string program, std::string parameters) {
    ElevatedOutcome outcome;
    const QString path = QString::fromStdString(program);
    if (!isProgram(path)) {
        outcome.resultCode = fileNotFound;
        co_return outcome;
    }
    // The parameter text is one argument, as the elevated programs take it.
    QProcess process;
    process.setProgram(path);
    process.setArguments({QString::fromStdString(parameters)});
    // Nothing reads this program's output, so it goes to the null device instead of piling up in
    // QProcess's buffers.
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    auto wrapped = qCoro(process);
    auto starting = wrapped.start(QIODevice::ReadWrite, bound_);
    const bool started = co_await std::move(starting);
    if (!started) {
        outcome.resultCode = fileNotFound;
        co_return outcome;
    }
    // Acceptance means only that the program started: neither its exit code nor a timeout below
    // changes the outcome.
    outcome.resultCode = accepted;
    outcome.accepted = true;
    auto finishing = wrapped.waitForFinished(bound_);
    const bool finished = co_await std::move(finishing);
    if (!finished) {
        process.kill();
        process.waitForFinished(1000);
    }
    co_return outcome;
}

// Only composes the path; whether the program exists is checked when runas is given it.
std::optional<std::string> StandinServiceTool::setupPath() const {
    return QDir(toolDir_).filePath(QString::fromLatin1(service_commands::setupProgram)).toStdString();
}

// applicationDirPath needs the application object, so this must be called after that has been
// created.
std::unique_ptr<ServiceTool> makeServiceTool() {
    return std::make_unique<StandinServiceTool>(QCoreApplication::applicationDirPath());
}

} // namespace novarel
