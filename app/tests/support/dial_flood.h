#pragma once
// A hostile program of another account (uid 65534, through setpriv) that dials a loopback port
// from several threads as fast as it can, each dial held until the far end closes it. Its
// program is named by NOVAREL_DIAL_FLOOD_PATH.
#include <QProcess>
#include <QString>
#include <QStringList>

#include <chrono>

namespace novarel::test {

class DialFlood {
public:
    static constexpr int kAccount = 65534; // "nobody"

    static QStringList accountArguments() {
        return {QStringLiteral("--reuid=%1").arg(kAccount), QStringLiteral("--regid=%1").arg(kAccount),
                QStringLiteral("--clear-groups"), QStringLiteral("--")};
    }

    // Why the flood cannot run under another account here; empty when it can.
    static QString cannotRun() {
        const QString program = qEnvironmentVariable("NOVAREL_DIAL_FLOOD_PATH");
        if (program.isEmpty()) return QStringLiteral("NOVAREL_DIAL_FLOOD_PATH names no program");
        QProcess probe;
        probe.start(QStringLiteral("setpriv"), accountArguments() << QStringLiteral("/bin/sh") << QStringLiteral("-c")
                                                                  << QStringLiteral("test -x \"$0\"") << program);
        if (!probe.waitForFinished(5000)) return QStringLiteral("setpriv (util-linux) did not run");
        if (probe.exitStatus() != QProcess::NormalExit || probe.exitCode() != 0)
            return QStringLiteral("setpriv cannot switch to uid %1 (not root?) or that account cannot run %2")
                .arg(kAccount)
                .arg(program);
        return {};
    }

    DialFlood(quint16 port, int threads, std::chrono::seconds bound) {
        process_.start(QStringLiteral("setpriv"), accountArguments()
                                                      << qEnvironmentVariable("NOVAREL_DIAL_FLOOD_PATH")
                                                      << QString::number(port) << QString::number(threads)
                                                      << QString::number(bound.count()));
        process_.waitForStarted(5000);
    }
    ~DialFlood() { stop(); }
    DialFlood(const DialFlood &) = delete;
    DialFlood &operator=(const DialFlood &) = delete;

    bool running() const { return process_.state() == QProcess::Running; }

    // Ends the flood; the dials it made.
    unsigned long long stop() {
        if (process_.state() != QProcess::NotRunning) {
            process_.closeWriteChannel();
            if (!process_.waitForFinished(10000)) process_.kill();
        }
        const auto output = QString::fromUtf8(process_.readAllStandardOutput()).trimmed();
        if (output.startsWith(QStringLiteral("dials "))) dials_ = output.mid(6).toULongLong();
        return dials_;
    }

private:
    QProcess process_;
    unsigned long long dials_ = 0;
};

} // namespace novarel::test
