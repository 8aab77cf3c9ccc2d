#include "core/core_log.h"

#include <QDebug>

namespace novarel {

namespace {

CoreLogSink &sink() {
    static CoreLogSink current;
    return current;
}

} // namespace

void setCoreLogSink(CoreLogSink newSink) { sink() = std::move(newSink); }

void coreLog(CoreLogLevel level, const std::string &text) {
    if (sink()) {
        sink()(level, text);
        return;
    }
    auto line = QString::fromStdString(text);
    switch (level) {
    case CoreLogLevel::debug:
        qDebug().noquote() << "[APP]" << line;
        break;
    case CoreLogLevel::info:
        qInfo().noquote() << "[APP]" << line;
        break;
    case CoreLogLevel::warning:
    case CoreLogLevel::error:
        qWarning().noquote() << "[APP]" << line;
        break;
    }
}

} // namespace novarel
