#pragma once
// Mirrors that lost a race run on after the fetch has returned. A test program must not end
// while they still run: their coroutine frames would be left behind, which the leak checker
// of the sanitizer build reports. This counts, from the fetcher's log, the mirrors started
// and those that have ended, so a suite can wait for the last one instead of for a guessed
// time.
#include "loop.h"

#include <QCoreApplication>
#include <QEvent>
#include <QRegularExpression>
#include <QString>

#include <chrono>
#include <memory>

namespace novarel::test {

class MirrorRuns {
public:
    // Feed every line the fetcher logs.
    void note(const QString &line) {
        static const QRegularExpression lastFailure(QStringLiteral("^Cloud config mirror .* failed on attempt (\\d+)/(\\d+) in "));
        if (line.startsWith(QStringLiteral("Fetching cloud config from "))) {
            ++started_;
            return;
        }
        if (line.startsWith(QStringLiteral("Cloud config mirror ")) && line.contains(QStringLiteral(" succeeded on attempt "))) {
            ++ended_;
            return;
        }
        const auto match = lastFailure.match(line);
        if (match.hasMatch() && match.captured(1) == match.captured(2)) ++ended_;
    }

    int running() const { return started_ - ended_; }

    // Waits until every mirror started so far has ended, then lets the loop delete what
    // their downloads handed to it. False when one is still running after the bound.
    bool waitForAll(std::chrono::milliseconds bound = std::chrono::seconds(60)) const {
        if (!waitUntil([this] { return running() == 0; }, bound)) return false;
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return true;
    }

private:
    int started_ = 0;
    int ended_ = 0;
};

} // namespace novarel::test
