// The yardstick of the start-up benchmark: a bare Qt Widgets window, started as the app is
// (Fusion style, the app's fonts loaded), that prints "first-frame" once it has drawn.
#include "common/app_fonts.h"

#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QStyleFactory>
#include <QVBoxLayout>

#include <cstdio>

namespace {
class FirstFrame : public QObject {
public:
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (event->type() == QEvent::Paint && !reported_) {
            reported_ = true;
            std::printf("first-frame\n");
            std::fflush(stdout);
        }
        return QObject::eventFilter(watched, event);
    }

private:
    bool reported_ = false;
};
} // namespace

int main(int argc, char *argv[]) {
    QApplication app(argc, argv);
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    novarel::loadAppFonts(novarel::appFontsDirPath());
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    layout->addWidget(new QLabel(QStringLiteral("Novarel")));
    window.resize(680, 580);
    FirstFrame first;
    window.installEventFilter(&first);
    window.show();
    return QApplication::exec();
}
