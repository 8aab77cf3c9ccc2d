#pragma once
// The helper port squatter (helper_port_squatter.cpp) run as another account, "nobody", on a
// free loopback port of its own.
#include <QProcess>
#include <QString>
#include <QStringList>

#include <chrono>
#include <cstdint>
#include <vector>

namespace novarel::test {

class HelperPortSquatter {
public:
    static constexpr int account = 65534; // "nobody"

    HelperPortSquatter() {
        process_.start(QStringLiteral("setpriv"), accountArguments() << program());
        if (!process_.waitForStarted(5000)) return;
        for (int i = 0; i < 100 && port_ == 0; ++i) {
            process_.waitForReadyRead(100);
            readLines();
        }
    }
    ~HelperPortSquatter() {
        process_.kill();
        process_.waitForFinished(3000);
    }

    // 0 when it did not start.
    quint16 port() const { return port_; }
    qint64 pid() const { return process_.processId(); }

    // The bytes each ended connection carried, in the order they ended.
    const std::vector<long long> &connections() {
        readLines();
        return connections_;
    }

    // Why it cannot run as the other account here; empty when it can.
    static QString cannotRun() {
        QProcess probe;
        probe.start(QStringLiteral("setpriv"), accountArguments() << QStringLiteral("/bin/sh") << QStringLiteral("-c")
                                                                  << QStringLiteral("test -x \"$0\"") << program());
        if (!probe.waitForFinished(5000)) return QStringLiteral("setpriv (util-linux) did not run");
        if (probe.exitStatus() != QProcess::NormalExit || probe.exitCode() != 0)
            return QStringLiteral("setpriv cannot switch to uid %1 (the tests do not run as root) or that account "
                                  "cannot run %2: %3")
                .arg(account)
                .arg(program(), QString::fromUtf8(probe.readAllStandardError()));
        return {};
    }

private:
    static QString program() { return QStringLiteral(NOVAREL_SQUATTER_PROGRAM); }
    static QStringList accountArguments() {
        return {QStringLiteral("--reuid=%1").arg(account), QStringLiteral("--regid=%1").arg(account),
                QStringLiteral("--clear-groups"), QStringLiteral("--")};
    }

    void readLines() {
        while (process_.canReadLine()) {
            const QString line = QString::fromUtf8(process_.readLine()).trimmed();
            if (line.startsWith(QStringLiteral("port "))) port_ = static_cast<quint16>(line.mid(5).toUInt());
            else if (line.startsWith(QStringLiteral("received "))) connections_.push_back(line.mid(9).toLongLong());
        }
    }

    QProcess process_;
    quint16 port_ = 0;
    std::vector<long long> connections_;
};

} // namespace novarel::test
