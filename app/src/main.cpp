#include "common/app_fonts.h"

#include <QApplication>
#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

int main(int argc, char *argv[]) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Novarel"));
    // Before any widget asks for a font: the text styles name families the app ships.
    for (const auto &file : novarel::loadAppFonts(novarel::appFontsDirPath()).failedFiles)
        qWarning("could not load the font file %s", qUtf8Printable(file));

    QWidget window;
    window.setWindowTitle(QStringLiteral("Novarel"));
    window.resize(680, 580);
    window.setMinimumSize(380, 400);
    auto *layout = new QVBoxLayout(&window);
    auto *name = new QLabel(QStringLiteral("Novarel"), &window);
    name->setAlignment(Qt::AlignCenter);
    QFont font = name->font();
    font.setPointSize(28);
    name->setFont(font);
    layout->addWidget(name);
    window.show();
    return QApplication::exec();
}
