/*
 * Assembles the app's deployment settings in layers: shipped values first, then an optional JSON
 * file, then environment variables, each layer overriding the one before. Values from outside pass
 * a check before they are stored, and a bad one throws DeploymentError rather than falling back to
 * the earlier layer. The process-wide copy is loaded once at first use and shared by reference. A
 * key file path found this way can then be put back into the environment for code that reads it
 * there.
 */
#include "common/deployment.h"

#include "common/unique_fd.h"
#include "models/json.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QUrl>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace novarel {

namespace {

constexpr const char *fileVariable = "NOVAREL_DEPLOYMENT_FILE";
constexpr const char *mirrorsVariable = "NOVAREL_MIRRORS";
constexpr const char *panelVariable = "NOVAREL_PANEL_URL";
constexpr const char *keyFileVariable = "NOVAREL_KEY_FILE";
constexpr const char *mirrorCaVariable = "NOVAREL_MIRROR_CA_FILE";
constexpr const char *helperPortVariable = "NOVAREL_HELPER_PORT";

bool isLoopbackHost(const QString &host) {
    if (host.compare(QStringLiteral("localhost"), Qt::CaseInsensitive) == 0) return true;
    QHostAddress address;
    return address.setAddress(host) && address.isLoopback();
}

// The host test matters because a bare word such as "panel" is a valid relative URL to QUrl, with
// the word as its path and no host.
QUrl parsedUrl(const std::string &text, const std::string &what) {
    const QUrl url(QString::fromStdString(text), QUrl::StrictMode);
    if (text.empty() || !url.isValid() || url.host().isEmpty())
        throw DeploymentError(what + " is not a valid URL: \"" + text + "\"");
    return url;
}

// Hands back the text as it was written, not QUrl's normalised form.
std::string checkedMirror(const std::string &text, const std::string &source) {
    const QUrl url = parsedUrl(text, "A mirror URL in " + source);
    // The scheme is case-blind, but it must be written out as "https://" and nothing else
    // that a lenient parser could read as https.
    const bool httpsPrefix = text.size() > 8 && QString::fromStdString(text.substr(0, 8)).compare(QLatin1String("https://"), Qt::CaseInsensitive) == 0;
    if (url.scheme() != QLatin1String("https") || !httpsPrefix)
        throw DeploymentError("A mirror URL in " + source + " is not https: \"" + text + "\"");
    return text;
}

std::string checkedPanel(const std::string &text, const std::string &source) {
    const QUrl url = parsedUrl(text, "The panel URL in " + source);
    const bool https = url.scheme() == QLatin1String("https");
    // Plain http is accepted by host alone, whatever the port or path.
    const bool loopbackHttp = url.scheme() == QLatin1String("http") && isLoopbackHost(url.host());
    if (!https && !loopbackHttp)
        throw DeploymentError("The panel URL in " + source +
                              " must be https (http only to a loopback address): \"" + text + "\"");
    return text;
}

std::string checkedPath(const std::string &text, const std::string &what) {
    if (text.empty()) throw DeploymentError(what + " is empty");
    // A JSON text can carry a NUL, and a C call given the path would stop there and open a
    // different file.
    if (text.find('\0') != std::string::npos) throw DeploymentError(what + " holds a NUL character");
    return text;
}

#ifndef _WIN32
// Decimal digits only, no sign, space or leading zero, 1 to 65535: anything else is a
// mistake to report, not a port to guess at. Windows keeps the shipped helper port, as the
// service there does, so only the other platforms read a port from outside.
std::uint16_t checkedPort(const std::string &text, const std::string &what) {
    const bool digits = !text.empty() && text.size() <= 5 && text.front() != '0' &&
                        text.find_first_not_of("0123456789") == std::string::npos;
    // At most five digits reach strtol, so it cannot overflow. "65536" gets this far and fails the
    // range test; "080" fails the digit test, becomes 0 and is refused by the same throw.
    const long value = digits ? std::strtol(text.c_str(), nullptr, 10) : 0;
    if (value < 1 || value > 65535)
        throw DeploymentError(what + " is not a port from 1 to 65535: \"" + text + "\"");
    return static_cast<std::uint16_t>(value);
}
#endif

// Commas and white space both separate, and a run of them yields no empty entry: in "a, b" the
// comma ends "a", the space finds nothing to add and the flush after the loop adds "b".
std::vector<std::string> splitMirrorList(const std::string &text) {
    std::vector<std::string> urls;
    std::string current;
    auto flush = [&] {
        if (!current.empty()) urls.push_back(checkedMirror(current, mirrorsVariable));
        current.clear();
    };
    for (char c : text) {
        if (c == ',' || c == ' ' || c == '\t' || c == '\n' || c == '\r') flush();
        else current.push_back(c);
    }
    flush();
    // Reached by a text of separators only, such as ",".
    if (urls.empty()) throw DeploymentError(std::string(mirrorsVariable) + " names no mirror URL");
    return urls;
}

// Parses with a depth bound that holds before any value is built.
Json parseBounded(const std::string &text, const std::string &path) {
    // Both parser errors are turned into DeploymentError with the path in it, so a caller has one
    // type to catch.
    try {
        return parseJsonBounded(text, deploymentJsonDepthLimit);
    } catch (const JsonTooDeepError &) {
        throw DeploymentError("The deployment file " + path + " is nested too deeply");
    } catch (const Json::exception &e) {
        throw DeploymentError("The deployment file " + path + " is not valid JSON: " + e.what());
    }
}

// A missing member and a null one both give nullptr, which leaves the earlier layer's value in
// place. An empty text is returned like any other and then refused by the caller's check, unlike
// an empty environment variable. The pointer leads into the JSON object and is valid only while
// that object lives unchanged.
const std::string *textMember(const Json &object, const char *key, const std::string &path) {
    auto it = object.find(key);
    if (it == object.end() || it->is_null()) return nullptr;
    if (!it->is_string())
        throw DeploymentError("The deployment file " + path + ": \"" + key + "\" must be a text");
    return it->get_ptr<const std::string *>();
}

} // namespace

