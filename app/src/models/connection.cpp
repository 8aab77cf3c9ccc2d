/*
 * Builds the app's own log entries and turns connection, package and log records into display
 * text, filtered lists and export text. The functions keep no state: apart from the clock behind
 * logDateTime, each works from its arguments and returns a new value. Log::app limits a text's
 * size before it becomes an entry, while encodeLogs takes entries as they are.
 */
#include "models/connection.h"

#include "models/log_payload.h"

#include <algorithm>
#include <vector>

namespace novarel {

NOVAREL_JSON_RECORD_DEFINE(Metadata, NOVAREL_METADATA_FIELDS)
NOVAREL_JSON_RECORD_DEFINE(TrackerInfo, NOVAREL_TRACKER_INFO_FIELDS)
NOVAREL_JSON_RECORD_DEFINE(Log, NOVAREL_LOG_FIELDS)
NOVAREL_JSON_RECORD_DEFINE(Traffic, NOVAREL_TRAFFIC_FIELDS)

std::string logDateTime() { return DateTime::now().toString().substr(0, 19); }

Log Log::app(std::string payload) {
    if (payload.size() > kMaxLogPayloadBytes) payload = boundedLogPayload(payload);
    return Log({.logLevel = LogLevel::info, .payload = std::move(payload), .dateTime = logDateTime()});
}

std::string TrackerInfoExt::desc(const TrackerInfo &info) {
    const Metadata &m = info.metadata();
    std::string text = m.network();
    text.append("://");
    bool first = true;
    for (const std::string *part : {&m.host(), &m.destinationIP()}) {
        if (part->empty()) continue;
        // The slash depends on what was already written, so an empty host leaves no slash before
        // the address.
        if (!first) text.push_back('/');
        first = false;
        text.append(*part);
    }
    text.push_back(':');
    text.append(m.destinationPort());
    return text;
}

std::string TrackerInfoExt::progressText(const TrackerInfo &info) {
    std::string text = info.metadata().process();
    if (info.metadata().uid() != 0) {
        text.push_back('(');
        text.append(std::to_string(info.metadata().uid()));
        text.push_back(')');
    }
    // Trimming comes after the uid is appended, so a blank between process and "(" stays.
    const auto first = text.find_first_not_of(" \t\r\n\f\v");
    // For blank text first is npos, and substr would throw std::out_of_range.
    if (first == std::string::npos) return {};
    const auto last = text.find_last_not_of(" \t\r\n\f\v");
    return text.substr(first, last - first + 1);
}

List<Package> PackagesExt::getViewList(const List<Package> &packages, bool isFilterNonInternetApp,
                                       bool isFilterSystemApp, AccessSortType sort) {
    std::vector<Package> kept;
    for (const auto &package : packages) {
        if (isFilterSystemApp && package.system()) continue;
        if (isFilterNonInternetApp && !package.internet()) continue;
        kept.push_back(package);
    }
    // The stable sorts keep the given order among packages with equal keys.
    if (sort == AccessSortType::name)
        std::stable_sort(kept.begin(), kept.end(), [](const Package &a, const Package &b) { return a.label() < b.label(); });
    else if (sort == AccessSortType::time)
        std::stable_sort(kept.begin(), kept.end(),
                         [](const Package &a, const Package &b) { return a.lastUpdateTime() > b.lastUpdateTime(); });
    return List<Package>(std::move(kept));
}

std::string encodeLogs(const List<Log> &logs) {
    // Lines as a reader scans them: time, level, text. A text's own line breaks go on indented,
    // so every entry still begins a line with its time.
    std::string text;
    for (std::size_t i = 0; i < logs.size(); ++i) {
        const Log &log = logs[i];
        if (i) text += '\n';
        text += log.dateTime();
        text += " [";
        text += enumName(log.logLevel());
        text += "] ";
        for (const char c : log.payload()) {
            // Dropping carriage returns turns "a\r\nb" into "a", one line feed, four blanks and
            // "b".
            if (c == '\r') continue;
            text += c;
            if (c == '\n') text += "    ";
        }
    }
    return text;
}

} // namespace novarel
