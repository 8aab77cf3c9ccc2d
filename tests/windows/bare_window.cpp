// A bare Qt window, built like the app, for comparing start-up times: prints "first-frame"
// once it has drawn for the first time.
#include <QApplication>
#include <QEvent>
#include <QLabel>

#include <cstdio>

namespace {

class FirstFrame : public QLabel {
public:
    using QLabel::QLabel;

protected:
    bool event(QEvent *e) override {
        if (e->type() == QEvent::Paint && !reported_) {
            reported_ = true;
            std::printf("first-frame\n");
            std::fflush(stdout);
        }
        return QLabel::event(e);
    }

private:
    bool reported_ = false;
};

} // namespace

int main(int argc, char *argv[]) {
    QApplication app(argc, argv);
    FirstFrame window(QStringLiteral("Novarel"));
    window.resize(680, 580);
    window.show();
    return QApplication::exec();
}