std::string readDeploymentFile(const std::string &path) {
    const auto refuse = [&](const std::string &why) { return DeploymentError("The deployment file " + path + " " + why); };
    std::string text;
#ifdef _WIN32
    const QFileInfo info(QString::fromStdString(path));
    if (!info.isFile()) throw refuse("is not a regular file");
    QFile file(info.filePath());
    if (!file.open(QIODevice::ReadOnly)) throw refuse("cannot be read: " + file.errorString().toStdString());
    // One byte more than allowed is asked for, so that a file over the limit shows in the length
    // without being read whole.
    text = file.read(deploymentFileSizeLimit + 1).toStdString();
#else
    // Opened without waiting (a FIFO would block here), then checked on the descriptor
    // itself, so nothing swapped in after a check is read.
    const UniqueFd owned(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    const int fd = owned.get();
    if (fd < 0) throw refuse(std::string("cannot be read: ") + std::strerror(errno));
    struct stat st {};
    if (::fstat(fd, &st) != 0) throw refuse(std::string("cannot be read: ") + std::strerror(errno));
    if (!S_ISREG(st.st_mode)) throw refuse("is not a regular file");
    text.resize(static_cast<std::size_t>(deploymentFileSizeLimit) + 1);
    std::size_t filled = 0;
    // A read may return fewer bytes than asked for, so it is repeated until the end of the file or
    // a full buffer.
    while (filled < text.size()) {
        const ssize_t got = ::read(fd, text.data() + filled, text.size() - filled);
        // A signal interrupted the read before it got any data; this is no failure.
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) throw refuse(std::string("cannot be read: ") + std::strerror(errno));
        if (got == 0) break;
        filled += static_cast<std::size_t>(got);
    }
    // Cuts off the unread tail, whose zero bytes would otherwise reach the JSON parser.
    text.resize(filled);
#endif
    // Judged by the bytes actually read, so a file that grows meanwhile is still caught.
    if (text.size() > static_cast<std::size_t>(deploymentFileSizeLimit)) throw refuse("is larger than 64 KiB");
    return text;
}

// Sets only the mirrors and the panel; the other fields keep the values a new Deployment starts
// with.
Deployment Deployment::shipped() {
    Deployment d;
    // Four public buckets at four different storage services, so that one provider's outage
    // or block leaves three.
    d.mirrorUrls = {
        "https://novarel-cloud.s3.ap-southeast-1.amazonaws.com/novarel_v1.json",
        "https://novarel-cloud.oss-cn-hongkong.aliyuncs.com/novarel_v1.json",
        "https://novarel-cloud-1318204522.cos.ap-hongkong.myqcloud.com/novarel_v1.json",
        "https://novarel-cloud.storage.googleapis.com/novarel_v1.json",
    };
    d.panelBaseUrl = "https://panel.novarel.app";
    return d;
}

