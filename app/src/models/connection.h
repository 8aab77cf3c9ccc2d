#pragma once
// The records of the live views: connections through the engine, log entries, traffic
// samples, and the small records of the screens that show them.
#include "enum/enums.h"
#include "models/record.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace novarel {

// Addresses, process and DNS details of one connection, as the engine sends them (ports
// are texts).
#define NOVAREL_METADATA_FIELDS(F)                                                                   \
    F(uid, std::int64_t, (0), "uid")                                                                 \
    F(network, std::string, (""), "network")                                                         \
    F(sourceIP, std::string, (""), "sourceIP")                                                       \
    F(sourcePort, std::string, (""), "sourcePort")                                                   \
    F(destinationIP, std::string, (""), "destinationIP")                                             \
    F(destinationPort, std::string, (""), "destinationPort")                                         \
    F(host, std::string, (""), "host")                                                               \
    F(dnsMode, std::optional<DnsMode>, (std::nullopt), "dnsMode")                                    \
    F(process, std::string, (""), "process")                                                         \
    F(processPath, std::string, (""), "processPath")                                                 \
    F(remoteDestination, std::string, (""), "remoteDestination")                                     \
    F(sourceGeoIP, List<std::string>, (), "sourceGeoIP")                                             \
    F(destinationGeoIP, List<std::string>, (), "destinationGeoIP")                                   \
    F(destinationIPASN, std::string, (""), "destinationIPASN")                                       \
    F(sourceIPASN, std::string, (""), "sourceIPASN")                                                 \
    F(specialRules, std::string, (""), "specialRules")                                               \
    F(specialProxy, std::string, (""), "specialProxy")
class Metadata {
    NOVAREL_JSON_RECORD(Metadata, NOVAREL_METADATA_FIELDS)
};

// One connection that passes through the engine.
#define NOVAREL_TRACKER_INFO_FIELDS(F)                                                               \
    F(id, std::string, , "id")                                                                       \
    F(upload, std::int64_t, (0), "upload")                                                           \
    F(download, std::int64_t, (0), "download")                                                       \
    F(start, DateTime, , "start")                                                                    \
    F(metadata, Metadata, , "metadata")                                                              \
    F(chains, List<std::string>, , "chains")                                                         \
    F(rule, std::string, , "rule")                                                                   \
    F(rulePayload, std::string, , "rulePayload")                                                     \
    F(downloadSpeed, std::optional<std::int64_t>, (std::nullopt), "downloadSpeed")                   \
    F(uploadSpeed, std::optional<std::int64_t>, (std::nullopt), "uploadSpeed")
class TrackerInfo {
    NOVAREL_JSON_RECORD(TrackerInfo, NOVAREL_TRACKER_INFO_FIELDS)
};

// The current local time as year-month-day hour:minute:second, the time text of a log entry.
std::string logDateTime();

namespace record {
// A log entry's time is the moment it is read, whatever the member holds.
struct LogTimeOfReading {
    static std::string read(const Json &) { return logDateTime(); }
    static std::string missing() { return logDateTime(); }
    static Json write(const std::string &text) { return text; }
};
} // namespace record

// One entry of the in-app log list.
#define NOVAREL_LOG_FIELDS(F)                                                                        \
    F(logLevel, LogLevel, (LogLevel::info), "LogLevel")                                              \
    F(payload, std::string, (""), "Payload")                                                         \
    F(dateTime, std::string, , "dateTime", record::LogTimeOfReading)
class Log {
    NOVAREL_JSON_RECORD(Log, NOVAREL_LOG_FIELDS)
public:
    // An entry of the app's own logger: level info, the text, the current time.
    static Log app(std::string payload);
};

// One sample of upload and download amounts in bytes, held as they came.
#define NOVAREL_TRAFFIC_FIELDS(F)                                                                    \
    F(up, Number, (0), "up")                                                                         \
    F(down, Number, (0), "down")
class Traffic {
    NOVAREL_JSON_RECORD(Traffic, NOVAREL_TRAFFIC_FIELDS)
};

#define NOVAREL_LOGS_STATE_FIELDS(F)                                                                 \
    F(logs, List<Log>, ())                                                                           \
    F(keywords, List<std::string>, ())                                                               \
    F(query, std::string, (""))                                                                      \
    F(autoScrollToEnd, bool, (true))
class LogsState {
    NOVAREL_RECORD(LogsState, NOVAREL_LOGS_STATE_FIELDS)
};

#define NOVAREL_TRACKER_INFOS_STATE_FIELDS(F)                                                        \
    F(trackerInfos, List<TrackerInfo>, ())                                                           \
    F(keywords, List<std::string>, ())                                                               \
    F(query, std::string, (""))                                                                      \
    F(autoScrollToEnd, bool, (true))
class TrackerInfosState {
    NOVAREL_RECORD(TrackerInfosState, NOVAREL_TRACKER_INFOS_STATE_FIELDS)
};

// One input of the add-or-edit dialog of the list and map editors. The validator answers an
// error text, or nothing when the entered text is acceptable.
struct Field {
    std::string label;
    std::string value;
    std::function<std::optional<std::string>(const std::string &)> validator;
};

// Size and modification time of a geo data file.
#define NOVAREL_FILE_INFO_FIELDS(F)                                                                  \
    F(size, std::int64_t, )                                                                          \
    F(lastModified, DateTime, )
class FileInfo {
    NOVAREL_RECORD(FileInfo, NOVAREL_FILE_INFO_FIELDS)
};

// A provider whose update failed, with the error text.
#define NOVAREL_UPDATING_MESSAGE_FIELDS(F)                                                           \
    F(label, std::string, )                                                                          \
    F(message, std::string, )
class UpdatingMessage {
    NOVAREL_RECORD(UpdatingMessage, NOVAREL_UPDATING_MESSAGE_FIELDS)
};

// An installed application, for per-application access control. Nothing creates one on
// this platform.
#define NOVAREL_PACKAGE_FIELDS(F)                                                                    \
    F(packageName, std::string, )                                                                    \
    F(label, std::string, (""))                                                                      \
    F(system, bool, (false))                                                                         \
    F(internet, bool, (false))                                                                       \
    F(lastUpdateTime, std::int64_t, (0))
class Package {
    NOVAREL_RECORD(Package, NOVAREL_PACKAGE_FIELDS)
};

struct TrackerInfoExt {
    // network://host/destinationIP:destinationPort, leaving out an empty host or address.
    static std::string desc(const TrackerInfo &info);
    // The process, followed by "(uid)" when the uid is not 0, trimmed.
    static std::string progressText(const TrackerInfo &info);
};

struct PackagesExt {
    // The packages that pass the filters; none: as given, name: by label, time: newest first.
    static List<Package> getViewList(const List<Package> &packages, bool isFilterNonInternetApp,
                                     bool isFilterSystemApp, AccessSortType sort);
};

// The export text of a log list: one line per entry (time, level in brackets, text), joined by
// one line feed; the text's own further lines follow indented.
std::string encodeLogs(const List<Log> &logs);

} // namespace novarel
