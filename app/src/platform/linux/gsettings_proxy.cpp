/*
 * Reads and writes the desktop's proxy setting by running the gsettings tool once per key, keeping
 * the values as GVariant text throughout. What a read returns can therefore go back into a write
 * unchanged, and appSettings builds a map of the same shape for the app's own port. Both
 * coroutines await one run before starting the next, so keys are handled one at a time and in a
 * known order.
 */
#include "platform/linux/gsettings_proxy.h"

#include <QProcess>
#include <QStandardPaths>
#include <QCoroProcess>

#include <array>
#include <chrono>
#include <utility>

namespace novarel {

namespace {

using namespace std::chrono_literals;

// Applied to the start and to the finish separately, so one run may take up to twice this.
constexpr auto toolBound = 5s;

// Keys of the setting: "<schema> <key>", as gsettings addresses them.
const std::array<std::pair<const char *, const char *>, 6> keys{{
    {"org.gnome.system.proxy", "mode"},
    {"org.gnome.system.proxy", "ignore-hosts"},
    {"org.gnome.system.proxy.http", "host"},
    {"org.gnome.system.proxy.http", "port"},
    {"org.gnome.system.proxy.https", "host"},
    {"org.gnome.system.proxy.https", "port"},
}};

// Gives "org.gnome.system.proxy mode" for the first pair; reading, writing and appSettings must
// share this form or their map lookups miss.
std::string keyName(const std::pair<const char *, const char *> &key) {
    return std::string(key.first) + " " + key.second;
}

// Yields the trimmed output, or nullopt on a failed start, a timeout, a crash or a non-zero exit.
// A successful run that prints nothing yields an empty string, which still counts as success.
QCoro::Task<std::optional<std::string>> runGSettings(QString program, QStringList arguments) {
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    auto wrapped = qCoro(process);
    auto starting = wrapped.start(QIODevice::ReadWrite, std::chrono::milliseconds(toolBound));
    const bool started = co_await std::move(starting);
    if (!started) co_return std::nullopt;
    auto finishing = wrapped.waitForFinished(toolBound);
    const bool finished = co_await std::move(finishing);
    if (!finished) {
        process.kill();
        // This wait blocks the thread, for at most a second, so that the killed child can be
        // reaped before QProcess is destroyed.
        process.waitForFinished(1000);
        co_return std::nullopt;
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) co_return std::nullopt;
    // Trimming drops the tool's final newline, which would otherwise break the comparison with
    // 'manual' in write.
    co_return process.readAllStandardOutput().trimmed().toStdString();
}

} // namespace

std::string gvariantString(const std::string &text) {
    std::string out = "'";
    for (char c : text) {
        // A bare quote would end the literal and a bare backslash would start an escape: it's
        // becomes 'it\'s'.
        if (c == '\'' || c == '\\') out += '\\';
        out += c;
    }
    return out + "'";
}

std::string gvariantStringList(const std::vector<std::string> &texts) {
    std::string out = "[";
    // The separator precedes each element but the first: a and b give ['a', 'b'], and an empty
    // vector gives [].
    for (size_t i = 0; i < texts.size(); ++i) out += (i ? ", " : "") + gvariantString(texts[i]);
    return out + "]";
}

GSettingsProxyBackend::GSettingsProxyBackend(QString gsettingsPath) : gsettings_(std::move(gsettingsPath)) {}

std::unique_ptr<GSettingsProxyBackend> GSettingsProxyBackend::detect() {
    if (qEnvironmentVariableIsEmpty("XDG_CURRENT_DESKTOP") || qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        return nullptr;
    const QString path = QStandardPaths::findExecutable(QStringLiteral("gsettings"));
    if (path.isEmpty()) return nullptr;
    QProcess schemas;
    schemas.start(path, {QStringLiteral("list-schemas")});
    // Once at start-up, before the loop serves anything that could wait on it.
    if (!schemas.waitForFinished(2000) || schemas.exitCode() != 0) return nullptr;
    // Whole lines are compared, so a listing with only org.gnome.system.proxy.http does not match.
    if (!schemas.readAllStandardOutput().split('\n').contains("org.gnome.system.proxy")) return nullptr;
    return std::make_unique<GSettingsProxyBackend>(path);
}

ProxySettings GSettingsProxyBackend::appSettings(int port, const std::vector<std::string> &bypassDomain) const {
    const std::string host = gvariantString("127.0.0.1");
    const std::string portText = std::to_string(port);
    return {
        {keyName(keys[0]), gvariantString("manual")},
        {keyName(keys[1]), gvariantStringList(bypassDomain)},
        {keyName(keys[2]), host},
        {keyName(keys[3]), portText},
        {keyName(keys[4]), host},
        {keyName(keys[5]), portText},
    };
}

QCoro::Task<std::optional<ProxySettings>> GSettingsProxyBackend::read() {
    ProxySettings settings;
    for (size_t i = 0; i < keys.size(); ++i) {
        QStringList arguments;
        arguments << QString::fromLatin1("get") << QString::fromLatin1(keys[i].first)
                  << QString::fromLatin1(keys[i].second);
        auto running = runGSettings(gsettings_, arguments);
        auto value = co_await std::move(running);
        // All or nothing: one unreadable key discards the values already gathered, so a caller
        // never gets a partial map.
        if (!value) co_return std::nullopt;
        settings[keyName(keys[i])] = *value;
    }
    co_return settings;
}

QCoro::Task<bool> GSettingsProxyBackend::write(ProxySettings settings) {
    // Mode last when switching on and first when switching off, so that the desktop never
    // points at a half-written server.
    const bool manual = settings[keyName(keys[0])] == gvariantString("manual");
    // Starts with the five keys after the mode; the mode then goes to the end for 'manual' and to
    // the front for any other value.
    std::vector<std::pair<const char *, const char *>> order(keys.begin() + 1, keys.end());
    if (manual) order.push_back(keys[0]);
    else order.insert(order.begin(), keys[0]);
    for (size_t i = 0; i < order.size(); ++i) {
        auto found = settings.find(keyName(order[i]));
        // A host, port or ignore-hosts entry missing from the map leaves the desktop's value as it
        // is.
        if (found == settings.end()) continue;
        QStringList arguments;
        arguments << QString::fromLatin1("set") << QString::fromLatin1(order[i].first)
                  << QString::fromLatin1(order[i].second) << QString::fromStdString(found->second);
        auto running = runGSettings(gsettings_, arguments);
        auto done = co_await std::move(running);
        // Stops at the first failure without rolling back: keys set before it keep their new
        // values.
        if (!done) co_return false;
    }
    co_return true;
}

} // namespace novarel
