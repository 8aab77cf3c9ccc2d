#include "common/app_fonts.h"

#include "common/app_path.h"
#include "common/text_styles.h"

#include <QDir>
#include <QFont>
#include <QFontDatabase>

namespace novarel {

QString appFontsDirPath() {
    return joinPath(joinPath(AppPath::executableDirPath(), QStringLiteral("assets")), QStringLiteral("fonts"));
}

AppFontsLoad loadAppFonts(const QString &dir) {
    AppFontsLoad result;
    const QDir folder(dir);
    const auto files =
        folder.entryInfoList({QStringLiteral("*.ttf"), QStringLiteral("*.otf")}, QDir::Files | QDir::Readable, QDir::Name);
    for (const auto &file : files) {
        const int id = QFontDatabase::addApplicationFont(file.absoluteFilePath());
        if (id < 0) {
            result.failedFiles.append(file.absoluteFilePath());
            continue;
        }
        for (const auto &family : QFontDatabase::applicationFontFamilies(id))
            if (!result.families.contains(family)) result.families.append(family);
    }
    for (const auto &family : result.families) {
        QString compact = family;
        compact.remove(QLatin1Char(' '));
        if (compact == jetBrainsMonoFamily && family != jetBrainsMonoFamily)
            QFont::insertSubstitution(QString(jetBrainsMonoFamily), family);
    }
    return result;
}

} // namespace novarel