// Members that are absent or null change nothing, and unknown ones are ignored; the helper port is
// not read from here. Fields are assigned one by one, so a throw at a later member leaves earlier
// ones changed. load() works on a local object, which is dropped in that case.
void Deployment::applyFile(const std::string &text, const std::string &path) {
    const Json json = parseBounded(text, path);
    if (!json.is_object()) throw DeploymentError("The deployment file " + path + " does not hold a JSON object");
    const std::string source = "the deployment file " + path;
    if (auto it = json.find("mirrors"); it != json.end() && !it->is_null()) {
        if (!it->is_array() || it->empty())
            throw DeploymentError("The deployment file " + path + ": \"mirrors\" must be a non-empty list of URLs");
        // Gathered apart, so a bad item leaves the present list whole.
        std::vector<std::string> urls;
        for (const auto &item : *it) {
            if (!item.is_string())
                throw DeploymentError("The deployment file " + path + ": \"mirrors\" must hold texts only");
            urls.push_back(checkedMirror(item.get<std::string>(), source));
        }
        // Replaces the list rather than adding to it: a file with one mirror leaves one, not five.
        mirrorUrls = std::move(urls);
    }
    if (auto *panel = textMember(json, "panelBaseUrl", path)) panelBaseUrl = checkedPanel(*panel, source);
    if (auto *key = textMember(json, "keyFile", path)) keyFile = checkedPath(*key, "\"keyFile\" in " + source);
    if (auto *ca = textMember(json, "mirrorCaFile", path))
        mirrorCaFile = checkedPath(*ca, "\"mirrorCaFile\" in " + source);
}

// The environment and file access come in as functions, so the layering can run without touching
// the real ones. If the file sets mirrors and panel and the variables set only mirrors, the result
// has the variables' mirrors and the file's panel.
Deployment Deployment::load(const Environment &environment, const FileReader &readFile,
                            const std::function<bool(const std::string &)> &fileExists,
                            const std::string &defaultFile) {
    Deployment d = shipped();
    auto variable = [&](const char *name) -> std::optional<std::string> {
        auto value = environment(name);
        if (value && value->empty()) return std::nullopt; // an empty variable counts as unset
        return value;
    };
    // A file named by the variable must be readable, as its existence is not asked first; the
    // default file is skipped when absent. Only one of the two is ever applied.
    if (auto file = variable(fileVariable)) {
        d.applyFile(readFile(*file), *file);
    } else if (!defaultFile.empty() && fileExists(defaultFile)) {
        d.applyFile(readFile(defaultFile), defaultFile);
    }
    if (auto mirrors = variable(mirrorsVariable)) d.mirrorUrls = splitMirrorList(*mirrors);
    if (auto panel = variable(panelVariable)) d.panelBaseUrl = checkedPanel(*panel, panelVariable);
    if (auto key = variable(keyFileVariable)) d.keyFile = checkedPath(*key, keyFileVariable);
    if (auto ca = variable(mirrorCaVariable)) d.mirrorCaFile = checkedPath(*ca, mirrorCaVariable);
#ifndef _WIN32
    // Read under the service's own rule: outside Windows only. The Windows service manager
    // starts the service with the machine's environment, never the user's, so there both
    // sides keep the shipped port rather than the app asking one that no service holds.
    if (auto port = variable(helperPortVariable)) d.helperPort = checkedPort(*port, helperPortVariable);
#endif
    return d;
}

const Deployment &deployment() {
    static std::once_flag once;
    static Deployment loaded;
    // Threads that arrive during the load wait for it. If it throws, the flag stays unset, the
    // error reaches the caller and the next call tries again.
    std::call_once(once, [] {
        auto environment = [](const char *name) -> std::optional<std::string> {
            if (!qEnvironmentVariableIsSet(name)) return std::nullopt;
            return qEnvironmentVariable(name).toStdString();
        };
        auto readFile = [](const std::string &path) { return readDeploymentFile(path); };
        auto exists = [](const std::string &path) { return QFileInfo::exists(QString::fromStdString(path)); };
        std::string besideExecutable;
        // The executable's directory is known only once the application object exists. Without it
        // the path stays empty and load() skips the default file, and since the result is kept, a
        // first call made too early skips it for the whole process.
        if (QCoreApplication::instance())
            besideExecutable = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("deployment.json")).toStdString();
        loaded = Deployment::load(environment, readFile, exists, besideExecutable);
    });
    return loaded;
}

// A variable that is already set is left as it is. Only code that reads the environment after this
// call sees the path.
void exportDeploymentForNativeLibrary(const Deployment &settings) {
    if (!settings.keyFile || qEnvironmentVariableIsSet(keyFileVariable)) return;
    qputenv(keyFileVariable, QByteArray::fromStdString(*settings.keyFile));
}

} // namespace novarel
