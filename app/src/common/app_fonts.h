#pragma once
// The fonts the app carries with it. Text styles name families ("JetBrainsMono") that a
// machine need not have installed, so the app registers its own font files at start from
// the "assets/fonts" folder beside the program, before any widget asks for a font.
#include <QString>
#include <QStringList>

namespace novarel {

struct AppFontsLoad {
    // The families the loaded files brought, each once, in the order first seen.
    QStringList families;
    // The files that could not be registered (unreadable, or not a font).
    QStringList failedFiles;
};

// The sans face the Windows build ships, used only where the system's interface face is
// missing.
inline constexpr const char *shippedSansFamily = "DejaVu Sans";

// The face, made at build time, that draws the directional isolates; every face the app asks
// for names it as a stand-in.
inline constexpr const char *marksFamily = "Novarel Marks";

// "<folder of the program>/assets/fonts".
QString appFontsDirPath();

// Registers every .ttf and .otf file of `dir` with the application's font database, in name
// order. A missing folder loads nothing. When a loaded family is the one `toJetBrainsMono`
// names with its spaces left out ("JetBrains Mono" in the font files), that name is made a
// substitute for it, so the style finds the shipped file on every platform. On Windows, when
// the system's interface face is not installed, the shipped sans face becomes the
// application's font. Then the marks face becomes a stand-in of the faces the app asks for
// (the application's, the fixed-pitch one, JetBrains Mono and the shipped ones). Needs the application object (QGuiApplication) to exist.
AppFontsLoad loadAppFonts(const QString &dir);

} // namespace novarel
