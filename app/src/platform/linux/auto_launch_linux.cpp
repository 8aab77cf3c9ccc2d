// Start at login through an XDG autostart entry: "<name>.desktop" in the user's autostart
// folder, whose Exec line runs the executable by its full path.
#include "platform/auto_launch.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QStandardPaths>

namespace novarel {

namespace {

// One argument of an Exec line: double-quoted, with the characters the desktop-entry format
// reserves inside quotes escaped, then the backslashes of the string value doubled.
QString execArgument(const QString &path) {
    QString quoted;
    for (const QChar c : path) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
            quoted.append(QLatin1Char('\\'));
        quoted.append(c);
    }
    quoted = QLatin1Char('"') + quoted + QLatin1Char('"');
    // Doubling comes last so that it also covers the backslashes added in the loop: /opt/a$b
    // becomes "/opt/a\$b" and then "/opt/a\\$b", while a backslash in the path itself ends up as
    // four.
    quoted.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    return quoted;
}

class XdgAutoLaunch : public AutoLaunchPlatform {
public:
    XdgAutoLaunch(QString appName, QString executablePath)
        : appName_(std::move(appName)), executablePath_(std::move(executablePath)) {}

    // True only when the entry runs this very executable, so one left by a copy at another path
    // counts as off. A missing or unreadable entry does too.
    bool isEnable() override {
        QFile file(entryPath());
        if (!file.open(QIODevice::ReadOnly)) return false;
        const QByteArray content = file.read(64 * 1024);
        bool execMatches = false;
        bool disabled = false;
        for (const QByteArray &rawLine : content.split('\n')) {
            const QString line = QString::fromUtf8(rawLine).trimmed();
            if (line.startsWith(QLatin1String("Exec="))) {
                const QString exec = line.mid(5);
                // Assigned, not accumulated: with several Exec lines the last one decides. The
                // bare path is accepted beside the quoted form that enable() writes.
                execMatches = exec == execArgument(executablePath_) || exec == executablePath_;
            } else if (line == QLatin1String("Hidden=true") || line == QLatin1String("X-GNOME-Autostart-enabled=false")) {
                disabled = true;
            }
        }
        return execMatches && !disabled;
    }

    // Rewrites the whole entry, so a Hidden=true or an outdated path in the old one does not
    // survive.
    bool enable() override {
        if (!QDir().mkpath(autostartDir())) return false;
        QSaveFile file(entryPath());
        if (!file.open(QIODevice::WriteOnly)) return false;
        // Both values go in through one arg call, so a "%2" inside the name is not itself
        // replaced.
        const QString text = QStringLiteral("[Desktop Entry]\nType=Application\nName=%1\nExec=%2\n"
                                            "X-GNOME-Autostart-enabled=true\n")
                                 .arg(appName_, execArgument(executablePath_));
        file.write(text.toUtf8());
        // The entry is replaced only here. An earlier write error makes commit fail and leaves the
        // old entry as it was, which is why the result of write is not checked.
        return file.commit();
    }

    bool disable() override {
        QFile file(entryPath());
        // An entry that does not exist is already disabled, so repeated calls succeed.
        return !file.exists() || file.remove();
    }

private:
    QString autostartDir() const {
        return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/autostart");
    }
    QString entryPath() const { return autostartDir() + QLatin1Char('/') + appName_ + QStringLiteral(".desktop"); }

    QString appName_;
    QString executablePath_;
};

} // namespace

std::unique_ptr<AutoLaunchPlatform> makeAutoLaunchPlatform(const QString &appName, const QString &executablePath) {
    return std::make_unique<XdgAutoLaunch>(appName, executablePath);
}

} // namespace novarel
