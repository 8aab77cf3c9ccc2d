#include "common/app_fonts.h"

#include "common/app_path.h"
#include "common/text_styles.h"

#include <QDir>
#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QFontInfo>

#include <algorithm>

namespace novarel {

namespace {

// Few faces draw the directional isolates the app wraps outside text in. For a glyph its face
// lacks, Qt tries the face's stand-ins (substitutes) first and then searches the system's
// faces; on Windows that search opens faces without outlines (a bitmap colour emoji face)
// through GDI, where Qt reads outline metrics such a face does not have and crashes. The
// shipped marks face, named as a stand-in of every face the app asks for, draws the isolates
// (as nothing), so the search for them ends there. A name that leads to no face gets no
// stand-in: the marks face would become its face.
void guardIsolates(const QStringList &shipped) {
    if (!shipped.contains(QLatin1String(marksFamily))) return;
    const QFont app = QGuiApplication::font();
    QStringList asked = app.families();
    asked << QFontDatabase::systemFont(QFontDatabase::FixedFont).family()
          << QString(jetBrainsMonoFamily) << shipped;
    asked.removeDuplicates();
    for (const QString &family : std::as_const(asked)) {
        if (family.isEmpty() || family.compare(QLatin1String(marksFamily), Qt::CaseInsensitive) == 0) continue;
        const QStringList standIns = QFont::substitutes(family);
        if (standIns.contains(QLatin1String(marksFamily), Qt::CaseInsensitive)) continue;
        const bool leadsToAFace = QFontDatabase::hasFamily(family) ||
                                  std::any_of(standIns.begin(), standIns.end(),
                                              [](const QString &s) { return QFontDatabase::hasFamily(s); });
        if (leadsToAFace) QFont::insertSubstitution(family, QString(marksFamily));
    }
}

} // namespace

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
    QString monoFamily;
    for (const auto &family : result.families) {
        QString compact = family;
        compact.remove(QLatin1Char(' '));
        if (compact == jetBrainsMonoFamily) monoFamily = family;
        if (compact == jetBrainsMonoFamily && family != jetBrainsMonoFamily)
            QFont::insertSubstitution(QString(jetBrainsMonoFamily), family);
    }
    // Before any face is resolved below: a resolved face keeps the stand-ins it was made with.
    guardIsolates(result.families);
#ifdef Q_OS_WIN
    // Windows names its interface face in its settings ("Segoe UI", or an alias such as
    // "MS Shell Dlg" for Tahoma). Where no such face is installed (Wine without its own
    // fonts) the alias lands on whatever face comes first, a serif or even a maths face, so
    // the sans face the Windows build ships takes its place; a real Windows keeps its own.
    const QFont system = QGuiApplication::font();
    const QString matched = QFontInfo(system).family();
    static const QStringList interfaceFaces{QStringLiteral("Segoe UI"), QStringLiteral("Tahoma"),
                                            QStringLiteral("Microsoft Sans Serif"), QStringLiteral("MS Shell Dlg"),
                                            QStringLiteral("MS Shell Dlg 2")};
    const bool systemFaceShown = matched == system.family() || interfaceFaces.contains(matched, Qt::CaseInsensitive);
    if (!systemFaceShown && result.families.contains(QLatin1String(shippedSansFamily))) {
        QFont font = system;
        font.setFamilies({QString(shippedSansFamily)});
        QGuiApplication::setFont(font);
    }
    // The same for the fixed-pitch face (Courier New), which Wine without its fonts also lacks:
    // the shipped mono face stands in for it rather than a serif.
    const QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    if (!monoFamily.isEmpty() && QFontInfo(fixed).family() != fixed.family())
        QFont::insertSubstitution(fixed.family(), monoFamily);
#endif
    return result;
}

} // namespace novarel
