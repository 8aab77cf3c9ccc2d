#pragma once
// How the panel's cells report a failed call in the app log, shared so every cell writes
// the same line.
#include "common/common_print.h"
#include "common/detach.h"
#include "models/base_response.h"

#include <QString>

#include <exception>

namespace novarel {

inline void logPanelError(const QString &text) {
    commonPrint().log(text, LogOptions{LogLevel::error});
}

// "<operation> failed: statusCode=<status or null>, message=<message or missing>".
template <typename T>
void logPanelFailure(const char *operation, const BaseResponse<T> &reply, const char *missing = "null") {
    logPanelError(QStringLiteral("%1 failed: statusCode=%2, message=%3")
                      .arg(QString::fromLatin1(operation),
                           reply.statusCode ? QString::number(*reply.statusCode) : QStringLiteral("null"),
                           QString::fromStdString(reply.message ? *reply.message : std::string(missing))));
}

// The text of a caught failure, for the log.
inline QString describeFailure(std::exception_ptr failure) {
    return QString::fromStdString(failureText(failure));
}

// Only the data true confirms: a 2xx whose data is false is the panel refusing.
inline bool confirmedReply(const BaseResponse<bool> &reply) {
    return reply.succeeded() && *reply.data;
}

} // namespace novarel
