// Prints the X clipboard's plain text, as another program put it there: clipboard_text
#include <QClipboard>
#include <QGuiApplication>
#include <QTimer>

#include <cstdio>

int main(int argc, char *argv[]) {
    QGuiApplication app(argc, argv);
    // The owner answers through the event loop; give the request a moment to be served.
    QTimer::singleShot(300, &app, [] {
        const QByteArray text = QGuiApplication::clipboard()->text().toUtf8();
        std::fwrite(text.constData(), 1, static_cast<std::size_t>(text.size()), stdout);
        QCoreApplication::exit(0);
    });
    return app.exec();
}
