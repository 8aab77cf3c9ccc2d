/*
 * Narrows the log and connection lists and encodes logs in a worker. Both filters keep an entry
 * when it meets every keyword exactly and then contains the query in one of its fields. Order is
 * kept, and the state is only read.
 */
#include "common/live_view_ext.h"

#include "common/worker.h"

#include <QString>

#include <algorithm>
#include <vector>

namespace novarel {

namespace {

QString lowered(const std::string &text) { return QString::fromStdString(text).toLower(); }

} // namespace

List<Log> LogsStateExt::list(const LogsState &state) {
    // Nothing to narrow by: the list itself, without a copy or a look at any entry.
    if (state.query().empty() && state.keywords().empty()) return state.logs();
    const QString search = lowered(state.query());
    std::vector<Log> kept;
    for (const auto &log : state.logs()) {
        const std::string_view level = enumName(log.logLevel());
        // An entry has one level, so two different keywords keep nothing, while an empty keyword
        // list passes every entry.
        const bool named = std::all_of(state.keywords().begin(), state.keywords().end(),
                                       [&](const std::string &keyword) { return keyword == level; });
        if (!named) continue;
        // With keywords but no query, search is empty and contained in any text, so the keywords
        // alone decide.
        if (lowered(log.payload()).contains(search) || QString::fromUtf8(level.data(), level.size()).contains(search))
            kept.push_back(log);
    }
    return List<Log>(std::move(kept));
}

List<TrackerInfo> TrackerInfosStateExt::list(const TrackerInfosState &state) {
    if (state.query().empty() && state.keywords().empty()) return state.trackerInfos();
    // The destination address is matched against the text as typed, the other fields against the
    // trimmed one. A query of spaces alone trims to empty and keeps every connection the keywords
    // allow.
    const QString typed = lowered(state.query());
    const QString search = typed.trimmed();
    std::vector<TrackerInfo> kept;
    for (const auto &info : state.trackerInfos()) {
        const Metadata &m = info.metadata();
        // Unlike a log level, several keywords can hold at once: one may name a chain and another
        // the process.
        const bool named = std::all_of(state.keywords().begin(), state.keywords().end(), [&](const std::string &keyword) {
            return info.chains().contains(keyword) || keyword == m.process();
        });
        if (!named) continue;
        std::string chains;
        for (const auto &chain : info.chains()) chains += chain;
        const bool matches = lowered(m.network()).contains(search) || lowered(m.host()).contains(search) ||
                             lowered(m.process()).contains(search) || lowered(chains).contains(search) ||
                             lowered(m.destinationIP()).contains(typed);
        if (matches) kept.push_back(info);
    }
    return List<TrackerInfo>(std::move(kept));
}

QCoro::Task<std::string> encodeLogsTask(List<Log> logs) {
    // The list is moved in as an argument and the lambda captures nothing, so the worker does not
    // depend on this coroutine's frame.
    auto task = runInWorker([](List<Log> entries) { return encodeLogs(entries); }, std::move(logs));
    std::string text = co_await std::move(task);
    co_return text;
}

} // namespace novarel
