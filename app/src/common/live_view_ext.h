#pragma once
// Filtering of the logs and connections screens, and the log export text built off the loop.
#include "models/connection.h"

#include <QCoroTask>

#include <string>

namespace novarel {

struct LogsStateExt {
    // The entries whose level every keyword names and whose payload or level name contains
    // the lower-cased query.
    static List<Log> list(const LogsState &state);
};

struct TrackerInfosStateExt {
    // The connections that every keyword names (a chain or the process) and that match the
    // query in their network, host, process, joined chains or destination address.
    static List<TrackerInfo> list(const TrackerInfosState &state);
};

// The export text of a snapshot of the in-app log list, built in a background worker.
QCoro::Task<std::string> encodeLogsTask(List<Log> logs);

} // namespace novarel
